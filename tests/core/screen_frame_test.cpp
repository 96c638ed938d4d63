/*
 * Drives the behaviour that screens share (navigation buttons, openers, data loading, bound edits,
 * rights and the handling of failed writes) through real sessions and a headless browser. The
 * fixture supplies a main form whose buttons start each scenario; a test clicks them, reads the
 * page as the browser would see it, then looks into the database over a connection of its own and
 * into the log. Fixture members such as branchCheck and operationFails are read at the moment of a
 * click, so a test sets them beforehand. The closing group needs no database and checks the helper
 * functions directly on forms built in memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "platform/http/headless_driver.h"
#include "support/frame_forms.h"
#include "support/module_harness.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using test::TFrameDemo;

// A picker shown modally by the frame's opener; its caller reads Choice when it closes.
class TPickDemo : public ScreenForm {
  public:
    // Choice is bound while the form is being built, as Add returns a reference to the new
    // control. Each button closes the form by setting its modal result.
    TPickDemo() : ScreenForm("PickDemo"), Choice(Add<ui::Edit>("edChoice")) {
        Add<ui::Button>("btnOk").OnClick = [this] { SetModalResult(ui::mrOk); };
        Add<ui::Button>("btnCancel").OnClick = [this] { SetModalResult(ui::mrCancel); };
    }
    ui::Edit& Choice;
    // Counts how often the opener prepared this instance. The text "#1" therefore means a new
    // form, prepared once; a reused one would show "#2".
    int Loads = 0;
};

// Sessions of the real session module on a scratch database with the demo tables.
class ScreenFrameTest : public test::BothEngines {
  protected:
    // A skip or a fatal failure in the base SetUp does not stop this function by itself, and
    // without a connection the demo tables could not be created.
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::CreateFrameDemoTables(conn());
        h.MakeArabic("10.0.0.9");
        h.database = info();
        h.user = test::TestUser{};
        // Builds the main form for a session. The handlers keep the fixture by pointer and read
        // its members when clicked, so changing branchCheck or operationFails later still takes
        // effect.
        h.mainForm = [this](TUniMainModule& m) -> ui::Form& {
            auto& f = m.Session().CreateForm<ui::Form>("MainForm");
            f.SetFillsPage(true);
            auto& result = f.Add<ui::Label>("lblResult");
            f.Add<ui::Button>("btnItems").OnClick = [this] {
                test::ShowFrameDemo(branchCheck, rightCheck);
            };
            f.Add<ui::Button>("btnBroken").OnClick = [] {
                // The opener returns null when it refuses, so the broken query runs only on a
                // screen that did open.
                if (auto* demo = test::ShowFrameDemo()) {
                    demo->OpenData("SELECT Item_id, Name_e FROM No_Such_Table");
                }
            };
            // The twins of OpenDataSet, and a combo, on a table that is not there.
            auto& combo = f.Add<ui::ComboBox>("cbBroken");
            // An old entry to begin with, so that a failed fill can be seen to clear the list and
            // not merely leave it empty.
            combo.SetItems({"1: old"});
            f.Add<ui::Button>("btnBrokenServer").OnClick = [] {
                PlainDataSetSlot ds;
                OpenServerDataSet(nullptr, ds, "qrySettings", "SELECT * FROM No_Such_Table", true);
                // Thrown inside the handler, as the test cannot look into this local slot. The
                // exception would disturb the reply the test expects.
                if (ds) throw std::logic_error("a failed dataset was kept");
            };
            f.Add<ui::Button>("btnBrokenList").OnClick = [&f] {
                PlainDataSetSlot ds;
                // Two things are wrong if they happen: a result that claims success, or a slot
                // that still holds the failed dataset.
                if (OpenListDataSet(f, ds, "SELECT * FROM No_Such_Table", false) || ds) {
                    throw std::logic_error("a failed dataset was kept");
                }
            };
            f.Add<ui::Button>("btnBrokenCombo").OnClick = [&combo] {
                FillComboFromSQL(combo, "SELECT * FROM No_Such_Table", "Item_id", "Name_a",
                                 "Name_e");
            };
            // Error messages that hand the focus to a field's control or to a control.
            auto errorAbout = [&m](bool field, bool abort) {
                // Needs the demo screen to be open already, since both the field and the control
                // belong to it.
                auto* demo = m.Session().FindForm<TFrameDemo>();
                const auto& name = demo->db->FieldByName("Name_e");
                // The aborting form leaves by an exception and does not come back. If it returned,
                // the plain message further down would be shown as well.
                if (field && abort) library::ShowErrorAbort("Name?", name);
                if (field) return library::ShowError("Name?", name);
                if (abort) library::ShowErrorAbort("Date?", &demo->StartDate);
                library::ShowError("Date?", &demo->StartDate);
            };
            f.Add<ui::Button>("btnErrorField").OnClick = [errorAbout] { errorAbout(true, false); };
            f.Add<ui::Button>("btnErrorFieldAbort").OnClick = [errorAbout] {
                errorAbout(true, true);
            };
            f.Add<ui::Button>("btnErrorControl").OnClick = [errorAbout] {
                errorAbout(false, false);
            };
            f.Add<ui::Button>("btnErrorControlAbort").OnClick = [errorAbout] {
                errorAbout(false, true);
            };
            // A business operation: one transaction that writes a row, then fails as told.
            f.Add<ui::Button>("btnOperation").OnClick = [this, &m, &result] {
                // Kept in a variable because it is used twice: it is executed, and it is handed to
                // RunOperation, which puts it in the log when the work fails.
                const std::string sql =
                    "INSERT INTO Frame_Items (Item_id, Name_e) VALUES (9, 'Nine')";
                RunOperation(
                    TFrameDemo::kScreenKey,
                    [&] {
                        // The scope rolls back unless Commit is reached, so an exception from the
                        // hook below undoes the row.
                        library::Tr27AdoConnection::TransactionScope scope(m.Conn);
                        m.Conn.CheckedExecute(sql);
                        // Called after the write and before the commit, the one place where a
                        // failure has something to undo. An empty hook means the operation
                        // succeeds.
                        if (operationFails) operationFails();
                        scope.Commit();
                    },
                    sql);
                // Reached only when RunOperation returns normally, so an empty label tells the
                // tests that a failure also ended the click handler.
                result.SetCaption("saved");
            };
            f.Add<ui::Button>("btnPick").OnClick = [&result] {
                // The first callback prepares the form before it is shown, the second runs after
                // it closes with the form still readable. Nothing waits in between, so the click
                // handler itself returns at once.
                OpenModal<TPickDemo>(
                    {"Pick_Demo"},
                    [](TPickDemo& p) { p.Choice.SetText("#" + std::to_string(++p.Loads)); },
                    [&result](TPickDemo& p, int r) {
                        result.SetCaption(std::to_string(r) + ":" + p.Choice.Text());
                    });
            };
            return f;
        };
    }
    // The sessions go first, as they hold connections to the scratch database that the base then
    // takes down.
    void TearDown() override {
        sessions.reset();
        BothEngines::TearDown();
    }

    // Throws instead of returning null, so a test that expected the screen fails with a clear
    // reason and not by a null access.
    TFrameDemo& demo(http::HeadlessDriver& page) {
        auto* d = page.CurrentSession().FindForm<TFrameDemo>();
        if (!d) throw std::logic_error("the demo screen is not open");
        return *d;
    }
    // Reads over the fixture's connection and not the session's, so it shows what was really
    // committed. The default condition counts the whole table.
    std::int64_t count(const std::string& where = "1=1") {
        return conn().query("SELECT COUNT(*) FROM Frame_Items WHERE " + where).scalar().asInt();
    }
    // The column name is joined into the statement and the item is bound. An item that does not
    // exist has no row to read, so callers ask for one they expect.
    db::Value stored(const std::string& column, int item) {
        return conn()
            .query("SELECT " + column + " FROM Frame_Items WHERE Item_id = ?",
                   {db::Value(static_cast<long long>(item))})
            .scalar();
    }
    std::string appLog() const { return h.AppLog(); }
    // The cast holds because the harness builds its sessions around this module class.
    TUniMainModule& module(http::HeadlessDriver& page) {
        return static_cast<TUniMainModule&>(page.CurrentSession().App());
    }

    test::ModuleHarness h;
    // A shorter name for the harness member, not a second owner. It has to be declared after h,
    // which it refers to.
    std::unique_ptr<http::SessionManager>& sessions = h.sessions;
    OpenerCheck branchCheck = OpenerCheck::Message;
    OpenerCheck rightCheck = OpenerCheck::Message;
    std::function<void()> operationFails;
};

// ---- UpdateNavButtons ----

TEST_P(ScreenFrameTest, NavButtonsFollowTheStateOfTheirDataSet) {
    // The order gives the columns of the table below, and kStates, being last, is both their
    // number and the end of the loop.
    enum State { Missing, Closed, Empty, Rows, Editing, Inserting, kStates };
    struct Row {
        const char* button;
        std::array<bool, kStates> enabled;  // Missing Closed Empty Rows Editing Inserting
    };
    // Add and Edit need an open dataset at rest, even one without rows. Save and Cancel need an
    // edit or insert under way. Delete and the moves need a row and no edit. Two spellings and any
    // letter case reach the same rule, and a button that names an unknown dataset is switched off.
    const std::vector<Row> table = {
        {"btnAdd_db", {0, 0, 1, 1, 0, 0}},    {"btn_Add_db", {0, 0, 1, 1, 0, 0}},
        {"BTNADD_DB", {0, 0, 1, 1, 0, 0}},    {"btnEdit_db", {0, 0, 1, 1, 0, 0}},
        {"btn_Edit_db", {0, 0, 1, 1, 0, 0}},  {"btnSave_db", {0, 0, 0, 0, 1, 1}},
        {"btn_Save_db", {0, 0, 0, 0, 1, 1}},  {"btnsave_DB", {0, 0, 0, 0, 1, 1}},
        {"btnCancel_db", {0, 0, 0, 0, 1, 1}}, {"btn_Cancel_db", {0, 0, 0, 0, 1, 1}},
        {"btnDel_db", {0, 0, 0, 1, 0, 0}},    {"btn_Del_db", {0, 0, 0, 1, 0, 0}},
        {"btnFirst_db", {0, 0, 0, 1, 0, 0}},  {"btnPrior_db", {0, 0, 0, 1, 0, 0}},
        {"btnNext_db", {0, 0, 0, 1, 0, 0}},   {"btnLast_db", {0, 0, 0, 1, 0, 0}},
        {"btnSave_db9", {0, 0, 0, 0, 0, 0}},  // names a dataset the form lacks
    };
    // Names the frame leaves alone: no "_db", or a prefix with no second spelling.
    const std::vector<std::string> untouched = {"btnAdd_Dataset1", "btnSave_xdb", "btn_First_db",
                                                "btnClose"};

    library::Tr27AdoConnection session(info());
    session.Open();
    test::RecordingPresenter presenter;
    for (int state = Missing; state < kStates; ++state) {
        SCOPED_TRACE(state);
        ScreenForm form("Screen");
        std::vector<ui::Button*> buttons, others;
        for (auto& row : table) buttons.push_back(&form.Add<ui::Button>(row.button));
        for (auto& name : untouched) others.push_back(&form.Add<ui::Button>(name));
        // A reference to the form's own slot, so the assignment below gives the dataset to the
        // form. In the Missing state the slot stays empty.
        auto& db = form.NamedDataSet("db");
        if (state != Missing) {
            db = std::make_unique<library::Tr58ADODataSet>(&session);
            // No item has a negative number, so this opens correctly and holds no rows, which
            // differs from a dataset that is closed.
            db->CommandText = state == Empty ? "SELECT * FROM Frame_Items WHERE Item_id < 0"
                                             : "SELECT * FROM Frame_Items ORDER BY Item_id";
            if (state != Closed) db->Open();
            if (state == Editing) db->Edit();
            if (state == Inserting) db->Insert();
        }
        // Run from both starting positions: the known buttons must end up the same either way, and
        // the untouched ones must keep whatever they had. With a single start, a button that was
        // never set could pass by luck.
        for (bool before : {false, true}) {
            for (auto* b : buttons) b->SetEnabled(before);
            for (auto* b : others) b->SetEnabled(before);
            UpdateNavButtons(form);
            for (std::size_t i = 0; i < table.size(); ++i) {
                EXPECT_EQ(buttons[i]->Enabled(), table[i].enabled[state]) << table[i].button;
            }
            for (auto* b : others) EXPECT_EQ(b->Enabled(), before) << b->Name();
        }
    }
}

TEST_P(ScreenFrameTest, DeleteOfAnEmptyDataSetIsOfferedOnceARecordIsPosted) {
    library::Tr27AdoConnection session(info());
    session.Open();
    test::RecordingPresenter presenter;
    ScreenForm form("Screen");
    auto& del = form.Add<ui::Button>("btnDel_db1");
    auto& save = form.Add<ui::Button>("btnSave_db1");
    // The name is given with blanks and capitals, yet the buttons ending in _db1 have to find it,
    // so dataset names are trimmed and compared without case.
    auto& db1 = form.NamedDataSet(" DB1 ");
    db1 = std::make_unique<library::Tr58ADODataSet>(&session);
    // The demo rows have small numbers, so the set begins empty and a record numbered 101 would
    // belong to it.
    db1->CommandText = "SELECT * FROM Frame_Items WHERE Item_id > 100";
    db1->Open();
    UpdateNavButtons(form);
    EXPECT_FALSE(del.Enabled());
    EXPECT_FALSE(save.Enabled());
    // A record being typed is not yet a row that could be deleted, so Delete stays off until it is
    // posted.
    db1->Insert();
    UpdateNavButtons(form);
    EXPECT_FALSE(del.Enabled());
    EXPECT_TRUE(save.Enabled());
    db1->FieldByName("Item_id").SetAsInteger(101);
    db1->FieldByName("Name_e").SetAsString("New");
    db1->Post();
    // The buttons follow the dataset only when this is called; posting alone changes none of them
    // in this bare form.
    UpdateNavButtons(form);
    EXPECT_TRUE(del.Enabled());
    EXPECT_FALSE(save.Enabled());
}

// ---- delete confirmation ----

TEST_P(ScreenFrameTest, DeleteAsksAndRemovesOnlyTheRecordItAskedAbout) {
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    ASSERT_TRUE(page.HasForm("FrameDemo"));
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad");
    page.Click("FrameDemo", "btnNext_db");
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Saeed");

    // The click only asks. The delete itself runs when the answer comes in, in a later request.
    page.Click("FrameDemo", "btn_Del_db");
    auto question = page.Dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ((*question)["text"], "This record will be deleted ");
    EXPECT_EQ((*question)["icon"], "question");
    // Refusing must change nothing, neither the table nor the current record.
    page.Answer("no");
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Saeed");

    // While the question waits the user cannot move to another record.
    page.Click("FrameDemo", "btn_Del_db");
    ASSERT_TRUE(page.Dialog());
    // The clicks behind the question are turned away with 403, so the answer always concerns the
    // record that was current when it was asked.
    EXPECT_EQ(page.Click("FrameDemo", "btnNext_db").status, 403);
    EXPECT_EQ(page.Click("FrameDemo", "btnFirst_db").status, 403);
    page.Answer("yes");
    EXPECT_EQ(count(), 2);
    // Checks which record went, not just how many; the screen then moves on to the one that
    // followed, Laila.
    EXPECT_EQ(count("Item_id = 2"), 0);
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Laila");

    // The dataset's own refusal stands: nothing is deleted and nothing more is said.
    demo(page).db->AllowDel = false;
    page.Click("FrameDemo", "btn_Del_db");
    page.Answer("yes");
    // With AllowDel off the answer "yes" has no effect, and the refusal brings no message of its
    // own.
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(page.TakeMessageTexts().empty());
}

TEST_P(ScreenFrameTest, DeleteQuestionInArabic) {
    http::HeadlessDriver page(*sessions, "10.0.0.9");
    page.Click("MainForm", "btnItems");
    EXPECT_EQ(page.Text("FrameDemo", "edName_a"), "أحمد");
    page.Click("FrameDemo", "btn_Del_db");
    auto question = page.Dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ((*question)["text"], "سيتم حذف هذا السجل ");
    // The dialog carries its reading direction along with the Arabic text.
    EXPECT_TRUE((*question)["rtl"].get<bool>());
    page.Answer("yes");
    EXPECT_EQ(count("Item_id = 1"), 0);
}

// ---- openers ----

TEST_P(ScreenFrameTest, OpenersRefuseWithoutBranchRightOrUser) {
    const std::string noRight = "You do not have permission to do this task";
    // One login and one way of opening, with what should come of it. A check set to Message speaks
    // when it refuses, Silent refuses without a word, and None does not check.
    struct Case {
        const char* what;
        bool loggedIn;
        std::int32_t branch;
        bool canOpen;
        OpenerCheck branchCheck;
        OpenerCheck rightCheck;
        bool arabic;
        bool opens;
        std::vector<std::string> messages;
    };
    using enum OpenerCheck;
    // A missing login is answered with the same words as a missing right. The last case shows that
    // a screen opened with None for the branch does open without one.
    const std::vector<Case> cases = {
        {"everything given", true, 1, true, Message, Message, false, true, {}},
        // (nobody has chosen a branch either: the branch is not asked for)
        {"nobody logged in", false, 0, true, None, Message, false, false, {noRight}},
        {"nobody logged in, silently", false, 0, true, None, Silent, false, false, {}},
        {"no right", true, 1, false, Message, Message, false, false, {noRight}},
        {"no right, Arabic",
         true,
         1,
         false,
         Message,
         Message,
         true,
         false,
         {"ليس لديك الصلاحية لعمل هذه الوظيفة"}},
        {"no right, silently", true, 1, false, Message, Silent, false, false, {}},
        {"no branch", true, 0, true, Message, Message, false, false, {"Please Select Branch"}},
        {"no branch, Arabic",
         true,
         0,
         true,
         Message,
         Message,
         true,
         false,
         {"لم يتم اختيار الفرع"}},
        {"no branch, silently", true, 0, true, Silent, Message, false, false, {}},
        {"no branch and none needed", true, 0, true, None, Message, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first, so that a case without a login does not inherit the user of the case
        // before.
        h.user.reset();
        if (c.loggedIn) {
            h.user =
                test::TestUser{.branch = c.branch, .rights = {{TFrameDemo::kScreenKey, c.canOpen}}};
        }
        branchCheck = c.branchCheck;
        rightCheck = c.rightCheck;
        // A new page for each case gives a new session, which takes its user, branch and language
        // from what was just set.
        http::HeadlessDriver page(*sessions, c.arabic ? "10.0.0.9" : "10.0.0.5");
        // A refusal is an ordinary answer to the click, not a failed request.
        EXPECT_EQ(page.Click("MainForm", "btnItems").status, 200);
        EXPECT_EQ(page.HasForm("FrameDemo"), c.opens);
        // Asked on the server side too: a refused screen must not exist in the session, hidden or
        // half built.
        EXPECT_EQ(page.CurrentSession().FindForm<TFrameDemo>() != nullptr, c.opens);
        EXPECT_EQ(page.TakeMessageTexts(), c.messages);
    }
}

TEST_P(ScreenFrameTest, AListOpenedTwiceIsBroughtToTheFront) {
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    page.Click("FrameDemo", "btnNext_db");
    // The address is kept to compare instances, since a second screen could look the same on the
    // page.
    auto* first = &demo(page);
    auto reply = page.Click("MainForm", "btnItems");
    EXPECT_EQ(&demo(page), first);
    EXPECT_EQ(page.OpenForms(), (std::vector<std::string>{"MainForm", "FrameDemo"}));
    bool front = false;
    // The reply is a list of operations for the browser; one of them has to raise the existing
    // form.
    for (auto& op : reply.body["ops"]) front = front || op["op"] == "front";
    EXPECT_TRUE(front);
    // Still the same instance, on the same record.
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Saeed");
}

TEST_P(ScreenFrameTest, AModalOpenerPassesTheResultToItsCallback) {
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnPick");
    ASSERT_TRUE(page.HasForm("PickDemo"));
    // The text comes from the preparing callback, which has therefore run before the form reached
    // the page.
    EXPECT_EQ(page.Text("PickDemo", "edChoice"), "#1");
    page.Type("PickDemo", "edChoice", "Laila");
    page.Click("PickDemo", "btnOk");
    EXPECT_FALSE(page.HasForm("PickDemo"));
    // OK reports 1, followed by the text typed by the user. The callback could still read the form
    // although it has left the page.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "1:Laila");
    // A new instance after the first one closed; Cancel reports 2.
    page.Click("MainForm", "btnPick");
    EXPECT_EQ(page.Text("PickDemo", "edChoice"), "#1");
    // Closing the window counts as Cancel, so the callback runs here too and the caller is not
    // left waiting.
    page.CloseForm("PickDemo");
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "2:#1");
}

// ---- OpenDataSet ----

TEST_P(ScreenFrameTest, AFailedOpenIsToldPlainlyLoggedInFullAndLeavesTheScreenUsable) {
    http::HeadlessDriver page(*sessions);
    auto reply = page.Click("MainForm", "btnBroken");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{"The data could not be opened."});
    // Nothing of the SQL or the engine's words reaches the browser.
    EXPECT_EQ(reply.body.dump().find("No_Such_Table"), std::string::npos);
    // What the user is spared is kept here: the name of the opener, the screen's key and the full
    // statement.
    std::string log = appLog();
    EXPECT_NE(log.find("OpenDataSet(Frame_Demo):"), std::string::npos) << log;
    // Line breaks inside an entry are written as the characters \x0D\x0A, so one entry stays on
    // one line; the real line break at the end closes it.
    EXPECT_NE(log.find("\\x0D\\x0ASELECT Item_id, Name_e FROM No_Such_Table\r\n"), std::string::npos)
        << log;

    // The screen stays: no dataset, so its buttons are off and its edits empty.
    ASSERT_TRUE(page.HasForm("FrameDemo"));
    // A failed open removes the dataset and does not keep the earlier one, so the screen cannot
    // show old rows as if they were the new ones.
    EXPECT_EQ(demo(page).db, nullptr);
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "");
    EXPECT_FALSE(page.Props("FrameDemo", "btnNext_db")["enabled"].get<bool>());
    EXPECT_FALSE(page.Props("FrameDemo", "btnAdd_db")["enabled"].get<bool>());
    // Typing into an edit of the missing dataset changes nothing and says nothing.
    page.Type("FrameDemo", "edName_e", "Lost");
    // Leaving the edit normally writes to its field. With no dataset behind it the typed text is
    // dropped and the edit shows empty again.
    EXPECT_EQ(page.Fire("FrameDemo", "edName_e", "change").status, 200);
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "");
    EXPECT_TRUE(page.TakeMessageTexts().empty());
    // The other controls still work, and the screen opens its data again.
    page.Type("FrameDemo", "edFind", "Sa");
    // The search reads its own list from the database, so it works although the screen's dataset
    // is missing.
    page.Click("FrameDemo", "btnFind");
    EXPECT_EQ(page.Text("FrameDemo", "cbFound"), "2: Saeed");
    page.Click("FrameDemo", "btnRefresh");
    // The refresh builds the dataset anew from the screen's own query, after which the bound edits
    // and the buttons come back without reopening the form.
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad");
    EXPECT_TRUE(page.Props("FrameDemo", "btnNext_db")["enabled"].get<bool>());
    page.Click("FrameDemo", "btnClose");
    EXPECT_FALSE(page.HasForm("FrameDemo"));
}

TEST_P(ScreenFrameTest, AnErrorAboutAFieldOrAControlFocusesItOnceClosed) {
    // The field and the control lead to the same kind of result: a field is traced to the edit
    // bound to it, here Name_e to edName_e.
    struct Case {
        const char* button;
        const char* focused;
    } cases[] = {{"btnErrorField", "edName_e"},
                 {"btnErrorControl", "edStart_date"},
                 {"btnErrorFieldAbort", "edName_e"},
                 {"btnErrorControlAbort", "edStart_date"}};
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    ASSERT_TRUE(page.HasForm("FrameDemo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        page.Click("MainForm", c.button);
        ASSERT_TRUE(page.Dialog());
        // The cases alternate between the two edits, so the focus left by the case before cannot
        // be mistaken for this one.
        EXPECT_NE(page.LastFocus(), c.focused) << "not before the message is closed";
        page.Answer("ok");
        EXPECT_FALSE(page.Dialog());
        EXPECT_EQ(page.LastFocus(), c.focused);
        // One message per error: the aborting kinds must not be reported a second time by whoever
        // catches the abort.
        EXPECT_TRUE(page.TakeMessageTexts().empty());
    }
}

TEST_P(ScreenFrameTest, EveryOtherOpenOfDataFailsTheSameWay) {
    // Each way of opening logs under its own name. The combo's entry carries no screen or dataset.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"btnBrokenServer", "OpenServerDataSet(qrySettings):"},
        {"btnBrokenList", "OpenListDataSet(MainForm):"},
        {"btnBrokenCombo", "OpenRecordset:"},
    };
    http::HeadlessDriver page(*sessions);
    for (const auto& [button, logged] : cases) {
        SCOPED_TRACE(button);
        auto reply = page.Click("MainForm", button);
        EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{"The data could not be opened."});
        EXPECT_EQ(reply.body.dump().find("No_Such_Table"), std::string::npos);
        std::string log = appLog();
        // The log grows from case to case, so the statement is searched from this entry on and not
        // from the start.
        auto at = log.find(logged);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find("\\x0D\\x0ASELECT * FROM No_Such_Table\r\n", at), std::string::npos);
    }
    // A combo whose list cannot be read offers nothing rather than a stale list.
    EXPECT_EQ(page.Props("MainForm", "cbBroken")["items"], ui::Json::array());
}

TEST_P(ScreenFrameTest, NothingOpensWhileTheSessionHasNoConnection) {
    // Taken away before the page is opened, since a session receives its database when it starts.
    h.database.reset();
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    ASSERT_TRUE(page.HasForm("FrameDemo"));
    // The dataset exists but is closed, unlike after a failed open, where there is none. Waiting
    // for a connection is not an error, so nothing is said.
    EXPECT_EQ(demo(page).db->Active(), false);
    EXPECT_TRUE(page.TakeMessageTexts().empty());
    EXPECT_FALSE(page.Props("FrameDemo", "btnAdd_db")["enabled"].get<bool>());
}

// ---- data-aware edits ----

TEST_P(ScreenFrameTest, TypedValuesGoThroughTheFieldsIntoTheRecord) {
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad");
    // The field holds 20240305 as a number and shows it as day, month, year without leading zeros.
    EXPECT_EQ(page.Text("FrameDemo", "edStart_date"), "5-3-2024");
    EXPECT_EQ(page.Text("FrameDemo", "cbKind"), "Car");

    // Leaving an edit writes its field at once and starts the edit of the record.
    page.Type("FrameDemo", "edName_e", "Ahmad Ali");
    // Typing alone stays in the browser's edit; the change event stands for leaving it, and that
    // is when the field is written.
    page.Fire("FrameDemo", "edName_e", "change");
    EXPECT_EQ(demo(page).db->State(), library::dsEdit);
    EXPECT_TRUE(page.Props("FrameDemo", "btn_Save_db")["enabled"].get<bool>());
    page.Click("FrameDemo", "btn_Save_db");
    EXPECT_EQ(stored("Name_e", 1).asText(), "Ahmad Ali");
    EXPECT_FALSE(page.Props("FrameDemo", "btn_Save_db")["enabled"].get<bool>());

    // A date the field refuses is told, stays in the edit to be corrected, and is not saved.
    page.Type("FrameDemo", "edStart_date", "31/2/2024");
    page.Fire("FrameDemo", "edStart_date", "change");
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{"Invalid date value."});
    // The refused text stays visible while the field keeps its old value, so the user can correct
    // what was typed.
    EXPECT_EQ(page.Text("FrameDemo", "edStart_date"), "31/2/2024");
    page.Click("FrameDemo", "btn_Save_db");
    // Save tries the edits again, meets the same bad date and stops before anything is written.
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{"Invalid date value."});
    EXPECT_EQ(stored("Start_date", 1).asInt(), 20240305);
    page.Click("FrameDemo", "btnCancel_db");
    EXPECT_EQ(page.Text("FrameDemo", "edStart_date"), "5-3-2024");
    // Cancel goes back to the last saved state, and the new name had been saved before the bad
    // date was typed.
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad Ali");

    // A value typed without leaving the edit is not lost by moving on: it is saved first.
    page.Type("FrameDemo", "edName_e", "Ahmad");
    // No change event was sent here. The move has to collect the typed text itself and post it
    // before leaving the record.
    page.Click("FrameDemo", "btnNext_db");
    EXPECT_EQ(stored("Name_e", 1).asText(), "Ahmad");
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Saeed");

    // A new record: every value typed is written when Save is clicked.
    page.Click("FrameDemo", "btnAdd_db");
    EXPECT_TRUE(page.Props("FrameDemo", "btn_Save_db")["enabled"].get<bool>());
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "");
    // A new record has no kind yet, which shows as no selection and not as the first entry.
    EXPECT_EQ(page.Props("FrameDemo", "cbKind")["index"], -1);
    page.Type("FrameDemo", "edItem_id", "4");
    page.Type("FrameDemo", "edName_e", "Omar");
    page.Type("FrameDemo", "edName_a", "عمر");
    page.Type("FrameDemo", "edStart_date", "7/1/2025");
    // Position 2 is the third entry, whose key is 12. The record must receive the key, as checked
    // below, and not the position.
    page.Select("FrameDemo", "cbKind", 2);
    page.Click("FrameDemo", "btn_Save_db");
    EXPECT_TRUE(page.TakeMessageTexts().empty());
    EXPECT_EQ(stored("Name_e", 4).asText(), "Omar");
    EXPECT_EQ(stored("Name_a", 4).asText(), "عمر");
    // 7/1/2025 is read with the day first and stored as 20250107. The screen then shows it in its
    // own form, with dashes.
    EXPECT_EQ(stored("Start_date", 4).asInt(), 20250107);
    EXPECT_EQ(stored("Kind_id", 4).asInt(), 12);
    EXPECT_EQ(page.Text("FrameDemo", "edStart_date"), "7-1-2025");
    EXPECT_EQ(page.Text("FrameDemo", "cbKind"), "Main branch");
}

TEST_P(ScreenFrameTest, ARefusedEditGivesTheFieldsValueBack) {
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    // Set on the dataset itself, so the refusal comes from below the frame and not from the user's
    // rights.
    demo(page).db->AllowEdit = false;
    page.Type("FrameDemo", "edName_e", "Changed");
    page.Fire("FrameDemo", "edName_e", "change");
    // The edit must not go on showing a text that the record never took, so the field's value is
    // put back.
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad");
    EXPECT_EQ(demo(page).db->State(), library::dsBrowse);
    page.Select("FrameDemo", "cbKind", 1);
    // The combo follows the same rule: its selection returns to the entry for the stored key.
    page.Fire("FrameDemo", "cbKind", "change");
    EXPECT_EQ(page.Text("FrameDemo", "cbKind"), "Car");
    EXPECT_EQ(stored("Name_e", 1).asText(), "Ahmad");
    EXPECT_EQ(stored("Kind_id", 1).asInt(), 1);
}

TEST_P(ScreenFrameTest, ALookupComboShowsAndWritesTheKeyOfItsRow) {
    http::HeadlessDriver page(*sessions, "10.0.0.9");
    page.Click("MainForm", "btnItems");
    // The entries follow the language while their keys stay the same, so the stored number does
    // not depend on who chose it.
    EXPECT_EQ(page.Props("FrameDemo", "cbKind")["items"],
              (ui::Json{"سيارة", "حافلة", "الفرع الرئيسي"}));
    EXPECT_EQ(page.Text("FrameDemo", "cbKind"), "سيارة");
    page.Click("FrameDemo", "btnLast_db");
    EXPECT_EQ(page.Props("FrameDemo", "cbKind")["index"], -1);  // no kind yet
    page.Select("FrameDemo", "cbKind", 2);
    page.Fire("FrameDemo", "cbKind", "change");
    page.Click("FrameDemo", "btn_Save_db");
    // The third entry again stands for key 12, now written from an Arabic screen.
    EXPECT_EQ(stored("Kind_id", 3).asInt(), 12);
    EXPECT_EQ(page.Text("FrameDemo", "cbKind"), "الفرع الرئيسي");
}

// ---- combos filled from SQL ----

TEST_P(ScreenFrameTest, CombosHoldKeyAndNameAndTypedTextStaysAParameter) {
    struct Case {
        const char* address;
        const char* typed;
        std::vector<std::string> items;
    };
    // The typed text is looked for anywhere inside the name, in the column of the session's
    // language: "ee" finds Saeed, and the Arabic letter finds two names. Quotes, percent signs and
    // SQL words are plain text to search for, and here they match no name.
    const std::vector<Case> cases = {
        {"10.0.0.5", "a", {"1: Ahmad", "2: Saeed", "3: Laila"}},
        {"10.0.0.5", "ee", {"2: Saeed"}},
        {"10.0.0.9", "ي", {"2: سعيد", "3: ليلى"}},
        {"10.0.0.5", "x' OR '1'='1", {}},
        {"10.0.0.5", "%' --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        http::HeadlessDriver page(*sessions, c.address);
        page.Click("MainForm", "btnItems");
        page.Type("FrameDemo", "edFind", c.typed);
        page.Click("FrameDemo", "btnFind");
        std::vector<std::string> items = page.Props("FrameDemo", "cbFound")["items"];
        EXPECT_EQ(items, c.items);
        EXPECT_TRUE(page.TakeMessageTexts().empty());
    }
    // None of the searches changed the table.
    EXPECT_EQ(count(), 3);

    // The key before ":" moves the screen to that record.
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    page.Type("FrameDemo", "edFind", "a");
    page.Click("FrameDemo", "btnFind");
    // Position 2 is "3: Laila", so the jump goes to item 3.
    page.Select("FrameDemo", "cbFound", 2);
    page.Click("FrameDemo", "btnJump");
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Laila");
}

// ---- the failure boundary of writes ----

const std::string kTakenEn = "Someone else has taken this number or this record. Please try again.";
// These texts are the whole of what a user learns about a failed write. The first pair invites
// another try, the second only states the result.
const std::string kTakenAr = "قام مستخدم آخر بأخذ هذا الرقم أو هذا السجل. يرجى المحاولة مرة أخرى.";
const std::string kNotSavedEn = "The data could not be saved.";
const std::string kNotSavedAr = "تعذر حفظ البيانات.";

TEST_P(ScreenFrameTest, AFailedOperationIsToldPlainlyLoggedAndLeavesNothing) {
    using Kind = db::DbError::Kind;
    struct Case {
        Kind kind;
        std::string english;
        std::string arabic;
    };
    // A clash with another user, whether over a number or over a lock, may go away on a second
    // try, so these two kinds share the first message. The remaining kinds get the second.
    const std::vector<Case> cases = {
        {Kind::UniqueViolation, kTakenEn, kTakenAr},
        {Kind::Busy, kTakenEn, kTakenAr},
        {Kind::ConnectionLost, kNotSavedEn, kNotSavedAr},
        {Kind::ConstraintViolation, kNotSavedEn, kNotSavedAr},
        {Kind::Other, kNotSavedEn, kNotSavedAr},
    };
    for (const auto& c : cases) {
        for (bool arabic : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + (arabic ? " ar" : " en"));
            // Holds the current case by reference and is cleared before the loop moves on. The
            // line break in the message is there to see how the log writes it.
            operationFails = [&c] {
                throw db::DbError(c.kind, "engine words\nFrame_Items.Item_id");
            };
            http::HeadlessDriver page(*sessions, arabic ? "10.0.0.9" : "10.0.0.5");
            auto reply = page.Click("MainForm", "btnOperation");
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{arabic ? c.arabic : c.english});
            // Searched in the whole reply and not just in the dialog, so the words cannot hide in
            // another part of it.
            EXPECT_EQ(reply.body.dump().find("engine words"), std::string::npos);
            // The handler stopped at the boundary, and the row it wrote was rolled back.
            EXPECT_EQ(page.Text("MainForm", "lblResult"), "");
            // The insert had been executed before the hook threw, so a count of zero proves the
            // rollback.
            EXPECT_EQ(count("Item_id = 9"), 0);
            // The entry holds the operation's key, the engine's words with the line break written
            // out, then the statement given to RunOperation.
            EXPECT_NE(appLog().find("RunOperation(Frame_Demo):engine words\\x0AFrame_Items.Item_id"
                                    "\\x0D\\x0AINSERT INTO Frame_Items (Item_id, Name_e) VALUES "
                                    "(9, 'Nine')\r\n"),
                      std::string::npos)
                << appLog();
            // The same session goes on working.
            operationFails = nullptr;
            // Clicked on the same page, which shows that the failure left neither an open
            // transaction nor a blocked session behind.
            page.Click("MainForm", "btnOperation");
            EXPECT_TRUE(page.TakeMessageTexts().empty());
            EXPECT_EQ(page.Text("MainForm", "lblResult"), "saved");
            EXPECT_EQ(count("Item_id = 9"), 1);
            // Item 9 has to be free again, or the next round would fail on its insert and never
            // reach the hook.
            conn().execute("DELETE FROM Frame_Items WHERE Item_id = 9");
        }
    }

    // A refusal of our own passes untouched: said once by whoever refused, not logged.
    const auto logBefore = appLog();
    // Abort ends an operation that has already been explained to the user, so the boundary rolls
    // back but adds neither a message nor a log entry.
    operationFails = [] { Abort(); };
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnOperation");
    EXPECT_TRUE(page.TakeMessageTexts().empty());
    EXPECT_EQ(count("Item_id = 9"), 0);
    // Compared as a whole with the log taken before, so an extra entry of any wording would be
    // noticed.
    EXPECT_EQ(appLog(), logBefore);
}

TEST_P(ScreenFrameTest, AFailedSaveOnTheFrameIsToldPlainlyAndCanBeCorrected) {
    struct Case {
        const char* typedId;
        bool arabic;
        std::string message;
        std::string logged;  // the engine's words, which only the log holds
    };
    // The two engines word the same refusal differently, so the text expected in the log depends
    // on the engine under test.
    const bool file = GetParam() == db::Engine::File;
    // Number 1 is already taken and gives the message about another user. Number 0 breaks a check
    // of the table and gives the general one.
    const std::vector<Case> cases = {
        {"1", false, kTakenEn,
         file ? "UNIQUE constraint failed: Frame_Items.Item_id" : "duplicate key"},
        {"1", true, kTakenAr,
         file ? "UNIQUE constraint failed: Frame_Items.Item_id" : "duplicate key"},
        {"0", false, kNotSavedEn, file ? "CHECK constraint failed" : "check constraint"},
        {"0", true, kNotSavedAr, file ? "CHECK constraint failed" : "check constraint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typedId) + (c.arabic ? " ar" : " en"));
        http::HeadlessDriver page(*sessions, c.arabic ? "10.0.0.9" : "10.0.0.5");
        page.Click("MainForm", "btnItems");
        page.Click("FrameDemo", "btnAdd_db");
        page.Type("FrameDemo", "edItem_id", c.typedId);
        page.Type("FrameDemo", "edName_e", "Omar");
        auto reply = page.Click("FrameDemo", "btn_Save_db");
        EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{c.message});
        // Words that either engine would use, including the table's name, must not reach the
        // browser.
        for (const char* engineWord : {"constraint", "Frame_Items", "duplicate"}) {
            EXPECT_EQ(reply.body.dump().find(engineWord), std::string::npos) << engineWord;
        }
        std::string log = appLog();
        // Searched from the end, because earlier cases have left similar entries in the same log.
        auto at = log.rfind("RunOperation(Frame_Demo):");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(c.logged, at), std::string::npos) << log.substr(at);
        EXPECT_EQ(count(), 3);
        EXPECT_EQ(stored("Name_e", 1).asText(), "Ahmad");

        // The new record waits, with what was typed, to be corrected and saved again.
        EXPECT_EQ(demo(page).db->State(), library::dsInsert);
        EXPECT_EQ(page.Text("FrameDemo", "edItem_id"), c.typedId);
        EXPECT_TRUE(page.Props("FrameDemo", "btn_Save_db")["enabled"].get<bool>());
        page.Type("FrameDemo", "edItem_id", "4");
        page.Click("FrameDemo", "btn_Save_db");
        EXPECT_TRUE(page.TakeMessageTexts().empty());
        EXPECT_EQ(stored("Name_e", 4).asText(), "Omar");
        EXPECT_EQ(demo(page).db->State(), library::dsBrowse);
        // Removes the saved record so that the next case again starts from three rows with number
        // 4 free.
        conn().execute("DELETE FROM Frame_Items WHERE Item_id = 4");
    }
}

TEST_P(ScreenFrameTest, DeleteCancelAndSavingMovesGoThroughTheSameBoundary) {
    using Kind = db::DbError::Kind;
    http::HeadlessDriver page(*sessions);
    page.Click("MainForm", "btnItems");
    // Refers into the open screen, so the hooks set below act on the dataset that the buttons use.
    // It is valid as long as the screen keeps this dataset.
    auto& db = *demo(page).db;

    // A delete the database refuses leaves the record, current and browsing.
    db.BeforeDelete = [](library::DataSet&) {
        throw db::DbError(Kind::Busy, "database is locked");
    };
    // The hook throws what an engine would throw on a lock, at the moment of the delete, so no
    // second user is needed.
    page.Click("FrameDemo", "btn_Del_db");
    page.Answer("yes");
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{kTakenEn});
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(page.Text("FrameDemo", "edName_e"), "Ahmad");
    EXPECT_TRUE(page.Props("FrameDemo", "btn_Del_db")["enabled"].get<bool>());
    // Taken out again, or the hook would go on failing later steps.
    db.BeforeDelete = nullptr;

    // A cancel that fails leaves the edit open, to be cancelled again.
    page.Click("FrameDemo", "btnEdit_db");
    db.BeforeCancel = [](library::DataSet&) {
        throw db::DbError(Kind::ConnectionLost, "server closed the connection");
    };
    page.Click("FrameDemo", "btnCancel_db");
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{kNotSavedEn});
    // The dataset must not claim to be browsing when the cancel did not go through; the second try
    // then succeeds.
    EXPECT_EQ(db.State(), library::dsEdit);
    db.BeforeCancel = nullptr;
    page.Click("FrameDemo", "btnCancel_db");
    EXPECT_EQ(db.State(), library::dsBrowse);

    // A move that saves the typed value first fails as a save does, and does not move.
    page.Type("FrameDemo", "edItem_id", "2");
    // Record 1 now carries the number of record 2. The move has to post it first, the unique key
    // refuses, and so the move does not happen.
    page.Click("FrameDemo", "btnNext_db");
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{kTakenEn});
    EXPECT_EQ(db.State(), library::dsEdit);
    // Still on the first record, with the edit open, so the typed number can be corrected.
    EXPECT_EQ(db.RecNo(), 1);
    EXPECT_EQ(stored("Name_e", 2).asText(), "Saeed");
    EXPECT_EQ(count(), 3);

    std::string log = appLog();
    // For the dataset's own operations the statement in the log is the query the dataset was
    // opened with.
    for (const char* logged :
         {"RunOperation(Frame_Demo):database is locked\\x0D\\x0ASELECT Item_id",
          "RunOperation(Frame_Demo):server closed the connection\\x0D\\x0ASELECT Item_id"}) {
        EXPECT_NE(log.find(logged), std::string::npos) << logged << "\n" << log;
    }
}

// ---- rights in the frame ----

TEST_P(ScreenFrameTest, TheFramesButtonsActOnlyWithTheirRight) {
    const std::string noRight = "You do not have permission to do this task";
    using Page = http::HeadlessDriver;
    // Add, edit and del are the rights at login. The steps may change them later, and the last
    // fields describe what must be left afterwards.
    struct Case {
        const char* what;
        bool add, edit, del;
        std::function<void(Page&)> steps;
        bool refused;
        library::TDataSetState state;  // of the dataset afterwards
        std::int64_t rows;
        const char* firstName;  // stored for item 1
    };
    // Each helper stops before saving, so a case can take the rights away between typing and Save.
    auto typeNew = [](Page& p) {
        p.Click("FrameDemo", "btnAdd_db");
        p.Type("FrameDemo", "edItem_id", "4");
        p.Type("FrameDemo", "edName_e", "Omar");
    };
    auto typeEdit = [](Page& p) {
        p.Click("FrameDemo", "btnEdit_db");
        p.Type("FrameDemo", "edName_e", "Changed");
    };
    auto save = [](Page& p) { p.Click("FrameDemo", "btn_Save_db"); };
    auto del = [](Page& p) {
        p.Click("FrameDemo", "btn_Del_db");
        // Without the right there is no question, so an answer is given only when one was asked.
        if (p.Dialog()) p.Answer("yes");
    };
    // Rights taken away while the screen is open, as another login of the user would leave
    // them; the frame reads them at each click.
    auto revoke = [this](Page& p) {
        // Replaces the user's entry for this screen in the running session. The right to open
        // stays and the others go.
        module(p).Rights[0] = {TFrameDemo::kScreenKey, "", "", true, false, false, false};
    };
    using enum library::TDataSetState;
    // Rights are checked at the button and again at the save. An edit can begin by typing alone,
    // without the Edit button, and a move can save what was typed; both need the Edit right when
    // they write. After a refusal the dataset stays as it was. Moving without typing needs no
    // right, and a screen with an empty key is refused even with full rights.
    const std::vector<Case> cases = {
        {"add", 1, 0, 0, [](Page& p) { p.Click("FrameDemo", "btnAdd_db"); }, false, dsInsert, 3,
         "Ahmad"},
        {"add refused", 0, 1, 1, [](Page& p) { p.Click("FrameDemo", "btnAdd_db"); }, true, dsBrowse,
         3, "Ahmad"},
        {"edit", 0, 1, 0, [](Page& p) { p.Click("FrameDemo", "btnEdit_db"); }, false, dsEdit, 3,
         "Ahmad"},
        {"edit refused", 1, 0, 1, [](Page& p) { p.Click("FrameDemo", "btnEdit_db"); }, true,
         dsBrowse, 3, "Ahmad"},
        {"save new", 1, 0, 0,
         [&](Page& p) {
             typeNew(p);
             save(p);
         },
         false, dsBrowse, 4, "Ahmad"},
        {"save new, Add taken away", 1, 1, 1,
         [&](Page& p) {
             typeNew(p);
             revoke(p);
             save(p);
         },
         true, dsInsert, 3, "Ahmad"},
        {"save edited", 0, 1, 0,
         [&](Page& p) {
             typeEdit(p);
             save(p);
         },
         false, dsBrowse, 3, "Changed"},
        {"save edited, Edit taken away", 1, 1, 1,
         [&](Page& p) {
             typeEdit(p);
             revoke(p);
             save(p);
         },
         true, dsEdit, 3, "Ahmad"},
        {"save of an edit begun by typing", 1, 0, 1,
         [&](Page& p) {
             p.Type("FrameDemo", "edName_e", "Changed");
             p.Fire("FrameDemo", "edName_e", "change");
             save(p);
         },
         true, dsEdit, 3, "Ahmad"},
        {"a move that saves what was typed", 1, 0, 1,
         [](Page& p) {
             p.Type("FrameDemo", "edName_e", "Changed");
             p.Click("FrameDemo", "btnNext_db");
         },
         true, dsEdit, 3, "Ahmad"},
        {"a move without typing needs no right", 0, 0, 0,
         [](Page& p) { p.Click("FrameDemo", "btnNext_db"); }, false, dsBrowse, 3, "Ahmad"},
        {"delete", 0, 0, 1, del, false, dsBrowse, 2, nullptr},
        {"delete refused before the question", 1, 1, 0, del, true, dsBrowse, 3, "Ahmad"},
        {"a screen that does not know its key", 1, 1, 1,
         [&](Page& p) {
             demo(p).SetScreenKey("");
             p.Click("FrameDemo", "btnAdd_db");
         },
         true, dsBrowse, 3, "Ahmad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first true is the right to open the screen, so each case gets as far as the buttons.
        h.user = test::TestUser{.rights = {{TFrameDemo::kScreenKey, true, c.add, c.edit, c.del}}};
        Page page(*sessions);
        page.Click("MainForm", "btnItems");
        ASSERT_TRUE(page.HasForm("FrameDemo"));
        c.steps(page);
        // No question may be left waiting, neither after an answered delete nor after a refused
        // one.
        EXPECT_FALSE(page.Dialog());
        EXPECT_EQ(page.TakeMessageTexts(),
                  c.refused ? std::vector<std::string>{noRight} : std::vector<std::string>{});
        EXPECT_EQ(demo(page).db->State(), c.state);
        EXPECT_EQ(count(), c.rows);
        // Null in the case where item 1 itself is deleted and there is no name to read.
        if (c.firstName) {
            EXPECT_EQ(stored("Name_e", 1).asText(), c.firstName);
        }
        // Whatever was refused can still be let go.
        if (c.state != dsBrowse) page.Click("FrameDemo", "btnCancel_db");
        EXPECT_EQ(demo(page).db->State(), dsBrowse);
        // Several cases write to the table, so the demo rows are rebuilt for the next one.
        conn().execute("DELETE FROM Frame_Items");
        test::CreateFrameDemoRows(conn());
    }
}

TEST_P(ScreenFrameTest, RefusedButtonsSayItInArabicAndCraftedClicksDoNotReachThem) {
    // The right to open and nothing more: the screen is shown, but Add, Edit and Delete are
    // refused.
    h.user = test::TestUser{.rights = {{TFrameDemo::kScreenKey, true, false, false, false}}};
    http::HeadlessDriver page(*sessions, "10.0.0.9");
    page.Click("MainForm", "btnItems");
    page.Click("FrameDemo", "btnAdd_db");
    EXPECT_EQ(page.TakeMessageTexts(), std::vector<std::string>{"ليس لديك الصلاحية لعمل هذه الوظيفة"});
    // Save and Cancel are off while browsing, a hidden Delete cannot be clicked: the
    // dispatcher turns such clicks away before the frame sees them.
    page.CurrentSession().FindForm<TFrameDemo>()->Find<ui::Button>("btn_Del_db")->SetVisible(false);
    for (const char* button : {"btn_Save_db", "btnCancel_db", "btn_Del_db"}) {
        // A status of 403 means the click never became an event, which is why no message about
        // rights appears below.
        EXPECT_EQ(page.Click("FrameDemo", button).status, 403) << button;
    }
    EXPECT_TRUE(page.TakeMessageTexts().empty());
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(demo(page).db->State(), library::dsBrowse);
}

}  // namespace

VELMORA_ON_BOTH_ENGINES(ScreenFrameTest);

namespace {

// ---- without a database ----

TEST(ComboItemValue, IsTheKeyKeptWithTheItemNeverParsedFromItsText) {
    ui::ComboBox combo("cb");
    // Without a selection the value is "0" and not an empty text; the same is given for an entry
    // that has no key.
    EXPECT_EQ(ComboItemValue(combo), "0");
    // The texts are made so that cutting at a colon would go wrong: "A:1: colon in the key" would
    // give "A", and " 7 : padded" would keep its blanks.
    combo.SetItems({"12: Main branch", "3:x:y", "A:1: colon in the key", " 7 : padded"},
                   {"12", "3", "A:1", "7"});
    combo.AddItem("no colon");  // an item without a key
    combo.AddItem("-1: All", "-1");
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "12"}, {1, "3"}, {2, "A:1"}, {3, "7"}, {4, "0"}, {5, "-1"}, {-1, "0"}};
    // Position 4 has no key and -1 selects nothing, so both give "0". Position 5 shows that a
    // negative key is passed through as it stands.
    for (auto& [index, key] : cases) {
        combo.SetItemIndex(index);
        EXPECT_EQ(ComboItemValue(combo), key) << index;
    }
    // New items drop the old keys.
    combo.SetItems({"12: Main branch"});
    combo.SetItemIndex(0);
    // The text still begins with 12, but no key came with it, so a leftover from the old list
    // would show here.
    EXPECT_EQ(ComboItemValue(combo), "0");
    // Keys are matched to entries by position, so a list of another length is refused rather than
    // filled up.
    EXPECT_THROW(combo.SetItems({"1: a", "2: b"}, {"1"}), std::invalid_argument);
}

TEST(BindDBEditsFromHint, BindsOnlyDataAwareEditsWithoutAField) {
    ScreenForm form("Screen");
    auto& byHint = form.Add<DbEdit>("edName", "db");
    byHint.SetHint("Name_e");
    auto& preset = form.Add<DbEdit>("edPreset", "db");
    // A field set in code wins, and the hint beside it is then a real tooltip that has to survive.
    preset.SetDataField("Name_a");
    preset.SetHint("Name_e");
    auto& noHint = form.Add<DbMemo>("meNotes", "db");
    auto& combo = form.Add<DbLookupCombo>("cbKind", "db");
    combo.SetHint("Kind_id");
    auto& plain = form.Add<ui::Edit>("edPlain");
    // An ordinary edit has no data field to fill, so its hint is left alone whatever it says.
    plain.SetHint("Name_e");
    BindDBEditsFromHint(form);
    EXPECT_EQ(byHint.DataField(), "Name_e");
    EXPECT_EQ(preset.DataField(), "Name_a");
    EXPECT_EQ(noHint.DataField(), "");
    EXPECT_EQ(combo.DataField(), "Kind_id");
    EXPECT_EQ(plain.Hint(), "Name_e");
    // A field name taken as the binding is no tooltip; a hint left unused stays one.
    EXPECT_EQ(byHint.Hint(), "");
    EXPECT_EQ(combo.Hint(), "");
    EXPECT_EQ(preset.Hint(), "Name_e");
}

TEST(FindComponentByName, TrimsAndIgnoresCase) {
    ui::Form form("Screen");
    auto& panel = form.Add<ui::Panel>("pnlTop");
    auto& edit = panel.Add<ui::Edit>("edName");
    // A second control with the same name apart from case, placed on the form itself and after the
    // panel.
    auto& twin = form.Add<ui::Edit>("EDNAME");
    // The edit inside the panel is found, not the later twin: the search goes into a container
    // before moving on to what follows it.
    EXPECT_EQ(FindComponentByName(form, "  edname "), &edit);
    EXPECT_EQ(FindComponentByName(form, "pnltop"), &panel);
    // The form is not one of its own components, so its name finds nothing.
    EXPECT_EQ(FindComponentByName(form, "Screen"), nullptr);
    // The name has to match in full; a beginning is not enough.
    EXPECT_EQ(FindComponentByName(form, "edNam"), nullptr);
    EXPECT_EQ(ComponentIndexByName(form, "PNLTOP"), 0);
    EXPECT_EQ(ComponentIndexByName(form, "edName"), 1);
    EXPECT_EQ(ComponentIndexByName(form, "missing"), -1);
    (void)twin;
}

TEST(SetEditsEnabled, EditsBecomeReadOnlyOtherControlsDisabled) {
    ScreenForm form("Screen");
    auto& edit = form.Add<ui::Edit>("edPlain");
    auto& bound = form.Add<DbEdit>("edBound", "db");
    auto& memo = form.Add<ui::Memo>("meNotes");
    auto& button = form.Add<ui::Button>("btnGo");
    auto& combo = form.Add<ui::ComboBox>("cbKind");
    // Passed as base pointers, so the function has to find out for itself which of them are edits.
    // Bound edits and memos count as edits too.
    std::vector<ui::Component*> all = {&edit, &bound, &memo, &button, &combo};
    // Off first and then on again, so the second round shows that the colour, the tab stop and the
    // other settings are really restored.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        SetEditsEnabled(all, enabled);
        for (ui::Edit* e : std::vector<ui::Edit*>{&edit, &bound, &memo}) {
            EXPECT_EQ(e->ReadOnly(), !enabled) << e->Name();
            EXPECT_EQ(e->TabStop(), enabled) << e->Name();
            EXPECT_EQ(e->Color(), enabled ? "#FFFFFF" : "ButtonFace") << e->Name();
            // An edit is made read-only rather than disabled, so it stays enabled in both rounds
            // while buttons and combos are switched off.
            EXPECT_TRUE(e->Enabled()) << e->Name();
        }
        EXPECT_EQ(button.Enabled(), enabled);
        EXPECT_EQ(combo.Enabled(), enabled);
    }
}

// The library's paths point at a folder of our own for the picture tests.
class FramePictures : public ::testing::Test {
  protected:
    // The library paths are global to the process. They are kept here and put back by the
    // destructor, as tests that follow would otherwise look in a deleted folder.
    FramePictures() : saved(library::GetLibraryPaths()) {
        fs::create_directories(tmp / "imgs");
        for (const char* f : {"add.svg", "Next.svg", "Prev.svg", "First.svg", "Last.bmp",
                              "Last.svg", "Delete2.svg", "save.png", "select.svg"}) {
            // The content is the same for every file, even those called bmp and png, because the
            // choice of a picture rests on the file's name and presence.
            std::ofstream(tmp / "imgs" / f) << "<svg/>";
        }
        auto paths = saved;
        // The slash at the end belongs to the path, as file names are appended to it directly.
        paths.AppPath = tmp.path().string() + "/";
        library::SetLibraryPaths(paths);
    }
    ~FramePictures() override { library::SetLibraryPaths(saved); }
    test::TempDir tmp;
    library::LibraryPaths saved;
};

TEST_F(FramePictures, ButtonsGetTheirPictureByNameAndLanguage) {
    struct Case {
        const char* button;
        bool arabic;
        const char* picture;
    };
    // In Arabic the row of records runs from right to left, so Next and Prior, and First and Last,
    // exchange pictures. Last.bmp and Last.svg both exist, which shows the order of preference.
    // btnAddSave matches two rows and takes the later one, while btnAddCancel falls back to
    // add.svg because no cancel picture was created.
    const std::vector<Case> cases = {
        {"btnAdd_db", false, "add.svg"},    {"btn_Add_db", true, "add.svg"},
        {"btnNext_db", false, "Next.svg"},  {"btnNext_db", true, "Prev.svg"},
        {"btnPrior_db", true, "Next.svg"},  {"btn_Prev", false, "Prev.svg"},
        {"btnFirst_db", true, "Last.bmp"},  // the system's own file comes first
        {"btnLast_db", true, "First.svg"},  {"btn_Del_db", false, "Delete2.svg"},
        {"btnSave_db", false, "save.png"},  {"btnJump", false, "select.svg"},
        {"btnCancel_db", false, ""},         // no such picture: the button keeps its own
        {"btnAddSave", false, "save.png"},   // a later row takes over
        {"btnAddCancel", false, "add.svg"},  // ... unless its picture is missing
        {"btnEdit_db", false, ""},          {"pnlTop", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.arabic ? " ar" : " en"));
        EXPECT_EQ(ButtonPicture(c.button, c.arabic, tmp.path().string() + "/"), c.picture);
    }
}

TEST_F(FramePictures, EveryPictureTheTableNamesIsShipped) {
    // Points at the real source folder and not the temporary one, so a picture that is renamed or
    // forgotten fails here.
    const std::string shipped = std::string(VELMORA_SOURCE_DIR) + "/";
    for (const char* name :
         {"btnAdd", "btnOk", "btnDelete", "btnCancel", "btnSave", "btnClose", "btnEdit", "btnFind",
          "btnPrint", "btnRefresh", "btnFirst", "btnPrior", "btnNext", "btnLast", "btnJump"}) {
        // Both languages, because some buttons use another file in Arabic.
        for (bool arabic : {false, true}) {
            EXPECT_NE(ButtonPicture(name, arabic, shipped), "") << name;
        }
    }
}

TEST_F(FramePictures, PrepareFormStylesCaptionsGridsLabelsAndMessages) {
    for (bool arabic : {false, true}) {
        SCOPED_TRACE(arabic);
        // Created before the form is prepared, since the language is taken from the presenter in
        // force at that moment.
        test::RecordingPresenter presenter(arabic);
        ScreenForm form("Screen");
        // Two names are recognised as caption panels. FormCaption looks like them but must stay
        // without the style, so the match is not made on part of a name.
        auto& cap = form.Add<ui::Panel>("FormCap", ui::Layout::Row);
        auto& pcap = form.Add<ui::Panel>("PFCaption");
        auto& other = form.Add<ui::Panel>("FormCaption");
        auto& right = form.Add<ui::Label>("lblRight", "Name");
        right.SetAlignment(ui::TextAlign::Right);
        auto& left = form.Add<ui::Label>("lblLeft", "Name");
        left.SetAlignment(ui::TextAlign::Left);
        auto& plain = form.Add<ui::Label>("lblPlain", "Name");
        auto& grid = form.Add<ui::Grid>("grdRows");
        auto& next = form.Add<ui::Button>("btnNext_db");
        auto& fx = form.MessageHolder("Fx");
        PrepareForm(form);

        for (ui::Panel* p : {&cap, &pcap}) {
            EXPECT_EQ(p->Color(), "#DCE1DC");
            EXPECT_EQ(p->ToJson()["props"]["font"],
                      (ui::Json{{"size", 16}, {"bold", true}, {"color", "#000080"}}));
        }
        EXPECT_EQ(other.Color(), "");
        // A right-aligned label turns to the left in Arabic, but a left-aligned one does not turn
        // to the right, and one without an alignment is not given any.
        EXPECT_EQ(right.Alignment(), arabic ? ui::TextAlign::Left : ui::TextAlign::Right);
        EXPECT_EQ(left.Alignment(), ui::TextAlign::Left);
        EXPECT_EQ(plain.Alignment(), std::nullopt);
        auto g = grid.ToJson()["props"];
        EXPECT_EQ(g["titleColor"], "#FAF0C8");
        EXPECT_EQ(g["titleFont"],
                  (ui::Json{{"name", "Microsoft Sans Serif"}, {"color", "#800080"}}));
        EXPECT_EQ(g["cellColor"], "#FFFFFF");
        EXPECT_EQ(g["cellFontColor"], "CanvasText");
        // The picture for Next is exchanged here as well, so PrepareForm passes the language on
        // when it chooses pictures.
        EXPECT_EQ(next.ToJson()["props"]["picture"], arabic ? "Prev.svg" : "Next.svg");
        // The message holder is told the language by PrepareForm, so its later messages need not
        // ask for it.
        EXPECT_EQ(fx.IsArabic, arabic);
        EXPECT_TRUE(fx.ISintraweb);
    }
}

TEST(LocalizeFileUpload, TextsFollowTheLanguage) {
    for (bool arabic : {false, true}) {
        // The control itself has no language; it takes that of the presenter, which has to exist
        // before the call.
        test::RecordingPresenter presenter(arabic);
        ui::FileUpload upload("upFile");
        LocalizeFileUpload(upload);
        auto p = upload.ToJson()["props"];
        EXPECT_EQ(p["caption"], arabic ? "تحميل" : "Upload");
        ui::Json texts = arabic ? ui::Json{{"browse", "اختيار"},
                                           {"cancel", "الغاء"},
                                           {"noFile", "من فضلك اختر الملف"},
                                           {"wait", "من فضلك الانتظار"},
                                           {"processing", "جارى الاجراء"},
                                           {"upload", "تحميل"},
                                           {"uploadError", "خطأ فى التحميل"},
                                           {"uploading", "جارى التحميل"}}
                                : ui::Json{{"browse", "Browse"},
                                           {"cancel", "Cancel"},
                                           {"noFile", "Please Select a File"},
                                           {"wait", "Please Wait"},
                                           {"processing", "Processing..."},
                                           {"upload", "Upload"},
                                           {"uploadError", "Upload Error"},
                                           {"uploading", "Uploading..."}};
        // Compared as one object, so a text that is missing, added or left in the other language
        // fails the test.
        EXPECT_EQ(p["texts"], texts);
    }
}

}  // namespace
}  // namespace velmora::core
