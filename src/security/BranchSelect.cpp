/*
 * Runs two screens over the Branch_user table, which pairs users with the branches they may work
 * in. One lists the logged-in user's own pairs and moves the session to the branch picked; the
 * other adds and deletes pairs for a chosen user. Both keep vectors filled in the same order as
 * their grids, so a row index leads back to a record, and the two must change together. Reads go
 * through one helper that reports a failure and returns nothing; writes go through one method that
 * checks the right, uses a transaction and reloads the lists.
 */
#include "security/BranchSelect.h"

#include <exception>

#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/db/connection.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

enum PickerMessage { kNoBranches = 1 };

struct MessageRow {
    int id;
    const char* arabic;
    const char* english;
};
constexpr MessageRow kPickerMessages[] = {
    {kNoBranches,
     "لاتوجد بيانات للفروع المتاحة. من فضلك تأكد من إدخال بيانات الفروع وتحديد الفروع المتاحة "
     "للمستخدم.",
     "No records. Please make sure to enter branches and specify the allowed branches for the "
     "user."},
};

// The text ends inside its WHERE clause, so a caller can append either an ORDER BY or one more AND
// condition, and the user number stays the first parameter. The inner join leaves out pairs whose
// branch record is gone.
const char* const kAllowedBranchesSql =
    "SELECT Branch_user.Branch_id, Branches.Name_a, Branches.Name_e "
    "FROM Branch_user INNER JOIN Branches ON Branch_user.Branch_id = Branches.Branch_id "
    "WHERE Branch_user.User_id = ?";

// A failed read is told in plain words; the engine's text and the SQL go to the log.
std::optional<db::Result> query(const std::string& where, const std::string& sql,
                                const db::Params& params) {
    // An empty optional means the read failed and the user has been told; a result without rows is
    // a good read that found nothing. Callers must keep the two apart, or a failure would also be
    // reported as a lack of branches.
    try {
        return UniMainModule().Conn.CheckedQuery(sql, params);
    } catch (const std::exception& e) {
        core::LogDataFailure(where, e.what(), sql);
        core::TellOpenFailed();
        return std::nullopt;
    }
}

}  // namespace

// ---- the picker ----

TBranchSelect::TBranchSelect()
    : core::ScreenForm(kFormName),
      grdBr(Add<ui::Grid>("grdBr")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "Ok"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إهمال", "Cancel"))) {
    SetCaption(BiText("اختيار فرع", "Select branch"));
    SetSize("md");
    auto& fx = MessageHolder("Fx");
    for (const auto& m : kPickerMessages) fx.Add(m.id, m.arabic, m.english);
    grdBr.SetColumns({{"Branch_id", "#", 6}, {"Name_a", BiText("اسم الفرع", "Branch name"), 0}});
    // The button and the double click share Pick, so neither way of choosing skips its checks.
    btnOk.OnClick = [this] { Pick(); };
    grdBr.OnDblClick = [this] { Pick(); };
    btnCancel.OnClick = [this] { SetModalResult(2); };
    core::PrepareForm(*this);
}

// Refills rows_ and the grid from one loop, so that grid row n is always rows_[n]. After a failed
// read both end up empty.
void TBranchSelect::OpenList() {
    rows_.clear();
    auto& m = UniMainModule();
    auto rows =
        query(kFormName, std::string(kAllowedBranchesSql) + " ORDER BY Branch_user.Branch_id",
              {m.UserInfo.User_id});
    std::vector<std::vector<std::string>> shown;
    if (rows) {
        for (std::size_t r = 0; r < rows->size(); ++r) {
            Row row{static_cast<std::int32_t>(rows->at(r, "Branch_id").asInt()),
                    rows->at(r, "Name_a").asText(), rows->at(r, "Name_e").asText()};
            // The name is copied for display before the next statement moves it out of row; the
            // other order would show an empty name.
            shown.push_back({std::to_string(row.id), row.nameA});
            rows_.push_back(std::move(row));
        }
    }
    grdBr.SetRows(std::move(shown));
    grdBr.SetSelectedRow(rows_.empty() ? -1 : 0);
    // Only a successful read without rows gets this message, since query has already reported a
    // failed one.
    if (rows && rows_.empty()) core::ShowMessageBox(MessageHolder("Fx").GetItem(kNoBranches));
}

// Works in three steps: check the session and the row, read the pair again from the database, then
// switch the session. Nothing in the session changes until the second read has succeeded, so each
// refusal leaves the old branch in force.
bool TBranchSelect::Pick() {
    auto& m = UniMainModule();
    if (!core::SessionHasUser()) {
        Close();
        return false;
    }
    const int index = grdBr.SelectedRow();
    if (rows_.empty() || index < 0 || index >= static_cast<int>(rows_.size())) {
        core::ShowMessageBox(MessageHolder("Fx").GetItem(kNoBranches));
        return false;
    }
    // The list may be stale: the branch must still be allowed now, and its names are read
    // as they are now.
    auto now = query(kFormName, std::string(kAllowedBranchesSql) + " AND Branch_user.Branch_id = ?",
                     {m.UserInfo.User_id, rows_[static_cast<std::size_t>(index)].id});
    if (!now) return false;
    if (now->empty()) {
        core::ShowMessageBox(BiText("هذا الفرع غير متاح لك", "This branch is not allowed to you"));
        // The list on screen has proved out of date, so it is reloaded and the picker stays open
        // for another choice.
        OpenList();
        return false;
    }
    m.BranchID = static_cast<std::int32_t>(now->at(0, "Branch_id").asInt());
    m.BranchNameA = now->at(0, "Name_a").asText();
    m.BranchNameE = now->at(0, "Name_e").asText();
    // The settings are loaded for the new BranchID, so this call has to follow the assignment
    // above.
    m.LoadGeneralSettings(m.UserInfo.User_id, m.BranchID);
    // The callback is copied to a local so that running it after SetModalResult no longer depends
    // on the form. It runs last, when the branch and its settings are already in place.
    auto picked = OnPicked;
    SetModalResult(1);
    if (picked) picked();
    return true;
}

void ShowBranchSelect(std::function<void()> picked) {
    // A picker that is already open keeps the callback it was opened with; the one passed here is
    // then dropped.
    if (core::BringFormToFront(TBranchSelect::kFormName)) return;
    if (!core::SessionHasUser()) return;
    auto& form = core::SessionForm<TBranchSelect>();
    form.OnPicked = std::move(picked);
    form.OpenList();
    form.ShowModal();
}

// ---- the allowed branches of each user ----

TBranchesAllowed::TBranchesAllowed()
    : core::ScreenForm(kFormName),
      grdUsers(Add<ui::Panel>("pnlLists", ui::Layout::Row).Add<ui::Grid>("grdUsers")),
      grdBranches(Find<ui::Panel>("pnlLists")->Add<ui::Grid>("grdBranches")),
      grdAllowed(Find<ui::Panel>("pnlLists")->Add<ui::Grid>("grdAllowed")),
      btnAdd(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                 .Add<ui::Button>("btnAdd", BiText("إضافة", "Add"))),
      btnAddAll(Find<ui::Panel>("pnlButtons")
                    ->Add<ui::Button>("btnAddAll", BiText("إضافة الكل", "Add all"))),
      btnDel(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnDel", BiText("إلغاء", "Del"))),
      btnClear(Find<ui::Panel>("pnlButtons")
                   ->Add<ui::Button>("btnClear", BiText("إلغاء الكل", "Clear"))),
      btnClose(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnClose", BiText("خروج", "Close"))) {
    SetCaption(BiText("الفروع المتاحة للمستخدمين", "Branches allowed"));
    SetSize("lg");
    SetScreenKey(kBranchesAllowedKey);
    grdUsers.SetColumns({{"User_Name", BiText("اسم المستخدم", "User name"), 0}});
    grdBranches.SetColumns({{"Name_a", BiText("الفروع", "Branches"), 0}});
    grdAllowed.SetColumns({{"Name_a", BiText("الفروع المتاحة", "Allowed branches"), 0}});
    // Choosing another user reloads both branch lists; choosing a branch only affects which
    // buttons make sense.
    grdUsers.OnChange = [this] { OpenLists(); };
    grdAllowed.OnChange = [this] { updateButtons(); };
    grdBranches.OnChange = [this] { updateButtons(); };

    btnAdd.OnClick = [this] {
        std::int32_t user = chosen(grdUsers, users_), branch = chosen(grdBranches, notAllowed_);
        if (user == 0 || branch == 0) return;
        change("INSERT INTO Branch_user (User_id, Branch_id) VALUES (?, ?)", {user, branch});
    };
    // The NOT EXISTS test skips pairs already there. With branches 1, 2 and 3 and a user who has
    // 2, it inserts 1 and 3. The user number is passed twice, once for the inserted column and
    // once for the test.
    btnAddAll.OnClick = [this] {
        std::int32_t user = chosen(grdUsers, users_);
        if (user == 0) return;
        change(
            "INSERT INTO Branch_user (User_id, Branch_id) SELECT ?, Branch_id FROM Branches "
            "WHERE NOT EXISTS (SELECT 1 FROM Branch_user WHERE Branch_user.Branch_id = "
            "Branches.Branch_id AND Branch_user.User_id = ?)",
            {user, user});
    };
    btnDel.OnClick = [this] {
        std::int32_t user = chosen(grdUsers, users_), branch = chosen(grdAllowed, allowed_);
        if (user == 0 || branch == 0) return;
        change("DELETE FROM Branch_user WHERE User_id = ? AND Branch_id = ?", {user, branch});
    };
    btnClear.OnClick = [this] {
        std::int32_t user = chosen(grdUsers, users_);
        if (user == 0 || allowed_.empty()) return;
        change("DELETE FROM Branch_user WHERE User_id = ?", {user});
    };
    btnClose.OnClick = [this] { Close(); };
    core::PrepareForm(*this);
}

// Zero can stand for no choice because OpenUsers reads only user numbers above 0 and the button
// handlers stop on it. With ids {3, 8}, row 1 gives 8, while rows -1 and 2 give 0.
std::int32_t TBranchesAllowed::chosen(const ui::Grid& grid, const std::vector<std::int32_t>& ids) {
    int i = grid.SelectedRow();
    return i >= 0 && i < static_cast<int>(ids.size()) ? ids[static_cast<std::size_t>(i)] : 0;
}

void TBranchesAllowed::OpenUsers() {
    users_.clear();
    std::vector<std::vector<std::string>> shown;
    const std::string sql =
        "SELECT User_id, User_name FROM secUsers WHERE User_id > 0 ORDER BY User_id";
    if (auto rows = query(kFormName, sql, {})) {
        for (std::size_t r = 0; r < rows->size(); ++r) {
            users_.push_back(static_cast<std::int32_t>(rows->at(r, "User_id").asInt()));
            shown.push_back({rows->at(r, "User_name").asText()});
        }
    }
    grdUsers.SetRows(std::move(shown));
    grdUsers.SetSelectedRow(users_.empty() ? -1 : 0);
    // Called directly so that the branch lists match the first user, or are emptied when there are
    // no users.
    OpenLists();
}

void TBranchesAllowed::OpenLists() {
    const std::int32_t user = chosen(grdUsers, users_);
    const std::string name = core::SessionRtl() ? "Name_a" : "Name_e";
    // Clears ids and grid before looking at the user, so without a chosen user, or after a failed
    // read, no rows of the previous user remain.
    auto fill = [&](ui::Grid& grid, std::vector<std::int32_t>& ids, const std::string& sql) {
        ids.clear();
        std::vector<std::vector<std::string>> shown;
        if (user != 0) {
            if (auto rows = query(kFormName, sql, {user})) {
                for (std::size_t r = 0; r < rows->size(); ++r) {
                    ids.push_back(static_cast<std::int32_t>(rows->at(r, "Branch_id").asInt()));
                    shown.push_back({rows->at(r, name).asText()});
                }
            }
        }
        grid.SetRows(std::move(shown));
        grid.SetSelectedRow(ids.empty() ? -1 : 0);
    };
    // The left join, unlike the picker's inner join, keeps pairs whose branch record is gone, so
    // they can still be selected and deleted here.
    fill(grdAllowed, allowed_,
         "SELECT Branch_user.Branch_id, Branches.Name_a, Branches.Name_e FROM Branch_user "
         "LEFT JOIN Branches ON Branch_user.Branch_id = Branches.Branch_id "
         "WHERE Branch_user.User_id = ? ORDER BY Branch_user.Branch_id");
    fill(grdBranches, notAllowed_,
         "SELECT Branch_id, Name_a, Name_e FROM Branches WHERE NOT EXISTS (SELECT 1 FROM "
         "Branch_user WHERE Branch_user.Branch_id = Branches.Branch_id AND Branch_user.User_id "
         "= ?) ORDER BY Branch_id");
    updateButtons();
}

// Depends on the selections and vectors that OpenLists has just set, so it must run after both
// lists are filled.
void TBranchesAllowed::updateButtons() {
    btnAdd.SetEnabled(grdBranches.SelectedRow() >= 0);
    btnAddAll.SetEnabled(!notAllowed_.empty() && !users_.empty());
    btnDel.SetEnabled(grdAllowed.SelectedRow() >= 0);
    btnClear.SetEnabled(!allowed_.empty());
}

void TBranchesAllowed::change(const std::string& sql, const db::Params& params) {
    // A form left open after the user lost the right, or a crafted event, is refused here.
    core::RequireOpenRight(kBranchesAllowedKey);
    auto& conn = UniMainModule().Conn;
    core::RunOperation(
        kBranchesAllowedKey,
        [&] {
            // Commit is the last step in the scope, so a statement that throws never reaches it.
            library::Tr27AdoConnection::TransactionScope scope(conn);
            conn.CheckedExecute(sql, params);
            scope.Commit();
        },
        sql);
    // Both lists are read back from the database instead of being patched in memory, which also
    // moves each selection back to the first row.
    OpenLists();
}

void ShowBranchesAllowed() {
    if (core::BringFormToFront(TBranchesAllowed::kFormName)) return;
    // The right is checked before the form is created or any user is read; change checks it again
    // at each write.
    if (!core::HasPermission(kBranchesAllowedKey, "Open")) return;
    auto& form = core::SessionForm<TBranchesAllowed>();
    form.OpenUsers();
    form.Show();
}

}  // namespace velmora::security
