#include "core/SelectNewConnection.h"

namespace velmora::core {

void ShowNewConnectionWizard(TUniMainModule&) {}

}  // namespace velmora::core
