/*
 * Checks how ServerConnectionInfo turns a server name, login and database name into separate
 * connection parameters. Two tests look at the parameters alone; the last opens connections on a
 * test server to show that connection syntax inside a value has no effect there.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ConnectionSettings.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

// A port is split off only when digits follow the colon and the name is not a bare IPv6 address:
// "[::1]:5432" gives ::1 and 5432, while "::1" and "host:notaport" stay whole. Without a port the
// parameter reads as empty.
TEST(ServerConnectionInfo, ServerNameGivesHostAndPort) {
    struct Case {
        const char* server;
        const char* host;
        const char* port;
    } cases[] = {
        {"db.example", "db.example", ""},
        {"db.example:5433", "db.example", "5433"},
        {"/run/postgresql", "/run/postgresql", ""},
        {"/tmp/sock:6000", "/tmp/sock", "6000"},
        {"[::1]:5432", "::1", "5432"},
        {"::1", "::1", ""},
        {"host:notaport", "host:notaport", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto info = ServerConnectionInfo(c.server, "u", "p", "rent", false);
        EXPECT_EQ(info.param("host"), c.host) << c.server;
        EXPECT_EQ(info.param("port"), c.port) << c.server;
        EXPECT_EQ(info.param("dbname"), "rent");
    }
}

TEST(ServerConnectionInfo, IntegratedSecurityPassesNoLogin) {
    auto info = ServerConnectionInfo("h", "sa", "secret", "rent", true);
    for (const auto& [k, v] : info.params) {
        EXPECT_NE(k, "user");
        EXPECT_NE(k, "password");
    }
    // The same arguments with only the flag changed, so the missing login above is due to the flag
    // alone.
    auto login = ServerConnectionInfo("h", "sa", "secret", "rent", false);
    EXPECT_EQ(login.param("user"), "sa");
    EXPECT_EQ(login.param("password"), "secret");
}

TEST(ServerConnectionInfo, HostileValuesDoNotChangeTheTarget) {
    auto found = test::testServer();
    if (!found) {
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    }
    const auto& server = *found;
    // The test cluster trusts its local users, so a password is not checked: one that
    // carried connection keywords would have moved the connection elsewhere.
    for (const char* password : {"x host=/nonexistent dbname=template1", "a'; dbname=template1",
                                 "postgresql://evil/template1", "x' port='1"}) {
        auto c = db::connect(
            ServerConnectionInfo(server.name, server.user, password, kMaintenanceDatabase, false));
        EXPECT_EQ(c->query("SELECT current_database()").scalar().asText(), kMaintenanceDatabase)
            << password;
    }
    // A database name is a name, never a connection string.
    for (const char* name :
         {"postgres host=/nonexistent", "postgresql://x/template1", "dbname=template1"}) {
        try {
            db::connect(ServerConnectionInfo(server.name, server.user, "", name, false));
            // Records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << name << " connected";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.kind(), db::DbError::Kind::ConnectFailed);
            // This wording comes from a server that was reached and looked for the literal name; a
            // changed host would have failed differently.
            EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace velmora::core
