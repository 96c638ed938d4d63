/*
 * Plays a user through the new-connection wizard on a headless page and checks what it shows,
 * creates and saves. Each test presents a set-up token, opens the form, passes the administrator
 * step, and then goes by the chosen engine to the file page or to the server and database pages. A
 * refusal must show one message, put the focus on the field at fault and leave the disk and
 * DataSource as they were; a success closes the form and names the new connection in DataSource.
 * Tests that need a server skip without one, or fail where CI is set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <unistd.h>

#include "core/ConnectionSettings.h"
#include "core/MainModule.h"
#include "core/SelectNewConnection.h"
#include "core/SetupToken.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/db/connection.h"
#include "platform/settings/ini_file.h"
#include "support/module_harness.h"
#include "support/old_database.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using http::HeadlessDriver;
using test::Arabic;
using test::English;
using test::Language;

constexpr const char* kWizard = "SelectNewConnectionForm";

// A session of the real module that holds the set-up token (or not), its wizard opened.
class WizardTest : public ::testing::Test {
  protected:
    // setup: the page presents the token in force, else none.
    std::unique_ptr<HeadlessDriver> Open(Language language, bool setup = true) {
        // The token has to be in place before the page is made. As each call issues a new one,
        // opening a second page voids the token held by the first, so only the page opened last
        // can still act.
        h.setupToken = setup ? NewToken() : std::string();
        auto page = h.Page(language);
        h.Run(*page, [] { ShowNewConnectionWizard(UniMainModule()); });
        return page;
    }

    // Ticks a choice as a user does: the box changes and tells the server.
    static void Choose(HeadlessDriver& page, const std::string& box) {
        page.Check(kWizard, box, true);
        page.Fire(kWizard, box, "change");
    }

    // Clicks and returns the texts of the messages the click showed.
    static std::vector<std::string> Press(HeadlessDriver& page, const std::string& button) {
        page.Click(kWizard, button);
        std::vector<std::string> texts;
        for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
        return texts;
    }

    // A control whose properties carry no "visible" entry counts as visible.
    static bool Visible(const HeadlessDriver& page, const std::string& c) {
        return page.Props(kWizard, c).value("visible", true);
    }

    // Step 1 filled with an acceptable administrator, then Next.
    static void PassStepOne(HeadlessDriver& page) {
        // Leaves the user name alone, so it is Admin unless the test typed another before. Which
        // page follows depends on the engine ticked at that moment: tsFile or tsServer.
        page.Type(kWizard, "Password1", "s3cret-pass");
        page.Type(kWizard, "Password2", "s3cret-pass");
        // No message means that the step was accepted.
        ASSERT_EQ(Press(page, "btnNext"), std::vector<std::string>{});
    }

    // A missing file, section or key reads as an empty text, which is how the tests below see that
    // nothing was saved.
    std::string IniValue(const std::string& section, const std::string& key) const {
        auto file = h.tmp / "Velmora.ini";
        return settings::IniFile(file.string()).ReadString(section, key, "");
    }

    // A new token in force; the one presented before no longer counts.
    std::string NewToken() { return IssueSetupToken(h.tmp / "setup.token"); }

    test::ModuleHarness h;
};

// The initial state: the embedded file engine is ticked, the server engine is offered, and the
// administrator's name is filled in but has no password.
TEST_F(WizardTest, OpensOnTheEmbeddedFileAtStepOneInTheSessionLanguage) {
    struct Case {
        Language language;
        const char* caption;
        const char* finish;
    } cases[] = {{English, "New Connection", "Finish"}, {Arabic, "اتصال جديد", "إنهاء"}};
    for (const auto& c : cases) {
        auto page = Open(c.language);
        ASSERT_TRUE(page->HasForm(kWizard));
        EXPECT_EQ(page->Props(kWizard, kWizard)["caption"], c.caption);
        EXPECT_TRUE(page->Props(kWizard, "RAccess")["checked"].get<bool>());
        EXPECT_TRUE(page->Props(kWizard, "RAccess")["enabled"].get<bool>());
        EXPECT_FALSE(page->Props(kWizard, "rSQLServer")["checked"].get<bool>());
        EXPECT_TRUE(page->Props(kWizard, "rSQLServer")["enabled"].get<bool>());
        EXPECT_EQ(page->Text(kWizard, "UserName"), "Admin");
        EXPECT_FALSE(Visible(*page, "AdminGroup"));
        EXPECT_TRUE(Visible(*page, "Password1"));
        EXPECT_TRUE(Visible(*page, "tsEngine"));
        EXPECT_FALSE(Visible(*page, "tsFile"));
        EXPECT_FALSE(page->Props(kWizard, "btnPrev")["enabled"].get<bool>());
        EXPECT_TRUE(Visible(*page, "btnNext"));
        EXPECT_FALSE(Visible(*page, "btnFinish"));
        // The Finish button is still hidden on this step, yet its caption must already be in the
        // session's language.
        EXPECT_EQ(page->Text(kWizard, "btnFinish"), c.finish);
    }
}

// The length limit is tried from both sides: seven characters are refused and eight pass. The
// length is judged on the first password and the match on the second, so an empty second one is
// reported as a mismatch with the focus on Password2, not as too short.
TEST_F(WizardTest, StepOneRequiresTheAdministratorInBothLanguages) {
    struct Case {
        const char* what;
        const char* user;
        const char* password1;
        const char* password2;
        const char* english;  // empty: step 1 is passed
        const char* arabic;
        // The field that must hold the focus after a refusal, so that the user lands where the
        // correction is needed.
        const char* focus;
    } cases[] = {
        {"blank name", "  ", "s3cret-pass", "s3cret-pass", "administrator's user name",
         "اسم مستخدم مدير النظام", "UserName"},
        {"the old three-digit password", "Admin", "123", "123", "at least 8 characters", "8 أحرف",
         "Password1"},
        {"seven characters", "Admin", "abcdefg", "abcdefg", "at least 8 characters", "8 أحرف",
         "Password1"},
        {"typed differently", "Admin", "s3cret-pass", "s3cret-pasS", "do not match",
         "غير متطابقتين", "Password2"},
        {"second one empty", "Admin", "s3cret-pass", "", "do not match", "غير متطابقتين",
         "Password2"},
        // Eight Arabic letters are sixteen bytes but eight characters.
        {"eight Arabic letters", "مدير", "كلمةسرية", "كلمةسرية", "", "", ""},
        {"eight characters", "Admin", "abcdefgh", "abcdefgh", "", "", ""},
    };
    for (Language language : {English, Arabic}) {
        for (const auto& c : cases) {
            // A new page for each case, seven cases in two languages, so no typed text or moved
            // step carries over to the next.
            auto page = Open(language);
            page->Type(kWizard, "UserName", c.user);
            page->Type(kWizard, "Password1", c.password1);
            page->Type(kWizard, "Password2", c.password2);
            auto shown = Press(*page, "btnNext");
            const std::string expected = language == Arabic ? c.arabic : c.english;
            if (expected.empty()) {
                EXPECT_TRUE(shown.empty()) << c.what;
                // The file page follows because the engine was left at its default.
                EXPECT_TRUE(Visible(*page, "tsFile")) << c.what;
                continue;
            }
            ASSERT_EQ(shown.size(), 1u) << c.what;
            // Looks for a telling fragment and not the whole sentence, so the text around it can
            // change without breaking the test.
            EXPECT_NE(shown[0].find(expected), std::string::npos) << c.what << ": " << shown[0];
            EXPECT_EQ(page->LastFocus(), c.focus) << c.what;
            EXPECT_TRUE(Visible(*page, "tsEngine")) << c.what;
        }
    }
}

// One page is walked forward and back twice, with the engine changed in between, to show that Next
// follows the current choice and not the one made first.
TEST_F(WizardTest, PrevAndNextWalkTheSteps) {
    auto page = Open(English);
    PassStepOne(*page);
    EXPECT_TRUE(Visible(*page, "tsFile"));
    EXPECT_FALSE(Visible(*page, "btnNext"));
    EXPECT_TRUE(Visible(*page, "btnFinish"));
    EXPECT_TRUE(page->Props(kWizard, "rbNewDB_A")["checked"].get<bool>());
    // The folder of the new database is not offered to the user; the next test checks that sending
    // one has no effect.
    EXPECT_FALSE(Visible(*page, "xDBPath_A"));
    // The migration stays offered; attaching is not.
    EXPECT_TRUE(Visible(*page, "rbMigration_A"));
    Press(*page, "btnPrev");
    EXPECT_TRUE(Visible(*page, "tsEngine"));
    Choose(*page, "rSQLServer");
    // The two engine boxes exclude each other, so ticking one must clear the other.
    EXPECT_FALSE(page->Props(kWizard, "RAccess")["checked"].get<bool>());
    // The passwords are typed again on the way, and the same click on Next now leads to the server
    // page.
    PassStepOne(*page);
    EXPECT_TRUE(Visible(*page, "tsServer"));
    EXPECT_TRUE(page->Props(kWizard, "rbWinAuth")["checked"].get<bool>());
    // With integrated security the login name is disabled. Tests that log in by name must
    // therefore choose rbUserLogin before typing it.
    EXPECT_FALSE(page->Props(kWizard, "eUserName")["enabled"].get<bool>());
    Choose(*page, "rbUserLogin");
    EXPECT_TRUE(page->Props(kWizard, "eUserName")["enabled"].get<bool>());
    EXPECT_FALSE(page->Props(kWizard, "rbWinAuth")["checked"].get<bool>());
    Press(*page, "btnPrev");
    EXPECT_TRUE(Visible(*page, "tsEngine"));
}

TEST_F(WizardTest, PathsAreNotTakenFromTheBrowser) {
    auto page = Open(English);
    PassStepOne(*page);
    // A hidden path is read-only: a page that sends one is refused and nothing changes.
    page->Type(kWizard, "xDBPath_A", "/tmp/");
    page->Type(kWizard, "XDBDesc_A", "Rent");
    page->Type(kWizard, "xNewDBName_A", "rent");
    Press(*page, "btnFinish");
    // This is the file that would appear if the sent folder were used: "/tmp/", the name "rent"
    // and ".db".
    EXPECT_FALSE(std::filesystem::exists("/tmp/rent.db"));
}

// The refusals are checked one field at a time, with the earlier fields valid, so each case
// reaches the rule it is named after. Each of them must leave the form open, the existing file
// untouched and DataSource empty.
TEST_F(WizardTest, TheFilePageRefusesInBothLanguages) {
    // An existing database file of the storage root, kept as it was.
    const auto existing = h.tmp / "files" / "taken.db";
    { std::ofstream(existing) << "keep"; }
    struct Case {
        const char* what;
        const char* option;
        const char* description;
        // Goes into the field for a new database only. Migration has its own name field,
        // xNewDBName_A_2, which stays empty here and so receives the focus.
        const char* name;
        const char* english;
        const char* arabic;
        const char* focus;
    } cases[] = {
        {"no description", "rbNewDB_A", " ", "rent", "Description", "وصف", "XDBDesc_A"},
        {"no name", "rbNewDB_A", "Rent", "", "Database Name", "اسم قاعدة البيانات", "xNewDBName_A"},
        {"a blank", "rbNewDB_A", "Rent", "my rent", "only letters", "فقط الحروف", "xNewDBName_A"},
        {"an exclamation mark", "rbNewDB_A", "Rent", "rent!", "only letters", "فقط الحروف",
         "xNewDBName_A"},
        {"a folder", "rbNewDB_A", "Rent", "../rent", "only letters", "فقط الحروف", "xNewDBName_A"},
        {"an existing file", "rbNewDB_A", "Rent", "taken", "File Already Exists", "الملف موجود",
         "xNewDBName_A"},
        {"nothing chosen", "rbExistedDB_A", "Rent", "", "Specify the Database",
         "بتحديد قاعدة البيانات", "ExistedAccessDBName"},
        {"migration without a name", "rbMigration_A", "Rent", "", "Database Name",
         "اسم قاعدة البيانات", "xNewDBName_A_2"},
    };
    for (Language language : {English, Arabic}) {
        for (const auto& c : cases) {
            auto page = Open(language);
            PassStepOne(*page);
            Choose(*page, c.option);
            page->Type(kWizard, "XDBDesc_A", c.description);
            // Typed only when there is a name, since the options for attaching and migrating do
            // not use this field.
            if (*c.name) page->Type(kWizard, "xNewDBName_A", c.name);
            auto shown = Press(*page, "btnFinish");
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_NE(shown[0].find(language == Arabic ? c.arabic : c.english), std::string::npos)
                << c.what << ": " << shown[0];
            EXPECT_EQ(page->LastFocus(), c.focus) << c.what;
            EXPECT_TRUE(page->HasForm(kWizard)) << c.what;
            // Checked after each case, not just the one that names the file: its content must
            // survive them all.
            EXPECT_EQ(test::Slurp(existing), "keep") << c.what;
            EXPECT_EQ(IniValue("Connection", "DataSource"), "") << c.what;
        }
    }
}

// The administrator the wizard was given, as the new database holds it.
void expectAdministrator(db::Connection& conn, const std::string& name,
                         const std::string& password) {
    // The administrator is the user with the id 2. ASSERT on the row count comes before rows[0] is
    // touched.
    auto admin = conn.query("SELECT User_name, User_pass FROM secUsers WHERE User_id = 2");
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin.rows[0][0].asText(), name);
    // The database holds a hash and not the password, so it is verified and cannot be compared as
    // text.
    EXPECT_TRUE(crypto::VerifyPassword(admin.rows[0][1].asText(), password));
}

// The whole way through the file page, in Arabic, with a name that shows what the rule for names
// allows: letters, digits and the underscore.
TEST_F(WizardTest, FinishCreatesTheEmbeddedDatabaseAndNamesIt) {
    auto page = Open(Arabic);
    // Typed before PassStepOne, which fills in only the passwords and then leaves the step.
    page->Type(kWizard, "UserName", "مدير");
    PassStepOne(*page);
    page->Type(kWizard, "XDBDesc_A", "الفرع الرئيسي");
    page->Type(kWizard, "xNewDBName_A", "Rent_2026");
    EXPECT_EQ(Press(*page, "btnFinish"), std::vector<std::string>{});
    EXPECT_FALSE(page->HasForm(kWizard));
    const auto file = h.tmp / "files" / "Rent_2026.db";
    ASSERT_TRUE(std::filesystem::exists(file));
    expectAdministrator(*db::connect(FileConnectionInfo(file.string())), "مدير", "s3cret-pass");
    EXPECT_EQ(IniValue("Connection", "DataSource"), "Rent_2026");
    // The saved connection reads back as the file the wizard made.
    TMMConnectionSettings saved(
        {(h.tmp / "files").string() + "/", (h.tmp / "Velmora.ini").string(), nullptr});
    // No secret box is needed for this read, since a file connection has no password to open.
    saved.ReadDBSettings("Rent_2026");
    EXPECT_EQ(saved.EngineType, TMMDBEnginType::etFile);
    EXPECT_EQ(saved.Description, "الفرع الرئيسي");
    // The path is worked out from the saved folder and name, and must lead back to the file that
    // was really created.
    EXPECT_EQ(std::filesystem::path(saved.DatabaseFile()), file);
}

// Builds a storage root with one real database and three other files, then checks both what is
// offered for attaching and what is accepted.
TEST_F(WizardTest, ChoosingAnExistingFileListsTheStorageRoot) {
    // One database of this system, made by the wizard; an empty file that is none.
    {
        auto page = Open(English);
        PassStepOne(*page);
        page->Type(kWizard, "XDBDesc_A", "Rent");
        page->Type(kWizard, "xNewDBName_A", "a_rent");
        ASSERT_EQ(Press(*page, "btnFinish"), std::vector<std::string>{});
    }
    // Finishing the wizard has just set DataSource to a_rent. It is cleared so that the value
    // found later must come from the attaching itself.
    settings::IniFile((h.tmp / "Velmora.ini").string()).WriteString("Connection", "DataSource", "");
    // Only b_rent.db belongs in the list beside a_rent: notes.txt has the wrong extension, and
    // "bad name.db" breaks the rule for names. That b_rent.db is empty does not keep it off the
    // list; it is refused later, when chosen.
    for (const char* f : {"b_rent.db", "notes.txt", "bad name.db"}) {
        std::ofstream(h.tmp / "files" / f) << "";
    }
    struct Case {
        // Position in the list: 0 is a_rent and 1 is b_rent. The refused one goes first, because
        // the accepted one fills DataSource, which the refusal expects to find empty.
        int item;
        const char* refusal;  // empty: taken
    } cases[] = {{1, "does not belong to this system"}, {0, ""}};
    for (const auto& c : cases) {
        auto page = Open(English);
        PassStepOne(*page);
        Choose(*page, "rbExistedDB_A");
        EXPECT_EQ(page->Props(kWizard, "ExistedAccessDBName")["items"],
                  ui::Json::array({"a_rent", "b_rent"}));
        page->Type(kWizard, "XDBDesc_A", "Rent");
        page->Select(kWizard, "ExistedAccessDBName", c.item);
        auto shown = Press(*page, "btnFinish");
        if (*c.refusal) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(c.refusal), std::string::npos) << shown[0];
            EXPECT_EQ(IniValue("Connection", "DataSource"), "");
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{});
            EXPECT_EQ(IniValue("Connection", "DataSource"), "a_rent");
        }
    }
}

// The tables of the old database come from FakeMdbTools as comma-separated text. The refusals run
// first on the same folder and the same new name, so the success at the end also shows that they
// left nothing in the way.
TEST_F(WizardTest, MigratesAListedOldFileIntoANewEmbeddedDatabase) {
    test::FakeMdbTools tools({{"sec_Users",
                               "User_id,User_name,User_pass\n-1,\"Admin\",\"old-root\"\n"
                               "1,\"clerk\",\"c-pw\"\n"},
                              {"Branches", "Branch_id,Name_a,Name_e\n1,\"الرئيسي\",\"Main\"\n"}});
    // The migration gets its tables from the tools above, so the content of the file does not
    // matter. The blank in its name is allowed for an old file, though a new database may not have
    // one.
    std::ofstream(h.tmp / "files" / "old rent.mdb") << "old";
    struct Case {
        const char* what;
        bool choose;
        const char* password;
        const char* english;
        const char* arabic;
        const char* focus;
    } cases[] = {
        {"no old file", false, "old-root", "Access Database Name", "اسم قاعدة بيانات Access",
         "MigrationDBAccessName2"},
        {"a wrong password", true, "old-rot", "Invalid Admin Password", "خطأ فى كلمة مرور",
         "MigrationAccessAdminPassword2"},
    };
    // Brings a page up to the click on Finish. The refused and the successful runs share it, so
    // they differ only in the chosen file and the password.
    auto fill = [](HeadlessDriver& page, bool choose, const char* password) {
        PassStepOne(page);
        Choose(page, "rbMigration_A");
        EXPECT_EQ(page.Props(kWizard, "MigrationDBAccessName2")["items"],
                  ui::Json::array({"old rent.mdb"}));
        page.Type(kWizard, "XDBDesc_A", "Moved");
        page.Type(kWizard, "xNewDBName_A_2", "Moved");
        // Without this choice the list stays unselected, which is what the first case is about.
        if (choose) page.Select(kWizard, "MigrationDBAccessName2", 0);
        page.Type(kWizard, "MigrationAccessAdminPassword2", password);
    };
    for (Language language : {English, Arabic}) {
        for (const auto& c : cases) {
            auto page = Open(language);
            fill(*page, c.choose, c.password);
            auto shown = Press(*page, "btnFinish");
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_NE(shown[0].find(language == Arabic ? c.arabic : c.english), std::string::npos)
                << c.what << ": " << shown[0];
            EXPECT_EQ(page->LastFocus(), c.focus) << c.what;
            // Both refusals must come before the new database is created.
            EXPECT_FALSE(std::filesystem::exists(h.tmp / "files" / "Moved.db")) << c.what;
        }
    }

    auto page = Open(English);
    // The password is the one that the old Admin has in sec_Users, not the one typed for the new
    // administrator in step one.
    fill(*page, true, "old-root");
    EXPECT_EQ(Press(*page, "btnFinish"), std::vector<std::string>{"Migration process completed"});
    EXPECT_FALSE(page->HasForm(kWizard));
    auto conn = db::connect(FileConnectionInfo((h.tmp / "files" / "Moved.db").string()));
    auto clerk = conn->query("SELECT User_pass FROM secUsers WHERE User_name = 'clerk'");
    ASSERT_EQ(clerk.size(), 1u);
    // The old table holds the password in the clear; the migrated row must verify against it as a
    // hash.
    EXPECT_TRUE(crypto::VerifyPassword(clerk.rows[0][0].asText(), "c-pw"));
    EXPECT_EQ(conn->query("SELECT Name_e FROM Branches").rows[0][0].asText(), "Main");
    EXPECT_EQ(IniValue("Connection", "DataSource"), "Moved");
    // The old file stays; its temporary copy does not.
    std::vector<std::string> left;
    // Only .mdb files are gathered, so the new Moved.db does not disturb the comparison. A second
    // .mdb would be a working copy left behind.
    for (const auto& e : std::filesystem::directory_iterator(h.tmp / "files")) {
        const auto name = e.path().filename().string();
        if (name.ends_with(".mdb")) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{"old rent.mdb"});
    EXPECT_NE(h.AppLog().find("Commiting completed"), std::string::npos);
}

// Checks the token at three moments: at the opening, in the middle of the wizard, and at the last
// click. Holding a token when the form opened is not enough, because each action compares it with
// the one in force.
TEST_F(WizardTest, NothingHappensWithoutTheSetupToken) {
    // No token, or one that is not the server's: the wizard does not open.
    for (const char* presented : {"", "0123456789abcdef0123456789abcdef"}) {
        // Puts a token in force, so the refusals below are measured against a real one.
        NewToken();
        // The second value has the right length and alphabet, so it is refused for its value and
        // not for its form.
        h.setupToken = presented;
        auto page = h.Page(English);
        h.Run(*page, [] { ShowNewConnectionWizard(UniMainModule()); });
        EXPECT_FALSE(page->HasForm(kWizard)) << presented;
    }
    // The token replaced while the wizard is open (the server started again): its choices
    // and buttons do nothing, and nothing is created or saved.
    auto page = Open(English);
    page->Type(kWizard, "Password1", "s3cret-pass");
    page->Type(kWizard, "Password2", "s3cret-pass");
    // Replaces the token after valid passwords were typed, so the only reason left for Next to do
    // nothing is the token.
    NewToken();
    Press(*page, "btnNext");
    EXPECT_TRUE(Visible(*page, "tsEngine"));
    Choose(*page, "rSQLServer");
    // Looks at the form on the server side, because the box on the page was ticked by the page
    // itself and says nothing about what the server accepted.
    auto* wizard = page->CurrentSession().FindForm<TSelectNewConnectionForm>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->Settings().EngineType, TMMDBEnginType::etFile);

    // Starts over with a page whose token is valid, as Open issues one, and lets it pass step one
    // before the token is replaced.
    page = Open(English);
    PassStepOne(*page);
    page->Type(kWizard, "XDBDesc_A", "Rent");
    page->Type(kWizard, "xNewDBName_A", "rent");
    NewToken();
    Press(*page, "btnFinish");
    EXPECT_FALSE(std::filesystem::exists(h.tmp / "files" / "rent.db"));
    EXPECT_EQ(IniValue("Connection", "DataSource"), "");
}

using test::TestServer;
using test::testServer;

// A macro and not a function because FAIL and GTEST_SKIP return from the function they stand in,
// and here that has to be the test. REQUIRE_TEST_SERVER(server) declares serverFound, which owns
// the value, and server, a reference into it. The last line has no semicolon, so the caller writes
// it.
#define REQUIRE_TEST_SERVER(var)                                       \
    auto var##Found = testServer();                                    \
    if (!var##Found) {                                                 \
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set"; \
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";        \
    }                                                                  \
    const TestServer& var = *var##Found

// The tests look for and drop databases from here, because PostgreSQL does not drop the database
// that the session itself is connected to.
std::unique_ptr<db::Connection> maintenance(const TestServer& server) {
    return db::connect(
        ServerConnectionInfo(server.name, server.user, "", kMaintenanceDatabase, false));
}

// Opens a new connection for each question. It is a temporary that lives to the end of the
// statement, long enough for empty() to read the result.
bool serverHas(const TestServer& server, const std::string& name) {
    return !maintenance(server)
                ->query("SELECT 1 FROM pg_database WHERE datname = ?", {db::Value(name)})
                .empty();
}

// An identifier cannot be sent as a parameter, so the name is put between double quotes and must
// not hold one itself. IF EXISTS lets the call pass when there is nothing to drop, and FORCE ends
// sessions that are still connected and would otherwise block it.
void drop(const TestServer& server, const std::string& name) {
    maintenance(server)->execute("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

// A database name of the test server that is free before and after the test.
struct FreedDatabase {
    // Dropping at the start clears what a run that was cut short may have left under this name.
    FreedDatabase(const TestServer& server, std::string name) : s(server), n(std::move(name)) {
        drop(s, n);
    }
    // Runs on each way out of the test, including the early return of a failed ASSERT.
    ~FreedDatabase() { drop(s, n); }
    // Held by reference, so the server description has to outlive this object.
    const TestServer& s;
    std::string n;
};

class ServerWizardTest : public WizardTest {
  protected:
    // The wizard at the server step, the login filled.
    std::unique_ptr<HeadlessDriver> AtServerStep(Language language) {
        // The engine has to be chosen before step one is passed, since Next takes the way of the
        // engine ticked at that time.
        auto page = Open(language);
        Choose(*page, "rSQLServer");
        PassStepOne(*page);
        return page;
    }
    void Login(HeadlessDriver& page, const TestServer& server, const std::string& user) {
        // No password is typed. The login must be switched to rbUserLogin before the name goes in,
        // because the field is disabled under integrated security.
        page.Type(kWizard, "CbSqlServersList", server.name);
        Choose(page, "rbUserLogin");
        page.Type(kWizard, "eUserName", user);
    }
};

// Next on this page makes a real attempt to connect, so the last two cases test how the server's
// answer is told apart: an unknown role puts the focus on the user name, an unreachable server on
// the server list.
TEST_F(ServerWizardTest, TheServerStepRefusesInBothLanguages) {
    REQUIRE_TEST_SERVER(server);
    struct Case {
        const char* what;
        // A std::string because the name of the test server is known only at run time. The folder
        // in the last case begins with a slash, which means Unix sockets, so that attempt fails
        // without the network.
        std::string serverName;
        const char* user;  // null: integrated security
        const char* english;
        const char* arabic;
        const char* focus;
    } cases[] = {
        {"no server", "  ", nullptr, "select the database server", "بتحديد خادم قاعدة البيانات",
         "CbSqlServersList"},
        {"a login without a name", server.name, "", "Invalid user name", "اسم المستخدم غير صحيح",
         "eUserName"},
        {"an unknown login", server.name, "no_such_role", "Invalid user name or password",
         "او كلمة السر غير صحيحة", "eUserName"},
        {"a server that is not there", "/nonexistent/socket/folder", nullptr,
         "No connection authority", "لا توجد صلاحية للاتصال", "CbSqlServersList"},
    };
    for (Language language : {English, Arabic}) {
        for (const auto& c : cases) {
            auto page = AtServerStep(language);
            page->Type(kWizard, "CbSqlServersList", c.serverName);
            if (c.user) {
                Choose(*page, "rbUserLogin");
                page->Type(kWizard, "eUserName", c.user);
            }
            auto shown = Press(*page, "btnNext");
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_NE(shown[0].find(language == Arabic ? c.arabic : c.english), std::string::npos)
                << c.what << ": " << shown[0];
            EXPECT_EQ(page->LastFocus(), c.focus) << c.what;
            EXPECT_TRUE(Visible(*page, "tsServer")) << c.what;
        }
    }
}

// Integrated security leaves the login to the client library's own defaults (here the
// environment's user), never to a name or password of the wizard.
TEST_F(ServerWizardTest, IntegratedSecurityReachesTheDatabaseStep) {
    REQUIRE_TEST_SERVER(server);
    const char* before = std::getenv("PGUSER");
    // Copied at once, because the setenv call that follows may change or free the text that getenv
    // returned. Afterwards before only tells whether the variable was set at all.
    std::string saved = before ? before : "";
    ::setenv("PGUSER", server.user.c_str(), 1);
    // PGUSER has to be set from here until Next is pressed, since the client library reads it when
    // the connection is made.
    auto page = AtServerStep(English);
    page->Type(kWizard, "CbSqlServersList", server.name);
    auto shown = Press(*page, "btnNext");
    // Put back before the checks, so that a failing one cannot leave the variable changed for
    // later tests. A variable that was not set is removed and not left empty, because the two are
    // different states.
    if (before)
        ::setenv("PGUSER", saved.c_str(), 1);
    else
        ::unsetenv("PGUSER");
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_TRUE(Visible(*page, "tsDatabase"));
}

// The counterpart of the file page for a server: the same kinds of refusal, reached after a login
// that succeeds. The maintenance database serves as the existing name, because the login has just
// shown that the server has it.
TEST_F(ServerWizardTest, TheDatabaseStepRefusesInBothLanguages) {
    REQUIRE_TEST_SERVER(server);
    struct Case {
        const char* what;
        const char* option;
        const char* description;
        const char* name;  // typed as the new name
        int pick;          // item of the existing list, -1 none
        const char* english;
        const char* arabic;
        const char* focus;
    } cases[] = {
        {"no description", "rbNewDB", "", "rent", -1, "Description", "وصف", "XDBDesc"},
        {"no name", "rbNewDB", "Rent", "", -1, "Database Name", "اسم قاعدة البيانات", "xNewDBName"},
        {"a quote", "rbNewDB", "Rent", "rent\"x", -1, "only letters", "فقط الحروف", "xNewDBName"},
        {"a database that exists", "rbNewDB", "Rent", kMaintenanceDatabase, -1,
         "File Already Exists", "الملف موجود", "xNewDBName"},
        {"nothing chosen", "rbExistedDB", "Rent", "", -1, "Specify the Database",
         "بتحديد قاعدة البيانات", "ExistingSQLDbName"},
        {"migration without an old file", "rbMigrationAccess", "Rent", "", -1,
         "Access Database Name", "اسم قاعدة بيانات Access", "MigrationDBAccessName"},
    };
    for (Language language : {English, Arabic}) {
        for (const auto& c : cases) {
            auto page = AtServerStep(language);
            Login(*page, server, server.user);
            // ASSERT, because without a successful login the database page never shows and the
            // checks below would blame the wrong step.
            ASSERT_EQ(Press(*page, "btnNext"), std::vector<std::string>{}) << c.what;
            ASSERT_TRUE(Visible(*page, "tsDatabase")) << c.what;
            EXPECT_TRUE(page->Props(kWizard, "rbNewDB")["checked"].get<bool>());
            Choose(*page, c.option);
            page->Type(kWizard, "XDBDesc", c.description);
            // This field belongs to the new database. The other two options have fields of their
            // own, so it is left alone for them.
            if (*c.name) page->Type(kWizard, "xNewDBName", c.name);
            auto shown = Press(*page, "btnFinish");
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_NE(shown[0].find(language == Arabic ? c.arabic : c.english), std::string::npos)
                << c.what << ": " << shown[0];
            EXPECT_EQ(page->LastFocus(), c.focus) << c.what;
            EXPECT_TRUE(page->HasForm(kWizard)) << c.what;
            // A refusal at the last step must not save the connection, although the login before
            // it worked.
            EXPECT_EQ(IniValue("Connection", "DataSource"), "") << c.what;
        }
    }
}

// Two stages on one database: the wizard first creates it, then a new wizard attaches to it. The
// second depends on the first, as only a database with this system's tables is accepted.
TEST_F(ServerWizardTest, CreatesAServerDatabaseThenChoosesIt) {
    REQUIRE_TEST_SERVER(server);
    // The process id keeps runs that share one server from using the same name.
    const std::string name = "wizard_" + std::to_string(::getpid());
    // Declared before the page, so it is destroyed after it, and the database is dropped once the
    // page has gone.
    FreedDatabase freed(server, name);

    auto page = AtServerStep(English);
    Login(*page, server, server.user);
    ASSERT_EQ(Press(*page, "btnNext"), std::vector<std::string>{});
    page->Type(kWizard, "XDBDesc", "Head office");
    page->Type(kWizard, "xNewDBName", name);
    EXPECT_EQ(Press(*page, "btnFinish"), std::vector<std::string>{});
    EXPECT_FALSE(page->HasForm(kWizard));
    ASSERT_TRUE(serverHas(server, name));
    expectAdministrator(
        *db::connect(ServerConnectionInfo(server.name, server.user, "", name, false)), "Admin",
        "s3cret-pass");
    EXPECT_EQ(IniValue("Connection", "DataSource"), name);
    TMMConnectionSettings saved(
        {(h.tmp / "files").string() + "/", (h.tmp / "Velmora.ini").string(), ServerSecretBox()});
    saved.ReadDBSettings(name);
    EXPECT_EQ(saved.EngineType, TMMDBEnginType::etServer);
    EXPECT_EQ(saved.ConnectionType, TMMDBConnectionType::dbctServer);
    // The login was made by name, so the saved entry must not ask for integrated security.
    EXPECT_FALSE(saved.Persist_Security_Info);
    EXPECT_EQ(saved.ServerName, server.name);
    EXPECT_EQ(saved.SQLUsr, server.user);
    EXPECT_EQ(saved.Description, "Head office");

    // The servers's databases are listed; the new one is this system's and is taken, a
    // foreign one is refused.
    settings::IniFile((h.tmp / "Velmora.ini").string()).WriteString("Connection", "DataSource", "");
    // The maintenance database exists on the server but is not this system's. It goes first, while
    // DataSource is still empty; after the accepted case that check could no longer hold.
    struct Case {
        // null stands for the database created above, whose name is made at run time.
        const char* database;
        bool taken;
    } cases[] = {{kMaintenanceDatabase, false}, {nullptr, true}};
    for (const auto& c : cases) {
        const std::string chosen = c.database ? c.database : name;
        page = AtServerStep(Arabic);
        Login(*page, server, server.user);
        ASSERT_EQ(Press(*page, "btnNext"), std::vector<std::string>{});
        Choose(*page, "rbExistedDB");
        auto items = page->Props(kWizard, "ExistingSQLDbName")["items"];
        // The server may hold other databases, so the position is looked up and not assumed.
        // Select wants an index, and at - items.begin() gives it.
        auto at = std::find(items.begin(), items.end(), chosen);
        // ASSERT, because the end position would give an index past the last item.
        ASSERT_NE(at, items.end()) << chosen;
        // template0 normally takes no connections in PostgreSQL, so offering it would lead
        // nowhere.
        EXPECT_EQ(std::find(items.begin(), items.end(), "template0"), items.end());
        page->Type(kWizard, "XDBDesc", "الفرع");
        page->Select(kWizard, "ExistingSQLDbName", static_cast<int>(at - items.begin()));
        auto shown = Press(*page, "btnFinish");
        if (c.taken) {
            EXPECT_EQ(shown, std::vector<std::string>{});
            EXPECT_EQ(IniValue("Connection", "DataSource"), name);
        } else {
            ASSERT_EQ(shown.size(), 1u) << chosen;
            EXPECT_NE(shown[0].find("لا تخص هذا النظام"), std::string::npos) << shown[0];
            EXPECT_EQ(IniValue("Connection", "DataSource"), "");
        }
    }
}

// Runs the same migration twice under one name, first with bad data and then with good. The second
// run can only create its database if the first one really removed its own.
TEST_F(ServerWizardTest, MigratesAnOldFileIntoANewServerDatabaseOrDropsIt) {
    REQUIRE_TEST_SERVER(server);
    const std::string name = "wizard_migrated_" + std::to_string(::getpid());
    FreedDatabase freed(server, name);
    // The row with the id 1 is the group Admins, without a password. The id 2 is the
    // administrator, whose password is letter-encoded here, unlike the clear one in the file
    // migration above.
    const std::string users =
        "User_id,Parent_id,User_name,User_pass,Features\n"
        "1,0,\"Admins\",,4095\n2,1,\"مدير\",\"" +
        library::EncodeLetters("old pw") + "\",4095\n";
    std::ofstream(h.tmp / "files" / "old.mdb") << "old";
    // Goes through the whole wizard with the given Branches table and returns the texts shown. The
    // tools are local to it, so each run works on its own tables, and they stay in place until
    // Finish has done the migration.
    auto migrate = [&](const std::string& branches) {
        test::OldTables tables;
        tables["secUsers"] = users;
        tables["Branches"] = branches;
        test::FakeMdbTools tools(tables);
        auto page = AtServerStep(Arabic);
        Login(*page, server, server.user);
        EXPECT_EQ(Press(*page, "btnNext"), std::vector<std::string>{});
        Choose(*page, "rbMigrationAccess");
        page->Type(kWizard, "XDBDesc", "الفرع");
        page->Select(kWizard, "MigrationDBAccessName", 0);
        // Ticked because the old administrator is not called Admin; the next line gives his name.
        page->Check(kWizard, "cbAdimUsername", true);
        page->Type(kWizard, "MAccessAdminUserName", "مدير");
        page->Type(kWizard, "MigrationAccessAdminPassword", "old pw");
        page->Type(kWizard, "MigrationSQLDBName", name);
        auto shown = Press(*page, "btnFinish");
        // A failure waits for its Ok.
        if (auto dialog = page->Dialog()) {
            // The text of a waiting dialog is added to the plain messages, so the caller finds a
            // failure in the same list as a success.
            shown.push_back((*dialog)["text"]);
            page->Answer("ok");
        }
        return shown;
    };

    // A duplicate key: the message names it, the new database is gone, nothing is saved.
    auto shown = migrate("Branch_id,Name_a,Name_e\n1,\"أ\",\"A\"\n1,\"ب\",\"B\"\n");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("خطأ عند تحويل قاعدة البيانات"), std::string::npos) << shown[0];
    // The message names the table, the key field and the repeated value, which is enough to find
    // the row in the old file.
    EXPECT_NE(shown[0].find("Branches: duplicate key Branch_id = 1"), std::string::npos);
    EXPECT_FALSE(serverHas(server, name));
    EXPECT_EQ(IniValue("Connection", "DataSource"), "");

    EXPECT_EQ(migrate("Branch_id,Name_a,Name_e\n1,\"أ\",\"A\"\n"),
              std::vector<std::string>{"تمت عملية نقل البيانات  بنجاح "});
    ASSERT_TRUE(serverHas(server, name));
    EXPECT_EQ(IniValue("Connection", "DataSource"), name);
    auto conn = db::connect(ServerConnectionInfo(server.name, server.user, "", name, false));
    // The old administrator, his password hashed; none added.
    expectAdministrator(*conn, "مدير", "old pw");
    // Two rows are the group and the administrator of the old table. A third would be the Admin
    // typed in step one, who must not be added when the users come from the migration.
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM secUsers").rows[0][0].asInt(), 2);
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM Branches").rows[0][0].asInt(), 1);
}

}  // namespace
}  // namespace velmora::core
