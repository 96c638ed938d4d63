#pragma once

// The car movements filter: ticked criteria on the movements of the session's current
// branch. Every list it offers (cars, drivers) is the branch's own.

#include <cstdint>
#include <functional>

#include "core/FilterDialog.h"

namespace velmora::rental {

class TCarMoveListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "CarMoveListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, by its tick.
    enum Message {
        kNoVehicle = 2,
        kNoOutDate = 3,
        kNoInDate = 4,
        kNoMaker = 5,
        kNoDriver = 7,
    };

    TCarMoveListFilter();

    ui::ComboBox* cmbVehicle = nullptr;
    // The dates picked (yyyymmdd, 0 for none): the Gregorian one and its Hijri twin.
    std::int32_t OutDate = 0, OutDateH = 0, InDate = 0, InDateH = 0;
    ui::Button* btnOutDate = nullptr;
    ui::Button* btnOutDateH = nullptr;
    ui::Button* btnInDate = nullptr;
    ui::Button* btnInDateH = nullptr;
    ui::ComboBox* cmbMaker = nullptr;
    ui::ComboBox* cmbModel = nullptr;  // first item blank: any model of the maker
    ui::ComboBox* cmbDriver = nullptr;

  private:
    void addDateCriterion(bool out);
};

// Shows the movements filter modally; done gets the dialog and its modal result.
void ShowCarMoveListFilter(std::function<void(TCarMoveListFilter&, int)> done);

}  // namespace velmora::rental
