#include "rental/CarMoveListFilter.h"

namespace velmora::rental {

void ShowCarMoveListFilter(std::function<void(TCarMoveListFilter&, int)>) {}

}  // namespace velmora::rental
