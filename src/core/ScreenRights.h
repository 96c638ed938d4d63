#pragma once

// The process-wide screen registry, the user record with its rights, their stored text
// forms and the permission check.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::library {
class Tr27AdoConnection;
}

namespace velmora::core {

struct TScreen_List {
    std::string Key;
    std::string ScreenNameE;
    std::string ScreenNameA;
};

// Appends a registry row. Only before the registry is frozen (start-up); afterwards it is
// read by every session without a lock, so a late registration is a programming error.
void RegisterScreen(const std::string& key, const std::string& englishName,
                    const std::string& arabicName);
// Registers the system's screens in their fixed order (idempotent) and freezes the registry.
void RegisterAllScreens();
void FreezeScreenRegistry();
bool ScreenRegistryFrozen();
const std::vector<TScreen_List>& ScreenRegistry();
// The first registration of each key, in registry order: what a list of a user's rights
// shows and stores (a few reports share one key).
std::vector<TScreen_List> RegisteredScreens();

// The caption of the first row with exactly this key in the session language; empty when
// the key is not registered.
std::string GetScreenName(const std::string& key, bool rtl);

struct TzSecUsersPreviliges {
    bool CanAddGroup = false;
    bool CanDelGroup = false;
    bool CanAddUser = false;
    bool CanDelUser = false;
    bool CanEditPerm = false;
    bool CanViewUserLog = false;
};

struct TzSecUserInfo {
    bool ISCustomer = false;
    std::int32_t User_id = 0;
    std::string User_name;
    std::int32_t Parent_ID = 0;
    TzSecUsersPreviliges secUser;
};

struct TzSecUsersFormPreviliges {
    std::string ScreenKey;
    std::string ScreenNameA;
    std::string ScreenNameE;
    bool CanOperate = false;
    bool CanAdd = false;
    bool CanEdit = false;
    bool CanDel = false;
};

using ScreenRights = std::vector<TzSecUsersFormPreviliges>;

void UserInfoToText(const TzSecUserInfo& userInfo, const ScreenRights& rights,
                    std::string& userText, std::string& rightsText);
// Throws std::invalid_argument when the first field is not a Boolean text.
void TextToUserInfo(const std::string& userText, const std::string& rightsText,
                    TzSecUserInfo& userInfo, ScreenRights& rights);

// The check against one session's rights: a key without an entry is allowed; nothing is
// allowed while no user is logged in.
bool HasPermission(const ScreenRights& rights, bool userLoggedIn, const std::string& screenKey,
                   const std::string& operation);

// The four rights an entry holds, for code; the stored and checked text form is RightName.
enum class ScreenRight { Open, Add, Edit, Delete };
const char* RightName(ScreenRight right);
bool HasPermission(const ScreenRights& rights, bool userLoggedIn, const std::string& screenKey,
                   ScreenRight right);

void DecodeUserFeatures(std::int32_t features, TzSecUserInfo& userInfo);
std::int32_t EncodeUserFeatures(const TzSecUserInfo& userInfo);

// What a row of the user log records; stored as its Sec_ID.
enum class UserLogKind : std::int16_t {
    Login = 1,
    LoginFailed = 2,
    UserSaved = 3,
    RightsChanged = 4,
    UserDeleted = 5,
    GroupSaved = 6,
    UsersImported = 7,
    LogCleared = 8,
};

// Writes one row of the user log (secLog) of `userId`, the user who acted, at the current
// second. Never throws: a log row that cannot be written is reported in the application log.
void LogUserAction(library::Tr27AdoConnection& conn, std::int32_t userId, UserLogKind kind,
                   const std::string& remark);

}  // namespace velmora::core
