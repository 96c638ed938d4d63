// The check-in screen as the user meets it: its openers and the picker, a closed contract
// shown without a write, arrival figures typed and saved, refusals that keep the form, the
// two questions before closing, the rights, and a receipt taken from the screen.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/TransCredits.h"
#include "core/Balances.h"
#include "core/MainModule.h"
#include "platform/http/headless_driver.h"
#include "rental/CheckIn.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;

constexpr const char* kForm = TCheckIN::kFormName;

// Branch 1, customer Badr (7, credit limit 10000). Contract 50 is out: vehicle 1234ABC
// (rented) handed over 2024-03-01 09:00 at 10000 km, back 2024-03-05 09:00, 4 days at 100,
// 100 km a day, 0.5 an extra km. Contract 60 (vehicle 5678DEF, available) is checked in,
// contract 70 deleted. Branch 2 has a contract 50 of its own.
class CheckInScreenTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        for (auto [plate, status] : {std::pair{"1234ABC", 1}, {"5678DEF", 0}}) {
            test::InsertModelRow(conn(), "Vehicles",
                                 {{"Vehicle_id", std::string(plate)},
                                  {"Branch_id", 1},
                                  {"Maker_id", 1},
                                  {"Model_id", 1},
                                  {"Year_id", 2020},
                                  {"Status_id", status},
                                  {"Current_km", 10000}});
        }
        for (int branch : {1, 2}) {
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", branch},
                                  {"Cust_id", 7},
                                  {"Cust_name", std::string(branch == 1 ? "Badr" : "Other")},
                                  {"Debits_max", db::Money::fromInt(10000)}});
        }
        contract(1, 50, "1234ABC");
        contract(1, 60, "5678DEF", 1);
        contract(1, 70, "1234ABC", 0, 1);
        contract(2, 50, "1234ABC");
        for (int branch : {1, 2}) {
            for (int id : {50, 60}) core::UpdateContractTotals(conn(), branch, id);
            core::UpdateCustomerTotals(conn(), branch, 7);
        }
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }
    void contract(int branch, int id, const char* plate, int checkedIn = 0, int deleted = 0) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", branch},
                              {"Contract_id", id},
                              {"Cust_id", 7},
                              {"Vehicle_id", std::string(plate)},
                              {"Rate_id", 0},
                              {"Freq", 4},
                              {"Rate", 100},
                              {"Out_date", 20240301},
                              {"Out_Time", 900},
                              {"In_date", 20240305},
                              {"In_time", 900},
                              {"Out_Km", 10000},
                              {"Km_Allow", 100},
                              {"Km_Cost", db::Money::fromTicks(5000)},
                              {"Fuel_out", 80},
                              {"Arrival_date", checkedIn ? 20240305 : 0},
                              {"Arrival_Km", checkedIn ? 10300 : 0},
                              {"Check_in", checkedIn},
                              {"Deleted", deleted}});
    }
    std::int64_t scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
    db::Money money(const std::string& sql) { return conn().query(sql).scalar().asMoney(); }

    // The session's settings as the general settings hold them by default.
    static void settings() {
        auto& m = core::UniMainModule();
        m.SetupData.UseDayCheck = true;
        m.SetupData.Calc_After_DayEnd = 4;
    }
    std::unique_ptr<Page> open(test::Language language, std::function<void()> opener,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, [opener = std::move(opener)] {
            settings();
            opener();
        });
        if (said) *said = shown;
        return page;
    }
    std::unique_ptr<Page> openContract(test::Language language, std::int64_t contract) {
        return open(language, [contract] { CheckInContract(contract); });
    }
    static bool enabled(Page& page, const std::string& component) {
        return page.Props(kForm, component)["enabled"].get<bool>();
    }
    // Arrival as typed on the panel, then the change the page sends when the edit is left.
    static void arrive(Page& page, const std::string& date, const std::string& time,
                       const std::string& km) {
        page.Type(kForm, "btn_Arrival_date_", date);
        page.Fire(kForm, "btn_Arrival_date_", "change");
        page.Type(kForm, "xArrival_time", time);
        page.Fire(kForm, "xArrival_time", "change");
        page.Type(kForm, "xArrival_Km", km);
        page.Fire(kForm, "xArrival_Km", "change");
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(CheckInScreenTest, OpenersOfferTheContractsStillOut) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, [] { CheckIN(); });
        ASSERT_TRUE(page->HasForm("ContractSelect"));
        // 60 is checked in and 70 deleted: only 50 is offered.
        const auto offered = page->Send({{"form", page->FormId("ContractSelect")},
                                         {"component", "dbgContracts"},
                                         {"event", "rows"},
                                         {"from", 0},
                                         {"count", 10}})
                                 .body["rows"];
        EXPECT_EQ(offered.size(), 1u);
        page->Put("ContractSelect", "dbgContracts", 0);
        page->Fire("ContractSelect", "dbgContracts", "change");
        page->Click("ContractSelect", "btnOk");
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "xContract_id"), "50");
        EXPECT_EQ(page->Text(kForm, "xCustName"), "Badr");
        EXPECT_EQ(page->Text(kForm, "lblxFreq"), language == test::Arabic ? "عدد الأيام" : "Days");
        EXPECT_EQ(
            page->Text(kForm, "xVehicleName").find(language == test::Arabic ? "تويوتا" : "Toyota"),
            0u);

        // Cancelling the picker opens nothing; no contract opens nothing.
        page = open(language, [] { CheckIN(); });
        page->Click("ContractSelect", "btnCancel");
        EXPECT_FALSE(page->HasForm(kForm));
        page = open(language, [] { CheckInContract(0); });
        EXPECT_FALSE(page->HasForm(kForm));

        // Without the right to open the screen neither opener shows anything.
        h->user = test::TestUser{.rights = {{"Check_in", false}}};
        for (const auto& opener :
             std::vector<std::function<void()>>{CheckIN, [] { CheckInContract(50); }}) {
            std::vector<std::string> said;
            page = open(language, opener, &said);
            EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
            EXPECT_FALSE(page->HasForm("ContractSelect"));
            EXPECT_FALSE(page->HasForm(kForm));
        }
        h->user = test::TestUser{};
    }
}

// Viewing writes nothing: a closed or deleted contract is shown as stored with its panel
// shut, and the arrival defaults of an open one stay in the unsaved row.
TEST_P(CheckInScreenTest, OpeningWritesNothing) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const auto before = h->Snapshot();
        for (int id : {60, 70}) {
            auto page = openContract(language, id);
            ASSERT_TRUE(page->HasForm(kForm));
            EXPECT_FALSE(enabled(*page, "P3"));
            EXPECT_FALSE(enabled(*page, "btnCheckIN"));
            page->Click(kForm, "btnClose");
            EXPECT_FALSE(page->HasForm(kForm));
        }
        auto page = openContract(language, 60);
        EXPECT_EQ(page->Text(kForm, "xArrival_Km"), "10300");
        // An edit of the shut panel sent anyway is not taken.
        page->Type(kForm, "xArrival_Km", "10400");
        page->Click(kForm, "btnSave_db1");
        page->TakeMessageTexts();

        page = openContract(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_TRUE(enabled(*page, "P3"));
        EXPECT_FALSE(page->Text(kForm, "btn_Arrival_date_").empty());
        EXPECT_FALSE(page->Text(kForm, "xArrival_time").empty());
        page->Click(kForm, "btnClose");
        EXPECT_EQ(h->Snapshot(), before);

        // A user who may only look sees the contract without the defaults.
        h->user = test::TestUser{.rights = {{"Check_in", true, false, false, false}}};
        page = openContract(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "btn_Arrival_date_"), "");
        h->user = test::TestUser{};
    }
}

// Late by 30 hours (back 2024-03-05 09:00, arrived 2024-03-06 15:00), more than 4 hours past
// a whole day: 2 extra days. 10700 km against 10000 + 4 x 100 + 2 x 100 allowed: 100 extra.
TEST_P(CheckInScreenTest, ArrivalIsShownThenSaved) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = openContract(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        arrive(*page, "6-3-2024", "15:00", "10700");
        EXPECT_EQ(page->Text(kForm, "xExtra_days"), "2");
        EXPECT_EQ(page->Text(kForm, "xExtra_Km"), "100");
        EXPECT_EQ(page->Text(kForm, "xNetCost"), "650.00");
        page->Type(kForm, "Bar2", "40");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        ASSERT_TRUE(page->HasForm(kForm));

        const auto row = conn()
                             .query(
                                 "SELECT Arrival_date, Arrival_time, Arrival_Km, Fuel_in, "
                                 "Extra_days, Extra_days_cost, Extra_Km, Extra_Km_cost, Debits, "
                                 "Check_in FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50")
                             .rows.at(0);
        EXPECT_EQ(row[0].asInt(), 20240306);
        EXPECT_EQ(row[1].asInt(), 1500);
        EXPECT_EQ(row[2].asInt(), 10700);
        EXPECT_EQ(row[3].asInt(), 40);
        EXPECT_EQ(row[4].asInt(), 2);
        EXPECT_EQ(row[5].asMoney(), db::Money::fromInt(200));
        EXPECT_EQ(row[6].asInt(), 100);
        EXPECT_EQ(row[7].asMoney(), db::Money::fromInt(50));
        EXPECT_EQ(row[8].asMoney(), db::Money::fromInt(650));
        EXPECT_EQ(row[9].asInt(), 0);  // saved, not closed
        // With the 400 of the closed contract 60.
        EXPECT_EQ(money("SELECT Debits FROM Customers WHERE Branch_id = 1 AND Cust_id = 7"),
                  db::Money::fromInt(1050));
        // The stored totals show once saved; the vehicle is still out.
        EXPECT_EQ(page->Text(kForm, "xNetCost"), "650.00");
        EXPECT_EQ(scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '1234ABC'"), 1);

        // A payment at check-in is taken once: its edit is shut on the next opening.
        page->Type(kForm, "xCheckin_Paid", "200");
        page->Fire(kForm, "xCheckin_Paid", "change");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM Vouchers WHERE Branch_id = 1 AND Contract_id = 50 "
                         "AND Deleted = 0"),
                  1);
        page = openContract(language, 50);
        EXPECT_TRUE(page->Props(kForm, "xCheckin_Paid")["readOnly"].get<bool>());
        EXPECT_FALSE(page->Text(kForm, "xTransIN_id").empty());
        EXPECT_EQ(page->Text(kForm, "xNetCost"), "450.00");

        conn().execute("DELETE FROM Vouchers");
        conn().execute(
            "UPDATE Contracts SET Arrival_date = 0, Arrival_Km = 0, Extra_days = 0, "
            "Extra_days_cost = 0, Extra_time = 0, Extra_time_cost = 0, Extra_Km = 0, "
            "Extra_Km_cost = 0, Checkin_Paid = 0, TransIN_id = 0, Fuel_in = NULL "
            "WHERE Branch_id = 1 AND Contract_id = 50");
        core::UpdateContractTotals(conn(), 1, 50);
        core::UpdateCustomerTotals(conn(), 1, 7);
    }
}

// What the screen shows before saving follows the arrival as the save will compute it: the
// stored 400 moved by the days charged, the extras and the discount.
TEST_P(CheckInScreenTest, PreviewFollowsTheArrival) {
    struct Case {
        const char* what;
        const char* date;
        const char* time;
        const char* km;
        const char* disc1;  // typed after the arrival, or none
        const char* disc2;
        const char* net;
    };
    const std::vector<Case> cases = {
        {"late, with extra km", "6-3-2024", "15:00", "10700", nullptr, nullptr, "650.00"},
        {"on the day, earlier", "5-3-2024", "08:00", "10400", nullptr, nullptr, "400.00"},
        {"two days early", "3-3-2024", "09:00", "10100", nullptr, nullptr, "200.00"},
        {"a percentage", "6-3-2024", "15:00", "10700", "10", nullptr, "585.00"},
        {"an amount", "6-3-2024", "15:00", "10700", nullptr, "130", "520.00"},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            auto page = openContract(language, 50);
            ASSERT_TRUE(page->HasForm(kForm));
            arrive(*page, c.date, c.time, c.km);
            for (auto [edit, text] : {std::pair{"xDisc_1", c.disc1}, {"xDisc_2", c.disc2}}) {
                if (!text) continue;
                page->Type(kForm, edit, text);
                page->Fire(kForm, edit, "change");
            }
            EXPECT_EQ(page->Text(kForm, "xNetCost"), c.net);
            if (c.disc2) {
                EXPECT_EQ(page->Text(kForm, "xDisc_1"), "20");
            }
        }
    }
}

// Each refusal keeps the form with the values typed, says why, and writes nothing.
TEST_P(CheckInScreenTest, RefusalsKeepTheForm) {
    struct Case {
        const char* what;
        const char* date;
        const char* km;
        const char* english;
        const char* arabic;
    };
    const std::vector<Case> cases = {
        {"before hand-over", "29-2-2024", "10500", "Incorrect value of arrival date.",
         "تاريخ الوصول غير صحيح."},
        {"no reading", "5-3-2024", "0", "Incorrect arrival KM value.",
         "عداد كيلومتر العودة غير صحيح."},
        {"the reading at hand-over", "5-3-2024", "10000",
         "Check-in KM must be greater than check-out KM.",
         "عداد كيلومتر العودة يجب أن يكون أكبر من عداد كيلومتر الذهاب."},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            auto page = openContract(language, 50);
            ASSERT_TRUE(page->HasForm(kForm));
            arrive(*page, c.date, "10:00", c.km);
            const auto before = h->Snapshot();
            page->Click(kForm, "btnSave_db1");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{language == test::Arabic ? c.arabic : c.english});
            ASSERT_TRUE(page->HasForm(kForm));
            EXPECT_EQ(page->Text(kForm, "xArrival_Km"), c.km);
            EXPECT_EQ(h->Snapshot(), before);
            // Closing saves the typed values first: refused alike, and nothing is asked.
            page->Click(kForm, "btnCheckIN");
            EXPECT_FALSE(page->Dialog().has_value());
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{language == test::Arabic ? c.arabic : c.english});
            EXPECT_TRUE(enabled(*page, "P3"));
            EXPECT_EQ(h->Snapshot(), before);
        }
    }
}

// Closing asks first (the credit limit when the balance passes it, then whether to finish)
// and writes only after Yes to both: the contract closed, the vehicle back with its reading.
TEST_P(CheckInScreenTest, ClosingAsksThenCloses) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const bool ar = language == test::Arabic;
        const std::string limit =
            ar ? "حد الإئتمان لايسمح بإنهاء عقد الإيجار."
               : "Maximum allowed credits for customer is not enough to finish the contract.";
        const std::string finish = ar ? "سيتم إنهاء عقد الإيجار واستلام السيارة المؤجرة."
                                      : "Attempt to finish this contract.";
        struct Step {
            int creditLimit;
            std::vector<std::string> answers;  // to the questions, in the order asked
            std::vector<const std::string*> asked;
            bool closes;
        };
        const std::vector<Step> steps = {
            {10000, {"no"}, {&finish}, false},
            {0, {"no"}, {&limit}, false},
            {0, {"yes", "no"}, {&limit, &finish}, false},
            {0, {"yes", "yes"}, {&limit, &finish}, true},
        };
        for (const auto& s : steps) {
            conn().execute("UPDATE Customers SET Debits_max = ? WHERE Branch_id = 1",
                           {db::Money::fromInt(s.creditLimit)});
            auto page = openContract(language, 50);
            ASSERT_TRUE(page->HasForm(kForm));
            // Typed and not yet saved: the closing saves it first.
            arrive(*page, "6-3-2024", "15:00", "10700");
            page->Click(kForm, "btnCheckIN");
            const auto saved = h->Snapshot();
            for (std::size_t i = 0; i < s.answers.size(); ++i) {
                auto box = page->Dialog();
                ASSERT_TRUE(box.has_value());
                // The question dialog adds its own "Are you sure?".
                EXPECT_EQ((*box)["text"].get<std::string>().rfind(*s.asked[i], 0), 0u)
                    << (*box)["text"];
                page->Answer(s.answers[i]);
            }
            EXPECT_FALSE(page->Dialog().has_value());
            EXPECT_EQ(scalar("SELECT Arrival_Km FROM Contracts WHERE Branch_id = 1 AND "
                             "Contract_id = 50"),
                      10700);
            test::WriteRowTemplate(*page, "428", "428 contract {db.Branch_id}/{db.Contract_id}");
            page->Click(kForm, "btncheckINPrint");
            if (!s.closes) {
                // An open contract has no check-in sheet yet.
                EXPECT_EQ(test::PrintedCount(*page), 0);
                EXPECT_EQ(h->Snapshot(), saved);
                EXPECT_TRUE(enabled(*page, "P3"));
                continue;
            }
            EXPECT_NE(test::LastPrintedText(*page).find("428 contract 1/50"), std::string::npos);
            EXPECT_TRUE(page->HasForm("FormUrlView"));
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            const auto row = conn()
                                 .query(
                                     "SELECT Check_in, In_user, In_Branch FROM Contracts WHERE "
                                     "Branch_id = 1 AND Contract_id = 50")
                                 .rows.at(0);
            EXPECT_EQ(row[0].asInt(), 1);
            EXPECT_EQ(row[1].asInt(), 1);
            EXPECT_EQ(row[2].asInt(), 1);
            const auto car =
                conn()
                    .query(
                        "SELECT Status_id, Current_km FROM Vehicles WHERE Vehicle_id = '1234ABC'")
                    .rows.at(0);
            EXPECT_EQ(car[0].asInt(), 0);
            EXPECT_EQ(car[1].asInt(), 10700);
            EXPECT_FALSE(enabled(*page, "P3"));
            EXPECT_FALSE(enabled(*page, "btnCheckIN"));
            // The other branch's contract 50 is untouched.
            EXPECT_EQ(scalar("SELECT Check_in FROM Contracts WHERE Branch_id = 2 AND "
                             "Contract_id = 50"),
                      0);
        }
        conn().execute(
            "UPDATE Contracts SET Check_in = 0, Arrival_date = 0, Arrival_Km = 0 WHERE "
            "Branch_id = 1 AND Contract_id = 50");
        conn().execute("UPDATE Vehicles SET Status_id = 1 WHERE Vehicle_id = '1234ABC'");
        core::UpdateContractTotals(conn(), 1, 50);
        core::UpdateCustomerTotals(conn(), 1, 7);
    }
}

TEST_P(CheckInScreenTest, RightsAreCheckedOnTheServer) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // Open but not edit: neither saving nor closing writes.
        h->user = test::TestUser{.rights = {{"Check_in", true, false, false, false}}};
        auto page = openContract(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        const auto before = h->Snapshot();
        arrive(*page, "6-3-2024", "15:00", "10700");
        page->Click(kForm, "btnSave_db1");
        page->Click(kForm, "btnCheckIN");
        EXPECT_FALSE(page->Dialog().has_value());
        const auto said = page->TakeMessageTexts();
        ASSERT_FALSE(said.empty());
        for (const auto& text : said) EXPECT_EQ(text, test::PermissionRefusal(language));
        EXPECT_EQ(h->Snapshot(), before);
        h->user = test::TestUser{};
    }
}

// A receipt for what the contract still owes opens from the screen; once it is saved and
// closed, the screen shows the contract's new balance.
TEST_P(CheckInScreenTest, CollectOpensAReceiptForTheContract) {
    auto page = openContract(test::English, 50);
    ASSERT_TRUE(page->HasForm(kForm));
    page->Click(kForm, "btnCancel_db1");  // the arrival defaults dropped; the form closes
    EXPECT_FALSE(page->HasForm(kForm));
    conn().execute("UPDATE Contracts SET Arrival_date = 20240305 WHERE Contract_id = 50");
    page = openContract(test::English, 50);
    ASSERT_TRUE(page->HasForm(kForm));
    EXPECT_EQ(page->Text(kForm, "xNetCost"), "400.00");
    page->Click(kForm, "btnCollect");
    ASSERT_TRUE(page->HasForm("TransCredits"));
    EXPECT_EQ(page->Text("TransCredits", "xCust_id"), "7");
    EXPECT_EQ(page->Text("TransCredits", "cmdb_Rate_id").rfind("50 ", 0), 0u);
    page->Type("TransCredits", "xCredits", "150");
    page->Click("TransCredits", "btnSave_db1");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    page->Click("TransCredits", "btnClose");
    EXPECT_FALSE(page->HasForm("TransCredits"));
    EXPECT_EQ(page->Text(kForm, "xNetCost"), "250.00");
}

VELMORA_ON_BOTH_ENGINES(CheckInScreenTest);

}  // namespace
}  // namespace velmora::rental
