/*
 * Lets an administrator edit one user, or create one in a group, through a modal form. Open reads
 * the stored row and a full list of screen rights into the controls, and Save checks the fields
 * and hands everything to the users store as one record. A tick in the grid takes two steps:
 * ApplyValue checks the browser's message and remembers the cell, then Fire flips it in the
 * server's copy and redraws. Changes to rights pass requireEditRight(), and Save asks it again.
 * Open must succeed before the form is shown, because Save relies on the user, group and password
 * flag it sets.
 */
#include "security/UserDetails.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"
#include "security/GroupDetails.h"
#include "security/UserSecurity.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

// The constructor registers the "Fx" texts under these numbers and Save looks them up by the same
// ones.
enum Message { kPasswordsDiffer = 1, kPasswordEmpty = 2, kInvalidName = 3, kNameExists = 4 };

// The index is the right's number across this code: 0 open, 1 add, 2 edit, 3 delete. flag(), the
// bits of a stored Features value, the boxes in addAllBoxes() and the grid's tick columns (one
// higher) keep this order, so a change here has to be made in all of them.
constexpr core::ScreenRight kRights[] = {core::ScreenRight::Open, core::ScreenRight::Add,
                                         core::ScreenRight::Edit, core::ScreenRight::Delete};

// Returns a reference, so one function both reads and sets a right. A number outside 0 to 2 lands
// on CanDel, so callers must stay within 0 to 3.
bool& flag(core::TzSecUsersFormPreviliges& e, int right) {
    switch (right) {
        case 0:
            return e.CanOperate;
        case 1:
            return e.CanAdd;
        case 2:
            return e.CanEdit;
        default:
            return e.CanDel;
    }
}

// Every registered screen with what `held` gives on it (a screen without an entry: all).
core::ScreenRights effectiveRights(const core::ScreenRights& held, bool loggedIn) {
    core::ScreenRights out;
    // Walks the registered screens, not `held`, so an entry for a screen that is not registered
    // gets no row.
    for (const auto& s : core::RegisteredScreens()) {
        core::TzSecUsersFormPreviliges e;
        e.ScreenKey = s.Key;
        e.ScreenNameA = s.ScreenNameA;
        e.ScreenNameE = s.ScreenNameE;
        for (int r = 0; r < 4; ++r)
            flag(e, r) = core::HasPermission(held, loggedIn, s.Key, kRights[r]);
        out.push_back(std::move(e));
    }
    return out;
}

// A missing member, a text or a fraction such as 1.5 is refused, not converted, so callers get a
// real whole number. Its range is still theirs to check.
int intMember(const ui::Json& v, const char* name) {
    auto it = v.find(name);
    if (it == v.end() || !it->is_number_integer()) {
        throw ui::EventRefused(std::string("Bad \"") + name + "\"");
    }
    return it->get<int>();
}

}  // namespace

// ---- the rights grid ----

TRightsGrid::TRightsGrid(std::string name) : ui::Grid(std::move(name)) {
    ui::Json cols = ui::Json::array();
    // `tick` sets two flags together: a tick column is writable and answers the pick command,
    // while the name column does neither.
    auto col = [&](const char* field, const std::string& caption, int width, bool tick) {
        cols.push_back({{"name", field},
                        {"caption", caption},
                        {"width", width},
                        {"readOnly", !tick},
                        {"pick", tick}});
    };
    // The name is column 0 and the rights are columns 1 to 4, in the order show() builds its
    // cells. The field is called FormNameA in both languages; show() chooses the text.
    col("FormNameA", BiText("اسم الشاشة", "Screen Name"), 0, false);
    col("CanOperate", BiText("تشغيل", "Operate"), 10, true);
    col("CanAdd", BiText("إضافة", "Add"), 10, true);
    col("CanEdit", BiText("تعديل", "Edit"), 10, true);
    col("CanDelete", BiText("حذف", "Delete"), 10, true);
    Set("columns", std::move(cols));
    Set("editable", true);
    Set("locked", ui::Json::array());
    Set("editing", false);
}

void TRightsGrid::SetRights(core::ScreenRights rights) {
    rights_ = std::move(rights);
    show();
    // Comes after show(), which puts back the old selection; that row number belonged to the
    // previous list.
    SetSelectedRow(rights_.empty() ? -1 : 0);
}

// BeforeFlip is not run here: the form's handler checks the right before it calls this.
void TRightsGrid::SetAll(int right, bool on) {
    for (auto& e : rights_) flag(e, right) = on;
    show();
}

// rights_ is the state that counts. The grid's cells are text made from it, so every change to
// rights_ has to be followed by this call.
void TRightsGrid::show() {
    const bool rtl = core::SessionRtl();
    std::vector<std::vector<std::string>> rows;
    for (auto& e : rights_) {
        std::vector<std::string> row{rtl ? e.ScreenNameA : e.ScreenNameE};
        // A screen without a name in the session's language is listed by its key, so its row can
        // still be told from the others.
        if (row[0].empty()) row[0] = e.ScreenKey;
        for (int r = 0; r < 4; ++r) row.push_back(flag(e, r) ? "\u2713" : "");
        rows.push_back(std::move(row));
    }
    // Read before the rows are replaced and set again afterwards, so a tick leaves the user on the
    // same row whatever SetRows does to the selection.
    const int selected = SelectedRow();
    SetRows(std::move(rows));
    SetSelectedRow(selected);
}

void TRightsGrid::ApplyValue(const ui::Json& value) {
    // Forgets a cell left by an earlier message first, so a message refused further down leaves
    // nothing for the next change event to flip.
    pendingRow_ = pendingCol_ = -1;
    if (!value.is_object()) return ui::Grid::ApplyValue(value);
    auto action = value.find("action");
    if (action == value.end() || !action->is_string()) {
        throw ui::EventRefused("The grid's action is missing");
    }
    const std::string act = action->get<std::string>();
    if (act == "select" || act == "pick") {
        const int row = intMember(value, "row");
        // The base grid takes the bare row number. The pending cell is stored only after this call
        // and the column test, so if either throws, no flip follows.
        ui::Grid::ApplyValue(row);
        if (act == "select") return;
        const int col = intMember(value, "col");
        // Column 0 is the name. Passing this test is what makes col - 1 a valid right number in
        // Fire.
        if (col < 1 || col > 4) throw ui::EventRefused("The column is read-only");
        pendingRow_ = row;
        pendingCol_ = col;
        return;
    }
    // Nothing is typed, added or deleted here; the browser is given the rows back.
    show();
}

void TRightsGrid::Fire(const std::string& event) {
    if (event != "change") return ui::Grid::Fire(event);
    // Both values are taken and cleared before anything can throw, so one pick flips a cell at
    // most once, even when BeforeFlip aborts.
    const int row = std::exchange(pendingRow_, -1);
    const int col = std::exchange(pendingCol_, -1);
    // The row is -1 when the change came without a pick, for example after a plain select; then
    // only OnChange runs.
    if (row >= 0 && row < static_cast<int>(rights_.size())) {
        if (BeforeFlip) {
            // The handler is copied so that it stays alive if it replaces the member while it
            // runs. OnChange below is called the same way.
            auto before = BeforeFlip;
            before();
        }
        // A pick on row 2, column 3 flips right 2, CanEdit, of the third screen.
        bool& f = flag(rights_[static_cast<std::size_t>(row)], col - 1);
        f = !f;
        show();
    }
    if (OnChange) {
        auto h = OnChange;
        h();
    }
}

std::vector<std::string> TRightsGrid::LiveEvents() const {
    auto out = ui::Grid::LiveEvents();
    // A tick is finished only in Fire("change"), so the browser must send that event even if the
    // base grid does not list it.
    if (std::find(out.begin(), out.end(), "change") == out.end()) out.emplace_back("change");
    return out;
}

// ---- the form ----

TUserDetails::TUserDetails()
    : core::ScreenForm(kFormName),
      xUser_name(core::Labelled(Add<ui::Panel>("pnlData", ui::Layout::Grid), "User_name",
                                "اسم المستخدم:", "User name:")
                     .Add<ui::Edit>("xUser_name")),
      xUser_pass(core::Labelled(*Find<ui::Panel>("pnlData"), "User_pass", "كلمة السر:", "Password:")
                     .Add<ui::PasswordEdit>("xUser_pass")),
      xpass(core::Labelled(*Find<ui::Panel>("pnlData"), "pass",
                           "تأكيد كلمة السر:", "Confirm password:")
                .Add<ui::PasswordEdit>("xpass")),
      xPhone(core::Labelled(*Find<ui::Panel>("pnlData"), "Phone", "الهاتف:", "Phone:")
                 .Add<ui::Edit>("xPhone")),
      xEmail(core::Labelled(*Find<ui::Panel>("pnlData"), "Email", "البريد الالكتروني:", "E-mail:")
                 .Add<ui::Edit>("xEmail")),
      xUserExpires(core::Labelled(*Find<ui::Panel>("pnlData"), "UserExpires",
                                  "انتهاء الحساب :", "Account Expire :")
                       .Add<ui::CheckBox>("xUserExpires")),
      xExpire_date(core::Labelled(*Find<ui::Panel>("pnlData"), "Expire_date",
                                  "تاريخ الانتهاء:", "Expire Date:")
                       .Add<ui::Panel>("pnlExpire", ui::Layout::Row)
                       .Add<ui::Edit>("xExpire_date")),
      btnPickDate(Find<ui::Panel>("pnlExpire")->Add<ui::Button>("btnPickDate", "...")),
      lbgroupName(core::Labelled(*Find<ui::Panel>("pnlData"), "groupName", "المجموعة:", "Group:")
                      .Add<ui::Label>("lbgroupName")),
      rights(AddAdminRightBoxes(*this, 3)),
      G(Add<TRightsGrid>("G")),
      btnSave((addAllBoxes(), Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar))
                  .Add<ui::Button>("btnSave", BiText("حفظ", "Save"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("اهمال", "Cancel"))) {
    SetCaption(BiText("بيانات مستخدم", "User  details"));
    SetSize("lg");
    SetScreenKey(kUserDetailsKey);
    auto& fx = MessageHolder("Fx");
    fx.Add(kPasswordsDiffer, "يوجد اختلاف فى كلمة السر", "Password not the same");
    fx.Add(kPasswordEmpty, "لا يوجد كلمة سر", "Password is empty");
    fx.Add(kInvalidName, "اسم المستخدم غير صحيح", "Invalid user name");
    fx.Add(kNameExists, "اسم المستخدم موجود مسبقا", "User name already exist");
    xUser_name.SetMaxLength(50);
    xPhone.SetMaxLength(15);
    xEmail.SetMaxLength(128);
    xUserExpires.SetReadOnly(true);
    xExpire_date.SetReadOnly(true);
    btnPickDate.OnClick = [this] {
        // The chosen date goes into expireDate_, the number Save stores; the text box only
        // displays it.
        core::PickDateFor(*this, false, [this](std::int32_t date) {
            expireDate_ = date;
            showExpiry();
        });
    };
    for (auto* box : rights) {
        box->OnChange = [this] {
            // Without the right the boxes go back to what was loaded.
            if (!UniMainModule().UserInfo.secUser.CanEditPerm) {
                // Must come before requireEditRight(), which aborts the handler: in the other
                // order the refused tick would stay in the box.
                ShowAdminRights(rights, loadedFeatures_);
                requireEditRight();
            }
        };
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i]->OnChange = [this, i] {
            if (!UniMainModule().UserInfo.secUser.CanEditPerm) {
                // The box has already changed when this runs, so a refusal first turns it back.
                all[i]->SetChecked(!all[i]->Checked());
                requireEditRight();
            }
            // Box i stands for right i. Ticking the third box gives CanEdit on every screen, and
            // unticking it takes CanEdit from every screen; the earlier mix of ticks is not
            // restored.
            G.SetAll(static_cast<int>(i), all[i]->Checked());
        };
    }
    // The grid itself knows nothing of the session's rights. An abort here reaches Fire before the
    // flip, so the row stays as it was.
    G.BeforeFlip = [this] { requireEditRight(); };
    btnSave.SetDefault(true);
    btnSave.OnClick = [this] { Save(); };
    btnCancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
    core::PrepareForm(*this);
}

// Runs inside the initializer of btnSave, which places this panel between the grid and the
// buttons. It also depends on the member order in the header: `all` must be declared before
// btnSave, or its own `{}` initializer would clear these pointers afterwards.
void TUserDetails::addAllBoxes() {
    auto& panel = Add<ui::Panel>("pnlAll", ui::Layout::Row);
    const AdminRightBox boxes[] = {{"xOperateAll", "تشغيل الكل", "Operate All"},
                                   {"xAddAll", "إضافة الكل", "Add All"},
                                   {"xEditAll", "تعديل الكل", "Edit All"},
                                   {"xDeleteAll", "حذف الكل", "Delete All"}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = &panel.Add<ui::CheckBox>(boxes[i].name, BiText(boxes[i].arabic, boxes[i].english));
    }
}

// ShowMessageAbort does not return, so what follows a call to this runs only with the right held.
void TUserDetails::requireEditRight() const {
    if (!UniMainModule().UserInfo.secUser.CanEditPerm) {
        core::ShowMessageAbort(SaveRefusalText(SaveOutcome::NoRight));
    }
}

// A date of 0 or less shows as an empty box. When the account does not expire, the date stays
// visible and in expireDate_; only the box and its button are disabled.
void TUserDetails::showExpiry() {
    const bool expires = xUserExpires.Checked();
    xExpire_date.SetText(expireDate_ > 0 ? core::IntDateToStrBi(expireDate_, core::SessionRtl())
                                         : std::string());
    xExpire_date.SetEnabled(expires);
    btnPickDate.SetEnabled(expires);
}

bool TUserDetails::Open(std::int32_t userId, std::int32_t groupId, std::int32_t groupFeatures) {
    auto& m = UniMainModule();
    // Cleared before loading, so a new user does not take over an earlier user's date or password
    // flag. With hasPassword_ false, Save insists on a password.
    id_ = 0;
    group_ = 0;
    hasPassword_ = false;
    expireDate_ = 0;
    std::string name, phone, email;
    bool expires = false;
    std::int32_t features = groupFeatures;
    core::ScreenRights shown;
    // Declared outside the try so that the catch can log the statement that was running.
    std::string sql;
    try {
        if (userId != 0) {
            // Groups are stored in the same table with Parent_id 0; this condition makes a group's
            // number count as no such user.
            sql =
                "Select Parent_id, User_name, User_pass, Phone, Email, Expires, Expire_date, "
                "Features From secUsers Where (User_id = ?) And (Parent_id > 0)";
            auto row = m.Conn.CheckedQuery(sql, {userId});
            if (row.empty()) return false;
            // For an existing user the stored group and features replace the arguments, which
            // serve only a new user.
            groupId = static_cast<std::int32_t>(row.at(0, "Parent_id").asInt());
            name = row.at(0, "User_name").asText();
            // Only whether there is one: the stored value stays here.
            hasPassword_ = !row.at(0, "User_pass").asText().empty();
            phone = row.at(0, "Phone").asText();
            email = row.at(0, "Email").asText();
            expires = row.at(0, "Expires").asInt() != 0;
            expireDate_ = static_cast<std::int32_t>(row.at(0, "Expire_date").asInt());
            features = static_cast<std::int32_t>(row.at(0, "Features").asInt());
            sql = "Select Sec_name, Features From secUsersList Where User_id = ? Order By Sec_ID";
            auto list = m.Conn.CheckedQuery(sql, {userId});
            core::ScreenRights held;
            for (std::size_t i = 0; i < list.size(); ++i) {
                core::TzSecUsersFormPreviliges e;
                e.ScreenKey = list.at(i, "Sec_name").asText();
                const auto f = list.at(i, "Features").asInt();
                // Bit r holds right r: Features 5 is binary 101, which sets CanOperate and CanEdit
                // and leaves the other two off.
                for (int r = 0; r < 4; ++r) flag(e, r) = (f >> r) & 1;
                held.push_back(std::move(e));
            }
            shown = effectiveRights(held, true);
        } else {
            // A new user is given at most what the administrator holds himself.
            shown = effectiveRights(m.Rights, m.LoggedIn);
        }
        // Checked for new and existing users alike. No row means the number is not that of a
        // group, and the form is then not shown.
        sql = "Select User_name From secUsers Where (User_id = ?) And (Parent_id = 0)";
        auto group = m.Conn.CheckedQuery(sql, {groupId});
        if (group.empty()) return false;
        lbgroupName.SetCaption(group.at(0, "User_name").asText());
    } catch (const std::exception& e) {
        core::LogDataFailure(kFormName, e.what(), sql);
        core::TellOpenFailed();
        return false;
    }
    // The controls, id_ and group_ are filled only once every query has succeeded, so a failed
    // open does not leave half a user on the form.
    id_ = userId;
    group_ = groupId;
    loadedFeatures_ = features;
    xUser_name.SetText(name);
    xUser_pass.SetText("");
    xpass.SetText("");
    xPhone.SetText(phone);
    xEmail.SetText(email);
    xUserExpires.SetChecked(expires);
    showExpiry();
    ShowAdminRights(rights, features);
    // These boxes are commands, not a summary: they start unticked even when every row holds the
    // right.
    for (auto* box : all) box->SetChecked(false);
    G.SetRights(std::move(shown));
    return true;
}

void TUserDetails::Save() {
    requireEditRight();
    auto& fx = MessageHolder("Fx");
    const std::string name = xUser_name.Text();
    const std::string password = xUser_pass.Text();
    const std::string confirmation = xpass.Text();
    if (!IsStorableUserName(name)) core::ShowMessageAbort(fx.GetItem(kInvalidName));
    // The stored password is kept only when there is one and both boxes are empty. If just the
    // confirmation is filled, this is false and the empty-password message follows.
    const bool keepPassword = id_ != 0 && hasPassword_ && password.empty() && confirmation.empty();
    if (!keepPassword) {
        // Trimming serves only this test: a password of blanks counts as empty, but blanks around
        // other text are kept and compared.
        if (text::Trim(password).empty()) core::ShowMessageAbort(fx.GetItem(kPasswordEmpty));
        if (password != confirmation) core::ShowMessageAbort(fx.GetItem(kPasswordsDiffer));
    }
    // The name is checked by the save itself, under the store's lock.
    auto& store = SessionStore();

    UserDetailsData user;
    user.userId = id_;
    user.groupId = group_;
    user.name = name;
    // Left untouched when the old password stays; that is how the store is told to keep it.
    if (!keepPassword) user.password = password;
    user.phone = xPhone.Text();
    user.email = xEmail.Text();
    user.expireDate = expireDate_;
    user.features = AdminRightsOf(rights);
    user.rights = G.Rights();
    std::int32_t saved = 0;
    const SaveOutcome outcome = store.SaveUserDetails(user, SessionGrantor(), saved);
    // The refusing cases need no break because ShowMessageAbort does not return. The store can
    // refuse a name or password that passed above, so the same messages are used again.
    switch (outcome) {
        case SaveOutcome::Saved:
            xUser_pass.SetText("");
            xpass.SetText("");
            SetModalResult(ui::mrOk);
            return;
        case SaveOutcome::BlankName:
            core::ShowMessageAbort(fx.GetItem(kInvalidName));
        case SaveOutcome::NameTaken:
            core::ShowMessageAbort(fx.GetItem(kNameExists));
        case SaveOutcome::EmptyPassword:
            core::ShowMessageAbort(fx.GetItem(kPasswordEmpty));
        default:
            core::ShowMessageAbort(SaveRefusalText(outcome));
    }
}

void ShowUserDetails(std::int32_t userId, std::int32_t groupId, std::int32_t groupFeatures) {
    if (!core::SessionHasUser()) return;
    if (!core::HasPermission(kUserDetailsKey, "Open")) return;
    auto& form = core::SessionForm<TUserDetails>();
    // The form already exists when Open fails, so it is closed here, not left in the session
    // unshown. Open has told the user of a read failure; a missing user or group closes it
    // silently.
    if (!form.Open(userId, groupId, groupFeatures)) {
        form.Close();
        return;
    }
    form.ShowModal();
}

}  // namespace velmora::security
