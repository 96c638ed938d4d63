#include "core/ServerModule.h"

#include <stdexcept>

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
    WriteIniInteger(ini, "Port", "HTTP", port);
    Port = static_cast<std::uint16_t>(port);

    // Folder names have one spelling on disk, lower case, beside the executable.
    ExtRoot = StartPath + "ext/";
    UniRoot = StartPath + "uni/";
    UniPackagesRoot = StartPath + "unipack/";
    UniMobileRoot = StartPath + "unim/";
    TouchRoot = StartPath + "touch/";
    FilesFolder = StartPath + "files/";
    TempFolder = StartPath + "temp/";
    std::filesystem::create_directories(FilesFolder);
    std::filesystem::create_directories(TempFolder);

    std::int64_t perAddress = ReadIniInteger(ini, "Sessions", "PerAddress", 100);
    MaxSessionsPerAddress = perAddress < 1 ? 100 : static_cast<std::size_t>(perAddress);
    KeyFile = ConfiguredKeyFile(StartPath);
}

std::filesystem::path ConfiguredKeyFile(const std::string& startPath) {
    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    std::filesystem::path file = ini.ReadString("Secrets", "KeyFile", "");
    if (file.empty()) file = "secret.key";
    return file.is_absolute() ? file : std::filesystem::path(startPath) / file;
}

TUniServerModule& UniServerModule() {
    if (!theModule) throw std::logic_error("The server module is not created");
    return *theModule;
}

void SetServerModule(TUniServerModule* module) {
    theModule = module;
}

}  // namespace velmora::core
