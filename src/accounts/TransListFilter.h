#pragma once

// The transaction list's filter: ticked criteria on the vouchers of the session's current
// branch (dates, type, customer name or numbers, and the method of payment).

#include <cstdint>
#include <functional>

#include "core/FilterDialog.h"

namespace velmora::accounts {

class TTransListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "TransListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, in criterion order.
    enum Message {
        kBadDateRange = 1,
        kBadType = 2,
        kBadCustomerName = 3,
        kBadCustomerRange = 4,
        kNoPayMethod = 5,
    };

    TTransListFilter();

    // The range picked (yyyymmdd Gregorian, 0 for none) and the Hijri twins shown beside it.
    std::int32_t FromDate = 0, FromDateH = 0, ToDate = 0, ToDateH = 0;
    ui::Button* btnFrom = nullptr;
    ui::Button* btnFromH = nullptr;
    ui::Button* btnTo = nullptr;
    ui::Button* btnToH = nullptr;
    ui::ComboBox* lstTransType = nullptr;
    ui::Edit* F3 = nullptr;  // the customer name begins with it
    ui::Edit* F4 = nullptr;  // customer numbers and ranges
    ui::ComboBox* lstPayMethod = nullptr;

    // What a date button's pick does: the date (in either calendar) and its twin.
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);
};

// Shows the filter modally; done receives it and the modal result (1 OK, 2 Cancel) and
// reads FilterText on 1.
void ShowTransListFilter(std::function<void(TTransListFilter&, int)> done);

}  // namespace velmora::accounts
