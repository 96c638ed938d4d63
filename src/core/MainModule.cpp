#include "core/MainModule.h"
#include "core/ServerStart.h"

#include <stdexcept>

#include "core/FormUrlView.h"
#include "core/IniValues.h"
#include "core/MainForm.h"
#include "library/R27_Paths.h"

namespace velmora::core {

namespace {

TUniMainModule::MainFormOpener& opener() {
    static TUniMainModule::MainFormOpener o = [](TUniMainModule& m) {
        m.Session().CreateForm<TMainForm>().Show();
    };
    return o;
}

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

}  // namespace

std::string ResolveStoragePath(const std::string& value, const std::string& base) {
    // The stored value may be written with back-slashes; on disk the separator is "/".
    std::string v = value;
    for (char& c : v) {
        if (c == '\\') c = '/';
    }
    std::string b = withSlash(base);
    if (v.empty()) return b;
    if (v.rfind("./", 0) == 0) return withSlash(b + v.substr(2));
    if (v.rfind("../", 0) == 0) {
        while (v.rfind("../", 0) == 0) {
            v.erase(0, 3);
            // Drop the last folder of the base ("/a/b/" -> "/a/"); the root stays.
            if (b.size() > 1) {
                auto cut = b.find_last_of('/', b.size() - 2);
                b = cut == std::string::npos ? std::string("/") : b.substr(0, cut + 1);
            }
        }
        return withSlash(b + v);
    }
    // A drive letter means nothing here: the path after it is taken from the root.
    if (v.size() >= 2 && v[1] == ':' && std::isalpha(static_cast<unsigned char>(v[0]))) {
        std::string rest = v.substr(2);
        return withSlash(rest.empty() || rest[0] != '/' ? "/" + rest : rest);
    }
    if (v[0] == '/') return withSlash(v);  // absolute, and "//server/share" as it is
    return withSlash(b + v);
}

TUniMainModule::TUniMainModule(http::Session& session) : session_(session) {
    UniGUIMainModuleCreate();
}

TUniMainModule::~TUniMainModule() = default;

void TUniMainModule::UniGUIMainModuleCreate() {
    const std::string start = library::GetLibraryPaths().AppPath;
    std::string current =
        settings::IniFile(start + "files/DatabasePath.ini").ReadString("path", "current", "files");
    FilesPath = ResolveStoragePath(current, start);
    StartPath = start;

    library::SetLibraryPaths(VelmoraLibraryPaths(start));

    std::string address = session_.ClientAddress();
    LoadLanguage(address.empty() ? "127.0.0.1" : address, "0", "0", "0");
}

std::string TUniMainModule::LanguageKey() const {
    // The address comes from the socket, never from a header; it is still made safe, as
    // no text may change the settings file's layout.
    return "RTL_" + SafeKeyPart(LanguageKeyParts[0]) + "_" + SafeKeyPart(LanguageKeyParts[1]) +
           "_" + SafeKeyPart(LanguageKeyParts[2]) + "_" + SafeKeyPart(LanguageKeyParts[3]);
}

void TUniMainModule::LoadLanguage(const std::string& address, const std::string& part2,
                                  const std::string& part3, const std::string& part4) {
    LanguageKeyParts = {address, part2, part3, part4};
    RTL = ReadIniBool(settings::IniFile(library::GetLibraryPaths().AppName + ".ini"), "Lang",
                      LanguageKey(), false);
}

void TUniMainModule::SaveLanguage(bool rightToLeft) {
    WriteIniBool(settings::IniFile(library::GetLibraryPaths().AppName + ".ini"), "Lang",
                 LanguageKey(), rightToLeft);
    session_.RestartSession();
}

void TUniMainModule::Start() {
    opener()(*this);
}

void TUniMainModule::Enter() {
    previousTools_ = CurrentDataFrTools();
    SetCurrentDataFrTools(&DataFrTools);
}

void TUniMainModule::Leave() {
    SetCurrentDataFrTools(previousTools_);
}

FirmInfo TUniMainModule::Reports::Firm() const {
    const auto& d = m_.SetupData;
    return {d.FirmInfo_Name, d.FirmInfo_Address, d.FirmInfo_Phone, d.FirmInfo_Fax};
}

std::filesystem::path TUniMainModule::Reports::CacheFolder() const {
    return m_.Session().CacheFolder();
}

void TUniMainModule::Reports::ShowReport(const ReportView& view) {
    m_.Session().CreateForm<TFormUrlView>(view).Show();
}

void TUniMainModule::SetMainFormOpener(MainFormOpener o) {
    opener() = std::move(o);
}

TUniMainModule& UniMainModule() {
    auto* s = http::CurrentSession();
    if (!s) throw std::logic_error("No session is running");
    return static_cast<TUniMainModule&>(s->App());
}

void RestartSession() {
    auto* s = http::CurrentSession();
    if (s) s->RestartSession();
}

}  // namespace velmora::core

#include "core/Messages.h"
#include "platform/crypto/Secrets.h"

namespace velmora::core {

void TUniMainModule::LoadGeneralSettings(std::int32_t user, std::int32_t branch) {
    core::LoadGeneralSettings({Conn, &ServerSecretBox(), FilesPath}, user, branch, SetupData);
}

void TUniMainModule::SaveGeneralSettings(std::int32_t user, std::int32_t branch) {
    core::SaveGeneralSettings({Conn, &ServerSecretBox(), FilesPath}, user, branch, SetupData);
}

void TUniMainModule::InitFormatSettings() { Formats = core::InitFormatSettings(SetupData); }

void TUniMainModule::WriteAppLog(const std::string& line) const {
    core::WriteAppLog(FilesPath, line);
}

bool HasPermission(const std::string& screenKey, const std::string& operation) {
    const auto& m = UniMainModule();
    return HasPermission(m.Rights, m.LoggedIn, screenKey, operation);
}

const crypto::SecretBox& ServerSecretBox() {
    static const crypto::SecretBox box(crypto::DefaultKeyFile());
    return box;
}

}  // namespace velmora::core
