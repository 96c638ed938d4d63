#pragma once

#include <string>

namespace velmora::rental {

// The repair history of one vehicle, edited in its grid.
void ShowVehicleRepairs(const std::string& plate);

}  // namespace velmora::rental
