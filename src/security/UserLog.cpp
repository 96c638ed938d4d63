#include "security/UserLog.h"

namespace velmora::security {

void ShowUserLog(std::int32_t) {}

}  // namespace velmora::security
