/*
 * Looks up accounts and groups in LDAP directories, for logging users in and for browsing. Each
 * request reads its domain's settings or uses those already read, opens a connection, binds as the
 * service account to find entries, and may then bind again as a person to test a password or
 * search with that person's rights. Attribute names are lowercased when stored, so each lookup in
 * an entry must use lowercase. Inside, failures travel as DirectoryError; the login side turns
 * them into false and a log line, the browser into exceptions for its caller.
 */
#include "security/Directory.h"

#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/MainModule.h"
#include "core/ServerModule.h"
#include "library/R27_Paths.h"
#include "platform/log.h"
#include "platform/settings/ini_file.h"
#include "platform/text/utf8.h"

namespace velmora::security {

namespace {

// Refused with a reason for the log; never carries a password.
struct DirectoryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unbinding also frees the handle, so the connection is closed once on each way out, exceptions
// included.
struct LdapCloser {
    void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
struct MessageFreer {
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
// Kept apart from other failures so that Read can treat a missing entry as no result, while a
// subtree search whose base is missing still fails.
struct NoSuchEntry : DirectoryError {
    using DirectoryError::DirectoryError;
};

using LdapHandle = std::unique_ptr<LDAP, LdapCloser>;
using Message = std::unique_ptr<LDAPMessage, MessageFreer>;

// Adds the server's own diagnostic text to the general error text when there is one. The library
// allocates that string, so it is freed here even when it is empty.
std::string ldapError(LDAP* ld, int rc) {
    std::string text = ldap_err2string(rc);
    char* diag = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
        if (*diag) text += std::string(" (") + diag + ")";
        ldap_memfree(diag);
    }
    return text;
}

// One connection to one domain, configured in full before any bind. It keeps a reference to the
// settings, which must therefore outlive it.
class Directory {
  public:
    explicit Directory(const DirectoryDomain& d) : d_(d) {
        LDAP* raw = nullptr;
        int rc = ldap_initialize(&raw, d.uri.c_str());
        // Ownership is taken before the result is checked, so a handle is released even when the
        // constructor throws.
        ld_.reset(raw);
        if (rc != LDAP_SUCCESS || !ld_) throw DirectoryError("cannot use " + d.uri);
        const int version = LDAP_VERSION3;
        set(LDAP_OPT_PROTOCOL_VERSION, &version);
        set(LDAP_OPT_REFERRALS, LDAP_OPT_OFF);  // a referral could lead binds elsewhere
        timeval tv{d.timeoutSeconds, 0};
        set(LDAP_OPT_NETWORK_TIMEOUT, &tv);
        set(LDAP_OPT_TIMEOUT, &tv);
        // The connection fails unless the server presents a certificate that can be verified,
        // against the domain's own CA file when one is set.
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        set(LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        if (!d.caFile.empty()) set(LDAP_OPT_X_TLS_CACERTFILE, d.caFile.c_str());
        // The new TLS context is built from the options set so far, so this must come after the
        // certificate options and before the connection starts TLS. Zero asks for a client
        // context.
        const int server = 0;
        set(LDAP_OPT_X_TLS_NEWCTX, &server);
        if (text::ToLowerAscii(d.uri).rfind("ldap://", 0) == 0) {
            rc = ldap_start_tls_s(ld_.get(), nullptr, nullptr);
            if (rc != LDAP_SUCCESS) throw DirectoryError("StartTLS: " + ldapError(ld_.get(), rc));
        }
    }

    // A later bind on the same connection replaces the earlier identity, and searches then run
    // with the new one's rights. Callers rely on this when they move from the service account to a
    // person.
    void Bind(const std::string& dn, const std::string& password) {
        // An empty password would make an unauthenticated bind, which succeeds.
        if (dn.empty() || password.empty()) throw DirectoryError("empty credentials refused");
        berval cred{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
        int rc = ldap_sasl_bind_s(ld_.get(), dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                                  nullptr);
        if (rc != LDAP_SUCCESS) throw DirectoryError("bind: " + ldapError(ld_.get(), rc));
    }

    struct Entry {
        std::string dn;
        EntryAttributes attrs;
    };

    std::vector<Entry> Search(const std::string& filter, const std::vector<const char*>& names,
                              int sizeLimit) {
        return Search(d_.baseDN, LDAP_SCOPE_SUBTREE, filter, names, sizeLimit);
    }

    // The entry itself when it matches the filter; none when it does not or is not there.
    std::optional<Entry> Read(const std::string& dn, const std::string& filter,
                              const std::vector<const char*>& names) {
        try {
            // Base scope tests just the named entry, so the filter acts as a check on its kind,
            // for example that a DN really is a group.
            auto found = Search(dn, LDAP_SCOPE_BASE, filter, names, 1);
            if (found.empty()) return std::nullopt;
            return std::move(found.front());
        } catch (const NoSuchEntry&) {
            return std::nullopt;
        }
    }

    // Returns each entry with the requested attributes it has; a size limit of 0 asks for no
    // limit. Any result other than success throws, so a list cut short by a limit is never
    // returned as if complete.
    std::vector<Entry> Search(const std::string& base, int scope, const std::string& filter,
                              const std::vector<const char*>& names, int sizeLimit) {
        std::vector<char*> attrs;
        for (auto* n : names) attrs.push_back(const_cast<char*>(n));
        // The library finds the end of the attribute list by this null pointer.
        attrs.push_back(nullptr);
        timeval tv{d_.timeoutSeconds, 0};
        LDAPMessage* raw = nullptr;
        int rc = ldap_search_ext_s(ld_.get(), base.c_str(), scope, filter.c_str(), attrs.data(), 0,
                                   nullptr, nullptr, &tv, sizeLimit, &raw);
        // A search can fail and still hand back a message, so it is owned before the result code
        // is looked at.
        Message res(raw);
        if (rc == LDAP_NO_SUCH_OBJECT) throw NoSuchEntry("search: " + ldapError(ld_.get(), rc));
        if (rc != LDAP_SUCCESS) throw DirectoryError("search: " + ldapError(ld_.get(), rc));
        std::vector<Entry> out;
        for (LDAPMessage* e = ldap_first_entry(ld_.get(), res.get()); e;
             e = ldap_next_entry(ld_.get(), e)) {
            Entry entry;
            if (char* dn = ldap_get_dn(ld_.get(), e)) {
                entry.dn = dn;
                ldap_memfree(dn);
            }
            for (auto* n : names) {
                berval** vals = ldap_get_values_len(ld_.get(), e, n);
                // An attribute the entry lacks gets no key at all, which first and the other
                // readers treat as empty.
                if (!vals) continue;
                // Servers and callers may differ in letter case, so the key is lowercased:
                // displayName is stored as displayname.
                auto& list = entry.attrs[text::ToLowerAscii(n)];
                // The stored length is used instead of a terminating zero, so values holding zero
                // bytes stay whole.
                for (int i = 0; vals[i]; ++i) list.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
                ldap_value_free_len(vals);
            }
            out.push_back(std::move(entry));
        }
        return out;
    }

    // The one entry of the account; none or several refuse.
    Entry Account(const std::string& account, const std::vector<const char*>& names) {
        // A limit of 2 is enough to tell one match from several. With exactly two the size test
        // below refuses; with more the server reports the limit exceeded and Search throws. The
        // account is escaped, so a typed * cannot match other accounts.
        auto found =
            Search("(" + d_.accountAttribute + "=" + EscapeFilterValue(account) + ")", names, 2);
        if (found.empty()) throw DirectoryError("no such account: " + LogValue(account));
        if (found.size() > 1) throw DirectoryError("several accounts: " + LogValue(account));
        return std::move(found.front());
    }

  private:
    template <class T>
    void set(int option, T value) {
        // A refused option stops the connection, so it never goes on without its certificate or
        // timeout settings.
        if (ldap_set_option(ld_.get(), option, value) != LDAP_OPT_SUCCESS) {
            throw DirectoryError("option " + std::to_string(option) + " refused");
        }
    }

    const DirectoryDomain& d_;
    LdapHandle ld_;
};

// "YYYYMMDDHHMMSS" of a generalized time, for comparing; empty when it is not one.
std::string timeKey(const std::string& generalized) {
    // Only the first 14 characters count, so a fraction or zone suffix is ignored. Keys of equal
    // length made of digits sort as text in time order.
    if (generalized.size() < 14) return {};
    for (std::size_t i = 0; i < 14; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(generalized[i]))) return {};
    }
    return generalized.substr(0, 14);
}

// A missing attribute and one without values both give an empty string, so callers need just one
// test.
std::string first(const EntryAttributes& attrs, const std::string& name) {
    auto it = attrs.find(name);
    return it == attrs.end() || it->second.empty() ? std::string() : it->second.front();
}

// The configured name is pasted into search filters unescaped, so anything but letters, digits and
// hyphens is refused, and the first character must be a letter.
bool isAttributeName(const std::string& s) {
    return !s.empty() && std::isalpha(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

// Replaces the characters that have meaning in a filter by a backslash and their hex code: a*(b)
// becomes a\2a\28b\29. DNs need it too, since they may contain backslashes of their own.
std::string EscapeFilterValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '*':
                out += "\\2a";
                break;
            case '(':
                out += "\\28";
                break;
            case ')':
                out += "\\29";
                break;
            case '\\':
                out += "\\5c";
                break;
            case '\0':
                out += "\\00";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Returns account and domain in that order for both spellings: ali@corp and corp\ali both give
// {ali, corp}. A name with neither sign gets an empty domain.
std::pair<std::string, std::string> SplitAccountName(const std::string& name) {
    // "@" first, as the login splits a typed name: an account may hold a backslash.
    if (auto at = name.find('@'); at != std::string::npos) {
        return {name.substr(0, at), name.substr(at + 1)};
    }
    if (auto slash = name.find('\\'); slash != std::string::npos) {
        return {name.substr(slash + 1), name.substr(0, slash)};
    }
    return {name, {}};
}

// Merges two sources, password-policy attributes and account-control flags. Attributes that are
// absent add nothing, so the same code serves both kinds of server. The later steps can only add
// to Disabled, LockedOut and PasswordExpired, never clear what an earlier one found.
void ReadAccountState(const EntryAttributes& attrs, std::time_t now, TADSIUserInfo& info) {
    // Fourteen digits and the terminating zero need 15 bytes.
    char buf[16];
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    const std::string nowKey = buf;

    // OpenLDAP's password policy: this lock time means "until an administrator unlocks".
    const std::string locked = first(attrs, "pwdaccountlockedtime");
    // Any other non-empty lock time counts as locked out, even an old one, so a permanent lock
    // shows as Disabled and a temporary one as LockedOut.
    info.Disabled = locked.rfind("000001010000", 0) == 0;
    info.LockedOut = !locked.empty() && !info.Disabled;
    const std::string end = timeKey(first(attrs, "pwdendtime"));
    // Both keys are 14 digits in UTC, so comparing text compares times. An end time equal to now
    // has already expired.
    info.PasswordExpired = !end.empty() && end <= nowKey;
    info.CannotChange = false;
    info.NeverExpires = false;

    // Active Directory's account-control flags.
    const std::string control = first(attrs, "useraccountcontrol");
    if (!control.empty()) {
        unsigned long flags = 0;
        try {
            flags = std::stoul(control);
        } catch (const std::exception&) {
            flags = 0x2;  // unreadable: as good as disabled
        }
        // For example 66050 is 0x10202: bits 0x2 and 0x10000 are set, so the account is disabled
        // and its password never expires, while 0x10, 0x40 and 0x800000 are clear.
        info.Disabled = info.Disabled || (flags & 0x2);
        info.LockedOut = info.LockedOut || (flags & 0x10);
        info.CannotChange = flags & 0x40;
        info.NeverExpires = flags & 0x10000;
        info.PasswordExpired = info.PasswordExpired || (flags & 0x800000);
    }
    const std::string lockout = first(attrs, "lockouttime");
    if (!lockout.empty() && lockout != "0") info.LockedOut = true;
}

// Returns settings only when they are complete and the service password could be opened; otherwise
// why holds the reason. Settings are read from the file on each call, so an edit applies from the
// next one.
std::optional<DirectoryDomain> ReadDirectoryDomain(const std::string& domain, std::string& why) {
    // A section name cannot hold these; such a domain is not configured.
    if (domain.empty() || domain.find_first_of("[]\r\n") != std::string::npos) {
        why = "domain not configured: " + LogValue(domain);
        return std::nullopt;
    }
    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    const std::string section = "Directory " + domain;
    if (!ini.SectionExists(section)) {
        why = "domain not configured: " + LogValue(domain);
        return std::nullopt;
    }
    DirectoryDomain d;
    d.uri = text::TrimCopy(ini.ReadString(section, "URI", ""));
    d.caFile = ini.ReadString(section, "CAFile", "");
    d.baseDN = ini.ReadString(section, "BaseDN", "");
    d.accountAttribute = ini.ReadString(section, "AccountAttribute", "uid");
    d.serviceDN = ini.ReadString(section, "ServiceDN", "");
    const std::string stored = ini.ReadString(section, "ServicePassword", "");
    const std::string timeout = ini.ReadString(section, "Timeout", "10");
    try {
        // Keeps the wait between 1 and 300 seconds: 0 becomes 1 and 500 becomes 300. Text that is
        // no number, or one too large for an int, gives 10.
        d.timeoutSeconds = std::clamp(std::stoi(timeout), 1, 300);
    } catch (const std::exception&) {
        d.timeoutSeconds = 10;
    }
    // Without "://" find returns npos, and adding 3 wraps round to 2. The two characters then
    // taken match neither scheme, so the URI is refused.
    const std::string scheme = text::ToLowerAscii(d.uri.substr(0, d.uri.find("://") + 3));
    if (scheme != "ldaps://" && scheme != "ldap://") {
        why = "domain " + LogValue(domain) + ": URI must be ldaps:// or ldap://";
        return std::nullopt;
    }
    if (d.baseDN.empty() || d.serviceDN.empty() || stored.empty() ||
        !isAttributeName(d.accountAttribute)) {
        why = "domain " + LogValue(domain) +
              ": BaseDN, ServiceDN, ServicePassword and AccountAttribute are required";
        return std::nullopt;
    }
    auto box = core::ServerSecretBox();
    if (!box) {
        why = "domain " + LogValue(domain) + ": the key file cannot be read";
        return std::nullopt;
    }
    auto opened = box->Open(stored);
    if (!opened || opened->empty()) {
        why = "domain " + LogValue(domain) + ": ServicePassword does not open with the key file";
        return std::nullopt;
    }
    d.servicePassword = *opened;
    // A password typed into the file in clear text is accepted once, then replaced by its sealed
    // form. If the file cannot be written the settings are still used, and the log says so.
    if (!crypto::SecretBox::IsSealed(stored)) {
        try {
            ini.WriteString(section, "ServicePassword", box->Seal(d.servicePassword));
        } catch (const std::exception& e) {
            ServerLog("directory: the service password of " + LogValue(domain) +
                      " stays in the clear: " + LogValue(e.what()));
        }
    }
    return d;
}

// Takes the current user from the name the session got through the proxy. Without an account the
// domain is dropped too, so the two are set together or not at all.
TADSI::TADSI(const core::TUniMainModule& module) : module_(module) {
    auto [user, domain] = SplitAccountName(module.Session().ProxyUser());
    FCurrentUser = text::TrimCopy(user);
    FCurrentDomain = FCurrentUser.empty() ? std::string() : text::TrimCopy(domain);
}

// Looks the account up as the service user and, when FUserName is set, also tests FPassword by
// binding. With a blank FUserName no password is tested and a found account is enough. On failure
// info is reset, so no partly filled result reaches the caller.
bool TADSI::GetUser2(const std::string& Domain, const std::string& UserName, TADSIUserInfo& info) {
    info = TADSIUserInfo{};
    const std::string account = UserName.empty() ? FCurrentUser : UserName;
    const std::string domain = Domain.empty() ? FCurrentDomain : Domain;
    if (account.empty() || domain.empty()) return false;
    try {
        std::string why;
        auto d = ReadDirectoryDomain(domain, why);
        if (!d) throw DirectoryError(why);
        const bool ownBind = !text::TrimCopy(FUserName).empty();
        // Checked before any network call: the rule holds whatever the server would say.
        if (ownBind && FPassword.empty()) throw DirectoryError("empty password refused");

        Directory dir(*d);
        dir.Bind(d->serviceDN, d->servicePassword);
        auto entry =
            dir.Account(account, {"cn", "displayName", "description", "pwdAccountLockedTime",
                                  "pwdEndTime", "userAccountControl", "lockoutTime"});
        // Groups are collected while the service account is still bound, because the final bind
        // may leave too few rights for this search.
        std::vector<std::string> groups;
        const std::string dn = EscapeFilterValue(entry.dn);
        for (auto& g : dir.Search("(|(member=" + dn + ")(uniqueMember=" + dn + "))", {"cn"}, 0)) {
            auto it = g.attrs.find("cn");
            if (it != g.attrs.end() && !it->second.empty()) groups.push_back(it->second.front());
        }
        std::string bindDN = entry.dn;
        if (ownBind) {
            auto [bindAccount, bindDomain] = SplitAccountName(text::TrimCopy(FUserName));
            // Avoids a second lookup when the credentials belong to the account already found: ali
            // matches Ali. For other credentials, such as sara, that account's DN is looked up in
            // the same directory.
            if (!text::EqualsIgnoreAsciiCase(bindAccount, account) ||
                (!bindDomain.empty() && !text::EqualsIgnoreAsciiCase(bindDomain, domain))) {
                bindDN = dir.Account(bindAccount, {"cn"}).dn;
            }
            // Last: the account may not read its own policy state once bound.
            dir.Bind(bindDN, FPassword);
        }

        info.UID = UserName;
        info.UserName = first(entry.attrs, "displayname");
        if (info.UserName.empty()) info.UserName = first(entry.attrs, "cn");
        info.Description = first(entry.attrs, "description");
        ReadAccountState(entry.attrs, std::time(nullptr), info);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            info.Groups += (i ? "," : "") + groups[i];
        }
        return true;
    } catch (const std::exception& e) {
        info = TADSIUserInfo{};
        module_.WriteAppLog("GetUser2:" + LogValue(e.what(), 400));
        return false;
    }
}

// GetUser2 proves the account exists and, where credentials are set, that they work; only then do
// its state and group count. An empty Group asks for no membership.
bool TADSI::Authenticate2(const std::string& Domain, const std::string& UserName,
                          const std::string& Group) {
    TADSIUserInfo info;
    if (!GetUser2(Domain, UserName, info)) return false;
    if (info.Disabled || info.LockedOut || info.PasswordExpired) return false;
    return Group.empty() || IsInGroupList(Group, info.Groups);
}

bool IsInGroupList(const std::string& group, const std::string& list) {
    if (group.empty() || list.empty()) return false;
    if (text::EqualsIgnoreAsciiCase(group, list)) return true;
    // Commas round both sides make only whole names match: ",sales,it," contains ",it," but not
    // ",sale,". Spaces are trimmed at the ends only, which suits the list GetUser2 joins with bare
    // commas.
    return ("," + text::ToLowerAscii(text::TrimCopy(list)) + ",")
               .find("," + text::ToLowerAscii(text::TrimCopy(group)) + ",") != std::string::npos;
}

bool CurrentUserOptionAvailable() {
    // The running server's settings, which its listener follows; else the settings file's.
    try {
        const auto& m = core::UniServerModule();
        return !m.TrustedProxies.empty() && !m.ProxyUserHeader.empty();
    } catch (const std::logic_error&) {
        return !core::ReadTrustedProxy().addresses.empty();
    }
}

// ---- browsing ----

namespace {

// A negation on a class the server's schema lacks matches nothing, so none is used.
constexpr const char* kPersonFilter =
    "(|(objectClass=inetOrgPerson)(objectClass=person)(objectClass=user))";
// Covers the different group classes servers use; one match is enough. Members also uses it to
// make sure that a given DN is a group.
constexpr const char* kGroupFilter =
    "(|(objectClass=groupOfNames)(objectClass=groupOfUniqueNames)(objectClass=group)"
    "(objectClass=posixGroup))";

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    // Names equal but for case are ordered by their raw bytes, so Ali comes before ali and the
    // order does not vary between runs.
    const auto la = text::ToLowerAscii(a), lb = text::ToLowerAscii(b);
    return la != lb ? la < lb : a < b;
}

DirectoryGroup groupOf(const std::string& dn, const EntryAttributes& attrs) {
    return {first(attrs, "cn"), GroupTypeName(first(attrs, "grouptype")),
            first(attrs, "description"), dn};
}

const std::vector<const char*> kGroupAttributes = {"cn", "groupType", "description"};

}  // namespace

// The number may arrive signed: -2147483646 has the low 32 bits 0x80000002, and the mask leaves 2,
// a Global Group. Empty text, trailing characters and other values give Unknown.
std::string GroupTypeName(const std::string& groupType) {
    long long value = 0;
    try {
        std::size_t used = 0;
        value = std::stoll(text::TrimCopy(groupType), &used);
        if (used != text::TrimCopy(groupType).size()) return "Unknown";
    } catch (const std::exception&) {
        return "Unknown";
    }
    // An Active Directory sets 0x80000000 on security groups; it says nothing of the scope.
    switch (value & 0x7FFFFFFFLL) {
        case 2:
            return "Global Group";
        case 4:
            return "Local Group";
        default:
            return "Unknown";
    }
}

namespace {

// A connection bound as the browser says; the errors it throws are fit to show.
template <class F>
auto browse(const DirectoryDomain& d, const std::string& user, const std::string& password, F&& f) {
    try {
        Directory dir(d);
        dir.Bind(d.serviceDN, d.servicePassword);
        // With a user given, the service bind only serves to find that user's DN; after the second
        // bind, f searches with the user's own rights. Without one, f runs as the service account.
        if (!user.empty()) {
            const auto account = text::TrimCopy(SplitAccountName(user).first);
            if (password.empty()) throw DirectoryError("a password is required");
            dir.Bind(dir.Account(account, {"cn"}).dn, password);
        }
        return f(dir);
    } catch (const DirectoryError& e) {
        throw DirectoryBrowseError(e.what());
    }
}

}  // namespace

// Checks what can be checked without a connection. The password is first tested when a method
// browses, since each call opens and binds a connection of its own.
DirectoryBrowser::DirectoryBrowser(const std::string& domain, std::string user,
                                   std::string password)
    : user_(text::TrimCopy(user)), password_(std::move(password)) {
    std::string why;
    auto d = ReadDirectoryDomain(text::TrimCopy(domain), why);
    if (!d) throw DirectoryNotConfigured(why);
    domain_ = std::move(*d);
    if (!user_.empty()) {
        auto [account, userDomain] = SplitAccountName(user_);
        if (!userDomain.empty() &&
            !text::EqualsIgnoreAsciiCase(text::TrimCopy(userDomain), text::TrimCopy(domain))) {
            throw DirectoryBrowseError("the user is not of domain " + LogValue(domain));
        }
        if (text::TrimCopy(account).empty()) throw DirectoryBrowseError("no user name");
    }
}

DirectoryBrowser::~DirectoryBrowser() {
    std::fill(password_.begin(), password_.end(), '\0');
    std::fill(domain_.servicePassword.begin(), domain_.servicePassword.end(), '\0');
}

std::vector<std::string> DirectoryBrowser::Accounts() {
    return browse(domain_, user_, password_, [&](Directory& dir) {
        const std::string attribute = domain_.accountAttribute;
        std::vector<std::string> out;
        // The =* test keeps only people who have the account attribute, so entries that could not
        // log in by it are not listed.
        for (auto& e : dir.Search(std::string("(&") + kPersonFilter + "(" + attribute + "=*))",
                                  {attribute.c_str()}, 0)) {
            auto name = first(e.attrs, text::ToLowerAscii(attribute));
            if (!name.empty()) out.push_back(std::move(name));
        }
        std::sort(out.begin(), out.end(), lessIgnoringCase);
        return out;
    });
}

std::vector<DirectoryGroup> DirectoryBrowser::Groups() {
    return browse(domain_, user_, password_, [&](Directory& dir) {
        std::vector<DirectoryGroup> out;
        for (auto& e : dir.Search(kGroupFilter, kGroupAttributes, 0)) {
            out.push_back(groupOf(e.dn, e.attrs));
        }
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return lessIgnoringCase(a.name, b.name); });
        return out;
    });
}

// Gathers members from both styles of group: DN-valued attributes, each resolved to an account by
// a further read, and memberUid, which already holds account names. The result is neither sorted
// nor freed of duplicates. group is filled once the entry is found; an unknown DN throws.
std::vector<std::string> DirectoryBrowser::Members(const std::string& dn, DirectoryGroup& group) {
    return browse(domain_, user_, password_, [&](Directory& dir) {
        const std::string attribute = domain_.accountAttribute;
        auto names = kGroupAttributes;
        for (auto* n : {"member", "uniqueMember", "memberUid"}) names.push_back(n);
        auto entry = dir.Read(dn, kGroupFilter, names);
        if (!entry) throw DirectoryError("no such group");
        group = groupOf(entry->dn, entry->attrs);
        std::vector<std::string> out;
        auto values = [&](const char* name) {
            auto it = entry->attrs.find(name);
            return it == entry->attrs.end() ? std::vector<std::string>{} : it->second;
        };
        for (auto* name : {"member", "uniquemember"}) {
            for (auto member : values(name)) {
                // uniqueMember may carry "#'bits'B" after the name.
                if (auto hash = member.rfind('#'); hash != std::string::npos && *name == 'u') {
                    member.resize(hash);
                }
                auto person = dir.Read(member, kPersonFilter, {attribute.c_str()});
                // Members that are gone or are not people, such as nested groups, are skipped and
                // not expanded.
                if (!person) continue;
                auto account = first(person->attrs, text::ToLowerAscii(attribute));
                if (!account.empty()) out.push_back(std::move(account));
            }
        }
        for (auto& uid : values("memberuid")) out.push_back(uid);
        return out;
    });
}

// Gives the same state as GetUser2 but throws on failure, and returns the groups as records too.
TADSIUserInfo DirectoryBrowser::Account(const std::string& account,
                                        std::vector<DirectoryGroup>& groups) {
    return browse(domain_, user_, password_, [&](Directory& dir) {
        auto entry =
            dir.Account(account, {"cn", "displayName", "description", "pwdAccountLockedTime",
                                  "pwdEndTime", "userAccountControl", "lockoutTime"});
        TADSIUserInfo info;
        info.UID = account;
        info.UserName = first(entry.attrs, "displayname");
        if (info.UserName.empty()) info.UserName = first(entry.attrs, "cn");
        info.Description = first(entry.attrs, "description");
        ReadAccountState(entry.attrs, std::time(nullptr), info);
        const std::string dn = EscapeFilterValue(entry.dn);
        groups.clear();
        // Matches membership by DN or, through memberUid, by account name, so each value is
        // escaped separately before it enters the filter.
        for (auto& g : dir.Search(std::string("(&") + kGroupFilter + "(|(member=" + dn +
                                      ")(uniqueMember=" + dn +
                                      ")(memberUid=" + EscapeFilterValue(account) + ")))",
                                  kGroupAttributes, 0)) {
            groups.push_back(groupOf(g.dn, g.attrs));
        }
        std::sort(groups.begin(), groups.end(),
                  [](const auto& a, const auto& b) { return lessIgnoringCase(a.name, b.name); });
        // Joined after sorting, so the text lists the names in the same order as groups.
        for (std::size_t i = 0; i < groups.size(); ++i) {
            info.Groups += (i ? "," : "") + groups[i].name;
        }
        return info;
    });
}

}  // namespace velmora::security
