#pragma once

// The database kind of the saved connection, recorded in the settings file at each login.

namespace velmora::core {

class TUniMainModule;

// Records [AppDBType] DBType/IsAccess for the saved connection; when none is named it logs
// and leaves the keys as they are (the server is never stopped for it).
void InitDBType(TUniMainModule& module);
// IsAccess := whether the saved connection is a file database; false when none is named.
bool ReadSavedConnectionKind(TUniMainModule& module, bool& IsAccess);

}  // namespace velmora::core
