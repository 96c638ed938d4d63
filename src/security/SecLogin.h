#pragma once

// The login form: a user name and password checked against the users store (and, for a
// domain account, the directory first), at most three wrong attempts. Failed logins are
// throttled process-wide (LoginThrottle.h) and written to the application log with the
// client address, never with a password.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/form.h"

namespace velmora::core {
class TUniMainModule;
}

namespace velmora::ui {
class Edit;
class PasswordEdit;
class CheckBox;
}  // namespace velmora::ui

namespace velmora::security {

class TSecLogin : public ui::Form {
  public:
    TSecLogin();

    // Attempts left before the form closes with Cancel.
    int AttemptsLeft() const { return attempts_; }

  private:
    void start();
    void login();
    // A wrong name or password: message 1, one attempt used.
    void failedAttempt(const std::string& name, const std::string& address);
    void afterLogin(std::int32_t userId, const std::string& name);

    ui::Edit* XUserName = nullptr;
    ui::PasswordEdit* XPassword = nullptr;
    ui::CheckBox* chbConnectCurrentUser = nullptr;
    int attempts_ = 3;
};

// Shows the session's login form modally. done gets the form's modal result: 1 after a
// successful login (the session's user, rights and general settings loaded), 2 otherwise.
void ShowSecLogin(core::TUniMainModule& module, std::function<void(int modalResult)> done);

}  // namespace velmora::security
