/*
 * Finds out whether the connection named in the settings file uses a file or a server engine, and
 * writes the answer back to that same file. InitDBType starts from the stored flag, lets
 * ReadSavedConnectionKind replace it, and turns a standard exception into a log line.
 */
#include "core/DBType.h"

#include <exception>

#include "core/ConnectionSettings.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "library/R27_Paths.h"

namespace velmora::core {

namespace {

constexpr const char* kSection = "AppDBType";

}  // namespace

bool ReadSavedConnectionKind(TUniMainModule& module, bool& IsAccess) {
    const std::string iniFile = library::GetLibraryPaths().IniFileName;
    std::string name = settings::IniFile(iniFile).ReadString("Connection", "DataSource", "");
    // Only the engine is read, so no key is needed to open a sealed password.
    TMMConnectionSettings saved({module.FilesPath, iniFile, nullptr});
    saved.ReadDBSettings(name);
    // On this return IsAccess keeps the value the caller gave it. The same holds for an engine
    // type that matches neither test below, so the stored flag then stands.
    if (saved.DatabaseName.empty()) return false;
    if (saved.EngineType == TMMDBEnginType::etFile) IsAccess = true;
    if (saved.EngineType == TMMDBEnginType::etServer) IsAccess = false;
    return true;
}

void InitDBType(TUniMainModule& module) {
    try {
        settings::IniFile ini(library::GetLibraryPaths().IniFileName);
        bool IsAccess = ReadIniBool(ini, kSection, "IsAccess", false);
        // Stopping the process here would end every other session too.
        if (!ReadSavedConnectionKind(module, IsAccess)) {
            module.WriteAppLog(
                "No saved connection is named in the settings file; the database kind is "
                "not recorded");
            return;
        }
        // 1 marks a file database, 2 a server.
        WriteIniInteger(ini, kSection, "DBType", IsAccess ? 1 : 2);
        WriteIniBool(ini, kSection, "IsAccess", IsAccess);
    } catch (const std::exception& e) {
        module.WriteAppLog(std::string("InitDBType: ") + e.what());
    }
}

}  // namespace velmora::core
