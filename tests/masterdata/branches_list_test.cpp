/*
 * Drives two twin reference screens, branches and companies, through a headless page and checks
 * what each tells the user against what the database then holds. Every test goes through the same
 * helpers: the tables are refilled, a page is opened on a screen, a row is chosen or added, values
 * are typed and a button is clicked. The fixture owns one harness, which supplies the database and
 * the user for each page, so both must be set before a page is made. Expected messages are read
 * from the open form's own table, and expected rows from SQL that bypasses the screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "core/References.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "masterdata/BranchesList.h"
#include "masterdata/CompanyList.h"
#include "platform/http/headless_driver.h"
#include "platform/text/utf8.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;

// The two twin screens, as the tests drive them.
struct Screen {
    // The pointer itself matters as well as the text, since Form tells the two screens apart by
    // comparing it.
    const char* form;
    const char* table;
    const char* key;
    void (*show)();
};
const Screen kBranches{"BranchesList", "Branches", "Branch_id", ShowBranchesList};
const Screen kCompanies{"CompanyList", "Company", "Company_id", ShowCompanyList};

class ReferenceListTest : public test::ScreenTest {
  protected:
    // A skipped or failed base set-up leaves no database to fill, so nothing further is done. The
    // user here carries no list of rights, and the tests expect that user to be let into both
    // screens.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        Fill();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "admin", .branch = 1};
    }
    // The harness was given the base fixture's database, so it is dropped before that fixture
    // tears down.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Branches 1 and 2, companies 1 and 2. Branch 1's contracts are checked in or
    // cancelled; branch 2 still has a vehicle out. A customer works for company 2.
    void Fill() {
        // Tests call this again for each case, so the tables are emptied first and every case
        // starts from the same rows, whatever the previous one saved. Just these four are emptied;
        // a test that fills another table has to clear it itself.
        for (const char* t : {"Branches", "Company", "Contracts", "Customers"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        for (const char* t : {"Branches", "Company"}) {
            const std::string key = std::string(t) == "Branches" ? "Branch_id" : "Company_id";
            test::InsertModelRow(conn(), t, {{key, 1}, {"Name_a", "الشرق"}, {"Name_e", "First"}});
            test::InsertModelRow(conn(), t, {{key, 2}, {"Name_a", "الغرب"}, {"Name_e", "Second"}});
        }
        // These two contracts do not stop branch 1 from being deactivated, but they still name it,
        // so its number counts as in use. Tests about free rows therefore delete all contracts
        // first.
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1}, {"Contract_id", 1}, {"Check_in", 1}});
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1}, {"Contract_id", 2}, {"Deleted", 1}});
        // With neither Check_in nor Deleted set, this contract is the one that keeps branch 2 from
        // being deactivated.
        test::InsertModelRow(conn(), "Contracts", {{"Branch_id", 2}, {"Contract_id", 3}});
        // Branch 5 is neither of the two filled in, so this customer ties down company 2 without
        // also putting branch 1 or 2 in use.
        test::InsertModelRow(conn(), "Customers",
                             {{"Branch_id", 5}, {"Cust_id", 1}, {"Company_id", 2}});
    }

    // The expectations here do not end the test, so the page is returned even when opening went
    // wrong. The caller owns it and must let it go before the harness.
    std::unique_ptr<http::HeadlessDriver> Open(const Screen& s, test::Language language) {
        auto page = h->Page(language);
        auto told = h->Run(*page, s.show);
        EXPECT_TRUE(told.empty());
        EXPECT_TRUE(page->HasForm(s.form));
        return page;
    }
    TReferenceListForm& Form(http::HeadlessDriver& page, const Screen& s) {
        auto& session = ModuleHarness::Module(page).Session();
        TReferenceListForm* form = nullptr;
        // Compares addresses, not text. This holds as long as the screen passed in is kBranches,
        // kCompanies or a copy of one, since a copy keeps the same pointer.
        if (s.form == kBranches.form) {
            form = session.FindForm<TBranchesList>();
        } else {
            form = session.FindForm<TCompanyList>();
        }
        EXPECT_NE(form, nullptr);
        return *form;
    }
    // Chooses the row of that number in the screen's grid (rows in number order).
    void Go(http::HeadlessDriver& page, const Screen& s, int number) {
        // The grid wants a position, not a number, so the position is found from the table as it
        // stands now. With rows 1 and 3 left, number 3 is row 1, counted from 0.
        const auto numbers = Numbers(s);
        const auto at = std::find(numbers.begin(), numbers.end(), std::to_string(number));
        ASSERT_NE(at, numbers.end()) << number;
        page.Put(s.form, "grdC", {{"action", "select"}, {"row", at - numbers.begin()}});
        page.Fire(s.form, "grdC", "change");
        // Confirms that the dataset really moved, so that a wrong position fails here and not in a
        // later, less clear check.
        EXPECT_EQ(Form(page, s).dbC->FieldByName(s.key).AsInteger(), number);
    }
    // Takes the text in the page's language from the open form, so the tests compare message
    // numbers and hold no copy of the wording.
    std::string Message(http::HeadlessDriver& page, const Screen& s, int id) {
        auto& fx = Form(page, s).MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    bool Locked(http::HeadlessDriver& page, const Screen& s, const std::string& control) {
        return page.Props(s.form, control)["readOnly"].get<bool>();
    }
    // The order must match the grid's, because Go uses an index into this list as the grid row.
    std::vector<std::string> Numbers(const Screen& s) {
        std::vector<std::string> out;
        auto rows = conn().query(std::string("SELECT ") + s.key + " FROM " + s.table +
                                 " ORDER BY " + s.key);
        for (auto& r : rows.rows) out.push_back(r[0].asText());
        return out;
    }

    std::unique_ptr<ModuleHarness> h;
};

// The checks of a save in their order, on both screens and in both languages: what was
// typed, the message that answers it (0: saved) and the row then held.
TEST_P(ReferenceListTest, SaveChecksInOrder) {
    struct Case {
        const Screen* screen;
        const char* what;
        int row;  // the row edited; 0 adds one
        // A map, so the controls are filled in name order: xBranch_id or xCompany_id goes to the
        // server before xName_e, however a case lists them.
        std::map<std::string, std::string> typed;
        bool active = true;
        int message = 0;
        // When saved: the number, both names and the flag of the row saved.
        std::vector<std::string> saved = {};
    };
    // Fill leaves 2 as the highest number, so an added row without a typed number is expected as
    // 3. A name left blank is filled from the other one. Arabic names are stored folded: outer
    // spaces go, double spaces become one, the final letter of the first word becomes a plain heh
    // and the hamza leaves the alef. A case with two faults, a blank name and the taken number 2,
    // pins down that the name is checked first.
    const Case cases[] = {
        {&kBranches,
         "English name only",
         0,
         {{"xName_e", "North"}},
         true,
         0,
         {"3", "North", "North", "1"}},
        {&kBranches,
         "Arabic name only, folded",
         0,
         {{"xName_a", " مدينة  الإمام "}},
         true,
         0,
         {"3", "مدينه الامام", "مدينه الامام", "1"}},
        {&kBranches, "both names blank", 0, {{"xName_a", "  "}}, true, kBadName},
        {&kBranches,
         "number taken",
         0,
         {{"xBranch_id", "2"}, {"xName_e", "N"}},
         true,
         kNumberTaken},
        {&kBranches,
         "number 0",
         0,
         {{"xBranch_id", "0"}, {"xName_e", "N"}},
         true,
         kNumberNotPositive},
        {&kBranches,
         "number below 0",
         0,
         {{"xBranch_id", "-3"}, {"xName_e", "N"}},
         true,
         kNumberNotPositive},
        {&kBranches,
         "a number typed",
         0,
         {{"xBranch_id", "7"}, {"xName_e", "N"}},
         true,
         0,
         {"7", "N", "N", "1"}},
        {&kBranches,
         "names blank before the number is looked at",
         0,
         {{"xBranch_id", "2"}, {"xName_e", ""}},
         true,
         kBadName},
        {&kBranches, "deactivated with a vehicle out", 2, {}, false, kStillNeeded},
        {&kBranches,
         "deactivated, contracts checked in or cancelled",
         1,
         {},
         false,
         0,
         {"1", "الشرق", "First", "0"}},
        {&kCompanies,
         "English name only",
         0,
         {{"xName_e", "Acme"}},
         true,
         0,
         {"3", "Acme", "Acme", "1"}},
        {&kCompanies, "both names blank", 0, {}, true, kBadName},
        {&kCompanies,
         "number taken",
         0,
         {{"xCompany_id", "1"}, {"xName_e", "A"}},
         true,
         kNumberTaken},
        {&kCompanies,
         "number 0",
         0,
         {{"xCompany_id", "0"}, {"xName_e", "A"}},
         true,
         kNumberNotPositive},
        {&kCompanies, "number cleared", 1, {{"xCompany_id", ""}}, true, kNumberNotPositive},
        {&kCompanies, "renumbered onto another", 1, {{"xCompany_id", "2"}}, true, kNumberTaken},
        {&kCompanies,
         "renumbered to its own number",
         1,
         {{"xCompany_id", "1"}},
         true,
         0,
         {"1", "الشرق", "First", "1"}},
        {&kCompanies,
         "renumbered to a free number",
         1,
         {{"xCompany_id", "9"}},
         true,
         0,
         {"9", "الشرق", "First", "1"}},
        {&kCompanies, "ratio above 100", 1, {{"xMaxDisc_Ratio", "101"}}, true, kRatioOutOfRange},
        {&kCompanies, "ratio below 0", 1, {{"xMaxDisc_Ratio", "-1"}}, true, kRatioOutOfRange},
        {&kCompanies,
         "ratio 100",
         1,
         {{"xMaxDisc_Ratio", "100"}},
         true,
         0,
         {"1", "الشرق", "First", "1"}},
        {&kCompanies, "deactivated with a customer", 2, {}, false, kStillNeeded},
        {&kCompanies,
         "deactivated without customers",
         1,
         {},
         false,
         0,
         {"1", "الشرق", "First", "0"}},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            const Screen& s = *c.screen;
            SCOPED_TRACE(std::string(s.form) + ": " + c.what +
                         (language == test::Arabic ? " (ar)" : " (en)"));
            Fill();
            // Opened after the refill, so that the screen reads the new rows and not those of the
            // case before.
            auto page = Open(s, language);
            if (c.row == 0) {
                page->Click(s.form, "btnAdd_dbC");
            } else {
                Go(*page, s, c.row);
            }
            // Each value goes to the server as the page sends it when the control is left.
            for (const auto& [control, text] : c.typed) {
                page->Type(s.form, control, text);
                page->Fire(s.form, control, "change");
            }
            if (!c.active) {
                page->Check(s.form, "xIs_active", false);
                page->Fire(s.form, "xIs_active", "change");
            }
            // Taken after the typing and just before the save, so any difference later can come
            // only from the save.
            const auto before = h->Snapshot({s.table});
            page->Click(s.form, "btnSave_dbC");
            auto told = page->TakeMessageTexts();
            if (c.message != 0) {
                // Must stop here on a mismatch, since the next line reads the first message.
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0], Message(*page, s, c.message));
                EXPECT_EQ(h->Snapshot({s.table}), before);
                // The row stays in its edit with what was typed, to be corrected.
                EXPECT_NE(Form(*page, s).dbC->State(), library::dsBrowse);
                continue;
            }
            // The streamed text is evaluated only when the expectation fails, that is when there
            // is a first message to show.
            EXPECT_TRUE(told.empty()) << told.at(0);
            auto row =
                conn().query(std::string("SELECT ") + s.key + ", Name_a, Name_e, Is_active FROM " +
                                 s.table + " WHERE " + s.key + " = ?",
                             {std::stoi(c.saved[0])});
            ASSERT_EQ(row.size(), 1u);
            for (std::size_t i = 0; i < c.saved.size(); ++i) {
                EXPECT_EQ(row.rows[0][i].asText(), c.saved[i]) << i;
            }
            // Among the cases that type a ratio, those with 101 and -1 have already left through
            // the refusal branch. The upper limit of 100 arrives here and must be stored as typed,
            // on company 1.
            if (c.typed.count("xMaxDisc_Ratio")) {
                EXPECT_EQ(conn()
                              .query("SELECT MaxDisc_Ratio FROM Company WHERE Company_id = 1")
                              .scalar()
                              .asText(),
                          c.typed.at("xMaxDisc_Ratio"));
            }
        }
    }
}

// Every column the references map lists as naming a branch or a company locks the number
// (and a branch's names) on every move to the row, and refuses its delete; a row nothing
// names is free and is deleted.
TEST_P(ReferenceListTest, RowsInUseAreLockedAndKept) {
    struct Target {
        const Screen* screen;
        // A branch in use has its names locked along with its number; a company in use keeps its
        // names open, so its list is empty.
        std::vector<const char*> lockedWithNumber;
    };
    for (const Target& t : {Target{&kBranches, {"xName_a", "xName_e"}}, Target{&kCompanies, {}}}) {
        const Screen& s = *t.screen;
        const auto refs = core::ReferencesTo(s.table);
        // Without this, an empty list would let the loop below pass without testing anything.
        ASSERT_FALSE(refs.empty());
        for (const auto* ref : refs) {
            // The test puts the number 1 into the first column alone, which makes a reference only
            // if the key has a single column.
            ASSERT_EQ(ref->columns.size(), 1u);
            SCOPED_TRACE(std::string(ref->from) + "." + ref->columns[0] + " -> " + s.table);
            Fill();
            // The contracts and customers from Fill would put rows in use by themselves and hide
            // the effect of the one reference under test.
            conn().execute("DELETE FROM Contracts");
            conn().execute("DELETE FROM Customers");
            auto page = Open(s, test::English);
            const std::string number = std::string("x") + s.key;
            EXPECT_FALSE(Locked(*page, s, number));  // row 1, named by nothing

            // Referred to while the screen is open: decided again at the next move.
            conn().execute(std::string("DELETE FROM ") + ref->from);
            test::InsertModelRow(conn(), ref->from, {{ref->columns[0], 1}});
            // The lock is decided on a move to a row, so the selection goes to row 2 and back to
            // make row 1 a fresh move.
            Go(*page, s, 2);
            EXPECT_FALSE(Locked(*page, s, number));
            Go(*page, s, 1);
            EXPECT_TRUE(Locked(*page, s, number));
            for (const char* name : t.lockedWithNumber) EXPECT_TRUE(Locked(*page, s, name));
            EXPECT_FALSE(Locked(*page, s, "xContact"));
            // Compares the text, as the string object on the right makes it do. For companies it
            // shows that the Arabic name can still be edited while the number is locked.
            if (s.table != std::string("Branches")) {
                EXPECT_FALSE(Locked(*page, s, "xName_a"));
            }

            page->Click(s.form, "btnDel_dbC");
            page->Answer("yes");
            auto told = page->TakeMessageTexts();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], Message(*page, s, kInUse));
            EXPECT_EQ(Numbers(s), (std::vector<std::string>{"1", "2"}));

            // Row 2 is named by nothing, so the same clicks that were refused for row 1 must now
            // delete it.
            Go(*page, s, 2);
            page->Click(s.form, "btnDel_dbC");
            page->Answer("yes");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_EQ(Numbers(s), std::vector<std::string>{"1"});
            // Fill does not empty most of these tables. A row left here would still name row 1 in
            // the next round and lock it from the start.
            conn().execute(std::string("DELETE FROM ") + ref->from);
        }
    }
}

// A deleted top number keeps its meaning: the next row gets a number above it.
TEST_P(ReferenceListTest, DeletedTopNumberIsNotGivenAgain) {
    for (const Screen* s : {&kBranches, &kCompanies}) {
        SCOPED_TRACE(s->form);
        Fill();
        // Row 2 can be deleted only once no contract or customer names it.
        conn().execute("DELETE FROM Contracts");
        conn().execute("DELETE FROM Customers");
        auto page = Open(*s, test::Arabic);
        Go(*page, *s, 2);
        page->Click(s->form, "btnDel_dbC");
        page->Answer("yes");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        page->Click(s->form, "btnAdd_dbC");
        page->Type(s->form, "xName_e", "New");
        page->Click(s->form, "btnSave_dbC");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // After the delete, 1 is the highest number left, so counting up from the table alone
        // would give 2. Getting 3 shows that the deleted number was remembered.
        EXPECT_EQ(Numbers(*s), (std::vector<std::string>{"1", "3"}));
    }
}

// Two users add a row at the same time: both were shown the same number, both rows are
// saved, under different numbers.
TEST_P(ReferenceListTest, TwoSessionsAddingGetDistinctNumbers) {
    for (const Screen* s : {&kBranches, &kCompanies}) {
        SCOPED_TRACE(s->form);
        Fill();
        auto first = Open(*s, test::English);
        auto second = Open(*s, test::Arabic);
        // Both rows are begun before either is saved, so both pages show 3. The second save then
        // finds 3 taken and has to move on to 4 without a message.
        first->Click(s->form, "btnAdd_dbC");
        second->Click(s->form, "btnAdd_dbC");
        const std::string number = std::string("x") + s->key;
        EXPECT_EQ(first->Text(s->form, number), second->Text(s->form, number));
        first->Type(s->form, "xName_e", "One");
        second->Type(s->form, "xName_e", "Two");
        first->Click(s->form, "btnSave_dbC");
        second->Click(s->form, "btnSave_dbC");
        EXPECT_TRUE(first->TakeMessageTexts().empty());
        EXPECT_TRUE(second->TakeMessageTexts().empty());
        EXPECT_EQ(Numbers(*s), (std::vector<std::string>{"1", "2", "3", "4"}));
    }
}

// Covers what the other tests take for granted: the message tables are filled, opening twice is
// harmless, and a user without the right is turned away.
TEST_P(ReferenceListTest, OpenersAndMessageTables) {
    for (const Screen* s : {&kBranches, &kCompanies}) {
        SCOPED_TRACE(s->form);
        auto page = Open(*s, test::English);
        EXPECT_TRUE(
            test::HasMessages(Form(*page, *s).MessageHolder("Fx"),
                              {kBadName, kInUse, kStillNeeded, kNumberTaken, kNumberNotPositive}));
        // Opening again brings the same screen forward.
        h->Run(*page, s->show);
        EXPECT_EQ(page->OpenForms().back(), s->form);

        const std::string key =
            s->table == std::string("Branches") ? kBranchesListKey : kCompanyListKey;
        // A rights entry for the screen with every flag false. It is set before the next page is
        // made, as that page has to belong to this user.
        h->user = test::TestUser{
            .id = 9, .name = "admin", .branch = 1, .rights = {{key, false, false, false, false}}};
        auto refused = h->Page(test::English);
        EXPECT_EQ(h->Run(*refused, s->show).size(), 1u);
        EXPECT_FALSE(refused->HasForm(s->form));
        // The next round opens its screen with this harness again and needs the user who is let
        // in.
        h->user = test::TestUser{.id = 9, .name = "admin", .branch = 1};
    }
    // The ratio message is asked of the company screen alone, where the ratio can be typed.
    auto page = Open(kCompanies, test::Arabic);
    EXPECT_TRUE(test::HasMessages(Form(*page, kCompanies).MessageHolder("Fx"), {kRatioOutOfRange}));
}

// The TEST_P bodies above run only through an instantiation, which this provides for both database
// engines.
VELMORA_ON_BOTH_ENGINES(ReferenceListTest);

}  // namespace
}  // namespace velmora::masterdata
