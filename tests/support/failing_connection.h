#pragma once

// Connections that can be told to fail their Nth statement, so that an operation's test can
// prove that a failure at any step leaves nothing behind:
//
//     test::FaultyDatabase faulty(info());   // sessions' and Tr27AdoConnections' pools
//     auto before = test::Snapshot(conn());
//     test::FailEachStatementInTurn(faulty.fault, db::DbError::Kind::Other,
//         [&] { Save(...); },
//         [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << step; });
//
// A statement is a query or an execute the code issues (the engines' own catalogue and lock
// statements do not count), so the steps are numbered alike on both engines.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::test {

// The plan shared by every connection it wraps.
class StatementFault {
  public:
    // From now on the nth statement (counted from 1) throws DbError(kind) without reaching
    // the database; the ones before it run. 0 fails none and only counts.
    void FailAt(int n, db::DbError::Kind kind = db::DbError::Kind::Other);
    // Statements issued since the last FailAt.
    int Count() const;
    // Whether the failure has been thrown since the last FailAt.
    bool Fired() const;
    // The SQL of the statement that failed, for a test's message.
    std::string FailedSql() const;

    // Counts one statement; true when it must fail (the kind in *kind).
    bool Next(std::string_view sql, db::DbError::Kind* kind);

  private:
    mutable std::mutex mutex_;
    int failAt_ = 0;
    int count_ = 0;
    bool fired_ = false;
    std::string failedSql_;
    db::DbError::Kind kind_ = db::DbError::Kind::Other;
};

// conn, counted and failing as `fault` plans.
std::unique_ptr<db::Connection> WrapConnection(std::unique_ptr<db::Connection> conn,
                                               std::shared_ptr<StatementFault> fault);

// While it lives, every pool of this database (Tr27AdoConnection, the sessions' Conn) hands
// out connections wrapped by `fault`. Connections opened before stay as they are.
class FaultyDatabase {
  public:
    explicit FaultyDatabase(const db::ConnectionInfo& info);
    ~FaultyDatabase();
    FaultyDatabase(const FaultyDatabase&) = delete;
    FaultyDatabase& operator=(const FaultyDatabase&) = delete;

  private:
    db::ConnectionInfo info_;
    std::shared_ptr<StatementFault> plan_ = std::make_shared<StatementFault>();

  public:
    StatementFault& fault = *plan_;
};

// Runs op with its 1st statement failing, then its 2nd, and so on, calling afterFailure(step)
// after each failed run, until a run issues fewer statements than the failing one: that last
// run is left as it ran (committed, if op commits). Returns how many statements op issued.
// op may throw (the failure, or what the code made of it) or catch it; both count as failed.
int FailEachStatementInTurn(StatementFault& fault, db::DbError::Kind kind,
                            const std::function<void()>& op,
                            const std::function<void(int step)>& afterFailure);

}  // namespace velmora::test
