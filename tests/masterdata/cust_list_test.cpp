/*
 * Drives the customer list and its filter dialog through a headless page and checks rows, current
 * customer and messages against a small fixed data set. The fixture empties the tables and fills
 * them again before a test body runs, then builds one harness from which the test opens its pages.
 * Input goes in by form and control name, as a browser would send it, while results are mostly
 * read back from the form objects held in the page's session. Several tests loop over both
 * languages on the same rows, so a pass that changes data has to restore it for the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "masterdata/CustList.h"
#include "masterdata/CustListFilter.h"
#include "platform/http/headless_driver.h"
#include "support/model_rows.h"
#include "support/list_pages.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;
using Ids = std::vector<long long>;

// The driver finds a control by its form name plus its own name, so these constants come first in
// the calls that click, type, check or fire. kAskFor is the form that the list's Go to button
// opens.
constexpr const char* kList = TCustList::kFormName;
constexpr const char* kFilter = TCustListFilter::kFormName;
constexpr const char* kFilterOk = "btnOK";
constexpr const char* kAskFor = "UniFormAskFor";

// Branch 1 holds customers 1 to 8, named so that each criterion finds some and misses
// others; branch 2 holds a customer 5 that matches nearly every criterion and must never
// show. Sponsors are named so that their Arabic order differs from their numbers.
class CustListTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Returning from the base SetUp does not stop this one, so a skip or failure there must be
        // tested here before the connection is used. On this path h stays null, which the reset in
        // TearDown accepts.
        if (IsSkipped() || HasFailure()) return;
        // The tests compare whole lists of customer numbers, so leftover rows would break them.
        // Contracts and Vouchers are emptied and not refilled: at the start of a test no customer
        // is in use.
        for (const char* t : {"Customers", "Sponsors", "Contracts", "Vouchers"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        test::InsertModelRow(conn(), "Sponsors", {{"Sponsor_id", 1}, {"Name_a", "بكر"}});
        test::InsertModelRow(conn(), "Sponsors", {{"Sponsor_id", 2}, {"Name_a", "أسامة"}});
        struct Row {
            int branch;
            long long id;
            const char* name;
            const char* phone;
            const char* mobile;
            int idType;
            const char* idNumber;
            int national, sponsor, job;
            int active;
        };
        // Near misses matter as much as matches. "Mahmoud" contains "ahm" but does not begin with
        // it, "1000 Trading" would match "100%" if the percent sign were a wildcard, and customers
        // 1 and 3 share ID number A100 under different ID types. Changing a value here can change
        // the expected rows of several tests below.
        const Row rows[] = {
            {1, 1, "Ahmed Ali", "0555123", "0501111", 1, "A100", 1, 1, 1, 1},
            {1, 2, "ahmad saleh", "0123", "0502222", 2, "B200", 2, 2, 2, 1},
            {1, 3, "أحمد سالم", "0124", "0593333", 2, "A100", 1, 2, 1, 0},
            {1, 4, "O'Neil", "066", "0594444", 1, "C300", 2, 1, 2, 1},
            {1, 5, "100% Motors", "067", "0595555", 1, "C400", 2, 1, 2, 1},
            {1, 6, "1000 Trading", "068", "0596666", 1, "C500", 2, 1, 2, 1},
            {1, 7, "Mahmoud", "551", "0597777", 1, "C600", 2, 1, 2, 1},
            {1, 8, "زياد", "999", "0598888", 1, "C700", 2, 1, 2, 1},
            {2, 5, "Ahmed Other", "0555", "0505555", 3, "A100", 1, 1, 1, 1},
        };
        for (const auto& r : rows) {
            // Cust_id 5 exists in both branches, so the licence number is built from both parts:
            // 105 for branch 1 and 205 for branch 2.
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", r.branch},
                                  {"Cust_id", r.id},
                                  {"Cust_name", r.name},
                                  {"Phone", r.phone},
                                  {"Mobile", r.mobile},
                                  {"ID_type", r.idType},
                                  {"ID_number", r.idNumber},
                                  {"License_source", "L"},
                                  {"License_id", std::to_string(r.branch * 100 + r.id)},
                                  {"National_id", r.national},
                                  {"Sponsor_id", r.sponsor},
                                  {"Job_id", r.job},
                                  {"Is_active", r.active}});
        }
        // A fresh harness per test also resets the user, which some tests replace. The clerk
        // belongs to branch 1, which is why branch 2's customer must stay hidden.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // The harness works on the database described by info(), so it goes before the base class
        // tears its own part down.
        h.reset();
        ScreenTest::TearDown();
    }

    // Run returns the messages shown while opening, so an empty result means the list opened
    // without complaint. The checks are EXPECT because gtest's ASSERT cannot be used in a function
    // that returns a value; a failure is recorded and the test goes on.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowCustList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    // The form belongs to the page's session, so two pages opened from one harness give two
    // independent lists.
    static TCustList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TCustList>(page);
    }
    static TCustListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TCustListFilter>(page);
    }
    // The customer numbers the list shows, in its order.
    static Ids Shown(http::HeadlessDriver& page) {
        return test::ShownKeys(*List(page).db, "Cust_id");
    }
    static long long Current(http::HeadlessDriver& page) {
        return List(page).db->FieldByName("Cust_id").AsInteger();
    }
    // Takes the expected text from the form's own messages, choosing the Arabic one when the page
    // runs right to left. Tests that use it therefore check which message appears, not its
    // wording.
    static std::string ListMessage(http::HeadlessDriver& page, int id) {
        auto& fx = List(page).MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    static std::string FilterMessage(http::HeadlessDriver& page, int id) {
        auto& fx = Filter(page).MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // The index of the combo's item whose key is key.
    static int ItemOf(const ui::ComboBox& combo, int key) {
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            if (combo.KeyAt(i) == std::to_string(key)) return i;
        }
        // ADD_FAILURE records the failure without stopping, so the caller still gets an index. -1
        // is also what a combo reports when nothing is chosen.
        ADD_FAILURE() << combo.Name() << " has no item " << key;
        return -1;
    }
    // The page sends an item's index, not its key, and the two differ: sponsor 2 sorts before
    // sponsor 1 in Arabic. Tests name the key and the index is looked up in the combo as it
    // stands.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo, int key) {
        page.Select(kFilter, combo.Name(), ItemOf(combo, key));
    }
    // Chooses the sort menu's item, as the browser sends it.
    static void SortBy(http::HeadlessDriver& page, int mode) {
        // The value has to be in place before the event is fired, since the change handler works
        // from it.
        page.Put(kList, List(page).btnSort.Name(), mode);
        page.Fire(kList, List(page).btnSort.Name(), "change");
    }
    // Goes to the row of that customer by choosing it in the grid.
    static void Pick(http::HeadlessDriver& page, long long id) {
        const Ids ids = Shown(page);
        // The grid expects a zero-based row, so the position depends on the current order:
        // customer 7 is row 6 by number but row 4 by name. A failed ASSERT leaves just this
        // helper, not the test that called it.
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id;
        auto& grid = List(page).grid;
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - ids.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), id);
    }

    // Null until SetUp has finished. Tests may replace its user between pages to open the list
    // under other rights.
    std::unique_ptr<ModuleHarness> h;
};

TEST_P(CustListTest, MessagesCompleteInBothLanguages) {
    auto page = Open();
    EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {1, 2, 3, 4, 5}));
    // The dialog's messages can be read once the dialog exists, so it is opened first.
    page->Click(kList, List(*page).btnFilter.Name());
    ASSERT_TRUE(page->HasForm(kFilter));
    EXPECT_TRUE(test::HasMessages(Filter(*page).MessageHolder("Fx"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Every criterion, alone and together, finds the branch's customers it names and no others,
// in both languages: typed values are folded (case, Arabic letter forms) and taken as
// themselves (quotes, "%").
TEST_P(CustListTest, CriteriaFindTheirCustomersOfTheBranch) {
    // A key of -1 means that no combo item is chosen. The ID card criterion can use typed and key
    // together or either one alone.
    struct Input {
        const char* tick;
        std::string typed;  // an edit's text, or a combo's key for a combo criterion
        int key = -1;       // for the ID card, a type as well
    };
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        Ids rows;
    };
    // In "1,3 5-9" both comma and space separate entries and 5-9 is a range; 9 has no customer and
    // is simply absent from the result. Combined criteria narrow each other: the name gives 1 and
    // 2, the phone gives 1 and 7, so together they leave 1.
    const Case cases[] = {
        {"number list", {{"C1", "1,3 5-9"}}, {1, 3, 5, 6, 7, 8}},
        {"name prefix, any case", {{"C2", "Ahm"}}, {1, 2}},
        {"Arabic name typed with a bare alef", {{"C2", "احمد"}}, {3}},
        {"Arabic name typed with a hamza", {{"C2", "أحمد"}}, {3}},
        {"a quote in the name", {{"C2", "O'Neil"}}, {4}},
        {"a percent sign is no wildcard", {{"C2", "100%"}}, {5}},
        {"phone fragment", {{"C8", "55"}}, {1, 7}},
        {"mobile fragment", {{"C7", "050"}}, {1, 2}},
        {"ID number without type", {{"C6", "A100"}}, {1, 3}},
        {"ID type without number", {{"C6", "", 2}}, {2, 3}},
        {"ID type and number", {{"C6", "A100", 2}}, {3}},
        {"nationality", {{"C3", "", 1}}, {1, 3}},
        {"sponsor", {{"C4", "", 2}}, {2, 3}},
        {"job", {{"C5", "", 2}}, {2, 4, 5, 6, 7, 8}},
        {"name and phone together", {{"C2", "Ahm"}, {"C8", "55"}}, {1}},
        {"nothing ticked", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // One page serves the whole table, so the dialog must open without the previous case's
            // ticks. The last case, with nothing ticked, would otherwise still be filtered by name
            // and phone.
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            auto& f = Filter(*page);
            for (const auto& in : c.inputs) {
                page->Check(kFilter, in.tick, true);
                const std::string tick = in.tick;
                if (tick == "C1") page->Type(kFilter, f.edtCustNo.Name(), in.typed);
                if (tick == "C2") page->Type(kFilter, f.edtName.Name(), in.typed);
                if (tick == "C3") Choose(*page, f.cmbNational, in.key);
                if (tick == "C4") Choose(*page, f.cmbSponsor, in.key);
                if (tick == "C5") Choose(*page, f.cmbJob, in.key);
                if (tick == "C6") {
                    // Without this guard a case that gives no ID type would look up key -1 and
                    // fail in ItemOf.
                    if (in.key >= 0) Choose(*page, *f.cmbIDType, in.key);
                    page->Type(kFilter, f.edtIDNumber->Name(), in.typed);
                }
                if (tick == "C7") page->Type(kFilter, f.edtMobile.Name(), in.typed);
                if (tick == "C8") page->Type(kFilter, f.edtPhone.Name(), in.typed);
            }
            page->Click(kFilter, kFilterOk);
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
        // A cancelled filter shows every customer of the branch again.
        page->Click(kList, List(*page).btnFilter.Name());
        page->CloseForm(kFilter);
        EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

// A ticked criterion left empty is refused with its own message; the dialog stays open with
// its ticks, and the list keeps what it showed.
TEST_P(CustListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    const std::pair<const char*, int> cases[] = {
        {"C1", TCustListFilter::kNoNumber},      {"C2", TCustListFilter::kNoName},
        {"C3", TCustListFilter::kNoNationality}, {"C4", TCustListFilter::kNoSponsor},
        {"C5", TCustListFilter::kNoJob},         {"C6", TCustListFilter::kNoIdCard},
        {"C7", TCustListFilter::kNoMobile},      {"C8", TCustListFilter::kNoPhone},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& [tick, message] : cases) {
            SCOPED_TRACE(tick);
            page->Click(kList, List(*page).btnFilter.Name());
            // A usable name criterion is ticked in each pass, so the refusal must come even though
            // another criterion could have been applied. For C2 itself the name is then
            // overwritten with one space, which has to count as empty.
            page->Check(kFilter, "C2", true);
            page->Type(kFilter, Filter(*page).edtName.Name(), "Ahm");
            page->Check(kFilter, tick, true);
            if (std::string(tick) == "C2") page->Type(kFilter, Filter(*page).edtName.Name(), " ");
            page->Click(kFilter, kFilterOk);
            // The expected text comes from the open dialog's own messages, so this comparison has
            // to precede CloseForm.
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{FilterMessage(*page, message)});
            ASSERT_TRUE(page->HasForm(kFilter));
            EXPECT_TRUE(Filter(*page).Tick(tick).Checked());
            page->CloseForm(kFilter);
            EXPECT_EQ(Shown(*page).size(), 8u);
        }
    }
}

// The browser names a combo's item by its index among the server's items; any other index
// is refused and nothing is filtered.
TEST_P(CustListTest, CraftedComboIndexIsRefused) {
    auto page = Open();
    page->Click(kList, List(*page).btnFilter.Name());
    auto& f = Filter(*page);
    // Indexes start at 0, so the item count is the smallest index past the end: with 3 items, 0 to
    // 2 are valid and 3 is not.
    const int items = static_cast<int>(f.cmbNational.Items().size());
    page->Check(kFilter, "C3", true);
    page->Select(kFilter, f.cmbNational.Name(), items);
    // The refusal is read from the click that follows the selection: status 403, the dialog still
    // open and the combo still without a choice.
    EXPECT_EQ(page->Click(kFilter, kFilterOk).status, 403);
    EXPECT_TRUE(page->HasForm(kFilter));
    EXPECT_EQ(f.cmbNational.ItemIndex(), -1);
    EXPECT_EQ(Shown(*page).size(), 8u);
}

TEST_P(CustListTest, OpeningNeedsABranchAndTheRightAndShowsOneList) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // The wording is spelled out because no list form is open on the refused page to supply
        // it.
        const std::string branchMessage =
            language == test::Arabic ? "لم يتم اختيار الفرع" : "Please Select Branch";
        const std::string permission = test::PermissionRefusal(language);

        // Branch 0 stands for no branch chosen. The user is set before the page is made, here and
        // in the two steps below.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        const auto told = h->Run(*noBranch, ShowCustList);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(branchMessage), std::string::npos) << told[0];
        EXPECT_FALSE(noBranch->HasForm(kList));

        h->user =
            test::TestUser{.id = 9, .name = "clerk", .branch = 1, .rights = {{"Cust_List", false}}};
        auto noRight = h->Page(language);
        EXPECT_EQ(h->Run(*noRight, ShowCustList), std::vector<std::string>{permission});
        EXPECT_FALSE(noRight->HasForm(kList));

        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
        auto page = Open(language);
        // Running the screen again must bring back the same form object, not a second one. The
        // address shows that it is the same, the count that there is one, and the last place among
        // the open forms that it is in front.
        TCustList* first = &List(*page);
        EXPECT_TRUE(h->Run(*page, ShowCustList).empty());
        EXPECT_EQ(&List(*page), first);
        const auto forms = page->OpenForms();
        EXPECT_EQ(std::count(forms.begin(), forms.end(), std::string(kList)), 1);
        EXPECT_EQ(forms.back(), kList);
    }
}

// Sorting by name orders Latin and Arabic names alike on both engines; a filter then keeps
// that order, and Refresh keeps it while dropping the filter. Another session keeps its own.
TEST_P(CustListTest, SortByNameThenRefreshKeepsTheOrderAndDropsTheFilter) {
    auto page = Open();
    // The second page is a second session on the same data; it is used at the end to show that the
    // sort choice is not shared.
    auto other = Open();
    page->Click(kList, List(*page).btnFilter.Name());
    page->Check(kFilter, "C8", true);
    page->Type(kFilter, Filter(*page).edtPhone.Name(), "55");
    page->Click(kFilter, kFilterOk);
    ASSERT_EQ(Shown(*page), (Ids{1, 7}));

    // Case is ignored, so "ahmad saleh" precedes "Ahmed Ali" on the fourth letter. "100% Motors"
    // comes before "1000 Trading", and the Arabic names follow the Latin ones.
    const Ids byName = {5, 6, 2, 1, 7, 4, 3, 8};
    SortBy(*page, TCustList::kByName);
    EXPECT_EQ(Shown(*page), byName);  // choosing a sort drops the filter

    page->Click(kList, List(*page).btnFilter.Name());
    page->Check(kFilter, "C2", true);
    page->Type(kFilter, Filter(*page).edtName.Name(), "Ahm");
    page->Click(kFilter, kFilterOk);
    // The same filter gives 1, 2 in number order; 2, 1 shows that the name order survived
    // filtering.
    EXPECT_EQ(Shown(*page), (Ids{2, 1}));
    page->Click(kList, List(*page).btnRefresh.Name());
    EXPECT_EQ(Shown(*page), byName);

    other->Click(kList, List(*other).btnRefresh.Name());
    EXPECT_EQ(Shown(*other), (Ids{1, 2, 3, 4, 5, 6, 7, 8}));
    // Ends the other session on number order, so a shared setting would show up in the first
    // page's next refresh.
    SortBy(*other, TCustList::kByName);
    SortBy(*other, TCustList::kByNumber);
    page->Click(kList, List(*page).btnRefresh.Name());
    EXPECT_EQ(Shown(*page), byName);
}

TEST_P(CustListTest, GoToFindsAShownCustomerOrSaysItIsNotThere) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        page->Click(kList, List(*page).btnGoto.Name());
        ASSERT_TRUE(page->HasForm(kAskFor));
        page->Type(kAskFor, "F1", "6");
        page->Click(kAskFor, "btnOK");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), 6);

        page->Click(kList, List(*page).btnGoto.Name());
        page->Type(kAskFor, "F1", "9");
        page->Click(kAskFor, "btnOK");
        // The box is inspected and then answered, because it waits for a reply. Customer 9 does
        // not exist, and the failed search must leave the list on 6, where the first search put
        // it.
        auto box = page->Dialog();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ((*box)["text"], ListMessage(*page, TCustList::kNotFound));
        page->Answer("ok");
        EXPECT_EQ(Current(*page), 6);
    }
}

// Delete asks first; a customer that a contract or voucher names is refused with message 1
// after the question, even when the reference was written while the question waited.
TEST_P(CustListTest, DeleteRefusesACustomerInUse) {
    struct Case {
        const char* what;
        long long customer;
        const char* table;  // the row that refers to the customer; none: not in use
        bool whileAsking;
    };
    const Case cases[] = {
        {"a contract names it", 2, "Contracts", false},
        {"a voucher names it", 3, "Vouchers", false},
        {"a contract written while the question waits", 4, "Contracts", true},
        {"nothing names it", 5, nullptr, false},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Writes the referring row when called, so that a case can place it before the page
            // opens or after the question appears. Customer 2's contract is numbered 2 in the
            // English pass and 102 in the Arabic one.
            auto refer = [&] {
                if (!c.table) return;
                std::map<std::string, db::Value> row{{"Branch_id", 1}, {"Cust_id", c.customer}};
                if (std::string(c.table) == "Contracts") {
                    row["Contract_id"] = c.customer + (language == test::Arabic ? 100 : 0);
                } else {
                    row["Trans_type"] = 0;
                    row["Trans_id"] = c.customer + (language == test::Arabic ? 100 : 0);
                }
                test::InsertModelRow(conn(), c.table, row);
            };
            if (!c.whileAsking) refer();
            auto page = Open(language);
            Pick(*page, c.customer);
            // Taken just before the click, so the later comparison shows that a refused delete
            // changed nothing in the whole table, not merely that the row is still there.
            const auto before = h->Snapshot({"Customers"});
            page->Click(kList, List(*page).btnDel.Name());
            ASSERT_TRUE(page->Dialog());
            // The question is already open at this point, so a check made when Delete was clicked
            // could not have seen this row. Refusal here requires looking for references after the
            // answer.
            if (c.whileAsking) refer();
            page->Answer("yes");
            if (c.table) {
                EXPECT_EQ(page->TakeMessageTexts(),
                          std::vector<std::string>{ListMessage(*page, TCustList::kInUse)});
                EXPECT_EQ(h->Snapshot({"Customers"}), before);
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                const Ids shown = Shown(*page);
                EXPECT_EQ(std::count(shown.begin(), shown.end(), c.customer), 0);
                // Customer 5 is put back so that the next language can delete it again. Deleting
                // first keeps the insert from clashing with a row that a failed delete left
                // behind.
                conn().execute("DELETE FROM Customers WHERE Branch_id = 1 AND Cust_id = 5");
                test::InsertModelRow(
                    conn(), "Customers",
                    {{"Branch_id", 1}, {"Cust_id", 5}, {"Cust_name", "100% Motors"}});
            }
            // Clears the references so that the next language starts with these customers free,
            // which the case for customer 4 needs while its question is being asked.
            conn().execute("DELETE FROM Contracts");
            conn().execute("DELETE FROM Vouchers");
        }
    }
}

// The editor opens on the current customer; when it closes the list reads the rows again
// and stays on that customer, whatever the editor changed.
TEST_P(CustListTest, AfterTheEditorClosesTheListShowsTheChangedRowSelected) {
    auto page = Open();
    SortBy(*page, TCustList::kByName);
    Pick(*page, 7);
    page->Click(kList, List(*page).btnEdit.Name());
    ASSERT_TRUE(page->HasForm("CustEdit"));
    // Writes straight to the table while the editor is open, so the new name can reach the list
    // only by rereading after the editor closes.
    conn().execute("UPDATE Customers SET Cust_name = 'Aaron' WHERE Branch_id = 1 AND Cust_id = 7");
    page->CloseForm("CustEdit");
    // "Aaron" moves customer 7 from fifth to third place. A list that kept its row position
    // instead of its customer would now stand on 1.
    EXPECT_EQ(Shown(*page), (Ids{5, 6, 7, 2, 1, 4, 3, 8}));
    EXPECT_EQ(Current(*page), 7);
    EXPECT_EQ(List(*page).db->FieldByName("Cust_name").AsString(), "Aaron");
}

TEST_P(CustListTest, AddAndEditNeedTheirRights) {
    // The first flag lets the list open, as the refusal with it false shows in the opening test.
    // The two flags after it are off, and Add and Edit must both be refused.
    h->user = test::TestUser{
        .id = 9, .name = "clerk", .branch = 1, .rights = {{"Cust_List", true, false, false, true}}};
    auto page = Open();
    const std::string permission = "You do not have permission to do this task";
    for (auto* button : {&List(*page).btnAdd, &List(*page).btnEdit}) {
        page->Click(kList, button->Name());
        // Expecting exactly one message for each button relies on the first button's message
        // having been taken before the second is clicked.
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_FALSE(page->HasForm("CustEdit"));
    }
}

// A TEST_P body does not run until its suite is instantiated. This runs the tests above on both
// engines, so orders and matches expected here have to be the same on each.
VELMORA_ON_BOTH_ENGINES(CustListTest);

}  // namespace
}  // namespace velmora::masterdata
