// The filter-dialog pattern through the demo list's filter: every kind of criterion turned
// into rows, the refusals of a ticked criterion left empty, Cancel, and what a crafted page
// cannot make the dialog do.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/ScreenFrame.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "platform/http/headless_driver.h"
#include "support/list_forms.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using test::ModuleHarness;
using test::TListDemo;
using test::TListDemoFilter;

constexpr const char* kList = "ListDemo";
constexpr const char* kFilter = "ListDemoFilter";

// What the user does in the dialog, by control: a text typed, or an item chosen (an index).
struct Input {
    const char* control;
    std::string text;
    // -2 marks a text input, because -1 is a real choice that leaves a combo with no item.
    // Filter() selects for an index above -2 and types the text otherwise.
    int index = -2;
};

// Logs in a user of branch 1 and leaves the demo list open on the page, so a test can start by
// clicking its filter button. Rows of branch 2 are there to be kept out of the results.
class FilterDialogTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so without
        // this check the lines below would go on without a usable database.
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
        test::CreateListDemoTables(conn());
        conn().execute("INSERT INTO List_Kinds VALUES (1, 'سيارة', 'Car'), (2, 'شاحنة', 'Truck')");
        // Several rows are near misses. "1000 Nights" would match "100%" if the percent sign acted
        // as a wildcard, and 0555 and 9555 contain 55 without starting with it. Branch 2 repeats a
        // row id, names and phones of branch 1, so a missing branch condition shows up as extra
        // rows.
        conn().execute(
            "INSERT INTO List_Rows (Branch_id, Row_id, Name, Phone, Kind_id) VALUES "
            "(1, 1, 'Zaid', '555', 1), (1, 2, 'Ahmad', '556', 2), (1, 3, 'باسم', NULL, NULL), "
            "(1, 5, 'O''Neil', '0555', 1), (1, 6, '100% Cotton', '123', 2), "
            "(1, 7, 'أحمد', '9555', 1), (1, 8, '1000 Nights', NULL, NULL), "
            "(2, 1, 'Ahmad', '555', 1), (2, 9, 'Zaid', '555', 2)");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.branch = 1};
        page = h->Page();
        EXPECT_TRUE(h->Run(*page, [] { test::ShowListDemo(); }).empty());
    }
    // The page goes before the harness that made it, and both go before the base class tears down
    // its own state.
    void TearDown() override {
        page.reset();
        h.reset();
        BothEngines::TearDown();
    }

    // Reaches past the page to the form held by the server, so tests can inspect its data and
    // filter directly. The result of FindForm is dereferenced, so the list must be open, which
    // SetUp sees to.
    TListDemo& List() { return *ModuleHarness::Module(*page).Session().FindForm<TListDemo>(); }
    // Ids come in the order of the data set and tests compare whole vectors, so an expected list
    // fixes the row order too. The branch is not part of the result: a leaked row 1 of branch 2
    // would appear as a second 1.
    std::vector<int> Shown() {
        std::vector<int> out;
        auto& ds = *List().db;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            out.push_back(static_cast<int>(ds.ValueAt(r, ds.FieldByName("Row_id")).asInt()));
        }
        return out;
    }
    // Opens the filter, ticks and fills, and presses OK.
    void Filter(const std::vector<const char*>& ticks, const std::vector<Input>& inputs) {
        page->Click(kList, "btnFilter");
        // A failed ASSERT leaves only this helper, and the calling test carries on after it.
        ASSERT_TRUE(page->HasForm(kFilter));
        for (const char* t : ticks) page->Check(kFilter, t, true);
        for (const auto& i : inputs) {
            if (i.index > -2) {
                page->Select(kFilter, i.control, i.index);
            } else {
                page->Type(kFilter, i.control, i.text);
            }
        }
        page->Click(kFilter, "btnOK");
    }
    // Collects the page's messages and the text of an open dialog, so an empty result means that
    // the user was told nothing. It also answers the dialog, which lets the test go on with the
    // form behind it.
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (auto& m : page->TakeMessages()) out.push_back(m["text"]);
        if (auto d = page->Dialog()) {
            out.push_back((*d)["text"]);
            page->Answer("ok");
        }
        return out;
    }

    // Types the date into the calendar the dialog's button opens and presses OK; 0 cancels.
    void PickDate(const std::string& button, std::int32_t d) {
        constexpr const char* kCalendar = "TUniFormCalendar";
        page->Click(kFilter, button);
        ASSERT_TRUE(page->HasForm(kCalendar));
        if (d == 0) {
            page->Click(kCalendar, "btnCancel");
            ASSERT_FALSE(page->HasForm(kCalendar));
            return;
        }
        // Dates are packed as year, month and day: 20240305 % 100 is 5, 20240305 / 100 % 100 is 3,
        // and 20240305 / 10000 is 2024.
        for (auto [edit, part] :
             {std::pair{"edDay", d % 100}, {"edMonth", d / 100 % 100}, {"edYear", d / 10000}}) {
            page->Type(kCalendar, edit, std::to_string(part));
            // The change event is fired separately after each part is typed, so the calendar
            // handles day, month and year one by one before OK is pressed.
            page->Fire(kCalendar, edit, "change");
        }
        page->Click(kCalendar, "btnOK");
        ASSERT_FALSE(page->HasForm(kCalendar));
    }

    std::unique_ptr<ModuleHarness> h;
    std::unique_ptr<http::HeadlessDriver> page;
};

// All cases share one page, so they also show that a filter does not carry over. If C1 were still
// ticked with "1,3 5-6" when "ahm" is tried, row 2 would be missing.
TEST_P(FilterDialogTest, TickedCriteriaChooseTheRowsOfTheBranch) {
    struct Case {
        const char* what;
        std::vector<const char*> ticks;
        std::vector<Input> inputs;
        std::vector<int> rows;
    };
    // The two kind combos count differently. In xC4 index 0 is All, so index 1 is kind 1 with rows
    // 1, 5 and 7. xKindOnly has no All, so index 1 is kind 2 with rows 2 and 6. In the last case
    // the typed name would leave only row 1 if the missing tick were ignored.
    const std::vector<Case> cases = {
        {"nothing ticked", {}, {}, {1, 2, 3, 5, 6, 7, 8}},
        {"numbers and a range", {"C1"}, {{"xC1", "1,3 5-6"}}, {1, 3, 5, 6}},
        {"name prefix, any case", {"C2"}, {{"xC2", "ahm"}}, {2}},
        {"another form of the first letter", {"C2"}, {{"xC2", "احمد"}}, {7}},
        {"a quote typed", {"C2"}, {{"xC2", "O'Neil"}}, {5}},
        {"a percent sign typed", {"C2"}, {{"xC2", "100%"}}, {6}},
        {"phone fragment", {"C3"}, {{"xC3", "55"}}, {1, 2, 5, 7}},
        {"combo: All adds nothing", {"C4"}, {{"xC4", "", 0}}, {1, 2, 3, 5, 6, 7, 8}},
        {"combo: a kind", {"C4"}, {{"xC4", "", 1}}, {1, 5, 7}},
        {"own criterion: kind only", {"C5"}, {{"xKindOnly", "", 1}}, {2, 6}},
        {"own criterion: phone only", {"C5"}, {{"xPhonePrefix", "55"}}, {1, 2}},
        {"own criterion: both", {"C5"}, {{"xKindOnly", "", 0}, {"xPhonePrefix", "55"}}, {1}},
        {"two criteria together", {"C2", "C3"}, {{"xC2", "z"}, {"xC3", "5"}}, {1}},
        {"an input not ticked counts for nothing", {}, {{"xC2", "Zaid"}}, {1, 2, 3, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        Filter(c.ticks, c.inputs);
        EXPECT_FALSE(page->HasForm(kFilter)) << c.what;
        EXPECT_EQ(Told(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(Shown(), c.rows) << c.what;
    }
}

TEST_P(FilterDialogTest, TypedValuesAreBoundNeverWrittenIntoTheCondition) {
    // Row 5 has this number, this name and kind 1, so it is the one row that meets all three
    // criteria.
    Filter({"C1", "C2", "C4"}, {{"xC1", "5"}, {"xC2", "O'Neil"}, {"xC4", "", 1}});
    const auto& filter = List().Filter();
    EXPECT_EQ(filter.Sql().find("Neil"), std::string::npos) << filter.Sql();
    // Looking for the digit works only while the condition's own text has no 5, so a column name
    // or a numbered parameter containing one would fail this check.
    EXPECT_EQ(filter.Sql().find('5'), std::string::npos) << filter.Sql();
    EXPECT_EQ(filter.Params().size(), 4u);  // the branch, the number, the name, the kind
    EXPECT_EQ(Shown(), std::vector<int>{5});
}

TEST_P(FilterDialogTest, ATickedCriterionLeftEmptyKeepsTheDialogOpen) {
    struct Case {
        const char* tick;
        std::vector<Input> inputs;
        const char* told;
    };
    // Two cases give no input at all and two give only spaces, which count as empty. Index -1
    // leaves the combo without an item and is refused, unlike index 0, All, which is a valid
    // choice that adds no condition.
    const std::vector<Case> cases = {
        {"C1", {{"xC1", "  "}}, "No numbers."}, {"C2", {}, "No name."},
        {"C3", {{"xC3", " "}}, "No phone."},    {"C4", {{"xC4", "", -1}}, "No kind."},
        {"C5", {}, "No kind and no phone."},
    };
    for (const auto& c : cases) {
        Filter({c.tick}, c.inputs);
        EXPECT_EQ(Told(), std::vector<std::string>{c.told}) << c.tick;
        ASSERT_TRUE(page->HasForm(kFilter)) << c.tick;
        EXPECT_TRUE(page->Props(kFilter, c.tick)["checked"].get<bool>()) << c.tick;
        // Closes the refused dialog, so that the next case can open one from the list.
        page->Click(kFilter, "btnCancel");
    }
}

TEST_P(FilterDialogTest, CancelShowsEveryRowAgain) {
    Filter({"C2"}, {{"xC2", "Zaid"}});
    // Proves that the first filter narrowed the list; otherwise the full list after Cancel would
    // show nothing.
    ASSERT_EQ(Shown(), std::vector<int>{1});
    page->Click(kList, "btnFilter");
    page->Type(kFilter, "xC2", "Ahmad");
    page->Check(kFilter, "C2", true);
    page->Click(kFilter, "btnCancel");
    EXPECT_FALSE(page->HasForm(kFilter));
    // Cancel discards the newly typed Ahmad and also the earlier Zaid filter. It does not go back
    // to the rows shown before the dialog was opened.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_TRUE(List().Filter().Empty());
}

TEST_P(FilterDialogTest, ACraftedPageCannotChooseOrTypeWhatTheDialogRefuses) {
    page->Click(kList, "btnFilter");
    ASSERT_TRUE(page->HasForm(kFilter));
    EXPECT_EQ(page->Props(kFilter, "xC1")["dataEntry"], "numbers");
    EXPECT_EQ(page->Props(kFilter, "xC4")["items"].size(), 3u);  // "All" and the two kinds

    // A combo item the server does not hold.
    for (int crafted : {3, 99, -2}) {
        // The three items have the indexes 0 to 2, so 3 is the first one past the end, and -2 lies
        // just below -1, which stands for no item. The refusal comes with the click on OK, and the
        // dialog stays open for the next value.
        page->Put(kFilter, "xC4", crafted);
        EXPECT_EQ(page->Click(kFilter, "btnOK").status, 403) << crafted;
        EXPECT_TRUE(page->HasForm(kFilter));
    }
    // Letters and signs sent to a number list are dropped by the server, whatever the page.
    page->Check(kFilter, "C1", true);
    // Without the letters, the semicolon and the quote, the numbers 1 and 3 with their comma
    // remain, so the list shows rows 1 and 3 and the user gets no message.
    page->Put(kFilter, "xC1", "1;DROP TABLE x,3'");
    page->Click(kFilter, "btnOK");
    EXPECT_EQ(Told(), std::vector<std::string>{});
    EXPECT_EQ(Shown(), (std::vector<int>{1, 3}));
}

// A date range is picked in either calendar, end by end; it needs both ends and takes both.
TEST_P(FilterDialogTest, DateRangeTakesBothEndsInEitherCalendar) {
    // CASE has no ELSE, so the other rows get NULL and fall in no range. The update is not limited
    // to a branch: row 1 of branch 2 gets a date as well and must still stay hidden.
    conn().execute(
        "UPDATE List_Rows SET Row_date = CASE Row_id WHEN 1 THEN 20240301 WHEN 2 THEN 20240305"
        " WHEN 3 THEN 20240310 END");
    // The same day in the Hijri calendar, so a pick of it must find the rows that the Gregorian
    // date finds.
    const std::int32_t mar5H = library::ConvertIntDate(20240305);
    const std::int32_t mar10H = library::ConvertIntDate(20240310);
    // A button and the date typed into the calendar it opens (0: the calendar is cancelled).
    using Picks = std::vector<std::pair<const char*, std::int32_t>>;
    using Rows = std::vector<int>;
    struct Case {
        const char* what;
        Picks picks;
        std::optional<Rows> rows;  // none: refused with the range's message
    };
    // Reversed ends still make a complete range, so the dialog accepts them and the list is empty.
    // In the last case the second From pick widens the range to 5 to 10 March and adds row 2; the
    // first pick alone would give only row 3.
    const std::vector<Case> cases = {
        {"nothing picked", {}, std::nullopt},
        {"only From", {{"btnFrom", 20240301}}, std::nullopt},
        {"only To", {{"btnTo", 20240305}}, std::nullopt},
        {"From's calendar cancelled", {{"btnFrom", 0}, {"btnTo", 20240305}}, std::nullopt},
        {"both ends, each included", {{"btnFrom", 20240301}, {"btnTo", 20240305}}, Rows{1, 2}},
        {"one day", {{"btnFrom", 20240305}, {"btnTo", 20240305}}, Rows{2}},
        {"From after To: nothing lies between",
         {{"btnFrom", 20240310}, {"btnTo", 20240301}},
         Rows{}},
        {"both ends Hijri", {{"btnFromH", mar5H}, {"btnToH", mar10H}}, Rows{2, 3}},
        {"one end of each calendar", {{"btnFromH", mar5H}, {"btnTo", 20240310}}, Rows{2, 3}},
        {"a later pick replaces the earlier",
         {{"btnFrom", 20240310}, {"btnTo", 20240310}, {"btnFrom", 20240305}},
         Rows{2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page->Click(kList, "btnFilter");
        ASSERT_TRUE(page->HasForm(kFilter));
        page->Check(kFilter, "C6", true);
        for (const auto& [button, date] : c.picks) PickDate(button, date);
        page->Click(kFilter, "btnOK");
        // No rows means that the range is refused and the dialog stays open, whereas an empty Rows
        // means that it is accepted and matches nothing.
        if (!c.rows) {
            EXPECT_EQ(Told(), std::vector<std::string>{"No dates."});
            ASSERT_TRUE(page->HasForm(kFilter));
            page->Click(kFilter, "btnCancel");
            continue;
        }
        EXPECT_EQ(Told(), std::vector<std::string>{});
        EXPECT_FALSE(page->HasForm(kFilter));
        EXPECT_EQ(Shown(), *c.rows);
    }
}

// A pick shows in both calendars, whichever calendar it was made in, and is kept as both.
TEST_P(FilterDialogTest, DatePickedInOneCalendarShowsInBoth) {
    const std::int32_t mar5H = library::ConvertIntDate(20240305);
    page->Click(kList, "btnFilter");
    PickDate("btnFromH", mar5H);
    PickDate("btnTo", 20240310);
    // OK has not been pressed, so the dialog is still open and its fields and labels can be read.
    auto& f = *ModuleHarness::Module(*page).Session().FindForm<TListDemoFilter>();
    // From was picked in Hijri and To in Gregorian, so these two checks cover the conversion in
    // both directions.
    EXPECT_EQ(std::pair(f.FromDate, f.FromDateH), std::pair(20240305, mar5H));
    EXPECT_EQ(std::pair(f.ToDate, f.ToDateH),
              std::pair(20240310, library::ConvertIntDate(20240310)));
    auto caption = [&](const char* label) {
        return page->Props(kFilter, label)["caption"].get<std::string>();
    };
    EXPECT_EQ(caption("btnFrom_"), IntDateToDisplayStr(20240305, false));
    EXPECT_EQ(caption("btnFromH_"), IntDateToDisplayStr(mar5H, false));
    EXPECT_EQ(caption("btnToH_"), IntDateToDisplayStr(library::ConvertIntDate(20240310), false));
    // A pick changes the labels that show dates and must leave this one alone.
    EXPECT_EQ(caption("btnToCaption"), "To");
}

TEST_P(FilterDialogTest, WithNobodyLoggedInTheDialogAnswersCancel) {
    h->user.reset();
    // The new page is made after the user is cleared, because the fixture's page was opened while
    // a user was logged in.
    auto nobody = h->Page();
    // Stays 0 if the callback is not called, so the check below also proves that the dialog
    // answered.
    int result = 0;
    h->Run(*nobody, [&result] {
        ShowFilterDialog<TListDemoFilter>([&result](TListDemoFilter&, int r) { result = r; });
    });
    EXPECT_EQ(result, ui::mrCancel);
    EXPECT_FALSE(nobody->HasForm(kFilter));
}

// A TEST_P suite runs only once it is instantiated with its parameters, here the database engines.
VELMORA_ON_BOTH_ENGINES(FilterDialogTest);

}  // namespace
}  // namespace velmora::core
