#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/value.h"

namespace velmora::db {

// Stored engine codes: 1 the embedded file database, 2 the server database.
enum class Engine { File = 1, Server = 2 };

const char* engineName(Engine engine);

// The value type that a declared column type (upper case, either engine) holds.
ValueType ValueTypeOfDeclared(const std::string& declaredType);

// Every engine failure surfaces as this one type, carrying the engine's own message.
class DbError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        ConnectFailed,
        UniqueViolation,  // a key or unique index clash
        ConstraintViolation,  // NOT NULL, CHECK, foreign key; a value its column's type
                              // cannot hold (length, range, text in a number)
        Busy,  // the database stayed locked past the busy timeout
        ConnectionLost,
    };
    DbError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// How to reach one database. For the file engine `path` is the database file. For the
// server engine `conninfo` is a libpq connection string written by the installation (tests),
// and `params` keyword/value pairs that come after it and win over it; a value in `params` is
// only ever that one value, never parsed as a connection string.
struct ConnectionInfo {
    Engine engine = Engine::File;
    std::string path;
    std::string conninfo;
    std::vector<std::pair<std::string, std::string>> params;
    // The value of a keyword in params, or empty.
    std::string param(std::string_view keyword) const;
    // Identity of the database for pooling; equal infos share one pool.
    std::string key() const;
};

struct Column {
    std::string name;  // as the engine reports it (the server engine folds to lower case)
    ValueType type = ValueType::Null;
    std::string table;  // source table, empty for expressions
    std::string declaredType;  // engine's type name, upper case ("INTEGER", "NUMERIC", ...)
    // Filled by tableColumns only (a query's columns leave them unset).
    bool notNull = false;
    bool hasDefault = false;
    int keyPosition = 0;  // 1-based place in the primary key, 0 when not in it
};

// A fully materialised result.
class Result {
public:
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;

    bool empty() const { return rows.empty(); }
    std::size_t size() const { return rows.size(); }
    // Index of the named column ignoring ASCII case, or -1.
    int columnIndex(std::string_view name) const;
    // rows[row][column by name]; throws std::out_of_range for an unknown column.
    const Value& at(std::size_t row, std::string_view column) const;
    // First row, first column, or a null Value when there is no row.
    Value scalar() const;
};

enum class TxMode {
    Read,
    Write,  // takes the write lock at once (file engine BEGIN IMMEDIATE)
};

// One physical connection. Not thread-safe: one user at a time (the pool hands it out).
// Statements use `?` for bound parameters on both engines.
class Connection {
public:
    virtual ~Connection() = default;

    virtual Engine engine() const = 0;
    virtual Result query(std::string_view sql, const Params& params = {}) = 0;
    // Returns the number of rows changed.
    virtual std::int64_t execute(std::string_view sql, const Params& params = {}) = 0;

    virtual void begin(TxMode mode = TxMode::Write) = 0;
    // On the server engine a statement that failed inside the transaction voids all of it:
    // commit then rolls back and throws (the file engine keeps the other statements).
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // Serialises writers of one key scope until the transaction ends (the server engine
    // takes an advisory transaction lock; the file engine's write transaction already
    // excludes every other writer). Must be called inside a transaction.
    virtual void lockScope(std::string_view scope) = 0;

    // User tables (system tables excluded) and a table's columns in table order, with
    // their constraints; no columns for a table that does not exist.
    virtual std::vector<std::string> tableNames() = 0;
    virtual std::vector<Column> tableColumns(std::string_view table) = 0;

    // False once the connection is known to be unusable; the pool then discards it.
    virtual bool healthy() = 0;
};

// Whether the database has a user table of that name (ignoring ASCII case: the server engine
// folds unquoted names to lower case).
bool HasTable(Connection& conn, std::string_view table);

// Opens a new physical connection; throws DbError(ConnectFailed) with the engine's message.
std::unique_ptr<Connection> connect(const ConnectionInfo& info);

// Code that runs on every new file-engine connection (e.g. registering SQL functions).
// Register during start-up, before connections are opened.
using FileConnectionHook = std::function<void(void* sqliteHandle)>;
void addFileConnectionHook(FileConnectionHook hook);
// Code that runs on every new server-engine connection with the raw PGconn*.
using ServerConnectionHook = std::function<void(void* pgconn)>;
void addServerConnectionHook(ServerConnectionHook hook);

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& conn, TxMode mode = TxMode::Write) : conn_(conn) {
        conn_.begin(mode);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (!done_) {
            try {
                conn_.rollback();
            } catch (...) {
            }
        }
    }
    void commit() {
        conn_.commit();
        done_ = true;
    }
    void rollback() {
        done_ = true;
        conn_.rollback();
    }

private:
    Connection& conn_;
    bool done_ = false;
};

}  // namespace velmora::db
