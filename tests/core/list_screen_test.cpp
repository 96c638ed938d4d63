// The list-screen pattern, through a small list of its own driven as a browser would:
// branch limit, sort modes, go to, add/edit rights, the delete and its in-use test, and
// the reopening when the list comes to the front again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "core/ScreenFrame.h"
#include "core/schema/DbSchema.h"
#include "platform/http/headless_driver.h"
#include "support/list_forms.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using test::ModuleHarness;
using test::TListDemo;

constexpr const char* kForm = "ListDemo";

// The tests act on a page through the driver and then compare three views: the controls the page
// shows, the list's own dataset, and the tables read through conn().
class ListScreenTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
        test::CreateListDemoTables(conn());
        // Branch 1 holds rows 1 to 3; branch 2 has a row 1 of its own. Branch 1's row 2 is used.
        conn().execute(
            "INSERT INTO List_Rows (Branch_id, Row_id, Name, Phone) VALUES "
            "(1, 1, 'Zaid', '555'), (1, 2, 'Ahmad', '556'), (1, 3, 'باسم', NULL), "
            "(2, 1, 'Other', NULL), (2, 4, 'Far', NULL)");
        // This one use makes row 1/2 the row that cannot be deleted; the delete test keeps it
        // between its cases.
        conn().execute("INSERT INTO List_Uses VALUES (1, 2)");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.branch = 1};
    }
    void TearDown() override {
        h.reset();
        BothEngines::TearDown();
    }

    // The user and branch are taken from h->user, so a test sets them before calling this. The run
    // returns the messages shown, and an empty result means that the list opened without
    // complaint.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, [] { test::ShowListDemo(); }).empty());
        EXPECT_TRUE(page->HasForm(kForm));
        return page;
    }
    // The list must be open: the result of the search is dereferenced at once, so this cannot be
    // used between closing the list and showing it again.
    static TListDemo& List(http::HeadlessDriver& page) {
        return *ModuleHarness::Module(page).Session().FindForm<TListDemo>();
    }
    // The keys shown, in the list's order: "branch/row".
    static std::vector<std::string> Shown(http::HeadlessDriver& page) {
        std::vector<std::string> out;
        auto& ds = *List(page).db;
        // Rows are read by index and the cursor is not stepped through them, so a test can call
        // this between Choose and Current without losing the chosen row.
        for (int r = 0; r < ds.RecordCount(); ++r) {
            out.push_back(ds.ValueAt(r, ds.FieldByName("Branch_id")).asText() + "/" +
                          ds.ValueAt(r, ds.FieldByName("Row_id")).asText());
        }
        return out;
    }
    static std::string Current(http::HeadlessDriver& page) {
        auto& ds = *List(page).db;
        return ds.FieldByName("Branch_id").AsString() + "/" + ds.FieldByName("Row_id").AsString();
    }
    // The row is a zero-based position in the order shown, not a Row_id: in number order, position
    // 2 is "1/3". Put sets the value and Fire then sends the event that makes the list act on it.
    static void Choose(http::HeadlessDriver& page, int row) {
        page.Put(kForm, "grdList", {{"action", "select"}, {"row", row}});
        page.Fire(kForm, "grdList", "change");
    }
    std::int64_t Count(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    std::unique_ptr<ModuleHarness> h;
};

// Sorts one list by name, tries choices outside the menu, then opens a second session to show that
// neither the mode nor the branch is shared.
TEST_P(ListScreenTest, ShowsTheBranchInTheSortModeChosen) {
    auto page = Open();
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/1", "1/2", "1/3"}));
    EXPECT_EQ(page->Props(kForm, "btnSort")["menu"], (ui::Json{"Number", "Name"}));

    page->Put(kForm, "btnSort", 1);
    page->Fire(kForm, "btnSort", "change");
    EXPECT_EQ(List(*page).SortMode(), 1);
    // Ahmad is row 2, Zaid row 1 and the Arabic name row 3, so the name order differs from the
    // number order and a sort that had no effect would be seen.
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/2", "1/1", "1/3"}));
    EXPECT_EQ(page->Props(kForm, "btnSort")["menuChecked"], 1);

    // An index the menu never offered changes nothing.
    for (const ui::Json& crafted : {ui::Json(2), ui::Json(-1), ui::Json("0")}) {
        page->Put(kForm, "btnSort", crafted);
        EXPECT_EQ(page->Fire(kForm, "btnSort", "change").status, 403) << crafted;
    }
    EXPECT_EQ(List(*page).SortMode(), 1);

    // Another session's list has its own mode, and branch.
    h->user->branch = 2;
    auto other = Open(test::Arabic);
    EXPECT_EQ(List(*other).SortMode(), 0);
    EXPECT_EQ(Shown(*other), (std::vector<std::string>{"2/1", "2/4"}));
    EXPECT_EQ(other->Props(kForm, "btnSort")["menu"], (ui::Json{"الرقم", "الاسم"}));
    EXPECT_EQ(List(*page).SortMode(), 1);
}

// Each refusal lacks exactly one condition, with the other fulfilled. It must leave no form and
// exactly one message, while a permitted opening says nothing.
TEST_P(ListScreenTest, OpeningNeedsABranchAndTheRight) {
    struct Case {
        const char* what;
        std::int32_t branch;
        bool open;
        bool shown;
    };
    const Case cases[] = {
        {"branch and right", 1, true, true},
        {"no current branch", 0, true, false},
        {"no right to open", 1, false, false},
    };
    for (const auto& c : cases) {
        // The four flags after the screen key are open, add, edit and delete. The last three stay
        // true here, so they cannot stand in for the right to open.
        h->user = test::TestUser{.branch = c.branch,
                                 .rights = {{TListDemo::kScreenKey, c.open, true, true, true}}};
        auto page = h->Page();
        auto told = h->Run(*page, [] { test::ShowListDemo(); });
        EXPECT_EQ(page->HasForm(kForm), c.shown) << c.what;
        EXPECT_EQ(told.size(), c.shown ? 0u : 1u) << c.what;
    }
}

// Changes the table behind the list's back, twice, and expects the list to read it again and find
// its row by key.
TEST_P(ListScreenTest, ComingToTheFrontAgainReopensAtTheSameRow) {
    auto page = Open();
    Choose(*page, 2);
    ASSERT_EQ(Current(*page), "1/3");

    // An editor opened from the list closes: the list shows what changed, on the same row.
    page->Click(kForm, "btnEdit");
    ASSERT_TRUE(page->HasForm("ListDemoEditor"));
    // Opened records the row numbers handed to the editor: here the chosen row 3, not its position
    // 2.
    EXPECT_EQ(List(*page).Opened, (std::vector<std::int64_t>{3}));
    conn().execute("UPDATE List_Rows SET Name = 'Basem' WHERE Branch_id = 1 AND Row_id = 3");
    // Row 0 sorts ahead of the others and pushes row 3 from position 2 to position 3. A list that
    // restored the position would now stand on "1/2".
    conn().execute("INSERT INTO List_Rows (Branch_id, Row_id, Name) VALUES (1, 0, 'New')");
    page->Click("ListDemoEditor", "btnClose");
    EXPECT_FALSE(page->HasForm("ListDemoEditor"));
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/0", "1/1", "1/2", "1/3"}));
    EXPECT_EQ(Current(*page), "1/3");
    EXPECT_EQ(List(*page).db->FieldByName("Name").AsString(), "Basem");

    // Brought to the front from behind another form, it reopens the same way.
    h->Run(*page, [] { SessionForm<test::TListDemoEditor>().Show(); });
    // Removing row 0 moves row 3 back from position 3 to position 2. The old position would lie
    // past the end of the three rows, so again the key has to be what is kept.
    conn().execute("DELETE FROM List_Rows WHERE Branch_id = 1 AND Row_id = 0");
    EXPECT_TRUE(h->Run(*page, [] { test::ShowListDemo(); }).empty());
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/1", "1/2", "1/3"}));
    EXPECT_EQ(Current(*page), "1/3");
}

TEST_P(ListScreenTest, GoToFindsAShownNumberOrSaysItIsNotThere) {
    struct Case {
        const char* typed;
        std::string current;  // after OK
        bool notFound;
    };
    // Spaces around the number are ignored. Row 4 exists in the table, but under branch 2, so the
    // search has to stay within the rows shown.
    const Case cases[] = {
        {"3", "1/3", false},
        {" 2 ", "1/2", false},
        {"4", "1/1", true},  // another branch's row is not shown
        {"99", "1/1", true},
    };
    for (const auto& c : cases) {
        // A fresh page for each case puts the cursor on "1/1", which is where a failed search must
        // leave it.
        auto page = Open();
        page->Click(kForm, "btnGoto");
        ASSERT_TRUE(page->HasForm("UniFormAskFor")) << c.typed;
        EXPECT_EQ(page->Text("UniFormAskFor", "Prompt_1"), "Number");
        page->Type("UniFormAskFor", "F1", c.typed);
        page->Click("UniFormAskFor", "btnOK");
        EXPECT_FALSE(page->HasForm("UniFormAskFor"));
        EXPECT_EQ(Current(*page), c.current) << c.typed;
        auto box = page->Dialog();
        ASSERT_EQ(box.has_value(), c.notFound) << c.typed;
        if (c.notFound) {
            EXPECT_EQ((*box)["text"], "No such number.");
            // The message has to be answered first; the focus goes back to the grid after that.
            page->Answer("ok");
            EXPECT_EQ(page->LastFocus(), "grdList");
        }
    }
}

// Each case grants just one of the two rights, so a button that tested the other one's right would
// fail here.
TEST_P(ListScreenTest, AddAndEditNeedTheirRights) {
    struct Case {
        const char* button;
        bool add;
        bool edit;
        bool opened;
    };
    const Case cases[] = {
        {"btnAdd", true, false, true},
        {"btnAdd", false, true, false},
        {"btnEdit", false, true, true},
        {"btnEdit", true, false, false},
    };
    for (const auto& c : cases) {
        h->user = test::TestUser{.branch = 1,
                                 .rights = {{TListDemo::kScreenKey, true, c.add, c.edit, true}}};
        auto page = Open();
        page->Click(kForm, c.button);
        EXPECT_EQ(page->HasForm("ListDemoEditor"), c.opened) << c.button << c.add << c.edit;
        EXPECT_EQ(page->TakeMessageTexts().size(), c.opened ? 0u : 1u) << c.button;
        // A refusal must come before the list reaches its editor step, so nothing is recorded in
        // Opened, besides no form being shown.
        EXPECT_EQ(List(*page).Opened.size(), c.opened ? 1u : 0u);
    }
}

// The question, the answer, what the in-use test finds inside the delete, and the right.
TEST_P(ListScreenTest, DeleteAsksThenDeletesOnlyARowNothingUses) {
    struct Case {
        const char* what;
        int row;  // shown in branch 1: 0 is row 1, 1 is row 2 (used), 2 is row 3
        bool right;
        const char* answer;
        // The row is put to use after the question appears and before it is answered, so a test
        // made only before asking would miss it.
        bool usedWhileAsking;  // another session starts using the row meanwhile
        bool asked;
        bool deleted;
        const char* told;
    };
    // Row 2 is in use from the start, yet the question still comes and the refusal follows the
    // yes. Row 3 is free when asked about and used by the time of the yes, with the same result.
    // Without the right there is no question at all.
    const Case cases[] = {
        {"confirmed", 0, true, "yes", false, true, true, nullptr},
        {"declined", 0, true, "no", false, true, false, nullptr},
        {"in use", 1, true, "yes", false, true, false, "The row is in use."},
        {"used while asking", 2, true, "yes", true, true, false, "The row is in use."},
        {"no right", 0, false, "yes", false, false, false,
         "You do not have permission to do this task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the use of row 3 that a case may have added and keeps the one on row 2, so each
        // case starts with the same uses.
        conn().execute("DELETE FROM List_Uses WHERE Row_id <> 2");
        h->user = test::TestUser{.branch = 1,
                                 .rights = {{TListDemo::kScreenKey, true, true, true, c.right}}};
        auto page = Open();
        Choose(*page, c.row);
        const std::string key = Current(*page);
        // Takes what follows "1/", so "1/3" gives "3". This relies on the branch number having a
        // single digit.
        const std::string row = key.substr(2);
        page->Click(kForm, "btnDel");
        auto dialog = page->Dialog();
        ASSERT_EQ(dialog.has_value(), c.asked);
        if (c.asked) {
            const std::string text = (*dialog)["text"];
            EXPECT_NE(text.find("This record will be deleted"), std::string::npos) << text;
            EXPECT_NE(text.find("Are you sure?"), std::string::npos) << text;
            if (c.usedWhileAsking) conn().execute("INSERT INTO List_Uses VALUES (1, " + row + ")");
            page->Answer(c.answer);
        }
        auto told = page->TakeMessageTexts();
        EXPECT_EQ(told, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        EXPECT_EQ(Count("SELECT COUNT(*) FROM List_Rows WHERE Branch_id = 1 AND Row_id = " + row),
                  c.deleted ? 0 : 1);
        // The other branch's row of the same number is never touched.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM List_Rows WHERE Branch_id = 2"), 2);
        EXPECT_EQ(Shown(*page).size(), c.deleted ? 2u : 3u);
        // The cases share one table, so the deleted row is put back. Row 1 is the only row a case
        // deletes, which is why its values can be written out here.
        if (c.deleted) {
            conn().execute(
                "INSERT INTO List_Rows (Branch_id, Row_id, Name, Phone) VALUES "
                "(1, 1, 'Zaid', '555')");
        }
    }
}

// Separates what the two buttons reset: refresh clears the filter but keeps the sort mode, while
// closing loses both.
TEST_P(ListScreenTest, RefreshAndCloseStartAgain) {
    auto page = Open();
    page->Put(kForm, "btnSort", 1);
    page->Fire(kForm, "btnSort", "change");
    // The filter is set from code, inside the session, because the test calls OpenList directly
    // and not a control of the page. The list is in name order at that point.
    h->Run(*page, [] {
        auto* list = UniMainModule().Session().FindForm<TListDemo>();
        list->OpenList(Condition("Name = ?", {db::Value("Zaid")}));
    });
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/1"}));
    // Refresh drops the filter and keeps the order.
    page->Click(kForm, "btnRefresh");
    // Three rows show that the filter is gone, and row 2 in front of row 1 shows that the name
    // order survived the refresh.
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/2", "1/1", "1/3"}));
    EXPECT_TRUE(List(*page).Filter().Empty());
    // A list opened after Close starts in mode 0.
    page->Click(kForm, "btnClose");
    EXPECT_FALSE(page->HasForm(kForm));
    // After the close this builds the list anew, so the mode chosen earlier must not come back
    // through anything the session kept.
    h->Run(*page, [] { test::ShowListDemo(); });
    EXPECT_EQ(List(*page).SortMode(), 0);
    EXPECT_EQ(Shown(*page), (std::vector<std::string>{"1/1", "1/2", "1/3"}));
    EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {1, 2, 3, 4}));
}

// Repeats each case above on both engines, so sorting, filtering and deleting have to give the
// same results on either one.
VELMORA_ON_BOTH_ENGINES(ListScreenTest);

}  // namespace
}  // namespace velmora::core
