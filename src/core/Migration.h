#pragma once

// Carrying the data of an old desktop database file into a new database of either engine.
// The new database is built from the schema, then filled table by table in one transaction
// with the users rebuilt; a failure removes the new database again.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DatabaseCreation.h"
#include "core/schema/DbSchema.h"
#include "platform/db/connection.h"
#include "platform/mdb/mdb_reader.h"

namespace velmora::core {

// A failure of the copy; what() names the table and, for a row, its key.
class MigrationError : public std::runtime_error {
  public:
    MigrationError(std::string table, const std::string& message)
        : std::runtime_error(message), table_(std::move(table)) {}
    const std::string& Table() const { return table_; }

  private:
    std::string table_;
};

// One line of the migration's progress, for the application log.
using MigrationLog = std::function<void(const std::string&)>;

// What an old value becomes in a column of the new schema, or nullopt when it does not fit
// there (the column then keeps its default). A NULL stays NULL. Flags written as -1 become 1.
std::optional<db::Value> FitValue(const schema::ColumnDef& column, const mdb::Field& value);

// The connection's own table names.
std::vector<std::string> FillTableList(db::Connection& conn);

// The old database's administrator password as stored: the row -1 of the older layout's
// sec_Users, else the password of AdminUserName in secUsers; empty when there is none or
// the file cannot be read.
std::string GetAppAdminPasswordForAccessDB(mdb::TableSource& old, const std::string& AdminUserName);
// Whether `typed` is the old administrator's password: the older layout keeps it plain,
// the current one letter-encoded or hashed.
bool IsOldAdminPassword(mdb::TableSource& old, const std::string& AdminUserName,
                        const std::string& typed);

// Rebuilds the users of the new database from the old one, on the caller's transaction.
// Current layout: the copied users keep their numbers and rights, their letter-encoded
// passwords are hashed. Older layout (sec_Users): an administrators' group numbered after
// the old users, each old user in it with his hashed password. In both, `admin` is added
// only when no user holds every group right. Throws MigrationError when that name is taken
// or a row cannot be written.
void FixMigratedDB(mdb::TableSource& old, db::Connection& target, const AdminSeed& admin,
                   const MigrationLog& log = {});

// Empties every table of the new database that the old one has and copies the old rows in,
// matching columns by name, then FixMigratedDB; on the caller's connection, in one
// transaction of its own. Throws MigrationError (rolled back) for a row that cannot be
// stored, mdb::MdbError when the old file cannot be read.
void CopyOldDatabase(mdb::TableSource& old, db::Connection& target, const AdminSeed& admin,
                     const MigrationLog& log = {});

// The two whole migrations: create the database without its seed users, copy, and on any
// failure remove it (the server database dropped, the file never moved into place).
db::ConnectionInfo MigrateToServerDatabase(mdb::TableSource& old,
                                           const db::ConnectionInfo& maintenance,
                                           const std::string& DatabaseName, const AdminSeed& admin,
                                           const MigrationLog& log = {},
                                           const Connector& connector = {});
std::string MigrateToFileDatabase(mdb::TableSource& old, const std::string& DataPath,
                                  const std::string& DatabaseName, const AdminSeed& admin,
                                  const MigrationLog& log = {}, const Connector& connector = {});

// A private copy of the old file for one migration, under a name of its own in `folder`;
// removed when it goes.
class TemporaryCopy {
  public:
    TemporaryCopy(const std::filesystem::path& source, const std::filesystem::path& folder);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The old database files a migration may start from: *.mdb and *.accdb directly in the
// storage root, by name.
std::vector<std::string> OldDatabaseFiles(const std::string& storageRoot);

}  // namespace velmora::core
