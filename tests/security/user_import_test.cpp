/*
 * Imports directory users into a group of a real database and checks the user rows, the copied
 * rights and the log. The imports run on connections of their own, while the fixture's helpers
 * read the stored result through conn(). Users maps names to rows and Rights lists one user's
 * screen rights as short texts. The later tests check what must hold under trouble: a refused
 * group changes nothing, a failing statement leaves no partial import, and two imports at once
 * give out distinct numbers.
 */
#include "security/UserImport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/ScreenRights.h"
#include "library/R27_AdoDB.h"
#include "support/failing_connection.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

// Group 1 has rights rows of its own, group 7 none; user 2 of group 1 is already stored.
class UserImportTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Groups have Parent_id 0. The highest number in use is 7, so the first imported user gets
        // 8. The two groups differ in Features, 20 and 5, which shows whose value an imported user
        // received.
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES "
            "(1, 0, 'Front desk', NULL, 20), (2, 1, 'clerk1@velmora.test', '', 20), "
            "(7, 0, 'Drivers', NULL, 5)");
        conn().execute(
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
            "(1, 1, 'Cust_List', 1), (1, 2, 'L_Dap_Manager', 0), (1, 3, 'Contracts', 15)");
        session = std::make_unique<library::Tr27AdoConnection>(info());
        session->Open();
    }
    void TearDown() override {
        // The import connection is released before the base fixture tears down.
        session.reset();
        ScreenTest::TearDown();
    }
    struct User {
        std::int64_t id, parent, features;
        std::string pass;
        // Lets EXPECT_EQ compare whole rows. The braces in the tests follow the field order: id,
        // parent, features, pass.
        bool operator==(const User&) const = default;
    };
    std::map<std::string, User> Users() {
        std::map<std::string, User> out;
        // Parent_id above 0 leaves the groups out, so the size of the map is the number of users,
        // starting at one for clerk1.
        auto rows = conn().query(
            "SELECT User_id, Parent_id, Features, User_pass, User_name FROM secUsers "
            "WHERE Parent_id > 0");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out[rows.at(i, "User_name").asText()] = {
                rows.at(i, "User_id").asInt(), rows.at(i, "Parent_id").asInt(),
                rows.at(i, "Features").asInt(), rows.at(i, "User_pass").asText()};
        }
        return out;
    }
    // "Sec_ID:key=features" of a user's rights rows.
    std::vector<std::string> Rights(std::int64_t user) {
        std::vector<std::string> out;
        auto rows = conn().query(
            "SELECT Sec_ID, Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID",
            {user});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out.push_back(rows.at(i, "Sec_ID").asText() + ":" + rows.at(i, "Sec_name").asText() +
                          "=" + rows.at(i, "Features").asText());
        }
        return out;
    }
    std::unique_ptr<library::Tr27AdoConnection> session;
};

TEST_P(UserImportTest, UsersJoinTheGroupWithItsFeaturesAndItsRightsRows) {
    // The arguments after the connection are the acting user, who owns the log row, then the
    // group, then the names.
    auto r = ImportDirectoryUsers(
        *session, 2, 1, {"clerk3@velmora.test", "clerk4@velmora.test", "clerk5@velmora.test"});
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.skipped, 0);
    auto users = Users();
    // Numbers follow the highest one stored, in the order of the list: 7 is taken, so these become
    // 8, 9 and 10. Features 20 comes from group 1, and the password stays empty.
    EXPECT_EQ(users["clerk3@velmora.test"], (User{8, 1, 20, ""}));
    EXPECT_EQ(users["clerk4@velmora.test"], (User{9, 1, 20, ""}));
    EXPECT_EQ(users["clerk5@velmora.test"], (User{10, 1, 20, ""}));
    const std::vector<std::string> groupRights = {"1:Cust_List=1", "2:L_Dap_Manager=0",
                                                  "3:Contracts=15"};
    for (int id : {8, 9, 10}) EXPECT_EQ(Rights(id), groupRights) << id;
    // One row of the acting user's log says what was done.
    auto log = conn().query("SELECT User_id, Sec_ID, OP_Remarks FROM secLog");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.at(0, "User_id").asInt(), 2);
    EXPECT_EQ(log.at(0, "Sec_ID").asInt(), static_cast<int>(core::UserLogKind::UsersImported));
    EXPECT_EQ(log.at(0, "OP_Remarks").asText(), "group 1: 3 imported, 0 skipped");
}

TEST_P(UserImportTest, AGroupWithoutRowsGivesARowForEveryScreenWithNothingGranted) {
    // Group 7 has no rights rows to copy, so the rows have to come from the screen registry.
    auto r = ImportDirectoryUsers(*session, 2, 7, {"alice@velmora.test"});
    ASSERT_EQ(r.imported, 1);
    const auto& registry = core::ScreenRegistry();
    ASSERT_FALSE(registry.empty());
    auto rows = conn().query(
        "SELECT Sec_name, Features FROM secUsersList WHERE User_id = 8 ORDER BY Sec_ID");
    std::set<std::string> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i, "Features").asInt(), 0) << rows.at(i, "Sec_name").asText();
        keys.insert(rows.at(i, "Sec_name").asText());
    }
    // A set drops duplicates, so equal sizes mean no screen was written twice; the loop below then
    // checks that no registered screen was left out.
    EXPECT_EQ(keys.size(), rows.size()) << "one row per screen";
    for (const auto& s : registry) EXPECT_TRUE(keys.count(s.Key)) << s.Key;
    EXPECT_EQ(Users()["alice@velmora.test"], (User{8, 7, 5, ""}));
}

TEST_P(UserImportTest, NamesThatCannotBeAddedAreSkippedAndCounted) {
    // Each of these letters takes two bytes in UTF-8, so the length cases can tell a limit in
    // characters from one in bytes.
    auto arabic = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "س";
        return s;
    };
    // Names may have at most 50 characters. The domain part with its @ has 13, so 37 letters make
    // exactly 50 and are stored, while 38 make 51 and are skipped. In bytes the accepted name is
    // already 87 long.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int imported, skipped;
    } cases[] = {
        {"already stored", {"clerk1@velmora.test", "clerk2@velmora.test"}, 1, 1},
        {"a group's name", {"Drivers"}, 0, 1},
        {"twice in the list", {"bob@velmora.test", "bob@velmora.test"}, 1, 1},
        {"blank, separator, control", {"  ", "a|b@velmora.test", "c\nd@velmora.test"}, 0, 3},
        {"too long", {std::string(40, 'x') + "@velmora.test"}, 0, 1},
        {"fifty Arabic characters", {arabic(37) + "@velmora.test"}, 1, 0},
        {"fifty-one", {arabic(38) + "@velmora.test"}, 0, 1},
        {"nothing", {}, 0, 0},
    };
    // The cases run on one database without a reset, so a name imported by one stays stored for
    // those after it. New cases need names of their own, and the total below has to follow.
    for (const auto& c : cases) {
        auto r = ImportDirectoryUsers(*session, 2, 1, c.names);
        EXPECT_EQ(r.imported, c.imported) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
    }
    EXPECT_EQ(Users().size(), 4u);  // clerk1, clerk2, bob, the Arabic name
}

TEST_P(UserImportTest, OnlyAGroupTakesUsers) {
    auto before = test::Snapshot(conn());
    // 2 is a user and not a group, 99 is not stored, and 0 and -1 are no group numbers; 0 is also
    // what a group's own Parent_id holds.
    for (std::int32_t group : {2, 99, 0, -1}) {
        EXPECT_THROW(ImportDirectoryUsers(*session, 2, group, {"zed@velmora.test"}), ImportRefused)
            << group;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);
}

TEST_P(UserImportTest, AFailureAtAnyStatementStoresNobody) {
    test::FaultyDatabase faulty(info());
    library::Tr27AdoConnection failing(info());
    // Opening happens before the loop, so the statements made to fail are those of the import.
    failing.Open();
    const auto before = test::Snapshot(conn());
    // The first function is the import under test, the second checks the database after a step
    // that failed. The import finally runs through without a fault, which is why its result is
    // still stored after the loop.
    int steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] {
            auto r = ImportDirectoryUsers(failing, 2, 1, {"ann@velmora.test", "bo@velmora.test"});
            EXPECT_EQ(r.imported, 2);
        },
        [&](int step) {
            // A failing log row either leaves the import standing without it or (where the
            // engine voids the transaction) takes it all back: never a part.
            const auto failed = faulty.fault.FailedSql();
            if (failed.find("secLog") != std::string::npos ||
                failed.find("user_log") != std::string::npos) {
                // One user means that clerk1 is alone and the import was taken back; three means
                // that both new users stand without a log row.
                const auto stored = Users().size();
                EXPECT_TRUE(stored == 1u || stored == 3u) << "step " << step << ": " << stored;
                // Removes what a surviving import stored, numbers 8 and up, so that the comparison
                // below holds and the next step starts from the same rows.
                conn().execute("DELETE FROM secUsersList WHERE User_id > 7");
                conn().execute("DELETE FROM secUsers WHERE User_id > 7");
                conn().execute("DELETE FROM secLog");
            }
            EXPECT_EQ(test::Snapshot(conn()), before)
                << "step " << step << ": " << faulty.fault.FailedSql();
        });
    // Guards against a loop that ends early and would have tested hardly anything.
    EXPECT_GT(steps, 8);
    // The closing run without a fault adds two users to clerk1 and writes the single log row.
    EXPECT_EQ(Users().size(), 3u);
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM secLog").scalar().asInt(), 1);
}

// Both imports lock the users store: every user gets a number of its own.
TEST_P(UserImportTest, TwoImportsAtOnceNumberApart) {
    auto names = [](char who) {
        std::vector<std::string> out;
        for (int i = 0; i < 6; ++i) out.push_back(std::string(1, who) + std::to_string(i) + "@d");
        return out;
    };
    // Sized before the threads start, so each thread writes to its own element and the vector is
    // not resized meanwhile.
    std::vector<ImportResult> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // opens its own connection, so the two imports meet in the database.
        threads.emplace_back([&, t] {
            library::Tr27AdoConnection own(info());
            own.Open();
            results[static_cast<std::size_t>(t)] =
                ImportDirectoryUsers(own, 2, t == 0 ? 1 : 7, names(t == 0 ? 'a' : 'b'));
        });
    }
    // Both threads must end before their results are read.
    for (auto& th : threads) th.join();
    EXPECT_EQ(results[0].imported, 6);
    EXPECT_EQ(results[1].imported, 6);
    std::set<std::int64_t> ids;
    for (auto& [name, u] : Users()) ids.insert(u.id);
    // Twelve new users and clerk1 make 13 different numbers. With 19 as the highest, which is 7 +
    // 12, the new ones fill 8 to 19 without a gap.
    EXPECT_EQ(ids.size(), 13u);
    EXPECT_EQ(*ids.rbegin(), 19);
}

VELMORA_ON_BOTH_ENGINES(UserImportTest);

}  // namespace
}  // namespace velmora::security
