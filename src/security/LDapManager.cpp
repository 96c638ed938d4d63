/*
 * Runs the directory import screen: connect to a domain, browse its accounts and groups, collect
 * accounts in a list and store that list as users of a group. Connect has to succeed first,
 * because it fills accounts_ or groups_ and keeps the details from which browser() makes a
 * DirectoryBrowser for later lookups. Grids give back a row number, which the handlers use as an
 * index into the vector the rows were built from, so a vector and its grid must change together.
 * AddUser and AddAll put account@domain entries into list_, and Import passes that list on once a
 * group is chosen.
 */
#include "security/LDapManager.h"

#include <algorithm>

#include "core/GeneralSearch.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/log.h"
#include "platform/text/utf8.h"
#include "security/GroupDetails.h"
#include "security/UserImport.h"

namespace velmora::security {

namespace {

using core::BiText;
using core::UniMainModule;

// The name goes to the labelled part and the forwarded args to the control, starting with the
// control's own name: "Domain" and "edtDomain" for the first box. The reference returned is what
// the constructor binds a member to.
template <class T, class... Args>
T& labelled(ui::Panel& fields, const std::string& name, const std::string& arabic,
            const std::string& english, Args&&... args) {
    return core::Labelled(fields, name, arabic, english).Add<T>(std::forward<Args>(args)...);
}

// Handing back the same reference lets this wrap an Add call inside the constructor's initializer
// list, where a separate statement has no place.
ui::Edit& shown(ui::Edit& edit) {
    edit.SetReadOnly(true);
    return edit;
}

// Read-only concerns the user's clicks; clearAccount and ShowAccount go on setting the mark from
// code.
ui::CheckBox& shown(ui::CheckBox& box) {
    box.SetReadOnly(true);
    return box;
}

// Matches the two strings exactly, case included. Any other type, also an empty one, reads as
// unknown in Arabic, while the English side keeps the value as it came.
std::string typeText(const std::string& type) {
    if (type == "Global Group") return BiText("مجموعة عامة", type);
    if (type == "Local Group") return BiText("مجموعة محلية", type);
    return BiText("غير معروف", type);
}

// One single-cell row per name in the same order, so that a selected row number is also the index
// into names. An empty vector gives no rows.
std::vector<std::vector<std::string>> rowsOf(const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& n : names) rows.push_back({n});
    return rows;
}

std::vector<std::vector<std::string>> rowsOf(const std::vector<DirectoryGroup>& groups) {
    std::vector<std::vector<std::string>> rows;
    // A group reads like "Sales :Local Group" in English. The text is for display; OpenGroup finds
    // the group by the dn kept in groups_.
    for (const auto& g : groups) rows.push_back({g.name + " :" + typeText(g.type)});
    return rows;
}

// The word in what names the step, such as "connect" or "import". This writes to the log only;
// telling the user is left to the caller.
void logFailure(const std::string& what, const std::exception& e) {
    UniMainModule().WriteAppLog("Directory import, " + what + ": " + LogValue(e.what(), 400));
}

// Shown in the session's language by ShowMessageAbortBi.
constexpr const char* kNoPermission = "You do not have permission to do this task";

}  // namespace

// The base class takes the value in as text, which is copied to secret_ before the text property
// is emptied. With the last two steps swapped, secret_ would get the empty string.
void SecretEdit::ApplyValue(const ui::Json& value) {
    ui::PasswordEdit::ApplyValue(value);
    secret_ = Text();
    SetQuiet("text", std::string());
}

// The characters are overwritten before clear(), which only sets the length to zero and need not
// touch the buffer. Secret() is empty from here until the browser sends a new value.
void SecretEdit::Forget() {
    std::fill(secret_.begin(), secret_.end(), '\0');
    secret_.clear();
    SetText("");
}

// The initializers build the control tree as well as bind the members. They run in the order the
// members are declared in the class, and later ones use Find to reach panels that earlier ones
// added: edtNewUser creates pnlOpenObject and edtPassword then looks it up. Reordering the members
// in the header would make Find look for a panel that is not there yet.
TfrmLDapManager::TfrmLDapManager()
    : core::ScreenForm(kFormName),
      PageControl1(Add<ui::PageControl>("PageControl1")),
      edtDomain(labelled<ui::Edit>(
          PageControl1.AddPage("tsConnection", BiText("اعدادات الاتصال", "Connection setting"))
              .Add<ui::Panel>("pnlConnect", ui::Layout::Grid),
          "Domain", "الاتصال بـ", "Connect To ", "edtDomain")),
      chbUseOpenObject(
          Find<ui::Panel>("tsConnection")
              ->Add<ui::CheckBox>("chbUseOpenObject", BiText("الاتصال عن طريق مستخدم اخر",
                                                             "Connect using a different user"))),
      edtNewUser(labelled<ui::Edit>(
          Find<ui::Panel>("tsConnection")->Add<ui::Panel>("pnlOpenObject", ui::Layout::Grid),
          "NewUser", "اسم المستخدم", "User Name", "edtNewUser")),
      edtPassword(labelled<SecretEdit>(*Find<ui::Panel>("pnlOpenObject"), "Password", "كلمة المرور",
                                       "Password", "edtPassword")),
      chShowAllUser(
          Find<ui::Panel>("tsConnection")
              ->Add<ui::Panel>("pnlShow", ui::Layout::Row)
              .Add<ui::CheckBox>("chShowAllUser", BiText("عرض كل المستخدمين", "Show All Users "))),
      ChShowGroup(Find<ui::Panel>("pnlShow")->Add<ui::CheckBox>(
          "ChShowGroup", BiText("عرض المستخدمين حسب المجموعة", "Show user according to group"))),
      btnOk(Find<ui::Panel>("tsConnection")
                ->Add<ui::Panel>("pnlConnectButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("الاتصال ", "Connect"))),
      lblmsg(Find<ui::Panel>("tsConnection")->Add<ui::Label>("lblmsg")),
      lbGroups(PageControl1.AddPage("tsGroups", BiText("المجموعات والمستخدمين", "Groups and Users"))
                   .Add<ui::Panel>("pnlBrowse", ui::Layout::Row)
                   .Add<ui::Panel>("pnlGroups")
                   .Add<ui::Grid>("lbGroups")),
      lblName(labelled<ui::Label>(
          Find<ui::Panel>("pnlGroups")->Add<ui::Panel>("pnlGroup", ui::Layout::Grid), "GroupName",
          "اسم المجموعة:", "Group Name:", "lblName")),
      lblType(labelled<ui::Label>(*Find<ui::Panel>("pnlGroup"), "GroupType",
                                  "نوع المجموعة:", "Group Type:", "lblType")),
      edtDesc(shown(labelled<ui::Edit>(*Find<ui::Panel>("pnlGroup"), "Desc",
                                       "الوصف :", "Description :", "edtDesc"))),
      trUser(Find<ui::Panel>("pnlGroups")->Add<ui::Grid>("trUser")),
      chbAddAll(
          Find<ui::Panel>("pnlGroups")
              ->Add<ui::CheckBox>("chbAddAll", BiText("اضافة كل المستخدمين", "Add All Users"))),
      edtUserName(
          shown(labelled<ui::Edit>(Find<ui::Panel>("pnlBrowse")
                                       ->Add<ui::Panel>("pnlAccount")
                                       .Add<ui::Panel>("pnlAccountFields", ui::Layout::Grid),
                                   "UserName", "اسم المستخدم:", "User Name:", "edtUserName"))),
      edtFullName(shown(labelled<ui::Edit>(*Find<ui::Panel>("pnlAccountFields"), "FullName",
                                           "الاسم الكامل:", "Full Name:", "edtFullName"))),
      edtDescription(shown(labelled<ui::Edit>(*Find<ui::Panel>("pnlAccountFields"), "Description",
                                              "الوصف:", "Description:", "edtDescription"))),
      chbAcctDisabled(shown(
          Find<ui::Panel>("pnlAccount")
              ->Add<ui::CheckBox>("chbAcctDisabled", BiText("الحساب معطل", "Account disabled")))),
      chbAcctLockedOut(shown(Find<ui::Panel>("pnlAccount")
                                 ->Add<ui::CheckBox>("chbAcctLockedOut",
                                                     BiText("الحساب مقفل", "Account locked out")))),
      lbUsersGroups(Find<ui::Panel>("pnlAccount")->Add<ui::Grid>("lbUsersGroups")),
      chbAddUser(Find<ui::Panel>("pnlAccount")
                     ->Add<ui::CheckBox>("chbAddUser", BiText("اضافة المستخدم", "Add User "))),
      chList(Find<ui::Panel>("pnlBrowse")->Add<ui::Panel>("pnlList").Add<ui::Grid>("chList")),
      btn_Delete(Find<ui::Panel>("pnlList")
                     ->Add<ui::Panel>("pnlListButtons", ui::Layout::Toolbar)
                     .Add<ui::Button>("btn_Delete", BiText("حذف", "Delete"))),
      btn_Add_Group(Find<ui::Panel>("pnlListButtons")
                        ->Add<ui::Button>("btn_Add_Group",
                                          BiText("اضافة الى مجموعة جديدة", "Add to new  Group"))),
      btn_Add_ExistingGr(
          Find<ui::Panel>("pnlListButtons")
              ->Add<ui::Button>("btn_Add_ExistingGr",
                                BiText("اضافة لمجموعة موجودة", "Add to Existing Group"))),
      ProgressBar1(Find<ui::Panel>("pnlList")->Add<core::TDBUpgrade::ProgressBar>("ProgressBar1")),
      btn_Cancel(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                     .Add<ui::Button>("btn_Cancel", BiText("إهمال", "Cancel"))),
      btn_Close(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btn_Close", BiText("إغلاق", "Close"))) {
    SetCaption(BiText("مدير الدليل النشط", "Directory manager"));
    SetSize("xl");
    SetScreenKey(kLDapManagerKey);
    lbGroups.SetColumns({{"Group", BiText("المجموعات", "Groups"), 0}});
    trUser.SetColumns({{"Account", BiText("أعضاء المجموعة", "Group Memebers"), 0}});
    lbUsersGroups.SetColumns({{"Group", BiText("المجموعات", "Groups"), 0}});
    chList.SetColumns({{"Entry", BiText("المستخدمون المختارون", "Chosen users"), 0}});
    edtPassword.SetMaxLength(256);
    for (const char* column : {"pnlGroups", "pnlAccount", "pnlList"}) {
        Find<ui::Panel>(column)->SetGrow(1);
    }

    // The name and password boxes can be used only while another user is chosen; Connect likewise
    // reads them only when this box is ticked.
    chbUseOpenObject.OnChange = [this] {
        Find<ui::Panel>("pnlOpenObject")->SetEnabled(chbUseOpenObject.Checked());
    };
    // Two choices of which one holds.
    chShowAllUser.OnChange = [this] { ChShowGroup.SetChecked(!chShowAllUser.Checked()); };
    // Each handler gives the other box the opposite value, so unticking one ticks the other.
    // Should SetChecked raise OnChange itself, the second handler merely writes back the value the
    // first box already has.
    ChShowGroup.OnChange = [this] { chShowAllUser.SetChecked(!ChShowGroup.Checked()); };
    btnOk.SetDefault(true);
    btnOk.OnClick = [this] { Connect(); };
    lbGroups.OnDblClick = [this] { OpenGroup(); };
    trUser.OnChange = [this] { ShowAccount(); };
    chbAddUser.OnChange = [this] { AddUser(); };
    chbAddAll.OnChange = [this] { AddAll(); };
    btn_Delete.OnClick = [this] { DeleteEntry(); };
    btn_Add_Group.OnClick = [this] { AddToNewGroup(); };
    btn_Add_ExistingGr.OnClick = [this] { AddToExistingGroup(); };
    // Neither closing button stores the list; entries that have not gone through Import are not
    // saved by Close either.
    btn_Cancel.OnClick = [this] { SetModalResult(2); };
    btn_Close.OnClick = [this] { SetModalResult(1); };
    // The typed password lives no longer than the form is shown.
    OnClose = [this] {
        // Overwritten first, since assigning an empty Connection need not touch the old
        // characters. The assignment also empties the domain, which AddUser and AddAll take as not
        // connected.
        std::fill(connection_.password.begin(), connection_.password.end(), '\0');
        connection_ = {};
    };
    core::PrepareForm(*this);
    Reset();
}

// Covers a form that is destroyed without OnClose having run.
TfrmLDapManager::~TfrmLDapManager() {
    std::fill(connection_.password.begin(), connection_.password.end(), '\0');
}

// Runs at the end of the constructor and again from ShowLDapManager when the form is opened. Each
// vector is emptied along with its grid so that no row is left without an element behind it. The
// typed domain and user name stay in their boxes.
void TfrmLDapManager::Reset() {
    PageControl1.SetActivePageIndex(0);
    chbUseOpenObject.SetChecked(true);
    // Set directly, so that the panel's state does not depend on whether SetChecked runs the box's
    // OnChange.
    Find<ui::Panel>("pnlOpenObject")->SetEnabled(true);
    edtPassword.Forget();
    edtPassword.SetPlaceholder("");
    chShowAllUser.SetChecked(true);
    ChShowGroup.SetChecked(false);
    lblmsg.SetCaption("");
    connection_ = {};
    accounts_.clear();
    groups_.clear();
    list_.clear();
    trUser.SetRows({});
    lbGroups.SetRows({});
    lblName.SetCaption("");
    lblType.SetCaption("");
    edtDesc.SetText("");
    clearAccount();
    chbAddAll.SetChecked(false);
    showList();
    ProgressBar1.Reset(0);
}

// Built anew for each lookup from connection_, so lookups use the details of the last successful
// Connect and not what the boxes hold now. User and password are empty when no other user was
// chosen.
DirectoryBrowser TfrmLDapManager::browser() const {
    return DirectoryBrowser(connection_.domain, connection_.user, connection_.password);
}

// The handlers call this before they touch anything, so the right is checked at each event and not
// just when the form opens. They count on a refusal not returning to them.
void TfrmLDapManager::requireRight() const {
    // A form left open after the user lost the right, or a crafted event, stops here.
    if (!core::SessionHasUser()) core::ShowMessageAbortBi(kNoPermission);
    core::RequireOpenRight(kLDapManagerKey);
}

// Storing users needs CanAddUser on top of the right to the screen. A user without it can still
// browse and collect a list.
void TfrmLDapManager::requireImportRight() const {
    requireRight();
    if (!UniMainModule().UserInfo.secUser.CanAddUser) core::ShowMessageAbortBi(kNoPermission);
}

// The typed values are gathered in next and reach connection_ only after the directory has
// answered. A failed attempt therefore leaves the former connection in place for browser().
void TfrmLDapManager::Connect() {
    requireRight();
    lblmsg.SetCaption(BiText("محاولة الاتصال", "Try Connect"));
    Connection next;
    next.domain = text::TrimCopy(edtDomain.Text());
    if (next.domain.empty()) {
        // Cleared before the message because the code counts on ShowMessageAbort not returning;
        // otherwise the label would go on saying "Try Connect".
        lblmsg.SetCaption("");
        core::ShowMessageAbort(BiText("اختر النطاق", "Select a domain"));
    }
    next.otherUser = chbUseOpenObject.Checked();
    if (next.otherUser) {
        next.user = text::TrimCopy(edtNewUser.Text());
        if (next.user.empty()) {
            lblmsg.SetCaption("");
            core::ShowMessageAbort(BiText("اسم المستخدم مطلوب", "User name required"));
        }
        next.password = edtPassword.Secret();
        // The box never keeps a password, so that no answer carries it back; left empty it
        // stands for the one of the last connection as the same account.
        if (next.password.empty() && connection_.otherUser &&
            text::EqualsIgnoreAsciiCase(connection_.user, next.user) &&
            text::EqualsIgnoreAsciiCase(connection_.domain, next.domain)) {
            // Connecting as "ADMIN1" after "admin1" on the same domain with an empty box reuses
            // the stored password; with another name or domain it stays empty.
            next.password = connection_.password;
        }
    }
    // The password is already copied into next, so the box can be emptied before the attempt,
    // whichever way that ends.
    edtPassword.Forget();
    const bool allUsers = chShowAllUser.Checked();
    try {
        DirectoryBrowser dir(next.domain, next.user, next.password);
        if (allUsers) {
            // accounts_ and trUser change only after Accounts() has returned, so a failure here
            // leaves the two still matching.
            auto accounts = dir.Accounts();
            accounts_ = std::move(accounts);
            trUser.SetRows(rowsOf(accounts_));
            // The old row number would point at an unrelated account in the new rows.
            trUser.SetSelectedRow(-1);
            clearAccount();
        } else {
            // Only the groups are read here; the members of one follow when it is double-clicked
            // and OpenGroup runs.
            auto groups = dir.Groups();
            groups_ = std::move(groups);
            lbGroups.SetRows(rowsOf(groups_));
            lbGroups.SetSelectedRow(-1);
        }
    } catch (const DirectoryNotConfigured& e) {
        logFailure("connect", e);
        lblmsg.SetCaption("");
        core::ShowMessageAbort(BiText("هذا النطاق غير معرف في اعدادات الخادم",
                                      "This domain is not configured on the server"));
    } catch (const DirectoryBrowseError& e) {
        logFailure("connect", e);
        // This failure is shown on the form itself. The return keeps the user on the connection
        // page with connection_ unchanged.
        lblmsg.SetCaption(BiText("تعذر الاتصال: ", "Could not connect: ") + e.what());
        return;
    }
    // The groups of an account are shown only when browsing by group.
    lbUsersGroups.SetVisible(!allUsers);
    if (next.otherUser) {
        // Forget has emptied the box, so the placeholder tells the user that it may stay empty for
        // the same account.
        edtPassword.SetPlaceholder(BiText("كلمة المرور محفوظة", "Password kept"));
    }
    connection_ = std::move(next);
    lblmsg.SetCaption("");
    PageControl1.SetActivePageIndex(1);
}

// Loads the members of the selected group into accounts_, from which ShowAccount and AddAll then
// work.
void TfrmLDapManager::OpenGroup() {
    requireRight();
    const int row = lbGroups.SelectedRow();
    // No selection is -1 and the row number comes from the browser, so both ends are checked
    // before it is used as an index: with three groups, only 0 to 2 pass.
    if (row < 0 || row >= static_cast<int>(groups_.size())) return;
    // Emptied before the lookup, so that a failed read leaves the page blank and not with the
    // members of the former group.
    accounts_.clear();
    trUser.SetRows({});
    lblName.SetCaption("");
    lblType.SetCaption("");
    edtDesc.SetText("");
    DirectoryGroup group;
    try {
        // Members returns the accounts and fills group with the name, type and description shown
        // below.
        accounts_ = browser().Members(groups_[static_cast<std::size_t>(row)].dn, group);
    } catch (const DirectoryBrowseError& e) {
        logFailure("group", e);
        return;
    }
    lblName.SetCaption(group.name);
    lblType.SetCaption(typeText(group.type));
    edtDesc.SetText(group.description);
    trUser.SetRows(rowsOf(accounts_));
    trUser.SetSelectedRow(-1);
}

// An empty account_ means that no account is shown, and AddUser then adds nothing. The add box is
// unticked too, so a tick made for one account does not carry over to the next.
void TfrmLDapManager::clearAccount() {
    account_.clear();
    edtUserName.SetText("");
    edtFullName.SetText("");
    edtDescription.SetText("");
    chbAcctDisabled.SetChecked(false);
    chbAcctLockedOut.SetChecked(false);
    lbUsersGroups.SetRows({});
    chbAddUser.SetChecked(false);
}

void TfrmLDapManager::ShowAccount() {
    requireRight();
    // Done before the row check, so that losing the selection also blanks the details.
    clearAccount();
    const int row = trUser.SelectedRow();
    if (row < 0 || row >= static_cast<int>(accounts_.size())) return;
    const std::string account = accounts_[static_cast<std::size_t>(row)];
    std::vector<DirectoryGroup> groups;
    TADSIUserInfo info;
    try {
        info = browser().Account(account, groups);
    } catch (const DirectoryBrowseError& e) {
        logFailure("account", e);
        core::ShowMessageAbort(BiText("تعذر قراءة بيانات الحساب", "The account could not be read"));
    }
    // Set only after the read has succeeded; an account whose details could not be read cannot be
    // added through AddUser.
    account_ = account;
    edtUserName.SetText(account);
    edtFullName.SetText(info.UserName);
    edtDescription.SetText(info.Description);
    chbAcctDisabled.SetChecked(info.Disabled);
    chbAcctLockedOut.SetChecked(info.LockedOut);
    lbUsersGroups.SetRows(rowsOf(groups));
}

// Ignores ASCII case, so "clerk7@corp" and "CLERK7@Corp" count as one entry. Letters outside ASCII
// have to match exactly.
bool TfrmLDapManager::listed(const std::string& entry) const {
    const auto upper = text::ToUpperAscii(entry);
    return std::any_of(list_.begin(), list_.end(),
                       [&](const std::string& e) { return text::ToUpperAscii(e) == upper; });
}

// The entry is bound as a parameter, and names are compared by the database's own rules, not by
// those of listed. A failed query ends the event through Abort, because answering false would let
// a name that may already exist into the list.
bool TfrmLDapManager::stored(const std::string& entry) const {
    const std::string sql = "SELECT COUNT(*) FROM secUsers WHERE User_name = ?";
    try {
        return UniMainModule().Conn.CheckedQuery(sql, {entry}).scalar().asInt() > 0;
    } catch (const std::exception& e) {
        core::LogDataFailure(kFormName, e.what(), sql);
        core::TellOpenFailed();
        Abort();
    }
}

void TfrmLDapManager::showList() {
    chList.SetRows(rowsOf(list_));
    // Selects the last entry, which after AddUser is the new one; with three entries that is row
    // 2. An empty list selects nothing.
    chList.SetSelectedRow(list_.empty() ? -1 : static_cast<int>(list_.size()) - 1);
}

// Runs on ticking and on unticking. Only a ticked box adds; unticking takes nothing out of the
// list, which is DeleteEntry's work.
void TfrmLDapManager::AddUser() {
    requireRight();
    if (account_.empty() || connection_.domain.empty()) {
        chbAddUser.SetChecked(false);
        return;
    }
    const std::string entry = account_ + "@" + connection_.domain;
    if (listed(entry)) return;
    if (stored(entry)) {
        // Unticked before the message, since nothing after ShowMessageAbort is expected to run.
        chbAddUser.SetChecked(false);
        core::ShowMessageAbort(BiText("اسم المستخدم موجود بالفعل", "User Name Already exist"));
    }
    if (chbAddUser.Checked()) {
        list_.push_back(entry);
        showList();
    }
}

// Unlike AddUser, this passes over accounts already listed or stored without a message, so one
// known name does not stop the rest.
void TfrmLDapManager::AddAll() {
    requireRight();
    if (!chbAddAll.Checked() || connection_.domain.empty()) return;
    for (const auto& account : accounts_) {
        const std::string entry = account + "@" + connection_.domain;
        // listed comes first and saves a database query for entries already in the list. As list_
        // grows inside the loop, it also catches an account that occurs twice in accounts_.
        if (listed(entry) || stored(entry)) continue;
        list_.push_back(entry);
    }
    showList();
}

// Removes the entry from list_ only; nothing in the database changes. showList then selects the
// last remaining entry.
void TfrmLDapManager::DeleteEntry() {
    requireRight();
    const int row = chList.SelectedRow();
    if (row < 0 || row >= static_cast<int>(list_.size())) return;
    list_.erase(list_.begin() + row);
    showList();
}

void TfrmLDapManager::AddToNewGroup() {
    requireImportRight();
    ProgressBar1.Reset(static_cast<int>(list_.size()) + 1);
    // The dialog answers later, when this form may be gone; get() then gives null and nothing is
    // imported.
    ui::FormHandle<TfrmLDapManager> self(*this);
    ShowGroupDetails(0, [self](int result, std::int32_t groupId) {
        if (auto* form = self.get(); form && result == 1 && groupId > 0) form->Import(groupId);
    });
}

void TfrmLDapManager::AddToExistingGroup() {
    requireImportRight();
    ui::FormHandle<TfrmLDapManager> self(*this);
    // Groups and users share the table secUsers; the search offers the rows with Parent_id 0 as
    // groups, and the chosen User_id becomes the groupId of Import.
    core::GeneralSearchEx(
        [self](int result, core::TGeneralSearch& dialog) {
            if (auto* form = self.get(); form && result == 1) form->Import(dialog.SelectedKey);
        },
        " select User_id ,User_name from secUsers where Parent_id=0 ", "User_id", "User_name", "#",
        BiText("اسم المجموعة", " Group Name"));
}

// The rights are checked again because this runs from a dialog's callback, some time after the
// button was pressed. list_ keeps its entries afterwards.
void TfrmLDapManager::Import(std::int32_t groupId) {
    requireImportRight();
    auto& m = UniMainModule();
    ProgressBar1.Reset(static_cast<int>(list_.size()));
    ImportResult result;
    bool refused = false;
    // A refusal is caught inside the operation and carried out in refused, so its message is shown
    // only after RunOperation has ended. Other exceptions pass on to RunOperation.
    core::RunOperation(kLDapManagerKey, [&] {
        try {
            result = ImportDirectoryUsers(m.Conn, m.UserInfo.User_id, groupId, list_);
        } catch (const ImportRefused& e) {
            logFailure("import", e);
            refused = true;
        }
    });
    if (refused) {
        core::ShowMessageAbort(BiText("المجموعة غير موجودة", "The group does not exist"));
    }
    // The bar goes from empty to full in one step, as the import call is not given the bar.
    ProgressBar1.SetPosition(static_cast<int>(list_.size()));
    core::ShowInfoAbort(ImportResultText(result));
}

// A form already open is only brought to the front, without Reset, so its connection and list
// survive. Otherwise the form is reset as it opens.
void ShowLDapManager() {
    if (core::BringFormToFront(TfrmLDapManager::kFormName)) return;
    core::OpenModal<TfrmLDapManager>(
        {kLDapManagerKey, core::OpenerCheck::None, core::OpenerCheck::Silent},
        [](TfrmLDapManager& form) { form.Reset(); });
}

}  // namespace velmora::security
