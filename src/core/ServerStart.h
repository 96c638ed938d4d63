#pragma once

// The process from start-up to serving: library paths, the frozen screen registry, the
// server module, then the listener.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ServerModule.h"
#include "library/R27_Paths.h"
#include "platform/http/http_server.h"

namespace velmora::core {

class VelmoraServer {
  public:
    // programFolder: the folder of the executable (the runtime tree lies beside it).
    // listenAddress: empty for every interface.
    explicit VelmoraServer(std::filesystem::path programFolder, std::string listenAddress = {});
    ~VelmoraServer();

    // Runs the start-up in order and starts listening; throws when it cannot.
    void Start();
    std::uint16_t Port() const;
    void Wait();
    void Stop();
    http::SessionManager& Sessions();

  private:
    std::filesystem::path programFolder_;
    std::string listenAddress_;
    std::unique_ptr<TUniServerModule> module_;
    std::unique_ptr<http::SessionManager> sessions_;
    std::unique_ptr<http::WebApp> app_;
    std::unique_ptr<http::HttpServer> server_;
};

// Writes a fresh set-up token beside the key file and, while no connection is saved, prints
// on the console the address that opens the set-up with it. A token that cannot be written
// is logged and the set-up stays closed: no token is in force then.
void AnnounceSetup(const std::filesystem::path& keyFile, std::uint16_t port);

// Sets the library's paths for a program folder (start-up and every session's creation
// give the same values).
void SetStartPaths(const std::filesystem::path& programFolder);
// The library's paths under the program folder `start` (ending in "/").
library::LibraryPaths VelmoraLibraryPaths(const std::string& start);

}  // namespace velmora::core
