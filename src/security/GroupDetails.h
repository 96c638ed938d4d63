#pragma once

// One group's name and its six administration rights. Saving gives the group's rights to
// every user of the group, in the same transaction.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/ScreenForm.h"
#include "security/UserSecurity.h"

namespace velmora::security {

inline constexpr const char* kGroupDetailsKey = "Group_Details";

// The six administration rights as the forms show them, bit 0 first.
struct AdminRightBox {
    const char* name;
    const char* arabic;
    const char* english;
};
inline constexpr std::array<AdminRightBox, 6> kAdminRightBoxes = {{
    {"xGGAdd", "إضافة/تعديل مجموعة", "Add/edit group"},
    {"xGGDelete", "حذف مجموعة", "Delete group"},
    {"xGAddUser", "إضافة/تعديل مستخدم", "Add/edit user"},
    {"xGDeleteUser", "حذف مستخدم", "Delete user"},
    {"xGEditPerm", "تعديل الصلاحيات", "Edit permissions"},
    {"xGViewUserLog", "عرض سجل المستخدم", "View user log"},
}};

class TGroupDetails : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "GroupDetails";
    TGroupDetails();

    // Loads group `id` (0: a new one, all rights ticked); false when there is no such group.
    bool Open(std::int32_t id);
    // Saves and closes with OK; refusals leave the form open.
    void Save();

    // The saved group's User_id.
    std::int32_t Result() const { return result_; }

    ui::Edit& xUser_name;
    std::array<ui::CheckBox*, 6> rights;
    ui::Button& btnSave;
    ui::Button& btnCancel;

  private:
    std::int32_t id_ = 0;
    std::string loadedName_;
    std::int32_t result_ = 0;
};

// Opens group `groupId` (0: a new group) modally when the user may open the form. done, when
// given, gets the closing result (1 after Save, 2 otherwise) and the saved group's User_id.
void ShowGroupDetails(std::int32_t groupId,
                      std::function<void(int modalResult, std::int32_t groupId)> done = {});

// The six boxes in a panel of `columns` columns.
std::array<ui::CheckBox*, 6> AddAdminRightBoxes(ui::Form& form, int columns);
// What the six boxes of a form hold, as stored.
std::int32_t AdminRightsOf(const std::array<ui::CheckBox*, 6>& boxes);
void ShowAdminRights(const std::array<ui::CheckBox*, 6>& boxes, std::int32_t features);
// The message of a save the store refused for a reason common to both forms; empty when the
// outcome is for the form's own table.
std::string SaveRefusalText(SaveOutcome outcome);

}  // namespace velmora::security
