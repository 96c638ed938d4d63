#pragma once

// Brings a database written by an earlier version of the system to the current schema
// version, once, whichever session or process connects first.

#include "platform/db/connection.h"

namespace velmora::core {

class TUniMainModule;

// Upgrades the session's database (Conn) with the progress form shown while the steps run.
// False when the database is not connected or a step failed (told to the user and logged);
// the version is then left as it was.
bool UpgradeDatabase(TUniMainModule& module);

// Whether the database holds this system's tables: a database chosen by mistake is neither
// accepted as the application's nor altered by the upgrade.
bool HoldsApplicationTables(db::Connection& conn);

}  // namespace velmora::core
