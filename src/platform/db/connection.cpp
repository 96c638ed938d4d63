/*
 * Holds what both database engines share: choosing the engine for a connection, reading results by
 * column name, mapping declared column types and collecting connection hooks. connect hands the
 * ConnectionInfo to the file or the server implementation. The hook lists are shared by the whole
 * process, and the two add functions change them under one mutex.
 */
#include "platform/db/connection.h"

#include <algorithm>
#include <mutex>

#include "platform/db/engines.h"
#include "platform/text/utf8.h"

namespace velmora::db {

const char* engineName(Engine engine) {
    return engine == Engine::File ? "file database" : "server database";
}

// Looks for upper-case fragments, and the first match wins: "BIGINT" is Integer, "NUMERIC(18,2)"
// Money, "VARCHAR(20)" Text. The search is case-sensitive, so "integer" in small letters would end
// as Text.
ValueType ValueTypeOfDeclared(const std::string& decl) {
    if (decl.empty()) return ValueType::Null;
    if (decl.find("INT") != std::string::npos) return ValueType::Integer;
    if (decl.find("NUMERIC") != std::string::npos || decl.find("DECIMAL") != std::string::npos ||
        decl.find("MONEY") != std::string::npos) {
        return ValueType::Money;
    }
    if (decl.find("REAL") != std::string::npos || decl.find("FLOA") != std::string::npos ||
        decl.find("DOUB") != std::string::npos) {
        return ValueType::Float;
    }
    if (decl.find("BLOB") != std::string::npos || decl.find("BYTEA") != std::string::npos) {
        return ValueType::Bytes;
    }
    return ValueType::Text;
}

// Parameters are added in their stored order, so the same ones in another order give another key.
std::string ConnectionInfo::key() const {
    if (engine == Engine::File) return "file:" + path;
    // Unit separators keep "a=b c" and "a" + "b c" apart.
    std::string k = "server:" + conninfo;
    for (const auto& [keyword, value] : params) k += "\x1f" + keyword + "\x1e" + value;
    return k;
}

bool HasTable(Connection& conn, std::string_view table) {
    auto names = conn.tableNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return text::EqualsIgnoreAsciiCase(n, table); });
}

// Keywords must match exactly. The first of duplicates wins, and a missing one looks the same as
// an empty value.
std::string ConnectionInfo::param(std::string_view keyword) const {
    for (const auto& [k, v] : params) {
        if (k == keyword) return v;
    }
    return {};
}

namespace {
}  // namespace

// Ignores ASCII case; of columns with the same name the first is found.
int Result::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (text::EqualsIgnoreAsciiCase(columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

const Value& Result::at(std::size_t row, std::string_view column) const {
    int i = columnIndex(column);
    // Checked before the cast, which would turn -1 into a huge index.
    if (i < 0) throw std::out_of_range("no column " + std::string(column));
    return rows.at(row).at(static_cast<std::size_t>(i));
}

// No rows or no columns give a default Value instead of an exception, unlike at.
Value Result::scalar() const {
    if (rows.empty() || rows.front().empty()) return {};
    return rows.front().front();
}

std::unique_ptr<Connection> connect(const ConnectionInfo& info) {
    return info.engine == Engine::File ? detail::connectFile(info) : detail::connectServer(info);
}

namespace detail {
// Created on first use, so hooks can be added during static initialisation in any order of source
// files.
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

// Appends only: adding the same hook twice lists it twice.
void addFileConnectionHook(FileConnectionHook hook) {
    std::lock_guard lock(detail::hookMutex());
    detail::fileHooks().push_back(std::move(hook));
}

void addServerConnectionHook(ServerConnectionHook hook) {
    std::lock_guard lock(detail::hookMutex());
    detail::serverHooks().push_back(std::move(hook));
}

}  // namespace velmora::db
