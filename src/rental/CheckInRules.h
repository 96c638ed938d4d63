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

// The periods a contract handed over at out and given back at in is charged for: whole
// days (at least 1), or months of 30 and years of 365 days with a begun one counted whole.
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

// A contract's values a check-in is computed from, as stored while it is open: In_date,
// In_time and Freq are the planned ones (extensions included in In_date).
struct ArrivalInput {
    std::int32_t Out_date = 0, Out_Time = 0;
    std::int32_t In_date = 0, In_time = 0;
    std::int32_t Freq = 0, Rate_id = 0;
    db::Money Rate;
    std::int32_t Arrival_date = 0, Arrival_time = 0;
    std::int64_t Out_Km = 0, Arrival_Km = 0, Km_Allow = 0, Used_km = 0;
    db::Money Km_Cost, Driver_cost, Extra_cost;
    std::int64_t ExtensionPeriods = 0;  // the Freq of every extension, summed
    bool UseDayCheck = true;
    std::int32_t Calc_After_DayEnd = 4;
};

// What the arrival makes of the contract. An early return (arrival on a day before the
// planned one) moves the return to the arrival and charges the periods used, less the
// extensions' periods, which charge their own; never more than were planned.
struct ArrivalFigures {
    bool Early = false;
    std::int32_t In_date = 0, In_time = 0, Freq = 0;  // the return charged
    LateReturn Late;
    db::Money Extra_days_cost, Extra_time_cost;
    std::int64_t AllowedKm = 0;
    std::int64_t Extra_Km = 0;
    db::Money Extra_Km_cost;
    db::Money DiscountBase;
};
ArrivalFigures ComputeArrival(const ArrivalInput& in);

}  // namespace velmora::rental
