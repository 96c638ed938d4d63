#pragma once

// The connection wizard: defines a connection, creates its database when asked, and saves
// it; the session connects with it at its next connection attempt.
//
// Every handler acts only while the session holds the set-up token: the wizard decides
// which database every later session opens.

#include <memory>
#include <string>

#include "core/ConnectionSettings.h"
#include "core/ScreenForm.h"

namespace velmora::core {

class TUniMainModule;

class TSelectNewConnectionForm : public ScreenForm {
  public:
    // Message numbers of DBDQLFx.
    enum Msg {
        kChooseServer = 1,
        kNoLocalServer = 2,
        kSelectServer = 3,
        kInvalidUserName = 4,
        kNoServerAuthority = 5,
        kInvalidLogin = 6,
        kSpecifyLocation = 7,
        kFillDescription = 8,
        kFillName = 9,
        kFillPath = 10,
        kAlreadyExists = 11,
        kSpecifyDatabase = 12,
        kFileMissing = 13,
        kDatabaseMissing = 18,
        kCannotOpen = 19,
        kFillAccessName = 20,
        kInvalidAdminPassword = 21,
        kInvalidAdminName = 22,
        kFillAdminName = 23,
        kShortAdminPassword = 24,
        kPasswordsDiffer = 25,
        kInvalidName = 26,
        kOldFileUnreadable = 27,
        kNotThisSystem = 28,
        kNotSaved = 29,
    };
    // The steps as the form shows them; the file page stands where the server's steps 2
    // and 3 would.
    enum class Step { Engine = 1, Server = 2, Database = 3, File = 4 };

    explicit TSelectNewConnectionForm(TUniMainModule& module);
    ~TSelectNewConnectionForm() override;

    Step CurrentStep() const { return step_; }
    TMMConnectionSettings& Settings() { return *settings_; }

    // Step 1: engine, connection type, the first administrator.
    ui::Panel& tsEngine;
    ui::CheckBox& rSQLServer;
    ui::CheckBox& RAccess;
    ui::CheckBox& rServer;
    ui::CheckBox& rClient;
    ui::Edit& AdminGroup;
    ui::Edit& UserName;
    ui::PasswordEdit& Password1;
    ui::PasswordEdit& Password2;
    // Step 2: the server and how to log in to it.
    ui::Panel& tsServer;
    ui::Edit& CbSqlServersList;
    ui::CheckBox& rbWinAuth;
    ui::CheckBox& rbUserLogin;
    ui::Edit& eUserName;
    ui::PasswordEdit& ePassword;
    // Step 3: the server database.
    ui::Panel& tsDatabase;
    ui::Edit& XDBDesc;
    ui::CheckBox& rbNewDB;
    ui::Edit& xNewDBName;
    ui::Edit& xDBPath;
    ui::CheckBox& cbSQLAnotherDBPath;
    ui::CheckBox& rbExistedDB;
    ui::ComboBox& ExistingSQLDbName;
    ui::CheckBox& rbMigrationAccess;
    ui::ComboBox& MigrationDBAccessName;  // an old file in the storage root
    ui::CheckBox& cbAdimUsername;
    ui::Edit& MAccessAdminUserName;
    ui::PasswordEdit& MigrationAccessAdminPassword;
    ui::Edit& MigrationSQLDBName;
    ui::CheckBox& rbAttachDB;
    ui::Edit& eMDFFile;
    ui::Edit& eLDFFile;
    ui::Edit& eAttachedDBName;
    // The file database page.
    ui::Panel& tsFile;
    ui::Edit& XDBDesc_A;
    ui::CheckBox& rbNewDB_A;
    ui::Edit& xNewDBName_A;
    ui::Edit& xDBPath_A;
    ui::CheckBox& rbExistedDB_A;
    ui::ComboBox& ExistedAccessDBName;
    ui::CheckBox& rbMigration_A;
    ui::ComboBox& MigrationDBAccessName2;
    ui::PasswordEdit& MigrationAccessAdminPassword2;
    ui::Edit& xNewDBName_A_2;
    // The button bar.
    ui::Panel& pnlButtons;
    ui::Button& btnCancel;
    ui::Button& btnPrev;
    ui::Button& btnNext;
    ui::Button& btnFinish;

    library::Tr58MsgHolder& DBDQLFx;

  private:
    bool allowed() const;
    [[noreturn]] void refuse(ui::Component& focus, int message);
    void showStep(Step step);
    void chooseEngine(bool server);
    void chooseAuthentication(bool integrated);
    void chooseServerOption(ui::CheckBox& chosen);
    void chooseFileOption(ui::CheckBox& chosen);
    void nextClicked();
    void prevClicked();
    void finishClicked();
    void checkAdministrator();
    void checkServer();
    bool finishServer();
    bool finishFile();
    void fillServerDatabases();
    void fillDatabaseFiles();
    // The old files a migration may start from, in both lists.
    void fillOldFiles(ui::ComboBox& list);
    // The chosen old file, readable and with the administrator's password typed.
    std::string checkOldFile(ui::ComboBox& list, const std::string& adminName,
                             ui::PasswordEdit& password);
    bool serverHasDatabase(const std::string& name);
    // A new database's name from its edit, refused as the wizard refuses it: blank, not
    // allowed, or taken on the server or in the folder.
    std::string newServerName(ui::Edit& edit);
    std::string newFileName(ui::Edit& edit, const std::string& folder);

    TUniMainModule& module_;
    Step step_ = Step::Engine;
    std::unique_ptr<TMMConnectionSettings> settings_;
    std::unique_ptr<TOrvelAdoConnection> connector_;
};

// Shows the wizard in the session without waiting for it; a session that does not hold the
// set-up token gets nothing.
void ShowNewConnectionWizard(TUniMainModule& module);

}  // namespace velmora::core
