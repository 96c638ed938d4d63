/*
 * Checks the rows that user actions leave in secLog, whether they come from logins and account
 * changes or from direct calls, and how they are read and cleared by date range. The fixture
 * freezes the log's clock, so times are predictable and several writes by one user collide on the
 * same second; each must then move on to the next free one. Most tests write first and then
 * compare the table, flattened to text by the fixture, with the exact rows expected. The clock is
 * set apart from any connection, so it has to be reset after each test.
 */
#include "core/UserActionLog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "platform/crypto/Secrets.h"
#include "security/UserSecurity.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using security::ToTransportForm;

// A local moment, as the log stamps rows.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so January 2026 is stored as 126 and 0.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // -1 lets mktime work out whether daylight saving applies; the 0 left by the initializer would
    // shift summer times by an hour in zones that have it.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Group 1 with the admin (2, password "secret") and the clerk (3); the clock stands still.
class UserActionLogTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
        // The password goes in hashed because the login test supplies the plain one. User 9 is
        // left out on purpose: a later test needs log rows whose user doesn't exist.
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES "
            "(1, 0, 'admins', '', 63), (2, 1, 'admin', ?, 63), (3, 1, 'clerk', '', 0)",
            {crypto::HashPassword("secret")});
        Freeze(At(2026, 1, 10, 9, 15, 30));
    }
    void TearDown() override {
        // An empty function drops the frozen clock, which would otherwise carry over into later
        // tests of the same process.
        SetUserLogClock({});
        BothEngines::TearDown();
    }
    static void Freeze(std::chrono::system_clock::time_point at) {
        // The lambda outlives this call, so it holds the moment by value; a reference to the
        // parameter would dangle.
        SetUserLogClock([at] { return at; });
    }
    // "date time user kind remark", oldest first.
    std::vector<std::string> Rows(const std::string& where = "1 = 1") {
        std::vector<std::string> out;
        // The condition is spliced in as SQL, so pass literals only. Times are numbers without
        // leading zeros: 09:15:30 reads 91530 and midnight reads 0. User_id settles the order when
        // two users share a second.
        auto r = conn().query(
            "SELECT Log_date, Log_time, User_id, Sec_ID, OP_Remarks FROM secLog WHERE " + where +
            " ORDER BY Log_date, Log_time, User_id");
        for (auto& row : r.rows) {
            out.push_back(row[0].asText() + " " + row[1].asText() + " " + row[2].asText() + " " +
                          row[3].asText() + " " + row[4].asText());
        }
        return out;
    }
};

TEST_P(UserActionLogTest, TheStoreLogsLoginsAndChangesAsTheActingUser) {
    library::Tr27AdoConnection session(info());
    session.Open();
    security::TUserSecurity store(session);
    std::int32_t id = 0;
    // The order of these attempts fixes the order of the rows expected below. The last login is an
    // ASSERT because the account change that follows is logged under the user it logs in.
    EXPECT_FALSE(store.Login_User(ToTransportForm("admin"), ToTransportForm("wrong"), id));
    EXPECT_FALSE(store.Login_User(ToTransportForm("nobody"), ToTransportForm("x"), id));
    ASSERT_TRUE(store.Login_User(ToTransportForm("admin"), ToTransportForm("secret"), id));

    TzSecUserInfo clerk;
    clerk.User_id = 3;
    clerk.User_name = "clerk";
    clerk.secUser.CanViewUserLog = true;
    std::string userText, rightsText;
    UserInfoToText(clerk, {{"Cust_List", "", "", true, false, false, false}}, userText, rightsText);
    // User 3 is the one changed, yet the row belongs to user 2, who made the change; the clerk
    // appears just in the remark, as 3:clerk.
    ASSERT_TRUE(store.UpdateAccountInfo(3, ToTransportForm(userText), ToTransportForm(rightsText)));

    // One second, three rows of the admin: each takes the next free second. The unknown
    // name has nobody to be listed under and leaves no row.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "20260110 91530 2 2 Log in Failed of User Name :admin",
                          "20260110 91531 2 1 Log in  success of User Name :admin",
                          "20260110 91532 2 4 3:clerk",
                      }));
}

TEST_P(UserActionLogTest, RowsOfOneSecondAreAllKeptAcrossMidnight) {
    // Two seconds before midnight, the first write takes 235958. The second finds that and the
    // seeded 235959 taken, so it rolls over to second 0 of the next day, and the third takes
    // second 1.
    Freeze(At(2026, 1, 10, 23, 59, 58));
    // No remark is given here, which is why the expected text of the 235959 row ends in a blank.
    conn().execute(
        "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID) VALUES (20260110, 235959, 3, "
        "1), (20260110, 235958, 2, 1)");
    for (int i = 0; i < 3; ++i) LogUserAction(conn(), 3, UserLogKind::UserSaved, "r");
    EXPECT_EQ(Rows("User_id = 3"), (std::vector<std::string>{
                                       "20260110 235958 3 3 r",
                                       "20260110 235959 3 1 ",
                                       "20260111 0 3 3 r",
                                       "20260111 1 3 3 r",
                                   }));
    // Another user's row in that second takes nothing from this one.
    EXPECT_EQ(Rows("User_id = 2").size(), 1u);
}

TEST_P(UserActionLogTest, RemarksAreCutToWholeCharacters) {
    struct Case {
        const char* what;
        std::string remark;
        std::string stored;
    };
    std::string arabic;
    for (int i = 0; i < 120; ++i) arabic += "ع";
    std::string kept;
    for (int i = 0; i < 100; ++i) kept += "ع";
    // The long remark shrinks from 240 bytes to 200 without splitting a letter. An invalid byte is
    // stored as U+FFFD, the bytes EF BF BD. The literals are broken before "b" because b is a hex
    // digit and would be read as part of the escape.
    const Case cases[] = {
        {"short", "saved", "saved"},
        {"120 two-byte characters", arabic, kept},
        {"a byte that is no character",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the query below has a single row to read.
        conn().execute("DELETE FROM secLog");
        LogUserAction(conn(), 2, UserLogKind::UserSaved, c.remark);
        EXPECT_EQ(conn().query("SELECT OP_Remarks FROM secLog").scalar().asText(), c.stored);
    }
}

// Writers of one user in one second, on connections of their own, lose no row.
TEST_P(UserActionLogTest, ConcurrentWritersKeepEveryRow) {
    // With the clock frozen, all 24 rows aim at 91530 and must spread out to 91553, so counting
    // distinct times also counts the rows kept.
    constexpr int kThreads = 3, kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            auto c = db::connect(info());
            for (int i = 0; i < kEach; ++i) LogUserAction(*c, 2, UserLogKind::Login, "x");
        });
    }
    // The threads use this test's locals by reference and must end before the count is taken.
    for (auto& t : threads) t.join();
    EXPECT_EQ(conn().query("SELECT COUNT(DISTINCT Log_time) FROM secLog").scalar().asInt(),
              kThreads * kEach);
}

// A log row that cannot be written neither throws nor spoils the caller's transaction; a
// row written inside it goes with it.
TEST_P(UserActionLogTest, InsideATransactionTheRowFollowsTheCaller) {
    test::ModuleHarness h;
    h.database = info();
    h.user = test::TestUser{.id = 2, .name = "admin"};
    auto page = h.Page();
    h.Run(*page, [] {
        auto& conn = UniMainModule().Conn;
        library::Tr27AdoConnection::TransactionScope scope(conn);
        // With the table renamed away, the log insert is bound to fail inside the open
        // transaction. On an engine that aborts a transaction after a failed statement, the
        // Branches insert below would fail too unless LogUserAction contains the damage.
        conn.CheckedExecute("ALTER TABLE secLog RENAME TO seclog_away");
        LogUserAction(conn, 2, UserLogKind::UserSaved, "lost");
        conn.CheckedExecute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (7, 'a', 'b')");
        // Renamed back before the commit, as the checks that follow read secLog again.
        conn.CheckedExecute("ALTER TABLE seclog_away RENAME TO secLog");
        scope.Commit();
    });
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM Branches WHERE Branch_id = 7").scalar().asInt(),
              1);
    EXPECT_TRUE(Rows().empty());
    // The lost row still leaves a trace in the application log; kind 3 is the number stored for
    // UserSaved.
    EXPECT_NE(h.AppLog().find("User log row not written (user 2, kind 3)"), std::string::npos);

    h.Run(*page, [] {
        auto& conn = UniMainModule().Conn;
        // This scope ends without Commit, so the log row is undone along with the rest of the
        // transaction.
        library::Tr27AdoConnection::TransactionScope scope(conn);
        LogUserAction(conn, 2, UserLogKind::UserSaved, "rolled back");
    });
    EXPECT_TRUE(Rows().empty());
}

TEST_P(UserActionLogTest, ReadingAndClearingTakeOneUsersRange) {
    conn().execute(
        "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
        "(20240130, 100000, 3, 1, 'before'), (20240131, 80000, 3, 1, 'first day'), "
        "(20240201, 90000, 3, 1, 'inside'), (20240205, 70000, 3, 1, 'last day'), "
        "(20240206, 10000, 3, 1, 'after'), (20240201, 90000, 2, 1, 'the admin'), "
        "(20240201, 90000, 9, 1, 'gone user')");
    struct Case {
        std::int32_t from, to;
        std::vector<std::string> remarks;
    };
    // A 0 leaves that end of the range open, and both end days are included whatever the time. A
    // range whose start is after its end gives nothing.
    const Case cases[] = {
        {0, 0, {"before", "first day", "inside", "last day", "after"}},
        {20240201, 0, {"inside", "last day", "after"}},
        {0, 20240131, {"before", "first day"}},
        {20240131, 20240205, {"first day", "inside", "last day"}},
        {20240205, 20240131, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        std::vector<std::string> got;
        auto rows = ReadUserLog(conn(), 3, c.from, c.to);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            got.push_back(rows.at(r, "OP_Remarks").asText());
            EXPECT_EQ(rows.at(r, "User_name").asText(), "clerk");
        }
        EXPECT_EQ(got, c.remarks);
    }
    // User 9 has a log row but no entry in secUsers, so reading yields nothing even though the row
    // is in the table.
    EXPECT_EQ(ReadUserLog(conn(), 9, 0, 0).size(), 0u) << "a user who is gone";

    // The last argument is the user who clears, and the result is the number of rows removed. The
    // reversed range removes none; the second call removes first day, inside and last day.
    EXPECT_EQ(ClearUserLog(conn(), 3, 20240205, 20240131, 2), 0);
    EXPECT_EQ(ClearUserLog(conn(), 3, 20240131, 20240205, 2), 3);
    // Clearing writes log rows of its own, which the filter keeps out of this comparison. Rows of
    // other users inside the range must survive.
    EXPECT_EQ(
        Rows("OP_Remarks NOT LIKE 'Log of%'"),
        (std::vector<std::string>{"20240130 100000 3 1 before", "20240201 90000 2 1 the admin",
                                  "20240201 90000 9 1 gone user", "20240206 10000 3 1 after"}));
    // Both clearings are logged under user 2, even the one that removed nothing, and the second
    // moves on to 91531 because the first holds 91530.
    EXPECT_EQ(Rows("Sec_ID = 8"),
              (std::vector<std::string>{
                  "20260110 91530 2 8 Log of user 3 cleared from 20240205 to 20240131, 0 rows",
                  "20260110 91531 2 8 Log of user 3 cleared from 20240131 to 20240205, 3 rows"}));
}

VELMORA_ON_BOTH_ENGINES(UserActionLogTest);

}  // namespace
}  // namespace velmora::core
