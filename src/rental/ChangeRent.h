#pragma once

// A rented contract moved to another vehicle.

namespace velmora::rental {

void ChangeRent();

}  // namespace velmora::rental
