#pragma once

// The users, groups and rights store, on the session's connection. Every value reaches the
// database bound, never spliced into SQL. Writers of the store are serialised (one lock scope
// per transaction), so the checks that protect the last rights editor cannot race.
//
// Account texts and credentials arrive in one of two forms: plain (as UserInfoToText builds
// them) or transport (percent-encoded, then EncodeLetters), which is never stored.

#include <cstdint>
#include <memory>
#include <string>

#include "core/ScreenRights.h"

namespace velmora::library {
class Tr27AdoConnection;
}

namespace velmora::security {

// The transport form and back; decoding gives every character of the text back unchanged.
std::string ToTransportForm(const std::string& plain);
std::string FromTransportForm(const std::string& transport);

// A name that may be stored: not blank, no "|" (the account texts' separator) and no
// control character.
bool IsStorableUserName(const std::string& name);

// The one lock of every writer of the store; new numbers of groups and users are drawn under it.
std::string UsersKeyScope();

// The session user on whose behalf rights are given: what he holds himself.
struct Grantor {
    std::int32_t features = 0;  // the six group rights
    core::ScreenRights rights;  // a screen without an entry is held
};

// A user as the user form saves him.
struct UserDetailsData {
    std::int32_t userId = 0;   // 0: a new user of groupId, numbered when saved
    std::int32_t groupId = 0;  // a new user's group; an existing user keeps his own
    std::string name;
    std::string password;  // typed, plain; empty keeps the stored one
    std::string phone;
    std::string email;
    std::int32_t expireDate = 0;  // yyyymmdd, 0 for none
    std::int32_t features = 0;    // the six group rights
    core::ScreenRights rights;    // every screen to store, in order
};

// What a save of the administration screens came to.
enum class SaveOutcome {
    Saved,
    NoRight,           // the grantor may not edit rights
    BlankName,         // a name that cannot be stored
    NameTaken,         // another group or user holds the name
    EmptyPassword,     // a user without a stored password must be given one
    BeyondGrantor,     // a right given that the grantor does not hold himself
    LastRightsEditor,  // nobody would be left able to edit rights
    NotFound,          // the row (or a new user's group) is not there
    Failed,            // a database error; nothing was written
};

// The number of password checks that may run at once in the process (each takes tens of
// megabytes of memory).
inline constexpr int kConcurrentPasswordChecks = 4;

class TUserSecurity {
  public:
    explicit TUserSecurity(library::Tr27AdoConnection& conn) : conn_(conn) {}
    static std::unique_ptr<TUserSecurity> CreateUser(library::Tr27AdoConnection& Conn1);

    // Whether the pair names a user (never a group) and its password. userId gets the row
    // that matched, 0 otherwise. A stored value that is empty matches only an empty password
    // of a login the directory has already verified (directoryVerified). A legacy
    // letter-encoded value that matches is replaced by a hash. An unknown name costs the same
    // as a wrong password.
    bool Login_User(const std::string& pUserName, const std::string& pPassword,
                    std::int32_t& userId, bool directoryVerified = false);
    bool Login_User(const std::string& pUserName, const std::string& pPassword) {
        std::int32_t id = 0;
        return Login_User(pUserName, pPassword, id);
    }

    // The user text and rights text (plain) of the row of that name, or two empty texts.
    void GetAccountInfo(const std::string& pUserName, std::string& UserGrPerm,
                        std::string& UserScrPerm);
    // The same for the row of that id; what the login loads after Login_User.
    void GetAccountInfo(std::int32_t pUserID, std::string& UserGrPerm, std::string& UserScrPerm);
    // The two texts of the row of that id in transport form; Parent_ID left 0.
    void GetUserInfo(std::int32_t pUserID, std::string& UserGrPerm, std::string& UserScrPerm);

    // Writes the row's name and group rights and, when the rights text is not blank, replaces
    // its screen rights, all in one transaction. False, with nothing written, for a name that
    // cannot be stored, for taking the rights editing right from the last user who has it,
    // and for any database error.
    bool UpdateAccountInfo(std::int32_t pUser_Id, const std::string& pUserPrvillage,
                           const std::string& UserScrPerm);
    // Whether no other row holds the name (groups and users together); false for a name that
    // cannot be stored.
    bool IsUserNameValid(std::int32_t pUser_Id, const std::string& pUserName);
    // False when a count cannot be made.
    bool CanDeleteUser(std::int32_t User_Id, bool IsRoot);
    // Deletes the row with its screen rights and allowed branches in one transaction, when
    // CanDeleteUser allows it at that moment.
    bool DeleteUser(std::int32_t User_Id, bool IsRoot);
    // Gives every user of the group the group's rights (or pFeatures when not 0). False when
    // that would leave no user able to edit rights, or on a database error.
    bool OverrideChildrenPremissions(std::int32_t pParent_Id, std::int32_t pFeatures);
    std::int32_t GetUserMainPerm(std::int32_t pUser_Id, std::int32_t& pFeatures);
    // Deletes the user's log between the two yyyymmdd dates, both included.
    bool CLearUserLog(std::int32_t pUser_Id, std::int32_t pDateStart, std::int32_t pDateEnd);

    // The user form's save, in one transaction: the row (a new one numbered under the store's
    // lock), the hash of a typed password, and every screen right given. A right or a group
    // right the target does not hold yet must be held by the grantor. savedId gets the row's
    // User_id when saved.
    SaveOutcome SaveUserDetails(const UserDetailsData& user, const Grantor& by,
                                std::int32_t& savedId);
    // The group form's save, in one transaction: the group row (a new one numbered under the
    // store's lock) and its rights given to each of its users.
    SaveOutcome SaveGroupDetails(std::int32_t groupId, const std::string& name,
                                 std::int32_t features, const Grantor& by, std::int32_t& savedId);

    // The user who logged in through this object: the one the user log names for the
    // changes made through it. 0 before a login.
    std::int32_t ActingUser() const { return actingUser_; }

  private:
    void accountTexts(const std::string& key, bool byId, std::string& userText,
                      std::string& rightsText);

    library::Tr27AdoConnection& conn_;
    std::int32_t actingUser_ = 0;
};

// The running session's store (made on its connection when the login did not make one) and
// what its user holds, for the administration screens.
TUserSecurity& SessionStore();
Grantor SessionGrantor();

}  // namespace velmora::security
