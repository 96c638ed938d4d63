/*
 * Loads a group's name and rights from secUsers into a modal form and hands the edited values to
 * the session's store. ShowGroupDetails calls Open before showing the form, because Save depends
 * on the id_ and loadedName_ that Open sets. The rights travel as a bit mask that the box helpers
 * here turn into ticks and back. The store answers Save with a SaveOutcome: success closes the
 * form, while the other outcomes become a message.
 */
#include "security/GroupDetails.h"

#include <exception>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

enum Message { kNameExists = 1, kInvalidName = 2 };

// 4095 has its twelve lowest bits set, so all six boxes start ticked. They cover bits 0 to 5, so a
// new group saved with every box ticked gets 63.
constexpr std::int32_t kNewGroupFeatures = 4095;

}  // namespace

// Keeps the order of kAdminRightBoxes, so a box's index is also its bit number; AdminRightsOf and
// ShowAdminRights rely on that.
std::array<ui::CheckBox*, 6> AddAdminRightBoxes(ui::Form& form, int columns) {
    auto& panel = form.Add<ui::Panel>("pnlRights", ui::Layout::Grid);
    panel.SetGridColumns(columns);
    std::array<ui::CheckBox*, 6> boxes{};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = kAdminRightBoxes[i];
        boxes[i] = &panel.Add<ui::CheckBox>(b.name, BiText(b.arabic, b.english));
    }
    return boxes;
}

// Ticking the first and fifth boxes gives 1 + 16 = 17. Bits above 5 are never set in the result.
std::int32_t AdminRightsOf(const std::array<ui::CheckBox*, 6>& boxes) {
    std::int32_t f = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]->Checked()) f |= 1 << i;
    }
    return f;
}

// The reverse of AdminRightsOf: 17 ticks the boxes at index 0 and 4 and clears the rest. Bits
// above 5 are ignored.
void ShowAdminRights(const std::array<ui::CheckBox*, 6>& boxes, std::int32_t features) {
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i]->SetChecked((features >> i) & 1);
}

std::string SaveRefusalText(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::NoRight:
            return BiText("ليس لديك الصلاحية لتنفيذ هذا الامر",
                          "You have no premission to do this task");
        case SaveOutcome::BeyondGrantor:
            return BiText("لا يمكنك منح صلاحية لا تملكها",
                          "You cannot give a permission you do not hold yourself");
        case SaveOutcome::LastRightsEditor:
            return BiText("يجب أن يبقى مستخدم واحد على الأقل يمكنه تعديل الصلاحيات",
                          "At least one user must keep the right to edit permissions");
        case SaveOutcome::NotFound:
            return BiText("هذا السجل لم يعد موجودا", "This record no longer exists");
        case SaveOutcome::Failed:
            return BiText("تعذر الحفظ، لم يتم تغيير أي شيء",
                          "The changes could not be saved; nothing was changed");
        // Saved, BlankName and NameTaken end up here; Save handles those itself.
        default:
            return {};
    }
}

// Members are initialised in the order the class declares them: btnSave creates pnlButtons, which
// btnCancel then finds, so btnSave must stay declared first.
TGroupDetails::TGroupDetails()
    : core::ScreenForm(kFormName),
      xUser_name(core::Labelled(Add<ui::Panel>("pnlData", ui::Layout::Grid), "User_name",
                                "اسم المجموعة:", "Group name:")
                     .Add<ui::Edit>("xUser_name")),
      rights(AddAdminRightBoxes(*this, 2)),
      btnSave(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                  .Add<ui::Button>("btnSave", BiText("حفظ", "Save"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("اهمال", "Cancel"))) {
    SetCaption(BiText("بيانات مجموعة", "Group  details"));
    SetSize("sm");
    SetScreenKey(kGroupDetailsKey);
    auto& fx = MessageHolder("Fx");
    fx.Add(kNameExists, "اسم المجموعة موجود مسبقا", "Group name already Exist");
    fx.Add(kInvalidName, "اسم المجموعة غير صحيح", "Invalid group name");
    xUser_name.SetMaxLength(50);
    btnSave.SetDefault(true);
    btnSave.OnClick = [this] { Save(); };
    btnCancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
    core::PrepareForm(*this);
}

// The fields are reset first, so a failed load keeps nothing of a group opened earlier.
bool TGroupDetails::Open(std::int32_t id) {
    id_ = 0;
    loadedName_.clear();
    result_ = 0;
    std::int32_t features = kNewGroupFeatures;
    if (id != 0) {
        const std::string sql =
            "Select User_name, Features From secUsers Where (User_id = ?) And (Parent_id = 0)";
        try {
            auto row = UniMainModule().Conn.CheckedQuery(sql, {id});
            // The Parent_id condition means a user's id finds no row either. This case returns
            // without a message, unlike a failed query.
            if (row.empty()) return false;
            loadedName_ = row.at(0, "User_name").asText();
            features = static_cast<std::int32_t>(row.at(0, "Features").asInt());
        } catch (const std::exception& e) {
            core::LogDataFailure(kFormName, e.what(), sql);
            core::TellOpenFailed();
            return false;
        }
        // Set only once the row has been read; until then id_ stays 0, which Save treats as a new
        // group.
        id_ = id;
    }
    xUser_name.SetText(loadedName_);
    ShowAdminRights(rights, features);
    return true;
}

void TGroupDetails::Save() {
    if (!UniMainModule().UserInfo.secUser.CanEditPerm) {
        core::ShowMessageAbort(SaveRefusalText(SaveOutcome::NoRight));
    }
    const std::string name = xUser_name.Text();
    // Renaming an existing group needs the screen's Edit right on top of CanEditPerm; changing
    // only its ticks, or naming a new group, does not.
    if (id_ != 0 && name != loadedName_) {
        core::RequireRight(kGroupDetailsKey, core::ScreenRight::Edit);
    }
    auto& fx = MessageHolder("Fx");
    if (!IsStorableUserName(name)) core::ShowMessageAbort(fx.GetItem(kInvalidName));
    // The name is checked by the save itself, under the store's lock.
    auto& store = SessionStore();
    std::int32_t saved = 0;
    const SaveOutcome outcome =
        store.SaveGroupDetails(id_, name, AdminRightsOf(rights), SessionGrantor(), saved);
    // The refusing cases have no break: they count on ShowMessageAbort not returning, which also
    // keeps the form open.
    switch (outcome) {
        case SaveOutcome::Saved:
            result_ = saved;
            SetModalResult(ui::mrOk);
            return;
        case SaveOutcome::BlankName:
            core::ShowMessageAbort(fx.GetItem(kInvalidName));
        case SaveOutcome::NameTaken:
            core::ShowMessageAbort(fx.GetItem(kNameExists));
        default:
            core::ShowMessageAbort(SaveRefusalText(outcome));
    }
}

// When the form is not shown, for want of a user, a permission or the group, done is not called at
// all.
void ShowGroupDetails(std::int32_t groupId,
                      std::function<void(int modalResult, std::int32_t groupId)> done) {
    if (!core::SessionHasUser()) return;
    if (!core::HasPermission(kGroupDetailsKey, "Open")) return;
    auto& form = core::SessionForm<TGroupDetails>();
    if (!form.Open(groupId)) {
        form.Close();
        return;
    }
    // The callback may run after the form is gone, so it goes through a handle; done then gets 0
    // as the group's id.
    ui::FormHandle<TGroupDetails> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        TGroupDetails* f = handle.get();
        if (done) done(result, f && result == ui::mrOk ? f->Result() : 0);
    });
}

}  // namespace velmora::security
