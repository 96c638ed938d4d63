/*
 * Shows the rows of secUsers as a two-level list and starts adding, editing, deleting and viewing
 * the log from the chosen row. FillUsersTree builds nodes_ and the grid's rows in step, Current
 * turns the grid's selection into a node, and the button handlers act on that node. Adding and
 * editing are passed to the group and user forms, while remove does its own checks and deletes
 * through the session's store. Load ties reading, selection and button state together, and must
 * run before the screen is shown.
 */
#include "security/GroupsUsersSec.h"

#include <exception>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Form_Msg.h"
#include "security/GroupDetails.h"
#include "security/LDapManager.h"
#include "security/UserDetails.h"
#include "security/UserLog.h"
#include "security/UserSecurity.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

enum Message { kHasMembers = 1, kWillDelete = 2, kNoPermission = 3, kRelatedData = 4 };

struct MessageRow {
    int id;
    const char* arabic;
    const char* english;
};
// The constructor copies these into the form's message holder under their ids, so the order of the
// rows does not matter.
constexpr MessageRow kMessages[] = {
    {kHasMembers, "هذه المجموعة تحتوى على مجموعات أو مستخدمين",
     "This Group contain groups or users"},
    {kWillDelete, "هذا السجل سيتم حذفه ", "This record will be deleted : "},
    {kNoPermission, "ليس لديك الصلاحيات لاداء هذه الوظيفة",
     "You don't have permission to do this task"},
    {kRelatedData, "لا يمكن حذف هذا السجل لوجود بيانات مرتبطة به",
     "You can't delete this record it has related data"},
};

// A user's row stands under its group.
const std::string kUserIndent = "\u00a0\u00a0\u00a0\u00a0";

// Returns a reference rather than a copy, so each check reads the rights the session holds at that
// moment.
const core::TzSecUsersPreviliges& sessionRights() {
    return UniMainModule().UserInfo.secUser;
}

}  // namespace

// btnAddGroup creates pnlButtons and the other buttons look it up, so it must stay declared ahead
// of them in the class.
TGroupsUsersSec::TGroupsUsersSec()
    : core::ScreenForm(kFormName),
      Tree(Add<ui::Grid>("Tree")),
      btnAddGroup(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                      .Add<ui::Button>("btnAddGroup", BiText("إضافة مجموعة", "Add group"))),
      btnAddUser(Find<ui::Panel>("pnlButtons")
                     ->Add<ui::Button>("btnAddUser", BiText("إضافة مستخدم", "Add User"))),
      btnEdit(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnEdit", BiText("تعديل", "Edit"))),
      btnDelete(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnDelete", BiText("حذف", "Delete"))),
      btnLog(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnLog", BiText("السجل", "History"))),
      btnRefresh(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnRefresh", BiText("تحديث", "Refresh"))),
      btnLdapImport(Find<ui::Panel>("pnlButtons")
                        ->Add<ui::Button>("btnLdapImport", BiText("استيراد مستخدمي الدليل",
                                                                  "Import  LDAP Users List"))),
      btn_close(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btn_close", BiText("خروج", "Close"))) {
    SetCaption(BiText("المجموعات والمستخدمين", "Groups & Users"));
    SetSize("md");
    SetScreenKey(kGroupSecKey);
    auto& fx = MessageHolder("Fx");
    for (const auto& m : kMessages) fx.Add(m.id, m.arabic, m.english);
    Tree.SetColumns({{"User", BiText("المجموعات والمستخدمين", "Groups & Users"), 0}});
    Tree.OnChange = [this] { updateButtons(); };
    btnAddGroup.OnClick = [this] { addGroup(); };
    btnAddUser.OnClick = [this] { addUser(); };
    btnEdit.OnClick = [this] { edit(); };
    btnDelete.OnClick = [this] { remove(); };
    btnLog.OnClick = [this] { history(); };
    btnRefresh.OnClick = [this] { Load(); };
    // The import screen has a permission of its own, checked at the click rather than when the
    // button is built.
    btnLdapImport.OnClick = [] {
        if (core::HasPermission("L_Dap_Manager", "Open")) ShowLDapManager();
    };
    btn_close.OnClick = [this] { Close(); };
    core::PrepareForm(*this);
}

void TGroupsUsersSec::Load() {
    FillUsersTree();
    // After a failed read nodes_ still holds the previous rows, so the first of those is chosen.
    // An empty list selects -1, for which Current returns nullptr.
    Tree.SetSelectedRow(nodes_.empty() ? -1 : 0);
    updateButtons();
}

// Collects everything in local lists and replaces nodes_ and the grid only at the end, which is
// why a failed query leaves the screen unchanged. With groups 1 and 2, user 5 in group 1 and user
// 3 in group 2, the rows come out as 1, 5, 2, 3.
void TGroupsUsersSec::FillUsersTree() {
    const std::string sql =
        "Select User_id, Parent_id, User_name, Features From secUsers Where User_id > 0 "
        "Order By Parent_id, User_id";
    db::Result rows;
    try {
        rows = UniMainModule().Conn.CheckedQuery(sql, {});
    } catch (const std::exception& e) {
        core::LogDataFailure(kFormName, e.what(), sql);
        core::TellOpenFailed();
        return;
    }
    std::vector<Node> groups, users;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Node n{static_cast<std::int32_t>(rows.at(r, "User_id").asInt()),
               static_cast<std::int32_t>(rows.at(r, "Parent_id").asInt()),
               rows.at(r, "User_name").asText(),
               static_cast<std::int32_t>(rows.at(r, "Features").asInt())};
        (n.parent == 0 ? groups : users).push_back(std::move(n));
    }
    std::vector<Node> nodes;
    std::vector<std::vector<std::string>> shown;
    std::string missing;
    for (const auto& g : groups) {
        // Each push to nodes is paired with one to shown, so grid row i is always nodes[i].
        // Current depends on this; a row added to one list alone would make the buttons act on the
        // wrong record.
        nodes.push_back(g);
        shown.push_back({std::to_string(g.id) + ":" + g.name});
        for (const auto& u : users) {
            if (u.parent != g.id) continue;
            nodes.push_back(u);
            shown.push_back({kUserIndent + std::to_string(u.id) + ":" + u.name});
        }
    }
    // Users whose group does not exist get no row and are reported instead: a user with parent 9
    // and no group 9 adds the line "9: Not found". Two such users add it twice.
    for (const auto& u : users) {
        bool found = false;
        for (const auto& g : groups) found = found || g.id == u.parent;
        if (!found)
            missing += (missing.empty() ? "" : "\n") + std::to_string(u.parent) + ": Not found";
    }
    nodes_ = std::move(nodes);
    Tree.SetRows(std::move(shown));
    if (!missing.empty()) core::ShowMessageBox(missing);
}

// The pointer leads into nodes_ and is valid only until FillUsersTree next replaces that list.
// Copy the node if it must outlast a reload, as remove does.
const TGroupsUsersSec::Node* TGroupsUsersSec::Current() const {
    const int i = Tree.SelectedRow();
    return i >= 0 && i < static_cast<int>(nodes_.size()) ? &nodes_[static_cast<std::size_t>(i)]
                                                         : nullptr;
}

// With no row chosen, user is false: both add buttons are visible, but adding a user stays
// disabled because it needs a group to go into.
void TGroupsUsersSec::updateButtons() {
    const Node* n = Current();
    const bool user = n && n->parent != 0;
    btnAddGroup.SetVisible(!user);
    btnAddUser.SetVisible(!user);
    btnAddUser.SetEnabled(n != nullptr);
    btnEdit.SetVisible(true);
    btnEdit.SetEnabled(n != nullptr);
    btnDelete.SetVisible(true);
    btnDelete.SetEnabled(n != nullptr);
    btnLog.SetVisible(user && sessionRights().CanViewUserLog);
}

void TGroupsUsersSec::addGroup() {
    if (!sessionRights().CanAddGroup)
        core::ShowMessageAbort(MessageHolder().GetItem(kNoPermission));
    ShowGroupDetails(0);
}

void TGroupsUsersSec::addUser() {
    if (!sessionRights().CanAddUser) core::ShowMessageAbort(MessageHolder().GetItem(kNoPermission));
    const Node* n = Current();
    // A new user can only be added under a group, so a chosen user row is ignored here even though
    // its button is already hidden.
    if (!n || n->parent != 0) return;
    // Id 0 asks for a new user; the chosen group's id and its features go along with it.
    ShowUserDetails(0, n->id, n->features);
}

// CanEditPerm covers both kinds of row; the parent then decides which form opens.
void TGroupsUsersSec::edit() {
    if (!sessionRights().CanEditPerm) {
        core::ShowMessageAbort(
            BiText("ليس لديك الصلاحية لتنفيذ هذا الامر", "You have no premission to do this task"));
    }
    const Node* n = Current();
    if (!n) return;
    if (n->parent != 0) {
        ShowUserDetails(n->id, n->parent, 0);
    } else {
        ShowGroupDetails(n->id);
    }
}

void TGroupsUsersSec::remove() {
    const Node* n = Current();
    if (!n) return;
    // Copied because the tree may be reloaded while the question is open, which would leave n
    // pointing into a list that is gone.
    const Node asked = *n;
    const bool isGroup = asked.parent == 0;
    if (!(isGroup ? sessionRights().CanDelGroup : sessionRights().CanDelUser)) {
        core::ShowMessageAbort(MessageHolder().GetItem(kNoPermission));
    }
    auto& store = SessionStore();
    std::int32_t members = 0;
    try {
        // Counted in the database rather than in nodes_, so members added since the last load also
        // block the deletion.
        members = UniMainModule().Conn.CheckedCount("secUsers", "Parent_id = ?", {asked.id});
    } catch (const std::exception& e) {
        core::LogDataFailure(kFormName, e.what(), "secUsers");
        core::TellOpenFailed();
        return;
    }
    if (members > 0) core::ShowMessageAbort(MessageHolder().GetItem(kHasMembers));
    if (!store.CanDeleteUser(asked.id, isGroup)) {
        core::ShowMessageAbort(MessageHolder().GetItem(kRelatedData));
    }
    // Fetched before the question, since the form that holds the messages may be closed by the
    // time the text is needed.
    const std::string refused = MessageHolder().GetItem(kRelatedData);
    ui::FormHandle<TGroupsUsersSec> handle(*this);
    if (!library::SelectYes(MessageHolder().GetItem(kWillDelete) + "\n" + asked.name + "\n",
                            false)) {
        return;
    }
    // The row asked about is deleted, whatever the screen shows by now; the store checks
    // again under its lock that it may go.
    const bool deleted = store.DeleteUser(asked.id, isGroup);
    // The tree is read again whether or not the deletion succeeded, but only if the screen still
    // exists.
    if (TGroupsUsersSec* still = handle.get()) still->Load();
    if (!deleted) core::ShowMessageBox(refused);
}

// Repeats the conditions under which updateButtons shows the button, and returns silently when
// they do not hold.
void TGroupsUsersSec::history() {
    const Node* n = Current();
    if (!n || n->parent == 0 || !sessionRights().CanViewUserLog) return;
    ShowUserLog(n->id);
}

void ShowGroupsUsersSec() {
    // A screen that is already open comes forward as it is, without a reload, so its rows and
    // selection are kept.
    if (core::BringFormToFront(TGroupsUsersSec::kFormName)) return;
    if (!core::SessionHasUser()) return;
    if (!core::HasPermission(kGroupSecKey, "Open")) return;
    auto& form = core::SessionForm<TGroupsUsersSec>();
    form.Load();
    form.Show();
}

}  // namespace velmora::security
