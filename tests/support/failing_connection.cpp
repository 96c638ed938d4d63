/*
 * Wraps a database connection so that a chosen statement fails, and keeps the wrapper acting like
 * a broken or aborted connection afterwards. Each query or execute first asks the shared plan
 * whether its turn has come, then checks the connection's own lost and aborted flags, and only
 * then reaches the real connection. FaultyDatabase puts such wrappers behind a database's pool for
 * its lifetime. FailEachStatementInTurn moves the failing position forward one statement per run
 * until a run ends without meeting it.
 */
#include "support/failing_connection.h"

#include <exception>

namespace velmora::test {

namespace {

using Kind = db::DbError::Kind;

// Passes everything to the real connection and fails as the plan says. What follows a
// failure is what the engine would do: a lost connection is gone (its transaction with it),
// and on the server engine a failed statement voids its transaction.
class FailingConnection : public db::Connection {
  public:
    FailingConnection(std::unique_ptr<db::Connection> inner, std::shared_ptr<StatementFault> fault)
        : inner_(std::move(inner)), fault_(std::move(fault)) {}

    db::Engine engine() const override { return inner_->engine(); }

    db::Result query(std::string_view sql, const db::Params& params) override {
        statement(sql);
        return inner_->query(sql, params);
    }
    std::int64_t execute(std::string_view sql, const db::Params& params) override {
        statement(sql);
        return inner_->execute(sql, params);
    }

    void begin(db::TxMode mode) override {
        usable();
        inner_->begin(mode);
    }
    void commit() override {
        // An aborted transaction must get past this check, because commit answers it with a
        // rollback and its own error. A lost connection still throws here.
        usable(false);
        if (aborted_) {
            // Cleared before the rollback, so the flag does not carry over to the next transaction
            // even if the rollback throws.
            aborted_ = false;
            inner_->rollback();
            throw db::DbError(Kind::Other,
                              "the transaction was rolled back because a statement in it failed");
        }
        inner_->commit();
    }
    void rollback() override {
        aborted_ = false;
        // After a loss the real transaction has already been rolled back, so this does nothing and
        // does not throw.
        if (!lost_) inner_->rollback();
    }
    bool inTransaction() const override { return !lost_ && inner_->inTransaction(); }
    void lockScope(std::string_view scope) override {
        usable();
        inner_->lockScope(scope);
    }
    std::vector<std::string> tableNames() override {
        usable();
        return inner_->tableNames();
    }
    std::vector<db::Column> tableColumns(std::string_view table) override {
        usable();
        return inner_->tableColumns(table);
    }
    bool healthy() override { return !lost_ && inner_->healthy(); }

  private:
    void usable(bool checkAborted = true) const {
        if (lost_) throw db::DbError(Kind::ConnectionLost, "the connection was lost (test)");
        if (checkAborted && aborted_) {
            throw db::DbError(Kind::Other,
                              "current transaction is aborted, commands ignored until end of "
                              "transaction block (test)");
        }
    }
    // Every statement the code issues counts, also one the engine would refuse.
    void statement(std::string_view sql) {
        Kind kind;
        // Asked before usable() so that refused statements are counted too. kind is set only when
        // this returns true.
        bool fail = fault_->Next(sql, &kind);
        usable();
        if (!fail) return;
        if (kind == Kind::ConnectionLost) {
            try {
                inner_->rollback();  // the server drops the transaction of a lost client
            } catch (...) {
            }
            // Never set back: the wrapper refuses all further work.
            lost_ = true;
        } else if (inner_->engine() == db::Engine::Server && inner_->inTransaction()) {
            // Stays set until commit or rollback. On the file engine, or outside a transaction,
            // the flag is left alone and the next statement runs.
            aborted_ = true;
        }
        throw db::DbError(kind, "statement failed on purpose (test)");
    }

    std::unique_ptr<db::Connection> inner_;
    std::shared_ptr<StatementFault> fault_;
    bool lost_ = false;
    bool aborted_ = false;
};

}  // namespace

void StatementFault::FailAt(int n, db::DbError::Kind kind) {
    std::lock_guard lock(mutex_);
    failAt_ = n;
    kind_ = kind;
    count_ = 0;
    fired_ = false;
    failedSql_.clear();
}

int StatementFault::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool StatementFault::Fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

std::string StatementFault::FailedSql() const {
    std::lock_guard lock(mutex_);
    return failedSql_;
}

bool StatementFault::Next(std::string_view sql, db::DbError::Kind* kind) {
    std::lock_guard lock(mutex_);
    // The count is raised first, so it starts at 1 and a plan of 0 never matches. Equality makes
    // the failure happen once: with 2 planned, the calls return false, true, false.
    if (++count_ != failAt_) return false;
    fired_ = true;
    failedSql_ = sql;
    *kind = kind_;
    return true;
}

std::unique_ptr<db::Connection> WrapConnection(std::unique_ptr<db::Connection> conn,
                                               std::shared_ptr<StatementFault> fault) {
    return std::make_unique<FailingConnection>(std::move(conn), std::move(fault));
}

FaultyDatabase::FaultyDatabase(const db::ConnectionInfo& info) : info_(info) {
    db::Pool::replaceForDatabase(
        std::make_shared<db::Pool>(info_, 16, [plan = plan_](const db::ConnectionInfo& i) {
            return WrapConnection(db::connect(i), plan);
        }));
}

FaultyDatabase::~FaultyDatabase() {
    // Connections opened meanwhile keep the plan alive; new ones come from a plain pool.
    db::Pool::forDatabase(info_)->closeIdle();
    db::Pool::replaceForDatabase(std::make_shared<db::Pool>(info_));
}

int FailEachStatementInTurn(StatementFault& fault, db::DbError::Kind kind,
                            const std::function<void()>& op,
                            const std::function<void(int step)>& afterFailure) {
    // If op issues three statements, steps 1 to 3 each fail one, step 4 runs through with a count
    // of 3, and 3 is returned.
    for (int step = 1;; ++step) {
        fault.FailAt(step, kind);
        std::exception_ptr error;
        try {
            op();
        } catch (...) {
            error = std::current_exception();
        }
        // The plan is asked, not the exception, because op may swallow the failure. An error
        // without a fired plan is op's own and is passed on.
        if (!fault.Fired()) {
            // Read before FailAt(0), which sets the count back to zero.
            int statements = fault.Count();
            fault.FailAt(0);
            if (error) std::rethrow_exception(error);
            return statements;
        }
        // The count has already reached step, so statements issued from here pass, even on a
        // wrapped connection.
        afterFailure(step);
    }
}

}  // namespace velmora::test
