#pragma once

// The vehicle form: one car of the fleet, keyed by its plate.

#include <functional>
#include <string>

namespace velmora::masterdata {

class TVehicleEdit;

// Opens the car with that plate ("0" or "" for a new car) when the session has a current
// branch; done gets the form and its modal result when it closes.
void EditVehicle(std::function<void(TVehicleEdit&, int)> done, const std::string& plate);

}  // namespace velmora::masterdata
