#include "core/DBType.h"

namespace velmora::core {

void InitDBType(TUniMainModule&) {}

bool ReadSavedConnectionKind(TUniMainModule&, bool&) { return false; }

}  // namespace velmora::core
