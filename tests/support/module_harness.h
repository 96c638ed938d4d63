#pragma once

// Sessions of the real main module in a temporary program folder: the one way tests build a
// session. Each page's main form has one button, "btnRun", that runs what the test gives it
// as an event of that session. Before a page is made, say what its session starts with:
//
//     test::ModuleHarness h;
//     h.database = info();                        // the session's Conn, open (either engine)
//     h.user = test::TestUser{.branch = 2, .rights = {{"Cust_List", true, false, false, false}}};
//     auto page = h.Page(test::Arabic);          // logged in, Arabic, right to left
//     auto shown = h.Run(*page, [] { ... UniMainModule() ... });
//     EXPECT_NE(h.AppLog().find("..."), std::string::npos);

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session.h"
#include "support/failing_connection.h"
#include "support/scratch.h"

namespace velmora::test {

std::string Slurp(const std::filesystem::path& file);

enum Language { English, Arabic };
// For the cases a screen's test runs in each language.
inline constexpr Language kBothLanguages[] = {English, Arabic};

// What the session shows when the user lacks a right.
std::string PermissionRefusal(Language language);

// One screen's entry of the stored rights text.
struct TestRight {
    std::string screenKey;
    bool open = true, add = true, edit = true, del = true;
};

// Who logs in: the stored account texts the login reads, built from plain fields.
struct TestUser {
    std::int32_t id = 1;
    std::string name = "tester";
    std::int32_t branch = 1;
    // Screens listed get what they say, others stay open; none listed: every screen allowed.
    std::vector<TestRight> rights;

    // "ISCustomer|User_id|User_name|Parent_ID|six flags", as the users table keeps it.
    std::string UserText() const;
    // "key|Open|Add|Edit|Del|..." ("" when no screen is listed).
    std::string RightsText() const;
};

class ModuleHarness {
public:
    ModuleHarness();
    ~ModuleHarness();
    ModuleHarness(const ModuleHarness&) = delete;
    ModuleHarness& operator=(const ModuleHarness&) = delete;

    // ---- what a new session starts with (read when its page is made) ----
    // The database the session's Conn opens on; none leaves it closed.
    std::optional<db::ConnectionInfo> database;
    // Logged in through the module's LoginUser, in the user's branch; none: nobody.
    std::optional<TestUser> user;
    // Makes the session's main form (named "MainForm"); btnRun is added to it, and it is
    // shown. None: an empty form.
    std::function<ui::Form&(core::TUniMainModule&)> mainForm;
    // What the page's address presents as the set-up token; none when empty.
    std::string setupToken;

    // A page (a browser at an address of that language) with its session started.
    std::unique_ptr<http::HeadlessDriver> Page(Language language = English);
    // The client addresses of each language (Arabic is stored as such in the settings file).
    static constexpr const char* kEnglishAddress = "10.0.0.8";
    static constexpr const char* kArabicAddress = "10.0.0.9";

    // Runs f in the page's session; the texts of the messages it showed.
    std::vector<std::string> Run(http::HeadlessDriver& page, std::function<void()> f);
    // The page's session module.
    static core::TUniMainModule& Module(http::HeadlessDriver& page);
    // Logs the user in on a page already open, as the login screen does.
    void LogIn(http::HeadlessDriver& page, const TestUser& who);
    // The language of a client address is Arabic from its next session on.
    void MakeArabic(const std::string& address);
    // The application log of the default storage root.
    std::string AppLog() const { return Slurp(tmp / "files" / core::kAppLogFileName); }
    // Every row of the harness database's tables (all when none named), read on a
    // connection of its own.
    TableSnapshot Snapshot(const std::vector<std::string>& tables = {}) const;
    // The statements of every session connection opened from now on (the database must be
    // set), counted and failing when told (failing_connection.h).
    StatementFault& Faults();

    TempDir tmp;
    std::unique_ptr<http::SessionManager> sessions;

private:
    std::function<void()> action_;
    std::unique_ptr<FaultyDatabase> faulty_;
};

}  // namespace velmora::test
