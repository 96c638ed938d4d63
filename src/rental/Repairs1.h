#pragma once

namespace velmora::rental {

// The maintenance overview of the current branch's vehicles.
void ShowRepairs();

}  // namespace velmora::rental
