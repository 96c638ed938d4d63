#include "rental/Repairs1.h"

namespace velmora::rental {

void ShowRepairs() {}

}  // namespace velmora::rental
