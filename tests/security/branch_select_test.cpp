/*
 * Drives the branch picker and the allowed-branches editor through a headless page and checks
 * database rows, session fields and open forms against tables of cases. A test takes a page from
 * the fixture for one user, opens the screen with Run, then sends selections and clicks by form
 * and control name. The pages of a test share one harness and one database, so rows changed for
 * one case stay for the next unless they are put back. The tests take a parameter and run through
 * the macro at the end.
 */
#include <gtest/gtest.h>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "platform/http/headless_driver.h"
#include "security/BranchSelect.h"
#include "support/module_harness.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

using test::ModuleHarness;

// Branches 1 to 4; the clerk (5) may work in 3 and 1, the newcomer (6) nowhere; group 1
// stands in the users list too. Each of the clerk's branches has a footer of its own.
class BranchTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so without
        // this check the inserts would still run.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الفرع الأول', 'First'), "
            "(2, 'الفرع الثاني', 'Second'), (3, 'الفرع الثالث', 'Third'), "
            "(4, 'الفرع الرابع', 'Fourth')");
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (1, 0, 'admins'), "
            "(5, 1, 'clerk'), (6, 1, 'newcomer')");
        // Branch 3 goes in before branch 1, so a list that shows 1 and then 3 was sorted and not
        // just returned as inserted.
        conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (3, 5), (1, 5)");
        conn().execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (106, 'Audit_1_Cr_Footer1', 'footer of 3', 3, 5), "
            "(106, 'Audit_1_Cr_Footer1', 'footer of 1', 1, 5)");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void TearDown() override {
        // The harness was pointed at the base class's database, so it goes before the base tears
        // down. After an early return from SetUp it is still null and the reset does nothing.
        h.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<http::HeadlessDriver> Page(test::TestUser who, test::Language language) {
        h->user = std::move(who);
        return h->Page(language);
    }
    // Reads the table itself and not the grid, so a test sees what was really stored. The fixed
    // order lets the result be compared with a plain list.
    std::vector<std::string> Allowed(int user) {
        std::vector<std::string> out;
        auto rows = conn().query(
            "SELECT Branch_id FROM Branch_user WHERE User_id = ? ORDER BY Branch_id", {user});
        for (auto& r : rows.rows) out.push_back(r[0].asText());
        return out;
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(BranchTest, PickingMakesAnAllowedRowTheBranch) {
    struct Case {
        const char* what;
        std::int32_t user;
        int row;              // the grid row the page sends
        bool revokeFirst;     // branch 1 is taken away while the picker is open
        std::int32_t branch;  // the session's branch afterwards
        const char* nameE;
        const char* nameA;
        const char* footer;
        bool toldAtOpen;
    };
    // Rows count from 0 in branch order: the clerk's list is 1, 3, so row 1 gives branch 3,
    // "Third" and "footer of 3". Row 7 lies past the end of that list and -1 means no selection.
    const Case cases[] = {
        {"lowest number first", 5, 0, false, 1, "First", "الفرع الأول", "footer of 1", false},
        {"second row", 5, 1, false, 3, "Third", "الفرع الثالث", "footer of 3", false},
        {"none allowed", 6, 0, false, 0, "", "", "", true},
        {"a row the server does not hold", 5, 7, false, 0, "", "", "", false},
        {"no row chosen", 5, -1, false, 0, "", "", "", false},
        {"allowed no more", 5, 0, true, 0, "", "", "", false},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // The revoking case deletes one of these rows and the table runs once per language, so
            // the clerk's two branches are put back before each case.
            conn().execute("DELETE FROM Branch_user WHERE User_id = 5");
            conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (3, 5), (1, 5)");
            // The session starts without a branch, so a refused choice shows as branch 0 with
            // empty names and footer.
            auto page = Page({.id = c.user, .name = "u", .branch = 0}, language);
            int picked = 0;
            auto told = h->Run(*page, [&] { ShowBranchSelect([&] { ++picked; }); });
            ASSERT_TRUE(page->HasForm("BranchSelect"));
            EXPECT_EQ(told.size(), c.toldAtOpen ? 1u : 0u);
            // The grid was filled before this delete, so its row 0 still stands for branch 1.
            // Ending with branch 0 needs Ok to look at the table again.
            if (c.revokeFirst) conn().execute("DELETE FROM Branch_user WHERE Branch_id = 1");
            page->Select("BranchSelect", "grdBr", c.row);
            page->Click("BranchSelect", "btnOk");

            auto& m = ModuleHarness::Module(*page);
            EXPECT_EQ(m.BranchID, c.branch);
            EXPECT_EQ(m.BranchNameE, c.nameE);
            EXPECT_EQ(m.BranchNameA, c.nameA);
            EXPECT_EQ(m.SetupData.Audit_1_Cr_Footer1, c.footer);
            // The callback runs once for an accepted choice and not at all for a refused one,
            // where the picker stays open for another try.
            EXPECT_EQ(picked, c.branch ? 1 : 0);
            EXPECT_EQ(page->HasForm("BranchSelect"), c.branch == 0);
        }
    }
}

TEST_P(BranchTest, PickerListsTheUsersBranchesInOrderAndCancelKeepsTheBranch) {
    // Branch 2 is not among the clerk's own, so finding it again after Cancel shows that opening
    // the picker did not alter the session.
    auto page = Page({.id = 5, .name = "clerk", .branch = 2}, test::English);
    h->Run(*page, [] { ShowBranchSelect(); });
    auto* picker = ModuleHarness::Module(*page).Session().FindForm<TBranchSelect>();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->grdBr.RowCount(), 2u);
    EXPECT_EQ(picker->grdBr.Row(0)[0], "1");
    EXPECT_EQ(picker->grdBr.Row(1)[0], "3");
    page->Click("BranchSelect", "btnCancel");
    EXPECT_FALSE(page->HasForm("BranchSelect"));
    EXPECT_EQ(ModuleHarness::Module(*page).BranchID, 2);

    // Nobody logged in: nothing is offered.
    h->user.reset();
    auto nobody = h->Page();
    h->Run(*nobody, [] { ShowBranchSelect(); });
    EXPECT_FALSE(nobody->HasForm("BranchSelect"));
}

TEST_P(BranchTest, AllowedBranchesAreKeptPerUser) {
    // User 9 has no row in secUsers, so the user grid holds just the three inserted rows.
    auto page = Page({.id = 9, .name = "admin", .branch = 1}, test::English);
    h->Run(*page, [] { ShowBranchesAllowed(); });
    ASSERT_TRUE(page->HasForm("BranchesAllowed"));
    auto& form = *ModuleHarness::Module(*page).Session().FindForm<TBranchesAllowed>();
    ASSERT_EQ(form.grdUsers.RowCount(), 3u);  // the group is listed like a user
    EXPECT_EQ(form.grdUsers.Row(0)[0], "admins");

    auto enabled = [&](const char* button) {
        return page->Props("BranchesAllowed", button)["enabled"].get<bool>();
    };
    // The group: nothing allowed yet.
    EXPECT_FALSE(enabled("btnDel"));
    EXPECT_FALSE(enabled("btnClear"));

    // Row 1 follows "admins" at row 0. The selection and its change event are sent separately, and
    // both lists are read after the event.
    page->Select("BranchesAllowed", "grdUsers", 1);  // the clerk
    page->Fire("BranchesAllowed", "grdUsers", "change");
    EXPECT_EQ(form.grdAllowed.RowCount(), 2u);
    EXPECT_EQ(form.grdBranches.RowCount(), 2u);

    struct Step {
        const char* button;
        int branchRow;  // row of the not-allowed list chosen first; -1 none
        std::vector<std::string> allowed;
        bool addEnabled;
    };
    // The steps build on each other: each starts from the rows the one before it left. The clerk
    // begins with 1 and 3, so 2 and 4 are offered and row 1 of that list is branch 4.
    const Step steps[] = {
        {"btnAdd", 1, {"1", "3", "4"}, true},  // Second and Fourth offered; Fourth chosen
        {"btnAddAll", -1, {"1", "2", "3", "4"}, false},
        {"btnAdd", -1, {"1", "2", "3", "4"}, false},  // nothing left: the button refuses
        {"btnDel", -1, {"2", "3", "4"}, true},        // the first allowed row
        {"btnClear", -1, {}, true},
        {"btnDel", -1, {}, true},  // no allowed row: refused
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.button);
        if (s.branchRow >= 0) page->Select("BranchesAllowed", "grdBranches", s.branchRow);
        page->Click("BranchesAllowed", s.button);
        EXPECT_EQ(Allowed(5), s.allowed);
        EXPECT_EQ(enabled("btnAdd"), s.addEnabled);
        EXPECT_EQ(enabled("btnDel"), !s.allowed.empty());
        EXPECT_EQ(enabled("btnClear"), !s.allowed.empty());
    }
    // The newcomer still has nothing after the add steps, so they wrote for the selected user
    // alone.
    EXPECT_EQ(Allowed(6), std::vector<std::string>{});
}

TEST_P(BranchTest, AllowedBranchesNeedTheRightAtEveryAction) {
    // The later page gives no rights list and does open, so the refusal comes from this entry with
    // its four flags off.
    const test::TestRight none{"Branches_Allowed", false, false, false, false};
    auto refused = Page({.id = 9, .name = "admin", .branch = 1, .rights = {none}}, test::English);
    h->Run(*refused, [] { ShowBranchesAllowed(); });
    EXPECT_FALSE(refused->HasForm("BranchesAllowed"));

    auto page = Page({.id = 9, .name = "admin", .branch = 1}, test::English);
    h->Run(*page, [] { ShowBranchesAllowed(); });
    page->Select("BranchesAllowed", "grdUsers", 1);
    page->Fire("BranchesAllowed", "grdUsers", "change");
    // The right is taken away while the screen is open.
    h->LogIn(*page, {.id = 9, .name = "admin", .branch = 1, .rights = {none}});
    // The clerk has 1 and 3 allowed and 2 and 4 still on offer, so no button can be refused here
    // for want of a row.
    auto before = Allowed(5);
    for (const char* button : {"btnAdd", "btnAddAll", "btnDel", "btnClear"}) {
        SCOPED_TRACE(button);
        page->Click("BranchesAllowed", button);
        EXPECT_EQ(page->TakeMessages().size(), 1u);
        EXPECT_EQ(Allowed(5), before);
    }
}

VELMORA_ON_BOTH_ENGINES(BranchTest);

}  // namespace
}  // namespace velmora::security
