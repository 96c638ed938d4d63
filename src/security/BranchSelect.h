#pragma once

// The current branch of a session: the picker with which a logged-in user makes one of the
// branches allowed to him the current one, and the screen that keeps each user's allowed
// branches.
//
// Rows are chosen by the grid's row index, which the platform checks against the rows the
// server holds; the branch and user numbers never come from the browser. Each handler checks
// again, on the server, that it may run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ScreenForm.h"

namespace velmora::security {

inline constexpr const char* kBranchesAllowedKey = "Branches_Allowed";

class TBranchSelect : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "BranchSelect";
    TBranchSelect();

    // The allowed branches of the logged-in user, lowest number first.
    void OpenList();
    // Makes the chosen row the session's branch; false (and a message) when refused.
    bool Pick();

    ui::Grid& grdBr;
    ui::Button& btnOk;
    ui::Button& btnCancel;
    // Run after a pick has changed the session's branch.
    std::function<void()> OnPicked;

  private:
    struct Row {
        std::int32_t id;
        std::string nameA, nameE;
    };
    std::vector<Row> rows_;
};

// Brings an open picker to the front; otherwise shows the session's picker without
// blocking. picked runs after each pick that changed the branch.
void ShowBranchSelect(std::function<void()> picked = {});

class TBranchesAllowed : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "BranchesAllowed";
    TBranchesAllowed();

    // Users and groups, then the two branch lists of the chosen one.
    void OpenUsers();
    void OpenLists();

    ui::Grid& grdUsers;
    ui::Grid& grdBranches;  // not yet allowed
    ui::Grid& grdAllowed;
    ui::Button& btnAdd;
    ui::Button& btnAddAll;
    ui::Button& btnDel;
    ui::Button& btnClear;
    ui::Button& btnClose;

  private:
    // The number held for the grid's chosen row; 0 when none is chosen.
    static std::int32_t chosen(const ui::Grid& grid, const std::vector<std::int32_t>& ids);
    // One write for the chosen user, through the failure boundary; the lists are reopened.
    void change(const std::string& sql, const db::Params& params);
    void updateButtons();

    std::vector<std::int32_t> users_, notAllowed_, allowed_;
};

// Brings an open screen to the front; otherwise shows it when the user may open it.
void ShowBranchesAllowed();

}  // namespace velmora::security
