/*
 * Works out a contract's planned return, the rates and discount a customer type gets, its total
 * cost, and a discount's percentage from its amount or back. The functions share no state and can
 * be called in any order. The save feeds PlannedReturnDate its own result once per extension, and
 * takes ContractTotalCost as the base for DiscountAmount.
 */
#include "rental/ContractRules.h"

#include <stdexcept>

#include "core/Calendar.h"
#include "library/R27_Dates.h"

namespace velmora::rental {

namespace {

// The product of two 64-bit tick counts can need more than 64 bits.
__extension__ using Wide = __int128;

// numerator / denominator rounded to the nearest whole number, ties to even.
std::int64_t divideToEven(Wide numerator, Wide denominator) {
    // The tie test below needs a positive denominator, so the sign moves to the numerator.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder != 0) {
        const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
        // Taken from the numerator because the truncated quotient may be 0: -3/4 leaves 0,
        // remainder -3, and must become -1. On ties, 5/2 stays 2 and 7/2 becomes 4.
        const int away = numerator < 0 ? -1 : 1;
        if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += away;
    }
    // Checked before the cast, which would silently drop the high bits.
    if (quotient > INT64_MAX || quotient < INT64_MIN) {
        throw std::overflow_error("discount out of the currency range");
    }
    return static_cast<std::int64_t>(quotient);
}

}  // namespace

std::optional<std::int32_t> PlannedReturnDate(std::int32_t outDate, std::int32_t rateId,
                                              std::int32_t freq) {
    if (!core::IsGregorianDay(outDate)) return std::nullopt;
    std::int32_t planned = 0;
    switch (static_cast<RentPeriod>(rateId)) {
        case RentPeriod::Day:
            planned = library::IncIntDateDays(outDate, freq);
            break;
        case RentPeriod::Month:
            planned = library::IncIntDateMonths(outDate, freq);
            break;
        case RentPeriod::Year:
            planned = library::IncIntDateYears(outDate, freq);
            break;
        default:
            return std::nullopt;
    }
    // So many periods that the date leaves the calendar.
    if (!core::IsGregorianDay(planned)) return std::nullopt;
    return planned;
}

RateChoice ChooseVehicleRate(const core::RateSet& rates, std::int32_t custType,
                             std::int32_t rateId) {
    RateChoice choice;
    const auto type = static_cast<CustomerType>(custType);
    if (type != CustomerType::Normal && type != CustomerType::Repair &&
        type != CustomerType::FullDiscount) {
        return choice;
    }
    const bool repair = type == CustomerType::Repair;
    switch (static_cast<RentPeriod>(rateId)) {
        case RentPeriod::Day:
            choice.Rate = repair ? rates.Repair_Rent : rates.Normal_rent;
            break;
        case RentPeriod::Month:
            choice.Rate = repair ? rates.Month_Repair_Rent : rates.Month_Normal_rent;
            break;
        case RentPeriod::Year:
            choice.Rate = repair ? rates.Year_Repair_Rent : rates.Year_Normal_rent;
            break;
        default:
            break;
    }
    // Independent of the period, so it is set even when Rate stays empty.
    choice.Km_Cost = repair ? rates.ExtraKM_Repair_rent : rates.ExtraKM_Normal_rent;
    if (type == CustomerType::FullDiscount) choice.Disc_1 = db::Money::fromInt(100);
    return choice;
}

db::Money ContractTotalCost(db::Money rate, std::int32_t freq, db::Money driverCost) {
    // The driver cost is added once, not per period: 3 x 150 + 50 is 500.
    return rate * static_cast<std::int64_t>(freq) + driverCost;
}

// Both work on whole ten-thousandths so that the one rounding is the last step.
db::Money DiscountAmount(db::Money base, db::Money percent) {
    // 12.5 % of 250 is 2,500,000 x 125,000 / 1,000,000 = 312,500 ticks, or 31.25.
    return db::Money::fromTicks(
        divideToEven(Wide{base.ticks()} * percent.ticks(), Wide{db::Money::kScale} * 100));
}

db::Money DiscountPercent(db::Money base, db::Money amount) {
    if (base <= db::Money()) return db::Money();
    // The percentage keeps four decimals, so a small amount on a large base may not convert back:
    // 0.40 of 1,000,000 gives 0.
    return db::Money::fromTicks(
        divideToEven(Wide{amount.ticks()} * 100 * db::Money::kScale, Wide{base.ticks()}));
}

}  // namespace velmora::rental
