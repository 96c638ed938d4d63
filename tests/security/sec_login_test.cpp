/*
 * Drives the login form through a headless page against a real database and checks messages,
 * session state, stored password and log. SetUp stores one group and two users, Open shows the
 * form in a new page, and Try submits one login and returns its messages. Two counters run side by
 * side: the attempts left on one form, and the failures in the process-wide throttle, which
 * outlive the form and the page. That throttle is shared state, so it is cleared around each test
 * and wherever a test needs a fresh count.
 */
#include "security/SecLogin.h"

#include <gtest/gtest.h>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/http/headless_driver.h"
#include "security/LoginThrottle.h"
#include "support/module_harness.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

const std::string kWrongEn = "Incorrect user name or password.";
const std::string kWrongAr = "اسم المستخدم  أو كلمة المرور غير صحيحة.";
const std::string kInvalidPassword = "Invalid Password";
const std::string kDomainRefused = "You are not valid to log in this domain ";
const std::string kThrottled = "Too many failed logins. Try again later.";

// The login form of a session of the real module, on a database with users.
class SecLoginTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this body
        // has to stop by itself before it uses the connection.
        if (IsSkipped() || HasFailure()) return;
        ProcessLoginThrottle().Clear();
        // Parent 0 marks a group, and both users belong to group 1. User 2 has a hashed password
        // while user 3 has the older encoded form, so both ways of checking a password are
        // covered.
        Row(1, 0, "Admins", "", 63);
        Row(2, 1, "admin", crypto::HashPassword("Weekend1"), 63);
        Row(3, 1, "semi", library::EncodeLetters("a;b"), 1);
        conn().execute(
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
            "(3, 1, 'Cust_List', 1)");
        h.database = info();
    }
    void TearDown() override {
        page.reset();
        ProcessLoginThrottle().Clear();
        ScreenTest::TearDown();
    }
    void Row(int id, int parent, const std::string& name, const std::string& pass, int f) {
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
            "VALUES (?, ?, ?, ?, ?)",
            {id, parent, name, pass, f});
    }
    void Open(test::Language language = test::English) {
        page = h.Page(language);
        // Zero means the form has not answered yet: a login gives 1, a cancel or the last wrong
        // try gives 2. Resetting it keeps the answer of an earlier form out of the next check.
        result = 0;
        h.Run(*page,
              [this] { ShowSecLogin(core::UniMainModule(), [this](int r) { result = r; }); });
        // A failed ASSERT here leaves Open but not the calling test.
        ASSERT_TRUE(page->HasForm("SecLogin"));
    }
    // Types and presses OK; the texts of the messages shown.
    std::vector<std::string> Try(const std::string& name, const std::string& pass) {
        page->Type("SecLogin", "XUserName", name);
        page->Type("SecLogin", "XPassword", pass);
        page->Click("SecLogin", "btnOk");
        std::vector<std::string> texts;
        // Messages are taken off the page, so the next Try returns just its own.
        for (auto& m : page->TakeMessages()) texts.push_back(m["text"]);
        return texts;
    }
    int AttemptsLeft() {
        // A closed form is not found and reads as 0, the same value the case table uses for a
        // successful login.
        auto* f = page->CurrentSession().FindForm<TSecLogin>();
        return f ? f->AttemptsLeft() : 0;
    }
    core::TUniMainModule& M() { return test::ModuleHarness::Module(*page); }
    using Texts = std::vector<std::string>;

    test::ModuleHarness h;
    std::unique_ptr<http::HeadlessDriver> page;
    int result = 0;
};

TEST_P(SecLoginTest, WhatEachTryAnswers) {
    // A form starts with 3 attempts. A wrong name or password costs one and leaves 2, while an
    // empty password or a directory refusal costs none and leaves 3.
    struct Case {
        const char* what;
        std::string name, pass;
        Texts messages;
        int attemptsLeft;  // 0: logged in
    } cases[] = {
        {"password holding an SQL word", "admin", "Weekend1", {}, 0},
        {"password with ';', legacy value", "semi", "a;b", {}, 0},
        {"wrong password", "admin", "weekend1", {kWrongEn}, 2},
        {"a group's name", "Admins", "Weekend1", {kWrongEn}, 2},
        {"SQL in the name", "admin'--", "Weekend1", {kWrongEn}, 2},
        {"empty password", "admin", "  ", {kInvalidPassword}, 3},
        {"directory refusal", "admin@corp", "Weekend1", {kDomainRefused}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Four of the cases are failures from one address; without this they would add up in the
        // throttle and could turn a later answer into a refusal.
        ProcessLoginThrottle().Clear();
        Open();
        const auto idBefore = page->CurrentSession().Id();
        EXPECT_EQ(Try(c.name, c.pass), c.messages);
        if (c.attemptsLeft == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_FALSE(page->HasForm("SecLogin"));
            EXPECT_TRUE(M().LoggedIn);
            EXPECT_EQ(M().UserInfo.User_name, c.name);
            EXPECT_NE(page->CurrentSession().Id(), idBefore) << "session id renewed";
            EXPECT_NE(h.AppLog().find("Login: Emp ID: " + c.name), std::string::npos);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(M().LoggedIn);
            EXPECT_EQ(AttemptsLeft(), c.attemptsLeft);
        }
    }
}

TEST_P(SecLoginTest, TheUsersRightsAndRowAreLoaded) {
    Open();
    EXPECT_EQ(Try("semi", "a;b"), Texts{});
    EXPECT_EQ(M().UserInfo.User_id, 3);
    EXPECT_EQ(M().UserInfo.Parent_ID, 1);
    // Features 1 on the user row gives CanAddGroup but not CanEditPerm; Features 1 on the
    // Cust_List row does not include CanAdd.
    EXPECT_TRUE(M().UserInfo.secUser.CanAddGroup);
    EXPECT_FALSE(M().UserInfo.secUser.CanEditPerm);
    ASSERT_EQ(M().Rights.size(), 1u);
    EXPECT_EQ(M().Rights[0].ScreenKey, "Cust_List");
    EXPECT_FALSE(M().Rights[0].CanAdd);
    // Logging in with the older encoded value replaces it with a hash in the user's row.
    EXPECT_TRUE(crypto::IsPasswordHash(
        conn().query("SELECT User_pass FROM secUsers WHERE User_id = 3").scalar().asText()));
}

TEST_P(SecLoginTest, ThreeWrongTriesCloseWithCancel) {
    Open(test::Arabic);
    EXPECT_EQ(Try("admin", "x1"), Texts{kWrongAr});
    EXPECT_EQ(Try("admin", ""), Texts{"كلمة السر غير صحيحة"});
    // The blank password before this cost nothing, so the count goes 3, 2, 2, 1, and the next
    // wrong try closes the form with result 2.
    EXPECT_EQ(Try("admin", "x2"), Texts{kWrongAr});
    EXPECT_EQ(AttemptsLeft(), 1);
    EXPECT_TRUE(page->HasForm("SecLogin"));
    EXPECT_EQ(Try("admin", "x3"), Texts{kWrongAr});
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(page->HasForm("SecLogin"));
    EXPECT_FALSE(M().LoggedIn);

    // Cancel closes without a user.
    Open();
    page->Click("SecLogin", "btnCancel");
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(M().LoggedIn);
}

// Failures count across forms and sessions, directory refusals too; a refused try does not
// reach the password check, so even the right password is refused until the window passes.
TEST_P(SecLoginTest, RepeatedFailuresAreThrottledAcrossForms) {
    Open();
    Try("admin", "bad1");
    Try("admin", "bad2");
    Try("ADMIN", "bad3");
    // Three wrong tries have closed the first form, so a second one is needed to reach five
    // failures. ADMIN counted for the same account as admin.
    Open();
    Try("admin", "bad4");
    Try("admin", "bad5");
    EXPECT_EQ(Try("admin", "Weekend1"), Texts{kThrottled});
    EXPECT_FALSE(M().LoggedIn);
    // The second form went from 3 to 1 with bad4 and bad5, and the refused sixth try left it
    // there.
    EXPECT_EQ(AttemptsLeft(), 1) << "a refused try uses no attempt";
    EXPECT_NE(h.AppLog().find("too many failures: admin from " +
                              std::string(test::ModuleHarness::kEnglishAddress)),
              std::string::npos);
    // With the throttle emptied, the same form accepts the right password on its last attempt.
    ProcessLoginThrottle().Clear();
    EXPECT_EQ(Try("admin", "Weekend1"), Texts{});
    EXPECT_TRUE(M().LoggedIn);

    Open();
    // Directory refusals use no attempt, so one form can take all five and still be open for the
    // sixth, which the throttle answers.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Try("admin@corp", "p"), Texts{kDomainRefused}) << i;
    EXPECT_EQ(Try("admin@corp", "p"), Texts{kThrottled});
}

TEST_P(SecLoginTest, FailuresAreLoggedWithTheAddressButNoPassword) {
    Open();
    Try("admin", "Secret-Guess-1");
    Try("admin@corp", "Secret-Guess-2");
    Try("admin", "Weekend1");
    const auto log = h.AppLog();
    const std::string from = std::string(" from ") + test::ModuleHarness::kEnglishAddress;
    EXPECT_NE(log.find("Login failed: admin" + from), std::string::npos) << log;
    EXPECT_NE(log.find("Login failed (directory): admin@corp" + from), std::string::npos) << log;
    // Secret-Guess is the common start of both wrong passwords, and Weekend1 is the one that
    // logged in; neither may reach the log.
    for (const char* secret : {"Secret-Guess", "Weekend1"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_P(SecLoginTest, TheCurrentUserOptionIsHiddenWithoutATrustedProxy) {
    Open();
    EXPECT_FALSE(page->Props("SecLogin", "chbConnectCurrentUser")["visible"].get<bool>());
    // A crafted tick on the hidden box logs nobody in.
    page->Check("SecLogin", "chbConnectCurrentUser", true);
    Try("admin", "");
    EXPECT_FALSE(M().LoggedIn);
}

VELMORA_ON_BOTH_ENGINES(SecLoginTest);

}  // namespace
}  // namespace velmora::security
