/*
 * Holds the database layer to one set of expectations on two engines, a file one and a PostgreSQL
 * server. The parameterised tests take their connection from the BothEngines fixture, create the
 * tables they need and read results back through typed values, column metadata and error kinds.
 * The server tests use a scratch database of their own, often with several connections, so that
 * one session can block, watch or end another. The placeholder test needs no database, as it
 * compares rewritten SQL text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "platform/db/connection.h"
#include "platform/db/pool.h"
#include "platform/text/utf8.h"
#include "support/scratch.h"

using namespace velmora::db;
using velmora::test::BothEngines;

class ConnectionTest : public BothEngines {};

TEST_P(ConnectionTest, TypedValuesRoundTrip) {
    conn().execute(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, amount NUMERIC(19,4), ratio DOUBLE "
        "PRECISION, name VARCHAR(20), flag SMALLINT)");
    // The name holds a quote, a semicolon and a comment mark, which would break the statement if
    // values were pasted into the SQL instead of bound.
    Params row{1, Money::parseOrThrow("-123456789.1235"), 0.25, "قيمة 'x'; --", true};
    conn().execute("INSERT INTO t (id, amount, ratio, name, flag) VALUES (?, ?, ?, ?, ?)", row);
    conn().execute("INSERT INTO t (id) VALUES (?)", {2});
    auto r = conn().query("SELECT id, amount, ratio, name, flag FROM t ORDER BY id");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.columns[1].type, ValueType::Money);
    EXPECT_EQ(r.columns[1].table, "t");
    EXPECT_EQ(r.rows[0][1].getMoney(), Money::parseOrThrow("-123456789.1235"));
    EXPECT_EQ(r.rows[0][2].getFloat(), 0.25);
    EXPECT_EQ(r.rows[0][3].getText(), "قيمة 'x'; --");
    EXPECT_EQ(r.rows[0][4].getInt(), 1);
    EXPECT_TRUE(r.rows[1][1].isNull());
    EXPECT_EQ(r.at(0, "NAME").getText(), "قيمة 'x'; --");
}

TEST_P(ConnectionTest, SumOfTenthsIsExact) {
    conn().execute("CREATE TABLE m (id INTEGER NOT NULL PRIMARY KEY, amount NUMERIC(19,4))");
    // One transaction around the loop avoids 10000 separate commits. The exact total of 10000
    // times 0.1 is 1000, while repeated addition in binary floating point would drift away from
    // it.
    Transaction tx(conn());
    for (int i = 0; i < 10000; ++i) {
        conn().execute("INSERT INTO m VALUES (?, ?)", {i, Money::parseOrThrow("0.1")});
    }
    tx.commit();
    EXPECT_EQ(conn().query("SELECT SUM(amount) FROM m").scalar().asMoney(), Money::fromInt(1000));
}

TEST_P(ConnectionTest, ErrorsCarryKindAndMessage) {
    conn().execute("CREATE TABLE k (id INTEGER NOT NULL PRIMARY KEY)");
    conn().execute("INSERT INTO k VALUES (1)");
    try {
        conn().execute("INSERT INTO k VALUES (1)");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::UniqueViolation);
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_THROW(conn().query("SELECT * FROM missing_table"), DbError);
    EXPECT_THROW(conn().execute("INSERT INTO k VALUES (?)", {}), DbError);
}

TEST_P(ConnectionTest, RollbackLeavesNothing) {
    conn().execute("CREATE TABLE r (id INTEGER NOT NULL PRIMARY KEY)");
    {
        // Leaves scope without commit, so its destructor has to roll the insert back.
        Transaction tx(conn());
        conn().execute("INSERT INTO r VALUES (1)");
    }
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM r").scalar().asInt(), 0);
    EXPECT_FALSE(conn().inTransaction());
}

TEST_P(ConnectionTest, MetadataListsTablesAndColumnsInOrder) {
    conn().execute("CREATE TABLE Zeta (b_col INTEGER, a_col VARCHAR(5))");
    auto tables = conn().tableNames();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(velmora::text::ToLowerAscii(tables[0]), "zeta");
    auto cols = conn().tableColumns("Zeta");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(velmora::text::ToLowerAscii(cols[0].name), "b_col");
    EXPECT_EQ(cols[1].type, ValueType::Text);
}

// What a dataset writing back needs: which columns must be filled, which the engine fills,
// and the key's columns in key order (not table order).
TEST_P(ConnectionTest, TableColumnsTellConstraintsAndKeyOrder) {
    conn().execute(
        "CREATE TABLE Keyed (b INTEGER NOT NULL, a VARCHAR(5) NOT NULL DEFAULT 'x', "
        "c SMALLINT, d NUMERIC(19,4) DEFAULT 0, PRIMARY KEY (a, b))");
    struct Expected {
        const char* name;
        bool notNull, hasDefault;
        int keyPosition;
    };
    // keyPosition counts from 1 in the order of PRIMARY KEY (a, b), and 0 means outside the key: b
    // is the first column of the table yet gets 2, and a gets 1.
    const std::vector<Expected> expected = {
        {"b", true, false, 2}, {"a", true, true, 1}, {"c", false, false, 0}, {"d", false, true, 0}};
    for (const char* table : {"Keyed", "KEYED"}) {
        auto cols = conn().tableColumns(table);
        ASSERT_EQ(cols.size(), expected.size()) << table;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(velmora::text::ToLowerAscii(cols[i].name), expected[i].name);
            EXPECT_EQ(cols[i].notNull, expected[i].notNull);
            EXPECT_EQ(cols[i].hasDefault, expected[i].hasDefault);
            EXPECT_EQ(cols[i].keyPosition, expected[i].keyPosition);
        }
    }
    // A table without a declared key has no key columns.
    conn().execute("CREATE TABLE Loose (x INTEGER)");
    auto loose = conn().tableColumns("Loose");
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose[0].keyPosition, 0);
}

TEST_P(ConnectionTest, PoolReusesAndResetsConnections) {
    auto pool = Pool::forDatabase(info());
    {
        auto lease = pool.get()->acquire();
        // Created before begin, so the table outlives the rollback and the later count can give 0
        // instead of failing on a missing table.
        lease->execute("CREATE TABLE p (id INTEGER)");
        lease->begin();
        lease->execute("INSERT INTO p VALUES (1)");
        // lease ends inside a transaction: the pool must roll it back
    }
    EXPECT_EQ(pool->idleCount(), 1u);
    auto lease = pool->acquire();
    EXPECT_FALSE(lease->inTransaction());
    EXPECT_EQ(lease->query("SELECT COUNT(*) FROM p").scalar().asInt(), 0);
}

TEST(ConnectionErrors, UnreachableDatabaseFailsCleanly) {
    velmora::test::TempDir dir;
    ConnectionInfo missing{Engine::File, (dir.path() / "no" / "such" / "x.db").string(), ""};
    EXPECT_THROW(connect(missing), DbError);
    // A host starting with a slash is a Unix socket directory to libpq, so this fails on the local
    // machine without a network lookup.
    ConnectionInfo server{Engine::Server, "",
                          "host=/nonexistent port=1 user=nobody dbname=x connect_timeout=2"};
    try {
        connect(server);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectFailed);
    }
}

// GoogleTest expands a parameterised suite when it is initialised, so the TEST_P bodies after this
// line run on both engines too.
VELMORA_ON_BOTH_ENGINES(ConnectionTest);

TEST_P(ConnectionTest, BytesAndDeclaredTypesMatchAcrossEngines) {
    const char* blob = engine() == Engine::File ? "BLOB" : "BYTEA";
    conn().execute(std::string("CREATE TABLE d (id INTEGER NOT NULL, small SMALLINT, amount "
                               "NUMERIC(19,4), name VARCHAR(20), ratio DOUBLE PRECISION, pic ") +
                   blob + ")");
    // Zero bytes at both ends reveal code that treats the value as a C string; 0x27 and 0x3b are a
    // quote and a semicolon.
    Bytes pic{0x00, 0xff, 0x27, 0x3b, 0x00};
    conn().execute("INSERT INTO d (id, pic) VALUES (?, ?)", {1, pic});
    conn().execute("INSERT INTO d (id, pic) VALUES (?, ?)", {2, Bytes{}});
    auto r = conn().query("SELECT pic, amount, name FROM d ORDER BY id");
    EXPECT_EQ(r.rows[0][0].asBytes(), pic);
    EXPECT_FALSE(r.rows[1][0].isNull()) << "empty bytes are not null";
    EXPECT_TRUE(r.rows[1][0].asBytes().empty());
    EXPECT_EQ(r.columns[1].declaredType, "NUMERIC(19,4)");
    EXPECT_EQ(r.columns[2].declaredType, "VARCHAR(20)");
    std::vector<std::string> declared;
    for (auto& c : conn().tableColumns("D")) declared.push_back(c.declaredType);
    EXPECT_EQ(declared, (std::vector<std::string>{"INTEGER", "SMALLINT", "NUMERIC(19,4)",
                                                  "VARCHAR(20)", "DOUBLE PRECISION", blob}));
    EXPECT_TRUE(conn().tableColumns("no_such_table").empty());
}

TEST_P(ConnectionTest, OnlyOneStatementPerCall) {
    conn().execute("CREATE TABLE s (id INTEGER)");
    EXPECT_THROW(conn().execute("INSERT INTO s VALUES (1); DROP TABLE s"), DbError);
    // Zero rows shows that the first statement did not run either, and that the table still
    // exists.
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM s").scalar().asInt(), 0);
}

// ---- the server engine only ----

namespace velmora::db::detail {
// Declared here by hand to reach an internal function, so the name and parameter types must match
// the definition or the tests will not link.
std::string rewritePlaceholders(std::string_view sql, int& count);
}

TEST(ServerPlaceholders, RewrittenOnlyOutsideQuotesCommentsAndBodies) {
    // In the backslash cases the C++ escapes hide the SQL. E'\' ?', ? has an escaped quote, so the
    // first question mark is still inside the literal and only the second becomes $1. In e'\\', ?
    // the backslashes pair up and the quote closes the literal.
    struct Case {
        const char* in;
        const char* out;
        int count;
    } cases[] = {
        {"SELECT ? , ?", "SELECT $1 , $2", 2},
        {"WHERE a = '?' AND b = ?", "WHERE a = '?' AND b = $1", 1},
        {"WHERE a = 'it''s ?' AND b = ?", "WHERE a = 'it''s ?' AND b = $1", 1},
        {"SELECT \"odd?name\" FROM t WHERE x = ?", "SELECT \"odd?name\" FROM t WHERE x = $1", 1},
        {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
        {"SELECT /* a /* nested ? */ still ? */ ?", "SELECT /* a /* nested ? */ still ? */ $1", 1},
        {"SELECT $$ ? $$, $body$ '?' $body$, ?", "SELECT $$ ? $$, $body$ '?' $body$, $1", 1},
        {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", 1},
        {"SELECT e'\\\\', ?", "SELECT e'\\\\', $1", 1},
        {"SELECT 'E', ?", "SELECT 'E', $1", 1},    // a plain literal ending in E
        {"SELECT a$1 , ?", "SELECT a$1 , $1", 1},  // $ inside a name starts no body
        {"SELECT '?", "SELECT '?", 0},             // unterminated literal runs to the end
    };
    for (const auto& c : cases) {
        // Starts at -1 so that a count never written is noticed even where 0 is expected.
        int count = -1;
        EXPECT_EQ(velmora::db::detail::rewritePlaceholders(c.in, count), c.out) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

// Gives each test its own scratch database. When SetUp fails or skips, GoogleTest does not run the
// test body, so the bodies may use scratch_ without a null check.
class ServerConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (velmora::test::serverConninfo().empty()) {
            // A missing server is a failure under CI and a skip elsewhere. Both macros return from
            // SetUp, so no database is created.
            if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
            GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
        }
        scratch_ = std::make_unique<velmora::test::ScratchDatabase>(Engine::Server);
    }
    std::unique_ptr<velmora::test::ScratchDatabase> scratch_;
};

TEST_F(ServerConnectionTest, QuestionMarksInLiteralsAreNotParameters) {
    auto c = scratch_->connect();
    // Only the three question marks standing alone after || are parameters. The third literal,
    // E'\'?', is a quote and a question mark, hence the expected '?z.
    auto r =
        c->query("SELECT '?' || ? AS a, $$?$$ || ? AS \"b?\" /* ? */, E'\\'?' || ? -- ?\n AS c",
                 {"x", "y", "z"});
    EXPECT_EQ(r.rows.at(0)[0].getText(), "?x");
    EXPECT_EQ(r.rows.at(0)[1].getText(), "?y");
    EXPECT_EQ(r.columns[1].name, "b?");
    EXPECT_EQ(r.rows.at(0)[2].getText(), "'?z");
}

TEST_F(ServerConnectionTest, ServerTypesAndErrorKinds) {
    auto c = scratch_->connect();
    c->execute("CREATE TABLE v (id INTEGER NOT NULL, flag BOOLEAN, big BIGINT, name VARCHAR(3))");
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, so a trip
    // through floating point would return 9007199254740992.
    c->execute("INSERT INTO v VALUES (?, ?, ?, ?)", {1, true, 9007199254740993LL, "abc"});
    auto r =
        c->query("SELECT flag, big, 'NaN'::float8, 'Infinity'::numeric, CAST(1 AS int2) FROM v");
    EXPECT_EQ(r.rows[0][0].getInt(), 1);
    EXPECT_EQ(r.rows[0][1].getInt(), 9007199254740993LL);
    EXPECT_TRUE(std::isnan(r.rows[0][2].getFloat()));
    EXPECT_TRUE(std::isinf(r.rows[0][3].getFloat()));
    EXPECT_EQ(r.rows[0][4].getInt(), 1);
    // A NULL in a NOT NULL column and a fourth character in VARCHAR(3) both count as
    // ConstraintViolation. The text with a zero byte is given its length, 3, because a plain
    // literal would stop after the a; PostgreSQL text cannot hold that byte.
    struct Case {
        const char* sql;
        Params params;
        DbError::Kind kind;
    } cases[] = {
        {"INSERT INTO v (id) VALUES (NULL)", {}, DbError::Kind::ConstraintViolation},
        {"INSERT INTO v (id, name) VALUES (2, ?)", {"abcd"}, DbError::Kind::ConstraintViolation},
        {"INSERT INTO v (id, name) VALUES (2, ?)", {std::string("a\0b", 3)}, DbError::Kind::Other},
        {"SELECT * FROM v WHERE id = ?", {1, 2}, DbError::Kind::Other},
        {"", {}, DbError::Kind::Other},
    };
    for (const auto& k : cases) {
        try {
            c->execute(k.sql, k.params);
            ADD_FAILURE() << k.sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), k.kind) << k.sql << ": " << e.what();
        }
    }
    // Still the one row from the start, so no failed case stored anything and the connection
    // stayed usable after them.
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM v").scalar().asInt(), 1);
}

TEST_F(ServerConnectionTest, CommitAfterAFailedStatementRollsBackLoudly) {
    auto c = scratch_->connect();
    c->execute("CREATE TABLE f (id INTEGER PRIMARY KEY)");
    c->begin();
    c->execute("INSERT INTO f VALUES (1)");
    // The duplicate key puts the whole transaction into PostgreSQL's failed state, in which it can
    // only be rolled back.
    EXPECT_THROW(c->execute("INSERT INTO f VALUES (1)"), DbError);
    // The server would answer this COMMIT with a silent rollback.
    EXPECT_THROW(c->commit(), DbError);
    EXPECT_FALSE(c->inTransaction());
    EXPECT_TRUE(c->healthy());
    // commit reports the failure but still ends the transaction, so the first insert is gone as
    // well.
    EXPECT_EQ(c->query("SELECT COUNT(*) FROM f").scalar().asInt(), 0);
}

TEST_F(ServerConnectionTest, LockScopeSerialisesTwoConnections) {
    auto a = scratch_->connect();
    auto b = scratch_->connect();
    auto waiting = scratch_->connect();
    EXPECT_THROW(a->lockScope("Vouchers/1"), DbError);  // outside a transaction
    a->begin();
    a->lockScope("Vouchers/1");
    b->begin();
    b->lockScope("Vouchers/2");  // another scope does not wait
    b->rollback();

    std::atomic<bool> got{false};
    // Only this thread uses b until the join, while the main thread uses a and waiting, so no
    // connection is used by two threads at once.
    std::thread other([&] {
        b->begin();
        b->lockScope("Vouchers/1");
        got = true;
        b->commit();
    });
    // Wait until the server shows the second connection queued behind the first.
    int queued = 0;
    for (int i = 0; i < 500 && queued == 0; ++i) {
        queued = static_cast<int>(
            waiting
                ->query("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT "
                        "granted")
                .scalar()
                .asInt());
        if (queued == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // EXPECT rather than ASSERT, because returning here with the thread still joinable would end
    // the process in std::terminate.
    EXPECT_EQ(queued, 1);
    EXPECT_FALSE(got);
    // Ends the transaction that holds the lock; joining before this would wait for a thread that
    // cannot go on.
    a->commit();
    other.join();
    EXPECT_TRUE(got);

    // A wait past the lock timeout is reported as Busy.
    a->begin();
    a->lockScope("Vouchers/1");
    // A bare number for lock_timeout is in milliseconds, so b gives up after 50 ms while a keeps
    // its lock.
    b->execute("SET lock_timeout = 50");
    b->begin();
    try {
        b->lockScope("Vouchers/1");
        ADD_FAILURE();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::Busy);
    }
}

TEST_F(ServerConnectionTest, LostConnectionIsReportedAndDiscardedByThePool) {
    auto pool = std::make_shared<Pool>(scratch_->info());
    // Opened outside the pool, so it does not add to idleCount and outlives the backend it ends.
    auto killer = scratch_->connect();
    {
        auto lease = pool->acquire();
        auto pid = lease->query("SELECT pg_backend_pid()").scalar().asInt();
        killer->execute("SELECT pg_terminate_backend(?)", {pid});
        try {
            lease->query("SELECT 1");
            ADD_FAILURE();
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbError::Kind::ConnectionLost) << e.what();
        }
        EXPECT_FALSE(lease->healthy());
    }
    EXPECT_EQ(pool->idleCount(), 0u);
    EXPECT_EQ(pool->acquire()->query("SELECT 1").scalar().asInt(), 1);
}

TEST_F(ServerConnectionTest, AConnectionThatDiedWhileIdleIsNotHandedOut) {
    auto pool = std::make_shared<Pool>(scratch_->info());
    auto killer = scratch_->connect();
    // The lease is a temporary that ends with this statement, which puts the connection back in
    // the pool as idle.
    std::int64_t pid = pool->acquire()->query("SELECT pg_backend_pid()").scalar().asInt();
    ASSERT_EQ(pool->idleCount(), 1u);
    killer->execute("SELECT pg_terminate_backend(?)", {pid});
    // The test cluster runs on this machine: wait until the backend process has exited
    // and so closed its socket.
    auto exited = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip, state;
        // The third field is the process state. A failed read means the process is gone, and Z is
        // a zombie, which has exited but has not been reaped.
        return !(stat >> skip >> skip >> state) || state == "Z";
    };
    for (int i = 0; i < 500 && !exited(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(exited());
    auto lease = pool->acquire();
    // A different backend pid shows that the pool opened a new connection in place of the dead
    // one.
    EXPECT_NE(lease->query("SELECT pg_backend_pid()").scalar().asInt(), pid);
}

TEST_F(ServerConnectionTest, HooksRunOnEveryNewConnection) {
    // Static because the hook is not removed when this test body returns, so it must not refer to
    // locals.
    static int calls = 0;
    static bool sawHandle = false;
    addServerConnectionHook([](void* pg) {
        ++calls;
        sawHandle = pg != nullptr;
    });
    int before = calls;
    auto c = scratch_->connect();
    EXPECT_EQ(calls, before + 1);
    EXPECT_TRUE(sawHandle);
}
