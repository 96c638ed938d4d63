#pragma once

// The session's database connection: one-line look-ups, counts, sums, next keys, scripts,
// record sets, schema tests and the Settings table. Failures do not reach the caller: the
// message is kept in ErrorMessage and the neutral result returned. The Checked* forms
// throw instead, for balance and numbering code that must not go on after a failure.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::library {

enum class BiDiMode { LeftToRight, RightToLeft };

// A question (a dialog whose answer the code goes on with) asked while a transaction scope
// is open: a programming error, since no dialog may wait while a transaction holds its
// locks. Ask before the scope opens, then act inside it.
class DialogInTransaction : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Every dialog calls this before it shows. Each transaction scope open on this thread is
// rolled back at once, so that its locks are gone before anyone waits for the user: its work
// is void, the statements still to come in it fail, its Commit throws and its end hooks run
// when it ends. A message (an OK box) then shows; for a question DialogInTransaction is
// thrown after the rollback.
void ReleaseTransactionsBeforeDialog(bool question);

class Tr27AdoConnection {
public:
    Tr27AdoConnection();
    explicit Tr27AdoConnection(db::ConnectionInfo info);
    ~Tr27AdoConnection();
    Tr27AdoConnection(const Tr27AdoConnection&) = delete;
    Tr27AdoConnection& operator=(const Tr27AdoConnection&) = delete;

    // Which database Open connects to; changing it closes the connection.
    void SetConnectionInfo(db::ConnectionInfo info);
    const db::ConnectionInfo& ConnectionInfo() const { return info_; }
    db::Engine Engine() const { return info_.engine; }

    // Opens (checks that the database can be reached); throws db::DbError on failure.
    void Open();
    // Opens as the given login (server database; the file database has none).
    void Open(const std::string& userId, const std::string& password);
    void Close();
    bool Connected() const { return connected_; }
    void SetConnected(bool value);
    int TotalUsers() const { return totalUsers_; }

    std::string ErrorMessage;
    std::string Name = "Conn";  // component name, for log entries

    // ---- look-ups with neutral results (ErrorMessage on failure) ----
    // Null (Unassigned) when closed, 0 when no row, no value or failure.
    db::Value DLookup(const std::string& tableName, const std::string& fieldName,
                      const std::string& criteria, const db::Params& params = {});
    bool DLookup(const std::string& sqlSelect, std::vector<db::Value>& data,
                 const db::Params& params = {});
    std::string NameLookup(const std::string& tableName, const std::string& criteria,
                           BiDiMode mode, const std::string& arabicField,
                           const std::string& englishField, const db::Params& params = {});
    std::int32_t DCount(const std::string& tableName, const std::string& criteria,
                        const db::Params& params = {});
    db::Value DMax(const std::string& tableName, const std::string& fieldName,
                   const std::string& criteria, const db::Params& params = {});
    db::Value DMin(const std::string& tableName, const std::string& fieldName,
                   const std::string& criteria, const db::Params& params = {});
    db::Value DSum(const std::string& tableName, const std::string& fieldName,
                   const std::string& criteria, const db::Params& params = {});
    // A column type without a next-key rule is told in the library's error dialog; with
    // quiet it is a failure like any other (ErrorMessage = kUnsupportedKeyType).
    db::Value GetNextID(const std::string& tableName, const std::string& fieldName,
                        const std::string& criteria, const db::Params& params = {},
                        bool quiet = false);
    static constexpr const char* kUnsupportedKeyType =
        "GetNextID error: Unsupported field data type.";
    // Runs a script of statements separated by ";" (outside quotes and comments), each
    // committing by itself, up to the first failure. Parameters are taken by the
    // statements in order.
    bool Exec(const std::string& sql, const db::Params& params = {});
    // The same script as one transaction: the first failure rolls every statement back
    // (inside an open transaction scope the scope is made void instead).
    bool ExecAtomic(const std::string& sql, const db::Params& params = {});
    // The result rows, or nullopt (ErrorMessage = message + line break + SQL).
    std::optional<db::Result> OpenRecordSet(const std::string& sql, bool readOnly = true,
                                            const db::Params& params = {});
    bool TableExists(const std::string& tableName);
    bool FieldExists(const std::string& tableName, const std::string& fieldName);
    // "Select " + fieldExpr + " From " + tableName, + " Where (" + criteria + ")" unless blank.
    static std::string SelectSql(const std::string& tableName, const std::string& fieldExpr,
                                 const std::string& criteria);
    // Reads the Settings rows into memory once; a failure is logged, not raised.
    void OpenSettingsTable();
    db::Value ReadSetting(int settingId, const db::Value& defaultValue);
    void SaveSetting(int settingId, const std::string& settingName, const db::Value& value);
    // Re-reads the Settings rows held and every browsing dataset of the connection.
    void Refresh();

    // ---- checked forms: throw db::DbError, never return a neutral value for a failure ----
    db::Value CheckedLookup(const std::string& sql, const db::Params& params = {});
    std::int64_t CheckedCount(const std::string& tableName, const std::string& criteria,
                              const db::Params& params = {});
    db::Money CheckedSum(const std::string& tableName, const std::string& fieldName,
                         const std::string& criteria, const db::Params& params = {});
    std::int64_t CheckedExecute(const std::string& sql, const db::Params& params = {});
    db::Result CheckedQuery(const std::string& sql, const db::Params& params = {});

    // Runs f on a physical connection: the one of the open transaction scope, else one
    // borrowed for this call. Throws db::DbError when closed or on failure.
    template <class F>
    auto WithConnection(F&& f) -> decltype(f(std::declval<db::Connection&>())) {
        if (scopeLease_) return f(**scopeLease_);
        // Never outside the transaction of a scope that a dialog rolled back.
        if (scopeDepth_ > 0) throwScopeReleased();
        auto lease = acquire();
        return f(*lease);
    }
    // The same for work that must not be committed after it failed: a failure also voids
    // the open transaction scope, as it does in the checked forms.
    template <class F>
    auto WithCheckedConnection(F&& f) -> decltype(f(std::declval<db::Connection&>())) {
        try {
            return WithConnection(f);
        } catch (...) {
            voidScope();
            throw;
        }
    }

    // Every statement of the connection inside the scope runs in one transaction on one
    // physical connection; nested scopes join the outer one, which alone commits. A scope
    // left without Commit rolls everything back. Any operation of the connection that fails
    // inside the scope, even one that returned its neutral value, makes Commit roll back and
    // throw, on both engines alike. A dialog shown inside the scope rolls it back before it
    // shows (ReleaseTransactionsBeforeDialog).
    class TransactionScope {
    public:
        explicit TransactionScope(Tr27AdoConnection& conn, db::TxMode mode = db::TxMode::Write);
        ~TransactionScope();
        TransactionScope(const TransactionScope&) = delete;
        TransactionScope& operator=(const TransactionScope&) = delete;
        void Commit();
        bool Outermost() const { return outermost_; }

    private:
        Tr27AdoConnection& conn_;
        bool outermost_ = false;
        bool done_ = false;
        bool committed_ = false;
        std::uint64_t generation_ = 0;
    };
    // Inside a transaction scope (also one a dialog has rolled back, until it ends).
    bool InTransaction() const { return scopeDepth_ > 0; }

    // Runs f when the outermost transaction scope ends, with true after its commit and
    // false after a rollback; outside a scope at once with true. f must not throw.
    void AtTransactionEnd(std::function<void(bool committed)> f);

    // Datasets on this connection, for Refresh; a dataset attaches itself while it uses
    // the connection and is told when the connection goes.
    class DataSetLink {
    public:
        virtual void ConnectionRefresh() = 0;
        virtual void ConnectionGone() = 0;

    protected:
        ~DataSetLink() = default;
    };
    void AttachDataSet(DataSetLink* dataSet);
    void DetachDataSet(DataSetLink* dataSet);

private:
    db::Lease acquire();
    void openPool(const db::ConnectionInfo& info);
    // Keeps a failure's message and voids an open transaction scope, whose work must then
    // not be committed (the server engine could not commit it anyway).
    void noteFailure(const std::string& message);
    void voidScope();
    // Rolls the open scope's transaction back and gives its connection back to the pool;
    // the scope stays open, void, until it ends.
    void releaseScope();
    [[noreturn]] static void throwScopeReleased();
    friend void ReleaseTransactionsBeforeDialog(bool question);
    template <class F>
    bool attempt(F&& f, const std::string& suffix = {});
    template <class F>
    auto checked(F&& f) -> decltype(f(std::declval<db::Connection&>()));
    db::Value lookup(const std::string& sql, const db::Params& params, bool& ok);
    bool execScript(const std::string& sql, const db::Params& params, bool atomic);
    // Index of the first Settings row of this Setting_id, or -1. Throws when the table
    // could not be read.
    int findSetting(int settingId);

    db::ConnectionInfo info_;
    std::shared_ptr<db::Pool> pool_;
    bool connected_ = false;
    int totalUsers_ = 0;
    std::unique_ptr<db::Lease> scopeLease_;
    int scopeDepth_ = 0;
    bool scopeFailed_ = false;
    // Bumped by Close: scopes opened before it no longer own anything.
    std::uint64_t scopeGeneration_ = 0;
    // The Settings table as first read by this connection.
    std::optional<db::Result> settings_;
    std::vector<std::function<void(bool)>> endHooks_;
    std::vector<DataSetLink*> dataSets_;
    friend class TransactionScope;
};

}  // namespace velmora::library
