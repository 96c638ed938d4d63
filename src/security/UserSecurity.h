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
    // Deletes the user log of every user between the two yyyymmdd dates, both included.
    bool CLearUserLog(std::int32_t pUser_Id, std::int32_t pDateStart, std::int32_t pDateEnd);

    // The user who logged in through this object: the one the user log names for the
    // changes made through it. 0 before a login.
    std::int32_t ActingUser() const { return actingUser_; }

  private:
    void accountTexts(const std::string& key, bool byId, std::string& userText,
                      std::string& rightsText);

    library::Tr27AdoConnection& conn_;
    std::int32_t actingUser_ = 0;
};

}  // namespace velmora::security
