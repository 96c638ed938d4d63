#pragma once

// The user log of one user: search by date range, print, clear a range.

#include <cstdint>

namespace velmora::security {

// Shows the log of user `userId` when the session user may view user logs.
void ShowUserLog(std::int32_t userId);

}  // namespace velmora::security
