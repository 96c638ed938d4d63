#include "rental/CheckInRules.h"

#include <stdexcept>

namespace velmora::rental {

// Placeholder bodies: replaced by the check-in rules' own commit.
std::int64_t WholeHoursBetween(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    throw std::logic_error("WholeHoursBetween");
}
LateReturn ComputeLateReturn(std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool,
                             std::int32_t) {
    throw std::logic_error("ComputeLateReturn");
}
db::Money DayRate(db::Money, std::int32_t) { throw std::logic_error("DayRate"); }
db::Money ExtraDaysCost(db::Money, std::int32_t) { throw std::logic_error("ExtraDaysCost"); }
db::Money ExtraTimeCost(db::Money, std::int32_t) { throw std::logic_error("ExtraTimeCost"); }
std::int32_t PeriodsUsed(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    throw std::logic_error("PeriodsUsed");
}
std::int64_t AllowedKm(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t) {
    throw std::logic_error("AllowedKm");
}
db::Money CheckInDiscountBase(const CheckInCosts&) {
    throw std::logic_error("CheckInDiscountBase");
}

}  // namespace velmora::rental
