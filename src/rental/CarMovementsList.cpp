#include "rental/CarMovementsList.h"

namespace velmora::rental {

void ShowCarMovementsList() {}

}  // namespace velmora::rental
