/*
 * Loads and stores saved database connections and opens the session's connection from them. A
 * connect starts in DoConnectDB, which reads the chosen name, fills a fresh settings object and
 * passes it to OpenMainModuleSpecificConnection; a successful open writes the settings and the
 * choice back. A direct server in the settings file takes precedence over the named sections of
 * Database.ini. File and settings errors are caught and logged, so callers judge by return values
 * and by DatabaseName being filled. A session holding the set-up token can fall back to the
 * wizard, which discards the settings object first.
 */
#include "core/ConnectionSettings.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "core/DatabaseUpgrade.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/SelectNewConnection.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "library/R27_Utils.h"
#include "platform/settings/ini_file.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

constexpr const char* kDataSources = "Data Sources";
constexpr const char* kConnection = "Connection";
// [Connection] "Host" when the settings file names no server directly.
constexpr const char* kNoHost = "***";

settings::IniFile databaseIni(const ConnectionFiles& files) {
    return settings::IniFile(files.storageRoot + "Database.ini");
}

bool blank(const std::string& s) {
    return text::Trim(s).empty();
}

// Opening a missing file would make a new, empty database of it: a saved file that has gone
// is a failure to connect.
void openExisting(library::Tr27AdoConnection& conn) {
    const auto& info = conn.ConnectionInfo();
    // With the error code, exists does not throw: a path that cannot be examined gives false and
    // is reported as a missing file, like one that is really gone.
    std::error_code ec;
    if (info.engine == db::Engine::File && !std::filesystem::exists(info.path, ec)) {
        throw std::runtime_error("the database file does not exist: " + info.path);
    }
    conn.Open();
}

}  // namespace

TMMConnectionSettings::TMMConnectionSettings(ConnectionFiles files) : files_(std::move(files)) {}

// Goes before ReadDBSettings on a reused object: a read that finds nothing leaves the fields as
// they were, and an old DatabaseName would then look like a successful read. The administrator
// fields, the SQL paths and ConnectionString are not reset here.
void TMMConnectionSettings::InitConn() {
    DatabaseName.clear();
    Description.clear();
    DataPath.clear();
    ServerName.clear();
    SQLUsr.clear();
    SQlpasswrd.clear();
    EngineType = TMMDBEnginType::etNone;
    ConnectionType = TMMDBConnectionType::dbctNone;
    Persist_Security_Info = false;
    DirectConnectionIncomplete = false;
}

void TMMConnectionSettings::ReadDBSettings(const std::string& DbName) {
    try {
        settings::IniFile ini(files_.settingsFile);
        // The default doubles as the mark for "no direct server": a Host other than *** takes the
        // direct branch, and DbName is then not looked at.
        std::string host = ini.ReadString(kConnection, "Host", kNoHost);
        if (host != kNoHost) {
            auto user = ini.Read(kConnection, "User name");
            auto password = ini.Read(kConnection, "Password");
            // No built-in login stands in for a missing one.
            if (!user || !password) {
                // Leaves before a field is filled, so DatabaseName stays blank after InitConn and
                // this flag is what tells an incomplete login from nothing saved.
                DirectConnectionIncomplete = true;
                return;
            }
            EngineType = TMMDBEnginType::etServer;
            ConnectionType = TMMDBConnectionType::dbctServer;
            Persist_Security_Info = false;
            ServerName = host;
            DatabaseName = ini.ReadString(kConnection, "Data source", "");
            SQLUsr = library::DecodeLetters(*user);
            SQlpasswrd = library::DecodeLetters(*password);
            return;
        }

        auto db = databaseIni(files_);
        // An empty or unknown name is not an error: the object stays untouched, and the caller
        // notices by DatabaseName.
        if (DbName.empty() || !db.SectionExists(DbName)) return;
        DatabaseName = DbName;
        Description = db.ReadString(DbName, "Description", "");
        // A section without an Engine entry reads as 1, the file engine, and so takes its DataPath
        // below.
        EngineType = static_cast<TMMDBEnginType>(ReadIniInteger(db, DbName, "Engine", 1));
        if (EngineType == TMMDBEnginType::etServer) {
            ConnectionType =
                static_cast<TMMDBConnectionType>(ReadIniInteger(db, DbName, "ConnectionType", 1));
            Persist_Security_Info = ReadIniBool(db, DbName, "Persist_Security_Info", false);
            ServerName = library::DecodeLetters(db.ReadString(DbName, "ServerName", ""));
            SQLUsr = library::DecodeLetters(db.ReadString(DbName, "SQLUsr", ""));
            std::string stored = db.ReadString(DbName, "password", "");
            // Two stored forms are told apart here: a sealed password needs the server's key,
            // while an unsealed one is letter-encoded like the server name and login. A missing
            // key is handled as a seal that does not open.
            if (!crypto::SecretBox::IsSealed(stored)) {
                SQlpasswrd = library::DecodeLetters(stored);  // written before sealing
            } else if (auto plain = files_.secrets ? files_.secrets->Open(stored) : std::nullopt) {
                SQlpasswrd = *plain;
            } else {
                // The rest of the connection is kept, so the database is still named and the
                // caller goes on to try it; the log line explains a login that then fails.
                SQlpasswrd.clear();
                WriteAppLog(files_.storageRoot,
                            "The password of the saved connection " + EscapeForLog(DbName) +
                                " does not open with the server's key; it reads as empty");
            }
        } else {
            DataPath = db.ReadString(DbName, "DataPath", "");
        }
    } catch (const std::exception& e) {
        // An unreadable file counts as nothing saved.
        WriteAppLog(files_.storageRoot, std::string("ReadDBSettings: ") + e.what());
    }
}

bool TMMConnectionSettings::SaveDBSettings() const {
    // The name becomes both a key under Data Sources and the section holding the values, so a
    // blank one cannot be stored.
    if (blank(DatabaseName)) return false;
    std::vector<settings::IniFile::Entry> entries{
        {kDataSources, DatabaseName, "0"},
        {DatabaseName, "Description", Description},
        {DatabaseName, "Engine", std::to_string(static_cast<int>(EngineType))},
    };
    if (EngineType == TMMDBEnginType::etServer) {
        entries.push_back(
            {DatabaseName, "ConnectionType", std::to_string(static_cast<int>(ConnectionType))});
        entries.push_back({DatabaseName, "Persist_Security_Info", IniBoolText(Persist_Security_Info)});
        entries.push_back({DatabaseName, "ServerName", library::EncodeLetters(ServerName)});
        entries.push_back({DatabaseName, "SQLUsr", library::EncodeLetters(SQLUsr)});
        // Without the key the password is not written: a letter-encoded copy would be as good
        // as plain text.
        if (files_.secrets) {
            entries.push_back(
                {DatabaseName, "password",
                 SQlpasswrd.empty() ? std::string() : files_.secrets->Seal(SQlpasswrd)});
        }
    } else {
        entries.push_back({DatabaseName, "DataPath", DataPath});
    }
    try {
        // The entries are gathered first and handed over in one call, so the section and its line
        // under Data Sources are written together.
        databaseIni(files_).WriteValues(entries);
        return true;
    } catch (const std::exception& e) {
        WriteAppLog(files_.storageRoot, std::string("SaveDBSettings: ") + e.what());
        return false;
    }
}

std::string TMMConnectionSettings::DatabaseFile() const {
    // Plain joining, so DataPath must bring its own separator: "/data/" and "shop" give
    // "/data/shop.db".
    return DataPath + DatabaseName + kDatabaseFileExtension;
}

db::ConnectionInfo TMMConnectionSettings::Info() const {
    // Every engine type but etServer ends as a file connection, etNone included; a caller that may
    // hold etNone has to test for it first.
    if (EngineType == TMMDBEnginType::etServer) {
        return ServerConnectionInfo(ServerName, SQLUsr, SQlpasswrd, DatabaseName,
                                    Persist_Security_Info);
    }
    return FileConnectionInfo(DatabaseFile());
}

bool ConnectionSaved(const ConnectionFiles& files) {
    try {
        settings::IniFile ini(files.settingsFile);
        // A direct Host is enough here, even without its login, which DoConnectDB refuses later.
        // The answer tells that a choice is written down, not that the database can be opened.
        if (ini.ReadString(kConnection, "Host", kNoHost) != kNoHost) return true;
        std::string chosen = ini.ReadString(kConnection, "DataSource", "");
        return !blank(chosen) && databaseIni(files).SectionExists(chosen);
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------

ConnectionFiles SessionConnectionFiles(const TUniMainModule& module) {
    return {module.FilesPath, library::GetLibraryPaths().IniFileName, ServerSecretBox()};
}

TOrvelAdoConnection::TOrvelAdoConnection(TUniMainModule& module) : module_(module) {}

TOrvelAdoConnection::~TOrvelAdoConnection() = default;

void TOrvelAdoConnection::showError(const std::string& arabic, const std::string& english) {
    module_.Session().ShowMessage(library::CreateFormMsg(1, BiDiMode ? arabic : english, BiDiMode));
}

void TOrvelAdoConnection::openWizard() {
    try {
        WriteIniInteger(settings::IniFile(library::GetLibraryPaths().IniFileName), "Language",
                        "LastLanguage", 0);
    } catch (const std::exception& e) {
        module_.WriteAppLog(std::string("LastLanguage: ") + e.what());
    }
    // From here the manager holds no settings, so a reference taken from ConnectionSettings
    // earlier must not be used afterwards. A failed write of LastLanguage above does not keep the
    // wizard from opening.
    ConnectionSettings.reset();
    CreateNewConn();
}

bool TOrvelAdoConnection::DoConnectDB() {
    auto files = SessionConnectionFiles(module_);
    settings::IniFile ini(files.settingsFile);
    std::string chosen;
    try {
        chosen = ini.ReadString(kConnection, "DataSource", "");
    } catch (const std::exception& e) {
        module_.WriteAppLog(std::string("DoConnectDB: ") + e.what());
    }
    ConnectionSettings = std::make_unique<TMMConnectionSettings>(files);
    ConnectionSettings->InitConn();

    if (chosen.empty()) {
        // With an empty name the read can fill the object from the direct server alone. Its
        // database name then becomes the saved choice; if writing that fails, the local copy still
        // serves this connect.
        ConnectionSettings->ReadDBSettings("");
        if (!ConnectionSettings->DatabaseName.empty()) {
            chosen = ConnectionSettings->DatabaseName;
            ConnectionSettings->SaveDBSettings();
            try {
                ini.WriteString(kConnection, "DataSource", chosen);
            } catch (const std::exception& e) {
                module_.WriteAppLog(std::string("DoConnectDB: ") + e.what());
            }
        }
    }
    // Also runs after the direct read above; while Host is set the same direct values are filled
    // in again, whatever name is passed.
    if (!blank(chosen)) ConnectionSettings->ReadDBSettings(chosen);

    // Tested before the blank name, because an incomplete login leaves the name blank too and
    // would otherwise be answered as a system without a database.
    if (ConnectionSettings->DirectConnectionIncomplete) {
        module_.WriteAppLog(
            "The settings file names a database server ([Connection] Host) without \"User "
            "name\" and \"Password\"; the connection is refused");
        showError(
            "إعدادات الاتصال المباشر بالخادم ينقصها اسم المستخدم أو كلمة المرور "
            "([Connection] User name / Password في ملف الإعدادات).",
            "The direct server connection in the settings file lacks its user name or "
            "password ([Connection] User name / Password).");
        return false;
    }

    if (blank(ConnectionSettings->DatabaseName)) {
        if (module_.HoldsSetupToken()) {
            openWizard();
        } else {
            showError(
                "لا توجد قاعدة بيانات للنظام بعد. افتح عنوان الإعداد الذي يعرضه الخادم "
                "عند بدء تشغيله.",
                "The system has no database yet. Open the set-up address that the server "
                "shows at its start.");
        }
        return false;
    }

    bool opened = OpenMainModuleSpecificConnection();
    // The token is tested first, so other sessions are not asked. The result stays false even when
    // the wizard opens, since the wizard is not waited for.
    if (!opened && module_.HoldsSetupToken() &&
        library::SelectYes(BiDiMode ? "انشاء اتصال جديد" : "Create new connection ", true)) {
        openWizard();
    }
    return opened;
}

bool TOrvelAdoConnection::OpenMainModuleSpecificConnection() {
    auto& conn = module_.Conn;
    // Closed before anything else, so a failed attempt leaves the session disconnected instead of
    // still working on the previous database.
    conn.Close();
    if (!ConnectionSettings) return false;
    const auto& set = *ConnectionSettings;
    // With no engine type set, the connection keeps the parameters it already has and those are
    // what gets opened.
    if (set.EngineType != TMMDBEnginType::etNone) conn.SetConnectionInfo(set.Info());
    try {
        openExisting(conn);
    } catch (const std::exception& e) {
        // The engine's text names no password: the parameters are never part of it.
        module_.WriteAppLog("Error in Datbase Connecttion. " + EscapeForLog(set.DatabaseName) +
                            ": " + EscapeForLog(e.what()));
        showError("خطأ فى الإتصال بقاعدة البيانات.", "Error in Datbase Connecttion.");
    }
    // The handler above falls through to here, so a failed open leaves by this line, after its
    // message and before anything is saved.
    if (!conn.Connected()) return false;

    // Saved after the open, so a connection that cannot be reached does not replace the stored
    // choice. A failed write here or below is logged and the session stays connected.
    set.SaveDBSettings();
    try {
        settings::IniFile(set.Files().settingsFile)
            .WriteString(kConnection, "DataSource", set.DatabaseName);
    } catch (const std::exception& e) {
        module_.WriteAppLog(std::string("OpenMainModuleSpecificConnection: ") + e.what());
    }
    ConnectionSettings->ConnectionString = conn.ConnectionInfo();
    return true;
}

void TOrvelAdoConnection::CreateNewConn() {
    // Defining the database is the set-up's alone: any visitor could otherwise point every
    // session at a database of their choosing.
    if (!module_.HoldsSetupToken()) return;
    ShowNewConnectionWizard(module_);
}

std::unique_ptr<library::Tr27AdoConnection> TOrvelAdoConnection::GetServerADOConnection(
    const std::string& ServerName, const std::string& SQLUsr, const std::string& SQlpasswrd,
    const std::string& DBName, bool Persist_Security_Info) {
    // Separate from the session's Conn, which is left alone; the caller owns the result. A failed
    // open is logged without a message to the user, so the caller has to report a null.
    auto conn = std::make_unique<library::Tr27AdoConnection>(
        ServerConnectionInfo(ServerName, SQLUsr, SQlpasswrd, DBName, Persist_Security_Info));
    try {
        conn->Open();
    } catch (const std::exception& e) {
        module_.WriteAppLog("GetServerADOConnection " + EscapeForLog(DBName) + ": " +
                            EscapeForLog(e.what()));
        return nullptr;
    }
    return conn;
}

std::unique_ptr<library::Tr27AdoConnection> TOrvelAdoConnection::GetFileADOConnection(
    const std::string& DBFile) {
    auto conn = std::make_unique<library::Tr27AdoConnection>(FileConnectionInfo(DBFile));
    try {
        // The existence test applies here too, so a wrong path gives null and a log line instead
        // of a new empty file.
        openExisting(*conn);
    } catch (const std::exception& e) {
        module_.WriteAppLog("GetFileADOConnection " + EscapeForLog(DBFile) + ": " +
                            EscapeForLog(e.what()));
        return nullptr;
    }
    return conn;
}

bool TOrvelAdoConnection::ValidateApplicationDatabase(library::Tr27AdoConnection& conn) {
    try {
        // Starts as false and is set inside the callback. False therefore means either that the
        // tables are not there or that the check failed; the second case leaves a log line.
        bool holds = false;
        conn.WithConnection([&](db::Connection& c) { holds = HoldsApplicationTables(c); });
        return holds;
    } catch (const std::exception& e) {
        module_.WriteAppLog("ValidateApplicationDatabase: " + EscapeForLog(e.what()));
        return false;
    }
}

}  // namespace velmora::core
