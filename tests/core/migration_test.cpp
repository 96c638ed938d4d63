/*
 * Checks the copy of an old database into a new one, from the fit of one field up to whole
 * migrations that create a database and remove it again. The old data is CSV text held in memory
 * by table name; a test takes the shared current layout, or a small table of its own, and spoils
 * one thing in it. The copy runs on either engine against tables that already exist, and is judged
 * by querying them afterwards and by the log lines it sent. A copy that fails has to throw
 * MigrationError and leave no row behind. The last tests cover the old files themselves: temporary
 * copies and the listing of a folder.
 */
#include "core/Migration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "core/ConnectionSettings.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "support/module_harness.h"
#include "support/old_database.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using schema::ColType;
using schema::ColumnDef;

// Each value is either kept without loss or left out, never cut or rounded: 12.5 is no integer,
// 2147483648 is one above the largest 32-bit number, and 40000 is above the 32767 of a smallint.
TEST(FitValue, TakesWhatTheColumnCanHoldAndNothingElse) {
    // The type decides how -1 is read. The bit and the tinyint column turn it into 1, the old yes,
    // while the integer column keeps -1. The length of 5 on the VarChar counts letters, not bytes.
    const ColumnDef integer{"N", ColType::Integer}, small{"S", ColType::Smallint},
        tiny{"T", ColType::Tinyint}, flag{"F", ColType::Bit}, money{"M", ColType::Money},
        name{"V", ColType::VarChar, 5}, text{"X", ColType::Text};
    struct Case {
        const ColumnDef& column;
        // Holds a text in every case here, so the messages below may dereference it; the null
        // field is tried on its own after the loop.
        mdb::Field old;
        std::optional<std::string> stored;  // as text; nullopt: left out
    } cases[] = {
        {integer, "12", "12"},
        {integer, " -7 ", "-7"},
        {integer, "12.0", "12"},  // a floating column of whole numbers
        {integer, "1e3", "1000"},
        {integer, "12.5", std::nullopt},
        {integer, "2147483648", std::nullopt},
        {integer, "2019-03-04 00:00:00", std::nullopt},
        {integer, "", std::nullopt},
        {small, "40000", std::nullopt},
        {flag, "-1", "1"},  // yes, as the old files wrote it
        {flag, "1", "1"},
        {flag, "0", "0"},
        {flag, "TRUE", "1"},
        {flag, "2", std::nullopt},
        {tiny, "-1", "1"},
        {tiny, "255", "255"},
        {tiny, "300", std::nullopt},
        {integer, "-1", "-1"},  // only flags turn -1 into 1
        {money, "12.3400", "12.34"},
        {money, "1.5e3", "1500"},
        {money, "abc", std::nullopt},
        {name, "abcde", "abcde"},
        {name, "abcdef", std::nullopt},
        {name, "أحمدي", "أحمدي"},  // five letters, ten bytes
        {name, "\xff", std::nullopt},
        {text, std::string(10000, 'x'), std::string(10000, 'x')},
    };
    for (const auto& c : cases) {
        auto v = FitValue(c.column, c.old);
        // Has to be an ASSERT: once both sides agree, a value in v means that c.stored holds one
        // too and may be dereferenced.
        ASSERT_EQ(v.has_value(), c.stored.has_value()) << c.column.name << " " << *c.old;
        if (v) {
            EXPECT_EQ(v->asText(), *c.stored) << c.column.name << " " << *c.old;
        }
    }
    // A null field is not a misfit. The result is present and holds null, whereas a value that
    // does not fit gives no result at all.
    auto null = FitValue(integer, std::nullopt);
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->isNull());
}

// In order: the program's folder, from which the backup path 4 is rewritten, then the name of the
// group, the name of the user and the plain password that are added when the old users have no
// administrator.
const AdminSeed kAdmin{"/srv/velmora/", "Administrators", "boss", "Typed-pass-9"};

// The quotes belong to the CSV text and not to the stored password, which is the encoded letters
// alone.
std::string enc(const std::string& password) {
    return '"' + library::EncodeLetters(password) + '"';
}

// An old database of the current layout: the users with letter-encoded passwords, a branch
// table with an old column and without one of the new, a settings table of the old machine.
test::OldTables CurrentLayout() {
    // Row 1 of the users is a group: parent 0 and no password. Ahmad has the full rights 4095 and
    // so counts as an administrator, sara has only 3. Her number 5 leaves a gap after 2, so a copy
    // that renumbered users would show, and secUsersList refers to her by it. The contact of
    // branch 2 has 51 letters, too many for its column.
    return {
        {"secUsers",
         "User_id,Parent_id,User_name,User_pass,Features,Expires\n"
         "1,0,\"Admins\",,4095,0\n"
         "2,1,\"ahmad\"," +
             enc("pw-ahmad") +
             ",4095,-1\n"
             "5,1,\"sara\"," +
             enc("pw-sara") + ",3,0\n"},
        {"secUsersList", "User_id,Sec_ID,Sec_name,Features\n5,7,\"Customers\",1\n"},
        {"Branches",
         "Branch_id,Name_a,Name_e,Is_active,Fax_old,Contact\n"
         "1,\"الرئيسي\",\"Main\",-1,\"01\",\"Ali\"\n"
         "2,\"الشمال\",\"North\",0,,\"" +
             std::string(51, 'c') + "\"\n"},
        {"Settings",
         "Setting_id,Setting_name,Setting_value\n"
         "1,\"Version\",\"3.2.1\"\n"
         "4,\"BackupPath\",\"C:\\Backup\\\"\n"
         "9,\"FirmName\",\"Rent Co\"\n"},
    };
}

// Turns each row into one string so that whole results can be compared at once. A bar follows
// every value, the last one too: the values 5, 7 and 1 give "5|7|1|".
std::vector<std::string> Lines(db::Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : conn.query(sql).rows) {
        std::string line;
        // Null is spelled out, so it can be told from an empty text, which leaves nothing between
        // its bars.
        for (const auto& v : row) line += (v.isNull() ? "NULL" : v.asText()) + "|";
        out.push_back(line);
    }
    return out;
}

// Gives each test a database with the tables made but nothing copied yet, since CopyOldDatabase is
// handed a connection and fills the tables it finds there.
class CopyTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the script would still run on a connection that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        // The tables come with fixed rows, such as the two of LRentType that the tests count after
        // a copy and after a rollback.
        schema::RunScript(conn(), schema::ReadSQL(engine(), false));
    }
};

// One copy of the whole layout, checked table by table. Columns are matched by name, so neither
// the extra Fax_old nor the lack of Fax shifts a value into its neighbour.
TEST_P(CopyTest, CarriesRowsByColumnNameAndRebuildsTheUsers) {
    test::MemoryOldDatabase old(CurrentLayout());
    std::vector<std::string> log;
    CopyOldDatabase(old, conn(), kAdmin, [&](const std::string& l) { log.push_back(l); });

    // The old column is ignored, a new one keeps its default, -1 is yes, an over-long
    // contact is left out of its row.
    EXPECT_EQ(
        Lines(conn(),
              "SELECT Branch_id, Name_a, Name_e, Is_active, Fax, Contact FROM "
              "Branches ORDER BY Branch_id"),
        (std::vector<std::string>{"1|الرئيسي|Main|1|NULL|Ali|", "2|الشمال|North|0|NULL|NULL|"}));
    // A table the old file lacks keeps its fixed rows.
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM LRentType").rows[0][0].asInt(), 2);
    // The schema is this program's; the old machine's folder is gone, the rest stays.
    EXPECT_EQ(Lines(conn(),
                    "SELECT Setting_id, Setting_value, Dept_ID, User_ID FROM Settings "
                    "ORDER BY Setting_id"),
              (std::vector<std::string>{std::string("1|") + schema::kSchemaVersion + "|0|0|",
                                        "4|/srv/velmora/backup/|0|0|", "9|Rent Co|0|0|"}));

    // The users keep their numbers, rights and flags; their passwords are hashed. Ahmad is
    // an administrator, so none is added.
    auto users = conn().query(
        "SELECT User_id, Parent_id, User_name, User_pass, Features, Expires FROM secUsers "
        "ORDER BY User_id");
    // The rows are indexed below, so a wrong count has to stop the test. By number they are the
    // group 1, ahmad 2 and sara 5.
    ASSERT_EQ(users.size(), 3u);
    // A group without a password stays without one; it does not get the hash of an empty text.
    EXPECT_TRUE(users.rows[0][3].isNull());
    // The plain password is verified against the stored hash. This also proves that the letters
    // were decoded first, as a hash of the encoded text would not accept "pw-ahmad".
    EXPECT_TRUE(crypto::VerifyPassword(users.rows[1][3].asText(), "pw-ahmad"));
    // The old -1 in Expires is a yes and arrives as 1.
    EXPECT_EQ(users.rows[1][5].asInt(), 1);
    EXPECT_EQ(users.rows[2][0].asInt(), 5);
    EXPECT_TRUE(crypto::VerifyPassword(users.rows[2][3].asText(), "pw-sara"));
    EXPECT_EQ(Lines(conn(), "SELECT User_id, Sec_ID, Features FROM secUsersList"),
              std::vector<std::string>{"5|7|1|"});

    EXPECT_EQ(log.front(), "Migration process started");
    EXPECT_NE(std::find(log.begin(), log.end(), "Filling table Branches Completed"), log.end());
    // Only part of the line is looked for, so the test does not depend on how the row is described
    // around it.
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.find("Contact does not fit") != std::string::npos;
                           }),
              log.end());
    // The line about the commit has to be the last, with nothing logged after it.
    EXPECT_EQ(log.back(), "Commiting completed");
}

// Two sets of users without an administrator, copied one after the other into the same database.
// In one the typed name is already in use and the copy is refused; in the other a group and its
// user are added.
TEST_P(CopyTest, AddsTheTypedAdministratorOnlyWhenTheOldUsersHaveNone) {
    struct Case {
        const char* what;
        std::string users;
        std::vector<std::string> expected;  // User_id|Parent_id|User_name|Features|
        // A piece of text that the error message has to contain, here the name that is taken.
        const char* refusal;                // empty: copied
    } cases[] = {
        // First: a refusal leaves what was there before.
        {"the typed name taken by a clerk",
         "User_id,Parent_id,User_name,User_pass,Features\n1,0,\"Clerks\",,3\n"
         "4,1,\"boss\"," +
             enc("pw") + ",3\n",
         {},
         "boss"},
        {"no administrator among them",
         "User_id,Parent_id,User_name,User_pass,Features\n1,0,\"Clerks\",,3\n"
         "4,1,\"sara\"," +
             enc("pw") + ",3\n",
         {"1|0|Clerks|3|", "4|1|sara|3|", "5|0|Administrators|4095|", "6|5|boss|4095|"},
         ""},
    };
    for (const auto& c : cases) {
        // The branches are valid and serve as a witness: if a refused copy left anything behind,
        // two of them would be counted.
        test::MemoryOldDatabase old(
            {{"secUsers", c.users}, {"Branches", CurrentLayout()["Branches"]}});
        if (*c.refusal) {
            try {
                CopyOldDatabase(old, conn(), kAdmin);
                // Reached only when the copy came back without an error. An exception of another
                // type is not caught here and fails the test by itself.
                ADD_FAILURE() << c.what;
            } catch (const MigrationError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            // Nothing of the copy stays.
            EXPECT_EQ(conn().query("SELECT COUNT(*) FROM Branches").rows[0][0].asInt(), 0);
            continue;
        }
        // The largest old number is 4, so the new group takes 5 and the administrator 6 with
        // parent 5. The old clerks keep their numbers and their rights of 3.
        CopyOldDatabase(old, conn(), kAdmin);
        EXPECT_EQ(Lines(conn(),
                        "SELECT User_id, Parent_id, User_name, Features FROM secUsers "
                        "ORDER BY User_id"),
                  c.expected)
            << c.what;
        // The administrator gets the password that was typed, stored as a hash like those of the
        // copied users.
        auto pass = conn().query("SELECT User_pass FROM secUsers WHERE User_name = 'boss'");
        EXPECT_TRUE(crypto::VerifyPassword(pass.rows[0][0].asText(), "Typed-pass-9"));
    }
}

// The older layout knows no groups or rights. The copy makes one group numbered after the largest
// user, 5 + 1 = 6, and puts every user under it with the full rights 4095. The administrator keeps
// the number -1.
TEST_P(CopyTest, TheOlderLayoutGetsAGroupAfterItsUsers) {
    // Six users, the administrator at -1, plain passwords.
    test::MemoryOldDatabase old(test::OneTable("sec_Users",
                                               "User_id,User_name,User_pass\n"
                                               "-1,\"admin\",\"root-pw\"\n"
                                               "1,\"u1\",\"p1\"\n2,\"u2\",\"p2\"\n"
                                               "3,\"u3\",\"\"\n4,\"u4\",\"p4\"\n"
                                               "5,\"u5\",\"p5\"\n"));
    CopyOldDatabase(old, conn(), kAdmin);
    EXPECT_EQ(Lines(conn(),
                    "SELECT User_id, Parent_id, User_name, Features FROM secUsers "
                    "ORDER BY User_id"),
              (std::vector<std::string>{"-1|6|admin|4095|", "1|6|u1|4095|", "2|6|u2|4095|",
                                        "3|6|u3|4095|", "4|6|u4|4095|", "5|6|u5|4095|",
                                        "6|0|Administrators|4095|"}));
    // The group itself has parent 0 and is left out by this condition, so only the six users are
    // checked.
    auto rows = conn().query("SELECT User_name, User_pass FROM secUsers WHERE Parent_id = 6");
    for (const auto& r : rows.rows) {
        // The old password of u3 is an empty text. It is stored as null, and there is no hash to
        // verify.
        if (r[0].asText() == "u3") {
            EXPECT_TRUE(r[1].isNull());
        } else {
            // Rebuilds the old password from the name: "u4" gives "p" + "4", that is "p4". Only
            // the administrator differs.
            const std::string plain =
                r[0].asText() == "admin" ? "root-pw" : "p" + r[0].asText().substr(1);
            EXPECT_TRUE(crypto::VerifyPassword(r[1].asText(), plain)) << r[0].asText();
        }
    }

    // With no old user the typed administrator is the way in.
    test::MemoryOldDatabase empty(test::OneTable("sec_Users", "User_id,User_name,User_pass\n"));
    // Runs on the database that the first copy has just filled. The seven rows give way to two, so
    // a copy replaces the users that were there, and with no old number to follow the group takes
    // 1 and the administrator 2.
    CopyOldDatabase(empty, conn(), kAdmin);
    EXPECT_EQ(Lines(conn(), "SELECT User_id, Parent_id, User_name FROM secUsers ORDER BY User_id"),
              (std::vector<std::string>{"1|0|Administrators|", "2|1|boss|"}));
}

// Three rows that cannot be stored for different reasons: a key used twice, a required name that
// does not fit, and a missing key. An optional value that is too long is merely left out, but a
// required one makes the whole copy fail.
TEST_P(CopyTest, ARowThatCannotBeStoredRollsEverythingBackAndIsNamed) {
    struct Case {
        const char* what;
        std::string branches;
        // The message counts rows from 1 in the order of the old table and adds the key: the
        // branch with key 3 is the second row, hence "row 2 Branch_id = 3".
        const char* named;
    } cases[] = {
        {"a duplicate key",
         "Branch_id,Name_a,Name_e\n1,\"a\",\"A\"\n2,\"b\",\"B\"\n1,\"c\",\"C\"\n",
         "Branches: duplicate key Branch_id = 1"},
        {"an over-long required name",
         "Branch_id,Name_a,Name_e\n1,\"a\",\"A\"\n3,\"" + std::string(51, 'b') + "\",\"B\"\n",
         "Branches: row 2 Branch_id = 3 has no value for Name_a"},
        {"no key", "Branch_id,Name_a,Name_e\n,\"a\",\"A\"\n", "Branches: row 1 Branch_id = NULL"},
    };
    for (const auto& c : cases) {
        auto tables = CurrentLayout();
        // Only the branches are spoilt. The users of the layout are valid, so finding none of them
        // afterwards shows that the failure of one table takes the others with it.
        tables["Branches"] = c.branches;
        test::MemoryOldDatabase old(tables);
        std::vector<std::string> log;
        try {
            CopyOldDatabase(old, conn(), kAdmin, [&](const std::string& l) { log.push_back(l); });
            ADD_FAILURE() << c.what;
        } catch (const MigrationError& e) {
            EXPECT_EQ(e.Table(), "Branches") << c.what;
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        // The cases share one database, so empty tables here are also the starting point of the
        // next case.
        EXPECT_EQ(conn().query("SELECT COUNT(*) FROM Branches").rows[0][0].asInt(), 0) << c.what;
        EXPECT_EQ(conn().query("SELECT COUNT(*) FROM secUsers").rows[0][0].asInt(), 0) << c.what;
        // The fixed rows have to survive as well, though the copy of the other tables was undone.
        EXPECT_EQ(conn().query("SELECT COUNT(*) FROM LRentType").rows[0][0].asInt(), 2) << c.what;
        // The failure is logged first for the table, then for the process, then come the start and
        // the end of the rollback. These four lines close the log and are compared letter for
        // letter.
        const std::vector<std::string> tail(log.end() - 4, log.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"Filling table Branches Failled",
                                                  "Process of migration failed",
                                                  "start Rollingback", "Rollingback completed"}))
            << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyTest,
                         ::testing::Values(db::Engine::File, db::Engine::Server));

// In the older layout the name plays no part and the password belongs to the user at -1. In the
// current one the name picks the user and is compared with its case, so "admin" does not find
// "Admin".
TEST(OldAdminPassword, IsCheckedAsEachLayoutStoresIt) {
    const std::string hash = crypto::HashPassword("hashed-pw");
    test::MemoryOldDatabase older(
        test::OneTable("sec_Users", "User_id,User_name,User_pass\n-1,\"a\",\"root pw\"\n"));
    // Three kinds of stored password in one table: encoded letters, a hash, and none. A user whose
    // password is already a hash has to be accepted by the plain password as well.
    test::MemoryOldDatabase current(test::OneTable(
        "secUsers", "User_id,Parent_id,User_name,User_pass\n2,1,\"Admin\"," + enc("pw-1") +
                        "\n3,1,\"new\",\"" + hash + "\"\n4,1,\"blank\",\n"));
    struct Case {
        test::MemoryOldDatabase& old;
        const char* name;
        const char* typed;
        bool accepted;
    } cases[] = {
        {older, "", "root pw", true},
        {older, "whoever", "  root pw ", true},  // both trimmed
        {older, "", "root", false},
        {current, "Admin", "pw-1", true},
        {current, "Admin", "pw-2", false},
        {current, "admin", "pw-1", false},
        {current, "new", "hashed-pw", true},
        {current, "new", "hashed", false},
        {current, "blank", "", false},  // no stored password matches nothing
        {current, "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOldAdminPassword(c.old, c.name, c.typed), c.accepted)
            << c.name << " / " << c.typed;
    }
    // This call returns the stored text as it is: plain in the older layout, still encoded in the
    // current one. It is not always something a user could type.
    EXPECT_EQ(GetAppAdminPasswordForAccessDB(older, ""), "root pw");
    EXPECT_EQ(GetAppAdminPasswordForAccessDB(current, "Admin"), library::EncodeLetters("pw-1"));

    // An unreadable file knows no password.
    mdb::MdbFile broken(
        "/x.mdb", [](const std::vector<std::string>&, const std::function<void(std::string_view)>&,
                     std::string&) { return 1; });
    // The function given to this file returns 1 and delivers no output, so the read fails. The
    // caller gets an empty text, not an exception.
    EXPECT_EQ(GetAppAdminPasswordForAccessDB(broken, "Admin"), "");
    // The empty answer above must not be taken for an empty password, or an empty input would
    // match it.
    EXPECT_FALSE(IsOldAdminPassword(broken, "Admin", ""));
}

// The whole migration, into a new database of either engine.
class MigrateTest : public ::testing::TestWithParam<db::Engine> {
  protected:
    // Prepares a free name and, for the server, a way to reach it. The database itself is created
    // by the migration under test.
    void SetUp() override {
        if (GetParam() == db::Engine::Server) {
            auto server = test::testServer();
            if (!server) {
                // On a build machine a missing server is a failure, so that this half of the tests
                // cannot drop out unnoticed. Elsewhere the test is skipped.
                if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
                GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
            }
            // The target does not exist before the migration, and PostgreSQL does not let a
            // session drop the database it is connected to, so creating and dropping go through
            // another database.
            maintenance_ =
                ServerConnectionInfo(server->name, server->user, "", kMaintenanceDatabase, false);
        }
        // The process number separates test programs running side by side on one server, the
        // counter the tests within one program: process 812 uses velmora_migrated_812_0, then
        // velmora_migrated_812_1.
        static std::atomic<int> counter{0};
        name_ = "velmora_migrated_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    }
    void TearDown() override {
        if (GetParam() == db::Engine::Server && Exists()) DropServerDatabase(maintenance_, name_);
    }

    // Hides the difference between the engines: the server migration returns connection data
    // directly, the file migration a path that is turned into such data here.
    db::ConnectionInfo Migrate(mdb::TableSource& old, const MigrationLog& log) {
        if (GetParam() == db::Engine::Server) {
            return MigrateToServerDatabase(old, maintenance_, name_, kAdmin, log);
        }
        return FileConnectionInfo(
            MigrateToFileDatabase(old, dir_.path().string() + "/", name_, kAdmin, log));
    }
    // Looks for the file in the folder, or for the name in PostgreSQL's catalogue. The catalogue
    // is read over a connection that lasts only for this question.
    bool Exists() {
        if (GetParam() == db::Engine::File) {
            return fs::exists(dir_ / (name_ + kDatabaseFileExtension));
        }
        return !db::connect(maintenance_)
                    ->query("SELECT 1 FROM pg_database WHERE datname = ?", {name_})
                    .empty();
    }

    test::TempDir dir_;
    db::ConnectionInfo maintenance_;
    std::string name_;
};

// The same name is migrated to twice, first with good rows and then with a duplicate key, so the
// second half can tell whether a failed migration removes what it created.
TEST_P(MigrateTest, ANewDatabaseHoldsTheOldRowsOrIsGone) {
    {
        test::MemoryOldDatabase old(CurrentLayout());
        // The inner block closes this connection before the database is removed; PostgreSQL
        // normally refuses to drop one that still has sessions.
        auto conn = db::connect(Migrate(old, {}));
        EXPECT_EQ(conn->query("SELECT COUNT(*) FROM Branches").rows[0][0].asInt(), 2);
        EXPECT_EQ(conn->query("SELECT COUNT(*) FROM secUsers").rows[0][0].asInt(), 3);
    }
    // The good database has to go first. Otherwise the name would be taken, and Exists() below
    // would say nothing about the failed run.
    if (GetParam() == db::Engine::Server) {
        DropServerDatabase(maintenance_, name_);
    } else {
        fs::remove(dir_ / (name_ + kDatabaseFileExtension));
    }

    auto tables = CurrentLayout();
    tables["Branches"] = "Branch_id,Name_a,Name_e\n1,\"a\",\"A\"\n1,\"b\",\"B\"\n";
    test::MemoryOldDatabase old(tables);
    std::vector<std::string> log;
    EXPECT_THROW(Migrate(old, [&](const std::string& l) { log.push_back(l); }), MigrationError);
    EXPECT_FALSE(Exists());
    // Nothing beside it either: no temporary file is left in the folder.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    std::vector<std::string> expected = {"Filling table Branches Failled",
                                         "Process of migration failed", "start Rollingback",
                                         "Rollingback completed"};
    // Only a server database has to be dropped by a command, which adds a fifth line after the
    // rollback; the file engine ends with four.
    if (GetParam() == db::Engine::Server) expected.push_back("Droping SQL Database started");
    // The size is unsigned and is made signed before it is taken off the iterator.
    const std::vector<std::string> tail(log.end() - static_cast<long>(expected.size()), log.end());
    EXPECT_EQ(tail, expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, MigrateTest,
                         ::testing::Values(db::Engine::File, db::Engine::Server));

// Two copies of one source are alive at the same time, as with two migrations of the same file.
// Each needs its own name and removes its own file when it goes out of scope.
TEST(TemporaryCopy, EachMigrationHasItsOwnAndLeavesNone) {
    test::TempDir dir;
    const auto source = dir / "old.mdb";
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before it is copied.
    std::ofstream(source) << "old data";
    {
        TemporaryCopy a(source, dir.path()), b(source, dir.path());
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_EQ(a.Path().parent_path(), dir.path());
        EXPECT_EQ(test::Slurp(a.Path()), "old data");
        EXPECT_EQ(test::Slurp(b.Path()), "old data");
        // The copies are not offered as old files themselves.
        EXPECT_EQ(OldDatabaseFiles(dir.path().string()), std::vector<std::string>{"old.mdb"});
    }
    // One entry is left, the source itself: both copies went with the block above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A source that cannot be copied makes the constructor throw, and the count after it shows
    // that no half-made file stays in the folder.
    EXPECT_THROW(TemporaryCopy(dir / "missing.mdb", dir.path()), std::exception);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(OldDatabaseFiles, ListsOnlyOldDatabaseFilesOfTheFolder) {
    test::TempDir dir;
    // The ending is matched in either case, so A.ACCDB counts. The last name has the form of a
    // temporary copy and is passed over in spite of its ending.
    for (const char* f : {"b.mdb", "A.ACCDB", "rent.db", "notes.txt", "migration-ab12CD.mdb"}) {
        std::ofstream(dir / f) << "";
    }
    // A folder is not a database file, whatever its name ends with.
    fs::create_directory(dir / "sub.mdb");
    // The names come back without the folder and in order. The folder is given with a closing
    // slash here and without one in the test above; both work.
    EXPECT_EQ(OldDatabaseFiles(dir.path().string() + "/"),
              (std::vector<std::string>{"A.ACCDB", "b.mdb"}));
}

}  // namespace
}  // namespace velmora::core
