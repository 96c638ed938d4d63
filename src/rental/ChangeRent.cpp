#include "rental/ChangeRent.h"

namespace velmora::rental {

void ChangeRent() {}

}  // namespace velmora::rental
