#pragma once

// The contracts filter: ticked criteria on the contracts of the session's current branch.
// Every list it offers (customers, vehicles, drivers) is the branch's own.

#include <cstdint>
#include <functional>
#include <string>

#include "core/FilterDialog.h"

namespace velmora::rental {

class TContractListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "ContractListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, in criterion order.
    enum Message {
        kNoCustomer = 1,
        kNoVehicle = 2,
        kNoOutDate = 3,
        kNoInDate = 4,
        kNoMaker = 5,
        kNoRateType = 6,
        kNoDriver = 7,
        kNoExtraDriver = 8,
    };

    TContractListFilter();

    // Customers: numbers and ranges, and/or one customer of the branch.
    ui::Edit* F1a = nullptr;
    ui::ComboBox* cmbCustomer = nullptr;
    ui::ComboBox* cmbVehicle = nullptr;
    // The dates picked (yyyymmdd, 0 for none): the Gregorian one and its Hijri twin.
    std::int32_t OutDate = 0, OutDateH = 0, InDate = 0, InDateH = 0;
    ui::Button* btnOutDate = nullptr;
    ui::Button* btnOutDateH = nullptr;
    ui::Button* btnInDate = nullptr;
    ui::Button* btnInDateH = nullptr;
    ui::ComboBox* cmbMaker = nullptr;
    ui::ComboBox* cmbModel = nullptr;  // first item blank: any model of the maker
    ui::ComboBox* lstRateType = nullptr;
    ui::ComboBox* cmbDriver = nullptr;
    ui::ComboBox* cmbDriver2 = nullptr;

    // What a date button's pick does: the date (in the button's calendar) and its twin.
    void SetOutDate(std::int32_t date);
    void SetInDate(std::int32_t date);

  private:
    void addDateCriterion(const std::string& tick, const std::string& captionA,
                          const std::string& captionE, const std::string& column, int message,
                          bool out);
};

// Shows the contracts filter modally; done receives it and the modal result (1 OK, 2
// Cancel) and reads FilterText on 1.
void ShowContractListFilter(std::function<void(TContractListFilter&, int)> done);

}  // namespace velmora::rental
