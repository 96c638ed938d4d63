/*
 * Fills the server module from the settings file at start-up and lets the rest of the process
 * reach it. VelmoraServer::Start constructs the object, has it read its settings, and only then
 * publishes it through SetServerModule, so callers of UniServerModule find it filled. The proxy
 * and key file readers open the settings file themselves and need no module.
 */
#include "core/ServerModule.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>

#include "core/IniValues.h"
#include "library/R27_Paths.h"

namespace velmora::core {

namespace {
TUniServerModule* theModule = nullptr;
}

TUniServerModule::TUniServerModule(std::string startPath) : StartPath(std::move(startPath)) {}

void TUniServerModule::UniGUIServerModuleCreate() {
    Title = "Kestrin web 5.0 Orvel";

    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    std::int64_t port = ReadIniInteger(ini, "Port", "HTTP", 8095);
    if (port < 1 || port > 65535) port = 8095;  // a port number the socket can take
    // Written back even when the key was absent or its value replaced: 70000 in the file becomes
    // 8095.
    WriteIniInteger(ini, "Port", "HTTP", port);
    Port = static_cast<std::uint16_t>(port);

    // Unset or out of range: the built-in value.
    auto setting = [&ini](const char* section, const char* key, std::int64_t def, std::int64_t low,
                          std::int64_t high) {
        // Out of range is not clamped: SessionThreads=2000 gives the built-in count, not 1024.
        std::int64_t v = ReadIniInteger(ini, section, key, def);
        return v < low || v > high ? def : v;
    };
    auto number = [&setting](const char* key, std::int64_t def, std::int64_t low,
                             std::int64_t high) { return setting("Server", key, def, low, high); };
    // The file counts seconds, the options milliseconds: 30 becomes 30000 ms. The built-in value
    // passes through whole seconds too, so a fraction of it would be dropped.
    auto seconds = [&number](const char* key, std::chrono::milliseconds def) {
        auto s = std::chrono::duration_cast<std::chrono::seconds>(def).count();
        return std::chrono::milliseconds(std::chrono::seconds(number(key, s, 1, 24 * 3600)));
    };
    const http::ConnectionOptions builtIn;
    Connection.sessionThreads =
        static_cast<unsigned>(number("SessionThreads", builtIn.sessionThreads, 0, 1024));
    Connection.maxConnections = static_cast<std::size_t>(
        number("MaxConnections", static_cast<std::int64_t>(builtIn.maxConnections), 1, 1'000'000));
    Connection.maxConnectionsPerAddress = static_cast<std::size_t>(
        number("MaxConnectionsPerAddress",
               static_cast<std::int64_t>(builtIn.maxConnectionsPerAddress), 1, 1'000'000));
    Connection.headerTimeout = seconds("HeaderTimeout", builtIn.headerTimeout);
    Connection.bodyIdleTimeout = seconds("BodyIdleTimeout", builtIn.bodyIdleTimeout);
    Connection.writeIdleTimeout = seconds("WriteIdleTimeout", builtIn.writeIdleTimeout);
    Connection.serverTiming = ReadIniBool(ini, "Server", "ServerTiming", false);
    ServedOverHttps = ReadIniBool(ini, "Server", "HTTPS", false);

    // Folder names have one spelling on disk, lower case, beside the executable.
    ExtRoot = StartPath + "ext/";
    UniRoot = StartPath + "uni/";
    UniPackagesRoot = StartPath + "unipack/";
    UniMobileRoot = StartPath + "unim/";
    TouchRoot = StartPath + "touch/";
    FilesFolder = StartPath + "files/";
    TempFolder = StartPath + "temp/";
    // Throws when a folder cannot be made, which stops the start; an existing folder is kept.
    std::filesystem::create_directories(FilesFolder);
    std::filesystem::create_directories(TempFolder);

    MaxSessionsPerAddress = static_cast<std::size_t>(
        setting("Sessions", "PerAddress", 100, 1, std::numeric_limits<std::int64_t>::max()));
    KeyFile = ConfiguredKeyFile(StartPath);
    auto proxy = ReadTrustedProxy();
    TrustedProxies = std::move(proxy.addresses);
    ProxyUserHeader = std::move(proxy.userHeader);
}

TrustedProxySettings ReadTrustedProxy() {
    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    TrustedProxySettings r;
    r.userHeader = ini.ReadString("Proxy", "UserHeader", "");
    // A header name is an HTTP token; anything else cannot arrive as one.
    const bool token = !r.userHeader.empty() &&
                       std::all_of(r.userHeader.begin(), r.userHeader.end(), [](unsigned char c) {
                           return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
                       });
    if (!token) return {};
    std::string list = ini.ReadString("Proxy", "TrustedAddresses", "");
    std::size_t pos = 0;
    // For "a,b" pos goes 0, 2, 4 against a size of 3, which ends the loop. An empty list or a
    // trailing comma gives one blank entry, dropped below.
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(pos, end - pos);
        entry.erase(0, entry.find_first_not_of(" \t"));
        // A blank entry is already empty here: npos + 1 wraps to 0, and erasing from 0 leaves it
        // empty.
        entry.erase(entry.find_last_not_of(" \t") + 1);
        boost::system::error_code ec;
        boost::asio::ip::make_address(entry, ec);
        if (!entry.empty() && !ec) r.addresses.push_back(entry);
        pos = end + 1;
    }
    // A header name without a usable address is dropped too, so callers get both parts or neither.
    if (r.addresses.empty()) return {};
    return r;
}

std::filesystem::path ConfiguredKeyFile(const std::string& startPath) {
    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    std::filesystem::path file = ini.ReadString("Secrets", "KeyFile", "");
    if (file.empty()) file = "secret.key";
    // With startPath "/srv/app/", "keys/a.key" becomes "/srv/app/keys/a.key"; an absolute path
    // ignores startPath. Whether the file exists is not checked here.
    return file.is_absolute() ? file : std::filesystem::path(startPath) / file;
}

TUniServerModule& UniServerModule() {
    // Reached before Start publishes the module or after Stop withdraws it.
    if (!theModule) throw std::logic_error("The server module is not created");
    return *theModule;
}

void SetServerModule(TUniServerModule* module) {
    theModule = module;
}

}  // namespace velmora::core
