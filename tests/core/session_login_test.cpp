/*
 * Drives logins through real sessions and checks what changes with them: permissions, the session
 * id, the language of texts and the place of the application log. Each test opens a page with a
 * headless driver and hands Run a function that is executed inside that page's session, since
 * calls such as UniMainModule and the two-argument HasPermission depend on the session they run
 * in. Results are carried out through captured variables or read from the session's module
 * afterwards. The screen registry is filled once for the suite and shared by the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenRights.h"
#include "core/ServerStart.h"
#include "core/SessionRoutines.h"
#include "library/R27_Paths.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

// Not a customer, id 12, name clerk1, parent 3, and of the six features just the last one, the
// user log.
const std::string kClerk = "0|12|clerk1|3|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE";

// Pages of sessions of the real module whose main form runs what the test gives it.
class SessionLoginTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RegisterAllScreens(); }
    // Returns the messages the user was shown while f ran; an error raised in f arrives here as a
    // message as well.
    std::vector<std::string> Run(http::HeadlessDriver& page, std::function<void()> f) {
        return h.Run(page, std::move(f));
    }
    void MakeArabic(const std::string& address) { h.MakeArabic(address); }

    // Must stay ahead of tmp and sessions: members are initialised in the order of declaration,
    // and both are references into h.
    test::ModuleHarness h;
    test::TempDir& tmp = h.tmp;
    std::unique_ptr<http::SessionManager>& sessions = h.sessions;
};

TEST_F(SessionLoginTest, RightsFollowTheLoggedInUser) {
    http::HeadlessDriver page(*sessions);
    struct Ask {
        const char* key;
        const char* operation;
    };
    const Ask asks[] = {{"Cust_List", "Open"},
                        {"Cust_List", "add"},
                        {"Check_in", "OPEN"},
                        {"Not_a_screen", "Delete"}};
    // The questions are asked inside the session, so the answers come from the rights it holds at
    // that moment.
    auto answers = [&] {
        std::vector<bool> out;
        Run(page, [&] {
            for (const auto& a : asks) out.push_back(HasPermission(a.key, a.operation));
        });
        return out;
    };
    // Before a login even the unlisted screen is refused; the rule that unlisted screens are open
    // needs a user.
    EXPECT_EQ(answers(), std::vector<bool>({false, false, false, false}));

    Run(page, [] { UniMainModule().LoginUser(kClerk, ""); });
    EXPECT_EQ(answers(), std::vector<bool>({true, true, true, true}));
    // The reference stays in use across the second login below, which changes the rights in this
    // same module.
    auto& m = static_cast<TUniMainModule&>(page.CurrentSession().App());
    EXPECT_TRUE(m.LoggedIn);
    EXPECT_EQ(m.UserInfo.User_id, 12);
    EXPECT_EQ(m.UserInfo.User_name, "clerk1");
    EXPECT_TRUE(m.UserInfo.secUser.CanViewUserLog);
    EXPECT_EQ(m.Rights.size(), ScreenRegistry().size());

    // Listed screens get what the text grants; a screen without an entry stays open.
    Run(page, [] {
        UniMainModule().LoginUser(kClerk,
                                  "Cust_List|TRUE|FALSE|FALSE|FALSE|Check_in|FALSE|TRUE|TRUE|TRUE");
    });
    // In the order of asks: Cust_List open is granted, its add is not, Check_in open is not, and
    // the unlisted screen passes.
    EXPECT_EQ(answers(), std::vector<bool>({true, false, false, true}));
    ASSERT_EQ(m.Rights.size(), 2u);
    EXPECT_EQ(m.Rights[0].ScreenNameE, "Customers list");
}

TEST_F(SessionLoginTest, LoginRenewsTheSessionId) {
    http::HeadlessDriver page(*sessions);
    const std::string before = page.CurrentSession().Id();
    // An ordinary request keeps the id, so the change seen next is due to the login.
    Run(page, [] {});
    EXPECT_EQ(page.CurrentSession().Id(), before);

    Run(page, [] { UniMainModule().LoginUser(kClerk, ""); });
    const std::string after = page.CurrentSession().Id();
    EXPECT_NE(after, before);
    EXPECT_EQ(after.size(), 32u);
    // The old id stops working at once, and the new one leads to the session that the page is
    // using.
    EXPECT_EQ(sessions->Find(before), nullptr);
    EXPECT_EQ(sessions->Find(after).get(), &page.CurrentSession());
    // The same page goes on in the logged-in session.
    bool allowed = false;
    Run(page, [&] { allowed = HasPermission("Cust_List", "Open"); });
    EXPECT_TRUE(allowed);
    EXPECT_EQ(page.Restarts(), 0);
}

// The first part cannot be read as a boolean. The login must then leave the module untouched: the
// id 12 that follows in the text is not stored, and the session id is not renewed.
TEST_F(SessionLoginTest, ABadUserTextLogsNobodyIn) {
    http::HeadlessDriver page(*sessions);
    const std::string before = page.CurrentSession().Id();
    auto shown = Run(page, [] { UniMainModule().LoginUser("maybe|12|x|3", ""); });
    ASSERT_EQ(shown.size(), 1u);  // the conversion error, as any failed event
    auto& m = static_cast<TUniMainModule&>(page.CurrentSession().App());
    EXPECT_FALSE(m.LoggedIn);
    EXPECT_EQ(m.UserInfo.User_id, 0);
    EXPECT_TRUE(m.Rights.empty());
    EXPECT_EQ(page.CurrentSession().Id(), before);
}

TEST_F(SessionLoginTest, TextsFollowTheSessionLanguage) {
    // The client's address decides the language here, so one session manager serves both rounds of
    // the loop.
    MakeArabic("10.0.0.9");
    for (bool arabic : {false, true}) {
        SCOPED_TRACE(arabic);
        http::HeadlessDriver page(*sessions, arabic ? "10.0.0.9" : "10.0.0.8");
        std::string screen, criteria, noScreen, dates;
        Run(page, [&] {
            // BranchCriteria is called with 0 below and still yields branch 4, which it takes from
            // this value.
            UniMainModule().BranchID = 4;
            screen = GetScreenName("Creditors");
            noScreen = GetScreenName("creditors");
            // Commas and spaces both separate numbers, and a dash makes a range: 1 and 3 become
            // equalities, 5-9 becomes a Between.
            criteria = NumbersToCriteria("1,3 5-9", "Cust_id") + "|" + BranchCriteria("C", 0) +
                       "|" + IntDateToStrBi(20240305) + "|" + LongDateText(14450301, false);
            // Dates are read day first, so 1/2/2020 is 1 February and gives 20200201.
            dates = DatesToCriteria("1/2/2020 5/2/2020", "F");
        });
        EXPECT_EQ(screen, arabic ? "العملاء الدائنون " : "Creditors List Report");
        EXPECT_EQ(noScreen, "");
        EXPECT_EQ(criteria,
                  std::string("(Cust_id = 1) Or (Cust_id = 3) Or (Cust_id Between 5 "
                              "And 9)|(C.Branch_id = 4)|") +
                      (arabic ? "2024/03/05| 1 ربيع أول, 1445" : "05/03/2024| 1 Rabei 1st, 1445"));
        EXPECT_EQ(dates, "F Between 20200201 And 20200205");

        EXPECT_EQ(Run(page, [] { NumbersToCriteria(" ", "F"); }),
                  std::vector<std::string>{arabic ? "لاتوجد أرقام." : "No numbers."});
        // One date more than a range can have, so the text is refused.
        auto shown = Run(page, [] { DatesToCriteria("1/2/2020 2/2/2020 3/2/2020", "F"); });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(
            shown[0].starts_with(arabic ? "مجال التاريخ غير صحيح." : "Incorrect date range."));
        // This message is the same in both languages.
        EXPECT_EQ(
            Run(page, [] { CallRegisteredProc("CartListInvoice"); }),
            std::vector<std::string>{"The specified procedure [CartListInvoice] not registered."});
    }
}

TEST_F(SessionLoginTest, AppLogGoesToTheSessionsStorageRootWithNamesEscaped) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // page opens its session.
    std::ofstream(tmp / "files" / "DatabasePath.ini") << "[path]\r\ncurrent=store\r\n";
    std::filesystem::create_directories(tmp / "store");
    http::HeadlessDriver page(*sessions);
    Run(page, [] {
        WriteAppLog("Login: Emp ID: " + EscapeForLog("eve\r\nLogin: Emp ID: admin"));
        UniMainModule().WriteAppLog("second");
    });
    // The line break inside the name comes out as visible codes, so each call adds exactly one
    // line, ended by CR LF.
    EXPECT_EQ(test::Slurp(tmp / "store" / kAppLogFileName),
              "Login: Emp ID: eve\\x0D\\x0ALogin: Emp ID: admin\r\nsecond\r\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "files" / kAppLogFileName));
}

}  // namespace
}  // namespace velmora::core
