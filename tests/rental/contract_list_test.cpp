/*
 * Drives the contract list and its filter through a headless page over a freshly seeded database,
 * then checks the rows shown, the messages given and the tables behind them. The fixture seeds two
 * branches with overlapping numbers and signs in a clerk of branch 1, so a query that forgets the
 * branch shows up as extra rows. Helpers turn contract numbers and item keys into the row and item
 * positions that the page wants. Two delete tests leave the screen out and call SoftDeleteContract
 * through RunWithNewKey, once with its statements failing in turn and once against a competing
 * transaction. The expected lists and totals are worked out from the seeded rows, so changing a
 * row means working through the cases again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/MainModule.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "masterdata/CustList.h"
#include "platform/db/pool.h"
#include "platform/http/headless_driver.h"
#include "rental/ContractList.h"
#include "rental/ContractListFilter.h"
#include "reports/printout_run.h"
#include "support/failing_connection.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Ids = std::vector<long long>;

constexpr const char* kList = TContractList::kFormName;
constexpr const char* kFilter = TContractListFilter::kFormName;
// Unlike the two names above, this one is a literal: it has to match the form that the go-to
// button opens.
constexpr const char* kAskFor = "UniFormAskFor";

// Branch 1: customers Zaid (1), Adam (2), Basem (3); vehicles 111AAA (maker 1, model 1,
// rented to contract 1), 222BBB (maker 1, model 2, rented to contract 2), 333CCC (maker 2);
// drivers 1 and 2.
//   contract 1: Zaid, 111AAA, out 2024-02-28, back 2024-03-01, day rate, driver 1, open, 100
//   contract 2: Adam, 222BBB, out 2024-03-01, back 2024-03-10, month rate, drivers 2 and 1, open,
//   70 contract 3: Basem, 333CCC, out 2024-01-15, back 2024-03-05, day rate, driver 1, checked in
//   contract 4: Zaid, 111AAA, out 2024-03-01, back 2099-12-31, year rate, checked in, 50
// Branch 2 numbers its customer, driver and contract 1 as well: none of them may show, and
// its customer 1 must not double the rows of branch 1's customer 1.
class ContractListTest : public test::ScreenTest {
  protected:
    // The base class may skip the test or fail while it prepares the database. In both cases
    // nothing is seeded and h stays null. The rows go in before the harness is made, and the user
    // belongs to branch 1, which the expected rows of the tests rely on.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        Seed();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    // The harness is released before the base class cleans up, the reverse of the order in SetUp.
    // After a skipped SetUp h is still null, and reset does nothing.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Empties the tables before filling them, so it can be called again in the middle of a test.
    // SoftDelete does that for each case, because a delete changes contracts, vehicles and
    // customer totals that the next case counts on.
    void Seed() {
        for (const char* t : {"Customers", "Contracts", "Vouchers", "Vehicles", "Drivers", "LMaker",
                              "Vehicle_models"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        // The values name just the columns that matter to these tests; InsertModelRow gets the
        // table name to build the rest of the row from.
        auto row = [this](const char* table, std::map<std::string, db::Value> values) {
            test::InsertModelRow(conn(), table, values);
        };
        row("LMaker", {{"Item_id", 1}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
        row("LMaker", {{"Item_id", 2}, {"Name_a", "نيسان"}, {"Name_e", "Nissan"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 1}, {"Name_a", "كورولا"}, {"Name_e", "Corolla"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 2}, {"Name_a", "كامري"}, {"Name_e", "Camry"}});
        // Model number 1 exists under both makers, so a model is known only by maker and model
        // together. A join on the model number alone would double the rows.
        row("Vehicle_models",
            {{"Maker_id", 2}, {"Model_id", 1}, {"Name_a", "صني"}, {"Name_e", "Sunny"}});
        struct Vehicle {
            const char* plate;
            int branch, maker, model, status;
        };
        // Status 1 is a rented vehicle and 0 a free one. 111AAA and 222BBB start as rented because
        // contracts 1 and 2 are open; 333CCC is free because contract 3 is checked in.
        for (const Vehicle& v : {Vehicle{"111AAA", 1, 1, 1, 1}, Vehicle{"222BBB", 1, 1, 2, 1},
                                 Vehicle{"333CCC", 1, 2, 1, 0}, Vehicle{"999ZZZ", 2, 1, 1, 1}}) {
            row("Vehicles", {{"Vehicle_id", v.plate},
                             {"Branch_id", v.branch},
                             {"Maker_id", v.maker},
                             {"Model_id", v.model},
                             {"Year_id", 2020},
                             {"Status_id", v.status}});
        }
        struct Customer {
            int branch;
            long long id;
            const char* name;
            const char* debits;
        };
        // In branch 1 the debits equal the sums of the contracts below: Zaid has 100 from contract
        // 1 and 50 from contract 4, which makes 150, and Adam has 70 from contract 2. The delete
        // tests need this, since they expect the sum without the deleted contract. The identity
        // numbers differ between branches: customer 3 of branch 1 gets 13, customer 1 of branch 2
        // gets 21.
        for (const Customer& c : {Customer{1, 1, "Zaid", "150"}, Customer{1, 2, "Adam", "70"},
                                  Customer{1, 3, "Basem", "0"}, Customer{2, 1, "Other", "0"}}) {
            row("Customers", {{"Branch_id", c.branch},
                              {"Cust_id", c.id},
                              {"Cust_name", c.name},
                              {"Debits", db::Money::parseOrThrow(c.debits)},
                              {"ID_number", std::to_string(c.branch * 10 + c.id)},
                              {"License_id", std::to_string(c.branch * 10 + c.id)}});
        }
        for (int branch : {1, 2}) {
            for (int id : {1, 2}) {
                // Both branches number their drivers 1 and 2, and the name tells them apart:
                // driver 2 of branch 1 is "Driver 12", driver 2 of branch 2 is "Driver 22".
                row("Drivers", {{"Branch_id", branch},
                                {"Driver_id", id},
                                {"Driver_name", "Driver " + std::to_string(branch * 10 + id)},
                                {"ID_number", std::to_string(branch * 10 + id)}});
            }
        }
        // Dates are whole numbers in year, month, day order, so 20240228 is 28 February 2024 and
        // comparing the numbers compares the dates. A driver of 0 means that the contract has
        // none.
        struct Contract {
            int branch;
            int id;
            long long cust;
            const char* plate;
            int out, in, rate, driver, driver2, checkIn;
            const char* debits;
        };
        // The last row, in branch 2, goes out on 2024-03-01, comes back the same day and has
        // driver 1 in both places. It would match several of the filter cases, so a criterion that
        // lost its branch condition would bring in a second contract 1.
        for (const Contract& c :
             {Contract{1, 1, 1, "111AAA", 20240228, 20240301, 0, 1, 0, 0, "100"},
              Contract{1, 2, 2, "222BBB", 20240301, 20240310, 1, 2, 1, 0, "70"},
              Contract{1, 3, 3, "333CCC", 20240115, 20240305, 0, 1, 0, 1, "0"},
              Contract{1, 4, 1, "111AAA", 20240301, 20991231, 2, 0, 0, 1, "50"},
              Contract{2, 1, 1, "999ZZZ", 20240301, 20240301, 0, 1, 1, 0, "10"}}) {
            row("Contracts", {{"Branch_id", c.branch},
                              {"Contract_id", c.id},
                              {"Cust_id", c.cust},
                              {"Vehicle_id", c.plate},
                              {"Out_date", c.out},
                              {"In_date", c.in},
                              {"Rate_id", c.rate},
                              {"Driver_id", c.driver},
                              {"Driver_2", c.driver2},
                              {"Check_in", c.checkIn},
                              {"Debits", db::Money::parseOrThrow(c.debits)},
                              {"Credits", db::Money{}}});
        }
    }
    // Writes a voucher of 10 for customer 1 in branch 1, straight to the table and without
    // touching any totals. The customer is fixed, so it suits contracts 1 and 4, which are his.
    // With deleted at 1 the voucher counts as cancelled and doesn't block a delete.
    void Voucher(int id, int contract, int deleted) {
        test::InsertModelRow(conn(), "Vouchers",
                             {{"Branch_id", 1},
                              {"Trans_type", 0},
                              {"Trans_id", id},
                              {"Contract_id", contract},
                              {"Cust_id", 1},
                              {"Credits", db::Money::parseOrThrow("10")},
                              {"Deleted", deleted}});
    }
    // Reads one whole number past the screen, to check what was really stored.
    long long Scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    // Makes a new page in the given language and opens the list on it. Messages on opening count
    // as a failure, so the tests that expect a refusal call h->Run themselves.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowContractList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    static TContractList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TContractList>(page);
    }
    // Looks the form up on each call. The filter is closed and opened again many times on one
    // page, so tests ask for it after each opening and don't hold on to an earlier reference.
    static TContractListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TContractListFilter>(page);
    }
    // Gives the contract numbers in the order of the rows, so comparing the result checks the
    // sorting as well as the selection.
    static Ids Shown(http::HeadlessDriver& page) {
        return test::ShownKeys(*List(page).db, "Contract_id");
    }
    static long long Current(http::HeadlessDriver& page) {
        return List(page).db->FieldByName("Contract_id").AsInteger();
    }
    // The page's direction picks the text: Arabic on a right-to-left page, English otherwise.
    static std::string Message(http::HeadlessDriver& page, library::Tr58MsgHolder& fx, int id) {
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // An item without a key comes out as "?", which keeps the positions in the result equal to
    // those in the combo. Choose depends on that.
    static std::vector<std::string> Keys(const ui::ComboBox& combo) {
        std::vector<std::string> out;
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            out.push_back(combo.KeyAt(i).value_or("?"));
        }
        return out;
    }
    // Finds the item by its key and selects it by its position, so cases don't depend on how a
    // combo is sorted. The change event is fired only when the screen has a handler for it.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo,
                       const std::string& key) {
        const auto keys = Keys(combo);
        const auto at = std::find(keys.begin(), keys.end(), key);
        // An ASSERT leaves just this helper. The calling test goes on, already marked as failed.
        ASSERT_NE(at, keys.end()) << combo.Name() << " has no item " << key;
        page.Select(kFilter, combo.Name(), static_cast<int>(at - keys.begin()));
        if (combo.OnChange) page.Fire(kFilter, combo.Name(), "change");
    }
    // Picks the date in the calendar that the filter's button opens.
    static void PickDate(http::HeadlessDriver& page, const std::string& button, std::int32_t d) {
        constexpr const char* kCalendar = "TUniFormCalendar";
        page.Click(kFilter, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        auto type = [&](const char* edit, const std::string& text) {
            page.Type(kCalendar, edit, text);
            page.Fire(kCalendar, edit, "change");
        };
        // The date is taken apart by division: 20240301 gives 1 for the day, 3 for the month and
        // 2024 for the year, typed as "01", "03" and "2024". Each field gets its own change event,
        // as it would from a user. A Hijri date has the same layout and goes the same way.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", d % 100);
        type("edDay", buf);
        std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
        type("edMonth", buf);
        type("edYear", std::to_string(d / 10000));
        page.Click(kCalendar, "btnOK");
        // The calendar must be gone after OK. If it stayed open, the date was not accepted and the
        // clicks on the filter that follow would mean nothing.
        ASSERT_FALSE(page.HasForm(kCalendar));
    }
    static void SortBy(http::HeadlessDriver& page, int mode) {
        page.Put(kList, List(page).btnSort.Name(), mode);
        page.Fire(kList, List(page).btnSort.Name(), "change");
    }
    // Translates the contract number into its row in the current order, selects that row in the
    // grid and then checks that the dataset has moved to it. Without the last check a test could
    // go on to delete a different contract.
    static void Pick(http::HeadlessDriver& page, long long id) {
        const Ids ids = Shown(page);
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id;
        auto& grid = List(page).grid;
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - ids.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), id);
    }

    std::unique_ptr<ModuleHarness> h;
};

// Customers are expected by name, not number: Adam (2), Basem (3), Zaid (1).
TEST_P(ContractListTest, MessagesCompleteAndTheBranchsRowsOnly) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {2, 3, 4, 5, 6}));
        EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4}));
        // The all-contracts report comes later; writing opens the contract screen.
        EXPECT_FALSE(List(*page).btnExportToExcel.Visible());
        for (auto* b : {&List(*page).btnAdd, &List(*page).btnEdit, &List(*page).btnPrint}) {
            EXPECT_TRUE(b->Visible()) << b->Name();
        }
        page->Click(kList, List(*page).btnFilter.Name());
        ASSERT_TRUE(page->HasForm(kFilter));
        auto& f = Filter(*page);
        EXPECT_TRUE(test::HasMessages(f.MessageHolder("Fx"), {1, 2, 3, 4, 5, 6, 7, 8}));
        // The filter offers the branch's customers, vehicles and drivers only.
        EXPECT_EQ(Keys(*f.cmbCustomer), (std::vector<std::string>{"2", "3", "1"}));
        // In Arabic order of maker and model, in both languages.
        EXPECT_EQ(Keys(*f.cmbVehicle), (std::vector<std::string>{"222BBB", "111AAA", "333CCC"}));
        // Branch 2 has drivers 1 and 2 as well, so a list that ignored the branch would hold four
        // items.
        EXPECT_EQ(Keys(*f.cmbDriver), (std::vector<std::string>{"1", "2"}));
        // The first item is the Camry in both languages, but its text follows the page: key, plate
        // in brackets, maker, model and year.
        EXPECT_EQ(f.cmbVehicle->Items()[0], language == test::Arabic
                                                ? "222BBB: [222BBB] تويوتا - كامري (2020)"
                                                : "222BBB: [222BBB] Toyota - Camry (2020)");
        page->CloseForm(kFilter);
    }
}

// Every criterion, alone and together, finds the branch's contracts it names.
TEST_P(ContractListTest, CriteriaFindTheirContracts) {
    struct Case {
        const char* what;
        std::function<void(http::HeadlessDriver&, TContractListFilter&)> fill;
        Ids rows;
    };
    // Each criterion has its own tick box, C1 to C9, and a value without its tick is not what
    // these cases test, so each one ticks first.
    auto tick = [](http::HeadlessDriver& p, const char* box) { p.Check(kFilter, box, true); };
    // The same day as 20240301, converted to the Hijri calendar. The Hijri case picks this number
    // and expects the filter to hold both forms of the date.
    const std::int32_t hijriOut = library::ConvertIntDate(20240301);
    // The cases are chosen so that a near miss gives other rows. Numbers 1-2 together with
    // customer 1 give contracts 1 and 4; joining the two by "or" would add contract 2. Driver 1
    // gives 1 and 3 but not 2, where he is the extra driver, and the extra driver case gives just
    // 2. Date and driver 2 leave contract 2, although contract 4 went out on the same day. The
    // passed return takes in contract 3, which is checked in already, and leaves out contract 4,
    // due back in 2099.
    const Case cases[] = {
        {"customer numbers",
         [&](auto& p, auto& f) {
             tick(p, "C1");
             p.Type(kFilter, f.F1a->Name(), "1,3");
         },
         {1, 3, 4}},
        {"customer chosen",
         [&](auto& p, auto& f) {
             tick(p, "C1");
             Choose(p, *f.cmbCustomer, "2");
         },
         {2}},
        {"customer numbers and a customer",
         [&](auto& p, auto& f) {
             tick(p, "C1");
             p.Type(kFilter, f.F1a->Name(), "1-2");
             Choose(p, *f.cmbCustomer, "1");
         },
         {1, 4}},
        {"vehicle",
         [&](auto& p, auto& f) {
             tick(p, "C2");
             Choose(p, *f.cmbVehicle, "333CCC");
         },
         {3}},
        {"out date",
         [&](auto& p, auto& f) {
             tick(p, "C3");
             PickDate(p, f.btnOutDate->Name(), 20240301);
         },
         {2, 4}},
        {"out date picked in the Hijri calendar",
         [&](auto& p, auto& f) {
             tick(p, "C3");
             PickDate(p, f.btnOutDateH->Name(), hijriOut);
             EXPECT_EQ(f.OutDate, 20240301);
             EXPECT_EQ(f.OutDateH, hijriOut);
         },
         {2, 4}},
        {"in date",
         [&](auto& p, auto& f) {
             tick(p, "C4");
             PickDate(p, f.btnInDate->Name(), 20240301);
         },
         {1}},
        {"maker, every model",
         [&](auto& p, auto& f) {
             tick(p, "C5");
             Choose(p, *f.cmbMaker, "1");
         },
         {1, 2, 4}},
        {"maker and model",
         [&](auto& p, auto& f) {
             tick(p, "C5");
             Choose(p, *f.cmbMaker, "1");
             Choose(p, *f.cmbModel, "2");
         },
         {2}},
        {"rate type",
         [&](auto& p, auto& f) {
             tick(p, "C6");
             Choose(p, *f.lstRateType, "1");
         },
         {2}},
        {"driver",
         [&](auto& p, auto& f) {
             tick(p, "C7");
             Choose(p, *f.cmbDriver, "1");
         },
         {1, 3}},
        {"extra driver",
         [&](auto& p, auto& f) {
             tick(p, "C8");
             Choose(p, *f.cmbDriver2, "1");
         },
         {2}},
        {"planned return passed", [&](auto& p, auto&) { tick(p, "C9"); }, {1, 2, 3}},
        {"out date and driver",
         [&](auto& p, auto& f) {
             tick(p, "C3");
             PickDate(p, f.btnOutDate->Name(), 20240301);
             tick(p, "C7");
             Choose(p, *f.cmbDriver, "2");
         },
         {2}},
        {"nothing ticked", [](auto&, auto&) {}, {1, 2, 3, 4}},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        // All cases share one page, and the filter has to start empty each time it opens. If
        // customer 1 stayed chosen, the vehicle case that follows would find nothing, since 333CCC
        // is on a contract of customer 3.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            c.fill(*page, Filter(*page));
            page->Click(kFilter, "btnOK");
            // A refused filter gives a message and stays open. Checking both first tells a refusal
            // apart from a search that ran and found the wrong rows.
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
        // The last case left all four rows showing. Closing the filter without OK must keep them.
        page->Click(kList, List(*page).btnFilter.Name());
        page->CloseForm(kFilter);
        EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4}));
    }
}

// Ticks a criterion without giving it a value. C9 needs no value and alone would cut the list to
// three rows, so it is ticked too: four rows afterwards show that nothing of the filter was
// applied. Criterion Cn answers with message n of the filter.
TEST_P(ContractListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (int n = 1; n <= 8; ++n) {
            const std::string tick = "C" + std::to_string(n);
            SCOPED_TRACE(tick);
            page->Click(kList, List(*page).btnFilter.Name());
            page->Check(kFilter, "C9", true);
            page->Check(kFilter, tick, true);
            page->Click(kFilter, "btnOK");
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{
                                       Message(*page, Filter(*page).MessageHolder("Fx"), n)});
            // The filter stays open after the refusal, so the user can fill in what is missing.
            ASSERT_TRUE(page->HasForm(kFilter));
            page->CloseForm(kFilter);
            EXPECT_EQ(Shown(*page).size(), 4u);
        }
    }
}

// Each mode orders as its caption says and ticks its item; choosing one drops the filter.
TEST_P(ContractListTest, SortModesOrderTheRows) {
    // Ties are part of the expectation. Contracts 2 and 4 both went out on 2024-03-01: ascending
    // gives 2 before 4, descending gives 4 before 2. By customer the order is Adam, Basem, Zaid,
    // with Zaid's contracts 1 and 4 in number order. By maker and model the Corollas (1 and 4)
    // come before the Camry (2), so the order is that of the model numbers and not of the names.
    const std::pair<int, Ids> cases[] = {
        {TContractList::kByCustomer, {2, 3, 1, 4}},   {TContractList::kByMakerModel, {1, 4, 2, 3}},
        {TContractList::kByOutDate, {3, 1, 2, 4}},    {TContractList::kByInDate, {1, 3, 2, 4}},
        {TContractList::kByNumberDesc, {4, 3, 2, 1}}, {TContractList::kByOutDateDesc, {4, 2, 1, 3}},
        {TContractList::kByInDateDesc, {4, 2, 3, 1}}, {TContractList::kByNumber, {1, 2, 3, 4}},
    };
    auto page = Open();
    for (const auto& [mode, rows] : cases) {
        SCOPED_TRACE(mode);
        // The list is narrowed to contracts 1, 2 and 3 before each sort. The expected rows have
        // contract 4 again, which is how the test sees that the filter was dropped.
        page->Click(kList, List(*page).btnFilter.Name());
        page->Check(kFilter, "C9", true);
        page->Click(kFilter, "btnOK");
        ASSERT_EQ(Shown(*page).size(), 3u);
        SortBy(*page, mode);
        EXPECT_EQ(Shown(*page), rows);
        EXPECT_EQ(List(*page).btnSort.ToJson()["props"]["menuChecked"], mode);
    }
}

// Only the list's own buttons reopen it: coming to the front again keeps the rows shown.
TEST_P(ContractListTest, ComingToTheFrontDoesNotReopen) {
    auto page = Open();
    // Contract 3 is not the first row, so a reopening that lost the position would be noticed.
    Pick(*page, 3);
    // Written straight to the table: the list can learn of contract 5 only by running its query
    // again.
    test::InsertModelRow(
        conn(), "Contracts",
        {{"Branch_id", 1}, {"Contract_id", 5}, {"Cust_id", 2}, {"Vehicle_id", "333CCC"}});
    // Puts another screen in front, so that the second ShowContractList has an open list to bring
    // forward.
    EXPECT_TRUE(h->Run(*page, masterdata::ShowCustList).empty());
    ASSERT_EQ(page->OpenForms().back(), "CustList");
    EXPECT_TRUE(h->Run(*page, ShowContractList).empty());
    EXPECT_EQ(page->OpenForms().back(), kList);
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4}));
    EXPECT_EQ(Current(*page), 3);
    page->Click(kList, List(*page).btnRefresh.Name());
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4, 5}));
}

// Asks once for a contract in the list and once for number 9, which isn't there. The second search
// must leave the current row on contract 3.
TEST_P(ContractListTest, GoToFindsAShownContractOrSaysItIsNotThere) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        page->Click(kList, List(*page).btnGoto.Name());
        ASSERT_TRUE(page->HasForm(kAskFor));
        page->Type(kAskFor, "F1", "3");
        page->Click(kAskFor, "btnOK");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), 3);

        page->Click(kList, List(*page).btnGoto.Name());
        page->Type(kAskFor, "F1", "9");
        page->Click(kAskFor, "btnOK");
        auto box = page->Dialog();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ((*box)["text"],
                  Message(*page, List(*page).MessageHolder("Fx"), TContractList::kNotFound));
        page->Answer("ok");
        EXPECT_EQ(Current(*page), 3);
    }
}

// The delete: refused for a contract with live vouchers (before the question, or after it
// when one was written while it waited) and for one deleted already; otherwise the contract
// is marked and stays listed, an open one gives its rented vehicle back, a checked-in one
// leaves the vehicle alone, and the customer's totals no longer count it.
TEST_P(ContractListTest, SoftDelete) {
    // One way a delete can go. The hooks change the tables at two moments, since the screen checks
    // once before it asks and again after the answer; an empty hook is skipped.
    struct Case {
        const char* what;
        int contract;
        std::function<void()> before;  // before the list opens
        std::function<void()> asking;  // while the question waits
        bool asked;                    // whether the question comes at all
        bool deleted;
        std::map<std::string, int> statuses;      // vehicle states afterwards
        std::map<long long, std::string> debits;  // customers' Debits afterwards
    };
    // The debits follow from the seed: without contract 4 Zaid keeps 100, without contract 1 he
    // keeps 50, and a refusal leaves 150. Only a vehicle in status 1 goes back to 0, so one in
    // maintenance stays at 2. Contract 4 leaves 111AAA rented, because contract 1 still has it. In
    // the two cases where plain SQL marks contract 2, Adam keeps his 70: that update sums nothing,
    // and the refused delete mustn't either.
    const Case cases[] = {
        {"open contract", 2, {}, {}, true, true, {{"222BBB", 0}, {"111AAA", 1}}, {{2, "0"}}},
        {"checked-in contract", 4, {}, {}, true, true, {{"111AAA", 1}}, {{1, "100"}}},
        {"open contract whose vehicle went to maintenance",
         2,
         [&] { conn().execute("UPDATE Vehicles SET Status_id = 2 WHERE Vehicle_id = '222BBB'"); },
         {},
         true,
         true,
         {{"222BBB", 2}},
         {{2, "0"}}},
        {"only a cancelled voucher",
         1,
         [&] { Voucher(1, 1, 1); },
         {},
         true,
         true,
         {{"111AAA", 0}},
         {{1, "50"}}},
        {"a live voucher",
         1,
         [&] { Voucher(1, 1, 0); },
         {},
         false,
         false,
         {{"111AAA", 1}},
         {{1, "150"}}},
        {"a voucher written while the question waits",
         1,
         {},
         [&] { Voucher(1, 1, 0); },
         true,
         false,
         {{"111AAA", 1}},
         {{1, "150"}}},
        {"deleted already",
         2,
         [&] { conn().execute("UPDATE Contracts SET Deleted = 1 WHERE Contract_id = 2"); },
         {},
         false,
         false,
         {{"222BBB", 1}},
         {{2, "70"}}},
        {"deleted by another session while the question waits",
         2,
         {},
         [&] { conn().execute("UPDATE Contracts SET Deleted = 1 WHERE Contract_id = 2"); },
         true,
         false,
         {{"222BBB", 1}},
         {{2, "70"}}},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            Seed();
            // Runs before the page opens, so the list is read with the change already in place.
            if (c.before) c.before();
            auto page = Open(language);
            Pick(*page, c.contract);
            auto& fx = List(*page).MessageHolder("Fx");
            const std::string refused = Message(*page, fx, TContractList::kCannotDelete);
            page->Click(kList, List(*page).btnDel.Name());
            if (c.asked) {
                auto box = page->Dialog();
                ASSERT_TRUE(box.has_value());
                const std::string text = (*box)["text"];
                const std::string sure = Message(*page, fx, TContractList::kSureDelete);
                // The message has '@' where the contract number goes. The test expects the text
                // before it followed by the number; the words after it are not compared.
                EXPECT_NE(text.find(sure.substr(0, sure.find('@')) + std::to_string(c.contract)),
                          std::string::npos)
                    << text;
                const auto before = h->Snapshot();
                // The question is already open here, so the first check has passed. Only a second
                // look after "yes" can find the new voucher or the mark set by the other session.
                if (c.asking) c.asking();
                page->Answer("yes");
                if (!c.deleted) {
                    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refused});
                    if (!c.asking) {
                        EXPECT_EQ(h->Snapshot(), before);
                    }
                }
            } else {
                EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refused});
            }
            if (c.deleted) {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                // A deleted contract keeps its row, and the list stays on it.
                EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4}));
                EXPECT_EQ(Current(*page), c.contract);
            }
            // The mark is also 1 in the two cases that set it by SQL and are then refused. They
            // are recognised by the word "deleted" in their name, so a new case may use that word
            // only if its contract ends up marked.
            EXPECT_EQ(
                Scalar("SELECT Deleted FROM Contracts WHERE Branch_id = 1 AND Contract_id = " +
                       std::to_string(c.contract)),
                c.deleted || std::string(c.what).find("deleted") != std::string::npos ? 1 : 0);
            for (const auto& [plate, status] : c.statuses) {
                EXPECT_EQ(
                    Scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '" + plate + "'"),
                    status)
                    << plate;
            }
            for (const auto& [customer, debits] : c.debits) {
                EXPECT_EQ(
                    conn()
                        .query("SELECT Debits FROM Customers WHERE Branch_id = 1 AND Cust_id = " +
                               std::to_string(customer))
                        .scalar()
                        .asMoney(),
                    db::Money::parseOrThrow(debits))
                    << customer;
            }
            // Branch 2's contract of the same number is never touched.
            EXPECT_EQ(Scalar("SELECT Deleted FROM Contracts WHERE Branch_id = 2"), 0);
            // Branch 2's vehicle is still rented: giving a vehicle back reaches no further than
            // the contract's own.
            EXPECT_EQ(Scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '999ZZZ'"), 1);
        }
    }
}

// Answering "no" must leave the database exactly as it was, which the two snapshots compare.
TEST_P(ContractListTest, NoAnswerYesNoDelete) {
    auto page = Open();
    Pick(*page, 2);
    const auto before = h->Snapshot();
    page->Click(kList, List(*page).btnDel.Name());
    ASSERT_TRUE(page->Dialog());
    page->Answer("no");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_EQ(h->Snapshot(), before);
}

// A failure at any statement of the delete leaves nothing behind.
TEST_P(ContractListTest, FailedDeleteLeavesNothingBehind) {
    // The faults reach the connections that the pool gives out for this database, while conn()
    // stays a separate way to look at the result after each failure.
    test::FaultyDatabase faulty(info());
    auto pool = db::Pool::forDatabase(info());
    // Taken once, before the first run. Each failed run has to bring the tables back to this same
    // state, so leftovers from an early failure can't be mistaken for the starting point of a
    // later one.
    const auto before = test::Snapshot(conn());
    bool result = false;
    const int statements = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] {
            // A new lease for each run, so a run doesn't continue on the connection whose
            // statement has just failed.
            auto lease = pool->acquire();
            result = library::RunWithNewKey(
                *lease, library::KeyScope("Contracts", {1}),
                [](db::Connection& c) { return SoftDeleteContract(c, 1, 2); });
        },
        [&](int step) {
            EXPECT_EQ(test::Snapshot(conn()), before) << step << ": " << faulty.fault.FailedSql();
        });
    // The minimum count guards the test itself: if the delete stopped early or the faults missed
    // its statements, few steps would be tried and the checks above would prove little.
    EXPECT_GE(statements, 6);  // lock, mark, read back, vehicle, customer lock, sums, write
    // The last run meets no fault and completes. The delete then shows in full: contract marked,
    // 222BBB free again and Adam's debits at zero.
    EXPECT_TRUE(result);
    EXPECT_EQ(Scalar("SELECT Deleted FROM Contracts WHERE Branch_id = 1 AND Contract_id = 2"), 1);
    EXPECT_EQ(Scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '222BBB'"), 0);
    EXPECT_EQ(conn()
                  .query("SELECT Debits FROM Customers WHERE Branch_id = 1 AND Cust_id = 2")
                  .scalar()
                  .asMoney(),
              db::Money{});
}

// A receipt being written in another session while the delete runs: the delete waits for it
// and then sees it, on both engines.
TEST_P(ContractListTest, DeleteWaitsForAVoucherBeingWritten) {
    auto pool = db::Pool::forDatabase(info());
    auto writer = pool->acquire();
    // The writing transaction stays open until the commit further down, so until then the voucher
    // is not visible to the delete as committed data.
    db::Transaction tx(*writer, db::TxMode::Write);
    test::InsertModelRow(*writer, "Vouchers",
                         {{"Branch_id", 1},
                          {"Trans_type", 0},
                          {"Trans_id", 1},
                          {"Contract_id", 2},
                          {"Cust_id", 2},
                          {"Credits", db::Money::parseOrThrow("10")},
                          {"Deleted", 0}});
    // As a receipt does when it recomputes the contract's totals.
    writer->execute("UPDATE Contracts SET Debits = Debits WHERE Branch_id = 1 AND Contract_id = 2");
    // The delete runs on its own thread and its own connection. On this thread it would wait for a
    // transaction that only this thread can commit.
    auto deleting = std::async(std::launch::async, [&] {
        auto lease = pool->acquire();
        return library::RunWithNewKey(
            *lease, library::KeyScope("Contracts", {1}),
            [](db::Connection& c) { return SoftDeleteContract(c, 1, 2); });
    });
    // A timeout is the wanted result: after 300 ms the delete is still waiting. Had it finished,
    // it would have decided without knowing of the voucher.
    EXPECT_EQ(deleting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The commit has to come before get(). The other way round, this thread would wait for the
    // delete and the delete for this transaction, without end.
    tx.commit();
    // False is the refusal: once the lock is free the delete sees the voucher and leaves contract
    // and vehicle as they were.
    EXPECT_FALSE(deleting.get());
    EXPECT_EQ(Scalar("SELECT Deleted FROM Contracts WHERE Branch_id = 1 AND Contract_id = 2"), 0);
    EXPECT_EQ(Scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '222BBB'"), 1);
}

// Three users in turn: one without a branch, one who may not open the list, and one who may open
// it but not delete.
TEST_P(ContractListTest, RightsAndBranchAreChecked) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const std::string permission = test::PermissionRefusal(language);
        // Without a branch the opener does nothing and says nothing.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        EXPECT_TRUE(h->Run(*noBranch, ShowContractList).empty());
        EXPECT_FALSE(noBranch->HasForm(kList));

        // Unlike a missing branch, a missing right is reported to the user.
        h->user = test::TestUser{
            .id = 9, .name = "clerk", .branch = 1, .rights = {{"Contract_List", false}}};
        auto noRight = h->Page(language);
        EXPECT_EQ(h->Run(*noRight, ShowContractList), std::vector<std::string>{permission});
        EXPECT_FALSE(noRight->HasForm(kList));

        // The list opens for this user, but the last flag is off and the delete is refused. The
        // refusal comes before the question, so no dialog appears and the data stays unchanged.
        h->user = test::TestUser{.id = 9,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Contract_List", true, true, true, false}}};
        auto page = Open(language);
        Pick(*page, 2);
        const auto before = h->Snapshot();
        page->Click(kList, List(*page).btnDel.Name());
        EXPECT_FALSE(page->Dialog().has_value());
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_EQ(h->Snapshot(), before);

        // Opened again, the open list comes to the front.
        TContractList* first = &List(*page);
        EXPECT_TRUE(h->Run(*page, ShowContractList).empty());
        EXPECT_EQ(&List(*page), first);
    }
}

// Prints with a small template of its own, which writes one line such as "row 1-4" for each
// record, branch first and then contract. The numbers read back from the output are compared with
// the rows on the screen, order included.
TEST_P(ContractListTest, PrintGivesTheRowsShownInTheOrderShown) {
    auto page = Open();
    std::filesystem::create_directories(test::ReportFolder(*page));
    std::ofstream(test::ReportFolder(*page) / "416_e.xml")
        << "<report><data source=\"db\" height=\"6\"><text x=\"0\" y=\"0\" w=\"100\" h=\"6\">"
           "row {db.Branch_id}-{db.Contract_id}</text></data></report>";
    // The order is changed before each print, so a report with a fixed order of its own would fail
    // in at least one round.
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        SortBy(*page, mode);
        // The button's handler is called directly inside RunPrintout, which hands back the text of
        // the printout it started.
        auto out = test::RunPrintout(*h, *page, [&] {
            List(*page).btnPrint.OnClick();
            return true;
        });
        Ids printed;
        // The searched text is six characters long, so the contract number starts at at + 6, and
        // stoll stops at the first character that is no digit. The next search starts one
        // character further on, so the same row isn't found twice.
        for (std::size_t at = out.text.find("row 1-"); at != std::string::npos;
             at = out.text.find("row 1-", at + 1)) {
            printed.push_back(std::stoll(out.text.substr(at + 6)));
        }
        EXPECT_EQ(printed, Shown(*page)) << out.text;
        // A line beginning "row 2-" would be a contract of the other branch. The loop above looks
        // for branch 1 only and would pass over it.
        EXPECT_EQ(out.text.find("row 2-"), std::string::npos) << out.text;
    }
}

// The tests above are parameterised and run only once they are given parameters. This line
// supplies the two database engines, so each test runs on both.
VELMORA_ON_BOTH_ENGINES(ContractListTest);

}  // namespace
}  // namespace velmora::rental
