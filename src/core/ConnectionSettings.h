#pragma once

// Saved connections ("Database.ini" in the storage root), the session's connection manager,
// and the creation and removal of databases on both engines.
//
// The stored engine codes stay as written: 1 the embedded file database, 2 the server
// database. The server password is sealed with the server's key file; the server name and
// login keep the letter encoding. Nothing secret is written to a log or sent to a browser.

#include <memory>
#include <string>
#include <vector>

#include "library/R27_AdoDB.h"
#include "platform/crypto/Secrets.h"
#include "platform/db/connection.h"

namespace velmora::core {

class TUniMainModule;

enum class TMMDBEnginType { etNone = 0, etFile = 1, etServer = 2 };
enum class TMMDBConnectionType { dbctNone = 0, dbctClient = 1, dbctServer = 2 };

// A file database is DataPath + DatabaseName + this.
inline constexpr const char* kDatabaseFileExtension = ".db";
// The server's maintenance database: listing, creating and dropping databases go through it.
inline constexpr const char* kMaintenanceDatabase = "postgres";

// Where the saved connections live, and the key that seals their passwords.
struct ConnectionFiles {
    std::string storageRoot;   // with a trailing "/"; "Database.ini" lies here
    std::string settingsFile;  // the settings file ([Connection] section)
    std::shared_ptr<const crypto::SecretBox> secrets;  // null: passwords neither read nor sealed
};

// The saved connections of a session: its storage root, the settings file, the server's key.
ConnectionFiles SessionConnectionFiles(const TUniMainModule& module);

// One saved connection.
class TMMConnectionSettings {
  public:
    explicit TMMConnectionSettings(ConnectionFiles files);

    std::string DatabaseName;
    std::string Description;
    TMMDBEnginType EngineType = TMMDBEnginType::etNone;
    std::string DataPath;  // file engine: the folder, with a trailing "/"
    TMMDBConnectionType ConnectionType = TMMDBConnectionType::dbctNone;
    // Server engine: true means the server's own authentication of this process (no user
    // and password are passed); false means the login SQLUsr with SQlpasswrd.
    bool Persist_Security_Info = false;
    std::string ServerName;  // host, host:port, or a socket folder
    std::string SQLLogPath;
    std::string SQLDataPath;
    std::string SQLUsr;
    std::string SQlpasswrd;
    // What the last successful open connected to (memory only).
    db::ConnectionInfo ConnectionString;
    std::string AdminGroupName;
    std::string AdminUserName;
    std::string AdminUserPass;  // plain, in memory only
    bool UseSQLAnotherDBPath = false;
    bool InitUSerData = false;

    void InitConn();
    // Fills the object from the settings file's direct connection or from the section
    // DbName of "Database.ini"; callers judge the outcome by DatabaseName being filled.
    void ReadDBSettings(const std::string& DbName);
    // Writes the object to "Database.ini" (serialised with every other writer of the file,
    // atomically); false when it cannot be written.
    bool SaveDBSettings() const;

    // The database this object names, as the data layer opens it.
    db::ConnectionInfo Info() const;
    // The file of a file database.
    std::string DatabaseFile() const;
    // Set by ReadDBSettings when the settings file's direct connection lacks its login:
    // such a connection is refused, never completed with a built-in one.
    bool DirectConnectionIncomplete = false;

    const ConnectionFiles& Files() const { return files_; }

  private:
    ConnectionFiles files_;
};

// How to reach a server database. Every part is a separate keyword/value pair for the
// client library: no value can change another part. Windows security (integrated) passes
// neither user nor password.
db::ConnectionInfo ServerConnectionInfo(const std::string& ServerName, const std::string& SQLUsr,
                                        const std::string& SQlpasswrd, const std::string& DBName,
                                        bool Persist_Security_Info);
// How to reach a file database.
db::ConnectionInfo FileConnectionInfo(const std::string& file);

// Whether a name may be given to a new database: the wizard's allowed characters only
// (letters A-Z and a-z, digits, "_", "-", "(", ")" and the Arabic letters), not blank.
bool IsValidDatabaseName(const std::string& name);

// The session's connection manager.
class TOrvelAdoConnection {
  public:
    explicit TOrvelAdoConnection(TUniMainModule& module);
    ~TOrvelAdoConnection();

    bool BiDiMode = false;  // right-to-left: the Arabic form of this class's messages
    std::unique_ptr<TMMConnectionSettings> ConnectionSettings;

    // Connects the session (Conn) from the saved choice; opens the wizard (only in a session
    // that presented the set-up token) when nothing usable is saved.
    bool DoConnectDB();
    bool OpenMainModuleSpecificConnection();
    // Opens the connection wizard without waiting for it (set-up sessions only).
    void CreateNewConn();

    // A new opened connection, or null when it cannot be opened.
    std::unique_ptr<library::Tr27AdoConnection> GetServerADOConnection(
        const std::string& ServerName, const std::string& SQLUsr, const std::string& SQlpasswrd,
        const std::string& DBName, bool Persist_Security_Info);
    std::unique_ptr<library::Tr27AdoConnection> GetFileADOConnection(const std::string& DBFile);
    // Accepts only a database that holds this system's tables.
    bool ValidateApplicationDatabase(library::Tr27AdoConnection& conn);

    // Creation and removal; each shows its own message on failure and returns false.
    bool CreateNewServerDatabase(const std::string& DatabaseName, const std::string& SQLDataPath,
                                 const std::string& SQLLogPath, bool Persist_Security_Info,
                                 const std::string& ServerName, const std::string& SQLUsr,
                                 const std::string& SQlpasswrd, TMMConnectionSettings& vConnSet,
                                 bool WithInitData);
    bool DropServerDB(const std::string& DatabaseName, bool Persist_Security_Info,
                      const std::string& ServerName, const std::string& SQLUsr,
                      const std::string& SQlpasswrd);
    bool CreateNewFileDatabase(TMMConnectionSettings& vConnSet);

    // Carry an old database file (Filename, inside the storage root) into a new server
    // database or a new file database; the first administrator is the one vConnSet names,
    // added only when the old users hold none. Each shows its own message and returns false
    // on failure, after which the new database is gone.
    bool MigrateAccessToSQL(const std::string& DatabaseName, const std::string& SQLDataPath,
                            const std::string& SQLLogPath, bool Persist_Security_Info,
                            const std::string& ServerName, const std::string& SQLUsr,
                            const std::string& SQlpasswrd, const std::string& Filename,
                            TMMConnectionSettings& vConnSet);
    bool MigrateAccessToNewAccess(const std::string& MigrateFilename,
                                  TMMConnectionSettings& vConnSet);

  private:
    // An error message in the manager's language, not waited for.
    void showError(const std::string& arabic, const std::string& english);
    // [Language] LastLanguage := 0, the settings let go, the wizard opened.
    void openWizard();
    // The two migrations around their copy: the temporary copy, the log, the messages.
    bool migrate(const std::string& Filename, TMMConnectionSettings& vConnSet, bool toServer);

    TUniMainModule& module_;
};

// Whether the settings file chooses a connection: a direct server ([Connection] Host) or a
// [Connection] DataSource naming a section of "Database.ini".
bool ConnectionSaved(const ConnectionFiles& files);

// The administrators' group (1) and the first administrator (2, password hashed), then the
// backup settings rows; on the caller's connection and inside the caller's transaction.
// Throws when a row cannot be written.
void SeedNewDatabase(db::Connection& conn, const std::string& storageRoot,
                     const std::string& AdminGroupName, const std::string& AdminUserName,
                     const std::string& AdminUserPass);

}  // namespace velmora::core
