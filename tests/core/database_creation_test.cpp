/*
 * Tests how a new database is created, on the file engine and on PostgreSQL. The name check is a
 * plain table of cases; most of the rest goes through a fixture whose parameter is the engine, so
 * one test body reaches either CreateFileDatabase or CreateServerDatabase through Create. A test
 * takes a name, creates the database with a Connector that may inject failures, and compares a
 * listing of the folder or cluster with one taken before. Server databases outlive the process, so
 * the fixture notes the names it hands out and drops what is left in TearDown.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "core/ConnectionSettings.h"
#include "core/DatabaseCreation.h"
#include "core/schema/DbSchema.h"
#include "platform/crypto/Secrets.h"
#include "support/failing_connection.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;

// The limit is 63 bytes of UTF-8, not 63 characters: seven times the five-letter word is 35
// letters at two bytes each, so 70 bytes and refused. The same name serves as a file name on one
// engine and a database name on the other.
TEST(IsValidDatabaseName, AllowsOnlyTheWizardsCharacters) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"Rent", true},
        {"Rent_2024-(main)", true},
        {"تأجير_السيارات", true},
        {"ـتأجير", true},  // tatweel is among the Arabic codes
        {std::string(63, 'x'), true},
        {std::string(64, 'x'), false},  // beyond the server's limit: it would be cut
        {"تأجيرتأجيرتأجيرتأجيرتأجيرتأجيرتأجير", false},  // 35 letters, 70 bytes
        {"", false},
        {" ", false},
        {"Rent ", false},
        {"a b", false},
        {"a\"b", false},
        {"a'b", false},
        {"a;b", false},
        {"a.b", false},
        {"../x", false},
        {"a/b", false},
        {"é", false},  // among the single-byte codes, but not an Arabic letter
        {"×", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"\xff", false},
    };
    // The case with the zero byte gives its length explicitly; built from the literal alone it
    // would end at "a", a valid name.
    for (const auto& c : cases) EXPECT_EQ(IsValidDatabaseName(c.name), c.valid) << c.name;
}

// Records each statement and passes it on.
class RecordingConnection : public db::Connection {
  public:
    explicit RecordingConnection(db::Connection& inner) : inner_(inner) {}
    std::vector<std::pair<std::string, db::Params>> statements;

    db::Engine engine() const override { return inner_.engine(); }
    db::Result query(std::string_view sql, const db::Params& p) override {
        statements.emplace_back(std::string(sql), p);
        return inner_.query(sql, p);
    }
    std::int64_t execute(std::string_view sql, const db::Params& p) override {
        statements.emplace_back(std::string(sql), p);
        return inner_.execute(sql, p);
    }
    // Transaction calls are passed on without being recorded, so the list holds only SQL text with
    // its parameters.
    void begin(db::TxMode mode) override { inner_.begin(mode); }
    void commit() override { inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    bool inTransaction() const override { return inner_.inTransaction(); }
    void lockScope(std::string_view scope) override { inner_.lockScope(scope); }
    std::vector<std::string> tableNames() override { return inner_.tableNames(); }
    std::vector<db::Column> tableColumns(std::string_view t) override {
        return inner_.tableColumns(t);
    }
    bool healthy() override { return inner_.healthy(); }

  private:
    // Only a reference: the wrapped connection must outlive this object.
    db::Connection& inner_;
};

using test::TestServer;
using test::testServer;

const AdminSeed kSeed{"/srv/velmora/", "Admins", "admin", "Secret-pass-1"};

// New databases of one engine: a file in a temporary folder, or a database of the test
// cluster; whatever a test leaves is removed.
class NewDatabase : public ::testing::TestWithParam<db::Engine> {
  protected:
    // A missing server fails the test on CI but only skips it elsewhere, so a broken CI setup
    // cannot pass unnoticed. Both macros return from SetUp, and the test body then does not run.
    void SetUp() override {
        if (GetParam() == db::Engine::Server) {
            auto server = testServer();
            if (!server) {
                if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
                GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
            }
            maintenance_ =
                ServerConnectionInfo(server->name, server->user, "", kMaintenanceDatabase, false);
        }
    }
    // Runs after the test body has returned, so connections held in its local variables are closed
    // and do not block the drop. Exists is asked first because some names are never created, or
    // are dropped by the test itself.
    void TearDown() override {
        if (GetParam() != db::Engine::Server) return;
        for (const auto& name : made_) {
            if (Exists(name)) DropServerDatabase(maintenance_, name);
        }
    }

    // The process id keeps parallel test processes apart and the counter the names within one, as
    // in velmora_new_4321_0 and velmora_new_4321_1. The name is noted before anything is created,
    // so a creation that fails halfway is still cleaned up.
    std::string Name(const std::string& base = "velmora_new") {
        static std::atomic<int> counter{0};
        std::string name =
            base + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        made_.push_back(name);
        return name;
    }
    std::string File(const std::string& name) const {
        return (dir_.path() / (name + kDatabaseFileExtension)).string();
    }

    // Creates name with the seed (always on the file engine).
    db::ConnectionInfo Create(const std::string& name, const std::optional<AdminSeed>& seed,
                              const Connector& connector = {}) {
        // An empty seed is possible on the server only: the file branch dereferences it without a
        // check.
        if (GetParam() == db::Engine::Server) {
            return CreateServerDatabase(maintenance_, name, seed, connector);
        }
        CreateFileDatabase(dir_.path().string() + "/", name, *seed, connector);
        return FileConnectionInfo(File(name));
    }

    bool Exists(const std::string& name) {
        if (GetParam() == db::Engine::File) return fs::exists(File(name));
        return !db::connect(maintenance_)
                    ->query("SELECT 1 FROM pg_database WHERE datname = ?", {name})
                    .empty();
    }
    // Everything in the folder (file engine), or every database of the cluster.
    std::vector<std::string> Everything() {
        std::vector<std::string> out;
        if (GetParam() == db::Engine::File) {
            for (const auto& e : fs::directory_iterator(dir_.path())) {
                out.push_back(e.path().filename().string());
            }
        } else {
            // Tests in other processes make databases of their own meanwhile.
            const std::string mine = "velmora_new_" + std::to_string(::getpid()) + "_";
            auto r = db::connect(maintenance_)->query("SELECT datname FROM pg_database");
            for (const auto& row : r.rows) {
                std::string name = row[0].asText();
                // With process id 4321, velmora_new_4321_0 stays in the list and velmora_new_99_0
                // is left out. Without the closing underscore in the prefix, process 43 would also
                // count the databases of process 4321.
                if (name.starts_with("velmora_") && !name.starts_with(mine)) continue;
                out.push_back(name);
            }
        }
        // Neither the folder walk nor the query promises an order, and callers compare two
        // listings for equality.
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir_;
    db::ConnectionInfo maintenance_;
    std::vector<std::string> made_;
};

TEST_P(NewDatabase, HoldsTheSchemaAndTheSeedRowsInOrder) {
    auto name = Name();
    auto conn = db::connect(Create(name, kSeed));
    ASSERT_FALSE(conn->tableColumns("Car_Movements_List").empty());

    auto users = conn->query(
        "SELECT User_id, Parent_id, User_name, User_pass, Features FROM secUsers ORDER BY User_id");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users.rows[0][0].asInt(), 1);
    EXPECT_EQ(users.rows[0][1].asInt(), 0);
    EXPECT_EQ(users.rows[0][2].asText(), "Admins");
    EXPECT_EQ(users.rows[0][4].asInt(), 4095);
    EXPECT_EQ(users.rows[1][0].asInt(), 2);
    EXPECT_EQ(users.rows[1][1].asInt(), 1);
    EXPECT_EQ(users.rows[1][2].asText(), "admin");
    EXPECT_EQ(users.rows[1][4].asInt(), 4095);
    const std::string hash = users.rows[1][3].asText();
    EXPECT_TRUE(crypto::IsPasswordHash(hash)) << hash;
    EXPECT_TRUE(crypto::VerifyPassword(hash, "Secret-pass-1"));
    EXPECT_FALSE(crypto::VerifyPassword(hash, "secret-pass-1"));

    auto settings = conn->query(
        "SELECT Setting_id, Setting_name, Setting_value, Dept_ID, User_ID FROM Settings "
        "ORDER BY Setting_id");
    std::vector<std::string> rows;
    for (const auto& r : settings.rows) {
        std::string line;
        // Joins a row into one text, such as 1|Version|4.0.12|0|0|. Sorting by id hides the order
        // of writing, which the next test checks.
        for (const auto& v : r) line += v.asText() + "|";
        rows.push_back(line);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Version|4.0.12|0|0|", "3|DoBackup|0|0|0|",
                                              "4|BackupPath|/srv/velmora/backup/|0|0|",
                                              "5|BackupLastDate|0|0|0|", "6|BackupCount|1|0|0|"}));
}

TEST_P(NewDatabase, SeedWritesUsersThenSettingsInTheirOrder) {
    test::ScratchDatabase scratch(GetParam());
    auto inner = scratch.connect();
    RecordingConnection conn(*inner);
    {
        // The schema is built on the inner connection, past the recorder, so that only the seed's
        // own statements are listed below.
        db::Transaction tx(*inner);
        schema::RunScript(*inner, schema::ReadSQL(GetParam()));
        tx.commit();
    }
    db::Transaction tx(conn);
    SeedNewDatabase(conn, "/root/", "G", "U", "password1");
    tx.commit();
    std::vector<std::string> order;
    for (const auto& [sql, params] : conn.statements) {
        // INSERT INTO and its space take 12 characters, so the table name starts at position 12
        // and runs to the next space; the first parameter is the row's id. An insert into secUsers
        // with id 1 becomes "secUsers 1". A seed statement of another form would break this.
        order.push_back(sql.substr(12, sql.find(' ', 12) - 12) + " " + params.at(0).asText());
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"secUsers 1", "secUsers 2", "Settings 1", "Settings 3",
                                        "Settings 4", "Settings 6", "Settings 5"}));
}

TEST_P(NewDatabase, SeedThrowsWhenARowCannotBeWritten) {
    test::ScratchDatabase scratch(GetParam());
    auto conn = scratch.connect();
    schema::CreateSchema(*conn);
    db::Transaction tx(*conn);
    // The group's row exists: the seed must not go on as if it had written it.
    conn->execute("INSERT INTO secUsers (User_id, User_name) VALUES (1, 'x')");
    EXPECT_THROW(SeedNewDatabase(*conn, "/r/", "G", "U", "password1"), db::DbError);
}

// A first run without a failure counts the statements and is then removed, so that the same name
// can be used again. Each later run fails one chosen statement and must leave the listing as it
// was, which also catches temporary files.
TEST_P(NewDatabase, AFailureAtAnyStepLeavesNothingBehind) {
    auto name = Name();
    auto before = Everything();
    auto fault = std::make_shared<test::StatementFault>();
    // Connections opened through this connector share the one fault, so the count runs on across
    // them.
    Connector faulty = [&](const db::ConnectionInfo& info) {
        return test::WrapConnection(db::connect(info), fault);
    };
    fault->FailAt(0);
    Create(name, kSeed, faulty);
    const int total = fault->Count();
    ASSERT_GT(total, 100);
    if (GetParam() == db::Engine::Server) {
        DropServerDatabase(maintenance_, name);
    } else {
        fs::remove(File(name));
    }
    // The first statements, one in the middle of the schema, the seed's first and last.
    for (int step : {1, 2, 3, total / 2, total - 6, total}) {
        // The seed makes seven inserts, so with 120 statements in all, steps 114 and 120 are its
        // first and last.
        fault->FailAt(step);
        EXPECT_ANY_THROW(Create(name, kSeed, faulty)) << step;
        EXPECT_TRUE(fault->Fired()) << step;
        EXPECT_FALSE(Exists(name)) << step << " " << fault->FailedSql();
        EXPECT_EQ(Everything(), before) << step;
    }
}

TEST_P(NewDatabase, RefusesHostileNamesAndCreatesNothing) {
    auto before = Everything();
    // These names do not come from Name(), so TearDown would not drop one that got created. Only
    // std::invalid_argument counts as a refusal: another exception type leaves the loop and fails
    // the test.
    for (const std::string& name : std::vector<std::string>{
             "x\" TEMPLATE postgres --", "a;DROP DATABASE postgres", "../escape", "a/b", "",
             "x' OR '1", "name with space", "template1\"\"", std::string(64, 'n')}) {
        try {
            Create(name, kSeed);
            ADD_FAILURE() << name << " was created";
        } catch (const std::invalid_argument&) {
        }
    }
    EXPECT_EQ(Everything(), before);
}

TEST_P(NewDatabase, AnExistingDatabaseIsRefusedAndKept) {
    auto name = Name();
    Create(name, kSeed);
    std::string marker;
    {
        // Held in a block of its own so that the connection is closed before the listing is taken
        // and the second creation starts.
        auto conn = db::connect(GetParam() == db::Engine::Server ? WithDatabase(maintenance_, name)
                                                                 : FileConnectionInfo(File(name)));
        conn->execute("UPDATE secUsers SET User_name = 'kept' WHERE User_id = 1");
    }
    auto before = Everything();
    // The second seed names its group G, so a database that had been replaced would show G below
    // and not kept.
    EXPECT_ANY_THROW(Create(name, AdminSeed{"/other/", "G", "U", "password2"}));
    ASSERT_TRUE(Exists(name));
    EXPECT_EQ(Everything(), before);
    auto conn = db::connect(GetParam() == db::Engine::Server ? WithDatabase(maintenance_, name)
                                                             : FileConnectionInfo(File(name)));
    EXPECT_EQ(conn->query("SELECT User_name FROM secUsers WHERE User_id = 1").scalar().asText(),
              "kept");
}

VELMORA_ON_BOTH_ENGINES(NewDatabase);

class NewFileDatabase : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(NewFileDatabase, AFileThatAppearsMeanwhileIsNotReplaced) {
    std::string folder = dir_.path().string() + "/", file = folder + "Rent.db";
    // Another writer takes the name while the database is being built.
    Connector racing = [&](const db::ConnectionInfo& info) {
        // The file appears when the creation asks for its connection, so a check for the name made
        // before that cannot see it. The temporary stream closes at the end of the statement,
        // before the connection is opened.
        std::ofstream(file) << "someone else's";
        return db::connect(info);
    };
    EXPECT_ANY_THROW(CreateFileDatabase(folder, "Rent", kSeed, racing));
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "someone else's");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        left.push_back(e.path().filename().string());
    }
    // The refused build has to remove its own file as well.
    EXPECT_EQ(left, std::vector<std::string>{"Rent.db"});
}

TEST_F(NewFileDatabase, LeavesOnlyTheClosedFile) {
    EXPECT_EQ(CreateFileDatabase(dir_.path().string() + "/", "Rent", kSeed),
              dir_.path().string() + "/Rent.db");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"Rent.db"});
}

// Passes no seed, which only the server engine takes. It stands outside the fixture, so it repeats
// the server check and drops its database itself.
TEST(NewServerDatabase, WithoutInitialUsersHasNoUsersNorSettings) {
    auto server = testServer();
    if (!server) {
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    }
    auto maintenance =
        ServerConnectionInfo(server->name, server->user, "", kMaintenanceDatabase, false);
    std::string name = "velmora_bare_" + std::to_string(::getpid());
    auto info = CreateServerDatabase(maintenance, name, std::nullopt);
    {
        // The block closes this connection before the drop, as PostgreSQL refuses to drop a
        // database that a session is using. EXPECT instead of ASSERT lets the test reach the drop
        // after a wrong count.
        auto conn = db::connect(info);
        EXPECT_EQ(conn->query("SELECT COUNT(*) FROM secUsers").scalar().asInt(), 0);
        EXPECT_EQ(conn->query("SELECT COUNT(*) FROM Settings").scalar().asInt(), 0);
        // The lookup rows come with the schema and not with the seed, so they are there even
        // without users.
        EXPECT_EQ(conn->query("SELECT COUNT(*) FROM LVType").scalar().asInt(), 7);
    }
    DropServerDatabase(maintenance, name);
}

}  // namespace
}  // namespace velmora::core
