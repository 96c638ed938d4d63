/*
 * Pins down how loosely typed database values become integers, text, money and date parts, and
 * what comes back when a value does not convert. One table runs each input through three
 * converters, so a value can be usable in one and neutral in another: "12.5" is 0 as an integer
 * but 12.5 as currency. The date test feeds day numbers whose fraction is the time.
 */
#include "core/FieldValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::core {
namespace {

using db::Money;
using db::Value;

TEST(VariantValues, ConvertOrGiveTheirNeutralValue) {
    struct Case {
        Value v;
        std::int64_t asInt;
        const char* textOrZero;
        const char* currency;
    };
    // Numbers ignore surrounding spaces and text keeps them, but text of spaces alone counts as
    // empty and gives "0".
    const Case cases[] = {
        {Value(), 0, "0", "0"},
        {Value(" 42 "), 42, " 42 ", "42"},
        {Value("12.5"), 0, "12.5", "12.5"},
        {Value(Money::parseOrThrow("3.25")), 0, "3.25", "3.25"},
        {Value(7), 7, "7", "7"},
        {Value(0.5), 0, "0.5", "0.5"},
        {Value("abc"), 0, "abc", "0"},
        {Value("   "), 0, "0", "0"},
        {Value(std::string("5000000000")), 5000000000, "5000000000", "5000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.asText());
        EXPECT_EQ(VarToInt(c.v), c.asInt);
        EXPECT_EQ(VarTextOrZero(c.v), c.textOrZero);
        EXPECT_EQ(VarToCurrency(c.v), Money::parseOrThrow(c.currency));
    }
    EXPECT_EQ(VarTextOrZero(true), "TRUE");
    EXPECT_EQ(VarTextOrZero(false), "FALSE");
    EXPECT_EQ(VarToInt(Value(db::Bytes{1, 2})), 0);
}

TEST(VariantValues, TimeAndDayOfDateValues) {
    // 2024-03-05 is day 45356; 13:45:30 is 49530 seconds into it.
    const double day = 45356, time = 49530.0 / 86400;
    // 49530 seconds are 13 h (46800), 45 min (2700) and 30 s, packed as 13 * 10000 + 45 * 100 +
    // 30.
    EXPECT_EQ(TimeToIntHMS(day + time), 134530);
    EXPECT_EQ(TimeToIntHMS(time), 134530);
    EXPECT_EQ(TimeToIntHMS(-1 - time), 134530);  // the time of a negative value is its fraction
    EXPECT_EQ(TimeToIntHMS(day), 0);
    EXPECT_EQ(TimeToIntHMS(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TimeToIntHMS(1e12), 0);
    EXPECT_EQ(DateDay(day + time), 5);
    EXPECT_EQ(DateDay(0), 30);  // 1899-12-30
    EXPECT_EQ(DateDay(std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
}  // namespace velmora::core
