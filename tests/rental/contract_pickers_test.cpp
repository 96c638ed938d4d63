// The contract and customer pickers of the rental and voucher screens: which rows each mode
// offers, the contract search within its mode, and what the caller gets back.

#include <gtest/gtest.h>

#include <optional>

#include "core/MainModule.h"
#include "platform/http/headless_driver.h"
#include "rental/ContractSelect.h"
#include "rental/CustSelect.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;

// Both form names come from the picker classes themselves, so the lookups below stay in step if a
// class changes its name. They are plain character pointers: compare them through std::string, as
// the failed-read test does, because == on two pointers compares addresses.
constexpr const char* kContracts = TContractSelect::kFormName;
constexpr const char* kCustomers = TCustSelect::kFormName;

// Used for trace labels only. Any value other than Arabic is labelled "en", so a third language
// would need its own branch here to be told apart in a failure.
const char* languageName(test::Language language) {
    return language == test::Arabic ? "ar" : "en";
}

// Filled by the picker's callback. The id starts at -1 because a cancelled picker hands back 0: -1
// means the callback never ran, 0 that it ran without a choice. Counting the calls lets a test
// demand exactly one.
struct Picked {
    int calls = 0;
    int result = 0;
    std::int64_t id = -1;
};

// Branch 1 holds contracts in every state; branch 2 one open contract of its own customer 1.
//   #  customer  car      out       in?  deleted  debits  credits
//   1  1 Badr    1234ABC  20240301  no   no       500     200     due, open
//   2  2 Adel    5512ABD  20240215  yes  no       300     300     settled
//   3  3 Ziad    1234ABC  20240110  yes  no       100     400     credit
//   4  1 Badr    77AB     20240301  no   yes      200     0       due, open, deleted
//   5  2 Adel    5512ABD  20240101  yes  no       900     100     due
//   7  4 Amal    77AB     20240220  no   no       0       50      open, credit
class ContractPickersTest : public test::ScreenTest {
  protected:
    // The base class goes first because conn() and info() are used right after it. The rows are
    // written before the harness is made, so a picker finds the complete data when it opens.
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or failure raised in the base SetUp only returns from that function, so it has to
        // be asked for here before the connection is used.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الرئيسي', 'Main'), "
            "(2, 'جدة', 'Jeddah')");
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), "
            "(2, 'نيسان', 'Nissan')");
        // Both makers have a model numbered 1, so a model is identified only by maker and model
        // together. Matching on Model_id alone would mix up Corolla and Sunny in the car text that
        // the grid shows.
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(1, 1, 'كورولا', 'Corolla'), (2, 1, 'صني', 'Sunny')");
        // 77AB has moved to branch 2 since its contracts were written.
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id) VALUES "
            "('1234ABC', 1, 1, 1, 2020), ('5512ABD', 1, 2, 1, 2019), ('77AB', 2, 1, 1, 2021)");
        // Amounts are text here, unlike the whole numbers of the contracts below, because 400.5
        // and 10.25 must reach Money exactly.
        struct Cust {
            int branch, id;
            const char* name;
            int active;
            const char* debits;
            const char* credits;
        };
        // These balances stand on their own and are not the sums of the contracts. Adel is settled
        // here at 300 to 300, although contracts 2 and 5 add up to 1200 against 400, so a picker
        // that summed contracts would wrongly list him as a debtor. Number 1 exists in both
        // branches, as Badr and as Other, so a customer is known only by branch and number.
        const Cust customers[] = {
            {1, 1, "Badr", 1, "700", "200"},   {1, 2, "Adel", 1, "300", "300"},
            {1, 3, "Ziad", 1, "100", "400.5"}, {1, 4, "Amal", 1, "0", "50"},
            {1, 5, "Camil", 0, "10.25", "0"},  {2, 1, "Other", 1, "100", "0"},
        };
        for (const auto& c : customers) {
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", c.branch},
                                  {"Cust_id", c.id},
                                  {"Cust_name", std::string(c.name)},
                                  {"Is_active", c.active},
                                  {"Debits", db::Money::parseOrThrow(c.debits)},
                                  {"Credits", db::Money::parseOrThrow(c.credits)}});
        }
        struct Contract {
            int branch, id, cust;
            const char* car;
            int out, checkedIn, deleted, debits, credits;
        };
        // Numbers and dates deliberately disagree: contract 5 has the earliest date, so a list in
        // number order would fail. Contracts 1 and 4 share 20240301, which leaves the number to
        // decide between them. Contract 6 reuses car 1234ABC and customer number 1 in branch 2, so
        // a query that forgot the branch would show it among those of branch 1.
        const Contract contracts[] = {
            {1, 1, 1, "1234ABC", 20240301, 0, 0, 500, 200},
            {1, 2, 2, "5512ABD", 20240215, 1, 0, 300, 300},
            {1, 3, 3, "1234ABC", 20240110, 1, 0, 100, 400},
            {1, 4, 1, "77AB", 20240301, 0, 1, 200, 0},
            {1, 5, 2, "5512ABD", 20240101, 1, 0, 900, 100},
            {1, 7, 4, "77AB", 20240220, 0, 0, 0, 50},
            {2, 6, 1, "1234ABC", 20240301, 0, 0, 100, 0},
        };
        for (const auto& c : contracts) {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", c.branch},
                                  {"Contract_id", c.id},
                                  {"Cust_id", c.cust},
                                  {"Vehicle_id", std::string(c.car)},
                                  {"Out_date", c.out},
                                  {"Check_in", c.checkedIn},
                                  {"Deleted", c.deleted},
                                  {"Debits", db::Money::fromInt(c.debits)},
                                  {"Credits", db::Money::fromInt(c.credits)}});
        }
        // The harness is new for each test, so a test may drop the user or arm a fault without
        // affecting the next one.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness works on the database described by the base class, so it goes before the
        // base is torn down. If SetUp returned early the pointer is still null, and reset() does
        // nothing.
        h.reset();
        ScreenTest::TearDown();
    }

    // Opens the picker on a new page and leaves what was said meanwhile in opened. The callback
    // keeps a reference to picked, so the caller's object must outlive any event that can still
    // close the form.
    std::unique_ptr<Page> openContracts(test::Language language, Picked& picked,
                                        std::int32_t branch, ContractPick mode,
                                        bool includeDeleted) {
        auto page = h->Page(language);
        opened = h->Run(*page, [&picked, branch, mode, includeDeleted] {
            SelectContract(
                [&picked](TContractSelect& f, int result) {
                    // The number is read from the form inside the callback, while the form is at
                    // hand; tests look at the copy after the form has gone.
                    ++picked.calls;
                    picked.result = result;
                    picked.id = f.SelectedContract;
                },
                branch, mode, includeDeleted);
        });
        return page;
    }
    // Works like openContracts and overwrites the same opened member, so messages of one picker
    // must be checked before the next is opened.
    std::unique_ptr<Page> openCustomers(test::Language language, Picked& picked,
                                        std::int32_t branch, CustomerPick mode) {
        auto page = h->Page(language);
        opened = h->Run(*page, [&picked, branch, mode] {
            SelectCustomerByBalance(
                [&picked](TCustSelect& f, int result) {
                    ++picked.calls;
                    picked.result = result;
                    picked.id = f.SelectedCustomer;
                },
                branch, mode);
        });
        return page;
    }
    // Asks the grid for its rows as a browser page would, from row 0. The limit of 100 is far
    // above the seven contracts of the fixture, so the answer is the whole list; a larger fixture
    // would need a larger count or it would be cut off.
    static ui::Json rows(Page& page, const std::string& formName, const std::string& grid) {
        return page
            .Send({{"form", page.FormId(formName)},
                   {"component", grid},
                   {"event", "rows"},
                   {"from", 0},
                   {"count", 100}})
            .body["rows"];
    }
    // Cells arrive as text, numbers included, which is why the expected contract numbers are
    // written as strings such as "5".
    static std::vector<std::string> column(const ui::Json& rows, int col) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r[col]);
        return out;
    }
    // Rows count from 0 in the order shown. The value is put first and the change event sent after
    // it, so the form reacts to the new row; OK or a double click then follows as a separate step.
    static void chooseRow(Page& page, const std::string& formName, const std::string& grid,
                          int row) {
        page.Put(formName, grid, row);
        page.Fire(formName, grid, "change");
    }
    static bool enabled(Page& page, const std::string& formName, const std::string& button) {
        return page.Props(formName, button)["enabled"].get<bool>();
    }
    // Gives a list of exactly one message, so comparing it with opened also fails when a second
    // message was shown.
    static std::vector<std::string> say(test::Language language, const char* arabic,
                                        const char* english) {
        return {language == test::Arabic ? arabic : english};
    }

    // Null until SetUp has run to its end.
    std::unique_ptr<ModuleHarness> h;
    std::vector<std::string> opened;  // what opening a picker said
};

using Ids = std::vector<std::string>;

// Each mode offers the branch's contracts of its state, by hand-over date and number; a
// branch of 0 is the session's.
TEST_P(ContractPickersTest, EachModeOffersTheBranchsContractsOfItsState) {
    // A case gives the arguments of SelectContract and the numbers expected in column 0, in grid
    // order.
    struct Case {
        std::int32_t branch;
        ContractPick mode;
        bool includeDeleted;
        Ids ids;
    };
    // Contract 2 is in none of the lists: at 300 against 300 it has no balance, and AnyBalance
    // means a balance on either side, not all contracts. BalanceDue in branch 1 gives 5 (900
    // against 100) and then 1 (500 against 200), with 4 added after 1 when deleted ones are
    // wanted. Contract 7 is listed although its car now belongs to branch 2, so the contract's
    // branch counts and not the car's. Branch 3 has no data at all.
    const Case cases[] = {
        {1, ContractPick::BalanceDue, false, {"5", "1"}},
        {1, ContractPick::BalanceDue, true, {"5", "1", "4"}},
        {1, ContractPick::NotCheckedIn, false, {"7", "1"}},
        {1, ContractPick::NotCheckedIn, true, {"7", "1", "4"}},
        {1, ContractPick::CreditBalance, false, {"3", "7"}},
        {1, ContractPick::AnyBalance, false, {"5", "3", "7", "1"}},
        {1, ContractPick::AnyBalance, true, {"5", "3", "7", "1", "4"}},
        {0, ContractPick::NotCheckedIn, false, {"7", "1"}},
        {2, ContractPick::NotCheckedIn, false, {"6"}},
        {2, ContractPick::CreditBalance, true, {}},
        {3, ContractPick::AnyBalance, true, {}},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languageName(language)) + " branch " +
                         std::to_string(c.branch) + " mode " +
                         std::to_string(static_cast<int>(c.mode)) +
                         (c.includeDeleted ? " with deleted" : ""));
            Picked picked;
            auto page = openContracts(language, picked, c.branch, c.mode, c.includeDeleted);
            // An assertion that stops the test, since reading the rows needs the id of an open
            // form.
            ASSERT_TRUE(page->HasForm(kContracts));
            EXPECT_EQ(column(rows(*page, kContracts, "dbgContracts"), 0), c.ids);
            EXPECT_EQ(enabled(*page, kContracts, "btnOk"), !c.ids.empty());
            // An empty list is announced once while the picker opens, with the same text for the
            // CreditBalance and the AnyBalance case; a filled list must open without a word.
            EXPECT_EQ(opened, c.ids.empty() ? say(language, "لاتوجد عقود إيجار عليها مستحقات.",
                                                  "No debit contracts.")
                                            : std::vector<std::string>{});
            // Opening alone must not report back, not even when there is nothing to choose.
            EXPECT_EQ(picked.calls, 0);
        }
    }
}

// Typing narrows the mode's list and never brings in a contract of another state, a deleted
// one the caller did not ask for, or another branch's.
TEST_P(ContractPickersTest, TheSearchStaysWithinTheMode) {
    // Empty text means that the edit is left untouched. Each case runs in branch 1.
    struct Case {
        const char* what;
        test::Language language;
        ContractPick mode;
        bool includeDeleted;
        const char* id;
        const char* cust;
        const char* car;
        Ids ids;
    };
    using enum ContractPick;
    const auto en = test::English;
    const auto ar = test::Arabic;
    // Names match from their beginning and regardless of case: "ad" finds Adel's contract 5 but
    // not contract 1, although Badr contains the same letters. The edits narrow together: "B"
    // leaves 1 and 4, "T" keeps both as Toyotas, and the number 4 leaves one. Were "%" taken as a
    // wildcard, it would bring back the whole list instead of nothing.
    const Case cases[] = {
        {"a checked-in contract with a balance due", en, BalanceDue, false, "", "ad", "", {"5"}},
        {"the number of a contract of another state", en, NotCheckedIn, false, "5", "", "", {}},
        {"the number within the state", en, BalanceDue, false, "5", "", "", {"5"}},
        {"a number of another branch", en, NotCheckedIn, false, "6", "", "", {}},
        {"deleted ones only when asked", en, BalanceDue, false, "", "Badr", "", {"1"}},
        {"deleted ones when asked", en, BalanceDue, true, "", "Badr", "", {"1", "4"}},
        {"the maker's English name", en, AnyBalance, false, "", "", "toy", {"3", "7", "1"}},
        {"the maker's Arabic name in an Arabic session",
         ar,
         AnyBalance,
         false,
         "",
         "",
         "تو",
         {"3", "7", "1"}},
        {"the other language's name finds nothing", ar, AnyBalance, false, "", "", "Toy", {}},
        {"all three together", en, AnyBalance, true, "4", "B", "T", {"4"}},
        {"a typed sign stands for itself", en, AnyBalance, true, "", "%", "", {}},
        {"a quote is only a letter", en, AnyBalance, true, "", "B' OR '1'='1", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(languageName(c.language)) + ": " + c.what);
        Picked picked;
        auto page = openContracts(c.language, picked, 1, c.mode, c.includeDeleted);
        // The first element names the pair type, and the braces after it are converted to that
        // type.
        for (auto [edit, text] :
             {std::pair{"xContId", c.id}, {"xcustName", c.cust}, {"xCarName", c.car}}) {
            // Skipped edits send no event, so a case with one filled edit shows the effect of that
            // edit alone.
            if (*text == '\0') continue;
            page->Type(kContracts, edit, text);
            // The change event follows the typing edit by edit, so with several filled the list is
            // narrowed in steps and only the final state is checked.
            page->Fire(kContracts, edit, "change");
        }
        EXPECT_EQ(column(rows(*page, kContracts, "dbgContracts"), 0), c.ids);
        EXPECT_EQ(enabled(*page, kContracts, "btnOk"), !c.ids.empty());
    }

    // Emptying the edits brings the whole state back; no message while typing.
    Picked picked;
    // The second change must start again from the mode's own list. Filtering the rows already on
    // screen would leave it empty after "zz", since there would be nothing left to bring back.
    auto page = openContracts(test::English, picked, 1, ContractPick::NotCheckedIn, false);
    page->Type(kContracts, "xcustName", "zz");
    page->Fire(kContracts, "xcustName", "change");
    EXPECT_EQ(column(rows(*page, kContracts, "dbgContracts"), 0), Ids{});
    page->Type(kContracts, "xcustName", "");
    page->Fire(kContracts, "xcustName", "change");
    EXPECT_EQ(column(rows(*page, kContracts, "dbgContracts"), 0), (Ids{"7", "1"}));
}

// OK and a double click hand back the same contract; the grid names the car in the session's
// language.
TEST_P(ContractPickersTest, ChoosingAContractHandsBackItsNumber) {
    for (auto language : {test::English, test::Arabic}) {
        // For OK the string doubles as the button's name, which is why it can be passed to Click
        // below.
        for (const char* how : {"btnOk", "dblclick"}) {
            SCOPED_TRACE(std::string(languageName(language)) + " " + how);
            Picked picked;
            auto page = openContracts(language, picked, 1, ContractPick::NotCheckedIn, false);
            const auto shown = rows(*page, kContracts, "dbgContracts");
            // Row 1 of {7, 1} is contract 1. The car text is built as plate, maker, model and
            // year, with maker and model following the language while the customer's name stays as
            // stored.
            EXPECT_EQ(
                shown[1],
                ui::Json::parse(language == test::Arabic
                                    ? R"j(["1", "Badr", "[1234ABC] تويوتا - كورولا (2020)"])j"
                                    : R"j(["1", "Badr", "[1234ABC] Toyota - Corolla (2020)"])j"));
            // The second row is taken on purpose: a picker that ignored the selection and handed
            // back the first would return 7 instead of 1. The double click names no row itself, so
            // it depends on this step too.
            chooseRow(*page, kContracts, "dbgContracts", 1);
            if (std::string(how) == "dblclick") {
                page->Fire(kContracts, "dbgContracts", "dblclick");
            } else {
                page->Click(kContracts, how);
            }
            EXPECT_FALSE(page->HasForm(kContracts));
            EXPECT_EQ(picked.calls, 1);
            EXPECT_EQ(picked.result, 1);
            EXPECT_EQ(picked.id, 1);
        }
    }
}

// Both ways out must end alike, with one callback, result 2 and the number 0, so a caller can tell
// them from OK, which gives 1.
TEST_P(ContractPickersTest, CancellingHandsBackNothing) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "the form's close box" : "Cancel");
        Picked contract;
        auto page = openContracts(test::English, contract, 1, ContractPick::AnyBalance, true);
        // Row 2 of {5, 3, 7, 1, 4} is contract 7. Choosing it first proves that cancelling drops a
        // selection already made rather than merely finding none.
        chooseRow(*page, kContracts, "dbgContracts", 2);
        if (closeBox) {
            page->CloseForm(kContracts);
        } else {
            page->Click(kContracts, "btnCancel");
        }
        EXPECT_FALSE(page->HasForm(kContracts));
        EXPECT_EQ(contract.calls, 1);
        EXPECT_EQ(contract.result, 2);
        EXPECT_EQ(contract.id, 0);

        Picked customer;
        page = openCustomers(test::English, customer, 1, CustomerPick::AnyBalance);
        // Row 1 in name order is Badr, number 1, so a leaked selection would show as 1 instead of
        // 0.
        chooseRow(*page, kCustomers, "dbgCustomers", 1);
        if (closeBox) {
            page->CloseForm(kCustomers);
        } else {
            page->Click(kCustomers, "btnCancel");
        }
        EXPECT_FALSE(page->HasForm(kCustomers));
        EXPECT_EQ(customer.calls, 1);
        EXPECT_EQ(customer.result, 2);
        EXPECT_EQ(customer.id, 0);
    }
}

// OK on an empty list is disabled, and refused if it is sent all the same.
TEST_P(ContractPickersTest, NothingCanBeChosenFromAnEmptyList) {
    for (auto language : {test::English, test::Arabic}) {
        SCOPED_TRACE(languageName(language));
        Picked contract;
        // Branch 3 has no contracts or customers, which makes both pickers open empty.
        auto page = openContracts(language, contract, 3, ContractPick::NotCheckedIn, false);
        ASSERT_TRUE(page->HasForm(kContracts));
        EXPECT_FALSE(enabled(*page, kContracts, "btnOk"));
        // Any status but 200 will do; the test does not rely on a particular code. The picker has
        // to refuse by itself here, because a disabled button does not keep a request from being
        // sent.
        EXPECT_NE(page->Click(kContracts, "btnOk").status, 200);
        // The double click is a second way to choose and must be held back separately: the form
        // stays open and the caller hears nothing.
        page->Fire(kContracts, "dbgContracts", "dblclick");
        EXPECT_TRUE(page->HasForm(kContracts));
        EXPECT_EQ(contract.calls, 0);

        Picked customer;
        page = openCustomers(language, customer, 3, CustomerPick::Debtors);
        ASSERT_TRUE(page->HasForm(kCustomers));
        EXPECT_FALSE(enabled(*page, kCustomers, "btnOk"));
        EXPECT_NE(page->Click(kCustomers, "btnOk").status, 200);
        page->Fire(kCustomers, "dbgCustomers", "dblclick");
        EXPECT_TRUE(page->HasForm(kCustomers));
        EXPECT_EQ(customer.calls, 0);
    }
}

// Customers of the branch by the side of their balance, active or not, in name order.
TEST_P(ContractPickersTest, TheCustomerPickerOffersTheBranchsCustomersByBalance) {
    // The messages have empty defaults because they are compared only when names is empty; cases
    // with customers leave them out.
    struct Case {
        std::int32_t branch;
        CustomerPick mode;
        Ids names;
        const char* arabic = "";  // the message of an empty list
        const char* english = "";
    };
    // Camil is inactive and has no contracts, yet counts as a debtor through his own 10.25. Adel,
    // at 300 against 300, appears in no list, not even under AnyBalance. An empty AnyBalance list
    // uses the same words as an empty list of creditors.
    const Case cases[] = {
        {1, CustomerPick::Debtors, {"Badr", "Camil"}},
        {1, CustomerPick::Creditors, {"Amal", "Ziad"}},
        {1, CustomerPick::AnyBalance, {"Amal", "Badr", "Camil", "Ziad"}},
        {0, CustomerPick::Debtors, {"Badr", "Camil"}},
        {2, CustomerPick::Debtors, {"Other"}},
        {2, CustomerPick::Creditors, {}, "لاتوجد سجلات لعملاء دائنين.", "No creditors."},
        {3, CustomerPick::Debtors, {}, "لاتوجد سجلات لعملاء مدينين.", "No debitors."},
        {3, CustomerPick::AnyBalance, {}, "لاتوجد سجلات لعملاء دائنين.", "No creditors."},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languageName(language)) + " branch " +
                         std::to_string(c.branch) + " mode " +
                         std::to_string(static_cast<int>(c.mode)));
            Picked picked;
            auto page = openCustomers(language, picked, c.branch, c.mode);
            ASSERT_TRUE(page->HasForm(kCustomers));
            // Column 1 holds the name; column 0 is the customer's number. The names come sorted
            // although Badr was inserted before Amal.
            EXPECT_EQ(column(rows(*page, kCustomers, "dbgCustomers"), 1), c.names);
            EXPECT_EQ(enabled(*page, kCustomers, "btnOk"), !c.names.empty());
            EXPECT_EQ(opened, c.names.empty() ? say(language, c.arabic, c.english)
                                              : std::vector<std::string>{});
        }
    }
}

// OK and a double click hand back the same customer.
TEST_P(ContractPickersTest, ChoosingACustomerHandsBackHisNumber) {
    for (auto language : {test::English, test::Arabic}) {
        for (const char* how : {"btnOk", "dblclick"}) {
            SCOPED_TRACE(std::string(languageName(language)) + " " + how);
            Picked picked;
            auto page = openCustomers(language, picked, 1, CustomerPick::Creditors);
            const auto shown = rows(*page, kCustomers, "dbgCustomers");
            // Stops here if the list is short, because the next line reads its second row.
            ASSERT_EQ(shown.size(), 2u);
            // The amounts appear without padded decimals, 400.5 and 100, and the row is the same
            // in both languages.
            EXPECT_EQ(shown[1], ui::Json::parse(R"(["3", "Ziad", "100", "400.5"])"));
            // The list is Amal and then Ziad, so row 1 is customer 3. Here row index, number and
            // position all differ, and confusing them would show.
            chooseRow(*page, kCustomers, "dbgCustomers", 1);
            if (std::string(how) == "dblclick") {
                page->Fire(kCustomers, "dbgCustomers", "dblclick");
            } else {
                page->Click(kCustomers, how);
            }
            EXPECT_FALSE(page->HasForm(kCustomers));
            EXPECT_EQ(picked.calls, 1);
            EXPECT_EQ(picked.result, 1);
            EXPECT_EQ(picked.id, 3);
        }
    }
}

// The caller is still told, exactly as if the user had cancelled, so code waiting for the callback
// is not left hanging.
TEST_P(ContractPickersTest, WithoutALoggedInUserThePickersCloseAtOnce) {
    // Must come before the page is made, since the harness otherwise supplies the user set in
    // SetUp.
    h->user.reset();
    Picked contract, customer;
    auto page = openContracts(test::English, contract, 1, ContractPick::AnyBalance, true);
    EXPECT_FALSE(page->HasForm(kContracts));
    EXPECT_EQ(contract.calls, 1);
    EXPECT_EQ(contract.result, 2);
    EXPECT_EQ(contract.id, 0);
    page = openCustomers(test::English, customer, 1, CustomerPick::AnyBalance);
    EXPECT_FALSE(page->HasForm(kCustomers));
    EXPECT_EQ(customer.calls, 1);
    EXPECT_EQ(customer.result, 2);
    EXPECT_EQ(customer.id, 0);
}

// A failed read is told in plain words, the details go to the log, and the picker stays
// open with nothing to choose.
TEST_P(ContractPickersTest, AFailedReadLeavesNothingToChoose) {
    auto& fault = h->Faults();
    for (const char* form : {kContracts, kCustomers}) {
        SCOPED_TRACE(form);
        Picked picked;
        // The page is made before the fault is armed, so that only the opening of the picker runs
        // under it.
        auto page = h->Page(test::English);
        fault.FailAt(1);
        opened = h->Run(*page, [&] {
            if (std::string(form) == kContracts) {
                SelectContract([&picked](TContractSelect&, int) { ++picked.calls; }, 1,
                               ContractPick::AnyBalance, true);
            } else {
                SelectCustomerByBalance([&picked](TCustSelect&, int) { ++picked.calls; }, 1,
                                        CustomerPick::AnyBalance);
            }
        });
        EXPECT_TRUE(fault.Fired());
        // Exactly this one message: a failed read must not also be announced as an empty list,
        // which would tell the user that there are no records.
        EXPECT_EQ(opened, std::vector<std::string>{"The data could not be opened."});
        ASSERT_TRUE(page->HasForm(form));
        EXPECT_FALSE(enabled(*page, form, "btnOk"));
        // Neither name is contained in the other, so the customer round cannot be satisfied by an
        // entry that the contract round left in the log.
        EXPECT_NE(
            h->AppLog().find(std::string(form) == kContracts ? "Contract_Select" : "Cust_Select"),
            std::string::npos);
        // Both rounds share one harness, so the setting is taken back before the next picker is
        // opened.
        fault.FailAt(0);
    }
}

}  // namespace

// A TEST_P runs only for the parameters its fixture is instantiated with, and no other line here
// does that; the argument must remain the name of the fixture class.
VELMORA_ON_BOTH_ENGINES(ContractPickersTest);

}  // namespace velmora::rental
