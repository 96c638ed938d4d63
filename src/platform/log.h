#pragma once

#include <string>

namespace velmora {

// One line to the server's own log (standard error, with a time stamp); never throws.
void ServerLog(const std::string& line);

}  // namespace velmora
