/*
 * Checks the failing wrapper against real engine behaviour, on both engines. Each test works
 * through the wrapped connection and reads the table through a plain one to the same scratch
 * database. One test compares a genuine duplicate key with an injected failure, and the other
 * follows the statement count and a lost connection.
 */
#include "support/failing_connection.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace velmora::test {
namespace {

using Kind = db::DbError::Kind;

class FailingConnectionTest : public BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // The base set-up may leave no connection; wrapped then stays null, which the tear-down
        // accepts.
        if (!conn_) return;  // skipped
        conn().execute("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
        wrapped = WrapConnection(scratch_->connect(), fault);
    }
    void TearDown() override {
        // Released first, since it was opened from the scratch database that the base class holds.
        wrapped.reset();
        BothEngines::TearDown();
    }
    // Reads outside the wrapper, so it adds nothing to the count and sees only committed rows. The
    // snapshot is keyed by the lower-case table name.
    std::vector<std::string> rows() { return Snapshot(conn(), {"T"})["t"]; }

    std::shared_ptr<StatementFault> fault = std::make_shared<StatementFault>();
    std::unique_ptr<db::Connection> wrapped;
};

// What follows a failure inside a transaction is what follows a real one on that engine:
// the file engine goes on, the server engine voids the transaction.
TEST_P(FailingConnectionTest, AFailureInsideATransactionActsAsTheEnginesOwn) {
    struct Outcome {
        bool laterStatementFailed = false;
        bool commitFailed = false;
        std::vector<std::string> rows;
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](bool injected) {
        conn().execute("DELETE FROM T");
        // begin is not counted, so 2 is the second INSERT. With 0 nothing is injected and the
        // engine itself must refuse the row.
        fault->FailAt(injected ? 2 : 0, Kind::UniqueViolation);
        Outcome out;
        wrapped->begin();
        wrapped->execute("INSERT INTO T VALUES (1)");
        try {
            // The real run repeats key 1, which the primary key refuses. The injected run uses the
            // free key 2, so only the plan can make it fail.
            wrapped->execute(injected ? "INSERT INTO T VALUES (2)" : "INSERT INTO T VALUES (1)");
            ADD_FAILURE() << "the second statement did not fail";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.kind(), Kind::UniqueViolation);
        }
        try {
            wrapped->execute("INSERT INTO T VALUES (3)");
        } catch (const db::DbError&) {
            out.laterStatementFailed = true;
        }
        try {
            wrapped->commit();
        } catch (const db::DbError&) {
            out.commitFailed = true;
        }
        EXPECT_FALSE(wrapped->inTransaction());
        out.rows = rows();
        return out;
    };
    const Outcome real = run(false);
    const Outcome injected = run(true);
    EXPECT_EQ(injected.laterStatementFailed, real.laterStatementFailed);
    EXPECT_EQ(injected.commitFailed, real.commitFailed);
    EXPECT_EQ(injected.rows, real.rows);
    EXPECT_EQ(real.commitFailed, engine() == db::Engine::Server);
    // The injected run came last and restarted the count. Its third INSERT counts even where the
    // aborted transaction refused it.
    EXPECT_EQ(fault->Count(), 3);
    EXPECT_EQ(fault->FailedSql(), "INSERT INTO T VALUES (2)");
}

TEST_P(FailingConnectionTest, OnlyTheNthStatementFailsAndALostConnectionStaysLost) {
    fault->FailAt(2, Kind::Busy);
    wrapped->execute("INSERT INTO T VALUES (1)");
    EXPECT_THROW(wrapped->execute("INSERT INTO T VALUES (2)"), db::DbError);
    EXPECT_TRUE(fault->Fired());
    // The failure happened outside a transaction, so nothing was aborted and this runs on both
    // engines.
    wrapped->execute("INSERT INTO T VALUES (3)");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1", "3"}));

    fault->FailAt(2, Kind::ConnectionLost);
    wrapped->begin();
    wrapped->execute("INSERT INTO T VALUES (4)");
    try {
        wrapped->query("SELECT * FROM T");
        ADD_FAILURE() << "the second statement did not fail";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.kind(), Kind::ConnectionLost);
    }
    EXPECT_FALSE(wrapped->healthy());  // a pool drops it
    EXPECT_FALSE(wrapped->inTransaction());
    EXPECT_THROW(wrapped->execute("INSERT INTO T VALUES (5)"), db::DbError);
    EXPECT_THROW(wrapped->commit(), db::DbError);
    // Row 4 was inserted but went with the lost transaction, and row 5 never reached the database.
    EXPECT_EQ(rows(), (std::vector<std::string>{"1", "3"}));
}

VELMORA_ON_BOTH_ENGINES(FailingConnectionTest);

}  // namespace
}  // namespace velmora::test
