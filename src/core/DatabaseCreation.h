#pragma once

// The work of creating a database on either engine, on connections and paths, without a
// session: the connection manager's members wrap it with their messages and log lines.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::core {

// The first administrators' group and user a new database is seeded with.
struct AdminSeed {
    std::string storageRoot;  // with a trailing "/"
    std::string groupName;
    std::string userName;
    std::string password;  // plain; stored hashed
};

// Creation opens its connections with connect(), or with a test's failing connector.
using db::Connector;

// Work done in a new database after its schema is built and before it is handed over (a
// migration's copy); a throw removes the new database.
using DatabaseFill = std::function<void(db::Connection&)>;

// The same server with another database.
db::ConnectionInfo WithDatabase(db::ConnectionInfo info, const std::string& DatabaseName);

// Creates DatabaseName through the maintenance database `maintenance` and builds the schema
// (and the seed when given) in it in one transaction. Throws std::invalid_argument for a
// name IsValidDatabaseName refuses and db::DbError for a failure; after a failure the new
// database is gone again. Returns the new database's connection parameters.
db::ConnectionInfo CreateServerDatabase(const db::ConnectionInfo& maintenance,
                                        const std::string& DatabaseName,
                                        const std::optional<AdminSeed>& seed,
                                        const Connector& connector = {},
                                        const DatabaseFill& fill = {});

// Drops DatabaseName through the maintenance database; other sessions on it are ended.
// Throws std::invalid_argument for a refused name, db::DbError for a failure.
void DropServerDatabase(const db::ConnectionInfo& maintenance, const std::string& DatabaseName);

// Builds the seeded file database DataPath + DatabaseName + ".db" in a temporary file beside
// it, then moves it into place; an existing file is never replaced. Throws
// std::invalid_argument for a refused name, else std::runtime_error (db::DbError for a
// database failure); after a failure neither the new file nor the temporary file exists (an
// existing file is left as it was). Returns the new file.
std::string CreateFileDatabase(const std::string& DataPath, const std::string& DatabaseName,
                               const std::optional<AdminSeed>& seed,
                               const Connector& connector = {}, const DatabaseFill& fill = {});

}  // namespace velmora::core
