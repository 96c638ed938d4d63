#pragma once

// A car of the branch leaving and coming back outside any contract.

#include <cstdint>

namespace velmora::rental {

// Opens the movement of the current branch with that number (0: a new one), modally.
void EditCarMovement(std::int64_t number);

}  // namespace velmora::rental
