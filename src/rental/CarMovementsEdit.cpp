#include "rental/CarMovementsEdit.h"

namespace velmora::rental {

void EditCarMovement(std::int64_t) {}

}  // namespace velmora::rental
