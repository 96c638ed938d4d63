/*
 * Runs a step-by-step dialog that finds out which database the application should use, creates,
 * opens or migrates it, and saves the connection. The engine step leads either straight to the
 * file step or through the server step to the database step, and one of these last two ends in
 * Finish. What the user enters gathers in the shared settings_ record: some of it when a box
 * changes, some on Next after the checks pass, the rest on Finish. The connector does the trial
 * connections, the creation and the migration, reading the same record. Failed checks leave
 * through refuse, which does not come back to its caller, so settings are saved and the form
 * closes with mrOk only after everything before has succeeded.
 */
#include "core/SelectNewConnection.h"

#include <algorithm>
#include <filesystem>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/Migration.h"
#include "core/ScreenFrame.h"
#include "library/R27_Paths.h"
#include "library/R27_Utils.h"
#include "platform/settings/ini_file.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

constexpr const char* kFormName = "SelectNewConnectionForm";

// The number is the key under which refuse looks an entry up, so it must stay in step with the
// constant a check passes. The Arabic text comes first, the English one second.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {1, " من فضلك قم بتحديد الخادم :", "Please choose the database server:"},
    {2, "لا يوجد اى خادم قاعدة بيانات متاح على الجهاز. ",
     "There is no available local database server."},
    {3, "من فضلك قم بتحديد خادم قاعدة البيانات.", "Please select the database server."},
    {4, "اسم المستخدم غير صحيح. ", "Invalid user name."},
    {5, "لا توجد صلاحية للاتصال بالخادم.", "No connection authority to the server."},
    {6, "اسم المستخدم او كلمة السر غير صحيحة ", "Invalid user name or password"},
    {7, "حدد مسار قاعدة البيانات", "Specify database location"},
    {8, "من فضلك قم بإدخال وصف قاعدة البيانات.", "Please Fill The Database Description."},
    {9, "من فضلك قم بإدخال اسم قاعدة البيانات.", "Please Fill The Database Name."},
    {10, "من فضلك قم بإدخال مسار قاعدة البيانات.", "Please Fill The Database Path."},
    {11, "الملف موجود.", "File Already Exists."},
    {12, "من فضلك قم بتحديد قاعدة البيانات", "Please Specify the Database."},
    {13, "الملف المحدد غير موجود.", "The Specified File doesn't Exist."},
    {14, "ملف (MDF) موجود.", "MDF File Already Exists."},
    {15, "ملف (LDF) موجود.", "LDF File Already Exists."},
    {16, "من فضلك قم بإدخال اسم ملف (MDF).", "Please Fill The MDF File Name."},
    {17, "من فضلك قم بإدخال اسم ملف (LDF).", "Please Fill The LDF File Name."},
    {18, "قاعدة البيانات المحددة غير موجودة.", "The Specified Database doesn't Exist."},
    {19, "خطأ عند ربط قاعدة البيانات.", "Error While Attaching Database."},
    {20, "من فضلك قم بإدخال اسم قاعدة بيانات Access.", "Please Fill The Access Database Name."},
    {21, "خطأ فى كلمة مرور مدير النظام.", "Invalid Admin Password."},
    {22, "اسم مستخدم مرور النظام غير صحيح", "Invalid admin User Name"},
    {23, "من فضلك قم بإدخال اسم مستخدم مدير النظام.", "Please fill the administrator's user name."},
    {24, "يجب أن تتكون كلمة مرور مدير النظام من 8 أحرف على الأقل.",
     "The administrator's password must have at least 8 characters."},
    {25, "كلمتا المرور غير متطابقتين.", "The two passwords do not match."},
    {26, "اسم قاعدة البيانات يقبل فقط الحروف والأرقام و \"_\" و \"-\" و \"(\" و \")\".",
     "A database name may hold only letters, digits, \"_\", \"-\", \"(\" and \")\"."},
    {27, "تعذر قراءة ملف قاعدة البيانات القديمة.", "The old database file cannot be read."},
    {28, "قاعدة البيانات المحددة لا تخص هذا النظام.",
     "The chosen database does not belong to this system."},
    {29, "تعذر حفظ الاتصال.", "The connection could not be saved."},
};

// Lets a folder and a file name be joined by plain concatenation: "data" becomes "data/" and
// "data/" stays as it is. An empty folder stays empty on purpose, since turning it into "/" would
// hide it from the blank test in newFileName.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// A caption beside its control in the label/field grid.
template <class T, class... Args>
T& field(ui::Panel& grid, const std::string& caption, const std::string& name, Args&&... args) {
    // The label goes in first so that it takes the grid cell before its control. Its name is the
    // control's name plus "Label", which hideField relies on to find it again.
    grid.Add<ui::Label>(name + "Label", caption);
    return grid.Add<T>(name, std::forward<Args>(args)...);
}

// Makes a new panel on each call. In the constructor only the first field of a group calls it; the
// fields after it reach the same panel through Parent() of that first one, so the first must be
// declared and built before them.
ui::Panel& grid(ui::Panel& parent, const std::string& name) {
    return parent.Add<ui::Panel>(name, ui::Layout::Grid);
}

// Builds the bordered panel of one wizard step. All four exist from the start, and showStep
// decides which one is seen, so input on a step survives while another is shown.
ui::Panel& step(ui::Form& form, const std::string& name, const std::string& caption) {
    auto& p = form.Add<ui::Panel>(name);
    p.SetCaption(caption);
    p.SetBorder(true);
    return p;
}

// A group's controls each, so that every one of them shows whether it can be used.
void enableGroup(ui::Component& group, bool on) {
    for (auto& c : group.Children()) c->SetEnabled(on);
}

// Hides a control of the label/field grid with its caption.
void hideField(ui::Component& control) {
    // The caption is a sibling, not a child, so hiding the control alone would leave it standing.
    // It is found by name: hiding "xDBPath" also hides "xDBPathLabel".
    control.SetVisible(false);
    for (auto& c : control.Parent()->Children()) {
        if (c->Name() == control.Name() + "Label") c->SetVisible(false);
    }
}

}  // namespace

// The members are made in the order the form shows them, each caption in the session's
// language.
TSelectNewConnectionForm::TSelectNewConnectionForm(TUniMainModule& module)
    : ScreenForm(kFormName),
      tsEngine(step(*this, "tsEngine",
                    module.RTL ? "من فضلك قم بتحديد محرك قاعدة البيانات:"
                               : "Please select the Database Engine:")),
      rSQLServer(tsEngine.Add<ui::CheckBox>("rSQLServer",
                                            module.RTL ? "خادم قاعدة بيانات" : "Database server")),
      RAccess(tsEngine.Add<ui::CheckBox>(
          "RAccess", module.RTL ? "ملف قاعدة بيانات مدمج" : "Embedded database file")),
      rServer(
          tsEngine.Add<ui::CheckBox>("rServer", module.RTL ? "جهاز الخادم" : "Server Computer")),
      rClient(
          tsEngine.Add<ui::CheckBox>("rClient", module.RTL ? "جهاز العميل" : "Client Computer")),
      AdminGroup(field<ui::Edit>(grid(tsEngine, "pnlAdmin"),
                                 module.RTL ? "مجموعة المديرين" : "Admin. group", "AdminGroup",
                                 "Administrators المديرين")),
      UserName(field<ui::Edit>(*static_cast<ui::Panel*>(AdminGroup.Parent()),
                               module.RTL ? "اسم المستخدم" : "User name", "UserName", "Admin")),
      Password1(field<ui::PasswordEdit>(*static_cast<ui::Panel*>(AdminGroup.Parent()),
                                        module.RTL ? "كلمة المرور" : "Password", "Password1")),
      Password2(field<ui::PasswordEdit>(*static_cast<ui::Panel*>(AdminGroup.Parent()),
                                        module.RTL ? "تأكيد كلمة المرور" : "Confirm password",
                                        "Password2")),
      tsServer(
          step(*this, "tsServer",
               module.RTL ? " من فضلك قم بتحديد الخادم :" : "Please choose the database server:")),
      CbSqlServersList(field<ui::Edit>(grid(tsServer, "pnlServer"),
                                       module.RTL ? "اسم الخادم" : "Server Name",
                                       "CbSqlServersList")),
      rbWinAuth(tsServer.Add<ui::CheckBox>(
          "rbWinAuth", module.RTL ? "استخدام الأمان المدمج (مصادقة الخادم لهذا النظام)"
                                  : "Use integrated security (the server's own authentication)")),
      rbUserLogin(tsServer.Add<ui::CheckBox>("rbUserLogin",
                                             module.RTL ? "استخدام اسم مستخدم وكلمة مرور محددين"
                                                        : "Use a specific user name and password")),
      eUserName(field<ui::Edit>(grid(tsServer, "pnlLogin"),
                                module.RTL ? "اسم المستخدم" : "User name", "eUserName")),
      ePassword(field<ui::PasswordEdit>(*static_cast<ui::Panel*>(eUserName.Parent()),
                                        module.RTL ? "كلمة المرور" : "Password", "ePassword")),
      tsDatabase(
          step(*this, "tsDatabase",
               module.RTL ? "من فضلك قم بتحديد قاعدة البيانات:" : "Please choose the database:")),
      XDBDesc(field<ui::Edit>(grid(tsDatabase, "pnlDesc"),
                              module.RTL ? "وصف قاعدة البيانات" : "Database Description",
                              "XDBDesc")),
      rbNewDB(tsDatabase.Add<ui::CheckBox>(
          "rbNewDB", module.RTL ? "إنشاء قاعدة بيانات جديدة" : "Create New Database")),
      xNewDBName(field<ui::Edit>(grid(tsDatabase, "pnlNewDB"),
                                 module.RTL ? "اسم قاعدة البيانات" : "Database Name",
                                 "xNewDBName")),
      xDBPath(field<ui::Edit>(*static_cast<ui::Panel*>(xNewDBName.Parent()),
                              module.RTL ? "المسار" : "Path", "xDBPath")),
      cbSQLAnotherDBPath(
          static_cast<ui::Panel*>(xNewDBName.Parent())
              ->Add<ui::CheckBox>("cbSQLAnotherDBPath", module.RTL ? "مسار آخر" : "Another path")),
      rbExistedDB(tsDatabase.Add<ui::CheckBox>(
          "rbExistedDB", module.RTL ? "اختيار قاعدة بيانات موجودة" : "Choose Existed Database")),
      ExistingSQLDbName(field<ui::ComboBox>(grid(tsDatabase, "pnlExistedDB"),
                                            module.RTL ? "قاعدة البيانات" : "Database",
                                            "ExistingSQLDbName")),
      rbMigrationAccess(tsDatabase.Add<ui::CheckBox>(
          "rbMigrationAccess",
          module.RTL ? "ترحيل قاعدة بيانات Access موجودة" : "Migrate an existing Access database")),
      MigrationDBAccessName(field<ui::ComboBox>(
          grid(tsDatabase, "pnlMigration"), module.RTL ? "قاعدة بيانات Access" : "Access Database",
          "MigrationDBAccessName")),
      cbAdimUsername(static_cast<ui::Panel*>(MigrationDBAccessName.Parent())
                         ->Add<ui::CheckBox>("cbAdimUsername", module.RTL ? "اسم مستخدم مدير النظام"
                                                                          : "Admin User name")),
      MAccessAdminUserName(static_cast<ui::Panel*>(MigrationDBAccessName.Parent())
                               ->Add<ui::Edit>("MAccessAdminUserName")),
      MigrationAccessAdminPassword(field<ui::PasswordEdit>(
          *static_cast<ui::Panel*>(MigrationDBAccessName.Parent()),
          module.RTL ? "كلمة مرور مدير النظام" : "Admin Password", "MigrationAccessAdminPassword")),
      MigrationSQLDBName(field<ui::Edit>(
          *static_cast<ui::Panel*>(MigrationDBAccessName.Parent()),
          module.RTL ? "اسم قاعدة البيانات الجديدة" : "New Database Name", "MigrationSQLDBName")),
      rbAttachDB(tsDatabase.Add<ui::CheckBox>(
          "rbAttachDB", module.RTL ? "ربط ملفات قاعدة بيانات" : "Attach Existed Database Files")),
      eMDFFile(field<ui::Edit>(grid(tsDatabase, "pnlAttach"), "MDF", "eMDFFile")),
      eLDFFile(field<ui::Edit>(*static_cast<ui::Panel*>(eMDFFile.Parent()), "LDF", "eLDFFile")),
      eAttachedDBName(field<ui::Edit>(*static_cast<ui::Panel*>(eMDFFile.Parent()),
                                      module.RTL ? "اسم قاعدة البيانات" : "Database Name",
                                      "eAttachedDBName")),
      tsFile(step(*this, "tsFile",
                  module.RTL ? "من فضلك قم بتحديد ملف قاعدة البيانات:"
                             : "Please choose the database file:")),
      XDBDesc_A(field<ui::Edit>(grid(tsFile, "pnlDesc_A"),
                                module.RTL ? "وصف قاعدة البيانات" : "Database Description",
                                "XDBDesc_A")),
      rbNewDB_A(tsFile.Add<ui::CheckBox>(
          "rbNewDB_A", module.RTL ? "إنشاء قاعدة بيانات جديدة" : "Create New Database")),
      xNewDBName_A(field<ui::Edit>(grid(tsFile, "pnlNewDB_A"),
                                   module.RTL ? "اسم قاعدة البيانات" : "Database Name",
                                   "xNewDBName_A")),
      xDBPath_A(field<ui::Edit>(*static_cast<ui::Panel*>(xNewDBName_A.Parent()),
                                module.RTL ? "المسار" : "Path", "xDBPath_A")),
      rbExistedDB_A(tsFile.Add<ui::CheckBox>(
          "rbExistedDB_A", module.RTL ? "اختيار قاعدة بيانات موجودة" : "Choose Existed Database")),
      ExistedAccessDBName(field<ui::ComboBox>(grid(tsFile, "pnlExistedDB_A"),
                                              module.RTL ? "قاعدة البيانات" : "Database",
                                              "ExistedAccessDBName")),
      rbMigration_A(
          tsFile.Add<ui::CheckBox>("rbMigration_A", module.RTL ? "ترحيل قاعدة بيانات Access قديمة"
                                                               : "Migrate an old Access database")),
      MigrationDBAccessName2(field<ui::ComboBox>(
          grid(tsFile, "pnlMigration_A"), module.RTL ? "قاعدة بيانات Access" : "Access Database",
          "MigrationDBAccessName2")),
      MigrationAccessAdminPassword2(
          field<ui::PasswordEdit>(*static_cast<ui::Panel*>(MigrationDBAccessName2.Parent()),
                                  module.RTL ? "كلمة مرور مدير النظام" : "Admin Password",
                                  "MigrationAccessAdminPassword2")),
      xNewDBName_A_2(field<ui::Edit>(
          *static_cast<ui::Panel*>(MigrationDBAccessName2.Parent()),
          module.RTL ? "اسم قاعدة البيانات الجديدة" : "New Database Name", "xNewDBName_A_2")),
      // A right-to-left row starts at the right edge; the toolbar ends at it.
      pnlButtons(Add<ui::Panel>("pnlButtons", module.RTL ? ui::Layout::Row : ui::Layout::Toolbar)),
      btnCancel(pnlButtons.Add<ui::Button>("btnCancel", module.RTL ? "إهمال" : "Cancel")),
      btnPrev(pnlButtons.Add<ui::Button>("btnPrev", module.RTL ? "السابق" : "Prev")),
      btnNext(pnlButtons.Add<ui::Button>("btnNext", module.RTL ? "التالي" : "Next")),
      btnFinish(pnlButtons.Add<ui::Button>("btnFinish", module.RTL ? "إنهاء" : "Finish")),
      DBDQLFx(MessageHolder("DBDQLFx")),
      module_(module),
      settings_(std::make_unique<TMMConnectionSettings>(SessionConnectionFiles(module))),
      connector_(std::make_unique<TOrvelAdoConnection>(module)) {
    SetCaption(module.RTL ? "اتصال جديد" : "New Connection");
    SetSize("lg");
    // Has to be done before any check can run, because refuse takes its texts from this holder.
    DBDQLFx.ReadItems(kMessages);
    connector_->BiDiMode = module.RTL;

    // Kept as designed, never offered.
    rClient.SetVisible(false);
    // The group keeps the text given in the initialiser list. Though hidden, it is still read:
    // nextClicked copies it into AdminGroupName.
    AdminGroup.SetReadOnly(true);
    hideField(AdminGroup);
    // Read-only: the browser cannot point a new file outside the storage root.
    for (ui::Edit* path : {&xDBPath, &xDBPath_A}) {
        // Hidden does not mean unused: nextClicked puts FilesPath into xDBPath_A and finishFile
        // reads the folder for a new file back from it.
        path->SetReadOnly(true);
        hideField(*path);
    }
    cbSQLAnotherDBPath.SetVisible(false);
    rbAttachDB.SetVisible(false);
    eMDFFile.Parent()->SetVisible(false);
    for (ui::Edit* e : {&eMDFFile, &eLDFFile}) {
        e->SetReadOnly(true);
    }

    // Each pair of boxes acts as one choice: unticking one ticks the other.
    rSQLServer.OnChange = [this] {
        // Checked() is already the new state here. Ticking this box gives true and picks the
        // server; unticking gives false and picks the file, so one of the two is always chosen.
        if (allowed()) chooseEngine(rSQLServer.Checked());
    };
    RAccess.OnChange = [this] {
        // The same choice seen from the other box, hence the negation: ticking RAccess must pass
        // false for "server".
        if (allowed()) chooseEngine(!RAccess.Checked());
    };
    rServer.OnChange = [this] {
        if (!allowed()) return;
        // This is the only connection type on offer, so a click that unticks the box is undone at
        // once.
        rServer.SetChecked(true);
        settings_->ConnectionType = TMMDBConnectionType::dbctServer;
    };
    rbWinAuth.OnChange = [this] {
        // The two authentication boxes mirror each other like the engine boxes: this one passes
        // its state as it is, rbUserLogin passes the opposite.
        if (allowed()) chooseAuthentication(rbWinAuth.Checked());
    };
    rbUserLogin.OnChange = [this] {
        if (allowed()) chooseAuthentication(!rbUserLogin.Checked());
    };
    for (ui::CheckBox* o : {&rbNewDB, &rbExistedDB, &rbMigrationAccess}) {
        // The pointer is captured by value, so each handler keeps its own box after the loop has
        // ended. The handler passes that box whether it was ticked or unticked, so clicking the
        // chosen option again cannot leave the group without a choice; it ticks it again and
        // empties the inputs.
        o->OnChange = [this, o] {
            if (allowed()) chooseServerOption(*o);
        };
    }
    for (ui::CheckBox* o : {&rbNewDB_A, &rbExistedDB_A, &rbMigration_A}) {
        o->OnChange = [this, o] {
            if (allowed()) chooseFileOption(*o);
        };
    }
    // Needs no setup token, unlike the other buttons, as it only closes the form and saves
    // nothing.
    btnCancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
    btnPrev.OnClick = [this] { prevClicked(); };
    btnNext.OnClick = [this] { nextClicked(); };
    btnNext.SetDefault(true);
    btnFinish.OnClick = [this] { finishClicked(); };

    PrepareForm(*this);
    // Comes before the defaults below, which are set on top of whatever it leaves in the record.
    settings_->InitConn();
    settings_->ConnectionType = TMMDBConnectionType::dbctServer;
    rServer.SetChecked(true);
    // The embedded file is the default engine of the saved connections.
    chooseEngine(false);
    // Sets the visible panel and the state of the buttons for the first time; until then no step
    // has been selected.
    showStep(Step::Engine);
    // The user name already holds a default, so the first thing left to type is the password.
    OnShow = [this] { SetFocus(Password1); };
}

// Defined here because the unique_ptr members need the complete types of the settings and the
// connector to delete them.
TSelectNewConnectionForm::~TSelectNewConnectionForm() = default;

// Asked afresh at each action instead of once at opening, so a session that no longer holds the
// token can't go on with a form that is still open. The handlers then return without a message.
bool TSelectNewConnectionForm::allowed() const {
    return module_.HoldsSetupToken();
}

// Focus is set first because ShowMessageAbort does not return. Callers depend on that: code after
// a refuse may assume the check passed, and finishServer and finishFile end in a refuse with no
// return value behind it.
void TSelectNewConnectionForm::refuse(ui::Component& focus, int message) {
    SetFocus(focus);
    ShowMessageAbort(DBDQLFx.GetItem(message));
}

// The one place that ties the step to what is seen. For Step::Database it shows tsDatabase,
// enables Prev, hides Next and makes the visible Finish the default button. It touches neither
// inputs nor settings_, so going back loses nothing by itself.
void TSelectNewConnectionForm::showStep(Step s) {
    step_ = s;
    tsEngine.SetVisible(s == Step::Engine);
    tsServer.SetVisible(s == Step::Server);
    tsDatabase.SetVisible(s == Step::Database);
    tsFile.SetVisible(s == Step::File);
    const bool last = s == Step::Database || s == Step::File;
    btnPrev.SetEnabled(s != Step::Engine);
    btnNext.SetVisible(!last);
    btnFinish.SetVisible(last);
    btnNext.SetDefault(!last);
    btnFinish.SetDefault(last);
}

void TSelectNewConnectionForm::chooseEngine(bool server) {
    rSQLServer.SetChecked(server);
    RAccess.SetChecked(!server);
    // nextClicked branches on this value, not on the boxes, so the boxes and the record have to
    // change together here.
    settings_->EngineType = server ? TMMDBEnginType::etServer : TMMDBEnginType::etFile;
    // The connection type only means something for a server.
    rServer.SetEnabled(server);
}

// Keeps boxes, fields and settings_ in agreement. Switching to integrated security wipes the user
// name and password from both the fields and the record, so no login typed earlier is carried
// along. In the other direction only the fields are enabled; checkServer stores their values
// later.
void TSelectNewConnectionForm::chooseAuthentication(bool integrated) {
    rbWinAuth.SetChecked(integrated);
    rbUserLogin.SetChecked(!integrated);
    settings_->Persist_Security_Info = integrated;
    eUserName.SetEnabled(!integrated);
    ePassword.SetEnabled(!integrated);
    if (integrated) {
        eUserName.SetText("");
        ePassword.SetText("");
        settings_->SQLUsr.clear();
        settings_->SQlpasswrd.clear();
    }
}

// Makes three check boxes act as one choice. Options are told apart by address, so the argument
// must be one of the member boxes in the table; with any other box all three would end up unticked
// and disabled.
void TSelectNewConnectionForm::chooseServerOption(ui::CheckBox& chosen) {
    struct Option {
        ui::CheckBox& box;
        ui::Component& group;
    };
    Option options[] = {{rbNewDB, *xNewDBName.Parent()},
                        {rbExistedDB, *ExistingSQLDbName.Parent()},
                        {rbMigrationAccess, *MigrationDBAccessName.Parent()}};
    for (auto& o : options) {
        o.box.SetChecked(&o.box == &chosen);
        enableGroup(o.group, &o.box == &chosen);
    }
    // The inputs of every option are emptied, the chosen one's included, so nothing typed for
    // another option can reach finishServer. XDBDesc is left alone because the three options share
    // it.
    for (ui::Edit* e :
         std::initializer_list<ui::Edit*>{&xNewDBName, &MAccessAdminUserName,
                                          &MigrationAccessAdminPassword, &MigrationSQLDBName}) {
        e->SetText("");
    }
    ExistingSQLDbName.Clear();
    MigrationDBAccessName.Clear();
    // Filled after the clearing above, and only for the option that needs it, so the server is not
    // queried while the user picks something else. This uses the login in settings_, which
    // checkServer must have stored before.
    if (&chosen == &rbExistedDB) fillServerDatabases();
    if (&chosen == &rbMigrationAccess) fillOldFiles(MigrationDBAccessName);
}

// The counterpart of chooseServerOption for the file step, with the same need for a member box as
// argument.
void TSelectNewConnectionForm::chooseFileOption(ui::CheckBox& chosen) {
    struct Option {
        ui::CheckBox& box;
        ui::Component& group;
    };
    Option options[] = {{rbNewDB_A, *xNewDBName_A.Parent()},
                        {rbExistedDB_A, *ExistedAccessDBName.Parent()},
                        {rbMigration_A, *MigrationDBAccessName2.Parent()}};
    for (auto& o : options) {
        o.box.SetChecked(&o.box == &chosen);
        enableGroup(o.group, &o.box == &chosen);
    }
    // xDBPath_A is left out deliberately. nextClicked fills it just before calling this method,
    // and an emptied folder would make newFileName refuse every new database with the missing path
    // message.
    for (ui::Edit* e : std::initializer_list<ui::Edit*>{
             &xNewDBName_A, &MigrationAccessAdminPassword2, &xNewDBName_A_2}) {
        e->SetText("");
    }
    ExistedAccessDBName.Clear();
    MigrationDBAccessName2.Clear();
    if (&chosen == &rbExistedDB_A) fillDatabaseFiles();
    if (&chosen == &rbMigration_A) fillOldFiles(MigrationDBAccessName2);
}

// Each step is checked before its values are used, and a refusal leaves the method at once, so
// showStep is reached only with accepted input. Going back and then forward runs the checks again
// and resets the inputs of the following step; the server name is the exception and is kept.
void TSelectNewConnectionForm::nextClicked() {
    if (!allowed()) return;
    switch (step_) {
        case Step::Engine:
            checkAdministrator();
            settings_->AdminGroupName = AdminGroup.Text();
            settings_->AdminUserName = text::TrimCopy(UserName.Text());
            // Stored exactly as typed, spaces included, while the user name above is trimmed.
            settings_->AdminUserPass = Password1.Text();
            if (settings_->EngineType == TMMDBEnginType::etFile) {
                XDBDesc_A.SetText("");
                xDBPath_A.SetText(module_.FilesPath);
                chooseFileOption(rbNewDB_A);
                showStep(Step::File);
                SetFocus(XDBDesc_A);
            } else {
                // Integrated security is the starting choice each time the server step is entered
                // from the engine step, which also drops a login entered on an earlier pass.
                chooseAuthentication(true);
                showStep(Step::Server);
                SetFocus(CbSqlServersList);
            }
            break;
        case Step::Server:
            // Must come first: it puts the server and login into settings_, and the database
            // queries of the next step connect with them.
            checkServer();
            XDBDesc.SetText("");
            chooseServerOption(rbNewDB);
            showStep(Step::Database);
            SetFocus(XDBDesc);
            break;
        // These steps end in Finish and show no Next button, so there is nowhere to go on to.
        case Step::Database:
        case Step::File:
            break;
    }
}

// Goes by the current step, not by a history: Server and File both follow Engine and so both
// return there. Values already copied to settings_ stay until the next forward pass overwrites
// them.
void TSelectNewConnectionForm::prevClicked() {
    if (!allowed()) return;
    switch (step_) {
        case Step::Engine:
            break;
        case Step::Server:
        case Step::File:
            showStep(Step::Engine);
            break;
        case Step::Database:
            showStep(Step::Server);
            break;
    }
}

// The first administrator: the seeded database is reachable only through this account.
void TSelectNewConnectionForm::checkAdministrator() {
    // The checks run in the order of the fields, and the first failure is the one shown. For the
    // length check below, eight Arabic letters pass although they take 16 bytes in UTF-8, while
    // seven fail although their 14 bytes exceed eight.
    if (library::IsBlank(UserName.Text())) refuse(UserName, kFillAdminName);
    // Characters, not bytes: an Arabic password counts as typed.
    if (text::CodePointCount(Password1.Text()) < 8) refuse(Password1, kShortAdminPassword);
    if (Password2.Text() != Password1.Text()) refuse(Password2, kPasswordsDiffer);
}

// Proves the login by really connecting before the wizard moves on. The values are stored before
// the trial, so after a failure the record holds the rejected ones until the next attempt replaces
// them; only a successful trial lets nextClicked continue.
void TSelectNewConnectionForm::checkServer() {
    const std::string server = text::TrimCopy(CbSqlServersList.Text());
    if (server.empty()) refuse(CbSqlServersList, kSelectServer);
    const bool integrated = rbWinAuth.Checked();
    // Only the user name is required. An empty password is passed on, and the server decides
    // whether it is acceptable.
    if (!integrated && library::IsBlank(eUserName.Text())) refuse(eUserName, kInvalidUserName);
    settings_->ServerName = server;
    settings_->Persist_Security_Info = integrated;
    settings_->SQLUsr = integrated ? std::string() : text::TrimCopy(eUserName.Text());
    settings_->SQlpasswrd = integrated ? std::string() : ePassword.Text();
    // Connects to the maintenance database because the application's own one has not been chosen
    // yet and may not exist.
    auto test = connector_->GetServerADOConnection(server, settings_->SQLUsr, settings_->SQlpasswrd,
                                                   kMaintenanceDatabase, integrated);
    if (!test) {
        refuse(integrated ? static_cast<ui::Component&>(CbSqlServersList) : eUserName,
               integrated ? kNoServerAuthority : kInvalidLogin);
    }
}

// Fills the list as far as it can. Without a connection or a result it returns silently and leaves
// the list as chooseServerOption cleared it.
void TSelectNewConnectionForm::fillServerDatabases() {
    auto conn = connector_->GetServerADOConnection(settings_->ServerName, settings_->SQLUsr,
                                                   settings_->SQlpasswrd, kMaintenanceDatabase,
                                                   settings_->Persist_Security_Info);
    if (!conn) return;
    // Template databases are left out, but databases of other applications on the same server do
    // appear. That is why finishServer validates the chosen one before accepting it.
    auto rows = conn->OpenRecordSet(
        "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname");
    if (!rows) return;
    std::vector<std::string> names;
    for (const auto& row : rows->rows) names.push_back(row[0].asText());
    ExistingSQLDbName.SetItems(std::move(names));
}

// Lists candidates by name and extension only; whether a file really holds this system's database
// is checked in finishFile.
void TSelectNewConnectionForm::fillDatabaseFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the list is then
    // simply empty. An error while advancing ends the scan and keeps the names found so far.
    for (std::filesystem::directory_iterator it(module_.FilesPath, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& p = it->path();
        // Shows the name without its extension, which finishFile appends again. Folders, and files
        // whose name would not be accepted for a new database, are skipped.
        if (p.extension() == kDatabaseFileExtension && it->is_regular_file(ec) &&
            IsValidDatabaseName(p.stem().string())) {
            names.push_back(p.stem().string());
        }
    }
    // Directory iteration has no defined order, so without sorting the list could change from one
    // visit to the next.
    std::sort(names.begin(), names.end());
    ExistedAccessDBName.SetItems(std::move(names));
}

// Returns the trimmed name, so " shop " becomes "shop". The two local checks come first, so the
// server is asked only about a name that is well formed.
std::string TSelectNewConnectionForm::newServerName(ui::Edit& edit) {
    const std::string name = text::TrimCopy(edit.Text());
    if (name.empty()) refuse(edit, kFillName);
    if (!IsValidDatabaseName(name)) refuse(edit, kInvalidName);
    if (serverHasDatabase(name)) refuse(edit, kAlreadyExists);
    return name;
}

// The folder must already end in a slash, because it is joined to the name directly. Both callers
// pass it through withSlash.
std::string TSelectNewConnectionForm::newFileName(ui::Edit& edit, const std::string& folder) {
    const std::string name = text::TrimCopy(edit.Text());
    if (name.empty()) refuse(edit, kFillName);
    if (!IsValidDatabaseName(name)) refuse(edit, kInvalidName);
    if (library::IsBlank(folder)) refuse(edit, kFillPath);
    std::error_code ec;
    // A plain "not found" leaves ec clear and the name counts as free. If the place cannot be
    // examined, ec is set and the name counts as taken, so a file that could not be seen is never
    // treated as absent.
    if (std::filesystem::exists(folder + name + kDatabaseFileExtension, ec) || ec) {
        refuse(edit, kAlreadyExists);
    }
    return name;
}

void TSelectNewConnectionForm::fillOldFiles(ui::ComboBox& list) {
    list.SetItems(OldDatabaseFiles(module_.FilesPath));
}

// Returns the full path of an old database that is listed, readable and opened with the right
// administrator password. Nothing is created or changed before that, so a refusal costs the user
// only another try.
std::string TSelectNewConnectionForm::checkOldFile(ui::ComboBox& list, const std::string& adminName,
                                                   ui::PasswordEdit& password) {
    const std::string chosen = list.Text();
    if (chosen.empty()) refuse(list, kFillAccessName);
    // Only a listed file: the browser never names a path.
    const auto listed = OldDatabaseFiles(module_.FilesPath);
    // The folder is read again here instead of trusting the list on the form, so a file removed
    // since the list was filled is refused as well.
    if (std::find(listed.begin(), listed.end(), chosen) == listed.end()) {
        refuse(list, kFileMissing);
    }
    const std::string file = withSlash(module_.FilesPath) + chosen;
    mdb::MdbFile old(file);
    try {
        // Called only to see whether the tables can be read; the result is dropped. The precise
        // cause goes to the application log with the file name, while the user sees the general
        // message.
        old.Tables();
    } catch (const std::exception& e) {
        module_.WriteAppLog("Migration of " + file + ": " + e.what());
        refuse(list, kOldFileUnreadable);
    }
    if (!IsOldAdminPassword(old, adminName, password.Text())) {
        refuse(password, kInvalidAdminPassword);
    }
    return file;
}

bool TSelectNewConnectionForm::serverHasDatabase(const std::string& name) {
    auto conn = connector_->GetServerADOConnection(settings_->ServerName, settings_->SQLUsr,
                                                   settings_->SQlpasswrd, kMaintenanceDatabase,
                                                   settings_->Persist_Security_Info);
    if (!conn)
        refuse(CbSqlServersList,
               settings_->Persist_Security_Info ? kNoServerAuthority : kInvalidLogin);
    // The name is bound as a parameter, not pasted into the statement. The comparison is exact, so
    // "Shop" and "shop" are different databases here.
    auto rows =
        conn->OpenRecordSet("SELECT 1 FROM pg_database WHERE datname = ?", true, {db::Value(name)});
    // No result at all means the query failed, which is different from a result without rows.
    // Treating the two alike would report a name as free when nobody knows.
    if (!rows) refuse(CbSqlServersList, kNoServerAuthority);
    return !rows->empty();
}

// True means the database is ready and the settings may be saved; false means the connector failed
// while creating or migrating. Anything wrong with the input leaves through refuse instead of
// returning.
bool TSelectNewConnectionForm::finishServer() {
    if (library::IsBlank(XDBDesc.Text())) refuse(XDBDesc, kFillDescription);
    auto& s = *settings_;
    s.EngineType = TMMDBEnginType::etServer;
    s.ConnectionType = TMMDBConnectionType::dbctServer;
    if (rbNewDB.Checked()) {
        // The name is checked before anything is written to the record, so a refused name leaves
        // Description and DatabaseName as they were.
        const std::string name = newServerName(xNewDBName);
        s.Description = text::TrimCopy(XDBDesc.Text());
        s.DatabaseName = name;
        s.InitUSerData = true;
        s.UseSQLAnotherDBPath = false;
        return connector_->CreateNewServerDatabase(name, s.SQLDataPath, s.SQLLogPath,
                                                   s.Persist_Security_Info, s.ServerName, s.SQLUsr,
                                                   s.SQlpasswrd, s, true);
    }
    if (rbExistedDB.Checked()) {
        const std::string name = ExistingSQLDbName.Text();
        if (name.empty()) refuse(ExistingSQLDbName, kSpecifyDatabase);
        const auto& listed = ExistingSQLDbName.Items();
        // The text must match an entry of the list as it was filled, so only a name the server
        // itself reported gets through.
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
            refuse(ExistingSQLDbName, kDatabaseMissing);
        }
        s.Description = text::TrimCopy(XDBDesc.Text());
        s.DatabaseName = name;
        // Opens the chosen database itself this time, not the maintenance one, since a login that
        // may reach the server need not be allowed into each database on it.
        auto conn = connector_->GetServerADOConnection(s.ServerName, s.SQLUsr, s.SQlpasswrd, name,
                                                       s.Persist_Security_Info);
        if (!conn) refuse(ExistingSQLDbName, kCannotOpen);
        if (!connector_->ValidateApplicationDatabase(*conn))
            refuse(ExistingSQLDbName, kNotThisSystem);
        return true;
    }
    if (rbMigrationAccess.Checked()) {
        const bool named = cbAdimUsername.Checked();
        // Stays empty while the box is unticked. With the box ticked, a name of nothing but spaces
        // trims to empty and is refused on the next line.
        const std::string adminName = named ? text::TrimCopy(MAccessAdminUserName.Text()) : "";
        if (named && adminName.empty()) refuse(MAccessAdminUserName, kInvalidAdminName);
        // The old file and its password are settled before the new name is looked up on the
        // server, and both before the migration starts.
        const std::string file =
            checkOldFile(MigrationDBAccessName, adminName, MigrationAccessAdminPassword);
        const std::string name = newServerName(MigrationSQLDBName);
        s.Description = text::TrimCopy(XDBDesc.Text());
        s.UseSQLAnotherDBPath = false;
        return connector_->MigrateAccessToSQL(name, s.SQLDataPath, s.SQLLogPath,
                                              s.Persist_Security_Info, s.ServerName, s.SQLUsr,
                                              s.SQlpasswrd, file, s);
    }
    // Reached only when none of the three options is ticked. No return follows because refuse
    // never comes back.
    refuse(rbNewDB, kSpecifyDatabase);
}

// Follows the same contract as finishServer: true when ready to save, false when the connector
// failed, refuse for bad input.
bool TSelectNewConnectionForm::finishFile() {
    if (library::IsBlank(XDBDesc_A.Text())) refuse(XDBDesc_A, kFillDescription);
    auto& s = *settings_;
    s.EngineType = TMMDBEnginType::etFile;
    // Replaces the server type set by the constructor, as a file database has no connection type.
    s.ConnectionType = TMMDBConnectionType::dbctNone;
    if (rbNewDB_A.Checked()) {
        const std::string folder = withSlash(xDBPath_A.Text());
        const std::string name = newFileName(xNewDBName_A, folder);
        s.Description = text::TrimCopy(XDBDesc_A.Text());
        // The name and folder must be in the record before the call below, which receives nothing
        // but the record.
        s.DatabaseName = name;
        s.DataPath = folder;
        return connector_->CreateNewFileDatabase(s);
    }
    if (rbExistedDB_A.Checked()) {
        const std::string name = ExistedAccessDBName.Text();
        if (name.empty()) refuse(ExistedAccessDBName, kSpecifyDatabase);
        const std::string file = module_.FilesPath + name + kDatabaseFileExtension;
        std::error_code ec;
        // With the error_code form a file that cannot be examined gives false and is refused like
        // a missing one.
        if (!std::filesystem::is_regular_file(file, ec)) refuse(ExistedAccessDBName, kFileMissing);
        auto conn = connector_->GetFileADOConnection(file);
        if (!conn) refuse(ExistedAccessDBName, kCannotOpen);
        if (!connector_->ValidateApplicationDatabase(*conn)) {
            refuse(ExistedAccessDBName, kNotThisSystem);
        }
        s.Description = text::TrimCopy(XDBDesc_A.Text());
        s.DatabaseName = name;
        s.DataPath = module_.FilesPath;
        return true;
    }
    if (rbMigration_A.Checked()) {
        const std::string folder = withSlash(module_.FilesPath);
        // The new name is checked first here, before the old file is opened and its password
        // tested.
        const std::string name = newFileName(xNewDBName_A_2, folder);
        // The old administrator goes by the name given for the new one.
        const std::string file =
            checkOldFile(MigrationDBAccessName2, s.AdminUserName, MigrationAccessAdminPassword2);
        s.Description = text::TrimCopy(XDBDesc_A.Text());
        s.DatabaseName = name;
        s.DataPath = folder;
        return connector_->MigrateAccessToNewAccess(file, s);
    }
    refuse(rbNewDB_A, kSpecifyDatabase);
}

// The order matters: the database is created or opened first, then the connection is saved, then
// it is recorded as the data source, and only then does the form close. A failure at one stage
// keeps the later ones from running.
void TSelectNewConnectionForm::finishClicked() {
    if (!allowed()) return;
    bool done = false;
    // The step picks the branch, so a Finish that arrives on the engine or server step does
    // nothing.
    if (step_ == Step::Database) {
        done = finishServer();
    } else if (step_ == Step::File) {
        done = finishFile();
    } else {
        return;
    }
    // A failed creation has shown its own message.
    if (!done) return;
    if (!settings_->SaveDBSettings()) refuse(btnFinish, kNotSaved);
    try {
        // Records the database name under "DataSource" in the settings file. SaveDBSettings
        // reports failure by returning false and this write by throwing; both end in the same
        // message with the form still open.
        settings::IniFile(settings_->Files().settingsFile)
            .WriteString("Connection", "DataSource", settings_->DatabaseName);
    } catch (const std::exception&) {
        refuse(btnFinish, kNotSaved);
    }
    // The only place that gives mrOk, so a caller of the form can take it to mean that the
    // connection has been saved.
    SetModalResult(ui::mrOk);
}

// Does nothing, without a message, when the session holds no setup token.
void ShowNewConnectionWizard(TUniMainModule& module) {
    if (!module.HoldsSetupToken()) return;
    auto& session = module.Session();
    if (auto* open = session.FindForm<TSelectNewConnectionForm>()) {
        // A second request while the wizard is showing leaves the running one and its input alone.
        // A form that is found but not showing does not count, and a fresh one is made.
        if (open->Showing()) return;
    }
    session.CreateForm<TSelectNewConnectionForm>(module).ShowModal();
}

}  // namespace velmora::core
