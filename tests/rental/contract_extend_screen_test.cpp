// The extension screen as the user meets it: the opener and the picker, the contract's
// labels, an extension typed and saved, a refusal that keeps the form, and the rights.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Balances.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"
#include "platform/http/headless_driver.h"
#include "rental/ContractExtend.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;

// The extension form's name comes from its class, so renaming it there needs no change here. The
// picker's name, ContractSelect, is spelled out where it is used.
constexpr const char* kForm = TContractExtend::kFormName;

// Branch 1, customer Badr (7). Contract 50 is out on vehicle 1234ABC: handed over
// 2024-03-01 for 4 days at 100, back on 2024-03-05. Contract 60 is checked in.
class ContractExtendScreenTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, not this one. Without
        // this check the inserts below would still run.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        test::InsertModelRow(conn(), "Vehicles",
                             {{"Vehicle_id", std::string("1234ABC")},
                              {"Branch_id", 1},
                              {"Maker_id", 1},
                              {"Model_id", 1},
                              {"Year_id", 2020},
                              {"Status_id", 1}});
        test::InsertModelRow(conn(), "Customers",
                             {{"Branch_id", 1},
                              {"Cust_id", 7},
                              {"Cust_name", std::string("Badr")},
                              {"Debits_max", db::Money::fromInt(10000)}});
        // The two contracts share customer, vehicle, dates and terms and differ only in Check_in,
        // so whether the picker offers one of them rests on that column.
        for (auto [id, checkedIn] : {std::pair{50, 0}, {60, 1}}) {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", 1},
                                  {"Contract_id", id},
                                  {"Cust_id", 7},
                                  {"Vehicle_id", std::string("1234ABC")},
                                  {"Rate_id", 0},
                                  {"Freq", 4},
                                  {"Rate", 100},
                                  {"Out_date", 20240301},
                                  {"In_date", 20240305},
                                  {"In_dateH", library::ConvertIntDate(20240305)},
                                  {"Check_in", checkedIn},
                                  {"Deleted", 0}});
            // The rows are inserted without totals, so these are worked out here: 4 days at 100
            // give Debits of 400, the base of the 640 expected after saving. The customer's totals
            // follow once both contracts have theirs.
            core::UpdateContractTotals(conn(), 1, id);
        }
        core::UpdateCustomerTotals(conn(), 1, 7);
        h = std::make_unique<ModuleHarness>();
        // The harness works on the same database as conn(), so a test can drive the screen and
        // then read the result back with plain SQL.
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The fixture object outlives TearDown, and h with it. Resetting it here lets the harness
        // go before the base class takes down what it set up.
        h.reset();
        ScreenTest::TearDown();
    }
    // Takes a single value. The Extend_rent queries need no WHERE, because the test that saves
    // extensions deletes its row before the next language starts.
    db::Value stored(const std::string& sql) { return conn().query(sql).scalar(); }

    // The opener, and contract 50 chosen in the picker.
    std::unique_ptr<Page> open(test::Language language, std::vector<std::string>* said = nullptr) {
        // What ExtendRent showed the user is handed back through said. If no picker appeared, as
        // when the right is missing, the page is returned as it stands, so callers must check for
        // the form before using it.
        auto page = h->Page(language);
        auto shown = h->Run(*page, [] { ExtendRent(); });
        if (said) *said = shown;
        if (!page->HasForm("ContractSelect")) return page;
        // Asking for ten rows leaves room for contract 60 to turn up if the picker stopped leaving
        // out checked-in contracts.
        const auto offered = page->Send({{"form", page->FormId("ContractSelect")},
                                         {"component", "dbgContracts"},
                                         {"event", "rows"},
                                         {"from", 0},
                                         {"count", 10}})
                                 .body["rows"];
        // This is EXPECT because the fatal ASSERT macros need a function returning void, and
        // open() returns the page. A wrong count is reported and the run goes on.
        EXPECT_EQ(offered.size(), 1u) << "the contract still out only";
        // Row 0 is contract 50, the only one offered. The row has to be chosen before OK is
        // clicked, since the form that opens takes its contract from that choice.
        page->Put("ContractSelect", "dbgContracts", 0);
        page->Fire("ContractSelect", "dbgContracts", "change");
        page->Click("ContractSelect", "btnOk");
        return page;
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(ContractExtendScreenTest, AnExtensionTypedAndSavedMovesTheReturn) {
    // Splits a yyyymmdd number into day-month-year as a user would type it. By this arithmetic
    // 14450824 becomes 24-8-1445, with no leading zero on the month.
    const auto h2 = library::ConvertIntDate(20240305);
    const std::string hijriReturn = std::to_string(h2 % 100) + "-" +
                                    std::to_string(h2 / 100 % 100) + "-" +
                                    std::to_string(h2 / 10000);
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const bool arabic = language == test::Arabic;
        auto page = open(language);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "XCustName"), "Badr");
        EXPECT_EQ(page->Text(kForm, "xInDate"), "05-03-2024");
        // Searched for rather than compared, so the label may carry more about the vehicle than
        // its plate.
        EXPECT_NE(page->Text(kForm, "XVehicles").find("1234ABC"), std::string::npos);
        EXPECT_EQ(page->Text(kForm, "xFreq"), "1");
        EXPECT_EQ(page->Text(kForm, "lblxFreq"), arabic ? "عدد الأيام" : "Days");
        EXPECT_EQ(page->Text(kForm, "lblxRate"), arabic ? "سعر اليوم" : "Day rate");

        // A date past the planned return is refused in the session's language; the form
        // stays with what was typed.
        const auto before = h->Snapshot();
        // 6 March is one day past the planned return of 5 March, the smallest step that must be
        // refused. The change event is fired separately because typing alone does not stand for
        // leaving the field.
        page->Type(kForm, "btn_Trans_date_", "6-3-2024");
        page->Fire(kForm, "btn_Trans_date_", "change");
        page->Type(kForm, "xRate", "120");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{
                      arabic ? "تاريخ الحركة غير صحيح. يجب ألا يتعدى تاريخ عودة السيارة المتوقع."
                             : "Incorrect transaction date. The date must not pass the expected "
                               "check-in date."});
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(h->Snapshot(), before);

        // Typed in the Hijri calendar: the Gregorian date follows.
        page->Type(kForm, "btn_Trans_dateH_", hijriReturn);
        page->Fire(kForm, "btn_Trans_dateH_", "change");
        page->Type(kForm, "xFreq", "2");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_FALSE(page->HasForm(kForm)) << "saved once, the screen closes";
        EXPECT_EQ(stored("SELECT In_date FROM Contracts WHERE Contract_id = 50").asInt(), 20240307);
        EXPECT_EQ(stored("SELECT Trans_Date FROM Extend_rent").asInt(), 20240305);
        EXPECT_EQ(stored("SELECT Trans_DateH FROM Extend_rent").asInt(),
                  library::ConvertIntDate(20240305));
        // The contract's own 400 plus 2 extra days at 120, which is 240, gives 640. The return
        // moves by the same 2 days, from 5 to 7 March.
        EXPECT_EQ(stored("SELECT Debits FROM Contracts WHERE Contract_id = 50").asMoney(),
                  db::Money::fromInt(640));
        // Puts contract 50 back to its planned return and recomputes both totals after the delete,
        // so the second language starts from 400 again and not from 640.
        conn().execute("DELETE FROM Extend_rent");
        conn().execute("UPDATE Contracts SET In_date = 20240305 WHERE Contract_id = 50");
        core::UpdateContractTotals(conn(), 1, 50);
        core::UpdateCustomerTotals(conn(), 1, 7);
    }
}

// A new extension is the only row of its dataset: its labels follow the contract's period
// and its total follows what is typed, before anything is saved.
TEST_P(ContractExtendScreenTest, ANewExtensionShowsItsPeriodAndTotal) {
    const struct {
        int period;
        const char *number, *rate;
    } cases[] = {{0, "Days", "Day rate"}, {1, "Months", "Month rate"}, {2, "Years", "Year rate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        // Changes the period under the contract before the screen opens, because the labels are
        // taken from the contract at opening. Nothing is saved in this loop, so there is nothing
        // to undo between cases.
        conn().execute("UPDATE Contracts SET Rate_id = ? WHERE Contract_id = 50", {c.period});
        auto page = open(test::English);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "lblxFreq"), c.number);
        EXPECT_EQ(page->Text(kForm, "lblxRate"), c.rate);
        // The count already stands at 1, but no rate has been typed, so the total is zero.
        EXPECT_EQ(page->Text(kForm, "xTotalCost"), "0.00");
        page->Type(kForm, "xRate", "120.5");
        page->Fire(kForm, "xRate", "change");
        page->Type(kForm, "xFreq", "3");
        page->Fire(kForm, "xFreq", "change");
        // 3 periods at 120.50 make 361.50. The total ignores the kind of period, so the same
        // figure holds for days, months and years.
        EXPECT_EQ(page->Text(kForm, "xTotalCost"), "361.50");
    }
}

TEST_P(ContractExtendScreenTest, WithoutTheRightNothingOpensOrSaves) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        h->user = test::TestUser{.rights = {{"Contract_Extend", false}}};
        std::vector<std::string> said;
        auto page = open(language, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        // With the right refused, open() returns before it reaches the picker, so neither of the
        // two forms may exist.
        EXPECT_FALSE(page->HasForm("ContractSelect"));
        EXPECT_FALSE(page->HasForm(kForm));

        // The right taken away while the screen is open: the save is refused.
        h->user = test::TestUser{};
        page = open(language);
        ASSERT_TRUE(page->HasForm(kForm));
        const auto before = h->Snapshot();
        // Replaces the rights held by the running module, not those of the user it was opened for.
        // The refusal therefore has to come from a check made at save, as the one at opening has
        // already passed.
        h->Module(*page).Rights = {{.ScreenKey = TContractExtend::kScreenKey}};
        // These values would be accepted from a user with the right: the date is the planned
        // return itself and the rate is above one. That leaves the missing right as the only
        // ground for refusal.
        page->Type(kForm, "btn_Trans_date_", "5-3-2024");
        page->Fire(kForm, "btn_Trans_date_", "change");
        page->Type(kForm, "xRate", "120");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(h->Snapshot(), before);
        h->user = test::TestUser{};
    }
}

// TEST_P bodies run only for the parameters an instantiation supplies, so the tests above depend
// on this line.
VELMORA_ON_BOTH_ENGINES(ContractExtendScreenTest);

}  // namespace
}  // namespace velmora::rental
