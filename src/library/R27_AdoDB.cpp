/*
 * Runs look-ups, key numbering, scripts and settings access over pooled database connections and
 * ties them to nested transaction scopes. Work passes through WithConnection, which uses the lease
 * of the open scope or borrows one for the call, so code inside a scope joins its transaction
 * without being told. Neutral forms go through attempt, which turns an exception into ErrorMessage
 * and a failed scope; checked forms let it reach the caller. Depth, lease, failed flag and
 * generation are shared by the scopes of a connection, and the outermost one commits or rolls
 * back. The Settings rows are cached and dropped whenever a rollback may have made them untrue.
 */
#include "library/R27_AdoDB.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "platform/abort.h"
#include "platform/db/sql_script.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

// With no presenter on hand this is false, so messages come out in English.
bool applicationRtl() {
    auto* p = ui::currentPresenter();
    return p && p->rightToLeft();
}

enum class KeyKind { Text, Number, Unsupported };

// Which next-key rule a column follows. Flags, dates and times, fixed-width text and
// anything the engines cannot type have no rule.
KeyKind keyKindOf(const db::Column& c) {
    const std::string& d = c.declaredType;
    auto has = [&](const char* part) { return d.find(part) != std::string::npos; };
    // Tested before the value type, so that a flag or date column reported as Integer or Text
    // still gets no rule. TIMESTAMP and DATETIME are caught by the TIME part.
    if (has("BOOL") || has("DATE") || has("TIME")) return KeyKind::Unsupported;
    switch (c.type) {
        case db::ValueType::Integer:
        case db::ValueType::Money:
        case db::ValueType::Float:
            return KeyKind::Number;
        case db::ValueType::Text: {
            // Having VAR anywhere wins over the prefix: CHARACTER VARYING starts with CHAR but is
            // variable text and gets the text rule. The comparison is case-sensitive and expects
            // upper-case type names.
            bool fixed = !has("VAR") && (d.starts_with("CHAR") || d.starts_with("NCHAR") ||
                                         d.starts_with("BPCHAR"));
            return fixed ? KeyKind::Unsupported : KeyKind::Text;
        }
        default:
            return KeyKind::Unsupported;
    }
}

// The largest value an integer column of this declared type holds on both engines.
std::int64_t integerColumnMax(const std::string& declared) {
    if (declared.find("BIGINT") != std::string::npos || declared.find("INT8") != std::string::npos) {
        return INT64_MAX;
    }
    if (declared.find("SMALLINT") != std::string::npos || declared.find("INT2") != std::string::npos) {
        return INT16_MAX;
    }
    // INTEGER, INT and any other name that matched neither test above get the 32-bit limit.
    return INT32_MAX;
}

// A9 -> A10, A3 -> A4, A -> A1: only the last character counts.
std::string nextTextKey(std::string m) {
    // The key must not be empty, since back() has no meaning then; GetNextID passes "0" in place
    // of an empty maximum.
    char last = m.back();
    if (last < '0' || last > '9') return m + "1";
    // The 9 becomes 1 and a 0 is appended, with no carry into earlier characters: "9" gives "10"
    // and "A19" gives "A110".
    if (last == '9') {
        m.back() = '1';
        return m + "0";
    }
    m.back() = static_cast<char>(last + 1);
    return m;
}

// The order decides which row findSetting returns when several rows share an id: the first by
// Dept_ID, then User_ID.
const char* kSettingsSql = "Select * From Settings Order By Setting_id, Dept_ID, User_ID";

// Connections whose outermost transaction scope is open on this thread. A session's code
// runs on one thread until its fiber waits, and it waits only in a dialog, which releases
// these first: so no scope of another session is ever seen here.
thread_local std::vector<Tr27AdoConnection*> openScopes;

// Does nothing when the connection is not listed, so every path that ends a scope may call it,
// even after another has done so.
void forgetScope(Tr27AdoConnection* conn) {
    openScopes.erase(std::remove(openScopes.begin(), openScopes.end(), conn), openScopes.end());
}

}  // namespace

void ReleaseTransactionsBeforeDialog(bool question) {
    // A copy, because releaseScope takes each connection out of openScopes while the loop runs.
    // The copy also still tells, after the loop, whether any scope was open.
    auto open = openScopes;
    for (auto* conn : open) conn->releaseScope();
    if (question && !open.empty()) {
        throw DialogInTransaction(
            applicationRtl() ? "طُرح سؤال داخل معاملة قاعدة البيانات؛ يجب السؤال قبل بدء المعاملة."
                             : "A question was asked inside a database transaction; ask before "
                               "the transaction begins.");
    }
}

Tr27AdoConnection::Tr27AdoConnection() = default;
Tr27AdoConnection::Tr27AdoConnection(db::ConnectionInfo info) : info_(std::move(info)) {}
Tr27AdoConnection::~Tr27AdoConnection() {
    // The thread's list holds plain pointers, so this one must go before the object does.
    forgetScope(this);
    // Works on a copy so that a dataset may detach itself from within ConnectionGone.
    for (auto* ds : std::vector<DataSetLink*>(dataSets_)) ds->ConnectionGone();
}

void Tr27AdoConnection::SetConnectionInfo(db::ConnectionInfo info) {
    // Close comes first, so that an open scope, its hooks and the cached Settings rows end with
    // the database they belong to.
    Close();
    info_ = std::move(info);
    pool_.reset();
}

void Tr27AdoConnection::Open() {
    if (connected_) {
        // Opening an open connection only raises the count. The count does not hold the connection
        // open: Close disconnects at once, whatever its value.
        ++totalUsers_;
        return;
    }
    openPool(info_);
}

void Tr27AdoConnection::Open(const std::string& userId, const std::string& password) {
    if (connected_) {
        ++totalUsers_;
        return;
    }
    // The login goes into a copy, so info_ never holds the password and a later Open without
    // arguments connects with the original parameters.
    db::ConnectionInfo login = info_;
    if (login.engine == db::Engine::Server) {
        // Later pairs override earlier ones; each value stays one value.
        login.params.emplace_back("user", userId);
        login.params.emplace_back("password", password);
    }
    openPool(login);
}

void Tr27AdoConnection::openPool(const db::ConnectionInfo& info) {
    auto pool = db::Pool::forDatabase(info);
    // The lease is taken while the pool is still a local. If it throws, pool_, connected_ and
    // totalUsers_ are as they were before the call.
    auto lease = pool->acquire();  // proves the database can be reached
    pool_ = std::move(pool);
    connected_ = true;
    ++totalUsers_;
}

void Tr27AdoConnection::Close() {
    if (!connected_) return;
    forgetScope(this);
    scopeLease_.reset();
    scopeDepth_ = 0;
    // Scope objects may still be on the stack. They compare their own generation with this one, so
    // their destructors leave the reset state alone and their Commit throws.
    ++scopeGeneration_;
    // The hooks are moved out before they run, so one that calls back into the connection cannot
    // disturb the loop. With the depth already 0, a hook registered from here would run at once.
    for (auto& hook : std::exchange(endHooks_, {})) {
        try {
            hook(false);
        } catch (...) {
        }
    }
    settings_.reset();
    connected_ = false;
    if (totalUsers_ > 0) --totalUsers_;
}

void Tr27AdoConnection::SetConnected(bool value) {
    if (value) {
        Open();
    } else {
        Close();
    }
}

db::Lease Tr27AdoConnection::acquire() {
    // Reached by everything that needs a connection outside a scope, so a closed connection is an
    // exception here and becomes a neutral result only in attempt.
    if (!connected_ || !pool_) throw db::DbError(db::DbError::Kind::Other, "Connection is closed");
    return pool_->acquire();
}

Tr27AdoConnection::TransactionScope::TransactionScope(Tr27AdoConnection& conn, db::TxMode mode)
    : conn_(conn), generation_(conn.scopeGeneration_) {
    // Only the outermost scope takes a connection and begins a transaction; the mode of a nested
    // scope has no effect. The lease is stored after begin succeeds, so a failing begin leaves the
    // connection without a scope.
    if (conn_.scopeDepth_ == 0) {
        auto lease = std::make_unique<db::Lease>(conn_.acquire());
        (*lease)->begin(mode);
        conn_.scopeLease_ = std::move(lease);
        // Clears what an earlier transaction left behind. Nested scopes must not do this, or they
        // would hide a failure that happened before them.
        conn_.scopeFailed_ = false;
        outermost_ = true;
        openScopes.push_back(&conn_);
    }
    ++conn_.scopeDepth_;
}

Tr27AdoConnection::TransactionScope::~TransactionScope() {
    if (generation_ != conn_.scopeGeneration_) return;  // the connection was closed meanwhile
    // A nested scope left without Commit marks the whole unit, and the outermost Commit then rolls
    // back and throws.
    if (!done_) conn_.scopeFailed_ = true;
    --conn_.scopeDepth_;
    if (outermost_) {
        forgetScope(&conn_);
        // The lease is already gone when a dialog rolled the transaction back, and there is
        // nothing left to undo.
        if (!done_ && conn_.scopeLease_) {
            try {
                (*conn_.scopeLease_)->rollback();
            } catch (...) {
            }
            // The cached Settings rows may hold what was just rolled back.
            conn_.settings_.reset();
        }
        // The lease is given back before the hooks run. With the depth at 0 as well, a statement
        // in a hook runs outside the ended transaction, and AtTransactionEnd called from a hook
        // runs its function at once.
        conn_.scopeLease_.reset();
        auto hooks = std::move(conn_.endHooks_);
        conn_.endHooks_.clear();
        for (auto& hook : hooks) {
            try {
                // committed_ is true only after the database accepted the commit, so a Commit that
                // threw is told to the hooks as false.
                hook(committed_);
            } catch (...) {
            }
        }
    }
}

void Tr27AdoConnection::TransactionScope::Commit() {
    // Set before anything can throw, so that the destructor does not roll back again after the
    // branch below has done so.
    done_ = true;
    if (generation_ != conn_.scopeGeneration_) {
        throw db::DbError(db::DbError::Kind::Other, "Connection is closed");
    }
    // A nested Commit succeeds quietly even if the unit has already failed; the outermost Commit
    // is where the caller learns of it.
    if (!outermost_) return;
    // Must come before the failed test: releaseScope sets scopeFailed_ too, and the rollback below
    // would then go through an empty lease.
    if (!conn_.scopeLease_) throwScopeReleased();
    if (conn_.scopeFailed_) {
        // An inner scope ended without committing: the whole unit is void.
        (*conn_.scopeLease_)->rollback();
        conn_.settings_.reset();
        throw db::DbError(db::DbError::Kind::Other, "transaction rolled back by an inner failure");
    }
    (*conn_.scopeLease_)->commit();
    committed_ = true;
}

void Tr27AdoConnection::AtTransactionEnd(std::function<void(bool committed)> f) {
    // Goes by depth and not by lease, so a hook added after a dialog's rollback still waits for
    // the scope to end and hears false.
    if (InTransaction()) {
        endHooks_.push_back(std::move(f));
    } else {
        f(true);
    }
}

void Tr27AdoConnection::AttachDataSet(DataSetLink* dataSet) {
    // A dataset attached twice is kept once and so refreshed once. The pointers are not owned; a
    // dataset must detach before it is destroyed.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) {
        dataSets_.push_back(dataSet);
    }
}

void Tr27AdoConnection::DetachDataSet(DataSetLink* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

// ---- failures ----

void Tr27AdoConnection::releaseScope() {
    forgetScope(this);
    if (!scopeLease_) return;
    try {
        (*scopeLease_)->rollback();
    } catch (...) {
        // a connection that cannot roll back is discarded by the pool
    }
    // The depth is left as it is. A depth above 0 without a lease is the mark of a released scope,
    // on which WithConnection throws instead of borrowing a connection outside the transaction.
    scopeLease_.reset();
    scopeFailed_ = true;
    settings_.reset();
}

void Tr27AdoConnection::throwScopeReleased() {
    throw db::DbError(db::DbError::Kind::Other,
                      "The transaction was rolled back before a message was shown");
}

void Tr27AdoConnection::voidScope() {
    // Outside a scope there is nothing to void, so the failure of a lone statement does not spoil
    // a transaction begun later.
    if (scopeLease_) scopeFailed_ = true;
}

void Tr27AdoConnection::noteFailure(const std::string& message) {
    // Success never clears the message, so it describes the latest failure and says nothing about
    // a call that succeeded after it.
    ErrorMessage = message;
    voidScope();
}

// Turns exceptions into a false result for the neutral forms. SilentAbort is passed on, since it
// must unwind the caller and not look like a failed statement; it also leaves the scope unmarked.
template <class F>
bool Tr27AdoConnection::attempt(F&& f, const std::string& suffix) {
    try {
        f();
        return true;
    } catch (const SilentAbort&) {
        throw;
    } catch (const std::exception& e) {
        noteFailure(e.what() + suffix);
        return false;
    }
}

template <class F>
auto Tr27AdoConnection::checked(F&& f) -> decltype(f(std::declval<db::Connection&>())) {
    // Unlike attempt, this leaves ErrorMessage alone: the exception itself carries the message,
    // and the open scope is voided on its way out.
    return WithCheckedConnection(f);
}

// ---- look-ups ----

std::string Tr27AdoConnection::SelectSql(const std::string& tableName, const std::string& fieldExpr,
                                         const std::string& criteria) {
    std::string sql = "Select " + fieldExpr + " From " + tableName;
    // Criteria of blanks alone count as none. The text goes into the SQL as it stands, so values
    // belong in params with a placeholder each; the brackets keep an Or inside the criteria
    // together.
    if (!text::TrimCopy(criteria).empty()) sql += " Where (" + criteria + ")";
    return sql;
}

db::Value Tr27AdoConnection::lookup(const std::string& sql, const db::Params& params, bool& ok) {
    // No row, a null in the first column and a failure all give 0; only ok tells the failure from
    // the others.
    db::Value result = 0;
    ok = attempt([&] {
        auto r = WithConnection([&](db::Connection& c) { return c.query(sql, params); });
        if (!r.empty() && !r.rows.front().empty() && !r.rows.front().front().isNull()) {
            result = r.rows.front().front();
        }
    });
    return result;
}

db::Value Tr27AdoConnection::DLookup(const std::string& tableName, const std::string& fieldName,
                                     const std::string& criteria, const db::Params& params) {
    // A closed connection gives a null value, not the 0 of a missing row.
    if (!connected_) return {};
    bool ok = false;
    return lookup(SelectSql(tableName, fieldName, criteria), params, ok);
}

bool Tr27AdoConnection::DLookup(const std::string& sqlSelect, std::vector<db::Value>& data,
                                const db::Params& params) {
    auto rs = OpenRecordSet(sqlSelect, true, params);
    if (!rs) return false;
    // The caller sizes data to the number of selected columns beforehand. The check precedes the
    // test for rows, so a mismatch shows even on an empty table; data is untouched whenever the
    // result is false.
    if (rs->columns.size() != data.size()) {
        ShowError("DLookup: number of fields not the same as output array.");
        return false;
    }
    if (rs->empty()) return false;
    std::copy(rs->rows.front().begin(), rs->rows.front().end(), data.begin());
    return true;
}

std::string Tr27AdoConnection::NameLookup(const std::string& tableName, const std::string& criteria,
                                          BiDiMode mode, const std::string& arabicField,
                                          const std::string& englishField,
                                          const db::Params& params) {
    if (!connected_) return {};
    const std::string& field = mode == BiDiMode::RightToLeft ? arabicField : englishField;
    if (!FieldExists(tableName, field)) {
        ShowErrorAbort(applicationRtl() ? "ربما أحد أو كلا الحقلين [Name_a] و [Name_e] غير موجود."
                                        : "Either [Name_a] or [Name_e] field doesn't exist.");
    }
    std::string name = DLookup(tableName, field, criteria, params).asText();
    // DLookup answers 0 for a missing row, which would read as the name "0". A stored name of "0"
    // therefore comes back empty as well.
    return name == "0" ? std::string() : name;
}

std::int32_t Tr27AdoConnection::DCount(const std::string& tableName, const std::string& criteria,
                                       const db::Params& params) {
    if (!connected_) return 0;
    // A failed count is 0 too, just like an empty table. Code that must tell them apart uses
    // CheckedCount, which also keeps all 64 bits.
    auto v = DLookup(tableName, "Count (*) As The_Total_Count", criteria, params);
    return static_cast<std::int32_t>(v.asInt());
}

db::Value Tr27AdoConnection::DMax(const std::string& tableName, const std::string& fieldName,
                                  const std::string& criteria, const db::Params& params) {
    return DLookup(tableName, "Max (" + fieldName + ") As The_Max_Value", criteria, params);
}

db::Value Tr27AdoConnection::DMin(const std::string& tableName, const std::string& fieldName,
                                  const std::string& criteria, const db::Params& params) {
    return DLookup(tableName, "Min (" + fieldName + ") As The_Min_Value", criteria, params);
}

db::Value Tr27AdoConnection::DSum(const std::string& tableName, const std::string& fieldName,
                                  const std::string& criteria, const db::Params& params) {
    auto v = DLookup(tableName, "Sum (" + fieldName + ") As The_Sum_Amount", criteria, params);
    // A result without text becomes the text "0", so the caller has a figure to work with.
    if (text::TrimCopy(v.asText()).empty()) return db::Value("0");
    return v;
}

// Takes the column's type from the catalogue, picks the rule for it, reads the maximum under the
// criteria and adds one. A null value means failure. Nothing is reserved: two callers that read
// the same maximum get the same key.
db::Value Tr27AdoConnection::GetNextID(const std::string& tableName, const std::string& fieldName,
                                       const std::string& criteria, const db::Params& params,
                                       bool quiet) {
    if (!connected_) return {};
    // The column's type comes from the catalogue; the table's rows are not read.
    std::vector<db::Column> columns;
    if (!attempt([&] {
            columns =
                WithConnection([&](db::Connection& c) { return c.tableColumns(text::TrimCopy(tableName)); });
        })) {
        return {};
    }
    // The field is looked up by name, trimmed and without regard to ASCII case, so it must be a
    // plain column name and not an expression.
    auto col = std::find_if(columns.begin(), columns.end(),
                            [&](const db::Column& c) { return text::EqualsIgnoreAsciiCase(c.name, text::TrimCopy(fieldName)); });
    if (col == columns.end()) {
        noteFailure("GetNextID: no field " + fieldName + " in table " + tableName + ".");
        return {};
    }
    KeyKind kind = keyKindOf(*col);
    if (kind == KeyKind::Unsupported) {
        // Quiet callers get the message through noteFailure, which also voids an open scope.
        if (quiet) {
            noteFailure(kUnsupportedKeyType);
        } else {
            ShowError(kUnsupportedKeyType);
        }
        return {};
    }
    bool ok = false;
    db::Value max = lookup(
        SelectSql(tableName, "Max (" + fieldName + ") As The_Max_Value", criteria), params, ok);
    // A maximum that could not be read must not turn into key 1.
    if (!ok) return {};
    db::Value next;
    // Conversions and the limit check run inside attempt, so that a maximum that cannot be
    // converted also ends as a null key with a message.
    if (!attempt([&] {
            if (kind == KeyKind::Text) {
                std::string m = max.asText();
                // With no rows the maximum is 0, and nextTextKey makes "1" of it; an empty maximum
                // is treated the same way.
                next = nextTextKey(m.empty() ? "0" : m);
            } else if (col->type == db::ValueType::Integer) {
                // Keys stay 64-bit; one past the column's own type is refused, never wrapped.
                std::int64_t m = max.asInt();
                // For a SMALLINT column 32766 still gives 32767, while 32767 is refused. For a
                // 64-bit column the test also keeps m + 1 from overflowing.
                if (m >= integerColumnMax(col->declaredType)) {
                    throw db::DbError(db::DbError::Kind::ConstraintViolation,
                                      "GetNextID: " + fieldName + " of " + tableName +
                                          " has reached the largest value of its type (" +
                                          std::to_string(m) + ").");
                }
                next = m + 1;
            } else if (col->type == db::ValueType::Money) {
                // Money is added as Money, so the key does not pass through floating point.
                next = max.asMoney() + db::Money::fromInt(1);
            } else {
                next = max.asDouble() + 1;
            }
        })) {
        return {};
    }
    return next;
}

// ---- scripts and record sets ----

bool Tr27AdoConnection::Exec(const std::string& sql, const db::Params& params) {
    return execScript(sql, params, false);
}

bool Tr27AdoConnection::ExecAtomic(const std::string& sql, const db::Params& params) {
    return execScript(sql, params, true);
}

bool Tr27AdoConnection::execScript(const std::string& sql, const db::Params& params, bool atomic) {
    if (!connected_) return false;
    auto statements = db::splitSqlScript(sql);
    // Each statement takes the next parameters, as many as it has placeholders.
    std::vector<db::Params> bound;
    std::size_t wanted = 0;
    for (const auto& st : statements) {
        std::size_t n = db::countPlaceholders(st);
        // Statements with 2 and 1 placeholders and 3 parameters take positions 0 to 1 and 2. The
        // limits keep the iterators inside params when too few are given; the count check below
        // then refuses the script.
        auto from = std::min(wanted, params.size()), to = std::min(wanted + n, params.size());
        bound.emplace_back(params.begin() + static_cast<std::ptrdiff_t>(from),
                           params.begin() + static_cast<std::ptrdiff_t>(to));
        wanted += n;
    }
    // Checked before the first statement runs, so a wrong number of parameters changes nothing in
    // the database, even without a transaction.
    if (wanted != params.size()) {
        noteFailure("Exec: the script takes " + std::to_string(wanted) + " parameters, got " +
                    std::to_string(params.size()));
        return false;
    }
    auto run = [&](std::size_t i) {
        WithConnection([&](db::Connection& c) { return c.execute(statements[i], bound[i]); });
    };
    if (atomic) {
        return attempt([&] {
            // Inside an open scope the statements join it; a failure voids the scope.
            std::optional<TransactionScope> own;
            // After a dialog's rollback the lease is empty but the depth is not 0: own then joins
            // as a nested scope, and the first statement throws.
            if (!scopeLease_) own.emplace(*this);
            for (std::size_t i = 0; i < statements.size(); ++i) run(i);
            // Commits inside attempt, so a commit that fails also returns false. On an exception
            // own is destroyed first and rolls back.
            if (own) own->Commit();
        });
    }
    // Statements before the failing one stay committed, unless a scope is open: then they belong
    // to its transaction, which the failure voids.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (!attempt([&] { run(i); })) return false;
    }
    return true;
}

std::optional<db::Result> Tr27AdoConnection::OpenRecordSet(const std::string& sql, bool,
                                                           const db::Params& params) {
    if (!connected_) return std::nullopt;
    std::optional<db::Result> out;
    // A failure leaves out unset, while a query without rows gives a result that is merely empty.
    attempt([&] { out = WithConnection([&](db::Connection& c) { return c.query(sql, params); }); },
            "\n" + sql);
    return out;
}

// ---- schema ----

bool Tr27AdoConnection::TableExists(const std::string& tableName) {
    if (!connected_) return false;
    bool found = false;
    // False can also mean that the catalogue could not be read; ErrorMessage then has the reason
    // and an open scope is void.
    attempt([&] {
        found = WithConnection([&](db::Connection& c) { return db::HasTable(c, tableName); });
    });
    return found;
}

bool Tr27AdoConnection::FieldExists(const std::string& tableName, const std::string& fieldName) {
    if (!connected_) return false;
    bool found = false;
    attempt([&] {
        auto cols = WithConnection([&](db::Connection& c) { return c.tableColumns(tableName); });
        found = std::any_of(cols.begin(), cols.end(),
                            [&](const db::Column& c) { return text::EqualsIgnoreAsciiCase(c.name, fieldName); });
    });
    return found;
}

// ---- settings ----

void Tr27AdoConnection::OpenSettingsTable() {
    // Rows already held are reused. A failed read leaves settings_ empty, so the next call tries
    // again.
    if (settings_) return;
    try {
        settings_ = WithConnection([](db::Connection& c) { return c.query(kSettingsSql); });
    } catch (const std::exception& e) {
        noteFailure(e.what());
        WriteLibLog("ERROR: " + Name + ".OpenSettingsTable\n" + e.what());
    }
}

// Throws where the look-ups would be neutral, so unreadable settings are not mistaken for missing
// ones. The index is good only until settings_ is read again or dropped.
int Tr27AdoConnection::findSetting(int settingId) {
    OpenSettingsTable();
    if (!settings_) throw db::DbError(db::DbError::Kind::Other, "The Settings table is not open");
    int idCol = settings_->columnIndex("Setting_id");
    if (idCol < 0) throw db::DbError(db::DbError::Kind::Other, "Settings has no Setting_id field");
    for (std::size_t i = 0; i < settings_->rows.size(); ++i) {
        const auto& v = settings_->rows[i][static_cast<std::size_t>(idCol)];
        if (!v.isNull() && v.asInt() == settingId) return static_cast<int>(i);
    }
    return -1;
}

db::Value Tr27AdoConnection::ReadSetting(int settingId, const db::Value& defaultValue) {
    if (!connected_) return defaultValue;
    db::Value result = defaultValue;
    // Throws if the table cannot be read; the default is not returned in that case.
    int row = findSetting(settingId);
    if (row >= 0) {
        result = settings_->at(static_cast<std::size_t>(row), "Setting_value");
    } else {
        // Reading a missing setting writes it, with a blank name and the default as its value. If
        // the insert fails the default is still returned.
        SaveSetting(settingId, "", defaultValue);
    }
    // A stored null or empty text counts as not set, so saving an empty value brings the default
    // back.
    if (result.isNull() || result.asText().empty()) return defaultValue;
    return result;
}

void Tr27AdoConnection::SaveSetting(int settingId, const std::string& settingName,
                                    const db::Value& value) {
    // On a closed connection this throws, because the Settings rows were dropped by Close and
    // cannot be read. Once it returns, settings_ is sure to hold a result.
    int row = findSetting(settingId);
    std::string text = value.asText();
    auto& rs = *settings_;
    int nameCol = rs.columnIndex("Setting_name");
    int valueCol = rs.columnIndex("Setting_value");
    int deptCol = rs.columnIndex("Dept_ID");
    int userCol = rs.columnIndex("User_ID");
    if (row >= 0) {
        auto& values = rs.rows[static_cast<std::size_t>(row)];
        std::string name = nameCol >= 0 ? values[static_cast<std::size_t>(nameCol)].asText() : "";
        // A name already stored is kept; the one passed in only fills a blank. If ReadSetting
        // created setting 7 without a name, SaveSetting(7, "Rate", 15) names it, and later names
        // are ignored.
        if (name.empty()) name = settingName;
        // The row found is written back by its whole key, not every row of this id.
        std::string sql =
            "Update Settings Set Setting_name = ?, Setting_value = ? Where Setting_id = ?";
        db::Params params{name, text, settingId};
        // A Settings table without these two columns is addressed by its id alone.
        if (deptCol >= 0 && userCol >= 0) {
            sql += " And Dept_ID = ? And User_ID = ?";
            params.push_back(values[static_cast<std::size_t>(deptCol)]);
            params.push_back(values[static_cast<std::size_t>(userCol)]);
        }
        if (!attempt([&] {
                WithConnection([&](db::Connection& c) { return c.execute(sql, params); });
            })) {
            return;
        }
        // The row in memory changes only after the database took the update, so a failed save
        // leaves both with the old value.
        if (nameCol >= 0) values[static_cast<std::size_t>(nameCol)] = name;
        if (valueCol >= 0) values[static_cast<std::size_t>(valueCol)] = text;
        return;
    }
    if (!attempt([&] {
            WithConnection([&](db::Connection& c) {
                return c.execute(
                    "Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (?, ?, "
                    "?)",
                    {settingId, settingName, text});
            });
        })) {
        return;
    }
    // Builds the new row in the column order of the cached result; columns not named here stay at
    // their initial value. The insert does not send Dept_ID and User_ID. They are held as 0 here,
    // and a later update of this row puts those zeros in its Where.
    std::vector<db::Value> values(rs.columns.size());
    for (std::size_t i = 0; i < rs.columns.size(); ++i) {
        const auto& n = rs.columns[i].name;
        if (text::EqualsIgnoreAsciiCase(n, "Setting_id"))
            values[i] = settingId;
        else if (text::EqualsIgnoreAsciiCase(n, "Setting_name"))
            values[i] = settingName;
        else if (text::EqualsIgnoreAsciiCase(n, "Setting_value"))
            values[i] = text;
        else if (text::EqualsIgnoreAsciiCase(n, "Dept_ID") || text::EqualsIgnoreAsciiCase(n, "User_ID"))
            values[i] = 0;
    }
    // Appended out of the sort order, which does no harm: this id had no row, so the first match
    // is this one.
    rs.rows.push_back(std::move(values));
}

void Tr27AdoConnection::Refresh() {
    if (!connected_) return;
    // Settings that were never read are not fetched here; their first use will do that.
    if (settings_) {
        try {
            settings_ = WithConnection([](db::Connection& c) { return c.query(kSettingsSql); });
        } catch (const std::exception&) {
            voidScope();  // the rows held stay as they were
        }
    }
    // The screens' datasets; one may close or go while others refresh, so work on a copy.
    for (auto* ds : std::vector<DataSetLink*>(dataSets_)) {
        // A dataset that left the list during an earlier refresh may no longer exist, so the live
        // list is asked before the pointer from the copy is used.
        if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) continue;
        try {
            ds->ConnectionRefresh();
        } catch (...) {
            // a dataset that fails is skipped
        }
    }
}

// ---- checked forms ----

db::Value Tr27AdoConnection::CheckedLookup(const std::string& sql, const db::Params& params) {
    // The value is passed on as read, without the 0 that DLookup puts in place of a null.
    return checked([&](db::Connection& c) { return c.query(sql, params).scalar(); });
}

std::int64_t Tr27AdoConnection::CheckedCount(const std::string& tableName,
                                             const std::string& criteria,
                                             const db::Params& params) {
    auto sql = SelectSql(tableName, "Count (*) As The_Total_Count", criteria);
    return checked([&](db::Connection& c) { return c.query(sql, params).scalar().asInt(); });
}

db::Money Tr27AdoConnection::CheckedSum(const std::string& tableName, const std::string& fieldName,
                                        const std::string& criteria, const db::Params& params) {
    auto sql = SelectSql(tableName, "Sum (" + fieldName + ") As The_Sum_Amount", criteria);
    return checked([&](db::Connection& c) { return c.query(sql, params).scalar().asMoney(); });
}

std::int64_t Tr27AdoConnection::CheckedExecute(const std::string& sql, const db::Params& params) {
    return checked([&](db::Connection& c) { return c.execute(sql, params); });
}

db::Result Tr27AdoConnection::CheckedQuery(const std::string& sql, const db::Params& params) {
    return checked([&](db::Connection& c) { return c.query(sql, params); });
}

}  // namespace velmora::library
