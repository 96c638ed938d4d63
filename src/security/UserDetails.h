#pragma once

// One user's name, password, contact and expiry data, administration rights and the rights
// on every screen.

#include <cstdint>

namespace velmora::security {

// Opens user `userId` (0: a new user of group `groupId`, starting with `groupFeatures`)
// modally when the user may open the form.
void ShowUserDetails(std::int32_t userId, std::int32_t groupId, std::int32_t groupFeatures);

}  // namespace velmora::security
