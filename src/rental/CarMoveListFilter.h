#pragma once

#include <functional>

namespace velmora::rental {

class TCarMoveListFilter;

// Shows the movements filter modally; done gets the dialog and its modal result.
void ShowCarMoveListFilter(std::function<void(TCarMoveListFilter&, int)> done);

}  // namespace velmora::rental
