/*
 * Checks the user store by what each call returns and by what it leaves in the tables. The fixture
 * creates the schema and seeds rows through conn(), while the store under test works on a second
 * connection to the same database, so the assertions read what another connection can see. Tests
 * of refusals and forced failures take a Tables() snapshot first and compare it afterwards. Names
 * and passwords are put into transport form by the helpers where the store expects it. The last
 * line instantiates the TEST_P cases; the two plain TEST cases need no database.
 */
#include "security/UserSecurity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "support/failing_connection.h"
#include "support/scratch.h"

namespace velmora::security {
namespace {

using library::Tr27AdoConnection;

// One bit of Features. A user row that has it counts as a rights editor, and the store refuses
// changes that would leave no such user.
constexpr int kEditRights = 16;
// All six feature bits: 1 + 2 + 4 + 8 + 16 + 32 = 63, one for each TRUE/FALSE field at the end of
// the user text.
constexpr int kAllGroupRights = 63;

class UserSecurityTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be tested again here before conn() is used.
        if (IsSkipped() || HasFailure()) return;
        core::schema::CreateSchema(conn());
        session = std::make_unique<Tr27AdoConnection>(info());
        session->Open();
        store = std::make_unique<TUserSecurity>(*session);
    }
    void TearDown() override {
        // The store was built on *session, so it has to go before the connection does.
        store.reset();
        session.reset();
        BothEngines::TearDown();
    }

    // Writes the row directly, past the store's own checks. A parent of 0 makes a group, and any
    // other value makes a user of that group. The password is stored exactly as given, so a caller
    // passes a hash, an EncodeLetters value or an empty text to choose the kind of account.
    void Row(int id, int parent, const std::string& name, const std::string& pass = "",
             int features = kAllGroupRights) {
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
            "VALUES (?, ?, ?, ?, ?)",
            {id, parent, name, pass, features});
    }
    // Features holds four bits here, the lowest being the first flag in the rights text: 15 sets
    // all four, and 1 | 4 reads back as TRUE, FALSE, TRUE, FALSE.
    void Right(int user, int secId, const std::string& key, int features = 15) {
        conn().execute(
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, ?)",
            {user, secId, key, features});
    }
    std::string Stored(int id) {
        return conn()
            .query("SELECT User_pass FROM secUsers WHERE User_id = ?", {id})
            .scalar()
            .asText();
    }
    // Returns the first value of the result as an integer, so it also serves to read a single
    // column such as Features or Parent_id, not just COUNT(*).
    std::int64_t Count(const std::string& sql, const db::Params& p = {}) {
        return conn().query(sql, p).scalar().asInt();
    }
    // Login as the form makes it: both texts in transport form.
    bool Login(const std::string& name, const std::string& pass, std::int32_t& id,
               bool directory = false) {
        return store->Login_User(ToTransportForm(name), ToTransportForm(pass), id, directory);
    }
    // The user text the administration screens send, in transport form.
    static std::string UserText(int id, const std::string& name, int features) {
        core::TzSecUserInfo u;
        u.User_id = id;
        u.User_name = name;
        core::DecodeUserFeatures(features, u);
        std::string userText, rightsText;
        // The rights list is empty and rightsText is dropped; tests that need rights write that
        // text by hand.
        core::UserInfoToText(u, {}, userText, rightsText);
        return ToTransportForm(userText);
    }
    // Flattens the rows into strings of the form table:row, so one comparison covers all three
    // tables. secLog is left out, so a new log entry does not count as a change.
    std::vector<std::string> Tables() {
        auto s = test::Snapshot(conn(), {"secUsers", "secUsersList", "Branch_user"});
        std::vector<std::string> all;
        for (auto& [t, rows] : s)
            for (auto& r : rows) all.push_back(t + ":" + r);
        return all;
    }

    // Declared before the store, so that it is destroyed after it even when TearDown has not reset
    // them.
    std::unique_ptr<Tr27AdoConnection> session;
    std::unique_ptr<TUserSecurity> store;
};

TEST(TransportForm, GivesEveryCharacterBack) {
    // The control character sample has nine characters; the length of 10 takes in the terminating
    // NUL as well, so a zero byte must survive the round trip. The last sample checks that a
    // percent sequence in the text is not decoded on the way back.
    const std::string texts[] = {"",
                                 "Admin",
                                 "ali@corp.example",
                                 "100%|a+b c;--'\"",
                                 "كلمة سر ١٢٣",
                                 std::string("tab\there\x01", 10),
                                 "%41 stays %41"};
    for (const auto& t : texts) {
        auto carried = ToTransportForm(t);
        // An empty carried text passes too, because find_first_not_of finds nothing in it.
        EXPECT_EQ(carried.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos) << t;
        EXPECT_EQ(FromTransportForm(carried), t);
    }
}

TEST(StorableUserName, RefusesSeparatorsAndControls) {
    // The bar separates the fields of the user text, so a name containing one would shift every
    // field after it. The sample with a NUL needs its explicit length of 3, since a plain literal
    // would end at the zero byte and become just "a".
    struct Case {
        std::string name;
        bool storable;
    } cases[] = {{"Admin", true},  {"ali@corp", true}, {"محمد علي", true},
                 {"", false},      {"   ", false},     {"a|b", false},
                 {"a\nb", false},  {"a\rb", false},    {std::string("a\0b", 3), false},
                 {"a\x7f", false}, {"tab\t", false}};
    for (const auto& c : cases) EXPECT_EQ(IsStorableUserName(c.name), c.storable) << c.name;
}

TEST_P(UserSecurityTest, PasswordMatrix) {
    // The group gets a real hash, so the refusal of "Admins" with its correct password shows that
    // a group row cannot log in, not that the password failed.
    Row(1, 0, "Admins", crypto::HashPassword("group-pass"));
    Row(2, 1, "alice", crypto::HashPassword("Right-Pass1"));
    // The only try on this row differs from the stored password in letter case alone. It must fail
    // and must leave the old encoding in place.
    Row(3, 1, "legacy", library::EncodeLetters("Old;Pass"));
    // An empty stored password admits the user only when the directory flag is set and the typed
    // password is empty too; the three cases for this row change one of these at a time.
    Row(4, 1, "dom@corp", "");
    Row(5, 1, "arabic", crypto::HashPassword("كلمة سر١"));
    Row(6, 1, "weekend", crypto::HashPassword("Weekend1"));
    Row(7, 1, "semi", crypto::HashPassword("a;b end--"));
    struct Case {
        const char* what;
        std::string name, pass;
        bool directory;
        int id;  // 0: refused
    } cases[] = {
        {"hash, right", "alice", "Right-Pass1", false, 2},
        {"hash, wrong", "alice", "Wrong-Pass1", false, 0},
        {"hash, other case", "alice", "right-pass1", false, 0},
        {"hash, empty", "alice", "", false, 0},
        {"name in other case", "ALICE", "Right-Pass1", false, 0},
        {"legacy, wrong", "legacy", "old;pass", false, 0},
        {"empty stored, directory verified", "dom@corp", "", true, 4},
        {"empty stored, no directory check", "dom@corp", "", false, 0},
        {"empty stored, a password typed", "dom@corp", "x", true, 0},
        {"unknown name", "nobody", "Right-Pass1", false, 0},
        {"a group's name", "Admins", "group-pass", false, 0},
        {"Arabic password", "arabic", "كلمة سر١", false, 5},
        {"SQL word in password", "weekend", "Weekend1", false, 6},
        {"';' and '--' in password", "semi", "a;b end--", false, 7},
        {"quote in name", "alice' or '1'='1", "Right-Pass1", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a refused login sets the id to 0 itself instead of leaving
        // the caller's value alone.
        std::int32_t id = -1;
        EXPECT_EQ(Login(c.name, c.pass, id, c.directory), c.id != 0) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
    // The Boolean form the screens call.
    EXPECT_TRUE(store->Login_User(ToTransportForm("alice"), ToTransportForm("Right-Pass1")));
    EXPECT_EQ(Stored(3), library::EncodeLetters("Old;Pass")) << "a wrong try changed nothing";
}

TEST_P(UserSecurityTest, LegacyValueIsReplacedByAHashAtItsLogin) {
    Row(1, 0, "Staff");
    Row(2, 1, "old", library::EncodeLetters("Secret#9"));
    std::int32_t id = 0;
    ASSERT_TRUE(Login("old", "Secret#9", id));
    EXPECT_EQ(id, 2);
    // Read after the first login. The successful and the failed login that follow must both leave
    // this exact text in the column.
    const auto stored = Stored(2);
    EXPECT_TRUE(crypto::IsPasswordHash(stored)) << stored;
    EXPECT_TRUE(Login("old", "Secret#9", id));
    EXPECT_FALSE(Login("old", "secret#9", id));
    EXPECT_EQ(Stored(2), stored) << "a current hash is kept";
}

TEST_P(UserSecurityTest, AccountTextsByNameAndById) {
    Row(1, 0, "Staff");
    // Features is 16 + 1 = 17, which sets the first and the fifth of the six flags in the text
    // expected below.
    Row(2, 1, "bob", "", kEditRights | 1);
    Right(2, 1, "Cust_List", 1 | 4);
    Right(2, 2, "Veh_List", 15);
    Row(3, 1, "carol");
    std::string user, rights;
    store->GetAccountInfo("bob", user, rights);
    EXPECT_EQ(user, "0|2|bob|1|TRUE|FALSE|FALSE|FALSE|TRUE|FALSE");
    // Each right takes five fields, its key and four flags. The value 5 gives TRUE, FALSE, TRUE,
    // FALSE and 15 gives four times TRUE.
    EXPECT_EQ(rights, "Cust_List|TRUE|FALSE|TRUE|FALSE|Veh_List|TRUE|TRUE|TRUE|TRUE");
    std::string user2, rights2;
    store->GetAccountInfo(2, user2, rights2);
    EXPECT_EQ(user2, user);
    EXPECT_EQ(rights2, rights);

    // Both strings still hold bob's texts here, so an empty rights text proves that the call
    // overwrites its outputs. The unknown name after it must clear carol's user text in the same
    // way.
    store->GetAccountInfo("carol", user, rights);
    EXPECT_EQ(rights, "") << "no rights rows";
    store->GetAccountInfo("nobody", user, rights);
    EXPECT_EQ(user + rights, "");

    // Unlike GetAccountInfo, this call returns both texts in transport form, and the fourth field
    // of the user text is 0 where the other gave 1.
    store->GetUserInfo(2, user, rights);
    EXPECT_EQ(FromTransportForm(user), "0|2|bob|0|TRUE|FALSE|FALSE|FALSE|TRUE|FALSE");
    EXPECT_EQ(FromTransportForm(rights), rights2);
}

TEST_P(UserSecurityTest, RightsRewriteReplacesOrKeeps) {
    Row(1, 0, "Staff");
    Row(2, 1, "bob", "", 1);
    // Five old rows against three new ones: a rewrite that only overwrote by Sec_ID would leave
    // rows 4 and 5 behind.
    for (int i = 1; i <= 5; ++i) Right(2, i, "Old" + std::to_string(i));
    // The text ends with a separator, which must not produce a fourth, empty right. Read as bits,
    // the flags give A = 1, B = 2 and C = 15.
    const std::string three =
        "A|TRUE|FALSE|FALSE|FALSE|B|FALSE|TRUE|FALSE|FALSE|C|TRUE|TRUE|TRUE|TRUE|";
    ASSERT_TRUE(store->UpdateAccountInfo(2, UserText(2, "bobby", 5), ToTransportForm(three)));
    auto rows = conn().query(
        "SELECT Sec_ID, Sec_name, Features FROM secUsersList WHERE User_id = 2 ORDER BY Sec_ID");
    ASSERT_EQ(rows.size(), 3u);
    const std::pair<const char*, int> want[] = {{"A", 1}, {"B", 2}, {"C", 15}};
    for (std::size_t i = 0; i < 3; ++i) {
        // The new rows are numbered from 1 in the order of the text.
        EXPECT_EQ(rows.at(i, "Sec_ID").asInt(), static_cast<int>(i) + 1);
        EXPECT_EQ(rows.at(i, "Sec_name").asText(), want[i].first);
        EXPECT_EQ(rows.at(i, "Features").asInt(), want[i].second);
    }
    EXPECT_EQ(Count("SELECT Features FROM secUsers WHERE User_id = 2"), 5);
    EXPECT_EQ(Count("SELECT Parent_id FROM secUsers WHERE User_id = 2"), 1) << "group kept";

    // A blank rights text changes the user row only.
    ASSERT_TRUE(store->UpdateAccountInfo(2, UserText(2, "bob", 1), ""));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2"), 3);
}

TEST_P(UserSecurityTest, NamesThatCannotBeStoredAreRefusedWhereWritten) {
    Row(1, 0, "Staff");
    Row(2, 1, "bob");
    Right(2, 1, "A");
    const auto before = Tables();
    for (const std::string name : {"b|ob", "bob\n", "", "\x1b[31m"}) {
        // The rights text is valid, so only the name can cause the refusal, and the comparison
        // after the loop shows that the rights were not rewritten either.
        EXPECT_FALSE(store->UpdateAccountInfo(2, UserText(2, name, 1),
                                              ToTransportForm("X|TRUE|TRUE|TRUE|TRUE")))
            << name;
        // No row has id 9 and no stored name matches, so the refusal comes from the name's own
        // characters and not from a clash.
        EXPECT_FALSE(store->IsUserNameValid(9, name)) << name;
    }
    EXPECT_EQ(Tables(), before);
}

TEST_P(UserSecurityTest, UserNamesAreUniqueOverGroupsAndUsers) {
    Row(1, 0, "Staff");
    Row(2, 1, "bob");
    // The id is that of the row being edited, and that row does not clash with itself: "bob" is
    // free for 2 but taken for 3. Group names count as well, so "Staff" is refused to a user.
    struct Case {
        int id;
        std::string name;
        bool valid;
    } cases[] = {{3, "Staff", false},
                 {3, "bob", false},
                 {2, "bob", true},
                 {1, "Staff", true},
                 {3, "carol", true}};
    for (const auto& c : cases) EXPECT_EQ(store->IsUserNameValid(c.id, c.name), c.valid) << c.name;
}

TEST_P(UserSecurityTest, RightsRewriteIsAllOrNothing) {
    Row(1, 0, "Staff");
    Row(2, 1, "bob", "", kAllGroupRights);
    // The save takes the edit right from bob (63 to 1). Carol keeps it, otherwise the store would
    // refuse the save as removing the last rights editor.
    Row(3, 1, "carol", "", kAllGroupRights);
    for (int i = 1; i <= 3; ++i) Right(2, i, "Old" + std::to_string(i));
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection own(info());
    own.Open();
    TUserSecurity faultyStore(own);
    const auto before = Tables();
    // The save is repeated with the failure moved on by one statement each time, until a run gets
    // through. The lambda with the step number checks the tables after a failed run; the counts at
    // the end belong to the run that succeeded.
    int steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] {
            // A plain false is turned into an exception so that a refusal cannot pass for a
            // completed save.
            if (!faultyStore.UpdateAccountInfo(2, UserText(2, "bob2", 1),
                                               ToTransportForm("A|TRUE|TRUE|TRUE|TRUE|B|TRUE|"
                                                               "FALSE|FALSE|FALSE")))
                throw std::runtime_error("refused");
        },
        [&](int step) {
            EXPECT_EQ(Tables(), before) << "step " << step << ": " << faulty.fault.FailedSql();
            // The same connection is used for the next attempt, so a failed one must not leave its
            // transaction open.
            EXPECT_FALSE(own.InTransaction());
        });
    EXPECT_GE(steps, 5);  // read, update, delete, two inserts
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'bob2'"), 1);
}

TEST_P(UserSecurityTest, CanDeleteUserTable) {
    // 1 Staff: bob (the only rights editor), carol; 4 Empty group; 5 Solo: dave.
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, const char*, int>> rows;  // id, parent, name, features
        int id;
        bool isRoot;
        bool deletable;
    } cases[] = {
        {"only user of the system", {{1, 0, "G", 63}, {2, 1, "u", 63}}, 2, false, false},
        {"group with one user", {{1, 0, "G", 63}, {2, 1, "u", 63}}, 1, true, false},
        {"empty group", {{1, 0, "G", 63}, {2, 1, "u", 63}, {3, 0, "E", 0}}, 3, true, true},
        {"one of two users", {{1, 0, "G", 63}, {2, 1, "u", 63}, {3, 1, "v", 63}}, 3, false, true},
        {"last rights editor", {{1, 0, "G", 63}, {2, 1, "u", 63}, {3, 1, "v", 1}}, 2, false, false},
        {"not an editor", {{1, 0, "G", 63}, {2, 1, "u", 63}, {3, 1, "v", 1}}, 3, false, true},
    };
    for (const auto& c : cases) {
        // The cases reuse the same ids, so each one starts from an empty table.
        conn().execute("DELETE FROM secUsers");
        for (auto& [id, parent, name, f] : c.rows) Row(id, parent, name, "", f);
        EXPECT_EQ(store->CanDeleteUser(c.id, c.isRoot), c.deletable) << c.what;
    }
    // A count that fails refuses.
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection own(info());
    own.Open();
    TUserSecurity faultyStore(own);
    // The table still holds the rows of the last case, in which user 3 may be deleted. A refusal
    // here can therefore only come from the failing statement, tried as the first and then as the
    // second.
    for (int step = 1; step <= 2; ++step) {
        faulty.fault.FailAt(step);
        EXPECT_FALSE(faultyStore.CanDeleteUser(3, false)) << step;
    }
    // Zero switches the fault off; the same call now succeeds, which confirms that the refusals
    // above came from the failures.
    faulty.fault.FailAt(0);
    EXPECT_TRUE(faultyStore.CanDeleteUser(3, false));
}

TEST_P(UserSecurityTest, DeletingAUserTakesItsRightsAndBranches) {
    Row(1, 0, "G");
    Row(2, 1, "u");
    Row(3, 1, "v");
    Right(2, 1, "A");
    Right(3, 1, "A");
    Right(3, 2, "B");
    conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 3), (2, 3), (1, 2)");
    ASSERT_TRUE(store->DeleteUser(3, false));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_id = 3"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 3"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Branch_user WHERE User_id = 3"), 0);
    // What remains belongs to user 2: one right and one branch. A delete without a filter on the
    // user would bring these totals to 0.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsersList"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Branch_user"), 1);

    // Refused (last user): nothing goes.
    const auto before = Tables();
    EXPECT_FALSE(store->DeleteUser(2, false));
    EXPECT_EQ(Tables(), before);
}

TEST_P(UserSecurityTest, TheLastRightsEditorKeepsTheRight) {
    // The group's 63 does not make it an editor. Only rows with a parent count, so "admin" is the
    // only one at the start.
    Row(1, 0, "Admins", "", kAllGroupRights);
    Row(2, 1, "admin", "", kAllGroupRights);
    Row(3, 0, "Clerks", "", 1);
    Row(4, 3, "clerk", "", 1);
    const auto before = Tables();
    EXPECT_FALSE(store->UpdateAccountInfo(2, UserText(2, "admin", 1), ""));
    // Overriding writes the value to the users of the group, so 1 would take the right from
    // "admin" just as the direct save above would.
    EXPECT_FALSE(store->OverrideChildrenPremissions(1, 1));
    EXPECT_EQ(Tables(), before);
    // The group's own value is what a 0 takes.
    conn().execute("UPDATE secUsers SET Features = 1 WHERE User_id = 1");
    // The group's own value is now 1, so the 0 resolves to the same loss and is refused. For group
    // 3 the call passes, because its only user was no editor.
    EXPECT_FALSE(store->OverrideChildrenPremissions(1, 0));
    EXPECT_TRUE(store->OverrideChildrenPremissions(3, 0));
    EXPECT_TRUE(store->UpdateAccountInfo(2, UserText(2, "admin", kAllGroupRights), ""));

    // With a second editor either may lose it, but not both.
    EXPECT_TRUE(store->OverrideChildrenPremissions(3, kEditRights));
    EXPECT_TRUE(store->UpdateAccountInfo(2, UserText(2, "admin", 1), ""));
    EXPECT_FALSE(store->UpdateAccountInfo(4, UserText(4, "clerk", 1), ""));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0 AND Features >= 16"), 1);
}

TEST_P(UserSecurityTest, GroupRightsAndUserLog) {
    Row(1, 0, "G", "", 7);
    Row(2, 1, "u", "", kAllGroupRights);
    Row(3, 1, "v", "", 0);
    std::int32_t f = 0;
    EXPECT_EQ(store->GetUserMainPerm(1, f), 7);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(store->GetUserMainPerm(99, f), 0);
    conn().execute(
        "INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (20260101, 1, 2), "
        "(20260105, 1, 3), (20260110, 1, 2)");
    // The start comes first and the end second. Swapped dates are accepted as an empty range: the
    // call returns true and deletes nothing.
    EXPECT_TRUE(store->CLearUserLog(2, 20260110, 20260101));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secLog"), 3) << "end before start";
    // User 2 has rows on exactly the first and the last day, so both must go. The row between them
    // belongs to user 3 and stays.
    EXPECT_TRUE(store->CLearUserLog(2, 20260101, 20260110));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secLog"), 1) << "both ends, that user only";
    EXPECT_EQ(Count("SELECT User_id FROM secLog"), 3);
}

// The administration screens' saves: a failure at any statement leaves the row, its rights
// and the group's users as they were.
TEST_P(UserSecurityTest, DetailSavesAreAllOrNothing) {
    Row(1, 0, "Staff", "", kAllGroupRights);
    Row(2, 1, "bob", crypto::HashPassword("old"), kAllGroupRights);
    Row(3, 1, "carol", "", kAllGroupRights);
    for (int i = 1; i <= 3; ++i) Right(2, i, "Old" + std::to_string(i));
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection own(info());
    own.Open();
    TUserSecurity faultyStore(own);
    const Grantor admin{kAllGroupRights, {}};
    UserDetailsData bob{
        .userId = 2, .name = "bob2", .password = "new", .phone = "555", .features = 1};
    // The first right has flags one and three set, 1 + 4 = 5. The second has none set but is still
    // stored, which is why two rows are expected at the end.
    bob.rights = {{"Cust_List", "", "", true, false, true, false},
                  {"Drivers_List", "", "", false, false, false, false}};
    struct Case {
        const char* what;
        std::function<SaveOutcome()> save;
    };
    // The cases build on one another in the same database: the group save runs last and also
    // reaches the user added by the case before it.
    const Case cases[] = {
        {"user",
         [&] {
             std::int32_t id = 0;
             return faultyStore.SaveUserDetails(bob, admin, id);
         }},
        {"new user",
         [&] {
             std::int32_t id = 0;
             UserDetailsData u{.groupId = 1, .name = "dave", .password = "pw", .features = 1};
             return faultyStore.SaveUserDetails(u, admin, id);
         }},
        {"group",
         [&] {
             std::int32_t id = 0;
             return faultyStore.SaveGroupDetails(1, "Staff2", 21, admin, id);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Tables();
        test::FailEachStatementInTurn(
            faulty.fault, db::DbError::Kind::Other,
            [&] {
                auto outcome = c.save();
                // NameTaken is accepted for the new user. When the log statement fails, "dave" has
                // already been committed, so the next attempt finds the name in use.
                if (outcome != SaveOutcome::Saved && outcome != SaveOutcome::NameTaken) {
                    throw std::runtime_error("refused");
                }
            },
            [&](int step) {
                // The user log is written once the change has been committed.
                if (faulty.fault.FailedSql().find("secLog") != std::string::npos) return;
                EXPECT_EQ(Tables(), before) << "step " << step << ": " << faulty.fault.FailedSql();
                EXPECT_FALSE(own.InTransaction());
            });
    }
    EXPECT_EQ(Stored(2).empty(), false);
    EXPECT_TRUE(crypto::VerifyPassword(Stored(2), "new"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsersList WHERE User_id = 2"), 2);
    EXPECT_EQ(Count("SELECT Features FROM secUsersList WHERE User_id = 2 AND Sec_ID = 1"), 5);
    // The next number after 3. The failed attempts before it used up no numbers.
    EXPECT_EQ(Count("SELECT User_id FROM secUsers WHERE User_name = 'dave'"), 4);
    // Saving the group hands its features to its users: bob, carol and the new dave make three. As
    // 21 = 16 + 4 + 1, they stay rights editors and the save is allowed.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 1 AND Features = 21"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'Staff2'"), 1);
}

// Changes made through a store are logged against the user who logged in through it.
TEST_P(UserSecurityTest, SavesAndDeletesAreLoggedAsTheActingUser) {
    Row(1, 0, "Staff", "", kAllGroupRights);
    Row(2, 1, "bob", crypto::HashPassword("pw"), kAllGroupRights);
    Row(3, 1, "carol", "", kAllGroupRights);
    std::int32_t id = 0;
    // The login makes bob (2) the acting user of this store. The changes below concern carol and
    // the group, so an entry under id 3 or 1 would be wrong.
    ASSERT_TRUE(Login("bob", "pw", id));
    const Grantor admin{kAllGroupRights, {}};
    UserDetailsData carol{
        .userId = 3, .name = "carol", .password = "x", .features = kAllGroupRights};
    std::int32_t saved = 0;
    struct Step {
        const char* what;
        std::function<bool()> run;
        core::UserLogKind kind;
    };
    // The order matters: carol has no rights at first, so the first save changes none; the second
    // adds one to the same captured object; the last step deletes her.
    const Step steps[] = {
        {"user saved unchanged",
         [&] { return store->SaveUserDetails(carol, admin, saved) == SaveOutcome::Saved; },
         core::UserLogKind::UserSaved},
        {"rights changed",
         [&] {
             carol.rights = {{"Cust_List", "", "", true, false, false, false}};
             return store->SaveUserDetails(carol, admin, saved) == SaveOutcome::Saved;
         },
         core::UserLogKind::RightsChanged},
        {"group saved",
         [&] {
             return store->SaveGroupDetails(1, "Staff", kAllGroupRights, admin, saved) ==
                    SaveOutcome::Saved;
         },
         core::UserLogKind::GroupSaved},
        {"user deleted", [&] { return store->DeleteUser(3, false); },
         core::UserLogKind::UserDeleted},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Removes the entries of the login and of earlier steps, so the count below covers this
        // step alone.
        conn().execute("DELETE FROM secLog");
        ASSERT_TRUE(s.run());
        EXPECT_EQ(Count("SELECT COUNT(*) FROM secLog WHERE User_id = 2 AND Sec_ID = ?",
                        {static_cast<int>(s.kind)}),
                  1);
    }
}

// New groups and users drawn by sessions at once share one numbering without a clash.
TEST_P(UserSecurityTest, NewNumbersAreDrawnUnderOneLock) {
    Row(1, 0, "Staff", "", kAllGroupRights);
    constexpr int kEach = 6;
    std::vector<std::thread> threads;
    std::atomic<int> saved{0};
    // Thread 0 adds groups and the other two add users. Both go into secUsers and draw from the
    // same User_id sequence, which is where they could collide.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            Tr27AdoConnection own(info());
            own.Open();
            TUserSecurity s(own);
            for (int i = 0; i < kEach; ++i) {
                std::int32_t id = 0;
                // Thread and loop numbers make each name unique, for example n2_5, so no save can
                // fail on a taken name.
                const std::string name = "n" + std::to_string(t) + "_" + std::to_string(i);
                const auto outcome =
                    t == 0 ? s.SaveGroupDetails(0, name, 1, Grantor{kAllGroupRights, {}}, id)
                           : s.SaveUserDetails(
                                 UserDetailsData{
                                     .groupId = 1, .name = name, .password = "p", .features = 1},
                                 Grantor{kAllGroupRights, {}}, id);
                // Results are gathered in an atomic counter and asserted after the join. An id
                // must be above 1, because "Staff" already has 1.
                if (outcome == SaveOutcome::Saved && id > 1) ++saved;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(saved.load(), 3 * kEach);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers"), 1 + 3 * kEach);
    // 1 + 3 * 6 = 19 rows with 19 as the highest number. A number drawn and lost would push the
    // maximum above the row count.
    EXPECT_EQ(Count("SELECT MAX(User_id) FROM secUsers"), 1 + 3 * kEach);
}

// Without this instantiation the TEST_P cases above would not run.
VELMORA_ON_BOTH_ENGINES(UserSecurityTest);

}  // namespace
}  // namespace velmora::security
