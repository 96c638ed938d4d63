#pragma once

// The calendar dialog: picks a date in the Gregorian or the Hijri calendar.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/ui/form.h"

namespace velmora::library {
class DataSet;
}

namespace velmora::core {

// A control of some form, held without keeping that form alive.
class ControlHandle {
  public:
    ControlHandle() = default;
    // The control must belong to a form.
    explicit ControlHandle(ui::Component& control);
    // The control while its form is alive and it is still on it; nullptr otherwise.
    ui::Component* get() const;
    template <class T>
    T* as() const {
        return dynamic_cast<T*>(get());
    }
    explicit operator bool() const { return get() != nullptr; }

  private:
    ui::FormHandle<ui::Form> form_;
    ui::Component* control_ = nullptr;
};

class TTUniFormCalendar : public ui::Form {
  public:
    explicit TTUniFormCalendar(bool rightToLeft);

    // ---- what the caller's callback reads ----
    // yyyymmdd in the dialog's calendar.
    std::int32_t SelectedDate = 0;
    bool IsHijri = false;
    // Passed through for the caller.
    ControlHandle TargetControl;
    std::string TargetField;

    // The current date, in the dialog's calendar, also kept as its parts.
    int Year = 0;
    int Month = 0;
    int Day = 0;
    std::int32_t CurrentDate() const;
    // Makes d (a date of the calendar shown) current: top bar, edits and month follow.
    void SetCurrentDate(std::int32_t d);
    // Switches to the Hijri (or Gregorian) calendar, converting the current date.
    void SetHijri(bool hijri);

    // Day button of row 1..6, column 1..7 (Saturday .. Friday).
    ui::Button& DayButton(int row, int column) const;

  private:
    void showDate();
    void drawMonth();
    void move(int months);
    void dayClicked(int index);
    void dayEdited();
    void monthEdited();
    void yearEdited();
    void okClicked();
    // The parts typed into the edits, each taken from the current date when out of range.
    std::int32_t editedDate(int year) const;

    ui::Label* lblCurDate_ = nullptr;
    ui::ComboBox* cbCalType_ = nullptr;
    ui::Edit* edDay_ = nullptr;
    ui::Edit* edMonth_ = nullptr;
    ui::Edit* edYear_ = nullptr;
    std::array<ui::Button*, 42> days_{};
};

// Receives the modal result (1 OK, 2 Cancel) and the closed dialog, to read its fields.
using CalendarDone = std::function<void(int modalResult, TTUniFormCalendar& dialog)>;

// Opens the calendar on today, in the Hijri calendar when isHijri, and returns at once.
void PickDate(CalendarDone done, bool isHijri, ui::Component* targetControl = nullptr,
              const std::string& targetField = {});

// Opens the calendar for a form: a date picked while the form is still there is handed to
// picked (OK with no date, Cancel, or a form since closed: nothing happens).
void PickDateFor(ui::Form& form, bool isHijri, std::function<void(std::int32_t date)> picked);

// The Gregorian date and its Hijri twin of a date of either calendar.
std::pair<std::int32_t, std::int32_t> DateTwins(std::int32_t date);

// Today's date of the server's clock, yyyymmdd.
std::int32_t TodayIntDate();

// A day of the Gregorian calendar, yyyymmdd, as the stored dates are: a Hijri date or
// 30 February is not one.
bool IsGregorianDay(std::int32_t d);

// The date entry of the screens. The button's hint is "0|" (Gregorian) or "1|" (Hijri)
// followed by the Gregorian field name; the edit showing the date is the control named
// after the button with "_" appended. On OK with a date the dataset goes into edit, the
// date and its conversion are written into the field and its "H" twin, and the edit shows
// the date; errors in these writes are ignored. after runs when the dialog has closed.
void PickDateForButton(ui::Component& button, library::DataSet& dataSet,
                       std::function<void(int modalResult)> after = {});

}  // namespace velmora::core
