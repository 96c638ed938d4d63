#pragma once

// The date-range dialog: a start and an end date, each picked in the calendar.

#include <cstdint>
#include <functional>

#include "core/ScreenForm.h"

namespace velmora::security {

// A read-only date box that Backspace or Delete empties: its change event then comes with
// no text, and the screen forgets the date.
class ClearableDateBox : public ui::Edit {
  public:
    explicit ClearableDateBox(std::string name);
};

class TAskForRangeF : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "AskForRangeF";
    TAskForRangeF();

    // yyyymmdd; today to today when the dialog starts.
    std::int32_t FromDate = 0;
    std::int32_t ToDate = 0;
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);

    ui::Edit& xDateFrom;
    ui::Button& btnDateFrom;
    ui::Edit& xDateTo;
    ui::Button& BtnDateTo;
    ui::Button& btnOk;
    ui::Button& btnCancel;

  private:
    void ok();
};

// Receives the closing result (1 OK, 2 Cancel) and the closed dialog, to read its dates.
using RangeDone = std::function<void(int modalResult, TAskForRangeF& dialog)>;

// Shows the session's dialog modally, starting at today to today.
void AskForRange(RangeDone done);

}  // namespace velmora::security
