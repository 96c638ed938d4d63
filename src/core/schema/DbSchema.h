#pragma once

// The database schema: every table with its columns, key, indexes and fixed look-up rows,
// the DDL each engine runs to create it, and the script runner that runs it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace velmora::core::schema {

// The schema version a new database is at (row 1 "Version" of Settings).
inline constexpr const char* kSchemaVersion = "4.0.12";

// Column types as the schema names them. Dates are Integer yyyymmdd, times Smallint hhmm.
enum class ColType {
    Integer,   // 32-bit
    Smallint,  // 16-bit
    Tinyint,   // 0..255, SMALLINT with a range check
    BigInt,    // whole-number identifiers
    VarChar,   // text of at most `size` characters, enforced on both engines
    Text,      // long text
    Money,     // four decimals: NUMERIC(19,4) on the server engine, NUMERIC on the file engine
    Bit,       // flag: SMALLINT 0/1 with a check
};

struct ColumnDef {
    std::string name;
    ColType type = ColType::Integer;
    int size = 0;  // VarChar only
    bool notNull = false;
    std::string defaultValue;  // SQL literal; empty for none

    ColumnDef NotNull() const {
        ColumnDef c = *this;
        c.notNull = true;
        return c;
    }
    ColumnDef Default(std::string literal) const {
        ColumnDef c = *this;
        c.defaultValue = std::move(literal);
        return c;
    }
};

struct IndexDef {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;
    std::string where;  // the rows it covers, as SQL both engines read; empty for all
};

// One row of a look-up list (Item_id, Name_a, Name_e).
struct LookupRow {
    int Item_id;
    const char* Name_a;
    const char* Name_e;
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<std::string> key;  // primary key; its columns are always NOT NULL
    std::vector<IndexDef> indexes;
    std::vector<LookupRow> seed;  // rows every new database starts with
};

// Every table in creation order.
const std::vector<TableDef>& Tables();
// The table of that name ignoring case, or nullptr.
const TableDef* FindTable(std::string_view name);
// The nationalities (generated from iso-codes, see scripts/gen-lnational.py).
const std::vector<LookupRow>& LNationalRows();

// The column's type, default and constraints as one engine declares them.
std::string ColumnSql(const ColumnDef& column, db::Engine engine);
// CREATE TABLE, its CREATE INDEXes and the INSERTs of its seed rows, of one table.
std::vector<std::string> TableCreationStatements(const TableDef& table, db::Engine engine);
// The INSERT of one of the table's seed rows.
std::string SeedRowStatement(const TableDef& table, const LookupRow& row);
// TableCreationStatements of every table in creation order.
std::vector<std::string> CreationStatements(db::Engine engine);
// The SQL routines reports can call. The server engine creates them in the database (safe
// to run again); the file engine registers them on each connection, so it has none.
std::vector<std::string> RoutineStatements(db::Engine engine);

// The whole creation script of an engine as one text: the creation statements, then the
// routines. The seed rows are always part of it; `WithInitData` does not change the text.
std::string ReadSQL(db::Engine engine, bool WithInitData = true);

// The statements of a script: comments ("--", "/* */" and the system's own "//" line
// comments) removed and the text split at every ";" outside literals and quoted bodies.
std::vector<std::string> ScriptStatements(std::string_view script);
// Runs a script statement by statement; the first failure stops it with a db::DbError of
// the same kind whose message ends with the failed statement.
void RunScript(db::Connection& conn, std::string_view script);

// Creates every table, index, seed row and routine in one transaction: on failure nothing
// is left and the db::DbError is rethrown. Must not be called inside a transaction.
void CreateSchema(db::Connection& conn);

}  // namespace velmora::core::schema
