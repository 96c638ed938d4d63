#pragma once

// Directory accounts: a domain login is checked against a directory server configured in
// the settings file (never one named by the user), over ldaps or StartTLS.

#include <string>

namespace velmora::core {
class TUniMainModule;
}

namespace velmora::security {

struct TADSIUserInfo {
    std::string UID;
    std::string UserName;  // full name
    std::string Description;
    bool CannotChange = false;
    bool NeverExpires = false;
    bool PasswordExpired = false;
    bool Disabled = true;
    bool LockedOut = true;
    std::string Groups;  // group names joined by ","
};

class TADSI {
  public:
    // FCurrentUser/FCurrentDomain: the account a trusted reverse proxy authenticated for the
    // session, empty when there is none.
    explicit TADSI(const core::TUniMainModule& module);

    bool Authenticate2(const std::string& Domain, const std::string& UserName,
                       const std::string& Group);
    bool GetUser2(const std::string& Domain, const std::string& UserName, TADSIUserInfo& info);

    std::string FCurrentUser;
    std::string FCurrentDomain;
    // When set, binds authenticate as this account with this password (never an empty one).
    std::string FUserName;
    std::string FPassword;

  private:
    const core::TUniMainModule& module_;
};

bool IsInGroupList(const std::string& group, const std::string& list);

// Whether the "current Windows user" option is offered: a trusted reverse proxy is configured.
bool CurrentUserOptionAvailable();

}  // namespace velmora::security
