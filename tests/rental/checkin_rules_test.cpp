#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rental/CheckInRules.h"

namespace velmora::rental {
namespace {

using db::Money;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

TEST(CheckInRules, WholeHoursDropTheRestAndCrossMonthsAndYears) {
    struct Case {
        std::int32_t fromDate, fromTime, toDate, toTime;
        std::int64_t hours;
    };
    const Case cases[] = {
        {20240315, 900, 20240316, 1500, 30}, {20240315, 900, 20240315, 959, 0},
        {20240228, 2300, 20240301, 100, 26},  // leap day in between
        {20230228, 2300, 20230301, 100, 2},  {20231231, 2330, 20240101, 30, 1},
        {20240316, 1500, 20240315, 900, 30},  // either order
        {20240101, 0, 20240101, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WholeHoursBetween(c.fromDate, c.fromTime, c.toDate, c.toTime), c.hours)
            << c.fromDate << " " << c.fromTime << " -> " << c.toDate << " " << c.toTime;
    }
}

TEST(CheckInRules, LateReturnBySettings) {
    struct Case {
        std::int32_t arrivalDate, arrivalTime;
        bool useDayCheck;
        std::int32_t calcAfter;
        std::int32_t days, hours;
    };
    // Planned back on the 15th at 09:00.
    const Case cases[] = {
        {20240316, 1500, true, 4, 2, 0},  // 30 h: 6 h past the day beyond 4
        {20240316, 1500, false, 4, 1, 6},
        {20240315, 1500, true, 6, 0, 6},  // not more than the setting: hours
        {20240315, 1600, true, 6, 1, 0},  // 7 h: a full day
        {20240315, 1500, true, 5, 1, 0},
        {20240315, 900, true, 0, 0, 0},  // on time
        {20240315, 800, true, 0, 0, 0},  // early
        {20240314, 2300, false, 4, 0, 0},
        {20240315, 1000, true, 0, 1, 0},   // 0: any hour is a day
        {20240315, 1000, true, -3, 1, 0},  // kept to 0..23
        {20240316, 800, true, 99, 0, 23},  // 23 h never passes 23
        {20240316, 800, true, 23, 0, 23},
        {20240316, 800, true, 22, 1, 0},
        {20240317, 900, true, 4, 2, 0},  // whole days
    };
    for (const auto& c : cases) {
        const LateReturn late = ComputeLateReturn(20240315, 900, c.arrivalDate, c.arrivalTime,
                                                  c.useDayCheck, c.calcAfter);
        EXPECT_EQ(late.Extra_days, c.days)
            << c.arrivalDate << " " << c.arrivalTime << " " << c.useDayCheck << " " << c.calcAfter;
        EXPECT_EQ(late.Extra_time, c.hours)
            << c.arrivalDate << " " << c.arrivalTime << " " << c.useDayCheck << " " << c.calcAfter;
    }
}

TEST(CheckInRules, DayRatesAndExtraCosts) {
    struct Rate {
        const char* rate;
        std::int32_t rateId;
        const char* dayRate;
    };
    const Rate rates[] = {
        {"100", 0, "100"},       {"3000", 1, "100"},
        {"1000", 2, "2.7397"},   {"0.0015", 1, "0"},  // half a ten-thousandth: a tie, to even below
        {"0.0045", 1, "0.0002"},                      // one and a half: a tie, to even above
        {"0.0075", 1, "0.0002"},                      // two and a half
        {"0.0009", 1, "0"},      {"365.0365", 2, "1.0001"},
    };
    for (const auto& r : rates) {
        EXPECT_EQ(DayRate(M(r.rate), r.rateId), M(r.dayRate)) << r.rate << " / " << r.rateId;
    }

    EXPECT_EQ(ExtraDaysCost(M("100"), 2), M("200"));
    EXPECT_EQ(ExtraDaysCost(M("2.7397"), 3), M("8.2191"));
    EXPECT_EQ(ExtraDaysCost(M("100"), 0), M("0"));

    struct Hours {
        std::int32_t hours;
        std::int64_t dayRates;
    };
    const Hours hours[] = {{0, 0}, {1, 0}, {12, 0}, {13, 1}, {23, 1}, {36, 2}, {60, 2}, {-5, 0}};
    for (const auto& h : hours) {
        EXPECT_EQ(ExtraTimeCost(M("100"), h.hours), M("100") * h.dayRates) << h.hours;
    }
}

TEST(CheckInRules, PeriodsUsedCountBegunMonthsAndYearsWhole) {
    struct Case {
        std::int32_t inDate, inTime, rateId, periods;
    };
    // Handed over on 2024-01-01 at 09:00.
    const Case cases[] = {
        {20240103, 1900, 0, 2},                         // 70 h
        {20240102, 500, 0, 1},                          // 20 h
        {20240101, 900, 0, 1},                          // no time at all still one day
        {20240105, 900, 0, 4},  {20240215, 900, 1, 2},  // 45 days
        {20240130, 900, 1, 1},                          // 29 days
        {20240301, 900, 1, 2},                          // exactly 60 days
        {20240302, 900, 1, 3},                          // 61 days
        {20240131, 800, 1, 1},                          // 29 days 23 hours
        {20241231, 900, 2, 1},                          // 365 days (a leap year): one year
        {20250101, 900, 2, 2},                          // 366 days
        {20241230, 900, 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PeriodsUsed(20240101, 900, c.inDate, c.inTime, c.rateId), c.periods)
            << c.inDate << " " << c.inTime << " rate " << c.rateId;
    }
}

TEST(CheckInRules, AllowedKmAndDiscountBase) {
    EXPECT_EQ(AllowedKm(10000, 100, 5, 2, 1, 0), 10800);
    EXPECT_EQ(AllowedKm(10000, 100, 5, 0, 0, 300), 10200);  // driven in a changed vehicle
    EXPECT_EQ(AllowedKm(10000, 0, 5, 2, 1, 0), 10000);

    CheckInCosts costs;
    costs.Rate = M("33.3333");
    costs.Freq = 3;
    costs.Driver_cost = M("50");
    costs.Extra_cost = M("10.5");
    costs.Extra_days_cost = M("33.3333");
    costs.Extra_time_cost = M("0");
    costs.Extra_Km_cost = M("100");
    EXPECT_EQ(CheckInDiscountBase(costs), M("293.8332"));
}

ArrivalInput DailyContract() {
    ArrivalInput in;
    in.Out_date = 20240101;
    in.Out_Time = 900;
    in.Freq = 5;
    in.In_date = 20240106;
    in.In_time = 900;
    in.Rate_id = 0;
    in.Rate = M("100");
    in.Out_Km = 10000;
    in.Km_Allow = 100;
    in.Km_Cost = M("0.5");
    return in;
}

TEST(CheckInRules, ArrivalLateWithKilometres) {
    // Extended by 2 days and back 31 h after that (7 h past the day: a full one): 2 extra
    // days, their allowance with the extension's, 100 km beyond it.
    ArrivalInput in = DailyContract();
    in.ExtensionPeriods = 2;
    in.In_date = 20240108;
    in.Arrival_date = 20240109;
    in.Arrival_time = 1600;
    in.Arrival_Km = 11000;
    in.Driver_cost = M("50");
    const ArrivalFigures f = ComputeArrival(in);
    EXPECT_FALSE(f.Early);
    EXPECT_EQ(f.Freq, 5);
    EXPECT_EQ(f.Late.Extra_days, 2);
    EXPECT_EQ(f.Late.Extra_time, 0);
    EXPECT_EQ(f.Extra_days_cost, M("200"));
    EXPECT_EQ(f.AllowedKm, 10900);
    EXPECT_EQ(f.Extra_Km, 100);
    EXPECT_EQ(f.Extra_Km_cost, M("50"));
    EXPECT_EQ(f.DiscountBase, M("500") + M("50") + M("200") + M("50"));

    in.Arrival_Km = 10900;
    EXPECT_EQ(ComputeArrival(in).Extra_Km, 0);
}

TEST(CheckInRules, ArrivalEarlyChargesEachDayOnce) {
    struct Case {
        std::int32_t plannedFreq, extensions, arrivalDate, arrivalTime;
        bool early;
        std::int32_t freq, inTime, extraDays, extraHours;
    };
    // Handed over 2024-01-01 09:00; planned back after Freq + extensions days at 09:00.
    const Case cases[] = {
        {5, 0, 20240103, 800, true, 1, 800, 0, 0},   // 47 h: one whole day
        {5, 0, 20240103, 1100, true, 2, 900, 0, 2},  // shortened to 09:00, 2 h late of it
        {5, 0, 20240101, 1000, true, 1, 900, 0, 1},  // same day: one day
        {5, 0, 20240106, 800, false, 5, 900, 0, 0},  // planned day, earlier hour
        {5, 3, 20240107, 900, true, 3, 900, 0, 0},   // 6 days used, 3 are the extensions'
        {5, 3, 20240103, 900, true, 0, 900, 0, 0},   // before the extensions begin
        {5, 3, 20240109, 900, false, 5, 900, 0, 0},  // on time
    };
    for (const auto& c : cases) {
        ArrivalInput in = DailyContract();
        in.Freq = c.plannedFreq;
        in.ExtensionPeriods = c.extensions;
        in.In_date = 20240101 + c.plannedFreq + c.extensions;
        in.Arrival_date = c.arrivalDate;
        in.Arrival_time = c.arrivalTime;
        in.Arrival_Km = 10100;
        const ArrivalFigures f = ComputeArrival(in);
        const std::string label = std::to_string(c.arrivalDate) + " " +
                                  std::to_string(c.arrivalTime) + " ext " +
                                  std::to_string(c.extensions);
        EXPECT_EQ(f.Early, c.early) << label;
        EXPECT_EQ(f.Freq, c.freq) << label;
        EXPECT_EQ(f.In_time, c.inTime) << label;
        if (c.early) {
            EXPECT_EQ(f.In_date, c.arrivalDate) << label;
        }
        EXPECT_EQ(f.Late.Extra_days, c.extraDays) << label;
        EXPECT_EQ(f.Late.Extra_time, c.extraHours) << label;
    }
}

TEST(CheckInRules, EarlyReturnNeverChargesMoreThanPlanned) {
    // Two calendar months from July 1st are 62 days: a day before the planned return is
    // 61 days, three periods of 30, of which only two were planned.
    ArrivalInput in = DailyContract();
    in.Rate_id = 1;
    in.Rate = M("3000");
    in.Out_date = 20240701;
    in.Freq = 2;
    in.In_date = 20240901;
    in.Arrival_date = 20240831;
    in.Arrival_time = 900;
    const ArrivalFigures f = ComputeArrival(in);
    EXPECT_TRUE(f.Early);
    EXPECT_EQ(f.Freq, 2);
    EXPECT_EQ(f.Late.Extra_days, 0);
}

}  // namespace
}  // namespace velmora::rental
