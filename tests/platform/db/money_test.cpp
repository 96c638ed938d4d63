/*
 * Pins down a decimal money value held as a 64-bit count of ten-thousandths. One table takes texts
 * through parsing to their tick count and back to their shortest printing; the second test goes on
 * to arithmetic, rounding and the errors thrown.
 */
#include <gtest/gtest.h>

#include "platform/db/money.h"

using velmora::db::Money;

TEST(Money, ParsesAndFormatsWithoutLocale) {
    struct Case {
        const char* text;
        std::int64_t ticks;
        const char* shortest;
    };
    const Case cases[] = {
        {"0", 0, "0"},
        {"0.0001", 1, "0.0001"},
        {"-123456789.1235", -1234567891235, "-123456789.1235"},
        {" 12.5 ", 125000, "12.5"},
        {"+7", 70000, "7"},
        {"1.00005", 10000, "1"},    // tie: to even
        {"1.00015", 10002, "1.0002"},  // tie: to even
        {"-0.00005", 0, "0"},
        {"922337203685477.5807", INT64_MAX, "922337203685477.5807"},
    };
    for (const auto& c : cases) {
        auto m = Money::parse(c.text);
        // Stops the test on failure, because the next lines dereference m.
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->ticks(), c.ticks) << c.text;
        EXPECT_EQ(m->toString(), c.shortest) << c.text;
    }
    // The last text is one tick above INT64_MAX and must be refused, not wrapped.
    for (const char* bad : {"", " ", "-", ".", "1e3", "1,5", "12a", "1.2.3", "922337203685477.5808"}) {
        EXPECT_FALSE(Money::parse(bad)) << bad;
    }
    EXPECT_THROW(Money::parseOrThrow("abc"), std::invalid_argument);
}

TEST(Money, ArithmeticIsExactAndRoundsTiesToEven) {
    Money sum;
    auto tenth = Money::parseOrThrow("0.1");
    // 0.1 is exactly 1000 ticks, so 10000 additions give 10000000 ticks, which is 1000 without
    // drift.
    for (int i = 0; i < 10000; ++i) sum += tenth;
    EXPECT_EQ(sum, Money::fromInt(1000));

    EXPECT_EQ((Money::parseOrThrow("0.0001") * Money::parseOrThrow("0.5")).ticks(), 0);  // 0.00005 -> 0
    EXPECT_EQ((Money::parseOrThrow("0.0003") * Money::parseOrThrow("0.5")).ticks(), 2);  // 0.00015 -> 0.0002
    EXPECT_EQ((Money::fromInt(10) / Money::fromInt(3)).toString(), "3.3333");
    EXPECT_EQ((Money::fromInt(-10) / 4).toString(), "-2.5");
    EXPECT_EQ(Money::parseOrThrow("2.5").round(0).toString(), "2");
    EXPECT_EQ(Money::parseOrThrow("3.5").round(0).toString(), "4");
    EXPECT_EQ(Money::parseOrThrow("1.005").format(2), "1.00");
    // -1.015 lies midway between -1.01 and -1.02, and the even digit wins.
    EXPECT_EQ(Money::parseOrThrow("-1.015").format(2), "-1.02");
    EXPECT_EQ(Money::fromInt(5).format(0), "5");
    EXPECT_THROW(Money::fromInt(1) / Money{}, std::domain_error);
    EXPECT_THROW(Money::fromTicks(INT64_MAX) + Money::fromTicks(1), std::overflow_error);
    // As a double, 0.1 * 3 is slightly above 0.3; rounding to four places removes the excess.
    EXPECT_EQ(Money::fromDouble(0.1 * 3).toString(), "0.3");
}
