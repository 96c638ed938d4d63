/*
 * Exercises the drawing of record numbers against real database engines. NextKey reads the largest
 * number within a scope and adds one; RunWithNewKey wraps a caller's unit, which draws the number
 * and writes the row, in a lock for that scope and a transaction, and repeats the unit when the
 * number clashes. The tests cover limits of the column types, concurrent savers, retries, joining
 * an outer transaction, lock order and a failure at each statement. They check both the returned
 * numbers and the rows left in the tables, because a failed unit must leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/schema/DbSchema.h"
#include "library/KeyAllocator.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "support/failing_connection.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::library;
using db::DbError;

// Gives each test the schema on the engine under test, plus helpers to read one number and to save
// a voucher.
class KeyAllocatorTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // On a skipped engine there is no connection, so creating the schema would have nothing to
        // run on.
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
    }
    std::int64_t Scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    // Saves one voucher of (branch, type) under a new number and returns the number.
    static std::int64_t SaveVoucher(db::Connection& c, int branch, int type) {
        // The number is drawn and used on the same connection, so both steps fall under the lock
        // and transaction of the surrounding unit. Calling this outside RunWithNewKey would let
        // another saver take the number between the two statements.
        auto id =
            NextKey(c, "Vouchers", "Trans_id", "Branch_id = ? AND Trans_type = ?", {branch, type});
        c.execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (?, ?, ?)",
                  {branch, type, id});
        return id;
    }
};

TEST_P(KeyAllocatorTest, NextKeyIsLargestPlusOneWithinTheScope) {
    // An empty table starts at 1.
    EXPECT_EQ(NextKey(conn(), "Vouchers", "Trans_id"), 1);
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES "
        "(1, 0, 7), (1, 1, 40), (2, 0, 70000)");
    // Only the row (1, 0, 7) is in this scope, so the answer is 8 although the table also holds 40
    // and 70000.
    EXPECT_EQ(NextKey(conn(), "Vouchers", "Trans_id", "Branch_id = ? AND Trans_type = ?", {1, 0}),
              8);
    EXPECT_EQ(NextKey(conn(), "Vouchers", "Trans_id", "Branch_id = ? AND Trans_type = ?", {1, 9}),
              1);
    // Without a condition the whole table counts, so 70000 leads to 70001. Table and column names
    // match in any letter case.
    EXPECT_EQ(NextKey(conn(), "vouchers", "TRANS_ID"), 70001);
    // A value never becomes SQL; names must be plain.
    conn().execute("INSERT INTO Repairs (Vehicle_id, Trans_id) VALUES ('1234ABC', 3)");
    EXPECT_EQ(NextKey(conn(), "Repairs", "Trans_id", "Vehicle_id = ?", {"1234ABC"}), 4);
    // The quotes stay part of the bound value. No vehicle has that text as its id, so the scope is
    // empty and numbering starts at 1.
    EXPECT_EQ(NextKey(conn(), "Repairs", "Trans_id", "Vehicle_id = ?", {"x' OR '1'='1"}), 1);
    EXPECT_THROW(NextKey(conn(), "Vouchers; DROP TABLE Vouchers", "Trans_id"),
                 std::invalid_argument);
    EXPECT_THROW(NextKey(conn(), "Vouchers", "MAX(Trans_id)"), std::invalid_argument);
    // The table name is lowered and the values are joined with colons, so callers who spell the
    // table differently still get the same scope key.
    EXPECT_EQ(KeyScope("Vouchers", {1, 0}), "vouchers:1:0");
}

// A number past the column's type is an error on both engines, never a wrapped key.
TEST_P(KeyAllocatorTest, ANumberPastItsColumnTypeIsRefused) {
    // 2147483647 is the largest 32-bit signed value, so the next number, 2147483648, does not fit
    // the column.
    conn().execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, ?)",
                   {2147483647LL});
    try {
        RunWithNewKey(conn(), KeyScope("Vouchers", {1, 0}),
                      [](db::Connection& c) { return SaveVoucher(c, 1, 0); });
        ADD_FAILURE() << "a voucher numbered past 2^31 - 1 was saved";
    } catch (const DbError& e) {
        // Both engines must report the same kind, so callers need not know which one they run on.
        EXPECT_EQ(e.kind(), DbError::Kind::ConstraintViolation) << e.what();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 1);

    // Customer numbers are wider than voucher numbers: 2500000000 is already past 2^31 - 1 and
    // still counts on normally.
    conn().execute("INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)", {2500000000LL});
    EXPECT_EQ(NextKey(conn(), "Customers", "Cust_id"), 2500000001LL);
    conn().execute("INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)", {INT64_MAX});
    // INT64_MAX has no successor in 64 bits, so the draw itself fails, before any insert.
    EXPECT_THROW(NextKey(conn(), "Customers", "Cust_id"), DbError);
}

TEST_P(KeyAllocatorTest, ConcurrentSaversNeverShareAKey) {
    // 8 threads with 20 saves each make 160 vouchers. Each thread alternates between two branches,
    // which gives 80 per branch.
    constexpr int kThreads = 8, kEach = 20;
    std::mutex m;
    std::vector<std::int64_t> branch1, branch2;
    std::vector<std::string> failures;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // starting. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            // An exception that left a thread function would end the whole program, so its text is
            // collected and checked after the join.
            try {
                // Half save through raw connections, half through session connections.
                std::unique_ptr<db::Connection> raw;
                std::unique_ptr<Tr27AdoConnection> session;
                if (t % 2 == 0) {
                    raw = scratch_->connect();
                } else {
                    session = std::make_unique<Tr27AdoConnection>(info());
                    session->Open();
                }
                for (int i = 0; i < kEach; ++i) {
                    int branch = i % 2 == 0 ? 1 : 2;
                    auto unit = [&](db::Connection& c) {
                        // Counts every run of the unit, repeats included, so the total equals the
                        // number of saves only if no unit ran twice.
                        ++runs;
                        return SaveVoucher(c, branch, 0);
                    };
                    auto scope = KeyScope("Vouchers", {branch, 0});
                    auto id = raw ? RunWithNewKey(*raw, scope, unit)
                                  : RunWithNewKey(*session, scope, unit);
                    // Guards the result lists only. It is taken after the save has finished, so it
                    // does not put the savers in order and hide a fault in the allocator's own
                    // lock.
                    std::lock_guard lock(m);
                    (branch == 1 ? branch1 : branch2).push_back(id);
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    // The lists and counters are read without the mutex from here on, which is correct only once
    // every thread has ended.
    for (auto& th : threads) th.join();
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
    // The lock kept every saver from ever clashing: no unit had to run twice.
    EXPECT_EQ(runs.load(), kThreads * kEach);
    for (auto* keys : {&branch1, &branch2}) {
        std::sort(keys->begin(), keys->end());
        ASSERT_EQ(keys->size(), static_cast<std::size_t>(kThreads * kEach / 2));
        for (std::size_t i = 0; i < keys->size(); ++i) {
            // After sorting, the keys must be exactly 1 to 80: a shared number would show as a
            // repeat and a lost one as a gap.
            EXPECT_EQ((*keys)[i], static_cast<std::int64_t>(i + 1));
        }
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), kThreads * kEach);
}

TEST_P(KeyAllocatorTest, AClashRunsTheWholeUnitAgain) {
    conn().execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, 1)");
    int attempts = 0;
    auto id = RunWithNewKey(conn(), KeyScope("Vouchers", {1, 0}), [&](db::Connection& c) {
        ++attempts;
        // The attempt number is stored in the date column, so the surviving row tells which
        // attempt was committed.
        c.execute("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (?, 0, 1)", {attempts});
        // The first attempt takes a stale number, as a writer that skipped the lock would.
        std::int64_t n = attempts == 1 ? 1 : NextKey(c, "Vouchers", "Trans_id");
        // Attempt 1 inserts the number 1, which the seeded row already has, and clashes. Attempt 2
        // reads the maximum 1 and inserts 2.
        c.execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, ?)", {n});
        return n;
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(id, 2);
    // Nothing of the failed attempt stays.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM secLog"), 1);
    EXPECT_EQ(Scalar("SELECT Log_date FROM secLog"), 2);
}

// A screen's save: the dataset's new row is posted with a number another saver has taken
// meanwhile. The unit runs again with the next number, and the row is written once.
TEST_P(KeyAllocatorTest, ADatasetPostThatClashesOnItsNumberRetriesOnceAndWritesOnce) {
    conn().execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, 1)");
    Tr27AdoConnection session(info());
    session.Open();
    Tr58ADODataSet ds(&session);
    ds.CommandText = "SELECT Branch_id, Trans_type, Trans_id FROM Vouchers WHERE Branch_id = 1";
    ds.Open();
    // The row is appended once, outside the unit. A failed Post must therefore leave it pending,
    // or the second attempt would have no row to give a new number to.
    ds.Append();
    ds.FieldByName("Branch_id").SetAsInteger(1);
    ds.FieldByName("Trans_type").SetAsInteger(0);
    int attempts = 0;
    auto id = RunWithNewKey(session, KeyScope("Vouchers", {1, 0}), [&](db::Connection& c) {
        ++attempts;
        // The first attempt takes a stale number, as a writer that skipped the lock would.
        std::int64_t n =
            attempts == 1 ? 1 : NextKey(c, "Vouchers", "Trans_id", "Branch_id = 1 AND Trans_type = 0");
        // Only the number is set again on each attempt; branch and type keep the values entered
        // before the unit.
        ds.FieldByName("Trans_id").SetAsInteger(n);
        ds.Post();
        return n;
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(id, 2);
    // Browse state shows that the second Post finished the edit and left no pending row.
    EXPECT_EQ(ds.State(), library::TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("Trans_id").AsInteger(), 2);
    // The seeded row and the new one make 2. Together with the next check this rules out both a
    // lost row and a second copy.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers WHERE Trans_id = 2"), 1);
}

TEST_P(KeyAllocatorTest, OtherFailuresAndExhaustionReachTheCaller) {
    int attempts = 0;
    // The value 2 for Is_active is what the database refuses, as the same row without it is
    // accepted below. A new number would not cure that, so the unit runs once and the error goes
    // straight to the caller.
    EXPECT_THROW(RunWithNewKey(conn(), "branches",
                               [&](db::Connection& c) {
                                   ++attempts;
                                   c.execute(
                                       "INSERT INTO Branches (Branch_id, Name_a, Name_e, "
                                       "Is_active) VALUES (1, 'a', 'b', 2)");
                               }),
                 DbError);
    EXPECT_EQ(attempts, 1);

    conn().execute("INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'a', 'b')");
    attempts = 0;
    try {
        // The last argument limits the attempts to 3. The unit inserts the same branch each time,
        // so every attempt clashes and the third error is passed on.
        RunWithNewKey(
            conn(), "branches",
            [&](db::Connection& c) {
                ++attempts;
                c.execute("INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'a', 'b')");
            },
            3);
        FAIL() << "a clash that never clears must fail";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::UniqueViolation);
    }
    EXPECT_EQ(attempts, 3);
    // Giving up must also close the transaction, or the connection would be stuck in it for its
    // next user.
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Branches"), 1);
}

TEST_P(KeyAllocatorTest, InsideAnOpenTransactionTheUnitJoinsIt) {
    {
        // The test owns this transaction, so the unit may neither commit it nor end it. It is
        // still open after the call and is rolled back when tx goes out of scope uncommitted.
        db::Transaction tx(conn());
        auto id = RunWithNewKey(conn(), KeyScope("Vouchers", {1, 0}),
                                [](db::Connection& c) { return SaveVoucher(c, 1, 0); });
        EXPECT_EQ(id, 1);
        EXPECT_TRUE(conn().inTransaction());
    }  // rolled back by its owner
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 0);

    Tr27AdoConnection session(info());
    session.Open();
    {
        // The same rule for a session: the scope ends without Commit, so the voucher saved inside
        // it disappears.
        Tr27AdoConnection::TransactionScope outer(session);
        RunWithNewKey(session, "vouchers:1:0", [](db::Connection& c) { SaveVoucher(c, 1, 0); });
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 0);
    // With no outer transaction the unit commits by itself, and the row stays.
    RunWithNewKey(session, "vouchers:1:0", [](db::Connection& c) { SaveVoucher(c, 1, 0); });
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 1);
}

// Two tables are always locked in one order: a unit that locks them the other way round is
// refused before it waits, and leaves nothing.
TEST_P(KeyAllocatorTest, TwoTablesAreLockedInOneOrder) {
#ifdef NDEBUG
    GTEST_SKIP() << "the lock order is checked in debug builds";
#endif
    // Table names of their own, so no other test has fixed their order.
    const std::string main = "lockorder_main:1", side = "lockorder_side:1";
    // Each call writes a row with its own number, so the row count tells which units were kept.
    auto log = [](db::Connection& c, int n) {
        c.execute("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (?, 0, 1)", {n});
    };
    // Main then side, inside the main table's unit, the same side table twice: allowed.
    RunWithNewKey(conn(), main, [&](db::Connection& c) {
        log(c, 1);
        RunWithNewKey(c, side, [&](db::Connection& c2) { log(c2, 2); });
        RunWithNewKey(c, "lockorder_side:2", [&](db::Connection& c2) { log(c2, 3); });
    });
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM secLog"), 3);

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    Tr27AdoConnection session(info());
    session.Open();
    const Case reversed[] = {
        {"nested in the side table's unit",
         [&] {
             RunWithNewKey(conn(), side, [&](db::Connection& c) {
                 log(c, 4);
                 RunWithNewKey(c, main, [&](db::Connection& c2) { log(c2, 5); });
             });
         }},
        {"one after the other in a session's transaction scope",
         [&] {
             // Locks taken within one transaction count together, even when the first unit has
             // already returned. The second unit is refused, Commit is never reached, and the row
             // numbered 6 is rolled back with the scope.
             Tr27AdoConnection::TransactionScope tx(session);
             RunWithNewKey(session, side, [&](db::Connection& c) { log(c, 6); });
             RunWithNewKey(session, main, [&](db::Connection& c) { log(c, 7); });
             tx.Commit();
         }},
    };
    for (const auto& c : reversed) {
        // The refusal is a logic_error and not a DbError: the fault lies in the order of the
        // calls, not in the database.
        EXPECT_THROW(c.run(), std::logic_error) << c.what;
        // Still 3 rows, so the row written under the side lock before the refusal was undone too.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM secLog"), 3) << c.what;
    }
    // The refused units left nothing held: the allowed order still runs.
    RunWithNewKey(session, main, [&](db::Connection& c) {
        RunWithNewKey(c, side, [&](db::Connection& c2) { log(c2, 8); });
    });
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM secLog"), 4);
}

// A save as a screen makes it: a number drawn, the dataset's new row posted, a side row
// written. Whichever statement fails, the tables are as they were and the next save works.
TEST_P(KeyAllocatorTest, AFailureAtAnyStepOfASaveLeavesNothing) {
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection session(info());
    session.Open();
    // Builds a new dataset on every call, so a row left pending by a failed save cannot leak into
    // the next one.
    auto save = [&] {
        Tr58ADODataSet ds(&session);
        ds.CommandText = "SELECT Branch_id, Trans_type, Trans_id FROM Vouchers WHERE Branch_id = 1";
        ds.Open();
        RunWithNewKey(session, KeyScope("Vouchers", {1, 0}), [&](db::Connection& c) {
            auto id = NextKey(c, "Vouchers", "Trans_id", "Branch_id = 1 AND Trans_type = 0");
            ds.Append();
            ds.FieldByName("Branch_id").SetAsInteger(1);
            ds.FieldByName("Trans_type").SetAsInteger(0);
            ds.FieldByName("Trans_id").SetAsInteger(id);
            ds.Post();
            c.execute("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (?, 0, 1)", {id});
        });
    };
    const DbError::Kind kinds[] = {DbError::Kind::Other, DbError::Kind::ConstraintViolation,
                                   DbError::Kind::ConnectionLost};
    for (auto kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Taken anew for each kind, because the previous round ended with one completed save.
        const auto before = test::Snapshot(conn());
        int failures = 0;
        // Runs the save again and again, failing statement 1, then 2 and so on, and calls the
        // check after each failure. It stops when a run gets through, and returns how many steps
        // failed.
        int steps = test::FailEachStatementInTurn(faulty.fault, kind, save, [&](int step) {
            ++failures;
            EXPECT_EQ(test::Snapshot(conn()), before)
                << "step " << step << ": " << faulty.fault.FailedSql();
            // The session must be free as well, since the next save starts on the same one.
            EXPECT_FALSE(session.InTransaction());
        });
        // At least the dataset's select, the number, the row and the side row.
        EXPECT_GE(steps, 4);
        EXPECT_EQ(failures, steps);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), Scalar("SELECT COUNT(*) FROM secLog"));
        // The table grew by exactly one row, from the run that was not disturbed.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers") - 1,
                  static_cast<std::int64_t>(before.at("vouchers").size()));
    }
    // Three kinds give three completed saves, numbered 1, 2 and 3. The failed draws in between
    // used up no numbers.
    EXPECT_EQ(Scalar("SELECT MAX(Trans_id) FROM Vouchers"), 3);
}

// Parameterised tests run only when they are instantiated; without this no test above would
// execute.
VELMORA_ON_BOTH_ENGINES(KeyAllocatorTest);
