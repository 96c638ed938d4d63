#include <gtest/gtest.h>

#include <algorithm>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "platform/crypto/Secrets.h"
#include "platform/http/headless_driver.h"
#include "security/GroupDetails.h"
#include "security/GroupsUsersSec.h"
#include "security/UserDetails.h"
#include "security/UserSecurity.h"
#include "support/module_harness.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

using test::ModuleHarness;

constexpr int kAll = 63;
constexpr int kAddGroup = 1, kDelGroup = 2, kAddUser = 4, kDelUser = 8, kEditPerm = 16,
              kViewLog = 32;

const char* const kTree = TGroupsUsersSec::kFormName;
const char* const kGroup = TGroupDetails::kFormName;
const char* const kUser = TUserDetails::kFormName;

std::string In(test::Language l, const char* arabic, const char* english) {
    return l == test::Arabic ? arabic : english;
}

// admins (1): boss (2), clerk (3); staff (4, add users only): driver (5), imported from the
// directory (no password) with stored rights on two screens; empty (6).
class GroupsUsersTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        static const std::string bossHash = crypto::HashPassword("boss-pass");
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES "
            "(1, 0, 'admins', '', 63), (2, 1, 'boss', ?, 63), (3, 1, 'clerk', ?, 63), "
            "(4, 0, 'staff', '', 4), (5, 4, 'driver@corp', '', 4), (6, 0, 'empty', '', 63)",
            {bossHash, bossHash});
        conn().execute(
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
            "(5, 1, 'Cust_List', 1), (5, 2, 'Drivers_List', 15)");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // A page of user 2 holding those group rights and screen rights.
    std::unique_ptr<http::HeadlessDriver> Page(int features, test::Language language,
                                               std::vector<test::TestRight> rights = {}) {
        h->user = test::TestUser{.id = 2, .name = "boss", .branch = 1};
        auto page = h->Page(language);
        As(*page, features, std::move(rights));
        return page;
    }
    void As(http::HeadlessDriver& page, int features, std::vector<test::TestRight> rights = {}) {
        std::string text = "FALSE|2|boss|1";
        for (int i = 0; i < 6; ++i) text += (features >> i) & 1 ? "|TRUE" : "|FALSE";
        const std::string rightsText = test::TestUser{.rights = std::move(rights)}.RightsText();
        h->Run(page, [&] {
            auto& m = core::UniMainModule();
            m.LoginUser(text, rightsText);
            m.BranchID = 1;
        });
    }
    TGroupsUsersSec& Tree(http::HeadlessDriver& page) {
        h->Run(page, [] { ShowGroupsUsersSec(); });
        auto* form = ModuleHarness::Module(page).Session().FindForm<TGroupsUsersSec>();
        EXPECT_NE(form, nullptr);
        return *form;
    }
    // Chooses the tree's row of that User_id.
    void Choose(http::HeadlessDriver& page, TGroupsUsersSec& tree, int id) {
        const auto& nodes = tree.Nodes();
        auto it = std::find_if(nodes.begin(), nodes.end(), [&](auto& n) { return n.id == id; });
        ASSERT_NE(it, nodes.end());
        page.Select(kTree, "Tree", static_cast<int>(it - nodes.begin()));
        page.Fire(kTree, "Tree", "change");
    }
    TUserDetails& UserForm(http::HeadlessDriver& page) {
        auto* form = ModuleHarness::Module(page).Session().FindForm<TUserDetails>();
        EXPECT_NE(form, nullptr);
        return *form;
    }
    std::int64_t Count(const std::string& sql, const db::Params& p = {}) {
        return conn().query(sql, p).scalar().asInt();
    }
    std::int64_t Features(int id) {
        return Count("SELECT Features FROM secUsers WHERE User_id = ?", {id});
    }
    std::string Hash(int id) {
        return conn()
            .query("SELECT User_pass FROM secUsers WHERE User_id = ?", {id})
            .scalar()
            .asText();
    }
    // The stored rights of a user as "key=bits" in Sec_ID order.
    std::vector<std::string> Stored(int id) {
        std::vector<std::string> out;
        auto rows = conn().query(
            "SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID", {id});
        for (auto& r : rows.rows) out.push_back(r[0].asText() + "=" + r[1].asText());
        return out;
    }
    static int RegistryRow(const std::string& key) {
        const auto reg = core::RegisteredScreens();
        auto it = std::find_if(reg.begin(), reg.end(), [&](auto& s) { return s.Key == key; });
        return it == reg.end() ? -1 : static_cast<int>(it - reg.begin());
    }
    // A flip of one tick cell, as Space or a double click sends it.
    static void Flip(http::HeadlessDriver& page, int row, int col) {
        page.Put(kUser, "G", {{"action", "pick"}, {"row", row}, {"col", col}});
        page.Fire(kUser, "G", "change");
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(GroupsUsersTest, TreeListsEachGroupWithItsUsersAndButtonsFollowTheRow) {
    conn().execute("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (9, 8, 'lost')");
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = Page(kAll, language);
        auto shown = h->Run(*page, [] { ShowGroupsUsersSec(); });
        // A user whose group is gone is named, not shown.
        EXPECT_EQ(shown, std::vector<std::string>{"8: Not found"});
        auto& tree = *ModuleHarness::Module(*page).Session().FindForm<TGroupsUsersSec>();
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < tree.Tree.RowCount(); ++i) {
            std::string t = tree.Tree.Row(i)[0];
            t.erase(0, t.find_first_not_of("\u00a0"));
            texts.push_back(t);
        }
        std::vector<std::string> want = {"1:admins", "2:boss",        "3:clerk",
                                         "4:staff",  "5:driver@corp", "6:empty"};
        for (auto& w : want) {
            auto it = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
                return t.size() >= w.size() && t.substr(t.size() - w.size()) == w;
            });
            EXPECT_NE(it, texts.end()) << w;
        }
        EXPECT_EQ(texts.size(), want.size());
        EXPECT_EQ(tree.Tree.SelectedRow(), 0);

        auto visible = [&](const char* b) { return page->Props(kTree, b)["visible"].get<bool>(); };
        struct Row {
            int id;
            bool addGroup, addUser, log;
        };
        for (Row r :
             {Row{1, true, true, false}, Row{3, false, false, true}, Row{6, true, true, false}}) {
            SCOPED_TRACE(r.id);
            Choose(*page, tree, r.id);
            EXPECT_EQ(visible("btnAddGroup"), r.addGroup);
            EXPECT_EQ(visible("btnAddUser"), r.addUser);
            EXPECT_TRUE(visible("btnEdit"));
            EXPECT_TRUE(visible("btnDelete"));
            EXPECT_EQ(visible("btnLog"), r.log);
        }
        // Without the right to view the log, History stays hidden on a user's row too.
        As(*page, kAll & ~kViewLog);
        Choose(*page, tree, 3);
        EXPECT_FALSE(visible("btnLog"));
        page->Click(kTree, "btn_close");
        EXPECT_FALSE(page->HasForm(kTree));
    }
}

TEST_P(GroupsUsersTest, EachActionNeedsItsRightOnTheServer) {
    struct Case {
        const char* action;
        int row;  // the tree row chosen (a User_id)
        const char* button;
        int bit;            // the group right it needs
        const char* opens;  // the form shown when allowed; null: a question
        bool adminText;     // refused with the fixed "no premission" text, not message 3
    };
    const Case cases[] = {
        {"add group", 1, "btnAddGroup", kAddGroup, kGroup, false},
        {"add user", 4, "btnAddUser", kAddUser, kUser, false},
        {"edit a group", 6, "btnEdit", kEditPerm, kGroup, true},
        {"edit a user", 3, "btnEdit", kEditPerm, kUser, true},
        {"delete a group", 6, "btnDelete", kDelGroup, nullptr, false},
        {"delete a user", 3, "btnDelete", kDelUser, nullptr, false},
    };
    for (auto language : test::kBothLanguages) {
        const std::string msg3 = In(language, "ليس لديك الصلاحيات لاداء هذه الوظيفة",
                                    "You don't have permission to do this task");
        const std::string fixed = In(language, "ليس لديك الصلاحية لتنفيذ هذا الامر",
                                     "You have no premission to do this task");
        for (const auto& c : cases) {
            for (bool held : {true, false}) {
                SCOPED_TRACE(std::string(c.action) + (held ? " held" : " missing") +
                             (language == test::Arabic ? " (ar)" : " (en)"));
                auto page = Page(held ? kAll : kAll & ~c.bit, language);
                auto& tree = Tree(*page);
                Choose(*page, tree, c.row);
                const auto before = h->Snapshot({"secUsers", "secUsersList"});
                page->Click(kTree, c.button);
                auto told = page->TakeMessageTexts();
                if (held) {
                    EXPECT_TRUE(told.empty());
                    if (c.opens) {
                        EXPECT_TRUE(page->HasForm(c.opens));
                    } else {
                        ASSERT_TRUE(page->Dialog());
                        page->Answer("no");
                    }
                } else {
                    EXPECT_EQ(told, std::vector<std::string>{c.adminText ? fixed : msg3});
                    EXPECT_FALSE(page->HasForm(kGroup));
                    EXPECT_FALSE(page->HasForm(kUser));
                    EXPECT_FALSE(page->Dialog());
                }
                EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before);
            }
        }
    }
}

TEST_P(GroupsUsersTest, HiddenButtonsAndScreenRightsRefuseCraftedEvents) {
    // The screen itself, and each detail form, need "Open" on their keys.
    for (const char* key : {"Group_Sec", "Group_Details", "User_Details"}) {
        SCOPED_TRACE(key);
        auto page = Page(kAll, test::English, {{key, false, true, true, true}});
        h->Run(*page, [] {
            ShowGroupsUsersSec();
            ShowGroupDetails(1);
            ShowUserDetails(3, 1, 0);
        });
        EXPECT_EQ(page->HasForm(kTree), std::string(key) != "Group_Sec");
        EXPECT_EQ(page->HasForm(kGroup), std::string(key) != "Group_Details");
    }

    auto page = Page(kAll & ~kViewLog, test::English);
    auto& tree = Tree(*page);
    Choose(*page, tree, 3);
    // Hidden on a user's row: the page cannot press them.
    for (const char* button : {"btnAddGroup", "btnAddUser", "btnLog"}) {
        SCOPED_TRACE(button);
        page->Click(kTree, button);
        EXPECT_FALSE(page->HasForm(kGroup));
        EXPECT_FALSE(page->HasForm(kUser));
    }
    // A handler reached anyway (the row changed under it) checks again.
    const auto before = h->Snapshot({"secUsers"});
    h->Run(*page, [&] {
        tree.btnAddUser.OnClick();  // a user's row is no group to add to
        tree.btnLog.OnClick();      // no right to the log
    });
    EXPECT_FALSE(page->HasForm(kUser));
    EXPECT_EQ(h->Snapshot({"secUsers"}), before);

    // The right to edit rights is taken while a detail form is open: nothing is saved.
    As(*page, kAll);
    Choose(*page, tree, 3);
    page->Click(kTree, "btnEdit");
    ASSERT_TRUE(page->HasForm(kUser));
    ModuleHarness::Module(*page).UserInfo.secUser.CanEditPerm = false;
    page->Type(kUser, "xPhone", "555");
    page->Click(kUser, "btnSave");
    EXPECT_EQ(page->TakeMessageTexts(),
              std::vector<std::string>{"You have no premission to do this task"});
    Flip(*page, 0, 1);
    EXPECT_EQ(page->TakeMessageTexts().size(), 1u);
    EXPECT_TRUE(UserForm(*page).G.Rights()[0].CanOperate);
    EXPECT_EQ(h->Snapshot({"secUsers"}), before);
}

TEST_P(GroupsUsersTest, UserSaveChecksInOrder) {
    struct Case {
        const char* what;
        int user;  // 0: a new user of "admins"
        const char* name;
        const char* pass;
        const char* confirm;
        int message;  // 0: saved
    };
    const Case cases[] = {
        {"blank name first", 0, "  ", "", "x", 3},
        {"a new user needs a password", 0, "newbie", "", "", 2},
        {"a blank password", 0, "newbie", "   ", "   ", 2},
        {"confirmation differing in case", 0, "newbie", "Secret1", "secret1", 1},
        {"the name of a group", 0, "staff", "Secret1", "Secret1", 4},
        {"renamed to a group's name", 3, "admins", "", "", 4},
        {"imported user, nothing typed", 5, "driver@corp", "", "", 2},
        {"kept password", 3, "clerk2", "", "", 0},
        {"new password", 3, "clerk", "Other-1", "Other-1", 0},
        {"a new user", 0, "newbie", "Secret1", "Secret1", 0},
    };
    const char* const texts[][2] = {{"", ""},
                                    {"يوجد اختلاف فى كلمة السر", "Password not the same"},
                                    {"لا يوجد كلمة سر", "Password is empty"},
                                    {"اسم المستخدم غير صحيح", "Invalid user name"},
                                    {"اسم المستخدم موجود مسبقا", "User name already exist"}};
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            conn().execute("DELETE FROM secUsers WHERE User_id > 6");
            conn().execute("UPDATE secUsers SET User_name = 'clerk' WHERE User_id = 3");
            const std::string oldHash = Hash(3);
            auto page = Page(kAll, language);
            h->Run(*page, [&] { ShowUserDetails(c.user, 1, 63); });
            ASSERT_TRUE(page->HasForm(kUser));
            page->Type(kUser, "xUser_name", c.name);
            page->Type(kUser, "xUser_pass", c.pass);
            page->Type(kUser, "xpass", c.confirm);
            const auto before = h->Snapshot({"secUsers", "secUsersList"});
            page->Click(kUser, "btnSave");
            auto told = page->TakeMessageTexts();
            if (c.message != 0) {
                EXPECT_EQ(told, std::vector<std::string>{
                                    texts[c.message][language == test::Arabic ? 0 : 1]});
                EXPECT_TRUE(page->HasForm(kUser));
                EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before);
                continue;
            }
            EXPECT_TRUE(told.empty());
            EXPECT_FALSE(page->HasForm(kUser));
            const int id =
                c.user ? c.user
                       : static_cast<int>(Count("SELECT User_id FROM secUsers WHERE User_name = ?",
                                                {std::string(c.name)}));
            EXPECT_EQ(id, c.user ? c.user : 7);  // the shared numbering: largest plus one
            EXPECT_EQ(Count("SELECT Parent_id FROM secUsers WHERE User_id = ?", {id}), 1);
            const std::string hash = Hash(id);
            if (std::string(c.pass).empty()) {
                EXPECT_EQ(hash, oldHash);
            } else {
                EXPECT_TRUE(crypto::VerifyPassword(hash, c.pass));
            }
            // Every registered screen is written.
            EXPECT_EQ(Stored(id).size(), core::RegisteredScreens().size());
        }
    }
}

TEST_P(GroupsUsersTest, AFailedSaveIsToldAndLeavesTheUserAsHeWas) {
    auto& faults = h->Faults();
    const int cust = RegistryRow("Cust_List");
    auto page = Page(kAll, test::English);
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        faults.FailAt(0);
        h->Run(*page, [] { ShowUserDetails(3, 1, 0); });
        page->Type(kUser, "xUser_name", "clerk2");
        page->Type(kUser, "xPhone", "555");
        Flip(*page, cust, 2);
        const auto before = h->Snapshot({"secUsers", "secUsersList"});
        faults.FailAt(n);
        page->Click(kUser, "btnSave");
        if (!faults.Fired()) {
            EXPECT_FALSE(page->HasForm(kUser));
            EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'clerk2'"), 1);
            EXPECT_EQ(Stored(3)[static_cast<std::size_t>(cust)], "Cust_List=13");
            break;
        }
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{"The changes could not be saved; nothing was "
                                           "changed"})
            << faults.FailedSql();
        EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before) << faults.FailedSql();
        EXPECT_TRUE(page->HasForm(kUser));
        faults.FailAt(0);
        page->Click(kUser, "btnCancel");
        ASSERT_LT(n, 200);
    }
}

TEST_P(GroupsUsersTest, RightsGridShowsWhatEachUserHoldsNow) {
    const int cust = RegistryRow("Cust_List"), drivers = RegistryRow("Drivers_List");
    const int groups = RegistryRow("Group_Sec");
    ASSERT_GE(cust, 0);
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // The administrator may not add customers himself.
        auto page = Page(kAll, language, {{"Cust_List", true, false, true, true}});
        const auto own = ModuleHarness::Module(*page).Rights;

        struct Case {
            const char* what;
            int user;
            int row;
            std::array<bool, 4> want;
        };
        const Case cases[] = {
            {"stored row", 5, cust, {true, false, false, false}},
            {"second stored row", 5, drivers, {true, true, true, true}},
            {"registered, no row: held", 5, groups, {true, true, true, true}},
            {"no rows at all: everything", 3, cust, {true, true, true, true}},
            {"a new user: what the administrator holds", 0, cust, {true, false, true, true}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            h->Run(*page, [&] { ShowUserDetails(c.user, 4, 4); });
            auto& form = UserForm(*page);
            const auto& rights = form.G.Rights();
            ASSERT_EQ(rights.size(), core::RegisteredScreens().size());
            const auto& e = rights[static_cast<std::size_t>(c.row)];
            EXPECT_EQ((std::array<bool, 4>{e.CanOperate, e.CanAdd, e.CanEdit, e.CanDel}), c.want);
            EXPECT_EQ(form.G.Row(static_cast<std::size_t>(c.row))[0],
                      core::GetScreenName(e.ScreenKey, language == test::Arabic));
            // Nothing of the administrator's own session changes.
            EXPECT_EQ(ModuleHarness::Module(*page).Rights.size(), own.size());
            page->Click(kUser, "btnCancel");
        }
    }
}

TEST_P(GroupsUsersTest, GridFlipsAllBoxesAndSaveRewritesEveryScreen) {
    const int cust = RegistryRow("Cust_List");
    auto page = Page(kAll, test::English);
    h->Run(*page, [] { ShowUserDetails(3, 1, 0); });
    auto& form = UserForm(*page);
    Flip(*page, cust, 2);  // Add
    EXPECT_FALSE(form.G.Rights()[static_cast<std::size_t>(cust)].CanAdd);
    EXPECT_EQ(form.G.Row(static_cast<std::size_t>(cust))[2], "");
    // The screen name takes nothing.
    page->Put(kUser, "G", {{"action", "pick"}, {"row", cust}, {"col", 0}});
    page->Fire(kUser, "G", "change");
    EXPECT_FALSE(form.G.Rights()[static_cast<std::size_t>(cust)].CanAdd);
    EXPECT_EQ(form.G.Rights()[static_cast<std::size_t>(cust)].ScreenKey, "Cust_List");
    // "Delete All" off, then on again only for one row.
    page->Check(kUser, "xDeleteAll", true);
    page->Fire(kUser, "xDeleteAll", "change");
    page->Check(kUser, "xDeleteAll", false);
    page->Fire(kUser, "xDeleteAll", "change");
    Flip(*page, 0, 4);
    page->Click(kUser, "btnSave");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_FALSE(page->HasForm(kUser));
    auto stored = Stored(3);
    ASSERT_EQ(stored.size(), core::RegisteredScreens().size());
    EXPECT_EQ(stored[0], core::ScreenRegistry()[0].Key + "=15");
    EXPECT_EQ(stored[static_cast<std::size_t>(cust)], "Cust_List=5");
    EXPECT_EQ(stored[1], core::ScreenRegistry()[1].Key + "=7");
    // A user saved again without a change writes the same rows.
    h->Run(*page, [] { ShowUserDetails(3, 1, 0); });
    page->Click(kUser, "btnSave");
    EXPECT_EQ(Stored(3), stored);
}

TEST_P(GroupsUsersTest, NobodyGivesARightHeDoesNotHold) {
    const int cust = RegistryRow("Cust_List");
    struct Case {
        const char* what;
        int user;
        int adminFeatures;
        std::vector<test::TestRight> adminRights;
        std::function<void(http::HeadlessDriver&)> change;
        bool refused;
    };
    auto flipAdd = [&](http::HeadlessDriver& p) { Flip(p, cust, 2); };
    auto tick = [](const char* box) {
        return [box](http::HeadlessDriver& p) {
            p.Check(kUser, box, true);
            p.Fire(kUser, box, "change");
        };
    };
    const std::vector<test::TestRight> noAdd = {{"Cust_List", true, false, true, true}};
    const Case cases[] = {
        {"a screen right not held", 5, kAll, noAdd, flipAdd, true},
        {"a screen right held", 5, kAll, {}, flipAdd, false},
        {"a group right not held", 5, kAll & ~kDelUser, {}, tick("xGDeleteUser"), true},
        {"a group right the user holds already",
         2,
         kAll & ~kDelUser,
         {},
         tick("xGDeleteUser"),
         false},
        {"unticking what is not held", 3, kAll, noAdd, flipAdd, false},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            auto page = Page(c.adminFeatures, language, c.adminRights);
            h->Run(*page, [&] { ShowUserDetails(c.user, 0, 0); });
            ASSERT_TRUE(page->HasForm(kUser));
            if (c.user == 5) {
                page->Type(kUser, "xUser_pass", "Pw-5");
                page->Type(kUser, "xpass", "Pw-5");
            }
            c.change(*page);
            const auto before = h->Snapshot({"secUsers", "secUsersList"});
            page->Click(kUser, "btnSave");
            auto told = page->TakeMessageTexts();
            if (c.refused) {
                EXPECT_EQ(told, std::vector<std::string>{
                                    In(language, "لا يمكنك منح صلاحية لا تملكها",
                                       "You cannot give a permission you do not hold yourself")});
                EXPECT_EQ(h->Snapshot({"secUsers", "secUsersList"}), before);
                EXPECT_TRUE(page->HasForm(kUser));
            } else {
                EXPECT_TRUE(told.empty());
                EXPECT_FALSE(page->HasForm(kUser));
            }
            conn().execute("DELETE FROM secUsersList");
            conn().execute(
                "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                "(5, 1, 'Cust_List', 1), (5, 2, 'Drivers_List', 15)");
            conn().execute("UPDATE secUsers SET Features = 63 WHERE User_id IN (2, 3)");
            conn().execute("UPDATE secUsers SET Features = 4, User_pass = '' WHERE User_id = 5");
        }
    }

    // The store refuses on its own, whatever the form let through.
    auto session = std::make_unique<library::Tr27AdoConnection>(info());
    session->Open();
    TUserSecurity store(*session);
    std::int32_t id = 0;
    UserDetailsData u{
        .userId = 0, .groupId = 1, .name = "sneaky", .password = "pw", .features = kAll};
    EXPECT_EQ(store.SaveUserDetails(u, Grantor{kAll & ~kViewLog, {}}, id),
              SaveOutcome::BeyondGrantor);
    EXPECT_EQ(store.SaveGroupDetails(4, "staff", 4 | kDelUser, Grantor{kAll & ~kDelUser, {}}, id),
              SaveOutcome::BeyondGrantor);
    EXPECT_EQ(store.SaveGroupDetails(4, "staff", 4, Grantor{kAll & ~kEditPerm, {}}, id),
              SaveOutcome::NoRight);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'sneaky'"), 0);
}

TEST_P(GroupsUsersTest, ThePasswordNeverReachesTheBrowser) {
    const std::string hash = Hash(3);
    auto page = Page(kAll, test::English);
    std::string answers;
    auto keep = [&] { answers += page->Last().body.dump(); };
    h->Run(*page, [] { ShowUserDetails(3, 1, 0); });
    keep();
    EXPECT_EQ(page->Text(kUser, "xUser_pass"), "");
    EXPECT_EQ(page->Text(kUser, "xpass"), "");
    page->Type(kUser, "xUser_pass", "Typed-Secret");
    page->Type(kUser, "xpass", "typed-secret");
    page->Click(kUser, "btnSave");  // the boxes differ
    keep();
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{"Password not the same"});
    page->Type(kUser, "xpass", "Typed-Secret");
    page->Click(kUser, "btnSave");
    keep();
    h->Run(*page, [] { ShowUserDetails(3, 1, 0); });
    keep();
    auto& form = UserForm(*page);
    for (std::size_t r = 0; r < form.G.RowCount(); ++r) {
        for (auto& cell : form.G.Row(r)) answers += cell;
    }
    for (const std::string& secret :
         {hash, Hash(3), std::string("Typed-Secret"), std::string("$argon2")}) {
        EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
    }
    EXPECT_TRUE(crypto::VerifyPassword(Hash(3), "Typed-Secret"));
}

TEST_P(GroupsUsersTest, GroupSaveGivesItsRightsToItsUsers) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        conn().execute("DELETE FROM secUsers WHERE User_id > 6");
        conn().execute("UPDATE secUsers SET Features = 4 WHERE User_id IN (4, 5)");
        auto page = Page(kAll, language);
        // A new group opens with every right ticked and stores the six bits.
        int result = -1, saved = -1;
        h->Run(*page, [&] {
            ShowGroupDetails(0, [&](int r, std::int32_t id) {
                result = r;
                saved = id;
            });
        });
        auto& form = *ModuleHarness::Module(*page).Session().FindForm<TGroupDetails>();
        for (auto* box : form.rights) EXPECT_TRUE(box->Checked());
        page->Type(kGroup, "xUser_name", "drivers");
        page->Click(kGroup, "btnSave");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(saved, 7);
        EXPECT_EQ(Features(7), 63);
        EXPECT_EQ(Count("SELECT Parent_id FROM secUsers WHERE User_id = 7"), 0);

        // Reduced (and widened) rights reach every user of the group.
        h->Run(*page, [] { ShowGroupDetails(4); });
        page->Check(kGroup, "xGGAdd", true);
        page->Check(kGroup, "xGAddUser", false);
        page->Click(kGroup, "btnSave");
        EXPECT_FALSE(page->HasForm(kGroup));
        EXPECT_EQ(Features(4), 1);
        EXPECT_EQ(Features(5), 1);
        EXPECT_EQ(Features(2), 63);

        struct Case {
            const char* name;
            const char* arabic;
            const char* english;
        };
        for (Case c : {Case{" ", "اسم المجموعة غير صحيح", "Invalid group name"},
                       Case{"clerk", "اسم المجموعة موجود مسبقا", "Group name already Exist"}}) {
            SCOPED_TRACE(c.name);
            h->Run(*page, [] { ShowGroupDetails(4); });
            page->Type(kGroup, "xUser_name", c.name);
            const auto before = h->Snapshot({"secUsers"});
            page->Click(kGroup, "btnSave");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{In(language, c.arabic, c.english)});
            EXPECT_EQ(h->Snapshot({"secUsers"}), before);
            page->Click(kGroup, "btnCancel");
        }
        // Renaming needs "Edit" on the group form.
        As(*page, kAll, {{"Group_Details", true, true, false, true}});
        h->Run(*page, [] { ShowGroupDetails(4); });
        page->Type(kGroup, "xUser_name", "staff2");
        page->Click(kGroup, "btnSave");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_name = 'staff'"), 1);
    }
}

TEST_P(GroupsUsersTest, DeleteAsksAboutTheRowAndKeepsWhatMayNotGo) {
    struct Case {
        const char* what;
        int row;
        const char* answer;  // null: refused before the question
        const char* arabic;
        const char* english;
        bool gone;
    };
    const Case cases[] = {
        {"a group with users", 4, nullptr, "هذه المجموعة تحتوى على مجموعات أو مستخدمين",
         "This Group contain groups or users", false},
        {"an empty group, No", 6, "no", "", "", false},
        {"an empty group, Yes", 6, "yes", "", "", true},
        {"a user, Yes", 5, "yes", "", "", true},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            auto page = Page(kAll, language);
            auto& tree = Tree(*page);
            Choose(*page, tree, c.row);
            page->Click(kTree, "btnDelete");
            if (!c.answer) {
                EXPECT_EQ(page->TakeMessageTexts(),
                          std::vector<std::string>{In(language, c.arabic, c.english)});
            } else {
                auto box = page->Dialog();
                ASSERT_TRUE(box);
                const std::string text = (*box)["text"];
                EXPECT_NE(
                    text.find(In(language, "هذا السجل سيتم حذفه", "This record will be deleted")),
                    std::string::npos);
                EXPECT_NE(
                    text.find(tree.Nodes()[static_cast<std::size_t>(tree.Tree.SelectedRow())].name),
                    std::string::npos);
                page->Answer(c.answer);
            }
            EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_id = ?", {c.row}),
                      c.gone ? 0 : 1);
            // The tree follows.
            auto& after = *ModuleHarness::Module(*page).Session().FindForm<TGroupsUsersSec>();
            EXPECT_EQ(std::any_of(after.Nodes().begin(), after.Nodes().end(),
                                  [&](auto& n) { return n.id == c.row; }),
                      !c.gone);
            if (c.gone && c.row == 6) {
                conn().execute(
                    "INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (6, 0, 'empty')");
            }
            if (c.gone && c.row == 5) {
                conn().execute(
                    "INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                    "(5, 4, 'driver@corp', 4)");
            }
        }
    }
    // The last user of the system is never deleted.
    conn().execute("DELETE FROM secUsers WHERE User_id IN (3, 5)");
    auto page = Page(kAll, test::English);
    auto& tree = Tree(*page);
    Choose(*page, tree, 2);
    page->Click(kTree, "btnDelete");
    EXPECT_EQ(page->TakeMessageTexts(),
              std::vector<std::string>{"You can't delete this record it has related data"});
    EXPECT_FALSE(page->Dialog());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM secUsers WHERE User_id = 2"), 1);
}

VELMORA_ON_BOTH_ENGINES(GroupsUsersTest);

}  // namespace
}  // namespace velmora::security
