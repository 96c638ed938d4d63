#pragma once

// Directory accounts: a domain login is checked against a directory server configured in
// the settings file (never one named by the user), over ldaps or StartTLS.

#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

    // GetUser2 holds, and the account is neither disabled, locked out nor expired, and is
    // in Group when one is named.
    bool Authenticate2(const std::string& Domain, const std::string& UserName,
                       const std::string& Group);
    // Reads the account's entry with the domain's service account. With FUserName set, a
    // bind as that account with FPassword must succeed too. Failures go to the application
    // log ("GetUser2:" + why) and give false.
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

// ---- the parts of the directory check that stand on their own ----

// One domain of the settings file, section "Directory " + the domain as typed after "@".
struct DirectoryDomain {
    std::string uri;     // ldaps://host[:port] or ldap://host[:port] (StartTLS)
    std::string caFile;  // the CA the server's certificate must chain to; empty: system's
    std::string baseDN;
    std::string accountAttribute = "uid";
    std::string serviceDN;
    std::string servicePassword;  // opened
    int timeoutSeconds = 10;
};
// The domain's settings, or nullopt with why when it is not configured or not usable. A
// service password still in the clear is sealed in the settings file on first use.
std::optional<DirectoryDomain> ReadDirectoryDomain(const std::string& domain, std::string& why);

// A value as an LDAP search filter may hold it.
std::string EscapeFilterValue(const std::string& value);

// "DOMAIN\user" or "user@domain" as (user, domain); a bare name has no domain.
std::pair<std::string, std::string> SplitAccountName(const std::string& name);

// The account's state from its entry's attributes (lower-case names): the password-policy
// attributes of an OpenLDAP server, or the account-control flags of an Active Directory.
using EntryAttributes = std::map<std::string, std::vector<std::string>>;
void ReadAccountState(const EntryAttributes& attrs, std::time_t now, TADSIUserInfo& info);

// ---- browsing a domain (the directory import) ----

// A group as the import lists it; the entry's name stays on the server.
struct DirectoryGroup {
    std::string name;
    std::string type;  // GroupTypeName of its "groupType"
    std::string description;
    std::string dn;
};

// "Global Group" for 2, "Local Group" for 4 (an Active Directory's security flag set or
// not), "Unknown" for anything else or nothing.
std::string GroupTypeName(const std::string& groupType);

// What a browse could not do, in words fit for the administrator's screen: never a
// password.
struct DirectoryBrowseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The domain has no usable section in the settings file.
struct DirectoryNotConfigured : DirectoryBrowseError {
    using DirectoryBrowseError::DirectoryBrowseError;
};

// Browses one configured domain. Each call opens its own connection and binds with the
// domain's service account, or, when a user is given, as that account of the domain
// (found by the service account, then bound with the password given). Every call throws
// DirectoryBrowseError on failure.
class DirectoryBrowser {
  public:
    // A domain that is not configured is refused here, before any network call.
    explicit DirectoryBrowser(const std::string& domain, std::string user = {},
                              std::string password = {});
    ~DirectoryBrowser();
    DirectoryBrowser(const DirectoryBrowser&) = delete;
    DirectoryBrowser& operator=(const DirectoryBrowser&) = delete;

    // The account names of the domain's people, ignoring case in order.
    std::vector<std::string> Accounts();
    // The domain's groups by name.
    std::vector<DirectoryGroup> Groups();
    // The account names of a group's members (members that are not accounts left out);
    // group gets the entry's name, type and description.
    std::vector<std::string> Members(const std::string& dn, DirectoryGroup& group);
    // One account's entry, its state and its groups by name.
    TADSIUserInfo Account(const std::string& account, std::vector<DirectoryGroup>& groups);

  private:
    DirectoryDomain domain_;
    std::string user_;
    std::string password_;
};

}  // namespace velmora::security
