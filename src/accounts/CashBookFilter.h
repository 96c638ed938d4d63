#pragma once

// The cash book's filter: a date range, a voucher type, the start of a customer's name and
// a list of customer numbers. The branch is the cash book's own, added by the book.

#include <cstdint>
#include <functional>

#include "core/FilterDialog.h"

namespace velmora::accounts {

class TCashBookFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "CashBookFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, in criterion order.
    enum Message { kBadDates = 1, kBadType = 2, kBadName = 3, kBadNumbers = 4 };

    TCashBookFilter();

    // The dates picked (yyyymmdd, 0 for none): the Gregorian one and its Hijri twin.
    std::int32_t FromDate = 0, FromDateH = 0, ToDate = 0, ToDateH = 0;
    ui::ComboBox* lstTransType = nullptr;
    ui::Edit* F3 = nullptr;
    ui::Edit* F4 = nullptr;

    // What a date button's pick does: the date (in the button's calendar) and its twin.
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);
};

// Shows the filter modally; done receives it and the modal result (1 OK, 2 Cancel) and
// reads FilterText on 1.
void ShowCashBookFilter(std::function<void(TCashBookFilter&, int)> done);

}  // namespace velmora::accounts
