/*
 * Drives the directory import form through a headless page against a live LDAP server and a
 * database, then checks what the form shows and which user rows it writes. The fixture reads the
 * server's details from the environment, seeds the user tables and writes the matching ini
 * section. A test then opens the form, connects, picks a group or account, ticks it into the list
 * and imports, in that order, because a later step works on the lists an earlier one filled. The
 * form, the session's module and the database rows carry state between the steps of a test, and
 * the helpers that return Rows hand back the messages shown, so an empty result means nothing was
 * told.
 */
#include "security/LDapManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "library/R27_Paths.h"
#include "platform/http/headless_driver.h"
#include "platform/settings/ini_file.h"
#include "security/GroupDetails.h"
#include "security/SecLogin.h"
#include "support/module_harness.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

using Rows = std::vector<std::string>;
constexpr const char* kForm = TfrmLDapManager::kFormName;

TEST(DirectoryGroups, TypeNames) {
    // The negative values are signed 32-bit numbers with the top bit set: -2147483646 is
    // 0x80000002 and must give the same name as plain 2. 6 is 2 and 4 together and stays unknown,
    // so the rest is compared as a whole, not bit by bit. "2x" must not pass as 2, and the
    // twenty-digit value does not fit 64 bits.
    struct Case {
        const char* value;
        const char* name;
    } cases[] = {
        {"2", "Global Group"},
        {"4", "Local Group"},
        {"8", "Unknown"},
        {"-2147483646", "Global Group"},
        {"-2147483644", "Local Group"},
        {"-2147483640", "Unknown"},
        {"", "Unknown"},
        {"2x", "Unknown"},
        {"6", "Unknown"},
        {"99999999999999999999", "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupTypeName(c.value), c.name) << c.value;
}

// The test command's directory server (scripts/ldap-test-server.sh) as domain velmora.test,
// and a database whose group 1 has rights rows of its own; clerk1 and clerk2 are imported.
class LDapManagerTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or failure in the base class returns from that function alone, so it has to be
        // looked for here before the connection is used.
        if (IsSkipped() || HasFailure()) return;
        std::istringstream in(std::getenv("VELMORA_TEST_LDAP") ? std::getenv("VELMORA_TEST_LDAP")
                                                               : "");
        for (std::string word; in >> word;) {
            // The split is at the first '=', so a value may hold more of them: "base=dc=a,dc=b"
            // gives the key base and the value dc=a,dc=b. Words are parted by white space, so a
            // value cannot contain any, and a word without '=' is passed over.
            if (auto eq = word.find('='); eq != std::string::npos) {
                server[word.substr(0, eq)] = word.substr(eq + 1);
            }
        }
        // On a CI run a missing server is a failure, so that these tests cannot drop out
        // unnoticed; elsewhere they are skipped. Both macros return from SetUp, which leaves h and
        // page null.
        if (server.empty()) {
            if (std::getenv("CI")) FAIL() << "VELMORA_TEST_LDAP is not set";
            GTEST_SKIP() << "no directory server (VELMORA_TEST_LDAP)";
        }
        // Parent_id 0 marks a group and 1 puts a user into group 1. The highest id is 9, so the
        // first users a test imports get 10 and 11, and the import test counts on that.
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES "
            "(1, 0, 'Front desk', NULL, 20), (2, 1, 'clerk1@velmora.test', '', 20), "
            "(3, 1, 'clerk2@velmora.test', '', 20), (9, 1, 'admin', NULL, 63)");
        // The two rows carry different Features, so a test can tell that a right was copied from
        // the group and not filled in with one default.
        conn().execute(
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
            "(1, 1, 'Cust_List', 1), (1, 2, 'Contracts', 15)");
        h = std::make_unique<test::ModuleHarness>();
        h->database = info();
        const std::string section = "Directory velmora.test";
        // The section name ends in the domain, which is how a typed domain finds its server; one
        // without a section is refused as not configured.
        settings().WriteValues({{section, "URI", server["uri"]},
                                {section, "CAFile", server["ca"]},
                                {section, "BaseDN", server["base"]},
                                {section, "AccountAttribute", "uid"},
                                {section, "ServiceDN", server["reader"]},
                                {section, "ServicePassword", server["readerpw"]},
                                {section, "Timeout", "5"}});
    }
    // Undoes SetUp in reverse: the page came from the harness, so it goes first, and both go
    // before the base fixture's teardown. After a skip both pointers are null and the resets do
    // nothing.
    void TearDown() override {
        page.reset();
        h.reset();
        ScreenTest::TearDown();
    }
    static settings::IniFile settings() {
        return settings::IniFile(library::GetLibraryPaths().IniFileName);
    }
    // The import open for user 9, who may add users unless told otherwise.
    void Open(test::Language language, bool canAddUser = true,
              std::vector<test::TestRight> rights = {}) {
        // The user is set before the page is made, so that the page starts with that user and
        // those rights.
        h->user = test::TestUser{.id = 9, .name = "admin", .rights = std::move(rights)};
        // Replaces the page of an earlier Open, so references to its form or module end here and
        // must be fetched again.
        page = h->Page(language);
        // The right and the form belong to a session, so both lines run inside the page's own
        // through Run; outside it UniMainModule would have no such session to answer for.
        h->Run(*page, [&] {
            core::UniMainModule().UserInfo.secUser.CanAddUser = canAddUser;
            ShowLDapManager();
        });
    }
    // The reference is into the current page's session and holds until the next Open.
    TfrmLDapManager& Form() {
        auto* f = page->CurrentSession().FindForm<TfrmLDapManager>();
        EXPECT_NE(f, nullptr);
        return *f;
    }
    // Connect as the form's fields say; the messages shown.
    Rows Connect(const std::string& domain, bool otherUser = false, const std::string& user = "",
                 const std::string& password = "", bool groups = false) {
        page->Type(kForm, "edtDomain", domain);
        // Both boxes are set on every call, also to off, so a choice from an earlier Connect on
        // the same page does not linger. Setting a box and firing its change event are separate
        // steps, and the form's handler hangs on the event.
        page->Check(kForm, "chbUseOpenObject", otherUser);
        page->Fire(kForm, "chbUseOpenObject", "change");
        // An empty password is typed too, which is how a test asks for the password kept from the
        // connect before.
        if (otherUser) {
            page->Type(kForm, "edtNewUser", user);
            page->Type(kForm, "edtPassword", password);
        }
        page->Check(kForm, "ChShowGroup", groups);
        page->Fire(kForm, "ChShowGroup", "change");
        page->Click(kForm, "btnOk");
        return page->TakeMessageTexts();
    }
    // Takes the first cell of the rows in grid order, so comparing the result checks the sorting
    // as well as the content.
    static Rows Column(const ui::Grid& grid) {
        Rows out;
        for (std::size_t i = 0; i < grid.RowCount(); ++i) out.push_back(grid.Row(i).at(0));
        return out;
    }
    int RowOf(const ui::Grid& grid, const std::string& text) {
        for (std::size_t i = 0; i < grid.RowCount(); ++i) {
            // rfind with position 0 is a prefix test: "Clerks :" matches "Clerks :Unknown". The
            // first match wins; with none, the failure is recorded and -1 returned.
            if (grid.Row(i).at(0).rfind(text, 0) == 0) return static_cast<int>(i);
        }
        ADD_FAILURE() << text << " not listed";
        return -1;
    }
    void OpenGroup(const std::string& name) {
        // The type after the colon depends on the language, so the row is sought by name and colon
        // alone. The colon also keeps a name from matching a longer one that begins with it.
        page->Select(kForm, "lbGroups", RowOf(Form().lbGroups, name + " :"));
        page->Fire(kForm, "lbGroups", "dblclick");
    }
    Rows PickAccount(const std::string& account) {
        page->Select(kForm, "trUser", RowOf(Form().trUser, account));
        page->Fire(kForm, "trUser", "change");
        return page->TakeMessageTexts();
    }
    // Turns a box on and fires its change event. The form may turn the box off again when it
    // refuses, so a caller that cares checks the box afterwards.
    Rows Tick(const std::string& box) {
        page->Check(kForm, box, true);
        page->Fire(kForm, box, "change");
        return page->TakeMessageTexts();
    }
    // "Add to Existing Group", choosing the group by name in the look-up; the messages.
    Rows ImportInto(const std::string& group) {
        page->Click(kForm, "btn_Add_ExistingGr");
        auto told = page->TakeMessageTexts();
        // A refusal comes before the look-up opens, and its message is the result.
        if (!told.empty()) return told;
        auto* search = page->CurrentSession().FindForm<core::TGeneralSearch>();
        // A form can be found in the session and yet be closed, so Showing is checked as well.
        if (!search || !search->Showing()) {
            ADD_FAILURE() << "no look-up";
            return {};
        }
        int row = -1;
        for (std::size_t i = 0; i < search->GValueList.RowCount(); ++i) {
            // Every cell is compared, so the helper does not depend on which column holds the
            // name.
            for (const auto& cell : search->GValueList.Row(i)) {
                if (cell == group) row = static_cast<int>(i);
            }
        }
        EXPECT_GE(row, 0) << group;
        // The look-up is open and nothing is chosen yet: a change made here falls between the
        // check on the button and the check at the save.
        if (beforeChoice) beforeChoice();
        page->Select("GeneralSearch", "GValueList", row);
        page->Click("GeneralSearch", "btnOK");
        return page->TakeMessageTexts();
    }
    Rows StoredNames() {
        Rows out;
        // Parent_id > 0 leaves the groups out. Ordering by id puts the newest user last, which the
        // login test relies on.
        auto rows =
            conn().query("SELECT User_name FROM secUsers WHERE Parent_id > 0 ORDER BY User_id");
        for (auto& r : rows.rows) out.push_back(r[0].asText());
        return out;
    }

    // Read from here are uri, ca, base, reader and readerpw for the settings, and userpw, the
    // password the test accounts bind with. A missing key reads as an empty string.
    std::map<std::string, std::string> server;
    std::function<void()> beforeChoice;  // runs while the look-up is open
    std::unique_ptr<test::ModuleHarness> h;
    // Declared after h, so it is destroyed before the harness even where TearDown did not reset
    // it.
    std::unique_ptr<http::HeadlessDriver> page;
};

// In the order the grid must show them. The last name holds an asterisk, brackets and a backslash,
// which have a meaning in an LDAP filter: they must be escaped in a search and still be shown as
// they are.
const Rows kAllAccounts = {"alice",    "clerk1",  "clerk2", "clerk3",   "clerk4",    "clerk5",
                           "disabled", "expired", "locked", "nogroups", "star*(x)\\"};

TEST_P(LDapManagerTest, ConnectChecksThenListsWhatTheBindMayRead) {
    struct Case {
        const char* what;
        std::string domain;
        bool otherUser;
        std::string user;
        bool rightPassword;
        // Null when no message box is expected, which includes a failed bind: its reason goes to
        // lblmsg instead.
        const char* message;  // English, Arabic below
        const char* arabic;
        bool failedBind;  // lblmsg tells why
        Rows accounts;
    } cases[] = {
        {"blank domain", "  ", false, "", false, "Select a domain", "اختر النطاق", false, {}},
        {"no user name",
         "velmora.test",
         true,
         " ",
         true,
         "User name required",
         "اسم المستخدم مطلوب",
         false,
         {}},
        {"unknown domain",
         "elsewhere.test",
         false,
         "",
         false,
         "This domain is not configured on the server",
         "هذا النطاق غير معرف في اعدادات الخادم",
         false,
         {}},
        {"service account", "velmora.test", false, "", false, nullptr, nullptr, false,
         kAllAccounts},
        {"domain in other case", "VELMORA.TEST", false, "", false, nullptr, nullptr, false,
         kAllAccounts},
        // The directory lets an account read only its own entry.
        {"as alice", "velmora.test", true, "alice", true, nullptr, nullptr, false, {"alice"}},
        {"as alice@domain",
         "velmora.test",
         true,
         "alice@velmora.test",
         true,
         nullptr,
         nullptr,
         false,
         {"alice"}},
        {"wrong password", "velmora.test", true, "alice", false, nullptr, nullptr, true, {}},
        {"user of another domain",
         "velmora.test",
         true,
         "alice@elsewhere.test",
         true,
         nullptr,
         nullptr,
         true,
         {}},
        {"no such account", "velmora.test", true, "nobody", true, nullptr, nullptr, true, {}},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // A new page for each case, so no password or account list is left over from the case
            // before.
            Open(language);
            const std::string password = c.rightPassword ? server["userpw"] : "wrong";
            auto told = Connect(c.domain, c.otherUser, c.user, password);
            if (c.message) {
                EXPECT_EQ(told, Rows{language == test::Arabic ? c.arabic : c.message});
            } else {
                EXPECT_EQ(told, Rows{});
            }
            auto& f = Form();
            EXPECT_EQ(f.lblmsg.Caption().empty(), !c.failedBind) << f.lblmsg.Caption();
            EXPECT_EQ(Column(f.trUser), c.accounts);
            // The form moves on to the second page when accounts were listed and stays on the
            // first otherwise.
            EXPECT_EQ(f.PageControl1.ActivePageIndex(), c.accounts.empty() ? 0 : 1);
            // What was typed in the password box never comes back.
            EXPECT_EQ(f.edtPassword.Text(), "");
            // A reload renders the whole page again, so this covers whatever would be sent to the
            // browser and not just the password box.
            EXPECT_EQ(page->Reload().body.dump().find(server["userpw"]), std::string::npos);
        }
    }
    EXPECT_EQ(h->AppLog().find(server["userpw"]), std::string::npos);
    // Shows that the log does record the connects; without this, the missing password above would
    // prove nothing.
    EXPECT_NE(h->AppLog().find("Directory import, connect"), std::string::npos);
}

TEST_P(LDapManagerTest, AnEmptyPasswordBoxKeepsTheOneOfTheSameAccount) {
    Open(test::English);
    ASSERT_EQ(Connect("velmora.test", true, "alice", server["userpw"]), Rows{});
    EXPECT_EQ(Connect("velmora.test", true, "alice", ""), Rows{});
    EXPECT_EQ(Form().lblmsg.Caption(), "");
    // Another account does not inherit it.
    EXPECT_EQ(Connect("velmora.test", true, "clerk1", ""), Rows{});
    EXPECT_NE(Form().lblmsg.Caption().find("Could not connect"), std::string::npos);
}

TEST_P(LDapManagerTest, GroupsShowTheirTypeDescriptionAndMembers) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        Open(language);
        ASSERT_EQ(Connect("velmora.test", false, "", "", true), Rows{});
        auto& f = Form();
        // The expected type of these four groups, the name GroupTypeName gives to an empty or
        // unrecognised value.
        const std::string unknown = language == test::Arabic ? "غير معروف" : "Unknown";
        EXPECT_EQ(Column(f.lbGroups), (Rows{"Cashiers :" + unknown, "Clerks :" + unknown,
                                            "Drivers :" + unknown, "Mechanics :" + unknown}));
        EXPECT_TRUE(f.lbUsersGroups.Visible());
        struct Case {
            const char* group;
            const char* description;
            Rows members;
        } cases[] = {
            {"Clerks", "Front desk staff", {"clerk1", "clerk2", "clerk3", "clerk4", "clerk5"}},
            {"Drivers", "", {"alice", "star*(x)\\"}},
            {"Mechanics", "", {"clerk1", "clerk2"}},  // members by account name
        };
        // The groups are opened one after another on the same form, so the empty description of
        // Drivers also shows that the text of Clerks was cleared, and the member list must be
        // replaced, not added to.
        for (const auto& c : cases) {
            OpenGroup(c.group);
            EXPECT_EQ(f.lblName.Caption(), c.group);
            EXPECT_EQ(f.lblType.Caption(), unknown);
            EXPECT_EQ(f.edtDesc.Text(), c.description);
            EXPECT_EQ(Column(f.trUser), c.members) << c.group;
        }

        OpenGroup("Clerks");
        EXPECT_EQ(PickAccount("clerk2"), Rows{});
        EXPECT_EQ(f.edtUserName.Text(), "clerk2");
        EXPECT_EQ(f.edtFullName.Text(), "Clerk Number2");
        EXPECT_EQ(f.edtDescription.Text(), "test account");
        EXPECT_FALSE(f.chbAcctDisabled.Checked());
        // clerk2 is a member of two groups, so the account's own list has two rows although it was
        // picked from one of them.
        EXPECT_EQ(Column(f.lbUsersGroups), (Rows{"Clerks :" + unknown, "Mechanics :" + unknown}));
    }
}

TEST_P(LDapManagerTest, AnAccountShowsItsState) {
    struct Case {
        const char* account;
        const char* fullName;
        bool disabled, locked;
    } cases[] = {
        {"alice", "Alice Driver", false, false},
        {"disabled", "Dana Disabled", true, false},
        {"locked", "Lee Locked", false, true},
    };
    Open(test::English);
    ASSERT_EQ(Connect("velmora.test"), Rows{});
    auto& f = Form();
    // Connected without groups, so the list of an account's groups stays hidden; the groups test
    // expects it visible.
    EXPECT_FALSE(f.lbUsersGroups.Visible());
    for (const auto& c : cases) {
        EXPECT_EQ(PickAccount(c.account), Rows{});
        EXPECT_EQ(f.edtUserName.Text(), c.account);
        EXPECT_EQ(f.edtFullName.Text(), c.fullName);
        EXPECT_EQ(f.chbAcctDisabled.Checked(), c.disabled) << c.account;
        EXPECT_EQ(f.chbAcctLockedOut.Checked(), c.locked) << c.account;
    }
}

TEST_P(LDapManagerTest, TheListTakesEachNewAccountOnce) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        Open(language);
        ASSERT_EQ(Connect("velmora.test", false, "", "", true), Rows{});
        OpenGroup("Clerks");
        auto& f = Form();
        // Already imported: refused, the list unchanged.
        PickAccount("clerk1");
        EXPECT_EQ(Tick("chbAddUser"), Rows{language == test::Arabic ? "اسم المستخدم موجود بالفعل"
                                                                    : "User Name Already exist"});
        // The refused tick is taken back, so the box does not claim an account that is not in the
        // list.
        EXPECT_FALSE(f.chbAddUser.Checked());
        EXPECT_EQ(f.List(), Rows{});
        PickAccount("clerk3");
        EXPECT_EQ(Tick("chbAddUser"), Rows{});
        // The list holds the account with its domain, the same form as User_name in the database,
        // which makes the check for existing users a plain comparison.
        EXPECT_EQ(f.List(), Rows{"clerk3@velmora.test"});

        // Five members, two imported, one listed: two more.
        EXPECT_EQ(Tick("chbAddAll"), Rows{});
        EXPECT_EQ(f.List(),
                  (Rows{"clerk3@velmora.test", "clerk4@velmora.test", "clerk5@velmora.test"}));
        EXPECT_EQ(Column(f.chList), f.List());
        // Clearing the box leaves the list as it was; entries go through btn_Delete.
        page->Check(kForm, "chbAddAll", false);
        page->Fire(kForm, "chbAddAll", "change");
        EXPECT_EQ(f.List().size(), 3u);

        // Rows count from 0, so row 1 is clerk4, and clerk3 and clerk5 remain.
        page->Select(kForm, "chList", 1);
        page->Click(kForm, "btn_Delete");
        EXPECT_EQ(f.List(), (Rows{"clerk3@velmora.test", "clerk5@velmora.test"}));
        page->Select(kForm, "chList", 7);  // a row the server does not hold
        page->Click(kForm, "btn_Delete");
        EXPECT_EQ(f.List().size(), 2u);
    }
}

TEST_P(LDapManagerTest, ImportIntoAnExistingGroupTellsWhatItDid) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        // Brings the second language back to the starting rows. It expects ids 10 and 11 again, so
        // the import has to number on from the highest id in the table, which is 9 once these are
        // gone.
        conn().execute("DELETE FROM secUsersList WHERE User_id > 1");
        conn().execute("DELETE FROM secUsers WHERE User_id > 3 AND User_id <> 9");
        Open(language);
        ASSERT_EQ(Connect("velmora.test", false, "", "", true), Rows{});
        OpenGroup("Clerks");
        for (const char* account : {"clerk3", "clerk4", "clerk5"}) {
            PickAccount(account);
            Tick("chbAddUser");
        }
        // Imported by someone else while listed: skipped at the save.
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (4, 1, "
            "'clerk5@velmora.test')");
        EXPECT_EQ(
            ImportInto("Front desk"),
            Rows{language == test::Arabic ? "تم استيراد 2، وتم تخطي 1" : "2 imported, 1 skipped"});
        // Sorted by id: 2, 3, then 4 for the row inserted above, 9 for admin, and 10 and 11 for
        // the two imports.
        EXPECT_EQ(StoredNames(),
                  (Rows{"clerk1@velmora.test", "clerk2@velmora.test", "clerk5@velmora.test",
                        "admin", "clerk3@velmora.test", "clerk4@velmora.test"}));
        auto rows = conn().query(
            "SELECT u.User_id, u.Features, u.User_pass, l.Sec_name, l.Features FROM secUsers u "
            "JOIN secUsersList l ON l.User_id = u.User_id WHERE u.User_id IN (10, 11) "
            "ORDER BY u.User_id, l.Sec_ID");
        // Two new users with the group's two rights rows each. Sorted by user and Sec_ID, rows 0
        // and 1 belong to user 10.
        ASSERT_EQ(rows.size(), 4u);
        for (auto& r : rows.rows) {
            // Features comes from the group's own row, which holds 20.
            EXPECT_EQ(r[1].asInt(), 20);
            EXPECT_EQ(r[2].asText(), "");
        }
        EXPECT_EQ(rows.rows[0][3].asText(), "Cust_List");
        EXPECT_EQ(rows.rows[1][3].asText(), "Contracts");
        EXPECT_EQ(rows.rows[1][4].asInt(), 15);
        // The bar counts the accounts handled, so the skipped one is included: 2 + 1 = 3.
        EXPECT_EQ(Form().ProgressBar1.Position(), 3);
        EXPECT_EQ(Form().List().size(), 3u) << "the list keeps its entries";
    }
}

TEST_P(LDapManagerTest, ANewGroupTakesTheListWhenSavedAndNothingWhenCancelled) {
    Open(test::Arabic);
    auto& m = test::ModuleHarness::Module(*page);
    // Adding a group needs rights beyond CanAddUser, and Open does not set them.
    m.UserInfo.secUser.CanAddGroup = m.UserInfo.secUser.CanEditPerm = true;
    m.UserInfo.secUser.CanViewUserLog = true;
    ASSERT_EQ(Connect("velmora.test"), Rows{});
    PickAccount("clerk3");
    Tick("chbAddUser");
    // Compared after the cancel, so that a group or user written too early would show up.
    const auto before = h->Snapshot({"secUsers", "secUsersList"});
    page->Click(kForm, "btn_Add_Group");
    ASSERT_TRUE(page->HasForm("GroupDetails"));
    page->Click("GroupDetails", "btnCancel");
    EXPECT_EQ(page->TakeMessageTexts(), Rows{});
    EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before);

    page->Click(kForm, "btn_Add_Group");
    page->Type("GroupDetails", "xUser_name", "Imported clerks");
    // The boxes are cleared first and a single one is set, so the group's Features do not depend
    // on what the form starts with.
    for (const auto& box : kAdminRightBoxes) page->Check("GroupDetails", box.name, false);
    page->Check("GroupDetails", "xGViewUserLog", true);
    page->Click("GroupDetails", "btnSave");
    EXPECT_EQ(page->TakeMessageTexts(), Rows{"تم استيراد 1، وتم تخطي 0"});
    // The join through Parent_id finds a row only when the user was put into the group just made.
    auto row = conn().query(
        "SELECT u.Parent_id, u.Features, g.Features FROM secUsers u JOIN secUsers g "
        "ON g.User_id = u.Parent_id WHERE u.User_name = 'clerk3@velmora.test' "
        "AND g.User_name = 'Imported clerks'");
    ASSERT_EQ(row.size(), 1u);
    // Compares the user with the group itself, so the test does not need to know which number the
    // chosen box stands for.
    EXPECT_EQ(row.rows[0][1].asInt(), row.rows[0][2].asInt());
    // The new group has no rights rows: the user gets every screen, none granted.
    std::set<std::string> screens;
    for (const auto& s : core::ScreenRegistry()) screens.insert(s.Key);
    EXPECT_EQ(conn()
                  .query("SELECT COUNT(*) FROM secUsersList l JOIN secUsers u ON u.User_id = "
                         "l.User_id WHERE u.User_name = 'clerk3@velmora.test' AND l.Features = 0")
                  .scalar()
                  .asInt(),
              static_cast<std::int64_t>(screens.size()));
}

TEST_P(LDapManagerTest, OnlyAUserWhoMayAddUsersImports) {
    const Rows refused = {"You do not have permission to do this task"};
    Open(test::English, /*canAddUser=*/false);
    // Connecting and listing accounts work without the right to add users; it is the import that
    // is refused.
    ASSERT_EQ(Connect("velmora.test"), Rows{});
    PickAccount("clerk3");
    Tick("chbAddUser");
    const auto before = h->Snapshot({"secUsers", "secUsersList"});
    for (const char* button : {"btn_Add_ExistingGr", "btn_Add_Group"}) {
        page->Click(kForm, button);
        EXPECT_EQ(page->TakeMessageTexts(), refused) << button;
        // The refusal comes before the look-up is opened.
        EXPECT_FALSE(page->HasForm("GeneralSearch"));
    }
    // The right taken away while the group is being chosen.
    auto& m = test::ModuleHarness::Module(*page);
    m.UserInfo.secUser.CanAddUser = true;
    // Takes the right away after the button was accepted. The refusal below therefore has to come
    // from a second check at the save.
    beforeChoice = [&] { m.UserInfo.secUser.CanAddUser = false; };
    EXPECT_EQ(ImportInto("Front desk"), refused);
    EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before);

    // A form left open after the screen's right went answers nothing.
    m.Rights = {{"L_Dap_Manager", "", "", false, false, false, false}};
    for (const char* button : {"btnOk", "btn_Delete", "btn_Add_ExistingGr"}) {
        page->Click(kForm, button);
        EXPECT_EQ(page->TakeMessageTexts(), refused) << button;
    }
    // Without it nothing opens.
    Open(test::English, true, {{"L_Dap_Manager", false, false, false, false}});
    EXPECT_FALSE(page->HasForm(kForm));
}

TEST_P(LDapManagerTest, AnImportedUserLogsInThroughTheDirectory) {
    Open(test::English);
    ASSERT_EQ(Connect("velmora.test"), Rows{});
    PickAccount("alice");
    Tick("chbAddUser");
    EXPECT_EQ(ImportInto("Front desk"), Rows{"1 imported, 0 skipped"});
    ASSERT_EQ(StoredNames().back(), "alice@velmora.test");

    // The browser's user as a trusted proxy vouches for it.
    settings().WriteValues(
        {{"Proxy", "TrustedAddresses", "10.0.0.1"}, {"Proxy", "UserHeader", "X-Remote-User"}});
    // The next page starts without a logged-in user, so the login form has to supply one.
    h->user.reset();
    auto login = h->Page();
    auto& m = test::ModuleHarness::Module(*login);
    m.Session().SetProxyUser("alice@velmora.test");
    // Starts at 0, so a callback that did not run cannot be mistaken for the 1 of a successful
    // login.
    int result = 0;
    h->Run(*login, [&] { ShowSecLogin(m, [&](int r) { result = r; }); });
    login->Check("SecLogin", "chbConnectCurrentUser", true);
    login->Click("SecLogin", "btnOk");
    EXPECT_EQ(login->TakeMessageTexts(), Rows{});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m.UserInfo.User_name, "alice@velmora.test");
    EXPECT_EQ(m.UserInfo.Parent_ID, 1);
    // The group's Cust_List row has Features 1, which grants Open and not Add. Both answers
    // together show that the copied row is in force after the login.
    EXPECT_TRUE(core::HasPermission(m.Rights, true, "Cust_List", "Open"));
    EXPECT_FALSE(core::HasPermission(m.Rights, true, "Cust_List", "Add"));
}

// Tests written with TEST_P do not run until they are instantiated. This line does so for both
// database engines; the plain TEST at the top runs once without it.
VELMORA_ON_BOTH_ENGINES(LDapManagerTest);

}  // namespace
}  // namespace velmora::security
