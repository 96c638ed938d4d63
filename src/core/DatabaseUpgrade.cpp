#include "core/DatabaseUpgrade.h"

namespace velmora::core {

bool UpgradeDatabase(TUniMainModule&) { return false; }

}  // namespace velmora::core
