#include "core/ScreenRights.h"

namespace velmora::core {

void LogUserAction(library::Tr27AdoConnection&, std::int32_t, UserLogKind, const std::string&) {}

}  // namespace velmora::core
