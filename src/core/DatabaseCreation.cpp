/*
 * Creates new databases, on a server or as a single file, and fills them with the schema and, if
 * asked, a first administrator. Both routes check the name, open a connection, build schema and
 * seed in one transaction, run the caller's optional fill, and on failure try to remove what they
 * made. The file route works under a temporary name and moves the result into place last, so the
 * final name appears only on a finished database. The TOrvelAdoConnection members wrap these
 * throwing functions for the user interface: they log the error, show a message and return false.
 */
#include "core/DatabaseCreation.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/ConnectionSettings.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Form_Msg.h"
#include "platform/crypto/Secrets.h"
#include "platform/text/cp1256.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// The server engine's limit on a name; a longer one would be cut, not refused.
constexpr std::size_t kMaxDatabaseNameBytes = 63;

// The Arabic letters among the wizard's allowed single-byte codes 193..237.
const std::set<char32_t>& ArabicNameLetters() {
    // Built once, on the first call. The range also holds codes that are not Arabic letters in
    // code page 1256, such as 215 (the multiplication sign) and 224 (a with grave), and the test
    // on 0x0600 to 0x06FF drops them.
    static const std::set<char32_t> letters = [] {
        std::set<char32_t> out;
        for (int b = 193; b <= 237; ++b) {
            std::string utf8 =
                text::Cp1256ToUtf8(std::string(1, static_cast<char>(b)), text::OnInvalid::Replace);
            std::size_t pos = 0;
            char32_t cp = text::NextCodePoint(utf8, pos);
            if (cp >= 0x0600 && cp <= 0x06FF) out.insert(cp);
        }
        return out;
    }();
    return letters;
}

// Quotes keep the case of the name and let it hold hyphens, parentheses and Arabic letters. An
// inner quote is doubled: a"b becomes "a""b".
std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// An empty connector means the ordinary db::connect; a caller can pass its own to control how
// connections are opened.
std::unique_ptr<db::Connection> Open(const Connector& connector, const db::ConnectionInfo& info) {
    return connector ? connector(info) : db::connect(info);
}

void CheckName(const std::string& DatabaseName) {
    if (!IsValidDatabaseName(DatabaseName)) {
        throw std::invalid_argument("not a valid database name");
    }
}

// Schema and seed in one transaction on a connection to an empty database.
void BuildDatabase(db::Connection& conn, const std::optional<AdminSeed>& seed) {
    db::Transaction tx(conn, db::TxMode::Write);
    // The script has to run before the seed, which inserts into the secUsers and Settings tables.
    schema::RunScript(conn, schema::ReadSQL(conn.engine(), seed.has_value()));
    if (seed) {
        SeedNewDatabase(conn, seed->storageRoot, seed->groupName, seed->userName, seed->password);
    }
    tx.commit();
}

void RemoveFileSet(const std::string& file) {
    // The error code overload keeps a missing file from throwing. This runs inside a catch block,
    // where a new exception would replace the one being reported.
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(file + suffix, ec);
    }
}

// Moves from to to unless to exists; the check and the move are one step.
void RenameNoReplace(const std::string& from, const std::string& to) {
    // A plain rename would silently replace an existing file. If the target exists, this fails
    // with EEXIST, which is not among the fallback codes below and so is thrown.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // Saved at once, since later calls may overwrite errno.
    int err = errno;
    // Folders whose file system cannot do it: a hard link refuses an existing name as well.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        // From here the reason reported is that of the failed link, for instance that the name is
        // taken.
        err = errno;
    }
    throw std::system_error(err, std::generic_category(),
                            "cannot move the new database into place");
}

// First line of an engine message: the failed statement follows it and is for the log.
std::string FirstLine(const std::string& text) {
    // Without a line break find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('\n'));
}

}  // namespace

bool IsValidDatabaseName(const std::string& name) {
    // The limit counts bytes, not characters: an Arabic letter takes two in UTF-8, so 31 of them
    // fit and 32 do not. Checking the encoding here means the loop below decodes only valid text.
    if (name.empty() || name.size() > kMaxDatabaseNameBytes || !text::IsValidUtf8(name)) {
        return false;
    }
    const auto& arabic = ArabicNameLetters();
    std::size_t pos = 0;
    while (pos < name.size()) {
        char32_t cp = text::NextCodePoint(name, pos);
        bool ascii = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
                     (cp >= '0' && cp <= '9') || cp == '_' || cp == '-' || cp == '(' || cp == ')';
        // Dots, slashes, spaces and quotes all fail here, so a name cannot point to another folder
        // when it becomes part of a file path.
        if (!ascii && !arabic.count(cp)) return false;
    }
    return true;
}

// Opens no transaction of its own; BuildDatabase calls it inside one. The ids are fixed, so the
// tables must not hold these rows yet.
void SeedNewDatabase(db::Connection& conn, const std::string& storageRoot,
                     const std::string& AdminGroupName, const std::string& AdminUserName,
                     const std::string& AdminUserPass) {
    const std::string users =
        "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
        "VALUES (?, ?, ?, ?, ?)";
    // The group is row 1 and has a null password; the user is row 2, and its Parent_id of 1 places
    // it under the group. Only a hash of the user's password is stored.
    conn.execute(users, {1, 0, AdminGroupName, db::Value(), 4095});
    conn.execute(users, {2, 1, AdminUserName, crypto::HashPassword(AdminUserPass), 4095});
    const std::string settings =
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
        "VALUES (?, ?, ?, 0, 0)";
    conn.execute(settings, {1, "Version", schema::kSchemaVersion});
    conn.execute(settings, {3, "DoBackup", db::Value(false).asText()});
    // storageRoot must end with a separator, as "backup/" is joined straight onto it.
    conn.execute(settings, {4, "BackupPath", storageRoot + "backup/"});
    conn.execute(settings, {6, "BackupCount", "1"});
    conn.execute(settings, {5, "BackupLastDate", "0"});
}

// Works on its own copy, so the caller's settings stay as they were. A missing dbname entry is
// added.
db::ConnectionInfo WithDatabase(db::ConnectionInfo info, const std::string& DatabaseName) {
    bool found = false;
    for (auto& [key, value] : info.params) {
        if (key == "dbname") {
            value = DatabaseName;
            found = true;
        }
    }
    if (!found) info.params.emplace_back("dbname", DatabaseName);
    return info;
}

db::ConnectionInfo CreateServerDatabase(const db::ConnectionInfo& maintenance,
                                        const std::string& DatabaseName,
                                        const std::optional<AdminSeed>& seed,
                                        const Connector& connector, const DatabaseFill& fill) {
    CheckName(DatabaseName);
    {
        // The block closes this connection before the new database is opened.
        auto admin = Open(connector, maintenance);
        // Outside any transaction: the server refuses to create a database inside one.
        admin->execute("CREATE DATABASE " + QuoteIdentifier(DatabaseName) +
                       " TEMPLATE template0 ENCODING 'UTF8'");
    }
    db::ConnectionInfo info = WithDatabase(maintenance, DatabaseName);
    // Creation stays outside this try on purpose: if CREATE DATABASE fails because the name is
    // taken, the handler must not drop the database that was already there.
    try {
        auto conn = Open(connector, info);
        BuildDatabase(*conn, seed);
        // Runs after the build has been committed, so a failure here is undone by dropping the
        // whole database, not by a rollback.
        if (fill) fill(*conn);
    } catch (const std::exception& e) {
        // Our own connection is closed by now: the drop does not wait for it.
        try {
            DropServerDatabase(maintenance, DatabaseName);
        } catch (const std::exception& dropFailure) {
            // Both failures are reported together, and the kind of the first one is kept so that
            // callers can still tell them apart by it.
            auto* dbError = dynamic_cast<const db::DbError*>(&e);
            throw db::DbError(dbError ? dbError->kind() : db::DbError::Kind::Other,
                              std::string(e.what()) + "\n(the new database could not be dropped: " +
                                  dropFailure.what() + ")");
        }
        throw;
    }
    return info;
}

void DropServerDatabase(const db::ConnectionInfo& maintenance, const std::string& DatabaseName) {
    CheckName(DatabaseName);
    auto admin = db::connect(maintenance);
    // FORCE ends other sessions on the database; without it the server refuses the drop while any
    // are connected.
    admin->execute("DROP DATABASE " + QuoteIdentifier(DatabaseName) + " WITH (FORCE)");
}

std::string CreateFileDatabase(const std::string& DataPath, const std::string& DatabaseName,
                               const std::optional<AdminSeed>& seed, const Connector& connector,
                               const DatabaseFill& fill) {
    CheckName(DatabaseName);
    const std::string file = DataPath + DatabaseName + kDatabaseFileExtension;
    // An early answer for the common case only. A file that appears later is caught by
    // RenameNoReplace.
    if (std::filesystem::exists(file)) {
        throw std::runtime_error("a file of that name exists already");
    }
    // Placed beside the final file because neither a rename nor a hard link can cross file
    // systems.
    std::string tmp = file + ".tmp-XXXXXX";
    // mkstemp replaces the six X characters in tmp itself and creates the empty file, so the name
    // is reserved.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a file in the database folder");
    }
    ::close(fd);
    try {
        {
            auto conn = Open(connector, FileConnectionInfo(tmp));
            BuildDatabase(*conn, seed);
            if (fill) fill(*conn);
        }
        // Closing the only connection folds the write-ahead log back into the file.
        if (std::filesystem::exists(tmp + "-wal")) {
            // A log left behind may hold changes not yet in the main file, and only the main file
            // is moved.
            throw std::runtime_error("the new database was not closed cleanly");
        }
        RenameNoReplace(tmp, file);
    } catch (...) {
        RemoveFileSet(tmp);
        throw;
    }
    return file;
}

// ---- the connection manager's members ----

namespace {

const char* const kCreateFailedE = "Error While Creating Database.";
const char* const kCreateFailedA = "خطأ عند إنشاء قاعدة البيانات.";
const char* const kDropFailedE =
    "No Authority to Delete the MS SQL Server Database,Please tell Administrator to delete it "
    "Manualy.";
const char* const kDropFailedA =
    "لا توجد صلاحية لحذف قاعدة بيانات الإس كيو إل.برجاء إخبار مدير النظام لحذفها.";

}  // namespace

bool TOrvelAdoConnection::CreateNewServerDatabase(
    const std::string& DatabaseName, const std::string& /*SQLDataPath*/,
    const std::string& /*SQLLogPath*/, bool Persist_Security_Info, const std::string& ServerName,
    const std::string& SQLUsr, const std::string& SQlpasswrd, TMMConnectionSettings& vConnSet,
    bool /*WithInitData*/) {
    std::optional<AdminSeed> seed;
    // Without InitUSerData the seed stays empty, and the database gets no administrator from here.
    if (vConnSet.InitUSerData) {
        seed = AdminSeed{module_.FilesPath, vConnSet.AdminGroupName, vConnSet.AdminUserName,
                         vConnSet.AdminUserPass};
    }
    try {
        CreateServerDatabase(ServerConnectionInfo(ServerName, SQLUsr, SQlpasswrd,
                                                  kMaintenanceDatabase, Persist_Security_Info),
                             DatabaseName, seed);
        return true;
    } catch (const std::exception& e) {
        // The log takes the full error text, including the failed statement that the message box
        // leaves out.
        module_.WriteAppLog("CreateNewServerDatabase(" + DatabaseName + "): " + e.what() + " " +
                            kCreateFailedE);
        // The server's own words go before the message, as the administrator needs them;
        // a refused name has none.
        std::string engine =
            dynamic_cast<const db::DbError*>(&e) ? FirstLine(e.what()) + " " : std::string();
        library::ErrorBoxBi(engine + kCreateFailedA, engine + kCreateFailedE, BiDiMode);
        return false;
    }
}

bool TOrvelAdoConnection::DropServerDB(const std::string& DatabaseName, bool Persist_Security_Info,
                                       const std::string& ServerName, const std::string& SQLUsr,
                                       const std::string& SQlpasswrd) {
    try {
        DropServerDatabase(ServerConnectionInfo(ServerName, SQLUsr, SQlpasswrd,
                                                kMaintenanceDatabase, Persist_Security_Info),
                           DatabaseName);
        return true;
    } catch (const std::exception& e) {
        // The reason given by the server goes to the log alone; the box shows a fixed text.
        module_.WriteAppLog(std::string(kDropFailedE) + "\n" + e.what());
        library::ErrorBoxBi(kDropFailedA, kDropFailedE, BiDiMode);
        return false;
    }
}

bool TOrvelAdoConnection::CreateNewFileDatabase(TMMConnectionSettings& vConnSet) {
    try {
        std::string file =
            CreateFileDatabase(vConnSet.DataPath, vConnSet.DatabaseName,
                               AdminSeed{module_.FilesPath, vConnSet.AdminGroupName,
                                         vConnSet.AdminUserName, vConnSet.AdminUserPass});
        // Set only once the file is in place, so a failed attempt leaves the previous connection
        // settings untouched.
        vConnSet.ConnectionString = FileConnectionInfo(file);
        return true;
    } catch (const std::exception& e) {
        module_.WriteAppLog("CreateNewFileDatabase(" + vConnSet.DataPath + vConnSet.DatabaseName +
                            "): " + e.what());
        library::ErrorBoxBi(kCreateFailedA, kCreateFailedE, BiDiMode);
        return false;
    }
}

}  // namespace velmora::core
