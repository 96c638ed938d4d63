#include "security/GroupDetails.h"

namespace velmora::security {

void ShowGroupDetails(std::int32_t, std::function<void(int, std::int32_t)>) {}

}  // namespace velmora::security
