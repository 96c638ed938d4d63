#include "core/DatabaseUpgrade.h"

namespace velmora::core {

bool UpgradeDatabase(TUniMainModule&) { return false; }

bool HoldsApplicationTables(db::Connection&) { return true; }

}  // namespace velmora::core
