#pragma once

// One user's name, password, contact and expiry data, administration rights and the rights
// on every screen.
//
// The stored password never reaches the browser: the boxes start empty, and left empty they
// keep it. The rights grid lists every registered screen with what the user holds on it now,
// so a save writes them all and nothing stays granted unseen.

#include <array>
#include <cstdint>
#include <string>

#include "core/ScreenForm.h"
#include "core/ScreenRights.h"
#include "platform/ui/component.h"

namespace velmora::security {

inline constexpr const char* kUserDetailsKey = "User_Details";

// The screen rights of the user form: the screen's name and four ticks per row. Space or a
// double click on a tick cell flips it (the browser's pick command of an editable grid);
// the name column takes nothing.
class TRightsGrid : public ui::Grid {
  public:
    explicit TRightsGrid(std::string name);

    void SetRights(core::ScreenRights rights);
    const core::ScreenRights& Rights() const { return rights_; }
    // Sets one of the four rights (0 open .. 3 delete) in every row.
    void SetAll(int right, bool on);

    // Runs before a flip and may abort it.
    std::function<void()> BeforeFlip;

    void ApplyValue(const ui::Json& value) override;
    void Fire(const std::string& event) override;
    std::vector<std::string> LiveEvents() const override;

  private:
    void show();

    core::ScreenRights rights_;
    int pendingRow_ = -1;
    int pendingCol_ = -1;
};

class TUserDetails : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "UserDetails";
    TUserDetails();

    // Loads user `userId` (0: a new user of groupId starting with groupFeatures and the
    // screen rights the session's user holds); false when there is no such user or group.
    bool Open(std::int32_t userId, std::int32_t groupId, std::int32_t groupFeatures);
    // Saves and closes with OK; refusals and failures leave the form open as it was.
    void Save();

    ui::Edit& xUser_name;
    ui::PasswordEdit& xUser_pass;
    ui::PasswordEdit& xpass;
    ui::Edit& xPhone;
    ui::Edit& xEmail;
    ui::CheckBox& xUserExpires;
    ui::Edit& xExpire_date;
    ui::Button& btnPickDate;
    ui::Label& lbgroupName;
    std::array<ui::CheckBox*, 6> rights;
    TRightsGrid& G;
    std::array<ui::CheckBox*, 4> all{};  // xOperateAll, xAddAll, xEditAll, xDeleteAll
    ui::Button& btnSave;
    ui::Button& btnCancel;

  private:
    void addAllBoxes();
    void requireEditRight() const;
    void showExpiry();

    std::int32_t id_ = 0;
    std::int32_t group_ = 0;
    bool hasPassword_ = false;
    std::int32_t expireDate_ = 0;
    std::int32_t loadedFeatures_ = 0;
};

// Opens user `userId` (0: a new user of group `groupId`, starting with `groupFeatures`)
// modally when the user may open the form.
void ShowUserDetails(std::int32_t userId, std::int32_t groupId, std::int32_t groupFeatures);

}  // namespace velmora::security
