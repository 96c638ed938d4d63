#include "security/LDapManager.h"

namespace velmora::security {

void ShowLDapManager() {}

}  // namespace velmora::security
