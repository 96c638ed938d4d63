#pragma once

// The arithmetic of a check-in: hours and days late, the day rate of a rent period, the
// shortened contract of an early return and the kilometres a contract allows. Money is
// exact: every computed amount is rounded to four decimals, ties to even. Dates are
// Gregorian yyyymmdd, times hhmm.

#include <cstdint>

#include "platform/db/money.h"

namespace velmora::rental {

// Whole hours from one moment to another, the remainder dropped, never negative.
std::int64_t WholeHoursBetween(std::int32_t fromDate, std::int32_t fromTime, std::int32_t toDate,
                               std::int32_t toTime);

struct LateReturn {
    std::int32_t Extra_days = 0;
    std::int32_t Extra_time = 0;  // hours
};
// The days and hours an arrival lies beyond the planned return; with useDayCheck, more
// than calcAfterDayEnd hours (kept to 0..23) beyond whole days count as one more day.
LateReturn ComputeLateReturn(std::int32_t plannedDate, std::int32_t plannedTime,
                             std::int32_t arrivalDate, std::int32_t arrivalTime, bool useDayCheck,
                             std::int32_t calcAfterDayEnd);

// The price of one day of a period's rate: Rate, Rate / 30 or Rate / 365.
db::Money DayRate(db::Money rate, std::int32_t rateId);
// Extra_days x the day rate.
db::Money ExtraDaysCost(db::Money dayRate, std::int32_t extraDays);
// Up to 12 extra hours cost nothing, 13 to 23 one day rate.
db::Money ExtraTimeCost(db::Money dayRate, std::int32_t extraHours);

// The periods a contract handed over at out and given back at in is charged for: days
// (at least 1), or months of 30 and years of 365 days, a begun period counted whole.
std::int32_t PeriodsUsed(std::int32_t outDate, std::int32_t outTime, std::int32_t inDate,
                         std::int32_t inTime, std::int32_t rateId);

// The odometer reading up to which a contract drives free: the reading at hand-over plus
// the allowance for its periods, its extensions' periods and its extra days, less the
// kilometres already driven in vehicles it changed.
std::int64_t AllowedKm(std::int64_t outKm, std::int64_t kmAllow, std::int64_t freq,
                       std::int64_t extensionPeriods, std::int64_t extraDays, std::int64_t usedKm);

// The base a check-in's discount is coupled to: Freq x Rate with the driver's and every
// extra cost.
struct CheckInCosts {
    db::Money Rate;
    std::int32_t Freq = 0;
    db::Money Driver_cost, Extra_cost, Extra_days_cost, Extra_time_cost, Extra_Km_cost;
};
db::Money CheckInDiscountBase(const CheckInCosts& costs);

}  // namespace velmora::rental
