/*
 * Runs a modal date picker that works in the Gregorian or the Hijri calendar, and offers openers
 * that hand the picked day to a callback or write it to a dataset. Its state is Year, Month and
 * Day together with IsHijri, and SetCurrentDate refreshes the edits and the day grid from them.
 * Arrows, day cells, the calendar switch and a completed year all end in that method, while a
 * typed day or month waits in its edit until the year is complete or OK is pressed. OK leaves the
 * answer in SelectedDate. The openers return at once, so their callbacks check through handles
 * that the forms still exist.
 */
#include "core/Calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"
#include "library/R58_Ado.h"

namespace velmora::core {

using library::ConvertIntDate;
using library::DaysInIntMonth;
using library::EncodeIntDate;
using library::IsHijriIntDate;
using library::IsValidIntDate;

namespace {

// The order must match weekColumn, which numbers Saturday as 1: index 0 heads the first grid
// column.
constexpr std::array<const char*, 7> kDayNamesE = {"Saturday",  "Sunday",   "Monday", "Tuesday",
                                                   "Wednesday", "Thursday", "Friday"};
constexpr std::array<const char*, 7> kDayNamesA = {"السبت",    "الأحد",  "الإثنين", "الثلاثاء",
                                                   "الأربعاء", "الخميس", "الجمعة"};

// The years the year edit takes in each calendar.
constexpr int kFirstGregorianYear = 1911, kLastGregorianYear = 2049;
// These limits apply to a year completed by typing. The arrows and OK are held only by
// inBothCalendars.
constexpr int kFirstHijriYear = 1334, kLastHijriYear = 1482;

// The conversions hold from 1900 to the last day of Hijri year 1499: the dialog moves only
// to dates whose twin in the other calendar is valid too.
bool inBothCalendars(std::int32_t d) {
    // Validity comes first so that only a real date is converted. The last test also refuses a
    // twin that comes back in the same calendar.
    if (!IsValidIntDate(d)) return false;
    std::int32_t twin = ConvertIntDate(d);
    return IsValidIntDate(twin) && IsHijriIntDate(twin) != IsHijriIntDate(d);
}

// Column of a Gregorian date in a week from Saturday (1) to Friday (7).
int weekColumn(std::int32_t gregorian) {
    // Day 1 is a Sunday and gives column 2. For dates before day 0 the remainder is negative, so 7
    // is added: day -1 gives 6 and then column 7, a Friday.
    auto serial = static_cast<long long>(std::floor(library::IntToDate(gregorian)));
    // Day 0 (30 December 1899) was a Saturday.
    return static_cast<int>(((serial % 7) + 7) % 7) + 1;
}

// The number an edit of digits holds; -1 when it holds none.
int editNumber(const ui::Edit& e) {
    // "07" gives 7, while an empty text or "1a" gives -1, which fails every range check of the
    // callers. The limit of four characters keeps the number far from overflow.
    const std::string t = e.Text();
    if (t.empty() || t.size() > 4) return -1;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The length matters beyond the display: the change handlers act only on a text of exactly two
// characters, or four for the year.
ui::Edit& digitEdit(ui::Panel& parent, const std::string& name, int length) {
    auto& e = parent.Add<ui::Edit>(name);
    e.SetMaxLength(length);
    e.SetDigitsOnly(true);
    e.SetChangeWhenFull(true);
    e.SetWidthClass(1);
    return e;
}

}  // namespace

// ---- ControlHandle ----

ControlHandle::ControlHandle(ui::Component& control) : control_(&control) {
    // A control is tracked through its form, so one without a form cannot be followed and is
    // refused here.
    ui::Form* form = control.OwnerForm();
    if (!form) throw std::invalid_argument("The control belongs to no form");
    form_ = ui::FormHandle<ui::Form>(*form);
}

// The stored pointer is only compared with the form's present components and is not dereferenced,
// so a control that has been removed gives null even while its form lives on.
ui::Component* ControlHandle::get() const {
    ui::Form* form = form_.get();
    if (!form || !control_) return nullptr;
    const auto& all = form->Components();
    return std::find(all.begin(), all.end(), control_) != all.end() ? control_ : nullptr;
}

// ---- the dialog ----

TTUniFormCalendar::TTUniFormCalendar(bool rtl) : ui::Form("TUniFormCalendar") {
    SetCaption(rtl ? " التقويم" : "Calendar");

    auto& top = Add<ui::Panel>("pnlTop", ui::Layout::Row);
    lblCurDate_ = &top.Add<ui::Label>("lblCurDate");
    lblCurDate_->SetBold(true);

    auto& type = Add<ui::Panel>("pnlCalType");
    type.SetCaption(rtl ? " نوع التقويم " : " Calendar type ");
    cbCalType_ = &type.Add<ui::ComboBox>("cbCalType");
    cbCalType_->SetItems(rtl ? std::vector<std::string>{"ميلادي", "هجري"}
                             : std::vector<std::string>{"Gregorian", "Hijri"});
    cbCalType_->OnChange = [this] {
        // An index of -1, with nothing selected, changes nothing.
        int i = cbCalType_->ItemIndex();
        if (i == 0 || i == 1) SetHijri(i == 1);
    };

    auto& parts = Add<ui::Panel>("pnlEdits", ui::Layout::Row);
    edDay_ = &digitEdit(parts, "edDay", 2);
    edMonth_ = &digitEdit(parts, "edMonth", 2);
    auto& monthDown = parts.Add<ui::Button>("btnMonthDown", "˅");
    auto& monthUp = parts.Add<ui::Button>("btnMonthUp", "˄");
    edYear_ = &digitEdit(parts, "edYear", 4);
    auto& yearDown = parts.Add<ui::Button>("btnYearDown", "˅");
    auto& yearUp = parts.Add<ui::Button>("btnYearUp", "˄");
    edDay_->OnChange = [this] { dayEdited(); };
    edMonth_->OnChange = [this] { monthEdited(); };
    edYear_->OnChange = [this] { yearEdited(); };
    monthDown.OnClick = [this] { move(-1); };
    monthUp.OnClick = [this] { move(1); };
    // A year is moved as twelve months, so it follows the same rules for short months and calendar
    // limits as a month step.
    yearDown.OnClick = [this] { move(-12); };
    yearUp.OnClick = [this] { move(12); };

    auto& grid = Add<ui::Panel>("pnlDays");
    grid.SetGridColumns(7);
    for (int c = 0; c < 7; ++c) {
        auto& l = grid.Add<ui::Label>("lblWeekDay" + std::to_string(c + 1),
                                      rtl ? kDayNamesA[static_cast<std::size_t>(c)]
                                          : kDayNamesE[static_cast<std::size_t>(c)]);
        l.SetHint(kDayNamesA[static_cast<std::size_t>(c)]);
    }
    // Six weeks are needed: a month of 31 days that starts in the seventh column fills 6 + 31 = 37
    // cells, more than five rows hold. Cell 9 is named W23, for row 2 and column 3.
    for (int i = 0; i < 42; ++i) {
        auto& b = grid.Add<ui::Button>("W" + std::to_string(i / 7 + 1) + std::to_string(i % 7 + 1));
        b.OnClick = [this, i] { dayClicked(i); };
        days_[static_cast<std::size_t>(i)] = &b;
    }

    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    auto& ok = bar.Add<ui::Button>("btnOK", rtl ? "موافق" : "OK");
    ok.SetHint("[Enter]");
    ok.SetDefault(true);
    ok.OnClick = [this] { okClicked(); };
    auto& cancel = bar.Add<ui::Button>("btnCancel", rtl ? "إهمال" : "Cancel");
    cancel.SetHint("[Esc]");
    cancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
}

std::int32_t TTUniFormCalendar::CurrentDate() const {
    return EncodeIntDate(Year, Month, Day);
}

ui::Button& TTUniFormCalendar::DayButton(int row, int column) const {
    // Rows and columns count from 1, as in the button names: row 2, column 3 is index 9.
    if (row < 1 || row > 6 || column < 1 || column > 7) throw std::out_of_range("No such day");
    return *days_[static_cast<std::size_t>((row - 1) * 7 + column - 1)];
}

// Takes the date as it comes, so callers check it first. IsHijri must already match its calendar,
// because both drawing steps read the flag.
void TTUniFormCalendar::SetCurrentDate(std::int32_t d) {
    library::DecodeIntDate(d, Year, Month, Day);
    showDate();
    drawMonth();
}

void TTUniFormCalendar::SetHijri(bool hijri) {
    // Also ends the round trip if showDate's change of the combo box calls back into here: by then
    // the flag already agrees.
    if (hijri == IsHijri) return;
    // The date is taken before the flag changes and converted afterwards, so the dialog stays on
    // the same day: only its numbers change.
    std::int32_t d = CurrentDate();
    IsHijri = hijri;
    SetCurrentDate(IsHijriIntDate(d) == hijri ? d : ConvertIntDate(d));
}

void TTUniFormCalendar::showDate() {
    lblCurDate_->SetCaption(IntDateToStrDash(CurrentDate()));
    // Day and month are padded to two digits and the year to four, the full lengths that the edit
    // handlers wait for.
    edDay_->SetText(IntToStrZero(2, Day));
    edMonth_->SetText(IntToStrZero(2, Month));
    edYear_->SetText(IntToStrZero(4, Year));
    cbCalType_->SetItemIndex(IsHijri ? 1 : 0);
}

void TTUniFormCalendar::drawMonth() {
    std::int32_t first = EncodeIntDate(Year, Month, 1);
    // Weekdays are worked out from Gregorian dates only, so the first of a Hijri month is
    // converted before it is placed.
    int column = weekColumn(IsHijri ? ConvertIntDate(first) : first);
    int length = DaysInIntMonth(first);
    for (int i = 0; i < 42; ++i) {
        // When the month starts in column 3, cells 0 and 1 give -1 and 0 and stay blank, and cell
        // 2 gives day 1.
        int day = i - (column - 1) + 1;
        auto& b = *days_[static_cast<std::size_t>(i)];
        bool used = day >= 1 && day <= length;
        b.SetEnabled(used);
        // The empty caption is what dayClicked later reads as no day.
        b.SetCaption(used ? std::to_string(day) : std::string());
        b.SetPressed(used && day == Day);
    }
}

void TTUniFormCalendar::move(int months) {
    std::int32_t from = CurrentDate();
    std::int32_t to = library::IncIntDateMonths(from, months);
    // Through the Gregorian calendar a Hijri date can land a month off (30 Muharram + one
    // Gregorian month of 31 days is already in Rabei 1st): keep to the month asked for.
    int index = Year * 12 + (Month - 1) + months;
    // Counting months from zero carries the year over: month 1 of 1445 less one month is index
    // 17339, which gives year 1444 and month 12.
    int year = index / 12, month = index % 12 + 1;
    // Dividing by 100 drops the day, so only year and month are compared. On a mismatch the date
    // is rebuilt in the month asked for, with the day cut to that month's length: 30 becomes 29 in
    // a month of 29 days.
    if (to / 100 != year * 100 + month) {
        std::int32_t target = EncodeIntDate(year, month, 1);
        to = EncodeIntDate(year, month, std::min(Day, DaysInIntMonth(target)));
        if (!inBothCalendars(target)) return;
    }
    // A step beyond the common range of the calendars does nothing, and the shown date stays.
    if (!inBothCalendars(to)) return;
    SetCurrentDate(to);
}

void TTUniFormCalendar::dayClicked(int index) {
    // atoi gives 0 for a blank cell, which the next line turns away.
    int day = std::atoi(days_[static_cast<std::size_t>(index)]->Caption().c_str());
    if (day < 1) return;
    SetCurrentDate(EncodeIntDate(Year, Month, day));
}

void TTUniFormCalendar::dayEdited() {
    // Waits for both digits, so a first digit alone is not judged.
    if (edDay_->Text().size() != 2) return;
    int v = editNumber(*edDay_);
    if (v < 1 || v > 31) {
        // One character on purpose or not, this text stops at the length test above if it raises
        // another change. A 31 is let through for any month, since editedDate shortens it later.
        edDay_->SetText("1");
    } else {
        SetFocus(*edMonth_);
    }
}

void TTUniFormCalendar::monthEdited() {
    if (edMonth_->Text().size() != 2) return;
    int v = editNumber(*edMonth_);
    if (v < 1 || v > 12) {
        // A wrong month goes back to the current one, unlike a wrong day, which becomes 1.
        edMonth_->SetText(IntToStrZero(2, Month));
    } else {
        SetFocus(*edYear_);
    }
}

void TTUniFormCalendar::yearEdited() {
    // The fourth digit of the year is the point where the typed day and month take effect too.
    if (edYear_->Text().size() != 4) return;
    int v = editNumber(*edYear_);
    bool inRange = IsHijri ? v >= kFirstHijriYear && v <= kLastHijriYear
                           : v >= kFirstGregorianYear && v <= kLastGregorianYear;
    // A year out of bounds is replaced by the current one, but the typed day and month are still
    // used. The next check does the same when the full date has no twin.
    if (!inRange) v = Year;
    std::int32_t d = editedDate(v);
    if (!inBothCalendars(d)) d = editedDate(Year);
    SetCurrentDate(d);
}

std::int32_t TTUniFormCalendar::editedDate(int year) const {
    // Each part falls back to the current value on its own, so one bad edit does not discard the
    // others. Day 31, month 02 and year 2023 give 20230228.
    if (!IsValidIntDate(EncodeIntDate(year, 1, 1))) year = Year;
    int month = editNumber(*edMonth_);
    if (month < 1 || month > 12) month = Month;
    int day = editNumber(*edDay_);
    if (day < 1 || day > 31) day = Day;
    // A day the month does not have (31 in a month of 30) is its last day.
    return EncodeIntDate(year, month, std::min(day, DaysInIntMonth(EncodeIntDate(year, month, 1))));
}

void TTUniFormCalendar::okClicked() {
    int year = editNumber(*edYear_);
    // Built from the edits and not from the current date, so a day or month typed without touching
    // the year counts. The calendar test below catches a year such as 1445 typed in Gregorian
    // mode, which would read as a Hijri date.
    std::int32_t d = editedDate(year);
    // A year typed in part, or outside the calendar, leaves the current one.
    if (!inBothCalendars(d) || IsHijriIntDate(d) != IsHijri) d = editedDate(Year);
    // Set before the modal result, because the callbacks read it once the dialog closes.
    SelectedDate = d;
    SetModalResult(ui::mrOk);
}

// ---- openers ----

bool IsGregorianDay(std::int32_t d) {
    // IntToDate's 0 stands for no date here, so 30 December 1899, which is day 0 itself, does not
    // count either.
    return library::IntToDate(d) != 0;
}

std::int32_t TodayIntDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeIntDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void PickDate(CalendarDone done, bool isHijri, ui::Component* targetControl,
              const std::string& targetField) {
    auto& module = UniMainModule();
    auto& session = module.Session();
    // The session's one calendar: one still open gives way to the new request.
    if (auto* open = session.FindForm<TTUniFormCalendar>()) open->SetModalResult(ui::mrCancel);
    // Looked up again because the first step may already have removed the dialog.
    if (auto* open = session.FindForm<TTUniFormCalendar>()) open->Close();
    auto& dialog = session.CreateForm<TTUniFormCalendar>(module.RTL);
    if (targetControl) dialog.TargetControl = ControlHandle(*targetControl);
    dialog.TargetField = targetField;
    std::int32_t today = TodayIntDate();
    if (isHijri && !IsHijriIntDate(today)) today = ConvertIntDate(today);
    // Set directly, since SetHijri would first convert and draw a date that has not been chosen
    // yet. It must come before SetCurrentDate, which draws by it.
    dialog.IsHijri = isHijri;
    dialog.SetCurrentDate(today);
    ui::FormHandle<TTUniFormCalendar> handle(dialog);
    // The callback holds a handle, not a reference: if the dialog no longer exists, done is not
    // called.
    dialog.ShowModal([handle, done = std::move(done)](int result) {
        if (auto* d = handle.get(); d && done) done(result, *d);
    });
    dialog.SetFocus(*dialog.FindComponent("edDay"));
}

void PickDateFor(ui::Form& form, bool isHijri, std::function<void(std::int32_t)> picked) {
    ui::FormHandle<ui::Form> handle(form);
    PickDate(
        [handle, picked = std::move(picked)](int result, TTUniFormCalendar& dialog) {
            // Cancel, or a form closed in the meantime, ends without a call, so picked may rely on
            // the form and on a nonzero date.
            if (!handle || result != ui::mrOk || dialog.SelectedDate == 0) return;
            picked(dialog.SelectedDate);
        },
        isHijri);
}

std::pair<std::int32_t, std::int32_t> DateTwins(std::int32_t date) {
    // The Gregorian date comes first in the pair, whichever calendar the argument is in.
    if (IsHijriIntDate(date)) return {ConvertIntDate(date), date};
    return {date, ConvertIntDate(date)};
}

void PickDateForButton(ui::Component& button, library::DataSet& dataSet,
                       std::function<void(int)> after) {
    const std::string hint = button.Hint();
    auto bar = hint.find('|');
    // "1|Start" means Hijri and the field Start. A hint without a bar, an empty one included,
    // fails the first test, so hint[0] is read only when it exists.
    if (bar != 1 || (hint[0] != '0' && hint[0] != '1') || hint.size() < 3) {
        throw std::invalid_argument("A date button's hint is \"0|\" or \"1|\" and a field name");
    }
    const bool hijri = hint[0] == '1';
    const std::string field = hint.substr(2);
    ui::Form* form = button.OwnerForm();
    if (!form) throw std::invalid_argument("The button belongs to no form");
    // The edit that shows the date is found by name: a button btnStart goes with btnStart_.
    ui::Component* edit = form->FindComponent(button.Name() + "_");
    ui::FormHandle<ui::Form> owner(*form);
    library::DataSet* ds = &dataSet;
    PickDate(
        [owner, ds, hijri, field, after = std::move(after)](int result, TTUniFormCalendar& dialog) {
            // The dataset belongs to the screen: untouched once the screen is gone.
            if (!owner) return;
            if (result == ui::mrOk && dialog.SelectedDate != 0) {
                std::int32_t date = dialog.SelectedDate;
                std::int32_t twin = ConvertIntDate(date);
                try {
                    if (ds->State() != library::dsEdit && ds->State() != library::dsInsert) {
                        ds->Edit();
                    }
                    // Each field has its own try, so a refusal of one does not keep the other from
                    // being written.
                    auto write = [ds](const std::string& name, std::int32_t value) {
                        try {
                            ds->FieldByName(name).SetAsInteger(value);
                        } catch (const std::exception&) {
                            // a refused write leaves that field as it was
                        }
                    };
                    write(field, hijri ? twin : date);
                    write(field + "H", hijri ? date : twin);
                } catch (const std::exception&) {
                    // the dataset refused to edit: it has already said why
                }
                if (auto* shown = dialog.TargetControl.as<ui::Edit>()) {
                    library::TField* f = ds->Active() ? ds->FindField(dialog.TargetField) : nullptr;
                    // Shows what the field holds after the write, so a refused value does not
                    // appear as accepted. The bare number is used when the dataset is closed or
                    // the field is missing or null.
                    shown->SetText(f && !f->IsNull() ? f->DisplayText() : std::to_string(date));
                }
            }
            // Runs after Cancel as well as OK, but not once the screen is gone.
            if (after) after(result);
        },
        hijri, edit, hijri ? field + "H" : field);
}

}  // namespace velmora::core
