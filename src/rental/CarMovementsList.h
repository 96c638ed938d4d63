#pragma once

namespace velmora::rental {

// The current branch's car movements.
void ShowCarMovementsList();

}  // namespace velmora::rental
