/*
 * Checks the SQL functions for times and weekdays that the schema relies on, and that both engines
 * give the same answers. Each test creates the schema in a scratch database and calls the
 * functions from SELECT statements: first with literals, then with bound values, with columns, and
 * last over a long run of dates. The weekday numbers run from 1 for Saturday to 7 for Friday in
 * every function, and the library's calendar serves as the independent measure.
 */
#include <gtest/gtest.h>

#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "support/scratch.h"

using namespace velmora;
using db::Value;

class SchemaFunctionsTest : public test::BothEngines {
  protected:
    // The base opens the connection and leaves it empty when the engine is skipped, so the schema
    // is created only after that check.
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
    }
    // The expression becomes part of the statement, so it can call a function with literals or
    // NULL and needs no table.
    Value Eval(const std::string& expr) { return conn().query("SELECT " + expr).scalar(); }
};

TEST_P(SchemaFunctionsTest, GiveTheSameResultsOnEveryEngine) {
    struct Case {
        const char* expr;
        Value expected;
    };
    // 780 minutes are 13 hours, shown as 13:00 or 01:00p. The hour after midnight stays 00, so 5
    // gives 00:05a, and hours do not wrap at a day: 6000 gives 100:00. Zero and negative minutes
    // give an empty text. Dates are written as yyyymmdd, with the last argument of DateDayNo
    // choosing Hijri. Input out of range yields 0 or an empty text, but NULL yields NULL.
    const Case cases[] = {
        // minutes to "hh:mm", twelve-hour with a suffix when asked
        {"sp_IntToTimeStr(780, 1, 0)", "01:00p"},
        {"sp_IntToTimeStr(780, 1, 1)", "01:00م"},
        {"sp_IntToTimeStr(780, 0, 0)", "13:00"},
        {"sp_IntToTimeStr(5, 1, 0)", "00:05a"},
        {"sp_IntToTimeStr(5, 1, 1)", "00:05ص"},
        {"sp_IntToTimeStr(719, 1, 0)", "11:59a"},
        {"sp_IntToTimeStr(720, 1, 0)", "12:00p"},
        {"sp_IntToTimeStr(1439, 1, 0)", "11:59p"},
        {"sp_IntToTimeStr(6000, 0, 0)", "100:00"},
        {"sp_IntToTimeStr(0, 1, 0)", ""},
        {"sp_IntToTimeStr(-5, 0, 0)", ""},
        {"sp_IntToTimeStr(NULL, 1, 0)", nullptr},
        // 1 Saturday .. 7 Friday
        {"DayName(1, 0)", "Saturday"},
        {"DayName(4, 0)", "Tuesday"},
        {"DayName(7, 0)", "Friday"},
        {"DayName(1, 1)", "السبت"},
        {"DayName(3, 1)", "الاثنين"},
        {"DayName(7, 1)", "الجمعة"},
        {"DayName(0, 0)", ""},
        {"DayName(8, 1)", ""},
        {"DayName(NULL, 1)", nullptr},
        // dates
        {"DateDayNo(20240101, 0)", 3},
        {"DateDayName(20240101, 0, 0)", "Monday"},
        {"DateDayName(20240101, 0, 1)", "الاثنين"},
        {"DateDayNo(20240229, 0)", 6},
        {"DateDayNo(20000229, 0)", 4},
        {"DateDayNo(20230915, 0)", 7},
        {"DateDayNo(19000101, 0)", 3},
        {"DateDayNo(99991231, 0)", 7},
        {"DateDayNo(14450620, 1)", 3},
        {"DateDayName(14451230, 1, 0)", "Saturday"},
        // not a calendar day: no day number, no name
        {"DateDayNo(20230229, 0)", 0},
        {"DateDayNo(19000229, 0)", 0},
        {"DateDayNo(20240431, 0)", 0},
        {"DateDayNo(20241301, 0)", 0},
        {"DateDayNo(20240100, 0)", 0},
        {"DateDayNo(14450131, 1)", 0},
        {"DateDayNo(0, 0)", 0},
        {"DateDayNo(-20240101, 0)", 0},
        {"DateDayName(0, 0, 0)", ""},
        {"DateDayNo(NULL, 0)", nullptr},
    };
    for (const auto& c : cases) {
        Value got = Eval(c.expr);
        // NULL is tested first, because it has neither a text nor a number to compare; the type of
        // the expected value then chooses the comparison.
        if (c.expected.isNull()) {
            EXPECT_TRUE(got.isNull()) << c.expr;
        } else if (c.expected.type() == db::ValueType::Text) {
            EXPECT_EQ(got.asText(), c.expected.asText()) << c.expr;
        } else {
            EXPECT_EQ(got.asInt(), c.expected.asInt()) << c.expr;
        }
    }
}

TEST_P(SchemaFunctionsTest, HijriDatesFallOnTheWeekdayOfTheirGregorianTwin) {
    // Twins as the system's own date conversion stores them.
    const std::pair<int, int> twins[] = {
        {20240101, 14450620}, {20230719, 14450102}, {20230718, 14450101}, {20240706, 14451230},
        {19000101, 13170829}, {18821111, 13000101}, {20230915, 14450230}, {20230915, 14450301},
    };
    // 20230915 stands here twice, once as 30 of the second Hijri month and once as 1 of the third.
    // Both forms must fall on the same weekday.
    for (auto [gregorian, hijri] : twins) {
        auto r = conn().query("SELECT DateDayNo(?, 0), DateDayNo(?, 1)", {gregorian, hijri});
        // Two dates that were both rejected would agree on 0, so agreement alone proves nothing.
        EXPECT_NE(r.rows[0][0].asInt(), 0) << gregorian;
        EXPECT_EQ(r.rows[0][0].asInt(), r.rows[0][1].asInt()) << gregorian << " " << hijri;
    }
}

TEST_P(SchemaFunctionsTest, TakeTheirArgumentsFromColumns) {
    conn().execute(
        "INSERT INTO Contracts (Branch_id, Contract_id, Out_date, Out_dateH, Out_Time) VALUES "
        "(1, 1, 20240101, 14450620, 780)");
    // Arguments from columns carry the column's type and not a literal's. This matters on the
    // server, where a function is found by the types of its arguments. Branch_id is 1 and so reads
    // as Saturday.
    auto r = conn().query(
        "SELECT DateDayName(Out_date, 0, 0), DateDayName(Out_dateH, 1, 1), "
        "sp_IntToTimeStr(Out_Time, 1, 0), DayName(Branch_id, 0) FROM Contracts");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.rows[0][0].asText(), "Monday");
    EXPECT_EQ(r.rows[0][1].asText(), "الاثنين");
    EXPECT_EQ(r.rows[0][2].asText(), "01:00p");
    EXPECT_EQ(r.rows[0][3].asText(), "Saturday");
}

TEST_P(SchemaFunctionsTest, AgreeWithTheLibraryCalendarOverItsWholeRange) {
    // Days spread over the range where both directions of the conversion hold; every 29th
    // day moves through every weekday and every position in the month.
    conn().execute("CREATE TABLE twins (g INTEGER, h INTEGER, dayno INTEGER)");
    // One transaction keeps the more than two thousand inserts quick.
    db::Transaction tx(conn());
    int rows = 0;
    // 29 is four weeks and a day, so each step lands on the next weekday.
    for (std::int32_t g = 19000101; g <= 20761126; g = library::IncIntDateDays(g, 29)) {
        // Day 0 of the date value, 30 December 1899, was a Saturday.
        auto days = static_cast<std::int64_t>(library::IntToDate(g));
        // For example 1 January 1900 is day 2, and 2 % 7 + 1 gives 3, Monday.
        conn().execute("INSERT INTO twins VALUES (?, ?, ?)",
                       {g, library::ConvertIntDate(g), days % 7 + 1});
        ++rows;
    }
    tx.commit();
    // Guards the check below, which would also find no differences in an empty table.
    EXPECT_GT(rows, 2000);
    // The engine compares the rows itself, so the functions run on column values over the whole
    // range in one statement.
    EXPECT_EQ(conn()
                  .query("SELECT COUNT(*) FROM twins WHERE DateDayNo(g, 0) <> dayno "
                         "OR DateDayNo(h, 1) <> dayno")
                  .scalar()
                  .asInt(),
              0);
}

VELMORA_ON_BOTH_ENGINES(SchemaFunctionsTest);
