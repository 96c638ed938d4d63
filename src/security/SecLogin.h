#pragma once

// The login form: a user name and password checked against the users store (and, for a
// domain account, the directory first), at most three wrong attempts.

#include <functional>

namespace velmora::core {
class TUniMainModule;
}

namespace velmora::security {

// Shows the session's login form modally. done gets the form's modal result: 1 after a
// successful login (the session's user, rights and general settings loaded), 2 otherwise.
void ShowSecLogin(core::TUniMainModule& module, std::function<void(int modalResult)> done);

}  // namespace velmora::security
