/*
 * Provides the demo forms and the server that browser tests drive. RunE2eServer registers an
 * opener that marks the session as logged in, builds DemoMainForm and adds further demo buttons to
 * it, then serves until a stop signal arrives. Many handlers write their outcome to the form's
 * Result label, where a test can read it. Demos that need data call UseDemoTable first, which
 * creates their tables once under a lock shared by the sessions. DemoApp shows the same main form
 * without the server's additions.
 */
#include "support/demo_forms.h"

#include <csignal>
#include <mutex>
#include <stdexcept>

#include "core/MainModule.h"
#include "core/ServerStart.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Form_Msg.h"
#include "platform/log.h"
#include "security/UserLog.h"
#include "support/dialog_demo.h"
#include "support/frame_forms.h"
#include "support/grid_forms.h"
#include "support/list_forms.h"

namespace velmora::test {

namespace {

// The users and log tables of the schema, with a clerk (3) and three rows of his log.
void CreateUserLogDemoTables(db::Connection& c) {
    // Uses the program's own schema definitions, so the demo tables keep the real columns. Both
    // names must exist in the schema, because the result of FindTable is dereferenced at once.
    for (const char* table : {"secUsers", "secLog"}) {
        for (const auto& sql : core::schema::TableCreationStatements(
                 *core::schema::FindTable(table), db::Engine::File)) {
            c.execute(sql);
        }
    }
    // The id 3 must match the log rows below and the ShowUserLog(3) call of the demo button.
    c.execute("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (3, 1, 'clerk')");
    c.execute(
        "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
        "(20240131, 80000, 3, 1, 'Log in  success of User Name :clerk'), "
        "(20240201, 91530, 3, 4, '5:driver'), (20991231, 235959, 3, 1, 'far ahead')");
}

// Adds a new panel on each call, so use it once per name; later controls reach the same panel
// through FindComponent.
ui::Panel& row(ui::Form& f, const std::string& name) {
    return f.Add<ui::Panel>(name, ui::Layout::Row);
}

}  // namespace

DemoModal::DemoModal()
    : ui::Form("DemoModal"),
      Name(Add<ui::Panel>("pnlFields", ui::Layout::Grid).Add<ui::Edit>("edModalName")) {
    SetCaption("Modal");
    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    auto& ok = bar.Add<ui::Button>("btnOk", "OK");
    ok.SetDefault(true);
    ok.OnClick = [this] { SetModalResult(ui::mrOk); };
    bar.Add<ui::Button>("btnCancel", "Cancel").OnClick = [this] { SetModalResult(ui::mrCancel); };
}

// The reference members are initialised in the order the class declares them. NameEdit creates
// pnlInputs, which Kind, Flag and ReadOnlyEdit then look up, so moving one of those ahead of
// NameEdit in the class would search for a panel that does not exist yet.
DemoMainForm::DemoMainForm(bool rtl, std::function<void()> switchLanguage,
                           std::function<void()> openFrameDemo)
    : ui::Form("MainForm"),
      Result(Add<ui::Label>("lblResult", rtl ? "جاهز" : "Ready")),
      NameEdit(row(*this, "pnlInputs").Add<ui::Edit>("edName")),
      Kind(FindComponent("pnlInputs")->Add<ui::ComboBox>("cbKind")),
      Flag(FindComponent("pnlInputs")->Add<ui::CheckBox>("chkFlag", rtl ? "علامة" : "Flag")),
      Disabled(row(*this, "pnlButtons").Add<ui::Button>("btnDisabled", "Disabled")),
      ReadOnlyEdit(FindComponent("pnlInputs")->Add<ui::Edit>("edReadOnly", "fixed")),
      Rows(Add<ui::Grid>("grdRows")) {
    SetFillsPage(true);
    SetCaption(rtl ? "النموذج الرئيسي" : "Main form");
    // The first list holds the texts shown and the second their keys; the Echo button reports the
    // key.
    Kind.SetItems({"0: Day", "1: Month", "2: Year"}, {"0", "1", "2"});
    ReadOnlyEdit.SetReadOnly(true);
    Disabled.SetEnabled(false);
    // The button is disabled, so this caption appears only if a click gets through to the handler
    // anyway.
    Disabled.OnClick = [this] { Result.SetCaption("disabled ran"); };

    auto& buttons = *Find<ui::Panel>("pnlButtons");
    auto& ask = buttons.Add<ui::Button>("btnAsk", rtl ? "اسأل" : "Ask");
    ask.OnClick = [this] {
        if (!library::Sure("Delete?", false)) {
            Result.SetCaption("no");
            return;
        }
        // A second question while the first handler still runs.
        Result.SetCaption(library::ConfirmBox("Really", true) ? "yes-yes" : "yes-no");
    };
    buttons.Add<ui::Button>("btnModal", rtl ? "نافذة" : "Modal").OnClick = [this] {
        auto& m = http::CurrentSession()->CreateForm<DemoModal>();
        ui::FormHandle<DemoMainForm> self(*this);
        ui::FormHandle<DemoModal> picker(m);
        // The result arrives later in the callback. Handles are captured instead of references
        // because either form may be gone by then: without the main form nothing is written, and
        // without the modal the name becomes "?".
        m.ShowModal([self, picker](int result) {
            if (auto* f = self.get()) {
                f->Result.SetCaption("modal:" + std::to_string(result) + ":" +
                                     (picker ? picker.get()->Name.Text() : "?"));
            }
        });
    };
    buttons.Add<ui::Button>("btnError", "Error").OnClick = [] {
        // The tags in the message show whether it reaches the page as text or as markup.
        throw std::runtime_error("Something <b>failed</b>");
    };
    buttons.Add<ui::Button>("btnAbort", "Abort").OnClick = [this] {
        Result.SetCaption("aborting");
        library::ShowErrorAbort("operation aborted");
    };
    buttons.Add<ui::Button>("btnEcho", "Echo").OnClick = [this] {
        // Joins name, kind key, flag and the first cell of the selected row. "Ali" with Month, the
        // flag ticked and row 7 gives "Ali|1|1|7"; with no row selected the last part is empty.
        Result.SetCaption(NameEdit.Text() + "|" + Kind.SelectedKey().value_or("") + "|" +
                          (Flag.Checked() ? "1" : "0") + "|" +
                          (Rows.SelectedRow() >= 0
                               ? Rows.Row(static_cast<std::size_t>(Rows.SelectedRow()))[0]
                               : ""));
    };
    auto& lang = buttons.Add<ui::Button>("btnLanguage", rtl ? "English" : "عربى");
    // Captures a copy, since the constructor's parameter is gone when the click comes. The
    // function may be empty, as it is when DemoApp builds the form.
    lang.OnClick = [switchLanguage] {
        if (switchLanguage) switchLanguage();
    };
    buttons.Add<ui::Button>("btnFrameDemo", rtl ? "الأصناف" : "Items").OnClick = [openFrameDemo] {
        if (openFrameDemo) openFrameDemo();
    };
    auto& upload = Add<ui::FileUpload>("upFile", rtl ? "ملف" : "File");
    // A tiny limit, so a short file is enough to exceed it; the server's upLarge control keeps the
    // default instead.
    upload.SetMaxSize(10);
    upload.OnUpload = [this](const std::string& name, const std::string& data) {
        Result.SetCaption("file:" + name + ":" + std::to_string(data.size()));
    };
    Rows.SetColumns({{"no", rtl ? "رقم" : "No.", 8}, {"name", rtl ? "الاسم" : "Name", 0}});
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 1000; ++i) rows.push_back({std::to_string(i), "Row " + std::to_string(i)});
    Rows.SetRows(std::move(rows));
}

void DemoApp::Start() {
    session_.CreateForm<DemoMainForm>(rtl_).Show();
}

namespace {

// The demo's tables join the session's database (a small file in the program folder when none
// is open yet), each made by the first session that needs it.
void UseDemoTable(const char* table, void (*create)(db::Connection&)) {
    // A connection that is already open is kept, and the demo tables are then added to that
    // database.
    auto& module = core::UniMainModule();
    if (!module.Conn.Connected()) {
        module.Conn.SetConnectionInfo({db::Engine::File, module.StartPath + "demo.db", ""});
        module.Conn.Open();
    }
    static std::mutex made;
    // The mutex is static and so shared by all sessions. Check and creation happen under one lock,
    // otherwise two sessions could both find the table absent and both try to create it.
    std::lock_guard lock(made);
    if (!module.Conn.TableExists(table)) module.Conn.WithConnection(create);
}

}  // namespace

int RunE2eServer(const std::string& programFolder) {
    // The signals are blocked before the server starts, because new threads inherit the mask. They
    // then stay pending for sigwait below instead of ending the process through their default
    // action.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    core::TUniMainModule::SetMainFormOpener([](core::TUniMainModule& m) {
        // The shared dialogs and the frame demo serve a logged-in user of branch 1.
        m.LoggedIn = true;
        m.UserInfo.User_id = 1;
        m.BranchID = 1;
        // The callbacks ask for the current module when clicked and do not capture m.
        auto& f = m.Session().CreateForm<DemoMainForm>(
            m.RTL, [] { core::UniMainModule().SaveLanguage(!core::UniMainModule().RTL); },
            [] {
                // The table named here stands for everything the creator makes: if it exists, the
                // creator is skipped. The lambda captures nothing, because the parameter is a
                // plain function pointer.
                UseDemoTable("Frame_Items", [](db::Connection& c) { CreateFrameDemoTables(c); });
                ShowFrameDemo();
            });
        // The grid bound to a dataset, on the same small database.
        f.Add<ui::Button>("btnGridDemo", m.RTL ? "البنود" : "Lines").OnClick = [] {
            UseDemoTable("Frame_Items", [](db::Connection& c) { CreateFrameDemoTables(c); });
            UseDemoTable("Grid_Lines", [](db::Connection& c) { CreateGridDemoTables(c); });
            ShowGridDemo();
        };
        // The list pattern over a few rows of branch 1, on the same small database.
        f.Add<ui::Button>("btnListDemo", m.RTL ? "القائمة" : "List").OnClick = [] {
            // The sample rows are inserted inside the creator, so they are added once with the
            // tables and not on each click. Row 5 belongs to branch 2, while the session works in
            // branch 1.
            UseDemoTable("List_Rows", [](db::Connection& c) {
                CreateListDemoTables(c);
                c.execute(
                    "INSERT INTO List_Kinds VALUES (1, 'سيارة', 'Car'), "
                    "(2, 'شاحنة', 'Truck')");
                c.execute(
                    "INSERT INTO List_Rows (Branch_id, Row_id, Name, Phone, Kind_id) "
                    "VALUES "
                    "(1, 1, 'Zaid', '0555', 1), "
                    "(1, 2, 'Ahmad', '0556', 2), (1, 3, 'باسم', NULL, 1), "
                    "(1, 4, 'أحمد', '0123', 2), (2, 5, 'Other', NULL, 1)");
            });
            ShowListDemo();
        };
        // The user log of a clerk with three rows, as a user who may view logs sees it.
        f.Add<ui::Button>("btnUserLogDemo", m.RTL ? "السجل" : "Log").OnClick = [] {
            UseDemoTable("secLog", [](db::Connection& c) { CreateUserLogDemoTables(c); });
            auto& module = core::UniMainModule();
            // The right is set on this session's module before the log is opened, so the form is
            // shown as to a user who has it.
            module.UserInfo.secUser.CanViewUserLog = true;
            security::ShowUserLog(3);
        };
        AddSharedDialogDemo(f, f.Result);
        // An upload that takes what a control takes by default.
        f.Add<ui::FileUpload>("upLarge", m.RTL ? "صورة" : "Picture").OnUpload =
            [&result = f.Result](const std::string& name, const std::string& data) {
                result.SetCaption("file:" + name + ":" + std::to_string(data.size()));
            };
        f.Show();
    });
    core::VelmoraServer server(programFolder, "127.0.0.1");
    server.Start();
    int signal = 0;
    // Blocks this thread until SIGINT or SIGTERM arrives; the server is then stopped in order
    // before the function returns.
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}

}  // namespace velmora::test
