/*
 * Checks the free functions that convert between serial day values, yyyymmdd and hhmm integers,
 * typed text and the two calendars. Serial values count days from 1899-12-30, with the time of day
 * as the fraction. Most conversions report unusable input as 0 instead of throwing, so the tables
 * mix good values with values at and just past each limit. The Hijri tests go from single known
 * pairs to a walk over every day from 1900-01-01 to 2076-11-26, and the increment tests build on
 * that same conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "library/R27_Dates.h"

using namespace velmora::library;

namespace {

// Gives the time as a fraction of a day; dividing by the double 86400.0 avoids integer division,
// which would make every time 0.
DateTime hms(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

}  // namespace

TEST(IntTime, ConvertsAndRefusesWhatIsNotATime) {
    EXPECT_EQ(TimeToInt(hms(13, 45, 59)), 1345);      // seconds are dropped
    EXPECT_EQ(TimeToInt(45292 + hms(7, 5, 0)), 705);  // the date part does not matter
    // In a negative value the fraction still counts forward from midnight: day -1 plus 0.25 of a
    // day is 06:00, not 18:00.
    EXPECT_EQ(TimeToInt(-1.25), 600);                 // 1899-12-29 06:00
    EXPECT_EQ(TimeToInt(std::nan("")), 0);
    EXPECT_EQ(TimeToInt(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(TimeToInt(1e12), 0);

    // Covers minutes of 60 and over, hours of 24 and over, and negatives. The result 0 is also
    // midnight, so a caller cannot tell a refusal from 00:00.
    for (int bad : {1360, 2400, 2360, -5, -100, 9999}) {
        EXPECT_EQ(IntToTime(bad), 0) << bad;
    }
    // Every time of day survives the round trip.
    for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; ++m) {
            ASSERT_EQ(TimeToInt(IntToTime(h * 100 + m)), h * 100 + m);
        }
    }
    EXPECT_DOUBLE_EQ(IntToTime(1800), 0.75);
}

TEST(IntDate, DateValuesAtTheEdges) {
    EXPECT_EQ(IntToDate(20240101), 45292);
    EXPECT_EQ(IntToDate(19000101), 2);
    EXPECT_EQ(DateToInt(45292.75), 20240101);
    EXPECT_EQ(DateToInt(IntToDate(20240229)), 20240229);
    EXPECT_EQ(DateToInt(IntToDate(20991231)), 20991231);

    struct {
        std::int32_t d;
        const char* why;
    } notGregorian[] = {
        {20240230, "day its month does not have"},
        {20230229, "not a leap year"},
        {14450101, "a Hijri date"},
        {18991231, "before 1900"},
        {21000101, "after 2099"},
        {0, "no date"},
        {20241301, "month 13"},
        {-20240101, "negative"},
    };
    for (auto& c : notGregorian) {
        EXPECT_EQ(IntToDate(c.d), 0) << c.d << ": " << c.why;
    }

    // Exactly 0 stands for no date, yet 0.5 lies on the same day and converts to 18991230.
    EXPECT_EQ(DateToInt(0), 0);
    EXPECT_EQ(DateToInt(-1), 0);
    EXPECT_EQ(DateToInt(0.5), 18991230);
    EXPECT_EQ(DateToInt(std::nan("")), 0);
    EXPECT_EQ(DateToInt(3e6), 0);  // beyond the year 9999

    // The second layer converts any decodable value.
    EXPECT_EQ(DateToIntR58(0), 18991230);
    EXPECT_EQ(DateToIntR58(-1.25), 18991229);
    EXPECT_EQ(DateToIntR58(45292.2), 20240101);
    EXPECT_EQ(IntToDateR58(20240101), 45292);
    // Only the direction from serial to integer is wider in the second layer; an impossible day or
    // the year 2100 still gives 0 on the way back.
    EXPECT_EQ(IntToDateR58(20240230), 0);
    EXPECT_EQ(IntToDateR58(21000101), 0);
}

TEST(IntDate, Validity) {
    // The accepted years are 1300 to 1499 as Hijri and 1900 to 2099 as Gregorian; the gap between
    // them is invalid. Month and day are checked against 12 and 31 at most.
    struct {
        std::int32_t d;
        bool valid;
    } cases[] = {
        {20240230, true},  // the month's length is not tested
        {14450930, true},   {19000101, true},  {20991231, true},  {13000101, true},
        {14991231, true},   {18991231, false}, {21000101, false}, {15000101, false},
        {20241301, false},  {20240100, false}, {20240132, false}, {0, false},
        {-20240101, false}, {12990101, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsValidIntDate(c.d), c.valid) << c.d;
    }
    EXPECT_TRUE(IsHijriIntDate(13000101));
    EXPECT_TRUE(IsHijriIntDate(14991230));
    EXPECT_FALSE(IsHijriIntDate(15000101));
    EXPECT_FALSE(IsHijriIntDate(12991230));
    EXPECT_FALSE(IsHijriIntDate(20240101));
}

TEST(IntDate, Parts) {
    int y, m, d;
    DecodeIntDate(14450620, y, m, d);
    EXPECT_EQ(y, 1445);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(d, 20);
    EXPECT_EQ(IntDateMonth(20241231), 12);
    EXPECT_EQ(IntDateDay(20241231), 31);
    EXPECT_EQ(EncodeIntDate(2024, 2, 9), 20240209);
    // The parts are combined as y * 10000 + m * 100 + d without a range check, so a day of 2024
    // alone gives 2024.
    EXPECT_EQ(EncodeIntDate(0, 0, 2024), 2024);
    // 999999 * 10000 + 101 is 9999990101, above the 32-bit limit of 2147483647.
    EXPECT_EQ(EncodeIntDate(999999, 1, 1), 0);  // does not fit 32 bits

    std::int32_t date = 20240215;
    SetIntDateDay(date, 1);
    EXPECT_EQ(date, 20240201);
    // Only the last two digits are replaced, in place; the month's length is not consulted, so
    // February takes day 31.
    SetIntDateDay(date, 31);
    EXPECT_EQ(date, 20240231);
}

TEST(IntDate, DMYStrToInt) {
    // Words are read in the order day, month, year, and missing ones count as 0. For "5//2024"
    // that gives 2024 * 10000 + 0 * 100 + 5 = 20240005. Nothing is validated here, so callers have
    // to check the result.
    struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"12/05/1440", 14400512},
        {"1-1-2024", 20240101},
        {"2024", 2024},  // day 2024, month and year 0
        {"5.3.2024", 20240305},
        {"5:3:2024", 20240305},
        {"5\\3\\2024", 20240305},
        {"x/3/2024", 20240300},  // a part that is not a number counts 0
        {"5//2024", 20240005},   // an empty month: one delimiter is removed per word
        {"", 0},
        {"1/1/99999999", 0},  // out of 32-bit range
    };
    for (auto& c : cases) {
        EXPECT_EQ(DMYStrToInt(c.text), c.expected) << c.text;
    }
}

TEST(HijriCalendar, ConvertsBothWays) {
    // The argument's own year picks the direction: 1300 to 1499 converts to Gregorian, other dates
    // to Hijri.
    struct {
        std::int32_t from, to;
    } cases[] = {
        {20240101, 14450620},
        {14450620, 20240101},
        {20230719, 14450102},
        {14450101, 20230718},
        {14451230, 20240706},
        {19000101, 13170829},
        {13000101, 18821111},
        {20761126, 14991230},
        {20761127, 15000101},
        // Day 30 of a 29-day month is the next month's first day.
        {14450230, 20230915},
        {14450301, 20230915},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ConvertIntDate(c.from), c.to) << c.from;
    }
    // 15000101 is past the Hijri years, so converting it again treats it as Gregorian.
    EXPECT_FALSE(IsHijriIntDate(15000101));
    // Read as Gregorian, the year 1500 falls in the tenth Hijri century, hence a year far below
    // 1300.
    EXPECT_LT(ConvertIntDate(15000101) / 10000, 1300);
}

// Every stored twin depends on this: each Gregorian day of the range maps to a Hijri day
// and back, the Hijri days follow one another, and the months alternate 30 and 29 days
// with a twelfth month of 29 or 30.
TEST(HijriCalendar, RoundTripsEveryDayOfTheRange) {
    const auto first = static_cast<std::int64_t>(IntToDate(19000101));
    const auto last = static_cast<std::int64_t>(IntToDate(20761126));
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    std::int32_t prev = 0;
    int monthLength = 0, leapYears = 0, failures = 0;
    // The walk gives up after ten failures, so one broken rule does not flood the log with tens of
    // thousands of days.
    for (auto serial = first; serial <= last && failures < 10; ++serial) {
        std::int32_t g = DateToInt(static_cast<DateTime>(serial));
        std::int32_t h = ConvertIntDate(g);
        if (!IsHijriIntDate(h) || !IsValidIntDate(h) || ConvertIntDate(h) != g) {
            ADD_FAILURE() << g << " -> " << h << " -> " << ConvertIntDate(h);
            ++failures;
            continue;
        }
        int y, m, d;
        DecodeIntDate(h, y, m, d);
        // prev is 0 only until a first day has converted; before that there is nothing to compare
        // with.
        if (prev != 0) {
            int py, pm, pd;
            DecodeIntDate(prev, py, pm, pd);
            if (d == 1) {
                // Odd months must have 30 days and even ones 29. The twelfth may have either, so
                // its expected length is the counted one and the separate test for 29 or 30 below
                // does the checking.
                int expectedLength = pm == 12 ? monthLength : (pm % 2 == 1 ? 30 : 29);
                bool nextMonth = pm == 12 ? (y == py + 1 && m == 1) : (y == py && m == pm + 1);
                if (!nextMonth || pd != monthLength || monthLength != expectedLength ||
                    (pm == 12 && monthLength != 29 && monthLength != 30)) {
                    ADD_FAILURE() << prev << " then " << h << " after a month of " << monthLength;
                    ++failures;
                }
                if (pm == 12 && monthLength == 30) ++leapYears;
                monthLength = 1;
            } else if (y != py || m != pm || d != pd + 1) {
                ADD_FAILURE() << prev << " then " << h;
                ++failures;
            } else {
                ++monthLength;
            }
        } else {
            // The walk starts inside a month, on 13170829, so the count is seeded with day 29
            // rather than 1; otherwise the first month would seem too short.
            monthLength = d;
        }
        prev = h;
    }
    EXPECT_EQ(prev, 14991230);
    // Years whose twelfth month ends inside the range: 1317 to 1498. Leap years come 11 in
    // every 30 (2, 5, 7, 10, 13, 16, 18, 21, 24, 26, 29 of each cycle): 66 of them here.
    EXPECT_EQ(leapYears, 66);
}

TEST(HijriCalendar, DaysInMonth) {
    // The day part has no influence, as 14460115 shows. Month 12 has 30 days in 1445, the 5th year
    // of its 30-year cycle and a leap year, and 29 in 1446. The year 1900 is not a leap year, 2000
    // is.
    struct {
        std::int32_t d;
        int days;
    } cases[] = {
        {14450101, 30}, {14450201, 29}, {14451201, 30}, {14460115, 30},
        {14461201, 29}, {14991201, 30}, {20240215, 29}, {20230215, 28},
        {19000201, 28}, {20000201, 29}, {20241231, 31}, {20240430, 30},
    };
    for (auto& c : cases) {
        EXPECT_EQ(DaysInIntMonth(c.d), c.days) << c.d;
    }
}

TEST(IntDate, Increments) {
    struct {
        std::int32_t d;
        int n;
        std::int32_t expected;
    } days[] = {
        {14451229, 1, 14451230},   {14451229, 2, 14460101},      {14460101, -1, 14451230},
        {14450620, 0, 14450620},   {20231231, 1, 20240101},      {20240301, -1, 20240229},
        {20240101, 366, 20250101}, {20240101, -45292, 18991230},
    };
    for (auto& c : days) {
        EXPECT_EQ(IncIntDateDays(c.d, c.n), c.expected) << c.d << " + " << c.n;
    }

    struct {
        std::int32_t d;
        int n;
        std::int32_t expected;
    } months[] = {
        {20240131, 1, 20240229},
        {20230131, 1, 20230228},
        {20240331, -1, 20240229},
        {20241115, 3, 20250215},
        {20240115, -13, 20221215},
        {20240115, 0, 20240115},
        // A Hijri date moves by Gregorian months: 1445-01-01 is 2023-07-18, a month on is
        // 2023-08-18, which is 1445-02-02, not 1445-02-01.
        {14450101, 1, 14450202},
    };
    for (auto& c : months) {
        EXPECT_EQ(IncIntDateMonths(c.d, c.n), c.expected) << c.d << " + " << c.n;
    }
    EXPECT_EQ(IncIntDateMonths(14450101, 1), ConvertIntDate(20230818));

    EXPECT_EQ(IncIntDateYears(20240229, 1), 20250228);
    EXPECT_EQ(IncIntDateYears(20240229, -4), 20200229);
    // Years follow the same path as months: 14450620 is 2024-01-01, a year on is 2025-01-01, and
    // that is converted back to Hijri.
    EXPECT_EQ(IncIntDateYears(14450620, 1), ConvertIntDate(20250101));
}

TEST(IntDate, NameTablesFollowLanguageAndCalendar) {
    // Index 0 is Saturday, so a weekday number counted from Sunday or Monday must be shifted
    // before use.
    EXPECT_EQ(DayNames(false)[0], "Sat.");
    EXPECT_EQ(DayNames(false)[6], "Fri.");
    EXPECT_EQ(DayNames(true)[0], "السبت");
    EXPECT_EQ(DayNames(true)[6], "الجمعة");
    // The first argument selects the Hijri months, the second the Arabic names.
    EXPECT_EQ(MonthNames(false, false)[0], "January");
    EXPECT_EQ(MonthNames(false, true)[11], "ديسمبر");
    EXPECT_EQ(MonthNames(true, false)[8], "Ramadan");
    EXPECT_EQ(MonthNames(true, true)[11], "ذوالحجة");
}
