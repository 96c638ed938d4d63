#include <gtest/gtest.h>

#include <thread>

#include "platform/db/connection.h"
#include "platform/db/pool.h"
#include "support/scratch.h"

using namespace velmora::db;
using velmora::test::BothEngines;

class ConnectionTest : public BothEngines {};

static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_P(ConnectionTest, TypedValuesRoundTrip) {
    conn().execute(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, amount NUMERIC(19,4), ratio DOUBLE "
        "PRECISION, name VARCHAR(20), flag SMALLINT)");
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
    EXPECT_EQ(lower(tables[0]), "zeta");
    auto cols = conn().tableColumns("Zeta");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(lower(cols[0].name), "b_col");
    EXPECT_EQ(cols[1].type, ValueType::Text);
}

TEST_P(ConnectionTest, PoolReusesAndResetsConnections) {
    auto pool = Pool::forDatabase(info());
    {
        auto lease = pool.get()->acquire();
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
    ConnectionInfo server{Engine::Server, "", "host=/nonexistent port=1 user=nobody dbname=x connect_timeout=2"};
    try {
        connect(server);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectFailed);
    }
}

VELMORA_ON_BOTH_ENGINES(ConnectionTest);
