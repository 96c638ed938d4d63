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

// Upper-cased ASCII copy, for declared type names.
std::string upperAscii(std::string_view s);

}  // namespace velmora::db::detail
