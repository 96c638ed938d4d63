#include "core/ServerStart.h"

#include <iostream>
#include <stdexcept>

#include "core/ConnectionSettings.h"
#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/SetupToken.h"
#include "core/schema/SchemaFunctions.h"
#include "library/R27_Paths.h"
#include "platform/crypto/Secrets.h"
#include "platform/log.h"
#include "platform/settings/ini_file.h"

namespace velmora::core {

void SetStartPaths(const std::filesystem::path& programFolder) {
    std::string start = std::filesystem::absolute(programFolder).lexically_normal().string();
    if (start.empty() || start.back() != '/') start += '/';
    // The program's own name is Velmora, whatever the executable is called: both layers of
    // the library take their copies from it first.
    library::InitLibraryPaths(std::filesystem::path(start) / "Velmora");
    library::SetLibraryPaths(VelmoraLibraryPaths(start));
}

library::LibraryPaths VelmoraLibraryPaths(const std::string& start) {
    library::LibraryPaths p;
    p.AppPath = start;
    p.ReportsPath = start + "files/Reports/";
    p.IniFileName = start + "Velmora.ini";
    p.AppName = start + "Velmora";
    p.LibLogFileName = start + "Velmora.LOG";
    return p;
}

void AnnounceSetup(const std::filesystem::path& keyFile, std::uint16_t port) {
    std::string token;
    try {
        token = IssueSetupToken(SetupTokenFile(keyFile));
    } catch (const std::exception& e) {
        // A configured installation serves on; only the set-up is out of reach.
        ServerLog(std::string("no set-up address this time: ") + e.what());
        return;
    }
    const auto& paths = library::GetLibraryPaths();
    std::string current = settings::IniFile(paths.AppPath + "files/DatabasePath.ini")
                              .ReadString("path", "current", "files");
    ConnectionFiles files{ResolveStoragePath(current, paths.AppPath), paths.IniFileName, nullptr};
    if (ConnectionSaved(files)) return;
    // The console only: the token never goes to a log file.
    std::cout << "Set up the database: open http://localhost:" << port << "/?setup=" << token
              << std::endl;
}

VelmoraServer::VelmoraServer(std::filesystem::path programFolder, std::string listenAddress)
    : programFolder_(std::move(programFolder)), listenAddress_(std::move(listenAddress)) {}

VelmoraServer::~VelmoraServer() {
    Stop();
}

void VelmoraServer::Start() {
    // 1. The units have initialised (screens registered themselves before main); the
    //    library fixes its paths and the registry becomes read-only.
    SetStartPaths(programFolder_);
    RegisterAllScreens();
    FreezeScreenRegistry();
    RegisterSchemaFunctions();

    // 2-3. The server module: title, port, folders.
    module_ = std::make_unique<TUniServerModule>(library::GetLibraryPaths().AppPath);
    module_->UniGUIServerModuleCreate();
    SetServerModule(module_.get());

    // The key that seals stored secrets is made at the first start, not at the first save.
    // A key file that is there but unusable stops the start: served on, every stored
    // password would read as empty and the next save would seal with another key.
    const auto keyFile = crypto::KeyFileLocation(module_->KeyFile);
    try {
        SetServerSecretBox(std::make_shared<const crypto::SecretBox>(keyFile));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("stored secrets cannot be opened: ") + e.what() +
                                 ". The server does not start without it: make it readable to "
                                 "this account, restore it, or set its place in Velmora.ini "
                                 "([Secrets] KeyFile)");
    }

    http::SessionOptions options;
    options.cacheRoot = module_->TempFolder;
    options.maxSessionsPerAddress = module_->MaxSessionsPerAddress;
    sessions_ = std::make_unique<http::SessionManager>(
        options, [](http::Session& s) { return std::make_unique<TUniMainModule>(s); });
    app_ = std::make_unique<http::WebApp>(
        http::WebAppConfig{module_->StartPath, module_->Title, module_->ConnectionErrorText,
                           module_->RetryingText, &TUniMainModule::StoredRightToLeft,
                           module_->ServedOverHttps, module_->TrustedProxies,
                           module_->ProxyUserHeader},
        *sessions_);
    server_ = std::make_unique<http::HttpServer>(
        http::ListenOptions{listenAddress_, module_->Port, 0, module_->Connection}, *app_,
        *sessions_);
    server_->Start();
    ServerLog(std::string(kApplicationTitle) + ": listening on port " + std::to_string(Port()));
    AnnounceSetup(keyFile, Port());
}

std::uint16_t VelmoraServer::Port() const {
    return server_ ? server_->Port() : 0;
}

void VelmoraServer::Wait() {
    if (server_) server_->Wait();
}

void VelmoraServer::Stop() {
    if (server_) server_->Stop();
    if (sessions_) sessions_->EndAll();
    SetServerModule(nullptr);
    server_.reset();
    app_.reset();
    sessions_.reset();
}

http::SessionManager& VelmoraServer::Sessions() {
    return *sessions_;
}

}  // namespace velmora::core
