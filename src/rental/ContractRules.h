#pragma once

// The arithmetic of a rental contract that the contract screen shows as the user types and
// the save and the check-in rely on: the planned return, the rate a customer type pays, and
// the coupling of a discount's percentage with its amount. Money is exact: every computed
// amount is rounded to four decimals, ties to even.

#include <cstdint>
#include <optional>

#include "core/RateSet.h"
#include "platform/db/money.h"

namespace velmora::rental {

// Contracts.Rate_id: the rent period.
enum class RentPeriod : std::int32_t { Day = 0, Month = 1, Year = 2 };

// Contracts.Cust_type.
enum class CustomerType : std::int32_t {
    Normal = 0,        // normal rates
    Repair = 1,        // repair rates and the repair extra-kilometre rate
    FullDiscount = 2,  // normal rates with Disc_1 100 %
};

// The planned return: the hand-over date plus Freq days, months or years (calendar months,
// the day clamped to the month's end). Nothing for a rent period outside 0..2, a date
// that is not a Gregorian yyyymmdd, or so many periods that the date leaves the calendar.
std::optional<std::int32_t> PlannedReturnDate(std::int32_t outDate, std::int32_t rateId,
                                              std::int32_t freq);

// What choosing a vehicle, a rent period or a customer type writes into the contract.
// Rate is nothing for a period outside 0..2; everything is nothing for an unknown
// customer type.
struct RateChoice {
    std::optional<db::Money> Rate;
    std::optional<db::Money> Km_Cost;
    std::optional<db::Money> Disc_1;  // 100 for CustomerType::FullDiscount
};
RateChoice ChooseVehicleRate(const core::RateSet& rates, std::int32_t custType,
                             std::int32_t rateId);

// Freq x Rate + Driver_cost.
db::Money ContractTotalCost(db::Money rate, std::int32_t freq, db::Money driverCost);

// A discount percentage as an amount of the base, and back, rounded once from the exact
// quotient. DiscountPercent is 0 when the base is not above 0. std::overflow_error when the
// result leaves the currency's range.
db::Money DiscountAmount(db::Money base, db::Money percent);
db::Money DiscountPercent(db::Money base, db::Money amount);

}  // namespace velmora::rental
