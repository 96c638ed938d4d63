/*
 * Checks domain logins at three levels: rules on plain strings and attributes, the settings that
 * make a domain or a proxy usable, and whole logins against a running LDAP server. The last group
 * takes its server from an environment variable and writes that server's settings before each
 * test, since TADSI finds the directory through them. Nearly all tests are tables of cases, and
 * refusals are also checked by the text they leave in the log.
 */
#include "security/Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/MainModule.h"
#include "library/R27_Paths.h"
#include "platform/settings/ini_file.h"
#include "support/module_harness.h"

namespace velmora::security {
namespace {

// Names are compared whole after trimming, so "Driver" does not match "Drivers" while " Drivers "
// does. An empty group is in no list, yet a login that asks for no group succeeds in the server
// tests below, so that case must be settled apart from this function.
TEST(DirectoryRules, GroupListMatchesWholeNamesIgnoringCase) {
    struct Case {
        const char* group;
        const char* list;
        bool in;
    } cases[] = {
        {"", "Drivers", false},
        {"Drivers", "", false},
        {"drivers", "Drivers", true},
        {"Drivers", "Cashiers,Drivers", true},
        {"Drivers", "Drivers,Cashiers", true},
        {" Drivers ", "Cashiers,drivers,Staff", true},
        {"Driver", "Drivers,Cashiers", false},
        {"Drivers,Cashiers", "Drivers,Cashiers", true},
        {"Cash", "Cashiers", false},
        {"Staff", " Staff ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInGroupList(c.group, c.list), c.in) << c.group << " in " << c.list;
    }
}

// Each special character becomes a backslash and its two-digit hex code: in "a)(uid=*" the
// brackets turn into \29 and \28 and the star into \2a, while "=" stays. Text outside ASCII passes
// unchanged.
TEST(DirectoryRules, FilterValuesCannotWidenTheSearch) {
    struct Case {
        // These are std::string because one input holds a zero byte. Its length of 3 is given
        // outright, as a plain literal would end after the "a".
        std::string in, out;
    } cases[] = {
        {"alice", "alice"},
        {"*", "\\2a"},
        {"a)(uid=*", "a\\29\\28uid=\\2a"},
        {"x\\y", "x\\5cy"},
        {std::string("a\0b", 3), "a\\00b"},
        {"سالم", "سالم"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeFilterValue(c.in), c.out) << c.in;
}

// The domain stands before a backslash or after an "@". A name with both is split at the "@", so
// "star*(x)\" keeps its backslash as part of the user. With two "@" the first one counts: "a@b@c"
// gives "a" and "b@c".
TEST(DirectoryRules, AccountNamesSplitIntoUserAndDomain) {
    struct Case {
        const char* name;
        const char* user;
        const char* domain;
    } cases[] = {
        {"VELMORA\\alice", "alice", "VELMORA"},
        {"alice@velmora.test", "alice", "velmora.test"},
        {"alice", "alice", ""},
        {"", "", ""},
        {"star*(x)\\@velmora.test", "star*(x)\\", "velmora.test"},
        {"a@b@c", "a", "b@c"},
    };
    for (const auto& c : cases) {
        auto [user, domain] = SplitAccountName(c.name);
        EXPECT_EQ(user, c.user) << c.name;
        EXPECT_EQ(domain, c.domain) << c.name;
    }
}

TEST(DirectoryRules, AccountStateFromPolicyOrControlFlags) {
    // A fixed time keeps the results independent of the clock. An end time of 20261231235959Z lies
    // before it and counts as expired, while 20270201000000Z lies after it and does not.
    const std::time_t now = 1'800'000'000;  // 2027-01-15
    // The control values are 512 plus the one bit under test: 514 adds 2, 528 adds 16, 66048 adds
    // 65536 and 8389120 adds 8388608. A value that is no number counts as disabled, so unreadable
    // data does not pass for good standing. For a policy lock, the special time 000001010000Z
    // means disabled and a real past date means locked.
    struct Case {
        const char* what;
        EntryAttributes attrs;
        bool disabled, locked, expired, neverExpires;
    } cases[] = {
        {"plain", {}, false, false, false, false},
        {"disabled by policy",
         {{"pwdaccountlockedtime", {"000001010000Z"}}},
         true,
         false,
         false,
         false},
        {"locked by policy",
         {{"pwdaccountlockedtime", {"20261201000000Z"}}},
         false,
         true,
         false,
         false},
        {"validity ended", {{"pwdendtime", {"20261231235959Z"}}}, false, false, true, false},
        {"validity still running",
         {{"pwdendtime", {"20270201000000Z"}}},
         false,
         false,
         false,
         false},
        {"control: disabled", {{"useraccountcontrol", {"514"}}}, true, false, false, false},
        {"control: locked", {{"useraccountcontrol", {"528"}}}, false, true, false, false},
        {"control: password expired",
         {{"useraccountcontrol", {"8389120"}}},
         false,
         false,
         true,
         false},
        {"control: never expires", {{"useraccountcontrol", {"66048"}}}, false, false, false, true},
        {"control unreadable", {{"useraccountcontrol", {"x"}}}, true, false, false, false},
        {"lockout time set", {{"lockouttime", {"133000000000000000"}}}, false, true, false, false},
        {"lockout time cleared", {{"lockouttime", {"0"}}}, false, false, false, false},
    };
    for (const auto& c : cases) {
        // A new record per case, so no flag set by an earlier case can carry over.
        TADSIUserInfo info;
        ReadAccountState(c.attrs, now, info);
        EXPECT_EQ(info.Disabled, c.disabled) << c.what;
        EXPECT_EQ(info.LockedOut, c.locked) << c.what;
        EXPECT_EQ(info.PasswordExpired, c.expired) << c.what;
        EXPECT_EQ(info.NeverExpires, c.neverExpires) << c.what;
    }
}

settings::IniFile settingsFile() {
    return settings::IniFile(library::GetLibraryPaths().IniFileName);
}

TEST(DirectorySettings, ADomainIsUsableOnlyWhenFullyConfigured) {
    test::ModuleHarness h;
    auto ini = settingsFile();
    // BaseDN and ServiceDN are the same valid text for every domain, so a refusal can only stem
    // from the URI or the password.
    auto write = [&](const std::string& domain, const std::string& uri,
                     const std::string& password) {
        ini.WriteValues({{"Directory " + domain, "URI", uri},
                         {"Directory " + domain, "BaseDN", "dc=x"},
                         {"Directory " + domain, "ServiceDN", "cn=reader,dc=x"},
                         {"Directory " + domain, "ServicePassword", password}});
    };
    write("good.test", "ldaps://dir.good.test", "Good reader pass");
    write("plain.test", "http://dir.plain.test", "Reader pass");
    // The value carries the prefix of a sealed password but was not sealed with this server's key.
    // It has to be refused and not used as if it were the password itself.
    write("nokey.test", "ldap://dir.nokey.test", "enc1:AAAAnotsealedwiththiskey");
    write("nopass.test", "ldap://dir.nopass.test", "");
    // Domains match in any case. The name "good.test]x" holds the bracket that ends a section
    // header in an ini file, and it is answered like an unknown domain.
    struct Case {
        const char* domain;
        bool usable;
        const char* why;
    } cases[] = {
        {"good.test", true, ""},
        {"GOOD.test", true, ""},
        {"other.test", false, "not configured"},
        {"", false, "not configured"},
        {"good.test]x", false, "not configured"},
        {"plain.test", false, "ldaps:// or ldap://"},
        {"nokey.test", false, "does not open"},
        {"nopass.test", false, "required"},
    };
    for (const auto& c : cases) {
        std::string why;
        auto d = ReadDirectoryDomain(c.domain, why);
        EXPECT_EQ(d.has_value(), c.usable) << c.domain;
        // The empty text is found in any string, so for usable domains this line asks nothing
        // about the reason.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.domain << ": " << why;
        if (d) {
            // The first case leaves the password sealed in the file, so the second, "GOOD.test",
            // shows that the sealed form opens to the same text.
            EXPECT_EQ(d->servicePassword, "Good reader pass");
        }
    }
    // A password given in the clear is sealed in place once read.
    const auto stored = ini.ReadString("Directory good.test", "ServicePassword", "");
    EXPECT_TRUE(crypto::SecretBox::IsSealed(stored)) << stored;
    // The raw file is searched, so a copy of the clear password left under any key would be found.
    EXPECT_EQ(test::Slurp(ini.FileName()).find("Good reader pass"), std::string::npos);
}

TEST(DirectorySettings, TheCurrentUserOptionNeedsATrustedProxy) {
    test::ModuleHarness h;
    auto ini = settingsFile();
    // The option needs at least one valid address and a valid header name. In "bad, ::1" the
    // second entry is enough, while "X Remote User" fails because a header name cannot hold
    // spaces.
    struct Case {
        const char* addresses;
        const char* header;
        bool offered;
    } cases[] = {
        {"", "", false},
        {"10.0.0.1", "", false},
        {"", "X-Remote-User", false},
        {"10.0.0.1", "X-Remote-User", true},
        {"not-an-address", "X-Remote-User", false},
        {"bad, ::1", "X-Remote-User", true},
        {"10.0.0.1", "X Remote User", false},
    };
    for (const auto& c : cases) {
        // Both keys are overwritten for each case and the next call must already answer by them,
        // so the answer cannot be kept from an earlier call.
        ini.WriteValues(
            {{"Proxy", "TrustedAddresses", c.addresses}, {"Proxy", "UserHeader", c.header}});
        EXPECT_EQ(CurrentUserOptionAvailable(), c.offered) << c.addresses << " / " << c.header;
    }
}

// The directory of the test command (scripts/ldap-test-server.sh): its settings line.
std::map<std::string, std::string> testDirectory() {
    std::map<std::string, std::string> out;
    const char* v = std::getenv("VELMORA_TEST_LDAP");
    if (!v) return out;
    std::istringstream in(v);
    std::string word;
    while (in >> word) {
        // Only the first "=" separates, because LDAP names hold more of them:
        // "base=dc=velmora,dc=test" gives the key "base" and the value "dc=velmora,dc=test". Words
        // without "=" are dropped, and a value cannot contain a space.
        auto eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

// Writes the whole section for velmora.test before every test, so a test may change a setting, as
// the last one does with CAFile, without disturbing the others.
class DirectoryServer : public ::testing::Test {
  protected:
    void SetUp() override {
        server = testDirectory();
        if (server.empty()) {
            // On a build server the missing variable is a failure, so that these tests cannot drop
            // out unnoticed. Elsewhere they are skipped.
            if (std::getenv("CI")) FAIL() << "VELMORA_TEST_LDAP is not set";
            GTEST_SKIP() << "no directory server (VELMORA_TEST_LDAP)";
        }
        const std::string section = "Directory velmora.test";
        // The service password is stored already sealed. A word missing from the variable becomes
        // an empty setting here, because the map's operator[] adds an empty value.
        settingsFile().WriteValues(
            {{section, "URI", server["uri"]},
             {section, "CAFile", server["ca"]},
             {section, "BaseDN", server["base"]},
             {section, "AccountAttribute", "uid"},
             {section, "ServiceDN", server["reader"]},
             {section, "ServicePassword", core::ServerSecretBox()->Seal(server["readerpw"])},
             {section, "Timeout", "5"}});
        page = h.Page();
    }

    // A domain login as the login form makes it: the user's own name and password.
    bool login(const std::string& account, const std::string& password,
               const std::string& group = "", const std::string& domain = "velmora.test") {
        // Setting both fields makes the directory check the user's own password. The tests further
        // down leave them empty, and then the service account or the proxy's word is used.
        TADSI adsi(test::ModuleHarness::Module(*page));
        adsi.FUserName = account + "@" + domain;
        adsi.FPassword = password;
        return adsi.Authenticate2(domain, account, group);
    }

    std::map<std::string, std::string> server;
    test::ModuleHarness h;
    // Declared after the harness so that it is destroyed first, as members go in reverse order.
    std::unique_ptr<http::HeadlessDriver> page;
};

TEST_F(DirectoryServer, AnAccountLogsInOnlyWithItsOwnPasswordAndInGoodStanding) {
    const std::string right = server["userpw"];
    // The disabled, locked and expired accounts come with the right password, so only their
    // standing can refuse them. "DRIVERS" passes for a member of "Drivers", as group names ignore
    // case.
    struct Case {
        const char* what;
        std::string account, password, group, domain;
        bool ok;
        const char* logged;  // part of the log line of a refusal
    } cases[] = {
        {"right password", "alice", right, "", "velmora.test", true, ""},
        {"domain in other case", "alice", right, "", "VELMORA.TEST", true, ""},
        {"wrong password", "alice", right + "x", "", "velmora.test", false, "Invalid credentials"},
        {"empty password", "alice", "", "", "velmora.test", false, "empty password"},
        {"disabled", "disabled", right, "", "velmora.test", false, ""},
        {"locked", "locked", right, "", "velmora.test", false, ""},
        {"expired", "expired", right, "", "velmora.test", false, ""},
        {"unconfigured domain", "alice", right, "", "elsewhere.test", false, "not configured"},
        {"metacharacters", "star*(x)\\", right, "", "velmora.test", true, ""},
        {"wildcard", "*", right, "", "velmora.test", false, "no such account"},
        {"widened filter", "alice)(uid=*", right, "", "velmora.test", false, "no such account"},
        {"in the group", "alice", right, "DRIVERS", "velmora.test", true, ""},
        {"in another group", "alice", right, "Cashiers", "velmora.test", true, ""},
        {"not in the group", "nogroups", right, "Drivers", "velmora.test", false, ""},
        {"no such group", "alice", right, "Managers", "velmora.test", false, ""},
    };
    for (const auto& c : cases) {
        // The log grows over the whole test. Remembering its length lets each case look at its own
        // lines alone.
        const auto before = h.AppLog().size();
        EXPECT_EQ(login(c.account, c.password, c.group, c.domain), c.ok) << c.what;
        const auto log = h.AppLog().substr(before);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        if (!c.ok && *c.logged) {
            // rfind from position 0 equals 0 only when the text starts with the prefix, so the
            // first thing a refusal logs must come from GetUser2.
            EXPECT_EQ(log.rfind("GetUser2:", 0), 0u) << c.what << ": " << log;
        }
    }
    // The whole log is searched once at the end. This also covers the wrong password, which is the
    // right one with an "x" added.
    EXPECT_EQ(h.AppLog().find(right), std::string::npos) << "a password reached the log";
}

TEST_F(DirectoryServer, TheEntryTellsNameGroupsAndState) {
    struct Case {
        std::string account;
        const char* fullName;
        std::vector<std::string> groups;
        bool disabled, locked, expired;
    } cases[] = {
        {"alice", "Alice Driver", {"Cashiers", "Drivers"}, false, false, false},
        {"star*(x)\\", "Meta Characters", {"Drivers"}, false, false, false},
        {"nogroups", "Noel Nogroups", {}, false, false, false},
        {"disabled", "Dana Disabled", {}, true, false, false},
        {"locked", "Lee Locked", {}, false, true, false},
        {"expired", "Eve Expired", {}, false, false, true},
    };
    for (const auto& c : cases) {
        // No own credentials: the service account reads the entry.
        TADSI adsi(test::ModuleHarness::Module(*page));
        TADSIUserInfo info;
        ASSERT_TRUE(adsi.GetUser2("velmora.test", c.account, info)) << c.account << h.AppLog();
        EXPECT_EQ(info.UID, c.account);
        EXPECT_EQ(info.UserName, c.fullName);
        std::vector<std::string> groups;
        std::stringstream list(info.Groups);
        // Groups arrive as one comma-separated text. They are split and sorted because the order
        // in which the server returns them is not part of the contract.
        for (std::string g; std::getline(list, g, ',');) groups.push_back(g);
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(groups, c.groups) << c.account;
        EXPECT_EQ(info.Disabled, c.disabled) << c.account;
        EXPECT_EQ(info.LockedOut, c.locked) << c.account;
        EXPECT_EQ(info.PasswordExpired, c.expired) << c.account;
    }
}

TEST_F(DirectoryServer, TheCurrentUserComesFromTheSessionsProxyUser) {
    auto& module = test::ModuleHarness::Module(*page);
    struct Case {
        const char* proxyUser;
        const char* user;
        const char* domain;
        bool known;
    } cases[] = {
        {"velmora.test\\alice", "alice", "velmora.test", true},
        {"alice@velmora.test", "alice", "velmora.test", true},
        {"locked@velmora.test", "locked", "velmora.test", true},
        {"alice", "alice", "", false},
        {"", "", "", false},
        {"alice@elsewhere.test", "alice", "elsewhere.test", false},
    };
    for (const auto& c : cases) {
        // The proxy user is set before the TADSI is made, because the object already holds the
        // current user and domain when it has been constructed.
        module.Session().SetProxyUser(c.proxyUser);
        TADSI adsi(module);
        EXPECT_EQ(adsi.FCurrentUser, c.user) << c.proxyUser;
        EXPECT_EQ(adsi.FCurrentDomain, c.domain) << c.proxyUser;
        TADSIUserInfo info;
        // With empty domain and account GetUser2 takes the current user. "alice" without a domain
        // therefore stays unknown, while the locked account is found, since finding an entry does
        // not judge its state.
        EXPECT_EQ(adsi.GetUser2("", "", info), c.known) << c.proxyUser;
    }
    // The proxy vouches for the account, not for its standing.
    module.Session().SetProxyUser("alice@velmora.test");
    // No password is set here: the proxy's name alone is enough for alice, and the group is still
    // checked.
    EXPECT_TRUE(TADSI(module).Authenticate2("", "", "Drivers"));
    module.Session().SetProxyUser("locked@velmora.test");
    EXPECT_FALSE(TADSI(module).Authenticate2("", "", ""));
}

TEST_F(DirectoryServer, AServerCertificateOfAnotherAuthorityIsRefused) {
    // Only the CA file differs from the settings under which this account and password log in
    // above.
    settingsFile().WriteString("Directory velmora.test", "CAFile", server["dir"] + "/other-ca.crt");
    EXPECT_FALSE(login("alice", server["userpw"]));
    // The log places the failure at the StartTLS step, which tells it apart from a wrong password
    // or a missing account.
    EXPECT_NE(h.AppLog().find("GetUser2:StartTLS"), std::string::npos) << h.AppLog();
}

}  // namespace
}  // namespace velmora::security
