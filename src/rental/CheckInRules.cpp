/*
 * Works out what an arrival does to a contract from plain values, with no database or row access.
 * Both moments become minutes on one continuous scale, and whole hours between them give the days,
 * hours and periods that are priced. ComputeArrival ties the helpers together in a fixed order: an
 * early return first moves the charged return and shortens Freq, then lateness is measured against
 * that return. Costs, allowed kilometres and the discount base follow from those results. No state
 * is kept between calls.
 */
#include "rental/CheckInRules.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::rental {

namespace {

// Days since 1970-01-01 of a Gregorian yyyymmdd: a real day difference, whatever the
// months in between.
std::int64_t DayNumber(std::int32_t date) {
    // The year is counted from March, which puts the leap day last, so January and February belong
    // to the year before. 19700101 gives 0.
    std::int64_t y = date / 10000;
    const std::int64_t m = (date / 100) % 100;
    const std::int64_t d = date % 100;
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t Minutes(std::int32_t date, std::int32_t time) {
    return DayNumber(date) * 1440 + (time / 100) * 60 + time % 100;
}

// A begun period counts whole, but less than one period still counts one.
std::int32_t Periods(std::int64_t days, std::int64_t length) {
    // Only 0 days needs this test, as the division would give 0 periods; with a length of 30, 30
    // days give 1 and 31 give 2.
    if (days < length) return 1;
    return static_cast<std::int32_t>(days / length + (days % length > 0 ? 1 : 0));
}

}  // namespace

std::int64_t WholeHoursBetween(std::int32_t fromDate, std::int32_t fromTime, std::int32_t toDate,
                               std::int32_t toTime) {
    return std::llabs(Minutes(toDate, toTime) - Minutes(fromDate, fromTime)) / 60;
}

LateReturn ComputeLateReturn(std::int32_t plannedDate, std::int32_t plannedTime,
                             std::int32_t arrivalDate, std::int32_t arrivalTime, bool useDayCheck,
                             std::int32_t calcAfterDayEnd) {
    LateReturn late;
    // Must come first: WholeHoursBetween drops the sign, so an arrival before the planned moment
    // would otherwise look late.
    if (Minutes(arrivalDate, arrivalTime) <= Minutes(plannedDate, plannedTime)) return late;
    const std::int64_t hours =
        WholeHoursBetween(plannedDate, plannedTime, arrivalDate, arrivalTime);
    const std::int64_t rest = hours % 24;
    // Planned 20240110 1000 and arrived 20240112 1500 is 53 hours, rest 5: with a limit of 4 that
    // is 3 days and no hours. At 1400 the rest is 4, giving 2 days and 4 hours.
    if (useDayCheck && rest > std::clamp(calcAfterDayEnd, 0, 23)) {
        late.Extra_days = static_cast<std::int32_t>(hours / 24 + 1);
    } else {
        late.Extra_days = static_cast<std::int32_t>(hours / 24);
        late.Extra_time = static_cast<std::int32_t>(rest);
    }
    return late;
}

db::Money DayRate(db::Money rate, std::int32_t rateId) {
    // The division is rounded before days are multiplied in: 1000 / 30 is 33.3333, so three days
    // cost 99.9999.
    switch (rateId) {
        case 1:
            return rate / 30;
        case 2:
            return rate / 365;
        default:
            return rate;
    }
}

db::Money ExtraDaysCost(db::Money dayRate, std::int32_t extraDays) {
    return dayRate * extraDays;
}

db::Money ExtraTimeCost(db::Money dayRate, std::int32_t extraHours) {
    if (extraHours <= 0) return {};
    // Whole days, the hours rounded to the nearest day with ties to even.
    std::int64_t days = extraHours / 24;
    const std::int64_t rest = extraHours % 24;
    // 12 hours stay at 0 days, while 36 hours are 1 day and a tie, which goes up to 2.
    if (rest > 12 || (rest == 12 && days % 2 == 1)) ++days;
    return dayRate * days;
}

std::int32_t PeriodsUsed(std::int32_t outDate, std::int32_t outTime, std::int32_t inDate,
                         std::int32_t inTime, std::int32_t rateId) {
    const std::int64_t days = WholeHoursBetween(outDate, outTime, inDate, inTime) / 24;
    switch (rateId) {
        case 1:
            return Periods(days, 30);
        case 2:
            return Periods(days, 365);
        default:
            return days == 0 ? 1 : static_cast<std::int32_t>(days);
    }
}

std::int64_t AllowedKm(std::int64_t outKm, std::int64_t kmAllow, std::int64_t freq,
                       std::int64_t extensionPeriods, std::int64_t extraDays, std::int64_t usedKm) {
    return outKm + kmAllow * (freq + extensionPeriods + extraDays) - usedKm;
}

db::Money CheckInDiscountBase(const CheckInCosts& costs) {
    return (costs.Rate * costs.Freq + costs.Driver_cost + costs.Extra_cost + costs.Extra_days_cost +
            costs.Extra_time_cost + costs.Extra_Km_cost)
        .round(4);
}

ArrivalFigures ComputeArrival(const ArrivalInput& in) {
    ArrivalFigures f;
    f.In_date = in.In_date;
    f.In_time = in.In_time;
    f.Freq = in.Freq;
    // Only the day decides: an earlier hour on the planned day is neither early nor late.
    if (in.Arrival_date != 0 && in.Arrival_date < in.In_date) {
        f.Early = true;
        f.In_date = in.Arrival_date;
        if (in.Arrival_time != 0 && in.Arrival_time < in.In_time) f.In_time = in.Arrival_time;
        // Uses the moved return, so the periods end at the arrival day. With 3 used, 2 of them
        // extensions, Freq becomes 1; with 1 used it stops at 0.
        const std::int64_t used =
            PeriodsUsed(in.Out_date, in.Out_Time, f.In_date, f.In_time, in.Rate_id);
        // Calendar months are longer than 30 days: the periods counted may pass the
        // planned ones.
        f.Freq = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(used - in.ExtensionPeriods, 0, std::max(in.Freq, 0)));
    }
    // A zero date means not filled in; measuring from it would give an enormous delay.
    if (f.In_date != 0 && in.Arrival_date != 0) {
        f.Late = ComputeLateReturn(f.In_date, f.In_time, in.Arrival_date, in.Arrival_time,
                                   in.UseDayCheck, in.Calc_After_DayEnd);
    }
    const db::Money dayRate = DayRate(in.Rate, in.Rate_id);
    f.Extra_days_cost = ExtraDaysCost(dayRate, f.Late.Extra_days);
    f.Extra_time_cost = ExtraTimeCost(dayRate, f.Late.Extra_time);
    f.AllowedKm = AllowedKm(in.Out_Km, in.Km_Allow, f.Freq, in.ExtensionPeriods, f.Late.Extra_days,
                            in.Used_km);
    if (in.Arrival_Km > f.AllowedKm) f.Extra_Km = in.Arrival_Km - f.AllowedKm;
    f.Extra_Km_cost = in.Km_Cost * f.Extra_Km;
    // Takes the shortened Freq, so an early return lowers the discount base too.
    f.DiscountBase = CheckInDiscountBase({in.Rate, f.Freq, in.Driver_cost, in.Extra_cost,
                                          f.Extra_days_cost, f.Extra_time_cost, f.Extra_Km_cost});
    return f;
}

}  // namespace velmora::rental
