#pragma once

// The administration of groups and users: the tree of groups with their users, from which
// every change of a user, a group or their rights starts.
//
// The tree is a list of groups, each followed by its users, shown as "number:name". Rows are
// chosen by index into what the server holds; every action checks its right again here, so
// a crafted event for a hidden button changes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ScreenForm.h"

namespace velmora::security {

inline constexpr const char* kGroupSecKey = "Group_Sec";

class TGroupsUsersSec : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "GroupsUsersSec";
    TGroupsUsersSec();

    struct Node {
        std::int32_t id = 0;
        std::int32_t parent = 0;  // 0 for a group
        std::string name;
        std::int32_t features = 0;
    };

    // Reads the groups and users again and chooses the first row.
    void Load();
    // Rebuilds the tree from secUsers; left as it was when they cannot be read.
    void FillUsersTree();
    const std::vector<Node>& Nodes() const { return nodes_; }
    // The chosen row, or nullptr.
    const Node* Current() const;

    ui::Grid& Tree;
    ui::Button& btnAddGroup;
    ui::Button& btnAddUser;
    ui::Button& btnEdit;
    ui::Button& btnDelete;
    ui::Button& btnLog;
    ui::Button& btnRefresh;
    ui::Button& btnLdapImport;
    ui::Button& btn_close;

  private:
    void updateButtons();
    void addGroup();
    void addUser();
    void edit();
    void remove();
    void history();

    std::vector<Node> nodes_;
};

// Brings the open screen to the front; otherwise shows the session's screen when the user
// may open it.
void ShowGroupsUsersSec();

}  // namespace velmora::security
