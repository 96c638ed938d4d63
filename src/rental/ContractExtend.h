#pragma once

// An open contract extended by further periods.

namespace velmora::rental {

void ExtendRent();

}  // namespace velmora::rental
