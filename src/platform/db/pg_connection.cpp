/*
 * Runs the server engine's connections on libpq. Caller statements pass through run, which turns
 * each ? into a numbered placeholder, binds the values and hands the outcome to check; a failure
 * there becomes a DbError whose kind comes from the SQLSTATE and the connection's state. Results
 * arrive as text and are decoded by type OID, with type and table names looked up on demand and
 * cached per connection. Transaction state is read from libpq rather than tracked separately, so
 * begin, commit, rollback and lockScope agree with what the server last reported.
 */
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "platform/db/engines.h"

namespace velmora::db::detail {

namespace {

// Type OIDs of the built-in types the dialect uses (pg_type.h).
constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
              kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042,
              kVarchar = 1043, kNumeric = 1700;

// Lock waits end like the file engine's busy timeout, as a Busy error.
constexpr const char* kLockTimeout = "SET lock_timeout = 10000";
// Text, because libpq takes its parameters as strings. It is a default that the connection string
// or params can replace.
constexpr const char* kConnectTimeoutSeconds = "10";

// Characters that can continue an unquoted name. The placeholder scanner uses this to tell whether
// an E or a $ starts something new or belongs to the word before it; bytes from 0x80 up are parts
// of UTF-8 letters.
bool identChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || u >= 0x80;
}

// Characters of a dollar-quote tag. A digit cannot come first, which keeps $1 from being read as
// the start of a quoted body.
bool tagChar(char c, bool first) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80 ||
           (!first && c >= '0' && c <= '9');
}

std::string trimRight(std::string s) {
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) {
        s.pop_back();
    }
    return s;
}

// The type a column is expected to hold. Booleans count as integers, and a type not listed is read
// as text. A NUMERIC column reports Money, yet readValue may still give a float or text for a
// single value that Money cannot hold.
ValueType typeOfOid(Oid oid) {
    switch (oid) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return ValueType::Integer;
        case kNumeric:
            return ValueType::Money;
        case kFloat4:
        case kFloat8:
            return ValueType::Float;
        case kBytea:
            return ValueType::Bytes;
        default:
            return ValueType::Text;
    }
}

// The type name as the dialect's DDL writes it, so both engines report the same text for
// the same declaration. Empty for a type the caller must ask the server about.
std::string declaredName(Oid oid, int typmod) {
    switch (oid) {
        case kBool:
            return "BOOLEAN";
        case kInt2:
            return "SMALLINT";
        case kInt4:
            return "INTEGER";
        case kInt8:
            return "BIGINT";
        case kFloat4:
            return "REAL";
        case kFloat8:
            return "DOUBLE PRECISION";
        case kText:
            return "TEXT";
        case kBytea:
            return "BYTEA";
        case kNumeric:
            // The modifier packs precision and scale and adds 4; it is negative when none was
            // declared. NUMERIC(18,4) arrives as 18 * 65536 + 4 + 4 = 1179656, from which 18 and 4
            // are unpacked.
            if (typmod >= 4) {
                int packed = typmod - 4;
                return "NUMERIC(" + std::to_string((packed >> 16) & 0xffff) + "," +
                       std::to_string(static_cast<std::int16_t>(packed & 0xffff)) + ")";
            }
            return "NUMERIC";
        case kVarchar:
            // The modifier is the declared length plus 4, so VARCHAR(40) arrives as 44.
            return typmod >= 4 ? "VARCHAR(" + std::to_string(typmod - 4) + ")" : "VARCHAR";
        case kBpchar:
            return typmod >= 4 ? "CHAR(" + std::to_string(typmod - 4) + ")" : "CHAR";
        default:
            return {};
    }
}

DbError::Kind kindOfState(const char* state) {
    // There is no state when the error did not come from the server, for example when the link
    // dropped; fail then looks at the connection itself.
    if (!state) return DbError::Kind::Other;
    std::string_view s(state);
    // Must be tested before the general 23 prefix below, which would otherwise turn a key clash
    // into a plain constraint error.
    if (s == "23505") return DbError::Kind::UniqueViolation;
    // A value its column cannot hold: 22001 a text longer than its column, 22003 a number
    // out of its type's range, 22P02 text that is no number. The file engine refuses the
    // same values by CHECKs, which report a constraint.
    if (s.starts_with("23") || s == "22001" || s == "22003" || s == "22P02") {
        return DbError::Kind::ConstraintViolation;
    }
    if (s.starts_with("08") || s.starts_with("57P")) return DbError::Kind::ConnectionLost;
    // Serialization failure, deadlock and a lock not obtained in time. The last is what the
    // session's lock_timeout raises.
    if (s == "40001" || s == "40P01" || s == "55P03") return DbError::Kind::Busy;
    return DbError::Kind::Other;
}

std::string floatText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // to_chars writes the shortest text that reads back as the same double and ignores the locale;
    // that text fits easily in the buffer.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

std::optional<double> parseFloat(std::string_view t) {
    if (t == "Infinity") return std::numeric_limits<double>::infinity();
    if (t == "-Infinity") return -std::numeric_limits<double>::infinity();
    double d = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), d);
    // The whole text must be consumed and fit a double; otherwise the caller keeps the original
    // text instead of a partial number.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return d;
}

Value readValue(const PGresult* r, int row, int col, Oid oid) {
    // Must come first: libpq returns an empty string for NULL as well, so the two could not be
    // told apart later.
    if (PQgetisnull(r, row, col)) return {};
    const char* p = PQgetvalue(r, row, col);
    std::string_view text(p, static_cast<std::size_t>(PQgetlength(r, row, col)));
    switch (oid) {
        case kBool:
            return std::int64_t{text == "t" ? 1 : 0};
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: {
            std::int64_t v = 0;
            std::from_chars(text.data(), text.data() + text.size(), v);
            return v;
        }
        case kNumeric: {
            // Money is tried first so that ordinary amounts stay exact. Further decimals are
            // rounded to four: 1.23456 is read as 1.2346.
            if (auto m = Money::parse(text)) return *m;
            // NaN, infinities and amounts beyond the money range.
            if (auto d = parseFloat(text)) return *d;
            return std::string(text);
        }
        case kFloat4:
        case kFloat8: {
            if (auto d = parseFloat(text)) return *d;
            return std::string(text);
        }
        case kBytea: {
            std::size_t n = 0;
            unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &n);
            if (!raw) throw DbError(DbError::Kind::Other, "cannot decode a bytea value");
            // The bytes are copied out because the decoded buffer belongs to libpq and has to be
            // released with PQfreemem.
            Bytes b(raw, raw + n);
            PQfreemem(raw);
            return b;
        }
        default:
            return std::string(text);
    }
}

// Lets PgResult free the libpq result on each way out, including a throw while rows are being
// decoded.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Replaces libpq's default processor, which prints server notices to stderr.
void ignoreNotice(void*, const char*) {}

// Owns one PGconn from construction to destruction. The name caches live as long as the connection
// and are filled by query.
class PgConnection final : public Connection {
  public:
    explicit PgConnection(const ConnectionInfo& info) {
        // The conninfo string is expanded in place of the first dbname, so its own
        // connect_timeout overrides the default given before it. Only that first dbname is
        // expanded: the pairs after it, a database name among them, are taken as they are.
        std::vector<const char*> keys{"connect_timeout"};
        std::vector<const char*> values{kConnectTimeoutSeconds};
        const bool expand = !info.conninfo.empty();
        if (expand) {
            keys.push_back("dbname");
            values.push_back(info.conninfo.c_str());
        }
        for (const auto& [keyword, value] : info.params) {
            keys.push_back(keyword.c_str());
            values.push_back(value.c_str());
        }
        // libpq finds the end of both arrays by a null entry. The pointers borrow from info, which
        // outlives the call.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // Expansion is switched on only when a conninfo was placed first. Without one, a dbname
        // from params would be the first and could be parsed as a connection string.
        conn_ = PQconnectdbParams(keys.data(), values.data(), expand ? 1 : 0);
        // Null means libpq could not allocate the object. Other failures return an object that
        // holds the message and still has to be finished.
        if (!conn_) throw DbError(DbError::Kind::ConnectFailed, "out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the buffer the message lives in.
            std::string msg = trimRight(PQerrorMessage(conn_));
            PQfinish(conn_);
            throw DbError(DbError::Kind::ConnectFailed, msg);
        }
        PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here when the setup or a hook fails.
        try {
            if (PQsetClientEncoding(conn_, "UTF8") != 0) {
                throw DbError(DbError::Kind::ConnectFailed, trimRight(PQerrorMessage(conn_)));
            }
            simple(kLockTimeout);
            // Held while the hooks run. A hook must not open another server connection, because
            // that would lock the same mutex again on this thread.
            std::lock_guard lock(hookMutex());
            for (auto& hook : serverHooks()) hook(conn_);
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~PgConnection() override { PQfinish(conn_); }

    Engine engine() const override { return Engine::Server; }

    Result query(std::string_view sql, const Params& params) override {
        PgResult r = run(sql, params);
        Result result;
        int n = PQnfields(r.get());
        int rows = PQntuples(r.get());
        result.columns.resize(static_cast<std::size_t>(n));
        std::vector<Oid> oids(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto& col = result.columns[static_cast<std::size_t>(i)];
            Oid oid = PQftype(r.get(), i);
            oids[static_cast<std::size_t>(i)] = oid;
            col.name = PQfname(r.get(), i);
            col.type = typeOfOid(oid);
            // These two lookups may send statements of their own on this connection. That works
            // because r is already complete in memory.
            col.declaredType = typeName(oid, PQfmod(r.get(), i));
            col.table = tableName(PQftable(r.get(), i));
        }
        result.rows.reserve(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            std::vector<Value> values;
            values.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                values.push_back(readValue(r.get(), row, i, oids[static_cast<std::size_t>(i)]));
            }
            result.rows.push_back(std::move(values));
        }
        return result;
    }

    std::int64_t execute(std::string_view sql, const Params& params) override {
        PgResult r = run(sql, params);
        std::string_view count = PQcmdTuples(r.get());
        std::int64_t n = 0;
        // A statement without a row count, such as CREATE TABLE, yields an empty text and leaves n
        // at 0.
        std::from_chars(count.data(), count.data() + count.size(), n);
        return n;
    }

    // The mode makes no difference here: both start with a plain BEGIN, and writers that must
    // exclude each other call lockScope.
    void begin(TxMode) override {
        // The server answers a nested BEGIN with a mere warning, which ignoreNotice drops, so the
        // mistake is caught here.
        if (inTransaction()) throw DbError(DbError::Kind::Other, "a transaction is already open");
        simple("BEGIN");
    }

    void commit() override {
        auto status = PQtransactionStatus(conn_);
        if (status == PQTRANS_IDLE) throw DbError(DbError::Kind::Other, "no transaction is open");
        // The server answers COMMIT of a failed transaction with a rollback, not an error.
        if (status == PQTRANS_INERROR) {
            // Ends the failed transaction before throwing, so the connection is idle and usable
            // again.
            simple("ROLLBACK");
            throw DbError(DbError::Kind::Other,
                          "the transaction was rolled back because a statement in it failed");
        }
        PgResult r = simple("COMMIT");
        if (std::string_view(PQcmdStatus(r.get())) == "ROLLBACK") {
            throw DbError(DbError::Kind::Other, "the transaction was rolled back by the server");
        }
    }

    void rollback() override {
        // Does nothing without an open transaction. Transaction relies on this: when commit throws
        // after rolling back, its destructor still calls rollback.
        if (inTransaction()) simple("ROLLBACK");
    }

    bool inTransaction() const override {
        auto s = PQtransactionStatus(conn_);
        // A failed transaction counts as open because it still needs a ROLLBACK. A lost connection
        // reports an unknown state and counts as not open.
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }

    void lockScope(std::string_view scope) override {
        if (!inTransaction())
            throw DbError(DbError::Kind::Other, "lockScope outside a transaction");
        // The lock is released when the transaction ends; outside one it would be gone as soon as
        // this statement finished. The hash is passed as signed because the function takes a
        // bigint. Two scopes with the same hash merely wait for each other.
        run("SELECT pg_advisory_xact_lock(?)", {static_cast<long long>(scopeKey(scope))});
    }

    std::vector<std::string> tableNames() override {
        auto r = query(
            "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') ORDER BY c.relname",
            {});
        std::vector<std::string> out;
        for (auto& row : r.rows) out.push_back(row[0].asText());
        return out;
    }

    std::vector<Column> tableColumns(std::string_view table) override {
        // Names were created unquoted and so folded to lower case; an exact match wins
        // for a table that was created quoted.
        std::string name(table);
        // The subquery picks one relation, putting an exact match first: Orders finds orders,
        // unless a quoted Orders exists too. Views and foreign tables are accepted here, though
        // tableNames does not list them. WITH ORDINALITY numbers the key columns in key order, so
        // a key (b, a) gives b 1 and a 2. Dropped columns stay in the catalogue and have to be
        // filtered out. The name is bound three times because each ? takes its own value.
        auto r = query(
            "SELECT a.attname, a.atttypid, a.atttypmod, upper(format_type(a.atttypid, "
            "a.atttypmod)), c.relname, a.attnotnull, a.atthasdef, "
            "COALESCE((SELECT k.n FROM pg_index i, unnest(i.indkey::int2[]) WITH ORDINALITY "
            "AS k(attnum, n) WHERE i.indrelid = c.oid AND i.indisprimary "
            "AND k.attnum = a.attnum), 0) "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
            "WHERE c.oid = (SELECT c2.oid FROM pg_class c2 JOIN pg_namespace n ON n.oid = "
            "c2.relnamespace WHERE n.nspname = current_schema() AND c2.relkind IN ('r', 'p', "
            "'v', 'm', 'f') AND c2.relname IN (?, lower(?)) ORDER BY c2.relname = ? DESC LIMIT 1) "
            "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            {name, name, name});
        std::vector<Column> out;
        for (auto& row : r.rows) {
            Column c;
            c.name = row[0].asText();
            auto oid = static_cast<Oid>(row[1].asInt());
            c.type = typeOfOid(oid);
            c.declaredType = declaredName(oid, static_cast<int>(row[2].asInt()));
            if (c.declaredType.empty()) c.declaredType = row[3].asText();
            c.table = row[4].asText();
            c.notNull = row[5].asBool();
            c.hasDefault = row[6].asBool();
            c.keyPosition = static_cast<int>(row[7].asInt());
            out.push_back(std::move(c));
        }
        return out;
    }

    bool healthy() override {
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        // Reads without waiting whatever the server sent meanwhile: a closed connection
        // (a terminated backend, a restart) shows only then.
        pollfd waiting{PQsocket(conn_), POLLIN, 0};
        // The zero timeout keeps the check from blocking, and the limit on rounds stops a steady
        // stream of input from holding it up.
        for (int i = 0; i < 4 && ::poll(&waiting, 1, 0) > 0; ++i) {
            if (!PQconsumeInput(conn_)) return false;
        }
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        auto s = PQtransactionStatus(conn_);
        // A command still running or an unknown state makes the connection unusable. An open or
        // failed transaction does not, so it still counts as healthy.
        return s != PQTRANS_ACTIVE && s != PQTRANS_UNKNOWN;
    }

  private:
    // FNV-1a: stable across processes and builds, unlike std::hash.
    static std::uint64_t scopeKey(std::string_view scope) {
        std::uint64_t h = 14695981039346656037ull;
        for (char c : scope) {
            // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
            // Processes have to compute the same key for a scope, or their locks would not exclude
            // each other.
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        return h;
    }

    [[noreturn]] void fail(const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // Prefers the server's short message; without one, libpq's own text for the connection is
        // used.
        std::string msg = primary ? std::string(primary) : trimRight(PQerrorMessage(conn_));
        DbError::Kind kind = kindOfState(state);
        // Overrides the SQLSTATE, since a broken connection matters more to the caller than the
        // error that came with it.
        if (PQstatus(conn_) != CONNECTION_OK) kind = DbError::Kind::ConnectionLost;
        throw DbError(kind, msg);
    }

    PgResult check(PGresult* raw) {
        // Takes ownership at once, so the result is freed when this throws. libpq may return null,
        // which is treated as a fatal error and reported from the connection's message.
        PgResult r(raw);
        auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        if (status == PGRES_EMPTY_QUERY) throw DbError(DbError::Kind::Other, "empty statement");
        fail(r.get());
    }

    // For the fixed commands of this class. PQexec takes no parameters and would accept several
    // statements in one text, so caller SQL goes through run.
    PgResult simple(const char* sql) { return check(PQexec(conn_, sql)); }

    // One statement through the extended protocol, which also refuses a second statement
    // hidden in the text. Values go as text (bytes as binary bytea) and the server infers
    // their types from the statement.
    PgResult run(std::string_view sql, const Params& params) {
        int count = 0;
        std::string text = rewritePlaceholders(sql, count);
        if (count != static_cast<int>(params.size())) {
            throw DbError(DbError::Kind::Other, "statement expects " + std::to_string(count) +
                                                    " parameters, got " +
                                                    std::to_string(params.size()));
        }
        // A null pointer means SQL NULL to libpq, and an empty vector's data() may be null;
        // pointing here keeps an empty byte value distinct from NULL.
        static const char empty[] = "";
        // Owns the converted texts. It is sized once and not resized, because values holds
        // pointers into its strings until the statement has been sent.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        std::vector<int> lengths(params.size(), 0);
        std::vector<int> formats(params.size(), 0);
        std::vector<Oid> types(params.size(), 0);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            switch (v.type()) {
                case ValueType::Null:
                    // Leaves the pointer null, which libpq sends as SQL NULL.
                    continue;
                case ValueType::Integer:
                    texts[i] = std::to_string(v.getInt());
                    break;
                case ValueType::Money:
                    texts[i] = v.getMoney().toString();
                    break;
                case ValueType::Float:
                    texts[i] = floatText(v.getFloat());
                    break;
                case ValueType::Text:
                    // A text value travels as a C string: a NUL would silently cut it short.
                    if (v.getText().find('\0') != std::string::npos) {
                        throw DbError(DbError::Kind::Other, "text value holds a NUL character");
                    }
                    values[i] = v.getText().c_str();
                    continue;
                case ValueType::Bytes: {
                    const auto& b = v.asBytes();
                    values[i] = b.empty() ? empty : reinterpret_cast<const char*>(b.data());
                    // Needed because binary values may contain zero bytes; libpq ignores the
                    // length of a value sent as text.
                    lengths[i] = static_cast<int>(b.size());
                    formats[i] = 1;
                    types[i] = kBytea;
                    continue;
                }
            }
            // Reached by the converted kinds only. Text and bytes skip it because they point
            // straight into params, which stays alive during the call.
            values[i] = texts[i].c_str();
        }
        // The final 0 asks for results in text format, which is what readValue decodes.
        return check(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()),
                                  types.data(), values.data(), lengths.data(), formats.data(), 0));
    }

    std::string typeName(Oid oid, int typmod) {
        std::string name = declaredName(oid, typmod);
        if (!name.empty()) return name;
        auto it = typeNames_.find(oid);
        if (it != typeNames_.end()) return it->second;
        // Cached by OID alone, so the name is asked for without a modifier; otherwise the first
        // column's length or precision would be shown for later ones.
        PgResult r = run("SELECT upper(format_type(?, NULL))", {static_cast<long long>(oid)});
        name = PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
        typeNames_.emplace(oid, name);
        return name;
    }

    std::string tableName(Oid oid) {
        // The server reports this OID for a column that is computed rather than read from a table.
        if (oid == InvalidOid) return {};
        auto it = tableNames_.find(oid);
        if (it != tableNames_.end()) return it->second;
        // Uses run, not query: query would look up the source table of relname, pg_class itself,
        // and come back here without end.
        PgResult r =
            run("SELECT relname FROM pg_class WHERE oid = ?", {static_cast<long long>(oid)});
        std::string name = PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
        tableNames_.emplace(oid, name);
        return name;
    }

    PGconn* conn_ = nullptr;
    std::map<Oid, std::string> tableNames_;
    std::map<Oid, std::string> typeNames_;
};

}  // namespace

// Scans the text once, copying quoted and commented stretches unchanged: a = ? AND b = '?' AND c =
// ? becomes a = $1 AND b = '?' AND c = $2, with a count of 2.
std::string rewritePlaceholders(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    count = 0;
    const std::size_t n = sql.size();
    std::size_t i = 0;
    // Copies from the current position up to end and continues there, so i must still stand at the
    // start of the stretch.
    auto copyTo = [&](std::size_t end) {
        out.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            // E'...' strings take backslash escapes; elsewhere only a doubled quote.
            bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                           (i < 2 || !identChar(sql[i - 2]));
            // An E that ends a longer word does not count: in LIKE'a\' the backslash is an
            // ordinary character and the next quote closes the literal.
            std::size_t j = i + 1;
            while (j < n) {
                if (escapes && sql[j] == '\\') {
                    // Steps over the escaped character too, so \' does not end the literal. This
                    // may pass the end of the text, which the min below corrects.
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyTo(std::min(j + 1, n));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            auto end = sql.find('\n', i);
            // The newline is left for the main loop. A comment without one runs to the end of the
            // text.
            copyTo(end == std::string_view::npos ? n : end);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // Block comments nest on this server.
            std::size_t j = i + 2;
            int depth = 1;
            while (j < n && depth > 0) {
                if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            copyTo(j);
        } else if (c == '$' && (i == 0 || !identChar(sql[i - 1]))) {
            std::size_t j = i + 1;
            while (j < n && tagChar(sql[j], j == i + 1)) ++j;
            if (j < n && sql[j] == '$') {
                std::string_view tag = sql.substr(i, j - i + 1);
                // Only the same tag closes the body, so $f$ ... $$ ? $$ ... $f$ is copied whole.
                // Without a closing tag the rest of the text is copied.
                auto end = sql.find(tag, j + 1);
                copyTo(end == std::string_view::npos ? n : end + tag.size());
            } else {
                // Not a quote after all. For $1 this copies just the dollar sign, and the digit
                // follows in the next round.
                copyTo(j);
            }
        } else if (c == '?') {
            // Each ? gets a fresh number, even for a repeated value, so params must list one value
            // per placeholder in text order. An operator spelled with ? is counted as a
            // placeholder as well.
            out += '$';
            out += std::to_string(++count);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::unique_ptr<Connection> connectServer(const ConnectionInfo& info) {
    return std::make_unique<PgConnection>(info);
}

}  // namespace velmora::db::detail
