/*
 * Checks that a condition's SQL text and its bound values stay in step as conditions are built,
 * joined and run. The first two tests compare text and parameters with no database. The fixture
 * then loads four vehicles through a fresh schema, and each case in the table becomes a Where
 * clause whose selected plates are compared as one string.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/Condition.h"
#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/schema/DbSchema.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

TEST(Condition, TextAndValuesTravelTogether) {
    EXPECT_TRUE(Condition().Empty());
    EXPECT_EQ(Condition().WhereSql(), "");
    EXPECT_EQ(Condition("  ").WhereSql(), "");
    EXPECT_EQ(Condition("A = ?", {1}).WhereSql(), " Where (A = ?)");
    // A "?" inside a literal is not a placeholder; a count that differs is refused.
    EXPECT_NO_THROW(Condition("Remarks = '?' And A = ?", {1}));
    EXPECT_THROW(Condition("A = ? And B = ?", {1}), std::invalid_argument);
    EXPECT_THROW(Condition("A = 1", {1}), std::invalid_argument);

    Condition a("A = ?", {1}), b("B = ?", {"x"}), c("C Between ? And ?", {3, 4});
    auto both = And(Or(a, b), c);
    EXPECT_EQ(both.Sql(), "((A = ?) Or (B = ?)) And (C Between ? And ?)");
    // Binding is by position, so joining must append values in placeholder order: the Or gives 1,
    // "x" and the And adds 3, 4.
    EXPECT_EQ(both.Params(), (db::Params{1, "x", 3, 4}));
    EXPECT_EQ(And(Condition(), a).Sql(), "A = ?");
    EXPECT_EQ(Or(a, Condition()).Params(), db::Params{1});

    Condition built;
    AddCriteria(Condition(), built, true);
    EXPECT_TRUE(built.Empty());
    // The first real criterion enters an empty target without a joiner; the false flag on the next
    // one gives the Or.
    AddCriteria(a, built, true);
    AddCriteria(b, built, false);
    EXPECT_EQ(built.Sql(), "(A = ?) Or (B = ?)");
    EXPECT_EQ(built.Params(), (db::Params{1, "x"}));
}

// The criteria helpers give the same conditions with their values bound, and refuse what
// their text forms refuse.
TEST(Condition, CriteriaHelpersBindTheirValues) {
    test::RecordingPresenter p;
    auto n = NumbersCondition("1,3 5-9", "Cust_id", false);
    EXPECT_EQ(n.Sql(), "((Cust_id = ?) Or (Cust_id = ?)) Or (Cust_id Between ? And ?)");
    EXPECT_EQ(n.Params(), (db::Params{1, 3, 5, 9}));
    EXPECT_THROW(NumbersCondition("1;2", "F", false), SilentAbort);
    EXPECT_THROW(NumbersCondition(" ", "F", true), SilentAbort);

    // Dates are read day first, so 1/2/2020 binds as the integer 20200201; a leading four-digit
    // year switches to year, month, day.
    auto d = DatesCondition("1/2/2020   5/2/2020", "F", false);
    EXPECT_EQ(d.Sql(), "F Between ? And ?");
    EXPECT_EQ(d.Params(), (db::Params{20200201, 20200205}));
    EXPECT_EQ(DatesCondition("2020/02/05", "F", true).Params(), db::Params{20200205});
    EXPECT_THROW(DatesCondition("1/1/2020 2/1/2020 3/1/2020", "F", false), SilentAbort);

    EXPECT_EQ(BranchCondition("C", 0, 4).Sql(), "C.Branch_id = ?");
    EXPECT_EQ(BranchCondition(" ", 7, 4).Params(), db::Params{7});
    auto v = VehicleCondition("O'Neil", "v");
    EXPECT_EQ(v.Sql(), "v.Vehicle_id = ?");
    EXPECT_EQ(v.Params(), db::Params{"O'Neil"});
}

class ConditionOnEngines : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip in the base SetUp returns only from that function, so this check keeps conn()
        // from being used without a connection.
        if (!conn_) return;  // skipped
        schema::CreateSchema(conn());
        // The rows cover each pairing of branch 1 or 2 with status 0 or 1 once, so And and Or give
        // different plates. The doubled quote stores O'N.
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Status_id, Year_id) VALUES "
            "('1A', 1, 0, 2019), ('2B', 1, 1, 2020), ('3C', 2, 0, 2021), ('O''N', 2, 1, 2022)");
    }
    // The plates the condition selects, in order.
    std::string Plates(const Condition& c) {
        // WhereSql brings its own leading space and is empty for an empty condition, which then
        // selects every row.
        auto r = conn().query(
            "SELECT Vehicle_id FROM Vehicles" + c.WhereSql() + " ORDER BY Vehicle_id", c.Params());
        std::string out;
        for (const auto& row : r.rows) out += (out.empty() ? "" : ",") + row[0].asText();
        return out;
    }
};

TEST_P(ConditionOnEngines, AndOrSelectWhatTheySay) {
    const Condition branch1 = BranchCondition("", 1, 9), available("Status_id = ?", {0});
    struct Case {
        const char* what;
        Condition condition;
        const char* plates;
    };
    // In "or inside and", lost parentheses would also let 2B through, although its year 2020 fails
    // the test. The last case would match all rows if its value were spliced into the text; bound,
    // it equals no plate.
    const Case cases[] = {
        {"none", Condition(), "1A,2B,3C,O'N"},
        {"and", And(branch1, available), "1A"},
        {"or", Or(branch1, available), "1A,2B,3C"},
        // Without its parentheses the Or would bind to the last condition only.
        {"or inside and",
         And(Or(VehicleCondition("2B", ""), VehicleCondition("3C", "")),
             Condition("Year_id > ?", {2020})),
         "3C"},
        {"numbers", NumbersCondition("2019 2021-2022", "Year_id", false), "1A,3C,O'N"},
        {"quote in a value", VehicleCondition("O'N", "Vehicles"), "O'N"},
        {"SQL in a value", VehicleCondition("x' Or '1'='1", ""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Plates(c.condition), c.plates) << c.what;
}

VELMORA_ON_BOTH_ENGINES(ConditionOnEngines);

}  // namespace
}  // namespace velmora::core
