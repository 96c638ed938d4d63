#pragma once

// The directory import: browse a configured directory's accounts and groups, collect
// accounts and store them as users of a new or an existing group.
//
// Only domains of the settings file are reached. A password typed for another account stays
// in the form: it is never sent back to the browser nor logged. The entries the lists show
// are held on the server; the browser names them by row.

#include <cstdint>
#include <string>
#include <vector>

#include "core/DatabaseUpgrade.h"
#include "core/ScreenForm.h"
#include "security/Directory.h"

namespace velmora::security {

inline constexpr const char* kLDapManagerKey = "L_Dap_Manager";

// A password box whose text stays on the server: what the browser sends is kept apart from
// the properties, so no later answer (a reload draws the whole form again) carries it back.
class SecretEdit : public ui::PasswordEdit {
  public:
    explicit SecretEdit(std::string name) : ui::PasswordEdit(std::move(name)) {}
    void ApplyValue(const ui::Json& value) override;
    const std::string& Secret() const { return secret_; }
    // Empties the box, here and in the browser.
    void Forget();

  private:
    std::string secret_;
};

class TfrmLDapManager : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "frmLDapManager";
    TfrmLDapManager();
    ~TfrmLDapManager() override;

    // A new start: the connection page, nothing bound, an empty list.
    void Reset();

    void Connect();
    // The group of the chosen line of lbGroups with its members.
    void OpenGroup();
    // The chosen account of trUser.
    void ShowAccount();
    void AddUser();
    void AddAll();
    void DeleteEntry();
    void AddToNewGroup();
    void AddToExistingGroup();
    // Stores the list as users of the group; the result is told.
    void Import(std::int32_t groupId);

    // The import list (account "@" domain), as chList shows it.
    const std::vector<std::string>& List() const { return list_; }

    ui::PageControl& PageControl1;
    ui::Edit& edtDomain;
    ui::CheckBox& chbUseOpenObject;
    ui::Edit& edtNewUser;
    SecretEdit& edtPassword;
    ui::CheckBox& chShowAllUser;
    ui::CheckBox& ChShowGroup;
    ui::Button& btnOk;
    ui::Label& lblmsg;

    ui::Grid& lbGroups;
    ui::Label& lblName;
    ui::Label& lblType;
    ui::Edit& edtDesc;
    ui::Grid& trUser;
    ui::CheckBox& chbAddAll;
    ui::Edit& edtUserName;
    ui::Edit& edtFullName;
    ui::Edit& edtDescription;
    ui::CheckBox& chbAcctDisabled;
    ui::CheckBox& chbAcctLockedOut;
    ui::Grid& lbUsersGroups;
    ui::CheckBox& chbAddUser;
    ui::Grid& chList;
    ui::Button& btn_Delete;
    ui::Button& btn_Add_Group;
    ui::Button& btn_Add_ExistingGr;
    core::TDBUpgrade::ProgressBar& ProgressBar1;
    ui::Button& btn_Cancel;
    ui::Button& btn_Close;

  private:
    // What Connect took: every later bind uses it.
    struct Connection {
        std::string domain;
        bool otherUser = false;
        std::string user;
        std::string password;
    };
    DirectoryBrowser browser() const;
    void requireRight() const;
    void requireImportRight() const;
    void clearAccount();
    void showList();
    bool listed(const std::string& entry) const;
    bool stored(const std::string& entry) const;

    Connection connection_;               // of the last Connect that answered
    std::string account_;                 // shown in the account details
    std::vector<std::string> accounts_;   // trUser's rows
    std::vector<DirectoryGroup> groups_;  // lbGroups' rows
    std::vector<std::string> list_;
};

// Shows the session's import modally when the user may open it.
void ShowLDapManager();

}  // namespace velmora::security
