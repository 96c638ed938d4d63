#include "platform/db/connection.h"

#include <mutex>

#include "platform/db/engines.h"

namespace velmora::db {

const char* engineName(Engine engine) {
    return engine == Engine::File ? "file database" : "server database";
}

std::string ConnectionInfo::key() const {
    return engine == Engine::File ? "file:" + path : "server:" + conninfo;
}

namespace {
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

int Result::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (equalsIgnoreCase(columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

const Value& Result::at(std::size_t row, std::string_view column) const {
    int i = columnIndex(column);
    if (i < 0) throw std::out_of_range("no column " + std::string(column));
    return rows.at(row).at(static_cast<std::size_t>(i));
}

Value Result::scalar() const {
    if (rows.empty() || rows.front().empty()) return {};
    return rows.front().front();
}

std::unique_ptr<Connection> connect(const ConnectionInfo& info) {
    return info.engine == Engine::File ? detail::connectFile(info) : detail::connectServer(info);
}

namespace detail {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::vector<FileConnectionHook>& fileHooks() {
    static std::vector<FileConnectionHook> hooks;
    return hooks;
}
std::vector<ServerConnectionHook>& serverHooks() {
    static std::vector<ServerConnectionHook> hooks;
    return hooks;
}
}  // namespace detail

void addFileConnectionHook(FileConnectionHook hook) {
    std::lock_guard lock(detail::hookMutex());
    detail::fileHooks().push_back(std::move(hook));
}

void addServerConnectionHook(ServerConnectionHook hook) {
    std::lock_guard lock(detail::hookMutex());
    detail::serverHooks().push_back(std::move(hook));
}

}  // namespace velmora::db
