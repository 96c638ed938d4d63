#pragma once

// The process's server module: page title, port and folders, fixed when it is created.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/http/listen_options.h"

namespace velmora::core {

// The application object's title.
inline constexpr const char* kApplicationTitle = "Kestrin web";

class TUniServerModule {
  public:
    // startPath: the program folder, with a trailing "/".
    explicit TUniServerModule(std::string startPath);

    // Title, port (read from the settings file and written back), connection settings,
    // folders, the session cap per client address and the key file.
    void UniGUIServerModuleCreate();

    std::string StartPath;
    std::string Title;
    std::uint16_t Port = 8095;
    // The framework's folders beside the executable, as POSIX paths with a trailing "/".
    std::string ExtRoot;
    std::string UniRoot;
    std::string UniPackagesRoot;
    std::string UniMobileRoot;
    std::string TouchRoot;
    std::string FilesFolder;
    std::string TempFolder;
    // Live sessions one client address may hold ([Sessions] PerAddress): raise it when a
    // reverse proxy makes every browser come from one address.
    std::size_t MaxSessionsPerAddress = 100;
    // The key file that seals stored secrets (see ConfiguredKeyFile).
    std::filesystem::path KeyFile;
    // From the module's resource.
    bool MainFormFillsPage = true;
    bool RestartOnSessionTimeout = true;
    std::string ConnectionErrorText = "Connection Error";
    std::string RetryingText = "Retrying...";
    // From the settings file's [Server] section: the limits of connections, and whether the
    // site is served over HTTPS (by a proxy in front), which makes the session cookie Secure.
    http::ConnectionOptions Connection;
    bool ServedOverHttps = false;
    // [Proxy]: the reverse proxies trusted to name the user they authenticated.
    std::vector<std::string> TrustedProxies;
    std::string ProxyUserHeader;
};

// [Proxy] TrustedAddresses (addresses separated by ",") and UserHeader of the settings file.
// Off (both empty) unless both are given; entries that are no address are left out.
struct TrustedProxySettings {
    std::vector<std::string> addresses;
    std::string userHeader;
};
TrustedProxySettings ReadTrustedProxy();

// The key file of the installation in the program folder startPath (ending in "/"):
// [Secrets] KeyFile of the settings file, relative to the program folder, by default
// "secret.key" there. Fixed by the installation, whatever account runs the server.
std::filesystem::path ConfiguredKeyFile(const std::string& startPath);

// The process's server module (valid once the server has started).
TUniServerModule& UniServerModule();
void SetServerModule(TUniServerModule* module);

}  // namespace velmora::core
