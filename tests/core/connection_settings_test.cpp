/*
 * Follows the connection settings from two ini files up to a live session. The first tests write
 * Velmora.ini and Database.ini in a scratch folder and read them back through
 * TMMConnectionSettings; the token tests look at the file and the console line made at a start;
 * the session tests run DoConnectDB inside a harness page and then check messages, connection,
 * files and log. State passes from step to step through those files and through one set-up token
 * in force for the process, so the order of cases and of writes counts. A session test sees that
 * the wizard opened by LastLanguage having become "0".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "core/ConnectionSettings.h"
#include "core/MainForm.h"
#include "core/ServerStart.h"
#include "core/SetupToken.h"
#include "library/R27_Utils.h"
#include "platform/settings/ini_file.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using library::EncodeLetters;

// Names one fixed key file in the system's temporary folder, outside the folder of each test, so
// boxes from separate calls refer to the same key.
std::shared_ptr<const crypto::SecretBox> testKey() {
    return std::make_shared<const crypto::SecretBox>(
        crypto::KeyFileLocation(fs::temp_directory_path() / "velmora-test.key"));
}

// Replaces the whole content, since ofstream truncates by default. The stream is a temporary that
// closes at the end of the statement, so a reader on the next line finds the complete text.
void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// ---- reading and writing saved connections, without a session ----

class SavedConnections : public ::testing::Test {
  protected:
    test::TempDir tmp;
    // Must stay declared after tmp: members are built in the order of declaration, and both paths
    // are taken from tmp.
    ConnectionFiles files{(tmp / "files/").string(), (tmp / "Velmora.ini").string(), testKey()};
    // An ofstream does not create folders, so without this writeFile on Database.ini would
    // silently write nothing.
    void SetUp() override { fs::create_directories(tmp / "files"); }
    fs::path databaseIni() const { return tmp / "files" / "Database.ini"; }
};

// Covers where a connection may come from: the [Connection] section of Velmora.ini, or a named
// section of Database.ini. A Host in [Connection] wins even when a name is passed, except for the
// value ***, which sends the read to the named section. A name without a section gives no error,
// just an object with engine etNone and empty fields.
TEST_F(SavedConnections, ReadDBSettingsTakesWhatTheFilesSay) {
    // The semicolon, quote and "host=" would act as connection syntax if the password were pasted
    // into a string, so reading it back unchanged shows that it is carried as a value.
    const std::string sealed = files.secrets->Seal("p;w'host=x");
    // Sealed under a key file in a folder of its own, so the box in files holds a different key
    // and cannot open it.
    const std::string otherKeySealed = [] {
        test::TempDir d;
        return crypto::SecretBox(d / "other.key").Seal("p;w'host=x");
    }();
    struct Case {
        const char* what;
        std::string settings;      // Velmora.ini
        std::string database;      // Database.ini
        std::string name;          // ReadDBSettings' argument
        std::string databaseName;  // expected
        TMMDBEnginType engine;
        std::string server, user, password, dataPath;
        // Expected from Persist_Security_Info=1. The stored login is still read into the object,
        // but Info() then passes neither user nor password.
        bool integrated;
        // True when Host is given but the "User name" or "Password" key is absent. A key that is
        // present and empty counts as given: "Password=" in the second case is complete, while
        // leaving the line out is refused.
        bool incomplete;
    } cases[] = {
        {"direct connection of the settings file",
         "[Connection]\nHost=db.example:5433\nData source=rent\nUser name=" +
             EncodeLetters("clerk") + "\nPassword=" + EncodeLetters("p;w'host=x") + "\n",
         "", "", "rent", TMMDBEnginType::etServer, "db.example:5433", "clerk", "p;w'host=x", "",
         false, false},
        {"direct connection wins over the name",
         "[Connection]\nHost=h\nData source=rent\nUser "
         "name=" +
             EncodeLetters("u") + "\nPassword=\n",
         "[other]\nEngine=1\nDataPath=/d/\n", "other", "rent", TMMDBEnginType::etServer, "h", "u",
         "", "", false, false},
        {"direct connection without its user name is refused",
         "[Connection]\nHost=h\nData source=rent\nPassword=" + EncodeLetters("x") + "\n", "", "",
         "", TMMDBEnginType::etNone, "", "", "", "", false, true},
        {"direct connection without its password is refused",
         "[Connection]\nHost=h\nData source=rent\nUser name=" + EncodeLetters("sa") + "\n", "", "",
         "", TMMDBEnginType::etNone, "", "", "", "", false, true},
        {"Host *** is no direct connection", "[Connection]\nHost=***\n",
         "[rent]\nEngine=1\nDataPath=/srv/data/\n", "rent", "rent", TMMDBEnginType::etFile, "", "",
         "", "/srv/data/", false, false},
        {"missing section leaves the object empty", "", "[rent]\nEngine=1\n", "gone", "",
         TMMDBEnginType::etNone, "", "", "", "", false, false},
        {"no Engine is the file engine", "", "[rent]\nDataPath=/srv/data/\n", "rent", "rent",
         TMMDBEnginType::etFile, "", "", "", "/srv/data/", false, false},
        {"server entry with a sealed password", "",
         "[rent]\nEngine=2\nServerName=" + EncodeLetters("db:5432") +
             "\nSQLUsr=" + EncodeLetters("clerk") + "\npassword=" + sealed + "\n",
         "rent", "rent", TMMDBEnginType::etServer, "db:5432", "clerk", "p;w'host=x", "", false,
         false},
        {"legacy letter-encoded password is still read", "",
         "[rent]\nEngine=2\nServerName=" + EncodeLetters("db") + "\nSQLUsr=" +
             EncodeLetters("clerk") + "\npassword=" + EncodeLetters("old-secret") + "\n",
         "rent", "rent", TMMDBEnginType::etServer, "db", "clerk", "old-secret", "", false, false},
        {"a password sealed with another key reads as empty", "",
         "[rent]\nEngine=2\nServerName=" + EncodeLetters("db") +
             "\nSQLUsr=" + EncodeLetters("clerk") + "\npassword=" + otherKeySealed + "\n",
         "rent", "rent", TMMDBEnginType::etServer, "db", "clerk", "", "", false, false},
        {"Windows security", "",
         "[rent]\nEngine=2\nPersist_Security_Info=1\nServerName=" + EncodeLetters("db") +
             "\nSQLUsr=" + EncodeLetters("clerk") + "\npassword=" + sealed + "\n",
         "rent", "rent", TMMDBEnginType::etServer, "db", "clerk", "p;w'host=x", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are rewritten for each case, with an empty text where the case has none, so
        // no entry of the case before can be picked up.
        writeFile(files.settingsFile, c.settings);
        writeFile(databaseIni(), c.database);
        TMMConnectionSettings s(files);
        s.InitConn();
        s.ReadDBSettings(c.name);
        EXPECT_EQ(s.DatabaseName, c.databaseName);
        EXPECT_EQ(s.EngineType, c.engine);
        EXPECT_EQ(s.ServerName, c.server);
        EXPECT_EQ(s.SQLUsr, c.user);
        EXPECT_EQ(s.SQlpasswrd, c.password);
        EXPECT_EQ(s.DataPath, c.dataPath);
        EXPECT_EQ(s.Persist_Security_Info, c.integrated);
        EXPECT_EQ(s.DirectConnectionIncomplete, c.incomplete);
        // The login and dbname parameters belong to server connections, so cases that end with the
        // file engine or with no engine are left out.
        if (c.engine == TMMDBEnginType::etServer) {
            auto info = s.Info();
            bool hasLogin = false;
            // Either key is enough to set the flag, so for integrated security a lone user name
            // without a password would fail too.
            for (const auto& [k, v] : info.params) hasLogin |= k == "user" || k == "password";
            EXPECT_EQ(hasLogin, !c.integrated);
            EXPECT_EQ(info.param("dbname"), c.databaseName);
        }
    }
    // The password that did not open is named in the log by its connection, never shown.
    std::string log = test::Slurp(tmp / "files" / kAppLogFileName);
    // The log gathers the lines of the whole loop, so these searches cover the passwords of the
    // good cases as well as the one that did not open.
    EXPECT_NE(log.find("does not open"), std::string::npos) << log;
    EXPECT_EQ(log.find("p;w'host=x"), std::string::npos) << log;
    // The sealed form is kept out of the log too, not just the clear text.
    EXPECT_EQ(log.find(otherKeySealed), std::string::npos) << log;
}

// Saves through one object, then looks at the file in two ways: key by key as an ini file, and as
// raw text, where a secret would show up under whatever key it stood.
TEST_F(SavedConnections, SavedServerEntryKeepsNoReadableSecret) {
    TMMConnectionSettings s(files);
    s.DatabaseName = "rent";
    s.EngineType = TMMDBEnginType::etServer;
    s.ConnectionType = TMMDBConnectionType::dbctServer;
    s.ServerName = "db.example";
    s.SQLUsr = "clerk";
    s.SQlpasswrd = "Very$ecret";
    ASSERT_TRUE(s.SaveDBSettings());

    settings::IniFile ini(databaseIni());
    // A saved connection has two places in Database.ini: its name as a key under "Data Sources"
    // with the value 0, and a section of that name with the details.
    EXPECT_EQ(ini.ReadString("Data Sources", "rent", ""), "0");
    EXPECT_EQ(ini.ReadString("rent", "ServerName", ""), EncodeLetters("db.example"));
    EXPECT_EQ(ini.ReadString("rent", "SQLUsr", ""), EncodeLetters("clerk"));
    EXPECT_TRUE(crypto::SecretBox::IsSealed(ini.ReadString("rent", "password", "")));
    std::string text = test::Slurp(databaseIni());
    EXPECT_EQ(text.find("Very$ecret"), std::string::npos);
    // Letter encoding is reversed without a key, as the legacy case above shows, so finding it
    // here would be as bad as finding the clear text.
    EXPECT_EQ(text.find(EncodeLetters("Very$ecret")), std::string::npos);

    // A second object is used so that the values must come from the disk and not from the fields
    // set above.
    TMMConnectionSettings back(files);
    back.ReadDBSettings("rent");
    EXPECT_EQ(back.SQlpasswrd, "Very$ecret");
    EXPECT_EQ(back.ServerName, "db.example");
}

// Eight threads save twelve connections each, 96 in all, into the same Database.ini. A save that
// wrote back a copy read before another thread's save would lose that thread's entry, and the read
// at the end would miss it.
TEST_F(SavedConnections, ConcurrentSavesOfDifferentConnectionsAllSurvive) {
    constexpr int kThreads = 8, kEach = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on counting while the thread runs. What is
        // captured by reference stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                TMMConnectionSettings s(files);
                s.DatabaseName = "db" + std::to_string(t) + "_" + std::to_string(i);
                // Odd threads save server entries and even ones file entries, 48 of each, so both
                // shapes of section are written at the same time.
                s.EngineType = t % 2 ? TMMDBEnginType::etServer : TMMDBEnginType::etFile;
                s.ServerName = "host" + std::to_string(t);
                s.SQlpasswrd = "pw" + std::to_string(i);
                s.DataPath = "/data/" + std::to_string(t) + "/";
                // EXPECT and not ASSERT, so that one failed save is recorded and the thread still
                // does its remaining ones.
                EXPECT_TRUE(s.SaveDBSettings());
            }
        });
    }
    // The reads must wait for the joins; before that a missing entry could simply be one not yet
    // saved.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            std::string name = "db" + std::to_string(t) + "_" + std::to_string(i);
            TMMConnectionSettings s(files);
            s.ReadDBSettings(name);
            // A missing section leaves DatabaseName empty, so this is where a lost entry shows;
            // the checks that follow would mean nothing without it.
            ASSERT_EQ(s.DatabaseName, name);
            EXPECT_EQ(settings::IniFile(databaseIni()).ReadString("Data Sources", name, ""), "0");
            // Checks the field that the engine in question uses: the password for a server entry,
            // the folder for a file entry.
            if (t % 2) {
                EXPECT_EQ(s.SQlpasswrd, "pw" + std::to_string(i)) << name;
            } else {
                EXPECT_EQ(s.DataPath, "/data/" + std::to_string(t) + "/") << name;
            }
        }
    }
}

// ---- the set-up token ----

TEST(SetupToken, FreshPrivateAndCheckedExactly) {
    test::TempDir tmp;
    // The token file takes the folder of the key file and a name of its own. The key file need not
    // exist for that, and here it is never made.
    auto file = SetupTokenFile(tmp / "secret.key");
    EXPECT_EQ(file, tmp / "setup.token");
    std::string first = IssueSetupToken(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. What is left must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file ends with a newline that the returned token does not have, so a reader of the file
    // must strip it before comparing.
    EXPECT_EQ(test::Slurp(file), first + "\n");
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}")));

    // Issuing again replaces the token in the file and the one in force, so the first becomes one
    // of the wrong values below.
    std::string second = IssueSetupToken(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(test::Slurp(file), second + "\n");
    // Counts the entries of the folder. The one expected is setup.token, so a temporary file left
    // behind by either issue would make it two or more.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1)
        << "no temporary file is left";

    EXPECT_TRUE(SetupTokenMatches(second));
    // The wrong values are the replaced token, an empty one, one of 31 characters, one of 33, and
    // one of the right length whose first character is x. As x is no hex digit, the last is sure
    // to differ from the token.
    for (const std::string& wrong : {first, std::string(), second.substr(1), second + "0",
                                     std::string(second).replace(0, 1, "x")}) {
        EXPECT_FALSE(SetupTokenMatches(wrong)) << wrong;
    }
}

// The cases build on each other, since arrange adds to the same two files and nothing is undone
// between them. DataSource=rent alone still shows the address because no such section exists;
// writing [rent] hides it in the next case.
TEST(SetupToken, TheConsoleShowsTheAddressOnlyWhileNothingIsSaved) {
    test::ModuleHarness h;  // the program folder and its settings file
    auto key = h.tmp / "keys" / "secret.key";
    // The token is written beside the key, and the folder is not made for it, as the last step of
    // this test shows.
    fs::create_directories(key.parent_path());
    settings::IniFile ini(h.tmp / "Velmora.ini");
    settings::IniFile saved(h.tmp / "files" / "Database.ini");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool shown;
    } cases[] = {
        {"nothing saved", [] {}, true},
        {"DataSource names no section",
         [&] { ini.WriteString("Connection", "DataSource", "rent"); }, true},
        {"DataSource names a saved connection", [&] { saved.WriteString("rent", "Engine", "1"); },
         false},
        {"a direct server",
         [&] {
             // DataSource is emptied first so that the connection saved by the case before cannot
             // be what hides the address; only the direct Host is left to do it.
             ini.WriteString("Connection", "DataSource", "");
             ini.WriteString("Connection", "Host", "db.example");
         },
         false},
    };
    std::string previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ::testing::internal::CaptureStdout();
        // Issues a new token whether or not it prints the address, so the token checks below hold
        // for the silent cases too.
        AnnounceSetup(key, 8123);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string token = test::Slurp(SetupTokenFile(key));
        // 32 hex digits and the newline make 33. It is an ASSERT because pop_back on an empty
        // string is undefined.
        ASSERT_EQ(token.size(), 33u);
        token.pop_back();
        EXPECT_NE(token, previous) << "a new token at every start";
        EXPECT_TRUE(SetupTokenMatches(token));
        previous = token;
        EXPECT_EQ(out,
                  c.shown ? "Set up the database: open http://localhost:8123/?setup=" + token + "\n"
                          : "");
    }
    // No place for the token: the start goes on, with no address shown.
    ::testing::internal::CaptureStdout();
    // The folder does not exist, so the token cannot be written. previous still holds the token of
    // the fourth case, which must stop counting even though no new one reached the disk.
    EXPECT_NO_THROW(AnnounceSetup(h.tmp / "missing-folder" / "secret.key", 8123));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(SetupTokenMatches(previous)) << "the last start's token is void";
}

// ---- the session connection ----

// The test cluster as a saved server entry: server name, login and database.
struct ClusterEntry {
    // server holds host and port joined as "host:port", the form in which ServerName is saved.
    std::string server, user, database;
};

// Takes the entry from the conninfo text of the test support. Host, port and user are required,
// and without one of them there is no entry; a missing dbname falls back to the maintenance
// database. For example "host=localhost port=5432 user=clerk" gives the server "localhost:5432"
// and the user "clerk".
std::optional<ClusterEntry> clusterEntry() {
    std::string conninfo = test::serverConninfo();
    // The matches hold iterators into conninfo, so that string must stay alive and unchanged until
    // their texts have been copied.
    std::smatch host, port, user, dbname;
    if (!std::regex_search(conninfo, host, std::regex(R"(host=(\S+))")) ||
        !std::regex_search(conninfo, port, std::regex(R"(port=(\d+))")) ||
        !std::regex_search(conninfo, user, std::regex(R"(user=(\S+))"))) {
        return std::nullopt;
    }
    std::string db = std::regex_search(conninfo, dbname, std::regex(R"(dbname=(\S+))"))
                         ? dbname[1].str()
                         : std::string(kMaintenanceDatabase);
    return ClusterEntry{host[1].str() + ":" + port[1].str(), user[1].str(), db};
}

// Runs each test with the engine given by GetParam(). A session learns of the connection as the
// program does, through the two ini files, so saveConnection must come before the page connects.
class SessionConnection : public ::testing::TestWithParam<db::Engine> {
  protected:
    test::ModuleHarness h;
    // Pasted unquoted into a connection string, the part after the semicolon would name another
    // host, so a successful open shows that the password stayed one value.
    const std::string password = "S3cret;host=/nowhere";
    fs::path settingsFile() const { return h.tmp / "Velmora.ini"; }
    fs::path databaseIni() const { return h.tmp / "files" / "Database.ini"; }
    settings::IniFile settings() const { return settings::IniFile(settingsFile()); }

    // A saved connection of the engine that opens (reachable true) or cannot.
    std::string saveConnection(bool reachable) {
        // Sealed with the server's own box and not testKey(), because the session under test has
        // to open the password again.
        TMMConnectionSettings s(
            {(h.tmp / "files/").string(), settingsFile().string(), ServerSecretBox()});
        if (GetParam() == db::Engine::File) {
            s.DatabaseName = "rent";
            s.EngineType = TMMDBEnginType::etFile;
            s.DataPath = reachable ? (h.tmp / "files/").string() : (h.tmp / "gone/").string();
            // Makes the file rent.db with an empty table t, which the session test counts later.
            // The unreachable variant names a folder that does not exist and creates nothing.
            if (reachable) db::connect(s.Info())->execute("CREATE TABLE t (a INTEGER)");
        } else {
            auto cluster = clusterEntry();
            // An empty name tells the caller that there is no cluster. Nothing has been saved at
            // this point.
            if (reachable && !cluster) return {};
            s.DatabaseName = reachable ? cluster->database : "rent";
            s.EngineType = TMMDBEnginType::etServer;
            s.ConnectionType = TMMDBConnectionType::dbctServer;
            // A host that begins with a slash is a folder of Unix sockets to the PostgreSQL client
            // library, so the attempt fails locally without a name lookup or a wait on the
            // network.
            s.ServerName = reachable ? cluster->server : "/nonexistent-socket-folder:1";
            s.SQLUsr = reachable ? cluster->user : "clerk";
            s.SQlpasswrd = password;
        }
        EXPECT_TRUE(s.SaveDBSettings());
        // Saving alone is not enough: DataSource is what tells a session which of the saved
        // connections to open.
        settings().WriteString("Connection", "DataSource", s.DatabaseName);
        return s.DatabaseName;
    }

    // Connects the page's session as the main form's show does; the messages shown.
    // result is written when DoConnectDB ends, which may be after a question is answered.
    std::vector<std::string> connect(http::HeadlessDriver& page, bool* result = nullptr) {
        // The callback keeps the pointer, so the caller's bool must live until any question on
        // this page has been answered.
        return h.Run(page, [result] {
            auto& m = UniMainModule();
            m.DBConnector = std::make_unique<TOrvelAdoConnection>(m);
            m.DBConnector->BiDiMode = m.RTL;
            bool r = m.DBConnector->DoConnectDB();
            if (result) *result = r;
        });
    }
    // A missing value counts as not opened. A "0" left by an earlier case would count as opened,
    // which is why the table tests write "1" before each case.
    bool wizardOpened() const {
        return settings().Read("Language", "LastLanguage").value_or("") == "0";
    }
    // FAIL and GTEST_SKIP return only from this function. The calling test must therefore check
    // IsSkipped() and HasFatalFailure() itself and return, or it would run on without a server.
    // Where CI is set, a missing server is a failure, so these tests cannot drop out unnoticed.
    void skipWithoutServer() {
        if (GetParam() == db::Engine::Server && !clusterEntry()) {
            if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
            GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
        }
    }
};

TEST_P(SessionConnection, SavedConnectionOpensInANewSession) {
    skipWithoutServer();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string name = saveConnection(true);
    auto page = h.Page();
    bool opened = false;
    EXPECT_TRUE(connect(*page, &opened).empty());
    EXPECT_TRUE(opened);
    auto& m = test::ModuleHarness::Module(*page);
    ASSERT_TRUE(m.Conn.Connected());
    if (GetParam() == db::Engine::File) {
        // The path is put together from the saved folder, the connection name and ".db".
        EXPECT_EQ(m.Conn.ConnectionInfo().path, (h.tmp / "files" / "rent.db").string());
        // The empty ErrorMessage is checked along with the 0, so that a count that failed is not
        // taken for an empty table.
        EXPECT_EQ(m.Conn.DCount("t", ""), 0);
        EXPECT_TRUE(m.Conn.ErrorMessage.empty()) << m.Conn.ErrorMessage;
    } else {
        EXPECT_EQ(m.Conn.ConnectionInfo().param("dbname"), name);
        EXPECT_EQ(m.Conn.ConnectionInfo().param("password"), password);
    }
    // The manager's own settings and the open connection must describe the same target, compared
    // here by their keys.
    EXPECT_EQ(m.DBConnector->ConnectionSettings->ConnectionString.key(),
              m.Conn.ConnectionInfo().key());
    EXPECT_FALSE(wizardOpened());
}

// Needs no cluster, since the server entry saved here points nowhere, and so it does not call
// skipWithoutServer.
TEST_P(SessionConnection, FailedOpenShowsTheErrorAndAsksOnlyTheSetUp) {
    // Issued once for all cases. Issuing another later would void the copy that the set-up cases
    // present.
    std::string token = IssueSetupToken(h.tmp / "setup.token");
    saveConnection(false);
    struct Case {
        const char* what;
        bool withToken;
        test::Language language;
        const char* answer;  // to the question; null: none may be asked
        bool wizard;
        const char* error;
    } cases[] = {
        {"visitor", false, test::English, nullptr, false, "Error in Datbase Connecttion."},
        {"visitor, Arabic", false, test::Arabic, nullptr, false, "خطأ فى الإتصال بقاعدة البيانات."},
        {"set-up declines", true, test::English, "no", false, "Error in Datbase Connecttion."},
        {"set-up accepts", true, test::Arabic, "yes", true, "خطأ فى الإتصال بقاعدة البيانات."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings().WriteString("Language", "LastLanguage", "1");
        // Must be set before h.Page(), as the page takes the token with it when it is made.
        h.setupToken = c.withToken ? token : "";
        auto page = h.Page(c.language);
        // Starts as true so that the check below also proves that DoConnectDB came to its end and
        // wrote false. In the cases with a question that happens only after the answer.
        bool opened = true;
        auto texts = connect(*page, &opened);
        auto question = page->Dialog();
        if (c.answer) {
            ASSERT_TRUE(question.has_value());
            EXPECT_EQ((*question)["text"],
                      c.language == test::Arabic ? "انشاء اتصال جديد" : "Create new connection ");
            page->Answer(c.answer);
            // Texts shown after the answer are added behind the earlier ones, so front() is still
            // the first message the user saw.
            for (auto& msg : page->TakeMessages()) texts.push_back(msg["text"]);
        } else {
            EXPECT_FALSE(question.has_value());
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(test::ModuleHarness::Module(*page).Conn.Connected());
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), c.error);
        EXPECT_EQ(wizardOpened(), c.wizard);
    }
    // A file that has gone is not made anew by the attempt.
    EXPECT_FALSE(fs::exists(h.tmp / "gone"));
    std::string log = h.AppLog();
    // The log names the connection next to the error. The unreachable entry is called rent for
    // either engine, so one text serves both.
    EXPECT_NE(log.find("Error in Datbase Connecttion. rent"), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
}

TEST_P(SessionConnection, TheMainFormConnectsOnlyAClosedSession) {
    skipWithoutServer();
    if (IsSkipped() || HasFatalFailure()) return;
    saveConnection(true);
    for (auto language : {test::English, test::Arabic}) {
        auto page = h.Page(language);
        h.Run(*page, [] { ConnectMainModule(UniMainModule()); });
        auto& m = test::ModuleHarness::Module(*page);
        // ASSERT, because the pointer is dereferenced on the next line.
        ASSERT_TRUE(m.DBConnector);
        EXPECT_EQ(m.DBConnector->BiDiMode, language == test::Arabic);
        EXPECT_TRUE(m.Conn.Connected());
        // Connected already: the session keeps its connection and makes no manager.
        m.DBConnector.reset();
        h.Run(*page, [] { ConnectMainModule(UniMainModule()); });
        EXPECT_FALSE(m.DBConnector);
        // The connection belongs to the module and not to the manager dropped above, so it has to
        // outlive it.
        EXPECT_TRUE(m.Conn.Connected());
    }
}

// A TEST_P runs only once its suite is instantiated; without this line none of the session tests
// above would run.
VELMORA_ON_BOTH_ENGINES(SessionConnection);

// Starts with no connection in either file, so DoConnectDB is expected to return false in each
// test, whether the wizard opens or not.
class FirstRun : public ::testing::Test {
  protected:
    test::ModuleHarness h;
    settings::IniFile settings() const { return settings::IniFile(h.tmp / "Velmora.ini"); }
    bool wizardOpened() const {
        return settings().Read("Language", "LastLanguage").value_or("") == "0";
    }
    std::vector<std::string> connect(http::HeadlessDriver& page) {
        return h.Run(page, [] {
            auto& m = UniMainModule();
            m.DBConnector = std::make_unique<TOrvelAdoConnection>(m);
            m.DBConnector->BiDiMode = m.RTL;
            EXPECT_FALSE(m.DBConnector->DoConnectDB());
        });
    }
};

TEST_F(FirstRun, OnlyTheSetUpTokenOpensTheWizard) {
    std::string token = IssueSetupToken(h.tmp / "setup.token");
    // Changes the first digit to one that is sure to differ: a becomes b, anything else becomes a.
    // Length and alphabet stay right, so only the value can be the reason for refusal.
    std::string wrong = std::string(token).replace(0, 1, token[0] == 'a' ? "b" : "a");
    struct Case {
        const char* what;
        std::string presented;
        test::Language language;
        bool wizard;
        const char* message;  // null: none
    } cases[] = {
        {"no token", "", test::English, false,
         "The system has no database yet. Open the set-up address that the server shows at its "
         "start."},
        {"no token, Arabic", "", test::Arabic, false,
         "لا توجد قاعدة بيانات للنظام بعد. افتح عنوان الإعداد الذي يعرضه الخادم عند بدء "
         "تشغيله."},
        {"wrong token", wrong, test::English, false,
         "The system has no database yet. Open the set-up address that the server shows at its "
         "start."},
        {"the token", token, test::English, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings().WriteString("Language", "LastLanguage", "1");
        h.setupToken = c.presented;
        auto page = h.Page(c.language);
        auto texts = connect(*page);
        // The session itself must know whether it holds the token; the wizard's opening follows
        // the same expected value.
        EXPECT_EQ(test::ModuleHarness::Module(*page).HoldsSetupToken(), c.wizard);
        if (c.message) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_EQ(wizardOpened(), c.wizard);
    }
    // A wrong token is told, never written.
    std::string log = h.AppLog();
    EXPECT_NE(log.find("set-up token that is not the server's"), std::string::npos) << log;
    // Neither the presented token nor the real one may appear, so the log reports the event
    // without either value.
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

// A direct connection that lacks part of its login is an error to report. It must neither open the
// wizard nor leave a half-filled entry in Database.ini.
TEST_F(FirstRun, DirectConnectionWithoutLoginIsRefusedNotCompleted) {
    IssueSetupToken(h.tmp / "setup.token");
    settings().WriteString("Connection", "Host", "db.example");
    settings().WriteString("Connection", "Data source", "rent");
    // The password is given and only the user name is missing, which is enough for the refusal.
    settings().WriteString("Connection", "Password", EncodeLetters("x"));
    for (auto language : {test::English, test::Arabic}) {
        auto page = h.Page(language);
        auto texts = connect(*page);
        ASSERT_EQ(texts.size(), 1u);
        // The key names stand untranslated in the message, so the same fragment is looked for in
        // both languages.
        EXPECT_NE(texts[0].find("[Connection] User name / Password"), std::string::npos);
        EXPECT_EQ(page->RightToLeft(), language == test::Arabic);
    }
    EXPECT_FALSE(wizardOpened());
    EXPECT_FALSE(fs::exists(h.tmp / "files" / "Database.ini"));
    EXPECT_NE(h.AppLog().find("without \"User name\" and \"Password\""), std::string::npos);
}

// Opens a connection given directly in Velmora.ini and checks that success turns it into a saved
// one: DataSource names it, Database.ini holds it, and the password changes from letter-encoded to
// sealed.
TEST(DirectConnection, IsCopiedIntoTheSavedConnections) {
    auto cluster = clusterEntry();
    if (!cluster) {
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    }
    test::ModuleHarness h;
    // Read as connection keywords, the tail would select another database, so the successful open
    // also shows that the password is passed whole.
    const std::string password = "Dir3ct;dbname=template1";
    settings::IniFile ini(h.tmp / "Velmora.ini");
    ini.WriteString("Connection", "Host", cluster->server);
    ini.WriteString("Connection", "Data source", cluster->database);
    ini.WriteString("Connection", "User name", EncodeLetters(cluster->user));
    ini.WriteString("Connection", "Password", EncodeLetters(password));
    auto page = h.Page();
    auto texts = h.Run(*page, [] {
        auto& m = UniMainModule();
        m.DBConnector = std::make_unique<TOrvelAdoConnection>(m);
        EXPECT_TRUE(m.DBConnector->DoConnectDB());
        EXPECT_TRUE(m.Conn.Connected());
    });
    EXPECT_TRUE(texts.empty());
    // Two keys differ by a blank: "Data source" is the database of the direct connection,
    // "DataSource" the name of the saved one.
    EXPECT_EQ(ini.ReadString("Connection", "DataSource", ""), cluster->database);
    settings::IniFile saved(h.tmp / "files" / "Database.ini");
    // Engine=2 is the server engine, as in the table of the read test above.
    EXPECT_EQ(saved.ReadString(cluster->database, "Engine", ""), "2");
    EXPECT_EQ(saved.ReadString(cluster->database, "ServerName", ""),
              EncodeLetters(cluster->server));
    EXPECT_EQ(saved.ReadString(cluster->database, "SQLUsr", ""), EncodeLetters(cluster->user));
    EXPECT_TRUE(crypto::SecretBox::IsSealed(saved.ReadString(cluster->database, "password", "")));
    // The encoded text must not be copied over as it stood in Velmora.ini, even beside the sealed
    // one.
    EXPECT_EQ(test::Slurp(h.tmp / "files" / "Database.ini").find(EncodeLetters(password)),
              std::string::npos);
    EXPECT_EQ(h.AppLog().find(password), std::string::npos);
}

}  // namespace
}  // namespace velmora::core
