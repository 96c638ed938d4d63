#include "rental/Repairs2.h"

namespace velmora::rental {

void ShowVehicleRepairs(const std::string&) {}

}  // namespace velmora::rental
