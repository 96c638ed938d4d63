/*
 * Checks the report catalogue at three levels. Query tests seed a small two-branch rental
 * database, turn a report key and filters into SQL with BuildCatalogueQuery, run it as clerk 9 and
 * compare the rows. Plain tests with no database cover day counting, refusals and bound
 * parameters. Screen tests reuse the same seed but drive the report form through a headless page:
 * choose a row, tick boxes, press Print, then read the messages or the text of the PDF. The
 * expected values hang on the seeded dates, readings and amounts, so a change to the seed ripples
 * through the whole suite.
 */
#include "reports/RepGeneric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "library/R27_Dates.h"
#include "platform/http/headless_driver.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/pdf_tools.h"
#include "support/screen_test.h"

namespace velmora::reports {
namespace {

using test::ModuleHarness;
using Keys = std::vector<std::string>;

constexpr const char* kForm = TRepGenric::kFormName;
// A fixed day, 20 March 2024, stands in for the clock, so that vehicle ages and the
// due-before-today rows come out the same on whatever day the query tests run.
constexpr std::int32_t kToday = 20240320;

// Branch 1 (users 9 and 10 assigned) and branch 2 (user 10).
//   vehicles 111AAA (branch 1, owner 1, rented, added 2024-01-01), 222BBB (branch 1, owner 2,
//   available, added 2023-12-31), 999ZZZ (branch 2, owner 1, available)
//   contracts 1-1 Zaid 111AAA out 03-01 back 03-05, km 1000..1500, checked in, 300
//             1-2 Adam 111AAA out 03-10 back 03-12, km 1600..1700, checked in, to branch 2
//             1-3 Basem 222BBB out 02-29, due 2099, open
//             1-4 Zaid 222BBB out 03-02, deleted
//             2-1 branch 2's customer 3 on 999ZZZ, out 03-01, checked in
//   vouchers 1-0-1 Zaid 03-01 by 9, 1-0-2 Adam 03-10 by 10, 1-1-3 Basem 03-11 by 9,
//            2-0-1 branch 2's customer 3 by 10
//   a repair of 111AAA from 03-06 to 03-09
class CatalogueTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be tested for here; otherwise the seeding would go on over a connection that may not
        // be ready.
        if (IsSkipped() || HasFailure()) return;
        Seed();
    }

    void row(const char* table, std::map<std::string, db::Value> values) {
        test::InsertModelRow(conn(), table, values);
    }
    // Amounts are parsed from decimal text rather than given as floating point numbers, and a
    // mistyped amount in the seed throws instead of being stored as something else.
    static db::Money money(const char* text) { return db::Money::parseOrThrow(text); }

    // Rows that others refer to by number, such as branches, users, owners, makers and models, go
    // in before the vehicles, contracts and vouchers that use those numbers.
    void Seed() {
        row("Branches", {{"Branch_id", 1}, {"Name_a", "الرئيسي"}, {"Name_e", "Main"}});
        row("Branches", {{"Branch_id", 2}, {"Name_a", "الشمال"}, {"Name_e", "North"}});
        row("secUsers", {{"User_id", 9}, {"User_name", "clerk"}});
        row("secUsers", {{"User_id", 10}, {"User_name", "cashier"}});
        // User 9 has branch 1 only, while user 10 has both. The overlap on branch 1 is what would
        // double its contracts if a report joined to the assignments without narrowing to the
        // session's user. Only the first pair spells out its type; the loop takes the type of the
        // list from it.
        for (auto [branch, user] : {std::pair{1, 9}, {1, 10}, {2, 10}}) {
            row("Branch_user", {{"Branch_id", branch}, {"User_id", user}});
        }
        row("Owners", {{"Owner_id", 1}, {"Name_a", "صالح"}, {"ID_number", "1001"}});
        row("Owners", {{"Owner_id", 2}, {"Name_a", "فهد"}, {"ID_number", "1002"}});
        row("LMaker", {{"Item_id", 1}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 1}, {"Name_a", "كورولا"}, {"Name_e", "Corolla"}});
        struct Vehicle {
            const char* plate;
            int branch, owner, status, added;
        };
        // The dates added sit on either side of a year end, 31 December 2023 and 1 January 2024,
        // so the two ages must differ by exactly one day. Owner 1 has a vehicle in each branch,
        // which lets the owner cases show the effect of the branch.
        for (const Vehicle& v :
             {Vehicle{"111AAA", 1, 1, 1, 20240101}, Vehicle{"222BBB", 1, 2, 0, 20231231},
              Vehicle{"999ZZZ", 2, 1, 0, 20230101}}) {
            row("Vehicles", {{"Vehicle_id", v.plate},
                             {"Branch_id", v.branch},
                             {"Owner_id", v.owner},
                             {"Maker_id", 1},
                             {"Model_id", 1},
                             {"Year_id", 2022},
                             {"Status_id", v.status},
                             {"Added_Date", v.added}});
        }
        struct Customer {
            int branch;
            long long id;
            const char* name;
            const char* debits;
            const char* credits;
        };
        // Customer number 3 exists in both branches, so a number alone does not identify a
        // customer; the branch is part of the key. One customer has a debit balance, one a credit
        // balance and the other two are at zero, which the Creditors and Debitors cases rely on.
        for (const Customer& c :
             {Customer{1, 3, "Zaid", "150", "0"}, Customer{1, 7, "Adam", "0", "40"},
              Customer{1, 5, "Basem", "0", "0"}, Customer{2, 3, "Other", "0", "0"}}) {
            // The branch goes into the identity number to keep it distinct: customer 3 of branch 1
            // gets 103, and customer 3 of branch 2 gets 203.
            row("Customers", {{"Branch_id", c.branch},
                              {"Cust_id", c.id},
                              {"Cust_name", c.name},
                              {"Debits", money(c.debits)},
                              {"Credits", money(c.credits)},
                              {"ID_number", std::to_string(c.branch * 100 + c.id)},
                              {"License_id", std::to_string(c.branch * 100 + c.id)}});
        }
        struct Contract {
            int branch, id;
            long long cust;
            const char* plate;
            int out, in, arrival, outKm, arrivalKm, checkIn, deleted, toBranch;
            const char* debits;
        };
        // Each contract is there to sit on one side of a condition. 1-3 goes out on 29 February,
        // one day before the period used below; 1-4 goes out inside that period but is deleted;
        // 1-2 is the only one sent to another branch. 1-1 and 1-2 share a vehicle, leaving a gap
        // of five days and 100 km between them.
        for (const Contract& c :
             {Contract{1, 1, 3, "111AAA", 20240301, 20240305, 20240305, 1000, 1500, 1, 0, 0, "300"},
              Contract{1, 2, 7, "111AAA", 20240310, 20240312, 20240312, 1600, 1700, 1, 0, 2, "200"},
              Contract{1, 3, 5, "222BBB", 20240229, 20991231, 0, 500, 0, 0, 0, 0, "100"},
              Contract{1, 4, 3, "222BBB", 20240302, 20240303, 0, 600, 0, 0, 1, 0, "0"},
              Contract{2, 1, 3, "999ZZZ", 20240301, 20240302, 20240302, 100, 200, 1, 0, 0, "50"}}) {
            // A zero arrival date or reading in the table above is stored as NULL, which is how
            // 1-3 and 1-4 appear as not returned. The same amount goes into Debits and Credits, so
            // 1-1 has 300 in both.
            row("Contracts", {{"Branch_id", c.branch},
                              {"Contract_id", c.id},
                              {"Cust_id", c.cust},
                              {"Vehicle_id", c.plate},
                              {"Out_date", c.out},
                              {"In_date", c.in},
                              {"Arrival_date", c.arrival ? db::Value(c.arrival) : db::Value()},
                              {"Out_Km", c.outKm},
                              {"Arrival_Km", c.arrivalKm ? db::Value(c.arrivalKm) : db::Value()},
                              {"Check_in", c.checkIn},
                              {"Deleted", c.deleted},
                              {"ToBranch_id", c.toBranch},
                              {"Debits", money(c.debits)},
                              {"Credits", money(c.debits)}});
        }
        struct Voucher {
            int branch, type, id, date;
            long long cust;
            int contract;
            const char* debits;
            const char* credits;
            int user;
        };
        // The number restarts for each branch, so 1-0-1 and 2-0-1 both have Trans_id 1. Within
        // branch 1 the numbers differ even across types, which lets the tests name a voucher by
        // branch and number without its type.
        for (const Voucher& v : {Voucher{1, 0, 1, 20240301, 3, 1, "0", "300", 9},
                                 Voucher{1, 0, 2, 20240310, 7, 2, "0", "100", 10},
                                 Voucher{1, 1, 3, 20240311, 5, 0, "20", "0", 9},
                                 Voucher{2, 0, 1, 20240301, 3, 1, "0", "50", 10}}) {
            row("Vouchers", {{"Branch_id", v.branch},
                             {"Trans_type", v.type},
                             {"Trans_id", v.id},
                             {"Trans_Date", v.date},
                             {"Cust_id", v.cust},
                             {"Contract_id", v.contract},
                             {"Debits", money(v.debits)},
                             {"Credits", money(v.credits)},
                             {"Pay_mode", 0},
                             {"User_id", v.user}});
        }
        // The repair lies inside the gap between the two contracts of 111AAA, 5 to 10 March, so
        // parked days and repair days overlap and have to be counted separately.
        row("Repairs", {{"Vehicle_id", "111AAA"},
                        {"Trans_id", 1},
                        {"Trans_Date", 20240306},
                        {"Trans_EndDate", 20240309}});
    }

    // The session of clerk 9 in branch 1.
    static CatalogueSession Clerk() { return {1, 9, kToday, false}; }

    // Builds and runs the query under the same clerk session. A refusal is recorded as a failure
    // carrying the report key, but it does not stop the test, so the query is still run and a
    // second failure may follow from the first.
    db::Result Run(const std::string& key, const CatalogueFilters& f = {}) {
        const auto q = BuildCatalogueQuery(key, f, Clerk());
        EXPECT_EQ(q.message, 0) << key;
        return RunCatalogueQuery(conn(), key, q, Clerk());
    }
    // The rows as "a-b" of two columns (or one), sorted.
    static Keys Rows(const db::Result& r, const char* a, const char* b = nullptr) {
        // A list rather than a set, so that a row returned twice stays visible as a difference
        // from the expected rows.
        Keys out;
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::string k = r.at(i, a).asText();
            if (b) k += "-" + r.at(i, b).asText();
            out.push_back(k);
        }
        // Sorting makes the comparison independent of the order in which a report or a database
        // engine returns its rows. The order is that of text, so expected lists must be written in
        // text order as well.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(CatalogueTest, FiltersSelectTheRowsOfEachReport) {
    struct Case {
        const char* what;
        const char* report;
        CatalogueFilters filters;
        // The columns that name a row in the result. When the second is null the first stands
        // alone: Vehicle_id and Out_date give 111AAA-20240301, Vehicle_id by itself gives 111AAA.
        const char* a;
        const char* b;
        Keys rows;
    };
    // Both ends fall on days with a contract: 1-1 and 2-1 go out on 1 March and 1-2 on 10 March.
    // An exclusive comparison at either end would lose at least one of them.
    CatalogueFilters period;
    period.date = true;
    period.from = 20240301;
    period.to = 20240310;
    CatalogueFilters branch2;
    branch2.branch = true;
    branch2.branchId = 2;
    // If these dates were applied in spite of the box, only 1-1 and 2-1 would remain, as 1-2 goes
    // out on 10 March and 1-3 on 29 February.
    CatalogueFilters untickedDate;  // dates set, box left unticked: no condition
    untickedDate.from = untickedDate.to = 20240301;
    CatalogueFilters user9;
    user9.user = true;
    user9.userId = 9;
    CatalogueFilters user9On11 = user9;
    user9On11.date = true;
    user9On11.from = user9On11.to = 20240311;
    // Several customers typed as one comma-separated text. Numbers 3 and 7 match vouchers 1-1 and
    // 1-2 and also 2-1, because branch 2 has its own customer 3; adding the branch below removes
    // that last one.
    CatalogueFilters numbers;
    numbers.customer = true;
    numbers.customerNumbers = "3,7";
    CatalogueFilters numbersBranch1 = numbers;
    numbersBranch1.branch = true;
    numbersBranch1.branchId = 1;
    // The lower-case text has to be found in Adam, which starts with a capital. Zaid has both
    // letters but not next to each other, so it must stay out.
    CatalogueFilters name;
    name.customer = true;
    name.customerName = "ad";
    CatalogueFilters chosen;
    chosen.customer = true;
    chosen.customerId = 5;
    CatalogueFilters vehicle;
    vehicle.vehicle = true;
    vehicle.plate = "222BBB";
    CatalogueFilters owner1;
    owner1.owner = true;
    owner1.ownerId = 1;
    // Owner 1 does have a vehicle in branch 2 with a checked-in contract, 999ZZZ, yet the expected
    // list is empty: clerk 9 is not assigned to that branch, and ticking it must not widen what
    // the clerk sees.
    CatalogueFilters owner1Branch2 = owner1;
    owner1Branch2.branch = true;
    owner1Branch2.branchId = 2;

    // The reports differ in reach, and the cases pin that down. Rented_cars_in_period with no
    // filter shows 2-1 although clerk 9 is not assigned to branch 2, while Most_rented_cars,
    // Cars_credits and Owner_Balance keep to the clerk's branches. Car_used_between_contracts
    // pairs 1-1 with 1-2; for 222BBB the only later contract is deleted, so there is no pair to
    // list.
    const Case cases[] = {
        {"not deleted, every branch",
         "Rented_cars_in_period",
         {},
         "Branch_id",
         "Contract_id",
         {"1-1", "1-2", "1-3", "2-1"}},
        {"both days of the range count, the day before does not",
         "Rented_cars_in_period",
         period,
         "Branch_id",
         "Contract_id",
         {"1-1", "1-2", "2-1"}},
        {"branch", "Rented_cars_in_period", branch2, "Branch_id", "Contract_id", {"2-1"}},
        {"an unticked date range adds nothing",
         "Rented_cars_in_period",
         untickedDate,
         "Branch_id",
         "Contract_id",
         {"1-1", "1-2", "1-3", "2-1"}},
        // Users 9 and 10 share branch 1: each contract once, not once per user.
        {"checked in, the user's own branches",
         "Most_rented_cars",
         {},
         "Vehicle_id",
         "Out_date",
         {"111AAA-20240301", "111AAA-20240310"}},
        {"checked in, the user's own branches",
         "Cars_credits",
         {},
         "Vehicle_id",
         "Out_date",
         {"111AAA-20240301", "111AAA-20240310"}},
        {"a branch the user is not assigned to",
         "Cars_credits",
         branch2,
         "Vehicle_id",
         nullptr,
         {}},
        {"owner",
         "Owner_Balance",
         owner1,
         "Vehicle_id",
         "Out_date",
         {"111AAA-20240301", "111AAA-20240310"}},
        {"owner and the vehicles' branch",
         "Owner_Balance",
         owner1Branch2,
         "Vehicle_id",
         nullptr,
         {}},
        {"user", "Daily_income_user", user9, "User_id", "Trans_id", {"9-1", "9-3"}},
        {"user and day", "Daily_income_user", user9On11, "User_id", "Trans_id", {"9-3"}},
        {"customer numbers",
         "Financial_Transactions",
         numbers,
         "Branch_id",
         "Trans_id",
         {"1-1", "1-2", "2-1"}},
        {"customer numbers and branch",
         "Financial_Transactions",
         numbersBranch1,
         "Branch_id",
         "Trans_id",
         {"1-1", "1-2"}},
        {"customer name, any case",
         "Financial_Transactions",
         name,
         "Branch_id",
         "Trans_id",
         {"1-2"}},
        {"chosen customer", "Financial_Transactions", chosen, "Branch_id", "Trans_id", {"1-3"}},
        {"the session's branch, sent to another",
         "Cars_Out_Branch",
         {},
         "Branch_id",
         "Contract_id",
         {"1-2"}},
        {"due before today",
         "Contracts_Not_Extended",
         {},
         "Branch_id",
         "Contract_id",
         {"1-1", "1-2", "1-4", "2-1"}},
        {"credit balance", "Creditors", {}, "Branch_id", "Cust_id", {"1-7"}},
        {"debit balance", "Debitors", {}, "Branch_id", "Cust_id", {"1-3"}},
        {"status 0", "Available_cars", {}, "Vehicle_id", nullptr, {"222BBB", "999ZZZ"}},
        {"next contract not deleted and out after the return",
         "Car_used_between_contracts",
         {},
         "Contract_id_1",
         "Contract_id_2",
         {"1-2"}},
        {"vehicle", "Car_used_between_contracts", vehicle, "Contract_id_1", nullptr, {}},
        {"vehicle", "Operating_Cars", vehicle, "Vehicle_id", nullptr, {"222BBB"}},
        {"key is matched ignoring case", "OWNERS", {}, "Owner_id", nullptr, {"1", "2"}},
    };
    for (const Case& c : cases) {
        // Two cases may share a description, so the report key is put in front of it to tell
        // failures apart.
        SCOPED_TRACE(std::string(c.report) + ": " + c.what);
        EXPECT_EQ(Rows(Run(c.report, c.filters), c.a, c.b), c.rows);
    }
}

TEST_P(CatalogueTest, DayCountsAreRealDayDifferences) {
    // Across a leap February and a year end.
    const auto ages = Run("Cars_Age");
    // Collected by plate, so the checks do not depend on the order of the rows.
    std::map<std::string, std::string> age;
    for (std::size_t i = 0; i < ages.size(); ++i) {
        age[ages.at(i, "Vehicle_id").asText()] = ages.at(i, "_age").asText();
    }
    // From 1 January: 30 days to the end of the month, 29 in the leap February and 20 in March
    // make 79. Subtracting the dates as plain integers would give 219. The vehicle added a day
    // earlier, in the previous year, comes to 80.
    EXPECT_EQ(age["111AAA"], "79");
    EXPECT_EQ(age["222BBB"], "80");

    const auto op = Run("Operating_Cars");
    ASSERT_EQ(Rows(op, "Vehicle_id"), (Keys{"111AAA", "222BBB", "999ZZZ"}));
    std::map<std::string, std::vector<std::string>> days;
    for (std::size_t i = 0; i < op.size(); ++i) {
        // A missing count is turned into a dash, so that NULL cannot pass for a zero. The lambda
        // reads the row of the current loop step.
        auto text = [&](const char* c) {
            return op.at(i, c).isNull() ? std::string("-") : op.at(i, c).asText();
        };
        days[op.at(i, "Vehicle_id").asText()] = {text("contract_Days"), text("Park_Days"),
                                                 text("Repairs_Days")};
    }
    // 4 + 2 days rented, 5 parked between them, 3 in repair.
    EXPECT_EQ(days["111AAA"], (std::vector<std::string>{"6", "5", "3"}));
    // Its only later contract is deleted, and the open one is not counted: nothing to show.
    EXPECT_EQ(days["222BBB"], (std::vector<std::string>{"-", "-", "-"}));
    // One contract, out on 1 March and back on 2 March, gives one day. With no second contract and
    // no repair the other two columns are NULL rather than zero.
    EXPECT_EQ(days["999ZZZ"], (std::vector<std::string>{"1", "-", "-"}));

    const auto pair = Run("Car_used_between_contracts");
    // Stops the test here if the pair is missing, since the next check reads row 0.
    ASSERT_EQ(pair.size(), 1u);
    // The second contract starts at 1600 km and the first ended at 1500, so 100 km were driven
    // between them.
    EXPECT_EQ(pair.at(0, "Diff").asInt(), 100);
}

// A parameterized suite needs an instantiation before its tests run. The screen fixture derived
// from this one counts as a suite of its own, which is why it has its own line at the end.
VELMORA_ON_BOTH_ENGINES(CatalogueTest);

TEST(CatalogueDays, WholeDaysBetweenDates) {
    EXPECT_EQ(DaysBetween(20231231, 20240101), 1);
    // The same two calendar days are two days apart in 2024, which has a 29 February, and one day
    // apart in 2023.
    EXPECT_EQ(DaysBetween(20240228, 20240301), 2);
    EXPECT_EQ(DaysBetween(20230228, 20230301), 1);
    // The sign is kept: when the second date is the earlier one, the result is negative and not an
    // absolute distance.
    EXPECT_EQ(DaysBetween(20240310, 20240301), -9);
    // A Hijri date counts by its Gregorian twin.
    EXPECT_EQ(DaysBetween(library::ConvertIntDate(20240301), 20240305), 4);
    // Without a usable date there is no count at all. Zero stands for no date and 31 February is
    // not a day of the calendar; both give an empty optional, which a caller can tell from a true
    // difference of 0.
    EXPECT_EQ(DaysBetween(0, 20240305), std::nullopt);
    EXPECT_EQ(DaysBetween(20240231, 20240305), std::nullopt);
}

TEST(CatalogueFilters, RefusalsOfThePanelsShownOnly) {
    struct Case {
        const char* what;
        const char* report;
        CatalogueFilters filters;
        int message;
    };
    // Takes a function that sets a few fields on default filters and returns the result, so that
    // each case can state its ticks within the table.
    auto with = [](auto set) {
        CatalogueFilters f;
        set(f);
        return f;
    };
    // A tick without a value is refused only for date, branch, user and owner, and only where the
    // report has that panel. A vehicle or customer ticked with nothing chosen is accepted and adds
    // no condition. When several are incomplete, only one message comes back: with date and branch
    // both empty it is the date's.
    const Case cases[] = {
        {"date ticked, To missing", "Rented_cars_in_period",
         with([](auto& f) { f.date = true, f.from = 20240301; }), kNoDate},
        {"date ticked, From missing", "Financial_Transactions",
         with([](auto& f) { f.date = true, f.to = 20240301; }), kNoDate},
        {"date checked before branch", "Most_rented_cars",
         with([](auto& f) { f.date = true, f.branch = true; }), kNoDate},
        {"branch ticked, none chosen", "Cars_credits", with([](auto& f) { f.branch = true; }),
         kNoBranch},
        {"user ticked, none chosen", "Daily_income_user", with([](auto& f) { f.user = true; }),
         kNoUser},
        {"owner ticked, none chosen", "Owner_Balance", with([](auto& f) { f.owner = true; }),
         kNoOwner},
        {"owner balance has no user panel", "Owner_Balance", with([](auto& f) { f.user = true; }),
         0},
        {"ticks of panels a report does not show", "Cars",
         with([](auto& f) { f.branch = f.user = f.owner = f.date = true; }), 0},
        {"a vehicle ticked and none chosen adds nothing", "Operating_Cars",
         with([](auto& f) { f.vehicle = true; }), 0},
        {"customer ticked with nothing typed adds nothing", "Financial_Transactions",
         with([](auto& f) { f.customer = true; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.report) + ": " + c.what);
        const auto q = BuildCatalogueQuery(c.report, c.filters, {1, 9, kToday, false});
        EXPECT_EQ(q.message, c.message);
        // Message and SQL exclude each other: a refused query has no SQL to run by mistake, and an
        // accepted one has message 0 and some SQL.
        EXPECT_EQ(q.sql.empty(), c.message != 0);
    }
    // An unknown report key is an error in the calling code rather than something the user can
    // correct, so it throws instead of returning a message number.
    EXPECT_THROW(BuildCatalogueQuery("Contracts", {}, {}), std::invalid_argument);
}

TEST(CatalogueFilters, TypedValuesAreBoundNeverSql) {
    CatalogueFilters f;
    f.customer = true;
    // The quote would end a string literal if the name were pasted into the statement, and the
    // rest would then be read as a condition. None of it may turn up in the SQL text.
    f.customerName = "x' Or 1=1 --";
    f.date = true;
    f.from = 20240101;
    f.to = 20240131;
    const auto q = BuildCatalogueQuery("Financial_Transactions", f, {1, 9, kToday, false});
    EXPECT_EQ(q.sql.find("Or 1=1"), std::string::npos);
    // There must be one placeholder for each bound value; a value written straight into the text,
    // or one left without a place, would upset the balance. This counts question marks, so it
    // holds only while the SQL has none for other purposes.
    EXPECT_EQ(std::count(q.sql.begin(), q.sql.end(), '?'), static_cast<long>(q.params.size()));
}

// ---- the screen, through a session ----

class CatalogueScreenTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        h = std::make_unique<ModuleHarness>();
        // The harness is pointed at the database just seeded, and its user is the same clerk 9 of
        // branch 1 as in the query tests, so the expected rows carry over to the screen.
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the harness works on the database of the base
        // fixture, so it goes before that fixture is torn down.
        h.reset();
        CatalogueTest::TearDown();
    }

    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        // Run hands back the messages shown during the call; an empty list means the form opened
        // without a refusal. A failure here is only recorded, and the page is returned all the
        // same.
        EXPECT_TRUE(h->Run(*page, [] { ShowGenericReport(); }).empty());
        EXPECT_TRUE(page->HasForm(kForm));
        return page;
    }
    static TRepGenric& Form(http::HeadlessDriver& page) {
        return test::SessionFormOf<TRepGenric>(page);
    }
    // Finds the row by its key, so the tests do not depend on where a report stands in the tree.
    // If the key is absent the failure is recorded and -1 comes back, which Choose still passes on
    // to the page.
    static int RowOf(http::HeadlessDriver& page, const std::string& key) {
        auto& f = Form(page);
        for (int r = 0; r < static_cast<int>(f.tv1.RowCount()); ++r) {
            if (f.RowKey(r) == key) return r;
        }
        ADD_FAILURE() << "no row " << key;
        return -1;
    }
    static void Choose(http::HeadlessDriver& page, int row) {
        // The row has to be set before the double click is fired, because the event itself does
        // not say which row is meant.
        page.Put(kForm, "tv1", row);
        page.Fire(kForm, "tv1", "dblclick");
    }
    // A literal 0 as the row picks the integer overload, since an exact match beats a conversion
    // to string; that is how the group row is chosen below.
    static void Choose(http::HeadlessDriver& page, const std::string& key) {
        Choose(page, RowOf(page, key));
    }
    static std::vector<std::string> ShownPanels(http::HeadlessDriver& page) {
        std::vector<std::string> shown;
        for (const char* p :
             {"PF_Date", "PFBranch", "PFVechiles", "PfUser", "pfOwner", "pfCustomer"}) {
            // A panel whose properties do not mention visibility counts as shown. The result
            // follows the order of this list, so the expected panels in the cases must be written
            // in that order too.
            if (page.Props(kForm, p).value("visible", true)) shown.push_back(p);
        }
        return shown;
    }
    // The PDF the view form shows, read back as text.
    static std::string ShownPdf(http::HeadlessDriver& page) {
        if (!page.HasForm("FormUrlView")) return {};
        // The form holds only a file name; the PDF itself lies in the cache folder of the page's
        // session. The name is read before the form is closed, and closing it lets a later check
        // see whether a new print opened a view again.
        const std::string file = page.Props("FormUrlView", "URLFrame").value("file", "");
        const auto pdf = ModuleHarness::Module(page).Session().CacheFolder() / file;
        page.CloseForm("FormUrlView");
        return test::PdfText(pdf);
    }
    // Copies the report templates from the source tree into the storage root of this harness.
    // Tests that skip this step get the missing-template message on every print, and some use that
    // as a sign that printing was attempted. The copy does not descend into folders, so it expects
    // only files there.
    void InstallTemplates() {
        const auto to = h->tmp.path() / "files" / "Reports";
        std::filesystem::create_directories(to);
        for (const auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(VELMORA_SOURCE_DIR) / "files" / "Reports")) {
            std::filesystem::copy_file(e.path(), to / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(CatalogueScreenTest, ChoosingAReportShowsItsPanelsAndPrintsTheListsAtOnce) {
    struct Case {
        const char* key;
        std::vector<std::string> panels;
        bool printsAtOnce;
    };
    // Nineteen of the twenty reports. Customers is left out because choosing it opens a filter
    // dialog, which has a test of its own.
    const Case cases[] = {
        {"Owners", {}, true},
        {"Drivers", {}, true},
        {"Cars", {}, true},
        {"Branches", {}, true},
        {"Sponsor_List", {}, true},
        {"Available_cars", {}, true},
        {"Cars_Age", {}, true},
        {"Creditors", {}, true},
        {"Debitors", {}, true},
        {"Car_used_between_contracts", {"PFVechiles"}, false},
        {"Operating_Cars", {"PFVechiles"}, false},
        {"Contracts_Not_Extended", {}, false},
        {"Cars_Out_Branch", {}, false},
        {"Rented_cars_in_period", {"PF_Date", "PFBranch"}, false},
        {"Most_rented_cars", {"PF_Date", "PFBranch"}, false},
        {"Cars_credits", {"PF_Date", "PFBranch", "PFVechiles"}, false},
        {"Daily_income_user", {"PF_Date", "PfUser"}, false},
        {"Owner_Balance", {"PF_Date", "PFBranch", "pfOwner"}, false},
        {"Financial_Transactions", {"PF_Date", "PFBranch", "pfCustomer"}, false},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        EXPECT_EQ(Form(*page).tv1.RowCount(), 23u);  // three groups, twenty reports
        // No templates in this storage root: a print says so.
        const std::string missing =
            language == test::Arabic ? "لم يمكن تحميل ملف التقرير." : "Can't load report file.";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            Choose(*page, c.key);
            EXPECT_EQ(ShownPanels(*page), c.panels);
            // Messages are taken out as they are read, so each case sees only those caused by its
            // own choice.
            const auto messages = page->TakeMessageTexts();
            if (c.printsAtOnce) {
                ASSERT_EQ(messages.size(), 1u);
                // Only the beginning is compared, which leaves room for further detail after the
                // translated sentence.
                EXPECT_EQ(messages[0].rfind(missing, 0), 0u) << messages[0];
            } else {
                EXPECT_TRUE(messages.empty());
            }
        }
        // The user's box of the user's income starts ticked; a group row chooses nothing.
        Choose(*page, "Daily_income_user");
        EXPECT_TRUE(page->Props(kForm, "cbUser").value("checked", false));
        Choose(*page, 0);
        EXPECT_TRUE(ShownPanels(*page).empty());
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Choosing a group row also clears the earlier choice. Print then has no report to work on
        // and must do nothing at all, neither a message nor a view.
        EXPECT_EQ(Form(*page).CurrentReport(), "");
        page->Click(kForm, "btnPRint");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_FALSE(page->HasForm("FormUrlView"));
    }
}

TEST_P(CatalogueScreenTest, PrintRefusesEmptyFiltersWithTheirMessages) {
    struct Case {
        const char* key;
        const char* tick;
        const char* english;
        const char* arabic;
    };
    const Case cases[] = {
        {"Rented_cars_in_period", "chlbDate", "Please select Date", "من فضلك اختر التاريخ"},
        {"Rented_cars_in_period", "CBranch", "Please select branch No", "اختر  الفرع"},
        {"Daily_income_user", "cbUser", "You must select User", "يجب ان تختار اسم مستخدم"},
        {"Owner_Balance", "CbOwner", "You must select Owner", "يجب ادخال اسم المالك"},
    };
    // With the templates in place, the only message to expect is the refusal itself and not the
    // one about a missing report file.
    InstallTemplates();
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + " " + c.tick);
            // Choosing also has to reset the boxes. The second case takes the same report again
            // after the first ticked its date with no To date; were that tick still there, the
            // date message would come before the branch message expected here.
            Choose(*page, c.key);
            page->Check(kForm, c.tick, true);
            // Only the From date picked.
            h->Run(*page, [&] { Form(*page).SetFromDate(20240301); });
            page->Click(kForm, "btnPRint");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{language == test::Arabic ? c.arabic : c.english});
            EXPECT_FALSE(page->HasForm("FormUrlView"));
        }
    }
}

TEST_P(CatalogueScreenTest, RightsAreCheckedPerReport) {
    for (auto language : test::kBothLanguages) {
        // An entry with its flags off blocks that one report, while reports without an entry stay
        // open. The list is set anew for each language, because the end of the loop replaces it.
        h->user->rights = {{"Creditors", false, false, false, false}};
        auto page = Open(language);
        Choose(*page, "Creditors");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm("FormUrlView"));
        // A print sent after a refused choice is refused again.
        page->Click(kForm, "btnPRint");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm("FormUrlView"));
        Choose(*page, "Debitors");                      // others stay open
        const auto missing = page->TakeMessageTexts();  // the missing template
        // No templates are installed here, so the one message about the missing file proves that
        // Debitors got past the rights check and reached the printing step.
        ASSERT_EQ(missing.size(), 1u) << testing::PrintToString(missing);

        // This entry is for the form itself, not for a single report: without it nothing opens and
        // the refusal comes from ShowGenericReport.
        h->user->rights = {{kRepGenericKey, false, false, false, false}};
        auto refused = h->Page(language);
        EXPECT_EQ(h->Run(*refused, [] { ShowGenericReport(); }),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(refused->HasForm(kForm));
    }
}

TEST_P(CatalogueScreenTest, ReportsRenderInTheLanguageTicked) {
    InstallTemplates();
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "Arabic" : "English");
        auto page = Open(language);
        // The box starts in the language of the session and then decides the template,
        // independently of the language of the screen.
        EXPECT_EQ(page->Props(kForm, "ch_arabic").value("checked", false),
                  language == test::Arabic);
        Choose(*page, "Rented_cars_in_period");
        page->Check(kForm, "chlbDate", true);
        // The Arabic session picks From on the Hijri calendar: its Gregorian twin filters.
        h->Run(*page, [&] {
            Form(*page).SetFromDate(language == test::Arabic ? library::ConvertIntDate(20240301)
                                                             : 20240301);
            Form(*page).SetToDate(20240310);
        });
        // Both sessions must end with the same Gregorian number, whichever calendar the date was
        // picked on, since the contracts are stored with Gregorian dates.
        EXPECT_EQ(Form(*page).Filters().from, 20240301);
        EXPECT_FALSE(page->Text(kForm, "XFromH").empty());
        EXPECT_FALSE(page->Text(kForm, "XFrom").empty());
        page->Click(kForm, "btnPRint");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // The invisible marks that steer right-to-left text can fall between visible characters
        // and would keep a plain search from finding the values.
        const std::string text = test::WithoutDirectionMarks(ShownPdf(*page));
        // Customers, plates and amounts of the contracts out from 1 to 10 March: 1-1 with 300, 1-2
        // with 200 and branch 2's contract on 999ZZZ.
        for (const char* value : {"Zaid", "Adam", "111AAA", "999ZZZ", "300.00", "200.00"}) {
            EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
        }
        EXPECT_EQ(text.find("Basem"), std::string::npos);  // out on 02-29
        const bool arabicTemplate = text.find("السيارات المؤجرة") != std::string::npos;
        EXPECT_EQ(arabicTemplate, language == test::Arabic);

        // The other language by the check box.
        page->Check(kForm, "ch_arabic", language != test::Arabic);
        page->Click(kForm, "btnPRint");
        const std::string other = ShownPdf(*page);
        EXPECT_EQ(other.find("السيارات المؤجرة") != std::string::npos, language != test::Arabic);
    }
}

TEST_P(CatalogueScreenTest, EveryTemplateRendersInBothLanguages) {
    InstallTemplates();
    auto page = Open(test::English);
    // Walks the catalogue itself rather than a list kept here, so a report added to it is covered
    // without a change to this test.
    for (const auto& r : CatalogueReports()) {
        if (std::string(r.key) == "Customers") continue;  // through its dialog, below
        for (bool arabic : {true, false}) {
            SCOPED_TRACE(std::string(r.key) + (arabic ? " Arabic" : " English"));
            Choose(*page, r.key);
            page->Check(kForm, "ch_arabic", arabic);
            // This box starts ticked and no user is chosen here, so printing would be refused. The
            // panels are bits of one number, hence the mask.
            if (r.panels & kPanelUser) page->Check(kForm, "cbUser", false);
            // The lists printed at once in English, on choosing; the rest on Print.
            if (!r.printsAtOnce || arabic) page->Click(kForm, "btnPRint");
            EXPECT_TRUE(page->HasForm("FormUrlView"));
            // Comparing with an empty list, rather than asking whether it is empty, makes a
            // failure print the messages that came.
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{});
            // VELMORA_PRINTOUT_DIR keeps each report, to look at its pages.
            if (const char* kept = std::getenv("VELMORA_PRINTOUT_DIR");
                kept && page->HasForm("FormUrlView")) {
                const std::string file = page->Props("FormUrlView", "URLFrame").value("file", "");
                // The Arabic file takes the plain key and the English one an added e, as in
                // Owners.pdf and Ownerse.pdf, so the two do not overwrite each other. The target
                // folder must exist, as it is not created here.
                std::filesystem::copy_file(
                    ModuleHarness::Module(*page).Session().CacheFolder() / file,
                    std::filesystem::path(kept) /
                        (std::string(r.key) + (arabic ? "" : "e") + ".pdf"),
                    std::filesystem::copy_options::overwrite_existing);
            }
            while (page->HasForm("FormUrlView")) page->CloseForm("FormUrlView");
        }
    }
}

TEST_P(CatalogueScreenTest, CustomersPrintThroughTheCustomerFilter) {
    InstallTemplates();
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        Choose(*page, "Customers");
        ASSERT_TRUE(page->HasForm("CustListFilter"));
        // Cancelling the dialog must leave the report chosen, because Print right after it has to
        // open the same dialog again.
        page->CloseForm("CustListFilter");  // cancelled: nothing printed
        EXPECT_FALSE(page->HasForm("FormUrlView"));

        page->Click(kForm, "btnPRint");
        ASSERT_TRUE(page->HasForm("CustListFilter"));
        page->Check("CustListFilter", "C2", true);
        page->Type("CustListFilter", "xC2", "Za");
        page->Click("CustListFilter", "btnOK");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        const std::string text = ShownPdf(*page);
        EXPECT_NE(text.find("Zaid"), std::string::npos) << text;
        // The debit of 150 seeded for Zaid shows that the balance is printed along with the name.
        EXPECT_NE(text.find("150.00"), std::string::npos) << text;
        // The filter keeps to the session's branch and the name typed.
        EXPECT_EQ(text.find("Adam"), std::string::npos);
        EXPECT_EQ(text.find("Other"), std::string::npos);
    }
}

VELMORA_ON_BOTH_ENGINES(CatalogueScreenTest);

}  // namespace
}  // namespace velmora::reports
