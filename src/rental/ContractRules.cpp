#include "rental/ContractRules.h"

#include <stdexcept>

namespace velmora::rental {

// Placeholder bodies: replaced by the contract rules' own commit.
std::optional<std::int32_t> PlannedReturnDate(std::int32_t, std::int32_t, std::int32_t) {
    throw std::logic_error("PlannedReturnDate");
}
RateChoice ChooseVehicleRate(const core::RateSet&, std::int32_t, std::int32_t) {
    throw std::logic_error("ChooseVehicleRate");
}
db::Money ContractTotalCost(db::Money, std::int32_t, db::Money) {
    throw std::logic_error("ContractTotalCost");
}
db::Money DiscountAmount(db::Money, db::Money) { throw std::logic_error("DiscountAmount"); }
db::Money DiscountPercent(db::Money, db::Money) { throw std::logic_error("DiscountPercent"); }

}  // namespace velmora::rental
