#include "security/UserDetails.h"

namespace velmora::security {

void ShowUserDetails(std::int32_t, std::int32_t, std::int32_t) {}

}  // namespace velmora::security
