/*
 * Exercises three shared dialogs, the calendar, the prompt for one value and the look-up list,
 * from a caller form in a real session. A test stores an action in the harness, opens a page and
 * clicks the caller's button; the action opens a dialog and passes a callback, which copies the
 * result into an Outcome. The test then works the dialog through the headless driver and compares
 * the Outcome and the page with what it expects. The calendar is created anew for each pick,
 * whereas the prompt is kept by the session and reused. Look-up tests run on both database
 * engines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>

#include "core/AskFor.h"
#include "core/Calendar.h"
#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ServerStart.h"
#include "library/R27_Dates.h"
#include "library/R58_Ado.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using http::HeadlessDriver;
using library::ConvertIntDate;
using library::DaysInIntMonth;

constexpr const char* kCalendar = "TUniFormCalendar";
constexpr const char* kAskFor = "UniFormAskFor";
constexpr const char* kSearch = "GeneralSearch";

// The screen that calls the dialogs: its button runs what the test sets, its edit and
// dataset are what a pick writes.
class CallerForm : public ui::Form {
  public:
    explicit CallerForm(library::Tr27AdoConnection& conn) : ui::Form("MainForm"), db(&conn) {
        SetFillsPage(true);
        auto& go = Add<ui::Button>("btnGo", "Go");
        // Action is read at each click, so the same form can open a dialog many times.
        go.OnClick = [this] {
            if (Action) Action(*this);
        };
        // The hint holds the calendar, 0 for Gregorian and 1 for Hijri, and then the field name.
        // Each button's edit bears the button's name with an underscore added.
        Add<ui::Button>("btn_Out_date").SetHint("0|Out_date");
        Add<ui::Edit>("btn_Out_date_");
        Add<ui::Button>("btn_Out_dateH").SetHint("1|Out_date");
        Add<ui::Edit>("btn_Out_dateH_");
        db.Name = "db";
    }
    std::function<void(CallerForm&)> Action;
    library::Tr58ADODataSet db;
};

// Sessions of the real session module, in English or Arabic, each showing a CallerForm; a
// user is logged in unless told otherwise.
class DialogHarness {
  public:
    DialogHarness() {
        // Runs when a session builds its main form, and copies action_ as it stands at that time.
        // A later Open therefore does not change the forms of pages that are already open.
        h.mainForm = [this](TUniMainModule& m) -> ui::Form& {
            auto& f = m.Session().CreateForm<CallerForm>(m.Conn);
            f.Action = action_;
            return f;
        };
    }

    std::unique_ptr<HeadlessDriver> Open(bool rtl, std::function<void(CallerForm&)> action,
                                         bool loggedIn = true) {
        // Action, database and user must be in place before the page is made, because the session
        // takes them up while it starts.
        action_ = std::move(action);
        h.database = database;
        // Clears the user of an earlier Open, so a page opened with loggedIn false really has
        // none.
        h.user.reset();
        if (loggedIn) h.user = test::TestUser{.id = 7, .branch = 0};
        auto page = h.Page(rtl ? test::Arabic : test::English);
        EXPECT_EQ(page->RightToLeft(), rtl);
        return page;
    }

    test::ModuleHarness h;
    test::TempDir& tmp = h.tmp;
    // Left empty by tests that need no data; the others set it before they call Open.
    std::optional<db::ConnectionInfo> database;

  private:
    std::function<void(CallerForm&)> action_;
};

// What a callback saw.
struct Outcome {
    // Counts the callbacks, so a dialog that never reported can be told from one that reported 0.
    int calls = 0;
    int result = 0;
    std::string text;
    // The key chosen in a look-up; the date entry tests keep the Hijri field here.
    std::int32_t key = 0;
    std::int32_t date = 0;
    bool hijri = false;
};

std::int32_t today() {
    return TodayIntDate();
}

// Column (Saturday 1 .. Friday 7) of a Gregorian yyyymmdd, by the standard calendar.
int columnOf(std::int32_t gregorian) {
    using namespace std::chrono;
    // Splits the digits: 20240301 gives 2024, then 202403 % 100 = 3, then 1.
    year_month_day ymd{year{gregorian / 10000}, month{static_cast<unsigned>(gregorian / 100 % 100)},
                       day{static_cast<unsigned>(gregorian % 100)}};
    unsigned sunday0 = weekday{sys_days{ymd}}.c_encoding();  // Sunday 0 .. Saturday 6
    // Turns the week so that Saturday comes first: Saturday 6 gives 7 % 7 + 1 = 1, Friday 5 gives
    // 6 + 1 = 7.
    return static_cast<int>((sunday0 + 1) % 7) + 1;
}

std::string cell(int i) {
    // Row, then column, both from 1: index 0 is W11, 7 is W21, 36 is W62 and 41 is W67.
    return "W" + std::to_string(i / 7 + 1) + std::to_string(i % 7 + 1);
}

// The captions of the 42 day buttons, "" for a disabled one (which must have none).
std::vector<std::string> monthGrid(const HeadlessDriver& page) {
    std::vector<std::string> out;
    for (int i = 0; i < 42; ++i) {
        auto p = page.Props(kCalendar, cell(i));
        std::string caption = p["caption"];
        if (!p["enabled"].get<bool>()) {
            EXPECT_EQ(caption, "") << cell(i);
        }
        out.push_back(p["enabled"].get<bool>() ? caption : "");
    }
    return out;
}

// The caption of the day button that is pressed, "" when none is. A second pressed button fails
// the test, since one day at most may be chosen.
std::string pressedDay(const HeadlessDriver& page) {
    std::string found;
    for (int i = 0; i < 42; ++i) {
        auto p = page.Props(kCalendar, cell(i));
        if (p.value("pressed", false)) {
            EXPECT_EQ(found, "") << "two days chosen";
            found = p["caption"];
        }
    }
    return found;
}

std::string dash(std::int32_t d) {
    char buf[16];
    // Day first: 20240331 becomes 31-03-2024.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d % 100, d / 100 % 100, d / 10000);
    return buf;
}

// Typing and the change event are separate steps, so a test can also call Type alone and leave an
// edit filled with no change event fired.
void typeFull(HeadlessDriver& page, const std::string& edit, const std::string& text) {
    page.Type(kCalendar, edit, text);
    page.Fire(kCalendar, edit, "change");
}

// Types a whole date into the edits: day, month, then the year, which makes it current.
void typeDate(HeadlessDriver& page, std::int32_t d) {
    char buf[16];
    // Day and month are padded to two digits: 20240101 is typed as 01, 01 and 2024.
    std::snprintf(buf, sizeof buf, "%02d", d % 100);
    typeFull(page, "edDay", buf);
    std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
    typeFull(page, "edMonth", buf);
    typeFull(page, "edYear", std::to_string(d / 10000));
}

class CalendarTest : public ::testing::Test {
  protected:
    std::unique_ptr<HeadlessDriver> pick(bool rtl, bool hijri) {
        // hijri is captured by value because the action outlives this call: a test may click btnGo
        // again long after pick has returned.
        auto page = h.Open(rtl, [this, hijri](CallerForm&) {
            PickDate(
                [this](int result, TTUniFormCalendar& d) {
                    // The values are copied out here because the calendar is freed once it closes.
                    ++seen.calls;
                    seen.result = result;
                    seen.date = d.SelectedDate;
                    seen.hijri = d.IsHijri;
                },
                hijri);
        });
        page->Click("MainForm", "btnGo");
        EXPECT_TRUE(page->HasForm(kCalendar));
        return page;
    }
    DialogHarness h;
    Outcome seen;
};

TEST_F(CalendarTest, OpensOnTodayInTheCalendarAskedForWithItsMonthDrawn) {
    struct Case {
        bool rtl, hijri;
        std::string caption, type, group, saturday, ok;
    };
    const std::vector<Case> cases = {
        {false, false, "Calendar", "Gregorian", " Calendar type ", "Saturday", "OK"},
        {false, true, "Calendar", "Hijri", " Calendar type ", "Saturday", "OK"},
        {true, false, " التقويم", "ميلادي", " نوع التقويم ", "السبت", "موافق"},
        {true, true, " التقويم", "هجري", " نوع التقويم ", "السبت", "موافق"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto page = pick(c.rtl, c.hijri);
        // ConvertIntDate works in both directions: here it takes a Gregorian date to Hijri, and
        // further down the first of a Hijri month back to Gregorian.
        std::int32_t d = c.hijri ? ConvertIntDate(today()) : today();
        // Dropping the last two digits and adding 1 gives the first of the month: 20240315 becomes
        // 20240301.
        std::int32_t first = d / 100 * 100 + 1;
        EXPECT_EQ(page->Props(kCalendar, kCalendar)["caption"], c.caption);
        EXPECT_EQ(page->Text(kCalendar, "cbCalType"), c.type);
        EXPECT_EQ(page->Props(kCalendar, "pnlCalType")["caption"], c.group);
        EXPECT_EQ(page->Text(kCalendar, "lblWeekDay1"), c.saturday);
        // The hint is Arabic in all four cases, unlike the captions, which follow the language.
        EXPECT_EQ(page->Props(kCalendar, "lblWeekDay7")["hint"], "الجمعة");
        EXPECT_EQ(page->Text(kCalendar, "btnOK"), c.ok);
        EXPECT_EQ(page->Props(kCalendar, "btnOK")["hint"], "[Enter]");
        EXPECT_EQ(page->Props(kCalendar, "btnCancel")["hint"], "[Esc]");
        EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), dash(d));
        EXPECT_EQ(page->Text(kCalendar, "edYear"), std::to_string(d / 10000));
        // Compared as a number, so the edit may show the day with or without a leading zero.
        EXPECT_EQ(std::stoi(page->Text(kCalendar, "edDay")), d % 100);
        EXPECT_EQ(page->LastFocus(), "edDay");

        auto grid = monthGrid(*page);
        // columnOf knows the Gregorian calendar only, so the first of a Hijri month is converted
        // before its weekday is found.
        int column = columnOf(c.hijri ? ConvertIntDate(first) : first);
        int length = DaysInIntMonth(first);
        for (int i = 0; i < 42; ++i) {
            // The first of the month must land on index column - 1. For a Friday, column 7, index
            // 6 gives 6 - 7 + 2 = 1, and indexes 0 to 5 give values below 1, which are blank
            // cells.
            int day = i - column + 2;
            EXPECT_EQ(grid[static_cast<std::size_t>(i)],
                      day >= 1 && day <= length ? std::to_string(day) : "")
                << cell(i);
        }
        EXPECT_EQ(pressedDay(*page), std::to_string(d % 100));
        page->Click(kCalendar, "btnCancel");
        EXPECT_FALSE(page->HasForm(kCalendar));
    }
    // Each of the four cancelled pages reported exactly once.
    EXPECT_EQ(seen.calls, 4);
    EXPECT_EQ(seen.result, ui::mrCancel);
}

// The largest layout a month can need. With the 1st in the last column, rows two to five hold 2 to
// 29, and 30 and 31 are left for the sixth row. A grid of five rows would lose them.
TEST_F(CalendarTest, AThirtyOneDayMonthFromAFridayFillsSixRows) {
    auto page = pick(false, false);
    typeFull(*page, "edMonth", "03");
    // A complete month moves the focus on to the year.
    EXPECT_EQ(page->LastFocus(), "edYear");
    typeFull(*page, "edYear", "2024");  // 1 March 2024 was a Friday
    auto grid = monthGrid(*page);
    EXPECT_EQ(std::vector<std::string>(grid.begin(), grid.begin() + 7),
              (std::vector<std::string>{"", "", "", "", "", "", "1"}));
    EXPECT_EQ(std::vector<std::string>(grid.begin() + 35, grid.end()),
              (std::vector<std::string>{"30", "31", "", "", "", "", ""}));

    // Second cell of the sixth row, index 36: 36 - 7 + 2 = 31.
    page->Click(kCalendar, "W62");
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "31-03-2024");
    EXPECT_EQ(page->Text(kCalendar, "edDay"), "31");
    EXPECT_EQ(pressedDay(*page), "31");
    page->Click(kCalendar, "btnMonthUp");  // April has 30 days
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "30-04-2024");
    page->Click(kCalendar, "btnYearDown");
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "30-04-2023");
    // The day cut from 31 to 30 in April is not remembered, so March comes back with 30.
    page->Click(kCalendar, "btnMonthDown");
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "30-03-2023");
    page->Click(kCalendar, "btnOK");
    EXPECT_FALSE(page->HasForm(kCalendar));
    EXPECT_EQ(seen.result, ui::mrOk);
    EXPECT_EQ(seen.date, 20230330);
    EXPECT_FALSE(seen.hijri);
}

TEST_F(CalendarTest, EditsCorrectWhatCannotBeADate) {
    auto page = pick(false, true);
    std::int32_t d = ConvertIntDate(today());
    std::string year = std::to_string(d / 10000);
    // An impossible day is replaced by 1, and the focus stays where it is instead of moving on to
    // the month.
    typeFull(*page, "edDay", "45");
    EXPECT_EQ(page->Text(kCalendar, "edDay"), "1");
    EXPECT_NE(page->LastFocus(), "edMonth");
    typeFull(*page, "edMonth", "13");
    // An impossible month falls back to the month of the current date, not to 1.
    EXPECT_EQ(std::stoi(page->Text(kCalendar, "edMonth")), d / 100 % 100);
    typeFull(*page, "edYear", "1333");  // before the Hijri years the edit takes
    EXPECT_EQ(page->Text(kCalendar, "edYear"), year);
    typeFull(*page, "edYear", "2024");  // a Gregorian year in the Hijri calendar
    EXPECT_EQ(page->Text(kCalendar, "edYear"), year);
    // Letters never reach the edit.
    page->Type(kCalendar, "edDay", "1x");
    page->Fire(kCalendar, "edDay", "change");
    EXPECT_EQ(page->Text(kCalendar, "edDay"), "1");

    // A day the month lacks becomes its last day; so does a part left half typed.
    page->Select(kCalendar, "cbCalType", 0);
    page->Fire(kCalendar, "cbCalType", "change");
    // 2024 is a leap year, so 29 February is a real date and the last day of its month.
    typeDate(*page, 20240229);
    // Neither edit gets a change event before OK. The result must still be a whole date: 31 is cut
    // to 29, and the unfinished year 20 gives way to 2024.
    page->Type(kCalendar, "edDay", "31");
    page->Type(kCalendar, "edYear", "20");
    page->Click(kCalendar, "btnOK");
    EXPECT_EQ(seen.result, ui::mrOk);
    EXPECT_EQ(seen.date, 20240229);
}

TEST_F(CalendarTest, SwitchingCalendarsConvertsTheDateAndHijriMonthsStepOneAtATime) {
    auto page = pick(true, false);
    typeDate(*page, 20240101);
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "01-01-2024");
    page->Select(kCalendar, "cbCalType", 1);
    page->Fire(kCalendar, "cbCalType", "change");
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "20-06-1445");
    EXPECT_EQ(pressedDay(*page), "20");
    // A second change event for the same calendar must not convert again, or 20-06-1445 would be
    // treated as if it were still Gregorian.
    page->Select(kCalendar, "cbCalType", 1);  // the calendar shown: nothing changes
    page->Fire(kCalendar, "cbCalType", "change");
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), "20-06-1445");

    // Steps that pass through a Gregorian month of 31 days land in the next Hijri month.
    struct Step {
        std::int32_t from;
        const char* button;
        std::string to;
    };
    // The last row can be followed by hand. 20-06-1445 is 1 January 2024, so 15-06-1445 is 27
    // December 2023. One Gregorian month later is 27 January 2024, which is 17-07-1445, two days
    // past the 15-07 one might expect. The rows before it would overshoot or miss the neighbouring
    // month in this way, so there the step is corrected.
    const std::vector<Step> steps = {
        {14450130, "btnMonthUp", "29-02-1445"},  // Safar has 29 days
        {14450301, "btnMonthDown", "01-02-1445"},
        {14451225, "btnYearUp", "25-12-1446"},
        {14460101, "btnYearDown", "01-01-1445"},
        // Within the next month the library's step stands, a day or two off.
        {14450615, "btnMonthUp", "17-07-1445"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.from);
        typeDate(*page, s.from);
        // Checked before the click, so a date that was typed wrongly is not mistaken for a wrong
        // step.
        EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), dash(s.from));
        page->Click(kCalendar, s.button);
        EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), s.to);
    }
    page->Select(kCalendar, "cbCalType", 0);
    page->Fire(kCalendar, "cbCalType", "change");
    // The last step above ended on 17-07-1445, and that date is what gets converted back.
    EXPECT_EQ(page->Text(kCalendar, "lblCurDate"), dash(ConvertIntDate(14450717)));
    EXPECT_EQ(page->Text(kCalendar, "cbCalType"), "ميلادي");
    page->CloseForm(kCalendar);  // the window's close box and Escape
    EXPECT_EQ(seen.result, ui::mrCancel);
}

TEST_F(CalendarTest, EachPickHasAFreshCalendarFreedWhenItCloses) {
    auto page = pick(false, false);
    page->Click(kCalendar, "btnOK");
    // No calendar is left in the session after OK, so nothing of one pick can reach the next.
    EXPECT_EQ(page->CurrentSession().FindForm<TTUniFormCalendar>(), nullptr);
    page->Click("MainForm", "btnGo");
    EXPECT_TRUE(page->HasForm(kCalendar));
    // The caller and one calendar; the closed calendar must not be counted.
    EXPECT_EQ(page->OpenForms().size(), 2u);
    page->Click(kCalendar, "btnOK");
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.date, today());
}

// ---- the date entry of the screens ----

class DateEntryTest : public ::testing::Test {
  protected:
    DateEntryTest() {
        // Set before a test opens its page, so the session connects to the scratch database.
        h.database = scratch.info();
        auto c = scratch.connect();
        c->execute(
            "CREATE TABLE Trip (Id INTEGER PRIMARY KEY, Out_date INTEGER, "
            "Out_dateH INTEGER)");
        // The two fields hold the same day in both calendars. The cancel test expects to find
        // these values unchanged.
        c->execute("INSERT INTO Trip VALUES (1, 20200101, 14410506)");
    }
    std::unique_ptr<HeadlessDriver> open(bool rtl, const std::string& button) {
        auto page = h.Open(rtl, [this, button](CallerForm& f) {
            // The dataset stays open between clicks on the same form, so it is opened the first
            // time only.
            if (!f.db.Active()) {
                f.db.CommandText = "SELECT Id, Out_date, Out_dateH FROM Trip";
                f.db.Open();
            }
            // f is the main form of the session and stays open beneath the calendar, so the
            // callback may hold it by reference.
            PickDateForButton(*f.FindComponent(button), f.db, [this, &f](int result) {
                ++seen.calls;
                seen.result = result;
                seen.date = static_cast<std::int32_t>(f.db.FieldByName("Out_date").AsInteger());
                seen.key = static_cast<std::int32_t>(f.db.FieldByName("Out_dateH").AsInteger());
                // "edit" means that the pick has put the row into editing and its values still
                // wait to be posted.
                seen.text = f.db.State() == library::dsEdit ? "edit" : "browse";
            });
        });
        page->Click("MainForm", "btnGo");
        EXPECT_TRUE(page->HasForm(kCalendar));
        return page;
    }
    // Declared before h so that it is destroyed after it; the sessions in h go first and the
    // database they use goes last.
    test::ScratchDatabase scratch{db::Engine::File};
    DialogHarness h;
    Outcome seen;
};

TEST_F(DateEntryTest, APickWritesTheDateAndItsConversionIntoBothFields) {
    struct Case {
        bool rtl;
        std::string button;
        std::int32_t typed, gregorian, hijri;
    };
    // The typed date belongs to the calendar of the button, and the other field must receive its
    // conversion: 20240101 typed under Gregorian gives 14450620 in Out_dateH, and the same pair
    // holds the other way round.
    const std::vector<Case> cases = {
        {false, "btn_Out_dateH", 14450620, 20240101, 14450620},
        {true, "btn_Out_dateH", 14451230, 20240706, 14451230},
        {false, "btn_Out_date", 20230719, 20230719, 14450102},
        {true, "btn_Out_date", 20240101, 20240101, 14450620},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto page = open(c.rtl, c.button);
        EXPECT_EQ(page->Text(kCalendar, "cbCalType"), c.button.back() == 'H'
                                                          ? (c.rtl ? "هجري" : "Hijri")
                                                          : (c.rtl ? "ميلادي" : "Gregorian"));
        typeDate(*page, c.typed);
        page->Click(kCalendar, "btnOK");
        EXPECT_FALSE(page->HasForm(kCalendar));
        EXPECT_EQ(seen.result, ui::mrOk);
        EXPECT_EQ(seen.date, c.gregorian);
        EXPECT_EQ(seen.key, c.hijri);
        EXPECT_EQ(seen.text, "edit");
        // The edit beside the button shows the date in that button's own calendar, as plain
        // yyyymmdd digits.
        EXPECT_EQ(page->Text("MainForm", c.button + "_"), std::to_string(c.typed));
    }
}

TEST_F(DateEntryTest, CancelLeavesTheFieldsAndTheEditAsTheyWere) {
    for (bool rtl : {false, true}) {
        auto page = open(rtl, "btn_Out_dateH");
        // The date is typed in full before the cancel, so the test shows that writing happens on
        // OK and not while typing.
        typeDate(*page, 14450620);
        page->Click(kCalendar, "btnCancel");
        EXPECT_EQ(seen.result, ui::mrCancel);
        EXPECT_EQ(seen.date, 20200101);
        EXPECT_EQ(seen.key, 14410506);
        // The dataset was not even put into editing, so there is nothing for the caller to undo.
        EXPECT_EQ(seen.text, "browse");
        EXPECT_EQ(page->Text("MainForm", "btn_Out_dateH_"), "");
    }
}

// ---- asking for a value ----

// The text of the last message shown without waiting, "" when none was.
std::string lastMessage(HeadlessDriver& page) {
    auto messages = page.TakeMessages();
    return messages.empty() ? "" : messages.back()["text"].get<std::string>();
}

class AskForTest : public ::testing::Test {
  protected:
    std::unique_ptr<HeadlessDriver> ask(bool rtl, std::function<void(AskForDone)> opener,
                                        bool loggedIn = true) {
        auto page = h.Open(
            rtl,
            [this, opener](CallerForm&) {
                // Wraps the callback that every opener needs. The answer is read from the dialog's
                // edit inside the callback, as the dialog is at hand there.
                opener([this](int result, TUniFormAskFor& d) {
                    ++seen.calls;
                    seen.result = result;
                    seen.text = d.F1.Text();
                });
            },
            loggedIn);
        page->Click("MainForm", "btnGo");
        // Does not check that the dialog is open, because one test expects it not to be.
        return page;
    }
    // OK on the answer; the message shown when it is refused, "" when it was taken.
    std::string answer(HeadlessDriver& page, const std::string& text) {
        page.Type(kAskFor, "F1", text);
        page.Click(kAskFor, "btnOK");
        // Messages go out without holding the handler.
        auto shown = lastMessage(page);
        // An accepted answer is reported without looking at the form; callers check the closing
        // and the callback themselves.
        if (shown.empty()) return "";
        EXPECT_TRUE(page.HasForm(kAskFor)) << "a refused answer keeps the dialog open";
        EXPECT_EQ(page.LastFocus(), "F1");
        return shown;
    }
    DialogHarness h;
    Outcome seen;
};

TEST_F(AskForTest, AStringIsAskedForAndABlankAnswerRefused) {
    struct Case {
        bool rtl;
        std::string blank, ok, cancel;
    };
    const std::vector<Case> cases = {
        {false, "Please enter specified data or press [Cancel] button.", "OK", "Cancel"},
        {true, "من فضلك أدخل البيانات المطلوبة أو إضغط مفتاح [إهمال].", "موافق", "إهمال"},
    };
    for (const auto& c : cases) {
        auto page = ask(
            c.rtl, [](AskForDone done) { AskForString(std::move(done), "Find", "Name:", "Sa"); });
        ASSERT_TRUE(page->HasForm(kAskFor));
        EXPECT_EQ(page->Props(kAskFor, kAskFor)["caption"], "Find");
        EXPECT_EQ(page->Text(kAskFor, "Prompt_1"), "Name:");
        EXPECT_EQ(page->Text(kAskFor, "F1"), "Sa");
        EXPECT_EQ(page->Text(kAskFor, "btnOK"), c.ok);
        EXPECT_EQ(page->Text(kAskFor, "btnCancel"), c.cancel);
        EXPECT_EQ(page->LastFocus(), "F1");
        // Spaces alone count as blank. Neither refusal may reach the callback, so calls is still 0
        // after both.
        EXPECT_EQ(answer(*page, "   "), c.blank);
        EXPECT_EQ(answer(*page, ""), c.blank);
        EXPECT_EQ(seen.calls, 0);
        EXPECT_EQ(answer(*page, " Sara O'Neil "), "");
        EXPECT_FALSE(page->HasForm(kAskFor));
        EXPECT_EQ(seen.result, ui::mrOk);
        // Spaces decide whether an answer is blank but are not cut from one that is accepted.
        EXPECT_EQ(seen.text, " Sara O'Neil ");
        // Clears the counts, since the next case expects to start from 0 calls.
        seen = {};
    }
}

TEST_F(AskForTest, AnIntegerMustBeANumberWithinTheBounds) {
    struct Case {
        bool rtl;
        double min, max;
        std::string typed, refusal;
    };
    // The same message serves text that is no whole number and numbers out of bounds. Bounds are
    // printed without needless decimals, as in "1 and 9999" but "0.5 and 2.5".
    const std::string en = "Incorrect number. Please enter number between ";
    const std::string ar = "القيمة المدخلة غير صحيحة. من فضلك أدخل رقم بين ";
    // 1.5 lies within its bounds and is refused for not being whole; +-5 is refused for its two
    // signs. 3 is a whole number and is refused because it exceeds 2.5.
    const std::vector<Case> cases = {
        {false, 1, 9999, "10000", en + "1 and 9999."},
        {false, 1, 9999, "0", en + "1 and 9999."},
        {false, 1, 9999, "abc", en + "1 and 9999."},
        {false, -2147483647, 2147483647, "abc", en + "-2147483647 and 2147483647."},
        {false, -2147483647, 2147483647, "12x", en + "-2147483647 and 2147483647."},
        {false, -2147483647, 2147483647, "1.5", en + "-2147483647 and 2147483647."},
        {false, -2147483647, 2147483647, "+-5", en + "-2147483647 and 2147483647."},
        {false, 0.5, 2.5, "3", en + "0.5 and 2.5."},
        {true, 1, 9999, "10000", ar + "1 و 9999."},
        {true, 1, 9999, "كلمة", ar + "1 و 9999."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // c is captured by reference, which holds because the page lives within one round of the
        // loop.
        auto page = ask(c.rtl, [&c](AskForDone done) {
            AskForInteger(std::move(done), "Go to", "Number:", 5, c.min, c.max);
        });
        EXPECT_EQ(page->Text(kAskFor, "F1"), "5");
        EXPECT_EQ(answer(*page, c.typed), c.refusal);
        EXPECT_EQ(seen.calls, 0);
        page->Click(kAskFor, "btnCancel");
        EXPECT_EQ(seen.result, ui::mrCancel);
        seen = {};
    }
    struct Taken {
        double min, max;
        std::string typed;
    };
    // The bounds themselves are accepted, and so are a leading sign and spaces around the number.
    // The temporary vector lives for the whole loop, so t can be captured by reference.
    for (const auto& t : std::vector<Taken>{{1, 9999, " 9999 "},
                                            {1, 9999, "1"},
                                            {-2147483647, 2147483647, "-2147483647"},
                                            {-2147483647, 2147483647, "+12"}}) {
        SCOPED_TRACE(t.typed);
        auto page = ask(false, [&t](AskForDone done) {
            AskForInteger(std::move(done), "Go to", "Number:", 0, t.min, t.max);
        });
        EXPECT_EQ(answer(*page, t.typed), "");
        EXPECT_EQ(seen.result, ui::mrOk);
        // The caller gets the text as it was typed, spaces and plus sign included, and not a
        // tidied number.
        EXPECT_EQ(seen.text, t.typed);
        seen = {};
    }
}

TEST_F(AskForTest, CancelLeavesTheCallerAsItWasAndTheDialogStaysForTheNextUse) {
    int uses = 0;
    auto page = ask(false, [&uses](AskForDone done) {
        // The first click asks for a string and later ones for an integer, so one dialog object
        // has to serve both kinds.
        if (uses++ == 0) {
            AskForString(std::move(done), "First", "One:", "");
        } else {
            AskForInteger(std::move(done), "Second", "Two:", 42, 1, 100);
        }
    });
    auto* first = page->CurrentSession().FindForm<TUniFormAskFor>();
    // Left in the edit when the form closes, to show that the next use starts from its own value,
    // 42.
    page->Type(kAskFor, "F1", "typed");
    page->CloseForm(kAskFor);
    EXPECT_EQ(seen.result, ui::mrCancel);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(page->HasForm(kAskFor));

    page->Click("MainForm", "btnGo");
    // The same object as before: closing hides this dialog and does not free it, so each use must
    // set caption, prompt, value and bounds afresh.
    EXPECT_EQ(page->CurrentSession().FindForm<TUniFormAskFor>(), first);
    EXPECT_EQ(page->Props(kAskFor, kAskFor)["caption"], "Second");
    EXPECT_EQ(page->Text(kAskFor, "F1"), "42");
    EXPECT_EQ(answer(*page, "100"), "");
    EXPECT_EQ(seen.text, "100");
}

// The callback still runs, once and with a cancel, so a caller that waits for an answer is not
// left hanging.
TEST_F(AskForTest, WithoutALoggedInUserNothingOpens) {
    auto page = ask(
        false, [](AskForDone done) { AskForString(std::move(done), "Find", "Name:", ""); }, false);
    EXPECT_FALSE(page->HasForm(kAskFor));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, ui::mrCancel);
}

// ---- the look-up ----

class GeneralSearchTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or failure in the base class returns from its own SetUp only, so it has to be
        // checked here before the connection is used.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "CREATE TABLE Look (Item_id INTEGER, Name_a VARCHAR(50), Name_e VARCHAR(50))");
        // The names come in pairs that tell a literal search from a pattern: with wildcards in
        // force, "100%" would also find "1000 Cotton" and "a_b" would also find "axb". Rows 1 and
        // 8 differ in the first Arabic letter, and one row has no key.
        const std::vector<std::tuple<db::Value, std::string, std::string>> rows = {
            {1, "احمد", "Ahmed"},        {2, "محمد", "O'Brien"},     {3, "سارة", "100% Cotton"},
            {4, "علي", "a_b"},           {5, "عبدالله", "Abdallah"}, {6, "خالد", "axb"},
            {7, "فهد", "1000 Cotton"},   {8, "أحمد", "Ahmad"},       {db::Value(), "بلا", "No key"},
            {9, "ليلى", "back\\slash!"},
        };
        for (const auto& [id, a, e] : rows) {
            conn().execute("INSERT INTO Look VALUES (?, ?, ?)", {id, a, e});
        }
        h.database = info();
    }

    std::unique_ptr<HeadlessDriver> lookUp(bool rtl, std::function<void(GeneralSearchDone)> opener,
                                           bool loggedIn = true) {
        auto page = h.Open(
            rtl,
            [this, opener](CallerForm&) {
                opener([this](int result, TGeneralSearch& d) {
                    ++seen.calls;
                    seen.result = result;
                    seen.key = d.SelectedKey;
                    seen.text = d.SelectedName;
                });
            },
            loggedIn);
        page->Click("MainForm", "btnGo");
        return page;
    }
    // Valid only while the session has the dialog; the pointer is not checked.
    static TGeneralSearch& dialog(HeadlessDriver& page) {
        return *page.CurrentSession().FindForm<TGeneralSearch>();
    }
    // The first column of the rows listed.
    static std::vector<std::string> listed(HeadlessDriver& page) {
        std::vector<std::string> out;
        // Reads the grid in the session rather than the page's properties, so it shows what the
        // server holds.
        auto& g = dialog(page).GValueList;
        for (std::size_t i = 0; i < g.RowCount(); ++i) out.push_back(g.Row(i)[0]);
        return out;
    }
    // Builds an opener for the three-column query. name is captured by value because the opener is
    // stored and used after this call.
    std::function<void(GeneralSearchDone)> english(const std::string& name = "Name_e") {
        return [name](GeneralSearchDone done) {
            // Coalesce gives the row without a key the value 10, which puts it last, at index 9,
            // on both engines; they need not agree on where nulls sort. The look-up must also cope
            // with the semicolon and the blanks around the query.
            GeneralSearchEx(
                std::move(done),
                " Select Item_id, Name_a, Name_e From Look Order By Coalesce(Item_id, 10); ",
                "Item_id", name, "#", "Name");
        };
    }

    DialogHarness h;
    Outcome seen;
};

TEST_P(GeneralSearchTest, OkAndDoubleClickReturnTheChosenRow) {
    for (bool rtl : {false, true}) {
        auto page = lookUp(rtl, english(rtl ? "Name_a" : "Name_e"));
        ASSERT_TRUE(page->HasForm(kSearch));
        EXPECT_EQ(page->Props(kSearch, kSearch)["caption"], rtl ? "شاشة البحث" : "General search");
        auto columns = page->Props(kSearch, "GValueList")["columns"];
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_EQ(columns[0]["caption"], "#");
        EXPECT_EQ(columns[1]["caption"], "Name");
        // The query's remaining column is there but has no width, so the user sees just key and
        // name.
        EXPECT_EQ(columns[2]["width"], 0);
        EXPECT_EQ(page->Props(kSearch, "GValueList")["rowCount"], 10);
        EXPECT_EQ(page->Props(kSearch, "GValueList")["selected"], 0);
        // Indexes count from 0 in key order, so index 1 is key 2, and index 4 further down is key
        // 5.
        page->Select(kSearch, "GValueList", 1);
        page->Click(kSearch, "btnOK");
        EXPECT_FALSE(page->HasForm(kSearch));
        EXPECT_EQ(seen.result, ui::mrOk);
        EXPECT_EQ(seen.key, 2);
        EXPECT_EQ(seen.text, rtl ? "محمد" : "O'Brien");

        page->Click("MainForm", "btnGo");
        page->Select(kSearch, "GValueList", 4);
        // A double click on a row does what OK does.
        page->Fire(kSearch, "GValueList", "dblclick");
        EXPECT_EQ(seen.result, ui::mrOk);
        EXPECT_EQ(seen.key, 5);
        EXPECT_EQ(seen.text, rtl ? "عبدالله" : "Abdallah");

        // A row without a key gives 0.
        page->Click("MainForm", "btnGo");
        page->Select(kSearch, "GValueList", 9);
        page->Click(kSearch, "btnOK");
        EXPECT_EQ(seen.key, 0);
        EXPECT_EQ(seen.text, rtl ? "بلا" : "No key");
    }
}

TEST_P(GeneralSearchTest, CancelLeavesTheResultsAsTheyWere) {
    int uses = 0;
    auto page = lookUp(false, [&uses, this](GeneralSearchDone done) {
        // The first two openings use the same look-up, one for OK and one for Cancel; the third
        // goes through GeneralSearch with a current row.
        if (uses++ < 2) {
            english()(std::move(done));
        } else {
            GeneralSearch(std::move(done), "Select Item_id, Name_e From Look", "Item_id", "Name_e",
                          77, "current");
        }
    });
    page->Select(kSearch, "GValueList", 2);
    page->Click(kSearch, "btnOK");
    EXPECT_EQ(seen.key, 3);
    // The same dialog again: Cancel keeps what the last OK chose.
    page->Click("MainForm", "btnGo");
    page->Select(kSearch, "GValueList", 5);
    page->Click(kSearch, "btnCancel");
    EXPECT_EQ(seen.result, ui::mrCancel);
    // Row 5 was selected, but a selection becomes the result only on OK, so key 3 from the first
    // opening remains.
    EXPECT_EQ(seen.key, 3);
    EXPECT_EQ(seen.text, "100% Cotton");
    // GeneralSearch starts from the caller's current row, with no column titles.
    page->Click("MainForm", "btnGo");
    auto columns = page->Props(kSearch, "GValueList")["columns"];
    EXPECT_EQ(columns[0]["caption"], "");
    EXPECT_EQ(columns[1]["caption"], "");
    page->CloseForm(kSearch);
    EXPECT_EQ(seen.result, ui::mrCancel);
    // The key and name passed in are the starting result, so after a cancel the caller reads back
    // its own values.
    EXPECT_EQ(seen.key, 77);
    EXPECT_EQ(seen.text, "current");
    EXPECT_EQ(seen.calls, 3);
}

TEST_P(GeneralSearchTest, TypedTextIsFoundLiterallyNormalisedAndIgnoringCase) {
    struct Case {
        std::string field, typed;
        std::vector<std::string> found;
    };
    // Percent, underscore, backslash and quotes are matched as plain characters. Arabic spellings
    // are levelled first: the forms of alef match each other, final teh marbuta matches heh, and a
    // space within a name is ignored, as are blanks around the text. Blank text lists everything,
    // and the row without a key appears as "".
    const std::vector<Case> cases = {
        {"Name_e", "O'Brien", {"2"}},
        {"Name_e", "100%", {"3"}},
        {"Name_e", "a_b", {"4"}},
        {"Name_e", "\\slash!", {"9"}},
        {"Name_e", "cotton", {"3", "7"}},
        {"Name_e", "AHM", {"1", "8"}},
        {"Name_e", "%", {"3"}},
        {"Name_e", "_", {"4"}},
        {"Name_e", "' OR '1'='1", {}},
        {"Name_e", "x') GS; DROP TABLE Look; --", {}},
        {"Name_a", "أحمد", {"1", "8"}},
        {"Name_a", "احمد", {"1", "8"}},
        {"Name_a", "عبد الله", {"5"}},
        {"Name_a", "  سارة  ", {"3"}},
        {"Name_a", "ساره", {"3"}},
        {"Name_e", "   ", {"1", "2", "3", "4", "5", "6", "7", "8", "9", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto page = lookUp(false, english(c.field));
        page->Type(kSearch, "edSearch", c.typed);
        page->Fire(kSearch, "edSearch", "change");
        EXPECT_EQ(listed(*page), c.found);
        // An empty result is no error: no message and no dialog may appear, just a list with
        // nothing selected.
        EXPECT_TRUE(page->TakeMessages().empty());
        EXPECT_FALSE(page->Dialog());
        EXPECT_EQ(page->Props(kSearch, "GValueList")["selected"], c.found.empty() ? -1 : 0);
        if (!c.found.empty()) {
            page->Click(kSearch, "btnOK");
            EXPECT_EQ(seen.key, c.found[0].empty() ? 0 : std::stoi(c.found[0]));
        } else {
            // Nothing to choose: OK does nothing.
            page->Click(kSearch, "btnOK");
            EXPECT_TRUE(page->HasForm(kSearch));
            page->Click(kSearch, "btnCancel");
        }
    }
    // The typed SQL fragments were treated as text, so the table still exists with its ten rows.
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM Look").scalar().asInt(), 10);

    // The find button searches too, and the next opening starts with the whole list.
    auto page = lookUp(false, english());
    page->Type(kSearch, "edSearch", "ahmad");
    // No change event was fired here, so the narrowed list is due to the button.
    page->Click(kSearch, "btnFind");
    EXPECT_EQ(listed(*page), std::vector<std::string>{"8"});
    page->Click(kSearch, "btnCancel");
    page->Click("MainForm", "btnGo");
    EXPECT_EQ(page->Text(kSearch, "edSearch"), "");
    EXPECT_EQ(listed(*page).size(), 10u);
}

// A look-up limited by a bound value keeps the limit while the user searches within it.
TEST_P(GeneralSearchTest, BoundValuesLimitTheListAndItsSearch) {
    auto page = lookUp(false, [](GeneralSearchDone done) {
        GeneralSearch(std::move(done), "Select Item_id, Name_e From Look Where Item_id > ?",
                      "Item_id", "Name_e", 0, "", {4});
    });
    // The row without a key is gone as well, because a null compared with 4 does not satisfy the
    // condition.
    EXPECT_EQ(listed(*page), (std::vector<std::string>{"5", "6", "7", "8", "9"}));
    page->Type(kSearch, "edSearch", "ah");
    page->Fire(kSearch, "edSearch", "change");
    // Ahmed, key 1, matches "ah" too but lies outside the limit. Abdallah matches by its last two
    // letters.
    EXPECT_EQ(listed(*page), (std::vector<std::string>{"5", "8"}));
}

TEST_P(GeneralSearchTest, AQueryThatFailsOrNoUserOpensNothing) {
    auto page = lookUp(false, [](GeneralSearchDone done) {
        GeneralSearch(std::move(done), "Select Item_id, Name_e From NoSuchTable", "Item_id",
                      "Name_e", 0, "");
    });
    // The user is told plainly; the SQL goes to the application log only.
    EXPECT_EQ(lastMessage(*page), "The data could not be opened.");
    // No DatabasePath.ini is written in this test, and the log is then found in the files folder.
    std::ifstream log(h.tmp / "files" / kAppLogFileName);
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("GeneralSearch:"), std::string::npos);
    // The line break before the SQL is logged as visible codes, so message and query stay on one
    // line.
    EXPECT_NE(logged.find("\\x0D\\x0ASelect Item_id, Name_e From NoSuchTable"), std::string::npos);
    EXPECT_FALSE(page->HasForm(kSearch));
    // A look-up that cannot open still reports once, as a cancel.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, ui::mrCancel);

    seen = {};
    auto guest = lookUp(false, english(), false);
    EXPECT_FALSE(guest->HasForm(kSearch));
    // Without a user the look-up ends quietly, with no dialog shown to the guest.
    EXPECT_FALSE(guest->Dialog());
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, ui::mrCancel);
}

VELMORA_ON_BOTH_ENGINES(GeneralSearchTest);

}  // namespace
}  // namespace velmora::core
