/*
 * Checks the server core from settings file to browser page: how stored values become paths, keys,
 * ports and timeouts, how sessions pick up language and storage root, and how the server treats
 * its secret key at start. The cases share a pattern: a temporary folder gets a Velmora.ini or key
 * file, a module, session or server is created over it, and the outcome is read from fields, page
 * state or the file itself. Page tests set the harness's mainForm before a HeadlessDriver opens a
 * session, since that callback builds the form. Tests that call Start run in child processes,
 * because starting changes state held for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/ServerModule.h"
#include "core/ServerStart.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "platform/crypto/Secrets.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

// Relative values are joined to the base folder and normalised, absolute ones replace it, and a
// result ends in one slash. With base /srv/velmora/, "..\\data" turns its backslash round, climbs
// out of velmora and gives /srv/data/.
TEST(ResolveStoragePath, FollowsTheStoredValue) {
    struct Case {
        std::string value;
        std::string root;
    };
    // Climbing stops at the root: four ".." against a base two levels deep still give /data/. A
    // drive letter is dropped, so D:\store becomes /store/, while a share keeps its double leading
    // slash.
    const std::vector<Case> cases = {
        {"", "/srv/velmora/"},
        {"files", "/srv/velmora/files/"},
        {"files\\", "/srv/velmora/files/"},
        {".\\store", "/srv/velmora/store/"},
        {"..\\data", "/srv/data/"},
        {"..\\..\\data", "/data/"},
        {"../../../../data", "/data/"},
        {"D:\\store", "/store/"},
        {"\\store\\x", "/store/x/"},
        {"/var/lib/velmora", "/var/lib/velmora/"},
        {"\\\\server\\share", "//server/share/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ResolveStoragePath(c.value, "/srv/velmora/"), c.root);
    }
}

TEST(IniValues, NumbersAndFlagsWithTheirDefaults) {
    test::TempDir tmp;
    settings::IniFile ini(tmp / "Velmora.ini");
    EXPECT_EQ(ReadIniInteger(ini, "Port", "HTTP", 8095), 8095);  // no file yet
    WriteIniInteger(ini, "Port", "HTTP", 8095);
    WriteIniBool(ini, "Lang", "RTL_10.0.0.5_0_0_0", true);
    // Comparing the whole file pins the stored format: sections in the order first written, no
    // blanks around the equals sign, plain line feeds, and true stored as 1.
    EXPECT_EQ(test::Slurp(tmp / "Velmora.ini"),
              "[Port]\nHTTP=8095\n[Lang]\nRTL_10.0.0.5_0_0_0=1\n");
    // Section and key match without regard to case. The default here is false, so a true result
    // can only come from the stored line.
    EXPECT_TRUE(ReadIniBool(ini, "LANG", "rtl_10.0.0.5_0_0_0", false));
    EXPECT_FALSE(ReadIniBool(ini, "Lang", "RTL_10.0.0.6_0_0_0", false));
    ini.WriteString("Port", "HTTP", "80a");
    // The whole value has to be a number: "80a" gives the default 8095, not a leading 80.
    EXPECT_EQ(ReadIniInteger(ini, "Port", "HTTP", 8095), 8095);
    ini.WriteString("Lang", "RTL_10.0.0.5_0_0_0", "True");  // not a number: the default
    EXPECT_FALSE(ReadIniBool(ini, "Lang", "RTL_10.0.0.5_0_0_0", false));
}

// Each character that is not accepted becomes one underscore, so nothing is dropped: the carriage
// return, line feed and bracket before Port give three. Without this, a line break inside an
// address would start a new line in the ini file and could set the port.
TEST(IniValues, KeyPartsFromOutsideCannotChangeTheFile) {
    struct Case {
        std::string address;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"10.0.0.5", "10.0.0.5"},
        {"::1", "::1"},
        {"fe80::1%eth0", "fe80::1_eth0"},
        {"[::1]", "_::1_"},
        {"1.2.3.4\r\n[Port]\r\nHTTP=1", "1.2.3.4___Port___HTTP_1"},
        {"a=b;c", "a_b_c"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SafeKeyPart(c.address), c.part);
    }
    // The length is capped too: 500 digits come back as 64 characters.
    EXPECT_EQ(SafeKeyPart(std::string(500, '1')).size(), 64u);
}

class CoreSessionTest : public ::testing::Test {
  protected:
    std::string ini() const { return (tmp / "Velmora.ini").string(); }

    // Must stay the first member: tmp and sessions below are references into it, and members are
    // initialised in the order they are declared.
    test::ModuleHarness h;
    test::TempDir& tmp = h.tmp;
    std::unique_ptr<http::SessionManager>& sessions = h.sessions;
};

TEST_F(CoreSessionTest, SessionModuleReadsStorageRootAndLanguageByAddress) {
    // An ofstream creates no folders, so "files" must already exist in the temporary folder. The
    // value climbs one level, which is why FilesPath is expected beside the temporary folder, not
    // inside it.
    std::ofstream(tmp / "files" / "DatabasePath.ini") << "[path]\r\ncurrent=..\\data\r\n";
    // Written before the session is created, because the session takes its language from the file
    // at that point.
    WriteIniBool(settings::IniFile(ini()), "Lang", "RTL_10.0.0.5_0_0_0", true);
    auto arabic = sessions->Create("10.0.0.5");
    auto& m = static_cast<TUniMainModule&>(arabic->App());
    EXPECT_TRUE(m.RTL);
    EXPECT_EQ(m.FilesPath, tmp.path().parent_path().string() + "/data/");
    EXPECT_EQ(m.StartPath, tmp.path().string() + "/");
    // This has to equal the key written above; a change in its format would make languages already
    // stored unreachable.
    EXPECT_EQ(m.LanguageKey(), "RTL_10.0.0.5_0_0_0");
    EXPECT_FALSE(m.Conn.Connected());
    EXPECT_EQ(m.BranchID, 0);
    EXPECT_EQ(library::GetLibraryPaths().IniFileName, ini());
    EXPECT_EQ(library::GetLibraryPaths().LibLogFileName, tmp.path().string() + "/Velmora.LOG");
    EXPECT_EQ(library::GetLibraryPaths().ReportsPath, tmp.path().string() + "/files/Reports/");
    EXPECT_EQ(library::GetLibraryPathsR58().IniFileName, ini());

    auto english = sessions->Create("10.0.0.6");
    EXPECT_FALSE(static_cast<TUniMainModule&>(english->App()).RTL);
    // What the page is sent with before any session of the address exists.
    EXPECT_TRUE(TUniMainModule::StoredRightToLeft("10.0.0.5"));
    EXPECT_FALSE(TUniMainModule::StoredRightToLeft("10.0.0.6"));
}

TEST_F(CoreSessionTest, LanguageSwitchIsSavedUnderTheAddressAndRestarts) {
    // Runs again when the page restarts, so the label shows the language the rebuilt session has
    // read, not a text changed in place.
    h.mainForm = [](TUniMainModule& m) -> ui::Form& {
        auto& f = m.Session().CreateForm<ui::Form>("MainForm");
        f.Add<ui::Label>("lblLang", m.RTL ? "ar" : "en");
        // The handler captures nothing and asks for the current session's module at the moment of
        // the click, so it keeps no reference to the m that the form was built from.
        f.Add<ui::Button>("btnLang").OnClick = [] {
            UniMainModule().SaveLanguage(!UniMainModule().RTL);
        };
        return f;
    };
    http::HeadlessDriver page(*sessions, "10.0.0.5");
    EXPECT_EQ(page.Text("MainForm", "lblLang"), "en");
    page.Click("MainForm", "btnLang");
    EXPECT_EQ(page.Restarts(), 1);
    EXPECT_TRUE(page.RightToLeft());
    EXPECT_EQ(page.Text("MainForm", "lblLang"), "ar");
    // Read with false as default, so the test passes only if the click really reached the file.
    EXPECT_TRUE(ReadIniBool(settings::IniFile(ini()), "Lang", "RTL_10.0.0.5_0_0_0", false));
    // Another address keeps its own language.
    http::HeadlessDriver other(*sessions, "10.0.0.7");
    EXPECT_EQ(other.Text("MainForm", "lblLang"), "en");
}

TEST_F(CoreSessionTest, ReportsOfASessionOpenInItsOwnViewForm) {
    h.mainForm = [](TUniMainModule& m) -> ui::Form& {
        auto& f = m.Session().CreateForm<ui::Form>("MainForm");
        // The click runs the handler as far as the question, where it waits. The rest, from
        // fetching the tools to showing the report, happens only once the page answers yes.
        f.Add<ui::Button>("btnPrint").OnClick = [] {
            // The tools stay the session's own across a wait, whichever thread resumes.
            library::Sure("Print?", true);
            auto& tools = DataFrTools();
            EXPECT_EQ(&tools, &UniMainModule().DataFrTools);
            auto folder = tools.Host().CacheFolder();
            // The report file is put in the session's cache folder first; ShowReport is then given
            // both its bare name, which the page sees as "file", and its full path.
            std::ofstream(folder / "R-101010.000.pdf") << "%PDF";
            tools.Host().ShowReport(
                {"Report", "خروج [ESC]", "R-101010.000.pdf", folder / "R-101010.000.pdf"});
        };
        return f;
    };
    http::HeadlessDriver page(*sessions, "10.0.0.5");
    page.Click("MainForm", "btnPrint");
    // Answering from a second thread makes the handler's second half follow from a different
    // thread than the click. The join comes before any check, so the driver is never used by two
    // threads at once.
    std::thread other([&] { page.Answer("yes"); });
    other.join();
    ASSERT_TRUE(page.HasForm("FormUrlView"));
    EXPECT_EQ(page.Props("FormUrlView", "URLFrame")["file"], "R-101010.000.pdf");
    EXPECT_EQ(page.Props("FormUrlView", "btnClose")["hint"], "خروج [ESC]");
    // Outside a session's event there are no current tools, so the test's own thread gets null.
    EXPECT_EQ(CurrentDataFrTools(), nullptr);
    page.Click("FormUrlView", "btnClose");
    EXPECT_FALSE(page.HasForm("FormUrlView"));
}

TEST_F(CoreSessionTest, ServerModulePortDefaultsAndIsWrittenBack) {
    TUniServerModule first(tmp.path().string() + "/");
    first.UniGUIServerModuleCreate();
    EXPECT_EQ(first.Port, 8095);
    EXPECT_EQ(first.Title, "Kestrin web 5.0 Orvel");
    // Reading a missing port also writes the default into the file, where an administrator can
    // then find and edit it.
    EXPECT_EQ(test::Slurp(ini()), "[Port]\nHTTP=8095\n");
    EXPECT_EQ(first.FilesFolder, tmp.path().string() + "/files/");
    EXPECT_TRUE(std::filesystem::is_directory(first.TempFolder));

    // Settings are read in UniGUIServerModuleCreate, so each change to the file needs a new module
    // to show its effect.
    settings::IniFile(ini()).WriteString("Port", "HTTP", "9123");
    TUniServerModule second(tmp.path().string() + "/");
    second.UniGUIServerModuleCreate();
    EXPECT_EQ(second.Port, 9123);
    // 99999 is above 65535, the highest TCP port, so the default 8095 is used.
    settings::IniFile(ini()).WriteString("Port", "HTTP", "99999");
    TUniServerModule third(tmp.path().string() + "/");
    third.UniGUIServerModuleCreate();
    EXPECT_EQ(third.Port, 8095);
}

TEST_F(CoreSessionTest, ServerModuleReadsTheSessionShareAndTheKeyFile) {
    struct Case {
        std::string lines;
        std::size_t perAddress;
        std::filesystem::path keyFile;
    };
    // A share of 0 counts as unset and gives 100. A relative key path is joined to the start
    // folder, while an absolute one is kept as it stands.
    const std::vector<Case> cases = {
        {"", 100, tmp / "secret.key"},
        {"[Sessions]\nPerAddress=7\n[Secrets]\nKeyFile=keys/velmora.key\n", 7,
         tmp / "keys/velmora.key"},
        {"[Sessions]\nPerAddress=0\n[Secrets]\nKeyFile=/etc/velmora/secret.key\n", 100,
         "/etc/velmora/secret.key"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Truncating removes the previous case's lines, so a value from one case cannot satisfy
        // the next.
        std::ofstream(ini(), std::ios::trunc) << c.lines;
        TUniServerModule module(tmp.path().string() + "/");
        module.UniGUIServerModuleCreate();
        EXPECT_EQ(module.MaxSessionsPerAddress, c.perAddress);
        EXPECT_EQ(module.KeyFile, c.keyFile);
    }
}

// The environment variable, set for the scope (tests name their own key file with it).
class ScopedKeyFileVariable {
  public:
    // A null value unsets the variable for the scope. The old value is copied into a string before
    // the change, because the pointer from getenv may not survive setenv.
    explicit ScopedKeyFileVariable(const char* value) {
        if (const char* v = std::getenv(kName)) saved_ = v;
        if (value) {
            ::setenv(kName, value, 1);
        } else {
            ::unsetenv(kName);
        }
    }
    ~ScopedKeyFileVariable() {
        if (saved_) {
            ::setenv(kName, saved_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }

  private:
    static constexpr const char* kName = "VELMORA_KEY_FILE";
    // Empty means the variable did not exist, which differs from existing with an empty value; the
    // destructor needs this to choose between setting and unsetting.
    std::optional<std::string> saved_;
};

TEST_F(CoreSessionTest, AnUnusableKeyStopsNoSettingsAndShowsNoPath) {
    std::ofstream(tmp / "bad.key") << "short";
    ScopedKeyFileVariable variable((tmp / "bad.key").c_str());
    // The box is held for the whole process. Clearing it makes the next ServerSecretBox call look
    // at bad.key instead of returning a box left by an earlier test.
    SetServerSecretBox(nullptr);
    std::shared_ptr<const crypto::SecretBox> key;
    EXPECT_NO_THROW(key = ServerSecretBox());
    // An unusable key gives a null box, not an exception, so callers have to handle null.
    EXPECT_EQ(key, nullptr);

    h.mainForm = [](TUniMainModule& m) -> ui::Form& {
        auto& f = m.Session().CreateForm<ui::Form>("MainForm");
        f.Add<ui::Button>("btnSettings").OnClick = [] {
            UniMainModule().LoadGeneralSettings(1, 1);
            UniMainModule().SaveGeneralSettings(1, 1);
        };
        return f;
    };
    http::HeadlessDriver page(*sessions, "10.0.0.5");
    auto r = page.Click("MainForm", "btnSettings");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(page.TakeMessages().empty());
    // The whole response is searched, since the key's path must not reach the browser in any
    // field.
    EXPECT_EQ(r.body.dump().find("bad.key"), std::string::npos);
    SetServerSecretBox(nullptr);
}

// The start in a child process: it freezes the process's screen registry.
TEST(ServerStartDeathTest, AKeyFileThatIsThereButUnusableStopsTheStart) {
    // The threadsafe style runs the test program afresh for the child instead of carrying on from
    // a bare fork, which is risky once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* console;
    };
    // A folder in the key's place makes it unreadable even for root, whom file permissions would
    // not stop.
    const std::vector<Case> cases = {
        {"not a key", [](auto& f) { std::ofstream(f) << "short"; }, "is not a valid key"},
        {"not readable", [](auto& f) { std::filesystem::create_directories(f); }, "is not a file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                test::TempDir tmp;
                ::unsetenv("VELMORA_KEY_FILE");
                std::filesystem::create_directories(tmp / "keys");
                std::ofstream(tmp / "Velmora.ini") << "[Secrets]\nKeyFile=keys/secret.key\n";
                c.make(tmp / "keys" / "secret.key");
                VelmoraServer server(tmp.path(), "127.0.0.1");
                try {
                    server.Start();
                } catch (const std::exception& e) {
                    // EXPECT_EXIT matches its pattern against the child's standard error, so the
                    // message has to be printed there.
                    std::fprintf(stderr, "%s\n", e.what());
                    // std::exit does not destroy local objects, so the server is stopped
                    // explicitly first.
                    server.Stop();
                    std::exit(1);
                }
                server.Stop();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            std::string("stored secrets cannot be opened: the key file .*keys/secret.key ") +
                c.console + ".*\\[Secrets\\] KeyFile");
    }
    // A missing key is made where the installation says, whoever runs the server.
    EXPECT_EXIT(
        {
            test::TempDir tmp;
            ::unsetenv("VELMORA_KEY_FILE");
            ::setenv("HOME", (tmp / "home").c_str(), 1);
            std::ofstream(tmp / "Velmora.ini") << "[Secrets]\nKeyFile=keys/secret.key\n";
            VelmoraServer server(tmp.path(), "127.0.0.1");
            try {
                // HOME points to a folder that does not exist yet, so a key made under the home
                // directory would show up there. The child exits with 0 only if the 32-byte key is
                // in keys, a folder the start had to create, and home is still absent.
                server.Start();
            } catch (const std::exception&) {
                // The port may be taken here; the key is made before listening.
            }
            server.Stop();
            std::exit(std::filesystem::file_size(tmp / "keys" / "secret.key") == 32 &&
                              !std::filesystem::exists(tmp / "home")
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CoreSessionTest, ServerModuleReadsConnectionSettingsWithDefaults) {
    TUniServerModule plain(tmp.path().string() + "/");
    plain.UniGUIServerModuleCreate();
    // Expected values come from a default-constructed options object, so the test keeps holding
    // when a built-in limit is changed.
    const http::ConnectionOptions builtIn;
    EXPECT_EQ(plain.Connection.maxConnections, builtIn.maxConnections);
    EXPECT_EQ(plain.Connection.headerTimeout, builtIn.headerTimeout);
    EXPECT_FALSE(plain.Connection.serverTiming);
    EXPECT_FALSE(plain.ServedOverHttps);

    // Opening the stream replaces the whole file, including what the first module wrote back. The
    // 0 and the "x" are the two bad values; the others must still be taken.
    std::ofstream(ini()) << "[Server]\nSessionThreads=6\nMaxConnections=300\n"
                            "MaxConnectionsPerAddress=0\nHeaderTimeout=20\nBodyIdleTimeout=x\n"
                            "WriteIdleTimeout=90\nServerTiming=1\nHTTPS=1\n";
    TUniServerModule set(tmp.path().string() + "/");
    set.UniGUIServerModuleCreate();
    EXPECT_EQ(set.Connection.sessionThreads, 6u);
    EXPECT_EQ(set.Connection.maxConnections, 300u);
    // Out of range or not a number: the built-in value.
    EXPECT_EQ(set.Connection.maxConnectionsPerAddress, builtIn.maxConnectionsPerAddress);
    EXPECT_EQ(set.Connection.bodyIdleTimeout, builtIn.bodyIdleTimeout);
    EXPECT_EQ(set.Connection.headerTimeout, std::chrono::seconds(20));
    EXPECT_EQ(set.Connection.writeIdleTimeout, std::chrono::seconds(90));
    EXPECT_TRUE(set.Connection.serverTiming);
    EXPECT_TRUE(set.ServedOverHttps);
}

TEST(ScreenRegistryDeathTest, IsFrozenByStartUp) {
    // In a child process: the freeze is for the whole process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::TempDir tmp;
            VelmoraServer server(tmp.path(), "127.0.0.1");
            try {
                server.Start();
            } catch (const std::exception&) {
                // The port may be taken here; the registry is frozen before listening.
            }
            bool refused = false;
            try {
                // After the freeze a registration throws logic_error and leaves the registry as it
                // was: the child also checks that screens are present and that "Late" has no name.
                RegisterScreen("Late", "Late", "متأخر");
            } catch (const std::logic_error&) {
                refused = true;
            }
            server.Stop();
            std::exit(refused && !ScreenRegistry().empty() && GetScreenName("Late", false).empty()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::core
