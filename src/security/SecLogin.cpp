/*
 * Shows the login form and turns a name and password into the session's user. Showing it connects
 * the main module and creates the UserSecurity object that login needs. A login passes the
 * throttle, the screening of the name and, for a name with "@" or the current-user option, the
 * directory, before Login_User decides and afterLogin loads the account. The form ends with 1 on
 * success and with 2 on cancel or when its attempts are used up.
 */
#include "security/SecLogin.h"

#include <algorithm>

#include "core/Criteria.h"
#include "core/DBType.h"
#include "core/MainForm.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"
#include "security/Directory.h"
#include "security/LoginThrottle.h"
#include "security/UserSecurity.h"

namespace velmora::security {

namespace {

using core::BiText;

// Holds both wordings so that the messages can be compile-time constants; the choice between them
// is left to text(), when the message is shown.
struct BiMessage {
    const char* arabic;
    const char* english;
    std::string text() const { return BiText(arabic, english); }
};

constexpr BiMessage kWrongLogin{"اسم المستخدم  أو كلمة المرور غير صحيحة.",
                                "Incorrect user name or password."};
constexpr BiMessage kInvalidPassword{"كلمة السر غير صحيحة", "Invalid Password"};
constexpr BiMessage kDomainRefused{"غير مسموح لك بالدخول لهذا النطاق",
                                   "You are not valid to log in this domain "};
constexpr BiMessage kThrottled{"محاولات دخول فاشلة كثيرة. حاول مرة أخرى لاحقاً.",
                               "Too many failed logins. Try again later."};

// The name is screened for SQL words, but "@" separates account and domain.
bool nameIsSafe(std::string name) {
    // Works on the by-value copy, so the caller's name keeps its "@".
    std::replace(name.begin(), name.end(), '@', ' ');
    return core::IsSafeSQLText(name);
}

}  // namespace

TSecLogin::TSecLogin() : ui::Form("SecLogin") {
    auto& cap = Add<ui::Panel>("FormCap");
    cap.SetCaption(BiText("دخول المستخدم", "User login"));
    XUserName = &Add<ui::Edit>("XUserName");
    XUserName->SetPlaceholder(BiText("اسم المستخدم", "User name"));
    XPassword = &Add<ui::PasswordEdit>("XPassword");
    XPassword->SetPlaceholder(BiText("كلمة المرور", "Password"));
    chbConnectCurrentUser =
        &Add<ui::CheckBox>("chbConnectCurrentUser",
                           BiText("الاتصال عن طريق مستخدم الحالى", "Connect using a Current user"));
    // Only a trusted reverse proxy can say who the browser's user is.
    chbConnectCurrentUser->SetVisible(CurrentUserOptionAvailable());
    auto& bar = Add<ui::Panel>("pnlButtons");
    auto& ok = bar.Add<ui::Button>("btnOk", BiText("موافق", "Ok"));
    ok.SetDefault(true);
    ok.OnClick = [this] { login(); };
    auto& cancel = bar.Add<ui::Button>("btnCancel", BiText("إهمال", "Cancel"));
    cancel.OnClick = [this] { SetModalResult(2); };
    SetCaption(BiText("دخول المستخدم", "User login"));
    SetSize("sm");
    OnShow = [this] { start(); };
    core::PrepareForm(*this);
}

// Runs whenever the form is shown, so a reused form starts with empty boxes and three attempts.
// The connection comes first because CreateUser is given it.
void TSecLogin::start() {
    auto& m = core::UniMainModule();
    core::ConnectMainModule(m);
    m.UserSecurity = TUserSecurity::CreateUser(m.Conn);
    XUserName->SetText("");
    XPassword->SetText("");
    attempts_ = 3;
}

// An unsafe name counts as a failed attempt like a wrong password, while a throttled or blank try
// ends with a message and uses up none of attempts_.
void TSecLogin::login() {
    auto& m = core::UniMainModule();
    const std::string address = m.Session().ClientAddress();
    std::string name = XUserName->Text();
    const std::string password = XPassword->Text();
    // Visibility is tested as well as the tick, so the option has no effect where it is not
    // offered.
    const bool currentUser = chbConnectCurrentUser->Visible() && chbConnectCurrentUser->Checked();
    auto& throttle = ProcessLoginThrottle();
    if (!throttle.Allowed(name, address)) {
        m.WriteAppLog("Login refused, too many failures: " + name + " from " + address);
        core::ShowMessageAbort(kThrottled.text());
    }
    // Values are bound, so the password is never screened: any text may be a password.
    if (!nameIsSafe(name)) return failedAttempt(name, address);
    // A password of blanks only is refused here; the current-user option needs none.
    if (text::Trim(password).empty() && !currentUser) {
        core::ShowMessageAbort(kInvalidPassword.text());
    }

    bool directoryVerified = false;
    if (name.find('@') != std::string::npos || currentUser) {
        const auto at = name.find('@');
        std::string account = name.substr(0, at);
        std::string domain;
        if (at != std::string::npos) {
            const auto next = name.find('@', at + 1);
            domain = name.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        }
        TADSI adsi(m);
        if (currentUser) {
            account = adsi.FCurrentUser;
            domain = adsi.FCurrentDomain;
            // name is rebuilt from the directory's values, so that Login_User and the log lines
            // below use that account and not what was typed.
            name = text::TrimCopy(account) + "@" + domain;
            XUserName->SetText(name);
        } else {
            adsi.FUserName = name;
            adsi.FPassword = password;
        }
        if (!adsi.Authenticate2(domain, account, "")) {
            throttle.Failed(name, address);
            m.WriteAppLog("Login failed (directory): " + name + " from " + address);
            core::ShowMessageAbort(kDomainRefused.text());
        }
        directoryVerified = true;
    }

    std::int32_t userId = 0;
    // A directory login still has to pass Login_User, which is told of it through
    // directoryVerified and delivers the userId that afterLogin loads.
    if (m.UserSecurity->Login_User(ToTransportForm(name), ToTransportForm(password), userId,
                                   directoryVerified)) {
        afterLogin(userId, name);
        SetModalResult(1);
        return;
    }
    failedAttempt(name, address);
}

// Counts the failure twice over: in the throttle, which all sessions share, and in attempts_,
// which belongs to this form.
void TSecLogin::failedAttempt(const std::string& name, const std::string& address) {
    auto& m = core::UniMainModule();
    ProcessLoginThrottle().Failed(name, address);
    m.WriteAppLog("Login failed: " + name + " from " + address);
    core::ShowMessageBox(kWrongLogin.text());
    // attempts_ goes 3, 2, 1, 0, so the third failure closes the form with the same result as
    // Cancel.
    if (--attempts_ < 1) SetModalResult(2);
}

// The steps build on each other: GetAccountInfo yields the two texts LoginUser takes, and the
// settings are then loaded for the User_id in UserInfo.
void TSecLogin::afterLogin(std::int32_t userId, const std::string& name) {
    auto& m = core::UniMainModule();
    // Loaded by the row that was authenticated, never by looking the name up again.
    std::string userText, rightsText;
    m.UserSecurity->GetAccountInfo(userId, userText, rightsText);
    m.LoginUser(userText, rightsText);
    m.LoadGeneralSettings(m.UserInfo.User_id, 0);
    m.WriteAppLog("Login: Emp ID: " + name);
    core::InitDBType(m);
}

// Reuses the session's login form if there is one. done receives the modal result.
void ShowSecLogin(core::TUniMainModule& module, std::function<void(int)> done) {
    auto& session = module.Session();
    TSecLogin* form = session.FindForm<TSecLogin>();
    if (!form) form = &session.CreateForm<TSecLogin>();
    form->ShowModal(std::move(done));
}

}  // namespace velmora::security
