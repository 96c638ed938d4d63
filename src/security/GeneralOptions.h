#pragma once

// The general options of the session's user and current branch, and the server's default
// printer and scanner.

namespace velmora::security {

void ShowGeneralOptions();

}  // namespace velmora::security
