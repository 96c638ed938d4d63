/*
 * Builds the db::ConnectionInfo for one of two engines: a server gets a list of named parameters,
 * a file only its path. The server text is first split into host and port, and a half that comes
 * out empty is left off the list.
 */
#include <algorithm>
#include <cctype>

#include "core/ConnectionSettings.h"

namespace velmora::core {

namespace {

// all_of is true for an empty range, so the first test is what keeps "host:" from being split into
// a host and an empty port.
bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "host", "host:port", "[v6 address]:port", "/socket/folder" or "/socket/folder:port".
std::pair<std::string, std::string> hostAndPort(const std::string& server) {
    // Brackets set the address apart from the port: "[::1]:5432" gives "::1" and "5432", "[::1]"
    // gives an empty port, and with other text after the bracket the whole string stays the host.
    if (!server.empty() && server.front() == '[') {
        auto close = server.find(']');
        if (close != std::string::npos) {
            std::string rest = server.substr(close + 1);
            if (rest.size() > 1 && rest[0] == ':' && allDigits(rest.substr(1))) {
                return {server.substr(1, close - 1), rest.substr(1)};
            }
            if (rest.empty()) return {server.substr(1, close - 1), {}};
        }
        return {server, {}};
    }
    auto colon = server.rfind(':');
    // A bare IPv6 address has several colons and no port.
    if (colon != std::string::npos && server.find(':') == colon &&
        allDigits(server.substr(colon + 1))) {
        return {server.substr(0, colon), server.substr(colon + 1)};
    }
    // A tail that is not all digits belongs to the host, as in "/run/db:main".
    return {server, {}};
}

}  // namespace

db::ConnectionInfo ServerConnectionInfo(const std::string& ServerName, const std::string& SQLUsr,
                                        const std::string& SQlpasswrd, const std::string& DBName,
                                        bool Persist_Security_Info) {
    db::ConnectionInfo info;
    info.engine = db::Engine::Server;
    auto [host, port] = hostAndPort(ServerName);
    if (!host.empty()) info.params.emplace_back("host", host);
    if (!port.empty()) info.params.emplace_back("port", port);
    if (!Persist_Security_Info) {
        info.params.emplace_back("user", SQLUsr);
        info.params.emplace_back("password", SQlpasswrd);
    }
    info.params.emplace_back("dbname", DBName);
    info.params.emplace_back("application_name", "velmora");
    return info;
}

db::ConnectionInfo FileConnectionInfo(const std::string& file) {
    db::ConnectionInfo info;
    info.engine = db::Engine::File;
    info.path = file;
    return info;
}

}  // namespace velmora::core
