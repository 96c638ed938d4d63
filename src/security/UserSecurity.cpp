/*
 * Keeps groups and users in one table, where Parent_id 0 marks a group and a positive value names
 * a user's group, with screen rights in a second table. Writers of these rows open a transaction,
 * take the lock named by kStoreLock, check the rules against the rows as they then stand, write,
 * and commit; a broken rule is thrown so that the commit is not reached. The two form saves share
 * runSave, which turns such a throw into a SaveOutcome, while the older methods answer false.
 * Login sets the acting user, whom later log entries name, so it comes before changes made through
 * the same object.
 */
#include "security/UserSecurity.h"

#include <algorithm>
#include <cctype>
#include <semaphore>
#include <stdexcept>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/UserActionLog.h"
#include "library/KeyAllocator.h"
#include "library/R27_AdoDB.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/text/utf8.h"

namespace velmora::security {

namespace {

using core::ScreenRights;
using core::TzSecUserInfo;

// The SQL texts below repeat this bit as the literal 16, so a change here must be made in them
// too.
constexpr std::int32_t kEditRightsFeature = 16;  // CanEditPerm among the group rights
// Keeps the low six bits of a Features value: 80 & 63 gives 16, so a bit above them is dropped
// before a form's value is compared or stored.
constexpr std::int32_t kGroupRightsMask = 63;
// The directory import numbers its users under the same name.
const std::string kStoreLock = "secUsers";

// Thrown inside a write to roll it back when a rule refuses it.
struct Refused : std::runtime_error {
    // Thrown before scope.Commit() and caught as a std::exception by the method that opened the
    // scope, which then answers false. It doesn't say which rule refused; Outcome does that for
    // the form saves.
    Refused() : std::runtime_error("refused") {}
};

// Argon2 takes tens of megabytes per check: a burst of logins must not exhaust memory.
std::counting_semaphore<kConcurrentPasswordChecks>& passwordChecks() {
    // One semaphore for the whole process, created on first use, so all sessions share the same
    // slots.
    static std::counting_semaphore<kConcurrentPasswordChecks> s(kConcurrentPasswordChecks);
    return s;
}

template <class F>
auto limited(F&& f) {
    // Waits without a time limit until a slot is free. Don't nest one limited call in another:
    // threads that each hold a slot while waiting for a second could block each other for good.
    passwordChecks().acquire();
    struct Release {
        // Gives the slot back after f has finished, also when f throws. Without this each
        // exception would lose a slot, and after four of them every later password check would
        // wait forever.
        ~Release() { passwordChecks().release(); }
    } release;
    return f();
}

// A name that is not a user is checked against this, so that it costs what a wrong
// password costs and the answer time does not tell which names exist.
const std::string& dummyHash() {
    static const std::string hash = crypto::HashPassword("velmora unknown account");
    return hash;
}

bool verify(const std::string& hash, const std::string& password) {
    return limited([&] { return crypto::VerifyPassword(hash, password); });
}

std::string hashOf(const std::string& password) {
    return limited([&] { return crypto::HashPassword(password); });
}

std::int64_t count(db::Connection& c, const std::string& sql, const db::Params& params) {
    return c.query(sql, params).scalar().asInt();
}

// Users other than `except` who may edit rights; optionally outside one group.
std::int64_t otherRightsEditors(db::Connection& c, std::int32_t except, std::int32_t notInGroup) {
    // Parent_id > 0 leaves groups out of the count. Callers pass -1 for the filter they don't
    // need: canDelete asks with (id, -1) about one user, SaveGroupDetails with (-1, id) about a
    // whole group.
    return count(c,
                 "Select Count(*) From secUsers Where (Parent_id > 0) And (User_id <> ?) And "
                 "(Parent_id <> ?) And ((Features & 16) <> 0)",
                 {except, notInGroup});
}

// Throws when a count fails: the caller refuses then.
bool canDelete(db::Connection& c, std::int32_t id, bool isRoot) {
    // A group may go only when no row names it as parent, otherwise its users would point to a
    // missing group. The checks further down concern users alone.
    if (isRoot) return count(c, "Select Count(*) From secUsers Where Parent_id = ?", {id}) == 0;
    // The last remaining user is kept whatever his rights are.
    if (count(c, "Select Count(*) From secUsers Where Parent_id > 0", {}) <= 1) return false;
    auto features = c.query("Select Features From secUsers Where User_id = ?", {id}).scalar();
    // With Features 17 the bit 16 is set, so at least one other user must have it too; with
    // Features 1 this check doesn't apply.
    if ((features.asInt() & kEditRightsFeature) != 0 && otherRightsEditors(c, id, -1) == 0) {
        return false;
    }
    // Stored documents name the user who filed them; a database without the store has none.
    if (db::HasTable(c, "Doc_Store") &&
        count(c, "Select Count(*) From Doc_Store Where User_id = ?", {id}) != 0) {
        return false;
    }
    return true;
}

// A refusal of the rules, carried out of the unit so that it rolls back.
struct Outcome : std::runtime_error {
    // Names the rule that refused, so the form can tell its user why. Throw it only inside a unit
    // given to runSave, which turns it back into a return value.
    explicit Outcome(SaveOutcome o) : std::runtime_error("refused"), outcome(o) {}
    SaveOutcome outcome;
};

// Packs the four flags as they are stored: open and edit give 1 + 4 = 5, all four give 15.
// storedRights and accountTexts unpack the same bits.
int rightBits(const core::TzSecUsersFormPreviliges& e) {
    return (e.CanOperate ? 1 : 0) | (e.CanAdd ? 2 : 0) | (e.CanEdit ? 4 : 0) | (e.CanDel ? 8 : 0);
}

// The position matches the bit in rightBits: entry i belongs to 1 << i. Reordering either one
// alone would check one right against another.
constexpr core::ScreenRight kFourRights[] = {core::ScreenRight::Open, core::ScreenRight::Add,
                                             core::ScreenRight::Edit, core::ScreenRight::Delete};

// The screen rights a user holds now: his stored rows (none: every screen).
ScreenRights storedRights(db::Connection& c, std::int32_t id) {
    // The reverse of rightBits: a stored 5 gives CanOperate and CanEdit. The rows come in Sec_ID
    // order, which is the order in which the save wrote them.
    ScreenRights out;
    auto rows = c.query(
        "Select Sec_name, Features From secUsersList Where User_id = ? Order By Sec_ID", {id});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        core::TzSecUsersFormPreviliges e;
        e.ScreenKey = rows.at(i, "Sec_name").asText();
        const auto f = rows.at(i, "Features").asInt();
        e.CanOperate = f & 1;
        e.CanAdd = f & 2;
        e.CanEdit = f & 4;
        e.CanDel = f & 8;
        out.push_back(std::move(e));
    }
    return out;
}

// Whether the grantor gives nothing beyond what he holds or the target already holds.
// `held` is the target's list; nullptr for a new user, who holds nothing.
bool withinGrantor(const Grantor& by, const ScreenRights& given, const ScreenRights* held) {
    for (const auto& e : given) {
        const int bits = rightBits(e);
        for (int i = 0; i < 4; ++i) {
            // A right that isn't given needs no backing, so taking rights away is not limited by
            // what the grantor holds.
            if ((bits & (1 << i)) == 0) continue;
            // Rights the target already has pass unchecked. Otherwise a grantor with fewer rights
            // could not even correct the phone number of a user who has more.
            if (held && core::HasPermission(*held, true, e.ScreenKey, kFourRights[i])) continue;
            if (!core::HasPermission(by.rights, true, e.ScreenKey, kFourRights[i])) return false;
        }
    }
    return true;
}

// The group rights given beyond the grantor's own.
std::int32_t beyondGrantor(const Grantor& by, std::int32_t features) {
    // For features 48 and a grantor holding 16 the result is 32, the one bit he lacks; 0 means
    // that everything given is covered.
    return features & kGroupRightsMask & ~by.features;
}

bool nameTaken(db::Connection& c, std::int32_t id, const std::string& name) {
    // Groups and users share the table, so a group's name is taken for a user as well. The row's
    // own number is left out so that it can be saved under its present name; a new row passes 0.
    return count(c, "Select Count(*) From secUsers Where (User_id <> ?) And (User_name = ?)",
                 {id, name}) != 0;
}

// Runs one save of the administration screens under the store's lock, drawing a new number
// again on a clash; a refusal or a failure leaves savedId 0 and nothing written.
template <class Unit>
SaveOutcome runSave(library::Tr27AdoConnection& conn, std::int32_t& savedId, Unit&& unit) {
    try {
        // The unit returns the row's number, which becomes savedId. It may run more than once, so
        // a unit must set afresh whatever it changes outside itself.
        savedId = library::RunWithNewKey(conn, kStoreLock, std::forward<Unit>(unit));
        return SaveOutcome::Saved;
    } catch (const Outcome& o) {
        // Outcome is itself a std::exception, so its handler has to stay ahead of the general one;
        // the other way round every refusal would be reported as Failed.
        savedId = 0;
        return o.outcome;
    } catch (const std::exception&) {
        savedId = 0;
        return SaveOutcome::Failed;
    }
}

}  // namespace

std::string UsersKeyScope() {
    return kStoreLock;
}

std::string ToTransportForm(const std::string& plain) {
    return library::EncodeLetters(text::PercentEncode(plain));
}

std::string FromTransportForm(const std::string& transport) {
    // Undoes the two encodings in reverse order, the letters first, since they were applied last.
    return text::PercentDecode(library::DecodeLetters(transport));
}

bool IsStorableUserName(const std::string& name) {
    // Also catches the empty name, in which no character other than a space is found either.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would fall
        // under c < 0x20; the cast keeps names with such letters storable.
        auto c = static_cast<unsigned char>(ch);
        return c == '|' || c < 0x20 || c == 0x7f;
    });
}

std::unique_ptr<TUserSecurity> TUserSecurity::CreateUser(library::Tr27AdoConnection& Conn1) {
    // The object keeps a reference to the connection, so Conn1 must outlive it.
    return std::make_unique<TUserSecurity>(Conn1);
}

bool TUserSecurity::Login_User(const std::string& pUserName, const std::string& pPassword,
                               std::int32_t& userId, bool directoryVerified) {
    // Cleared first, so that every failing path leaves 0 with the caller.
    userId = 0;
    const std::string name = FromTransportForm(pUserName);
    const std::string password = FromTransportForm(pPassword);
    bool ok = false;
    std::int32_t id = 0;
    try {
        auto rows = conn_.CheckedQuery(
            "Select User_id, User_pass From secUsers Where (User_name = ?) And (Parent_id > 0)",
            {name});
        if (rows.empty()) {
            // The result is dropped on purpose: only the time spent matters, and ok stays false.
            verify(dummyHash(), password);
        } else {
            id = static_cast<std::int32_t>(rows.at(0, "User_id").asInt());
            const std::string stored = rows.at(0, "User_pass").asText();
            std::string newHash;
            if (stored.empty()) {
                // An account without a stored password can't be entered by password alone: the
                // caller must vouch for the directory's check, and a typed password is refused
                // even then.
                ok = directoryVerified && password.empty();
            } else if (crypto::IsPasswordHash(stored)) {
                ok = verify(stored, password);
                // Hashing anew needs the plain password, which is known to be right only after the
                // check has succeeded. verify has released its slot by now, so hashOf can take
                // one.
                if (ok && crypto::PasswordNeedsRehash(stored)) newHash = hashOf(password);
            } else {
                // A value from before hashing: accepted once, then replaced by a hash.
                ok = !password.empty() && library::DecodeLetters(stored) == password;
                if (ok) newHash = hashOf(password);
            }
            if (!newHash.empty()) {
                try {
                    // The old value in the condition guards against a race: if the password was
                    // changed after it was read here, no row matches and the newer value stays.
                    conn_.CheckedExecute(
                        "Update secUsers Set User_pass = ? Where (User_id = ?) And (User_pass = ?)",
                        {newHash, id, stored});
                } catch (const std::exception&) {
                    // The login stands; the next one replaces the value.
                }
            }
        }
    } catch (const std::exception&) {
        // An error counts as a failed login, even when the password had already matched and making
        // the new hash failed.
        ok = false;
    }
    // A failed login is logged against the account it tried, when there is one.
    core::LogUserAction(
        conn_, id, ok ? core::UserLogKind::Login : core::UserLogKind::LoginFailed,
        std::string(ok ? "Log in  success of User Name :" : "Log in Failed of User Name :") + name);
    // Set only on success, so a failed attempt leaves the previous acting user in place. The log
    // entry above therefore passes id itself and not actingUser_.
    if (ok) {
        userId = id;
        actingUser_ = id;
    }
    return ok;
}

void TUserSecurity::accountTexts(const std::string& key, bool byId, std::string& userText,
                                 std::string& rightsText) {
    // Both texts are emptied before the query, so a missing row yields two empty texts and never
    // the caller's old content.
    userText.clear();
    rightsText.clear();
    db::Params params;
    if (byId) {
        // The key is bound as a number for a search by id. std::stoll throws on text that isn't
        // one; the callers that search by id build the key with std::to_string.
        params.push_back(static_cast<std::int64_t>(std::stoll(key)));
    } else {
        params.push_back(key);
    }
    auto rows = conn_.CheckedQuery(
        std::string("Select User_id, User_name, Parent_id, Features From secUsers Where ") +
            (byId ? "User_id = ?" : "User_name = ?"),
        params);
    if (rows.empty()) return;
    TzSecUserInfo user;
    user.User_id = static_cast<std::int32_t>(rows.at(0, "User_id").asInt());
    user.User_name = rows.at(0, "User_name").asText();
    user.Parent_ID = static_cast<std::int32_t>(rows.at(0, "Parent_id").asInt());
    core::DecodeUserFeatures(static_cast<std::int32_t>(rows.at(0, "Features").asInt()), user);
    auto list = conn_.CheckedQuery(
        "Select Sec_name, Features From secUsersList Where User_id = ? Order By Sec_ID",
        {user.User_id});
    ScreenRights rights;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto f = list.at(i, "Features").asInt();
        core::TzSecUsersFormPreviliges e;
        e.ScreenKey = list.at(i, "Sec_name").asText();
        e.CanOperate = f & 1;
        e.CanAdd = f & 2;
        e.CanEdit = f & 4;
        e.CanDel = f & 8;
        rights.push_back(std::move(e));
    }
    core::UserInfoToText(user, rights, userText, rightsText);
}

void TUserSecurity::GetAccountInfo(const std::string& pUserName, std::string& UserGrPerm,
                                   std::string& UserScrPerm) {
    // Nothing is caught on this path: an error reaches the caller as an exception, unlike in the
    // methods that answer with a bool.
    accountTexts(pUserName, false, UserGrPerm, UserScrPerm);
}

void TUserSecurity::GetAccountInfo(std::int32_t pUserID, std::string& UserGrPerm,
                                   std::string& UserScrPerm) {
    accountTexts(std::to_string(pUserID), true, UserGrPerm, UserScrPerm);
}

void TUserSecurity::GetUserInfo(std::int32_t pUserID, std::string& UserGrPerm,
                                std::string& UserScrPerm) {
    accountTexts(std::to_string(pUserID), true, UserGrPerm, UserScrPerm);
    // A missing row leaves both texts empty here, before the encoding.
    if (UserGrPerm.empty()) return;
    TzSecUserInfo user;
    ScreenRights unused;
    // The user text is taken apart and rebuilt only to set Parent_ID to 0. "-" stands in for the
    // rights text, and the rights text built again below is thrown away; UserScrPerm keeps the one
    // from accountTexts.
    core::TextToUserInfo(UserGrPerm, "-", user, unused);
    user.Parent_ID = 0;
    std::string rightsText;
    core::UserInfoToText(user, {}, UserGrPerm, rightsText);
    UserGrPerm = ToTransportForm(UserGrPerm);
    UserScrPerm = ToTransportForm(UserScrPerm);
}

bool TUserSecurity::UpdateAccountInfo(std::int32_t pUser_Id, const std::string& pUserPrvillage,
                                      const std::string& UserScrPerm) {
    TzSecUserInfo user;
    ScreenRights rights;
    const std::string rightsPlain = FromTransportForm(UserScrPerm);
    // Text of nothing but white space means that the stored screen rights stay as they are; the
    // parser is then handed "-" in its place.
    const bool withRights = rightsPlain.find_first_not_of(" \t\r\n") != std::string::npos;
    try {
        core::TextToUserInfo(FromTransportForm(pUserPrvillage), withRights ? rightsPlain : "-",
                             user, rights);
    } catch (const std::exception&) {
        return false;
    }
    if (!IsStorableUserName(user.User_name)) return false;
    const std::int32_t features = core::EncodeUserFeatures(user);
    try {
        library::Tr27AdoConnection::TransactionScope scope(conn_);
        conn_.WithConnection([&](db::Connection& c) {
            c.lockScope(kStoreLock);
            auto row =
                c.query("Select Parent_id, Features From secUsers Where User_id = ?", {pUser_Id});
            if (row.empty()) {
                c.execute("Insert Into secUsers (User_id, User_name, Features) Values (?, ?, ?)",
                          {user.User_id, user.User_name, features});
            } else {
                // Only a user counts as an editor, never a group. If his Features go from 16 to 0
                // and nobody else has the bit, the write is refused.
                const bool wasEditor = row.at(0, "Parent_id").asInt() > 0 &&
                                       (row.at(0, "Features").asInt() & kEditRightsFeature) != 0;
                if (wasEditor && (features & kEditRightsFeature) == 0 &&
                    otherRightsEditors(c, pUser_Id, -1) == 0) {
                    throw Refused();
                }
                c.execute(
                    "Update secUsers Set User_id = ?, User_name = ?, Features = ? "
                    "Where User_id = ?",
                    {user.User_id, user.User_name, features, pUser_Id});
            }
            // Leaves the lambda only: the commit below still runs and keeps the name and group
            // rights written above.
            if (!withRights) return;
            c.execute("Delete From secUsersList Where User_id = ?", {pUser_Id});
            int secId = 0;
            for (const auto& e : rights) {
                const int f = (e.CanOperate ? 1 : 0) | (e.CanAdd ? 2 : 0) | (e.CanEdit ? 4 : 0) |
                              (e.CanDel ? 8 : 0);
                c.execute(
                    "Insert Into secUsersList (User_id, Sec_ID, Sec_name, Features) "
                    "Values (?, ?, ?, ?)",
                    {pUser_Id, ++secId, e.ScreenKey, f});
            }
        });
        scope.Commit();
    } catch (const std::exception&) {
        return false;
    }
    // Logged after the commit, so a change that was rolled back leaves no entry.
    core::LogUserAction(
        conn_, actingUser_,
        withRights ? core::UserLogKind::RightsChanged : core::UserLogKind::UserSaved,
        std::to_string(pUser_Id) + ":" + user.User_name);
    return true;
}

SaveOutcome TUserSecurity::SaveUserDetails(const UserDetailsData& user, const Grantor& by,
                                           std::int32_t& savedId) {
    savedId = 0;
    if ((by.features & kEditRightsFeature) == 0) return SaveOutcome::NoRight;
    if (!IsStorableUserName(user.name)) return SaveOutcome::BlankName;
    const std::int32_t features = user.features & kGroupRightsMask;
    // Hashing is slow: done before the store is locked.
    const std::string hash = user.password.empty() ? std::string() : hashOf(user.password);
    bool rightsChanged = true;
    const SaveOutcome outcome = runSave(conn_, savedId, [&](db::Connection& c) {
        // Set again at each run, because the unit is repeated when a number clashes and must not
        // see the result of the earlier run.
        rightsChanged = true;
        std::int32_t id = user.userId;
        if (id == 0) {
            auto group =
                c.query("Select Parent_id From secUsers Where User_id = ?", {user.groupId});
            // A new user's parent must be an existing group, so a user's number is refused here.
            // group.empty() is tested before scalar(), which needs a row to read.
            if (user.groupId <= 0 || group.empty() || group.scalar().asInt() != 0) {
                throw Outcome(SaveOutcome::NotFound);
            }
            if (hash.empty()) throw Outcome(SaveOutcome::EmptyPassword);
            if (beyondGrantor(by, features) != 0 || !withinGrantor(by, user.rights, nullptr)) {
                throw Outcome(SaveOutcome::BeyondGrantor);
            }
            if (nameTaken(c, 0, user.name)) throw Outcome(SaveOutcome::NameTaken);
            // Drawn under the store's lock, and after the checks, so a refused save uses no
            // number.
            id = static_cast<std::int32_t>(library::NextKey(c, "secUsers", "User_id"));
            c.execute(
                "Insert Into secUsers (User_id, Parent_id, User_name, User_pass, Features, "
                "Expire_date, Phone, Email) Values (?, ?, ?, ?, ?, ?, ?, ?)",
                {id, user.groupId, user.name, hash, features, user.expireDate, user.phone,
                 user.email});
        } else {
            auto row = c.query(
                "Select Parent_id, User_pass, Features From secUsers Where User_id = ?", {id});
            // A group's number is answered with NotFound, so this save can't turn a group into a
            // user.
            if (row.empty() || row.at(0, "Parent_id").asInt() <= 0) {
                throw Outcome(SaveOutcome::NotFound);
            }
            if (hash.empty() && row.at(0, "User_pass").asText().empty()) {
                throw Outcome(SaveOutcome::EmptyPassword);
            }
            const auto old = static_cast<std::int32_t>(row.at(0, "Features").asInt());
            const ScreenRights held = storedRights(c, id);
            // Bits the user already had are forgiven. With a grantor of 16 and old rights of 32,
            // features 48 passes, since 32 & ~32 is 0, but 56 leaves 8 and is refused.
            if ((beyondGrantor(by, features) & ~old) != 0 ||
                !withinGrantor(by, user.rights, &held)) {
                throw Outcome(SaveOutcome::BeyondGrantor);
            }
            if ((old & kEditRightsFeature) != 0 && (features & kEditRightsFeature) == 0 &&
                otherRightsEditors(c, id, -1) == 0) {
                throw Outcome(SaveOutcome::LastRightsEditor);
            }
            if (nameTaken(c, id, user.name)) throw Outcome(SaveOutcome::NameTaken);
            // From here on rightsChanged only chooses the kind of log entry; the rows are written
            // in either case.
            rightsChanged = (old & kGroupRightsMask) != features;
            // A stored row left out of the list now grants everything.
            for (const auto& e : held) {
                const bool listed =
                    std::any_of(user.rights.begin(), user.rights.end(),
                                [&](const auto& g) { return g.ScreenKey == e.ScreenKey; });
                // A dropped row that held all four rights (15) changes nothing, while dropping one
                // with 5 adds the missing two.
                if (!listed && rightBits(e) != 15) rightsChanged = true;
            }
            for (const auto& e : user.rights) {
                for (int i = 0; i < 4 && !rightsChanged; ++i) {
                    // Compares through HasPermission and not row by row, so a screen newly listed
                    // with all four rights is no change for a user who had no row for it.
                    rightsChanged = ((rightBits(e) & (1 << i)) != 0) !=
                                    core::HasPermission(held, true, e.ScreenKey, kFourRights[i]);
                }
            }
            // Parent_id is not written: an existing user keeps his group, whatever groupId the
            // form sent.
            c.execute(
                "Update secUsers Set User_name = ?, Features = ?, Expire_date = ?, Phone = ?, "
                "Email = ? Where User_id = ?",
                {user.name, features, user.expireDate, user.phone, user.email, id});
            // A separate statement, so that an empty password field leaves the stored hash alone.
            if (!hash.empty()) {
                c.execute("Update secUsers Set User_pass = ? Where User_id = ?", {hash, id});
            }
        }
        // The list is replaced as a whole and numbered from 1 again, so it is read back in the
        // order the form gave.
        c.execute("Delete From secUsersList Where User_id = ?", {id});
        int secId = 0;
        for (const auto& e : user.rights) {
            c.execute(
                "Insert Into secUsersList (User_id, Sec_ID, Sec_name, Features) "
                "Values (?, ?, ?, ?)",
                {id, ++secId, e.ScreenKey, rightBits(e)});
        }
        return id;
    });
    if (outcome != SaveOutcome::Saved) return outcome;
    core::LogUserAction(
        conn_, actingUser_,
        rightsChanged ? core::UserLogKind::RightsChanged : core::UserLogKind::UserSaved,
        std::to_string(savedId) + ":" + user.name);
    return SaveOutcome::Saved;
}

SaveOutcome TUserSecurity::SaveGroupDetails(std::int32_t groupId, const std::string& name,
                                            std::int32_t features, const Grantor& by,
                                            std::int32_t& savedId) {
    savedId = 0;
    if ((by.features & kEditRightsFeature) == 0) return SaveOutcome::NoRight;
    if (!IsStorableUserName(name)) return SaveOutcome::BlankName;
    features &= kGroupRightsMask;
    const std::int32_t beyond = beyondGrantor(by, features);
    const SaveOutcome outcome = runSave(conn_, savedId, [&](db::Connection& c) {
        std::int32_t id = groupId;
        if (id == 0) {
            if (beyond != 0) throw Outcome(SaveOutcome::BeyondGrantor);
            if (nameTaken(c, 0, name)) throw Outcome(SaveOutcome::NameTaken);
            id = static_cast<std::int32_t>(library::NextKey(c, "secUsers", "User_id"));
            // Parent_id 0 is what makes the row a group. It gets no password, and Login_User looks
            // only at rows with a positive Parent_id.
            c.execute(
                "Insert Into secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                "Values (?, 0, ?, '', ?)",
                {id, name, features});
            return id;
        }
        auto row = c.query("Select Parent_id, Features From secUsers Where User_id = ?", {id});
        if (row.empty() || row.at(0, "Parent_id").asInt() != 0) {
            throw Outcome(SaveOutcome::NotFound);
        }
        // Its users take the group's rights: none of them may gain one the grantor lacks.
        if (beyond != 0 && ((row.at(0, "Features").asInt() & beyond) != beyond ||
                            count(c,
                                  "Select Count(*) From secUsers Where (Parent_id = ?) And "
                                  "((Features & ?) <> ?)",
                                  {id, beyond, beyond}) != 0)) {
            // For a beyond of 12, a group with 63 passes the first test, but one member with only
            // 4 is counted, since 4 & 12 is not 12, and the save is refused: he would gain 8.
            throw Outcome(SaveOutcome::BeyondGrantor);
        }
        // The members lose the bit together, so only editors outside the group count as remaining.
        // The last count lets the save through when the group has no editor to lose.
        if ((features & kEditRightsFeature) == 0 && otherRightsEditors(c, -1, id) == 0 &&
            count(c,
                  "Select Count(*) From secUsers Where (Parent_id = ?) And "
                  "((Features & 16) <> 0)",
                  {id}) > 0) {
            throw Outcome(SaveOutcome::LastRightsEditor);
        }
        if (nameTaken(c, id, name)) throw Outcome(SaveOutcome::NameTaken);
        c.execute("Update secUsers Set User_name = ?, Features = ? Where User_id = ?",
                  {name, features, id});
        // Overwrites the Features of every member, including any set for one user alone. It
        // belongs to the same transaction as the group's row, so the two can't drift apart
        // halfway.
        c.execute("Update secUsers Set Features = ? Where Parent_id = ?", {features, id});
        return id;
    });
    if (outcome != SaveOutcome::Saved) return outcome;
    core::LogUserAction(conn_, actingUser_, core::UserLogKind::GroupSaved,
                        std::to_string(savedId) + ":" + name);
    return SaveOutcome::Saved;
}

bool TUserSecurity::IsUserNameValid(std::int32_t pUser_Id, const std::string& pUserName) {
    if (!IsStorableUserName(pUserName)) return false;
    try {
        // Takes no lock, so the answer can be out of date by the time of the save; SaveUserDetails
        // and SaveGroupDetails ask again under the lock.
        return conn_.CheckedCount("secUsers", "(User_ID <> ?) And (User_name = ?)",
                                  {pUser_Id, pUserName}) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool TUserSecurity::CanDeleteUser(std::int32_t User_Id, bool IsRoot) {
    try {
        // An answer for the moment only, to guide a screen; DeleteUser repeats the check itself.
        return conn_.WithConnection(
            [&](db::Connection& c) { return canDelete(c, User_Id, IsRoot); });
    } catch (const std::exception&) {
        return false;
    }
}

bool TUserSecurity::DeleteUser(std::int32_t User_Id, bool IsRoot) {
    try {
        library::Tr27AdoConnection::TransactionScope scope(conn_);
        conn_.WithConnection([&](db::Connection& c) {
            // Taken before canDelete counts, so two deletions can't each see the other's user as
            // the remaining editor and both go ahead.
            c.lockScope(kStoreLock);
            if (!canDelete(c, User_Id, IsRoot)) throw Refused();
            // Rows left behind would pass to the next row given this number.
            c.execute("Delete From secUsersList Where User_id = ?", {User_Id});
            c.execute("Delete From Branch_user Where User_id = ?", {User_Id});
            c.execute("Delete From secUsers Where User_id = ?", {User_Id});
        });
        scope.Commit();
    } catch (const std::exception&) {
        return false;
    }
    core::LogUserAction(conn_, actingUser_, core::UserLogKind::UserDeleted,
                        std::to_string(User_Id));
    return true;
}

std::int32_t TUserSecurity::GetUserMainPerm(std::int32_t pUser_Id, std::int32_t& pFeatures) {
    // The value is both returned and put in pFeatures. An exception from the lookup passes to the
    // caller.
    pFeatures = static_cast<std::int32_t>(
        conn_.CheckedLookup("Select Features From secUsers Where User_id = ?", {pUser_Id}).asInt());
    return pFeatures;
}

bool TUserSecurity::OverrideChildrenPremissions(std::int32_t pParent_Id, std::int32_t pFeatures) {
    try {
        library::Tr27AdoConnection::TransactionScope scope(conn_);
        conn_.WithConnection([&](db::Connection& c) {
            c.lockScope(kStoreLock);
            std::int32_t value = pFeatures;
            // 0 asks for the group's own stored rights, so it can't be used to clear the members'
            // rights unless the group's are 0 as well.
            if (value == 0) {
                value = static_cast<std::int32_t>(
                    c.query("Select Features From secUsers Where User_id = ?", {pParent_Id})
                        .scalar()
                        .asInt());
            }
            // The same rule as in SaveGroupDetails: the members may lose the bit only if an editor
            // remains outside the group or none of them had it.
            if ((value & kEditRightsFeature) == 0 && otherRightsEditors(c, -1, pParent_Id) == 0 &&
                count(c,
                      "Select Count(*) From secUsers Where (Parent_id = ?) And "
                      "((Features & 16) <> 0)",
                      {pParent_Id}) > 0) {
                throw Refused();
            }
            c.execute("Update secUsers Set Features = ? Where Parent_id = ?", {value, pParent_Id});
        });
        scope.Commit();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool TUserSecurity::CLearUserLog(std::int32_t pUser_Id, std::int32_t pDateStart,
                                 std::int32_t pDateEnd) {
    try {
        conn_.WithConnection([&](db::Connection& c) {
            // Passes the acting user along with the user whose log is cleared; the two may differ.
            core::ClearUserLog(c, pUser_Id, pDateStart, pDateEnd, actingUser_);
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TUserSecurity& SessionStore() {
    auto& m = core::UniMainModule();
    // A store made here has seen no login, so its ActingUser() is 0. The main module owns the
    // object, and the reference returned is good only as long as it keeps it.
    if (!m.UserSecurity) m.UserSecurity = TUserSecurity::CreateUser(m.Conn);
    return *m.UserSecurity;
}

Grantor SessionGrantor() {
    auto& m = core::UniMainModule();
    // Nobody logged in gives features 0, which both saves refuse with NoRight at once. That check
    // has to stay first, because an empty rights list by itself means that every screen is held.
    if (!m.LoggedIn) return {};
    return {core::EncodeUserFeatures(m.UserInfo), m.Rights};
}

}  // namespace velmora::security
