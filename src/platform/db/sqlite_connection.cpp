/*
 * Runs SQL on an SQLite database file behind the Connection interface. The constructor opens and
 * configures the handle. query() and execute() then follow the same path: prepare a Statement,
 * bind the parameters, step until done, and let the Statement's destructor finalize it. Column
 * types come from the declared type where there is one, and read() uses them to turn SQLite's
 * storage classes back into typed values. SQLite errors are translated by kindOf() and thrown as
 * DbError.
 */
#include <sqlite3.h>

#include <cstring>

#include "platform/db/engines.h"
#include "platform/text/utf8.h"

namespace velmora::db::detail {

namespace {

// How long SQLite keeps retrying a locked database, here 10 seconds, before a call fails with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

// Used for columns without a usable declared type. SQLite has no storage class for money, so an
// expression over money columns comes out as Integer or Float.
ValueType typeOfStorage(int storage) {
    switch (storage) {
        case SQLITE_INTEGER: return ValueType::Integer;
        case SQLITE_FLOAT: return ValueType::Float;
        case SQLITE_TEXT: return ValueType::Text;
        case SQLITE_BLOB: return ValueType::Bytes;
        default: return ValueType::Null;
    }
}

DbError::Kind kindOf(int code) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT. The full code is still needed below to tell a
    // duplicate key from other constraint failures.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return DbError::Kind::Busy;
        case SQLITE_CONSTRAINT:
            if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
                return DbError::Kind::UniqueViolation;
            }
            return DbError::Kind::ConstraintViolation;
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB: return DbError::Kind::ConnectFailed;
        default: return DbError::Kind::Other;
    }
}

// Owns one prepared statement for the length of a call, so it is finalized on normal return and on
// an exception alike.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) {
        const char* tail = nullptr;
        // The length is passed along because a string_view need not end in a null byte.
        int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
        if (rc != SQLITE_OK) {
            throw DbError(kindOf(sqlite3_extended_errcode(db)), sqlite3_errmsg(db));
        }
        // SQLite reports success but gives no statement for text that holds only blanks or
        // comments.
        if (!stmt_) throw DbError(DbError::Kind::Other, "empty statement");
        // One statement per call: trailing text other than blanks and ";" is refused, so
        // that a value pasted into SQL can never run a second statement.
        for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
            // "SELECT 1; " passes, while "SELECT 1; DELETE ..." is refused at the D. A comment
            // after the semicolon is refused too.
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
                // A constructor that throws gets no destructor call, so the statement must be
                // finalized by hand.
                sqlite3_finalize(stmt_);
                throw DbError(DbError::Kind::Other, "only one statement may be run at a time");
            }
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const ConnectionInfo& info) {
        // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the handle, so two threads must
        // not use one connection at the same time. A missing file is created.
        int rc = sqlite3_open_v2(info.path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which carries the message and has to be
            // closed. The message is copied first because it belongs to that handle.
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DbError(DbError::Kind::ConnectFailed,
                          "cannot open database file '" + info.path + "': " + msg);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            run("PRAGMA journal_mode=WAL");
            // Unlike WAL mode, which is stored in the file, this setting and foreign_keys belong
            // to the connection and must be set at every open. FULL syncs the log at each commit.
            run("PRAGMA synchronous=FULL");
            run("PRAGMA foreign_keys=ON");
            std::lock_guard lock(hookMutex());
            for (auto& hook : fileHooks()) hook(db_);
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteConnection() override { sqlite3_close(db_); }

    Engine engine() const override { return Engine::File; }

    // Reads the whole result into memory. Column descriptions are filled in before the first step,
    // so a result without rows still has them.
    Result query(std::string_view sql, const Params& params) override {
        Statement st(db_, sql);
        bind(st, params);
        Result result;
        int n = sqlite3_column_count(st.get());
        result.columns.resize(static_cast<std::size_t>(n));
        std::vector<bool> typed(static_cast<std::size_t>(n), false);
        for (int i = 0; i < n; ++i) {
            auto& col = result.columns[static_cast<std::size_t>(i)];
            col.name = sqlite3_column_name(st.get(), i);
            // Null for an expression such as count(*); only a direct reference to a table column
            // has a declared type.
            const char* decl = sqlite3_column_decltype(st.get(), i);
            col.declaredType = decl ? text::ToUpperAscii(decl) : "";
            col.type = ValueTypeOfDeclared(col.declaredType);
            // A declared type that maps to Null counts as unknown, which leaves the type to be
            // settled by the data.
            typed[static_cast<std::size_t>(i)] = col.type != ValueType::Null;
            const char* table = sqlite3_column_table_name(st.get(), i);
            col.table = table ? table : "";
        }
        for (;;) {
            int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail();
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                auto& col = result.columns[static_cast<std::size_t>(i)];
                // Taken before the value is read, because SQLite's column accessors may convert
                // the value and make a later type query meaningless.
                int storage = sqlite3_column_type(st.get(), i);
                // An expression column takes the type of its first non-null value.
                if (!typed[static_cast<std::size_t>(i)] && storage != SQLITE_NULL) {
                    // The choice then holds for later rows: if the first value is 1.5 the column
                    // becomes Float, and an integer 2 further down is read as 2.0. A column with
                    // nothing but nulls stays Null.
                    col.type = typeOfStorage(storage);
                    typed[static_cast<std::size_t>(i)] = true;
                }
                row.push_back(read(st.get(), i, storage, col.type));
            }
            result.rows.push_back(std::move(row));
        }
        return result;
    }

    std::int64_t execute(std::string_view sql, const Params& params) override {
        Statement st(db_, sql);
        bind(st, params);
        // Rows, such as those of a RETURNING clause, are stepped over and discarded so that the
        // statement runs to its end.
        for (;;) {
            int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail();
        }
        // This is the count of the latest INSERT, UPDATE or DELETE on the connection; a statement
        // of another kind leaves it as it was.
        return sqlite3_changes64(db_);
    }

    void begin(TxMode mode) override {
        // IMMEDIATE takes the write lock at once, so waiting for another writer happens here. A
        // DEFERRED transaction takes it at its first write, which can then fail as busy halfway
        // through the work.
        run(mode == TxMode::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    }
    void commit() override { run("COMMIT"); }
    void rollback() override {
        // SQLite ends the transaction by itself after some errors, such as a full disk. A ROLLBACK
        // would then fail, so it is sent only while one is open.
        if (!sqlite3_get_autocommit(db_)) run("ROLLBACK");
    }
    bool inTransaction() const override { return !sqlite3_get_autocommit(db_); }
    void lockScope(std::string_view) override {
        // Takes no lock and ignores the scope name. A transaction begun in Write mode already
        // holds the file's single write lock.
        if (!inTransaction()) throw DbError(DbError::Kind::Other, "lockScope outside a transaction");
    }

    std::vector<std::string> tableNames() override {
        std::vector<std::string> out;
        auto r = query(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY name",
            {});
        for (auto& row : r.rows) out.push_back(row[0].asText());
        return out;
    }

    std::vector<Column> tableColumns(std::string_view table) override {
        std::vector<Column> out;
        auto r = query(
            "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk "
            "FROM pragma_table_info(?) ORDER BY cid",
            {Value(std::string(table))});
        for (auto& row : r.rows) {
            Column c;
            c.name = row[0].asText();
            c.declaredType = text::ToUpperAscii(row[1].asText());
            c.type = ValueTypeOfDeclared(c.declaredType);
            c.table = std::string(table);
            c.notNull = row[2].asBool();
            c.hasDefault = row[3].asBool();
            // Zero for a column outside the primary key, otherwise its place in the key counted
            // from 1: for PRIMARY KEY (a, b), a has 1 and b has 2.
            c.keyPosition = static_cast<int>(row[4].asInt());
            out.push_back(std::move(c));
        }
        return out;
    }

    bool healthy() override { return db_ != nullptr; }

private:
    // Reads the error state of the most recent call on the handle, so it must be called before any
    // other SQLite call on it.
    [[noreturn]] void fail() {
        throw DbError(kindOf(sqlite3_extended_errcode(db_)), sqlite3_errmsg(db_));
    }

    // For fixed SQL without parameters; any rows, such as the one journal_mode returns, are
    // ignored.
    void run(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // SQLite allocates err, so the text is copied before it is freed.
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw DbError(kindOf(sqlite3_extended_errcode(db_)), msg);
        }
    }

    void bind(Statement& st, const Params& params) {
        int expected = sqlite3_bind_parameter_count(st.get());
        // SQLite treats an unbound parameter as NULL without complaint, so a wrong count has to be
        // caught here.
        if (expected != static_cast<int>(params.size())) {
            throw DbError(DbError::Kind::Other,
                          "statement expects " + std::to_string(expected) + " parameters, got " +
                              std::to_string(params.size()));
        }
        for (int i = 0; i < expected; ++i) {
            const Value& v = params[static_cast<std::size_t>(i)];
            int rc = SQLITE_OK;
            switch (v.type()) {
                // SQLite numbers parameters from 1, the vector from 0.
                case ValueType::Null: rc = sqlite3_bind_null(st.get(), i + 1); break;
                case ValueType::Integer: rc = sqlite3_bind_int64(st.get(), i + 1, v.getInt()); break;
                case ValueType::Money: {
                    Money m = v.getMoney();
                    // Whole amounts stay integers so that sums of them stay exact.
                    if (m.ticks() % Money::kScale == 0) {
                        // An amount of 12 is bound as the integer 12, and 12.5 as a double. In a
                        // column declared as money, read() turns both back into Money.
                        rc = sqlite3_bind_int64(st.get(), i + 1, m.whole());
                    } else {
                        rc = sqlite3_bind_double(st.get(), i + 1, m.toDouble());
                    }
                    break;
                }
                case ValueType::Float: rc = sqlite3_bind_double(st.get(), i + 1, v.getFloat()); break;
                case ValueType::Text: {
                    const auto& t = v.getText();
                    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not
                    // depend on the lifetime of params.
                    rc = sqlite3_bind_text64(st.get(), i + 1, t.data(), t.size(), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
                    break;
                }
                case ValueType::Bytes: {
                    const auto& b = v.asBytes();
                    // A null data pointer would bind NULL: empty bytes are a zero-length blob.
                    rc = b.empty() ? sqlite3_bind_zeroblob(st.get(), i + 1, 0)
                                   : sqlite3_bind_blob64(st.get(), i + 1, b.data(), b.size(),
                                                         SQLITE_TRANSIENT);
                    break;
                }
            }
            if (rc != SQLITE_OK) fail();
        }
    }

    // Converts by storage class first and wanted type second, since SQLite may store any class in
    // an ordinary column. Only Money and Float change the outcome; otherwise the value keeps the
    // type it was stored with.
    static Value read(sqlite3_stmt* st, int i, int storage, ValueType want) {
        switch (storage) {
            case SQLITE_NULL: return {};
            case SQLITE_INTEGER: {
                auto v = sqlite3_column_int64(st, i);
                if (want == ValueType::Money) return Money::fromInt(v);
                if (want == ValueType::Float) return static_cast<double>(v);
                return v;
            }
            case SQLITE_FLOAT: {
                double d = sqlite3_column_double(st, i);
                if (want == ValueType::Money) return Money::fromDouble(d);
                return d;
            }
            case SQLITE_TEXT: {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // The byte count is asked for after the text pointer, so it describes the UTF-8
                // form, and text with embedded null bytes keeps its full length.
                std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
                if (want == ValueType::Money) {
                    // Text that is no valid amount is returned as text instead of failing the
                    // query.
                    if (auto m = Money::parse(text)) return *m;
                }
                return text;
            }
            case SQLITE_BLOB: {
                auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
                int size = sqlite3_column_bytes(st, i);
                // A zero-length blob comes back as a null pointer with size 0, which makes an
                // empty range.
                return Bytes(p, p + size);
            }
        }
        return {};
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Connection> connectFile(const ConnectionInfo& info) {
    return std::make_unique<SqliteConnection>(info);
}

}  // namespace velmora::db::detail
