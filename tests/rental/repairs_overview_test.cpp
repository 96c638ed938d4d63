// The maintenance overview: one row per vehicle of the session's branch and repair date with
// the exact cost of that day's repairs, what a row opens, and who may open it.

#include <gtest/gtest.h>

#include "core/MainModule.h"
#include "platform/http/headless_driver.h"
#include "rental/Repairs1.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kForm = TRepairs1::kFormName;

db::Money M(const char* amount) {
    return db::Money::parseOrThrow(amount);
}

// Branch 1: Toyota Corolla 2020 "1111AAA" with three repairs on 2024-03-05 and one on
// 2024-04-10; Nissan Sunny 2019 "2222BBB" without repairs. Branch 2: "3333CCC" with a repair.
// Branch 3 has no vehicle.
class RepairsOverviewTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // When the base has skipped or failed, no rows are inserted and h stays null; resetting a
        // null pointer in TearDown is harmless.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الرئيسي', 'Main'), "
            "(2, 'جدة', 'Jeddah'), (3, 'الدمام', 'Dammam')");
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), "
            "(2, 'نيسان', 'Nissan')");
        // Both models have number 1, each under its own maker. A model is known only by maker and
        // number together, so a lookup by Model_id alone would mix up Corolla and Sunny.
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(1, 1, 'كورولا', 'Corolla'), (2, 1, 'صني', 'Sunny')");
        vehicle("1111AAA", 1, 1, 2020);
        vehicle("2222BBB", 1, 2, 2019);
        vehicle("3333CCC", 2, 1, 2021);
        // Half a tick rounds to even per line: 0 and 0.0002, never 0.0003 or 0.0004.
        repair("1111AAA", 1, 20240305, "2", "150");
        // 0.5 x 0.0001 is 0.00005 and goes to 0; the next line's 2.5 x 0.0001 is 0.00025 and goes
        // to 0.0002, so the day comes to 300.0002. Summing first would add 0.0003, and rounding
        // ties upwards 0.0004.
        repair("1111AAA", 2, 20240305, "0.5", "0.0001");
        repair("1111AAA", 3, 20240305, "2.5", "0.0001");
        repair("1111AAA", 4, 20240410, "1", "85.25");
        repair("3333CCC", 1, 20240305, "1", "999");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness, which works on this test's database, goes before the base fixture takes
        // that database down.
        h.reset();
        ScreenTest::TearDown();
    }
    // The model number is fixed at 1, so the maker alone decides which model the vehicle gets.
    void vehicle(const char* plate, int branch, int maker, int year) {
        test::InsertModelRow(conn(), "Vehicles",
                             {{"Vehicle_id", std::string(plate)},
                              {"Branch_id", branch},
                              {"Maker_id", maker},
                              {"Model_id", 1},
                              {"Year_id", year}});
    }
    // The caller chooses the repair's number, which has to be new for that vehicle. Quantity and
    // cost come as text, so fractions such as 0.0001 arrive exactly.
    void repair(const char* plate, int id, int date, const char* qty, const char* cost) {
        test::InsertModelRow(conn(), "Repairs",
                             {{"Vehicle_id", std::string(plate)},
                              {"Trans_id", id},
                              {"Trans_Date", date},
                              {"Item_id", 1},
                              {"Qty", M(qty)},
                              {"Cost", M(cost)}});
    }

    // Returns the page even if the overview refused to open, so callers look at HasForm. The
    // messages of the attempt replace the previous ones in said.
    std::unique_ptr<Page> open(test::Language language) {
        auto page = h->Page(language);
        said = h->Run(*page, [] { ShowRepairs(); });
        return page;
    }
    // Asks for the grid's rows as a browser would, so the tests see formatted text in the page's
    // language and not field values. A single request for 100 rows covers the few vehicles used
    // here.
    static Rows rows(Page& page) {
        auto body = page.Send({{"form", page.FormId(kForm)},
                               {"component", "DBGrid1"},
                               {"event", "rows"},
                               {"from", 0},
                               {"count", 100}})
                        .body["rows"];
        Rows out;
        for (const auto& r : body) {
            std::vector<std::string> row;
            for (const auto& cell : r) row.push_back(cell);
            out.push_back(row);
        }
        return out;
    }
    // Looks up the open form to reach its dataset and hooks. The form has to be open: the pointer
    // is used without a check.
    static TRepairs1& form(Page& page) {
        return *ModuleHarness::Module(page).Session().FindForm<TRepairs1>();
    }

    // A test that needs another user sets it on the harness before it calls open().
    std::unique_ptr<ModuleHarness> h;
    std::vector<std::string> said;
};

TEST_P(RepairsOverviewTest, OneRowPerVehicleAndRepairDateWithItsExactCost) {
    for (auto language : test::kBothLanguages) {
        const bool ar = language == test::Arabic;
        SCOPED_TRACE(ar ? "arabic" : "english");
        auto page = open(language);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_TRUE(said.empty());
        const std::string corolla =
            ar ? "[1111AAA] تويوتا - كورولا (2020)" : "[1111AAA] Toyota - Corolla (2020)";
        const std::string sunny =
            ar ? "[2222BBB] نيسان - صني (2019)" : "[2222BBB] Nissan - Sunny (2019)";
        // Two dates of one vehicle are two rows; a vehicle without repairs one empty row;
        // branch 2's vehicle is not listed.
        const Rows expected = {
            {corolla, M("300.0002").toString(), ar ? "2024/03/05" : "05/03/2024"},
            {corolla, M("85.25").toString(), ar ? "2024/04/10" : "10/04/2024"},
            {sunny, "", ""},
        };
        EXPECT_EQ(rows(*page), expected);

        // The grid shows text only, so the dataset is read as well. The last row belongs to the
        // vehicle without repairs, whose cost and date must be null and not a 0 that would look
        // like a free repair.
        auto& ds = *form(*page).db1;
        ds.First();
        EXPECT_EQ(ds.FieldByName("TotalCost").AsMoney(), M("300.0002"));
        EXPECT_EQ(ds.FieldByName("TrDate").AsInteger(), 20240305);
        ds.Last();
        EXPECT_TRUE(ds.FieldByName("TotalCost").IsNull());
        EXPECT_TRUE(ds.FieldByName("TrDate").IsNull());
    }
}

TEST_P(RepairsOverviewTest, RefreshShowsRepairsAddedMeanwhile) {
    auto page = open(test::English);
    // Inserted behind the open page, through the test's own connection, so the grid can learn of
    // it only by reading again.
    repair("2222BBB", 1, 20240501, "3", "10.5");
    page->Click(kForm, "btnRefresh");
    const Rows now = rows(*page);
    // Still three rows: the repair fills the empty row of its vehicle and does not add a fourth.
    // Its cost is 3 x 10.5 = 31.5.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[2], (std::vector<std::string>{"[2222BBB] Nissan - Sunny (2019)",
                                                M("31.5").toString(), "01/05/2024"}));
}

TEST_P(RepairsOverviewTest, ARowOpensTheHistoryOfItsVehicle) {
    auto page = open(test::English);
    std::vector<std::string> opened;
    // Replaces the step that opens the history, so the test records the plate it is given and
    // needs no second form.
    form(*page).ShowHistory = [&opened](const std::string& plate) { opened.push_back(plate); };
    // Selecting takes two steps, the row index and then its change event. Row 2 is the vehicle
    // without repairs, which must open its history as well; the double click and the button lead
    // to the same hook.
    page->Put(kForm, "DBGrid1", 2);
    page->Fire(kForm, "DBGrid1", "change");
    page->Fire(kForm, "DBGrid1", "dblclick");
    page->Put(kForm, "DBGrid1", 0);
    page->Fire(kForm, "DBGrid1", "change");
    page->Click(kForm, "btnOk");
    EXPECT_EQ(opened, (std::vector<std::string>{"2222BBB", "1111AAA"}));

    page->Click(kForm, "btnCancel");
    EXPECT_FALSE(page->HasForm(kForm));
}

TEST_P(RepairsOverviewTest, ABranchWithoutVehiclesSaysSoAndOpensNothing) {
    // Set before open() creates the page. The branch exists, so the message is about its missing
    // vehicles.
    h->user = test::TestUser{.branch = 3};
    for (auto language : test::kBothLanguages) {
        auto page = open(language);
        EXPECT_FALSE(page->HasForm(kForm));
        EXPECT_EQ(said,
                  (std::vector<std::string>{language == test::Arabic ? "لاتوجد سجلات للسيارات."
                                                                     : "No vehicle records."}));
    }
}

TEST_P(RepairsOverviewTest, WithoutTheRightNothingOpens) {
    // The first flag after the screen key is the one taken away. The other three stay on, which
    // shows that they do not open the overview by themselves.
    h->user = test::TestUser{.rights = {{"Repairs_1", false, true, true, true}}};
    for (auto language : test::kBothLanguages) {
        auto page = open(language);
        EXPECT_FALSE(page->HasForm(kForm));
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
    }
    // The right on the history is not the right on the overview.
    h->user = test::TestUser{.rights = {{"Repairs_2", false, false, false, false}}};
    auto page = open(test::English);
    EXPECT_TRUE(page->HasForm(kForm));
}

TEST_P(RepairsOverviewTest, OpeningTwiceBringsTheOpenOverviewToTheFront) {
    auto page = open(test::English);
    page->Click(kForm, "btnRefresh");
    // The second call has to find the form already open and finish without a message; Run's result
    // replaces what the first opening left in said.
    said = h->Run(*page, [] { ShowRepairs(); });
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(page->HasForm(kForm));
}

// Calls the summing directly, without a screen. The result is keyed by plate and date, so a
// vehicle without repairs has no entry at all, while the overview gives it an empty row. The 999
// of branch 2 must not appear.
TEST_P(RepairsOverviewTest, CostsAreSummedPerVehicleAndDateOnTheBranch) {
    const RepairCosts costs = BranchRepairCosts(conn(), 1);
    const RepairCosts expected = {
        {{"1111AAA", 20240305}, M("300.0002")},
        {{"1111AAA", 20240410}, M("85.25")},
    };
    EXPECT_EQ(costs, expected);
    EXPECT_TRUE(BranchRepairCosts(conn(), 3).empty());
}

}  // namespace

VELMORA_ON_BOTH_ENGINES(RepairsOverviewTest);

}  // namespace velmora::rental
