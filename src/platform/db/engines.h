#pragma once

// Internal to the data platform: the engine implementations behind connect().

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace velmora::db::detail {

std::unique_ptr<Connection> connectFile(const ConnectionInfo& info);
std::unique_ptr<Connection> connectServer(const ConnectionInfo& info);

std::mutex& hookMutex();
std::vector<FileConnectionHook>& fileHooks();
std::vector<ServerConnectionHook>& serverHooks();


// The server engine's numbered placeholders: each `?` outside text literals, quoted
// identifiers, comments and dollar-quoted bodies becomes $1, $2, ...; `count` receives
// how many there were.
std::string rewritePlaceholders(std::string_view sql, int& count);

}  // namespace velmora::db::detail
