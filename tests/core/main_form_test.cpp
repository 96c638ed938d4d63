/*
 * Follows the main form from its first show through login, branch choice and panels to log off and
 * the language switch. The harness builds the form through a hook that replaces its connection,
 * its date and its licence printout, so a test can count connections, fix the day and see what was
 * on the page when printing began. Logging in bypasses the login form: the module gets its user
 * and settings first, then the form's callback is called with the result. The counters belong to
 * the fixture and not to a page, so they add up over the pages of one test.
 */
#include <gtest/gtest.h>

#include "core/MainForm.h"
#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "platform/http/headless_driver.h"
#include "platform/settings/ini_file.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using test::ModuleHarness;

// The real main form on a database with the schema, a firm name and two branches of the
// clerk (5). The form connects through a stand-in that counts and opens the scratch
// database; the licence printout is recorded with what the page showed at that moment.
class MainFormTest : public test::BothEngines {
  protected:
    // Registers the screens once for the suite, before any page is created.
    static void SetUpTestSuite() { RegisterAllScreens(); }
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
        conn().execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (100, 'FirmInfo_Name', 'Oasis Cars', 0, 0), "
            "(101, 'FirmInfo_Address', 'Harbour Road', 0, 0)");
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الشمال', 'North'), "
            "(3, 'الجنوب', 'South')");
        // The user belongs to both branches, so there is a real choice to make after login and the
        // picker has two rows.
        conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 5), (3, 5)");
        h = std::make_unique<ModuleHarness>();
        // The hook must be in place before a page is created, since the form is built then. The
        // lambdas may hold f by reference because they are members of that same form.
        h->mainForm = [this](TUniMainModule& m) -> ui::Form& {
            auto& f = m.Session().CreateForm<TMainForm>();
            f.Connect = [this](TUniMainModule& mm) {
                // Counted before opening, so an attempt that fails is counted as well.
                ++connects;
                mm.Conn.SetConnectionInfo(info());
                mm.Conn.Open();
            };
            // Dates are whole numbers in year, month, day order. A day near the end of the year
            // makes the warning period cross into the next one.
            f.Today = [] { return 20261225; };
            f.PrintLicenseExpiryList = [this, &f](std::int32_t until) {
                auto& mm = UniMainModule();
                // Takes the state of the page at the moment of the call, in the field order of
                // Printed. Looking after the login would not show what came before the printout.
                printed.push_back({until, f.Find<ui::Panel>("PF1")->Visible(),
                                   f.Find<ui::Label>("xLogedin")->Caption(),
                                   mm.Session().FindShownForm("BranchSelect") != nullptr,
                                   f.Caption()});
            };
            return f;
        };
    }
    void TearDown() override {
        h.reset();
        BothEngines::TearDown();
    }
    TMainForm& Form(http::HeadlessDriver& page) {
        return *ModuleHarness::Module(page).Session().FindForm<TMainForm>();
    }
    // The login form's end as the session's user had just logged in.
    void LogIn(http::HeadlessDriver& page, bool useWarning, int days) {
        // The order matters: the user and the warning settings must be in the module before the
        // callback, which acts on them. Branch 0 means that none is chosen yet, so the picker
        // opens.
        h->Run(page, [&] {
            auto& m = UniMainModule();
            m.LoginUser(test::TestUser{.id = 5, .name = "clerk", .branch = 0}.UserText(), "");
            m.SetupData.UseWarning = useWarning;
            m.SetupData.Warningdays = days;
            Form(page).MakeLoginHRCallback(1);
        });
    }
    std::string Caption(http::HeadlessDriver& page) { return Form(page).Caption(); }

    struct Printed {
        std::int32_t until;
        bool barShown;
        std::string user;
        bool pickerOpen;
        std::string caption;
    };
    std::unique_ptr<ModuleHarness> h;
    int connects = 0;
    std::vector<Printed> printed;
};

// The first show connects once. The form is then shown again and a picker is closed over it, and
// the count must not move.
TEST_P(MainFormTest, ConnectsOnceAndShowsTheFirm) {
    auto page = h->Page(test::Arabic);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(page->Text("MainForm", "xFirmName"), "Oasis Cars");
    EXPECT_EQ(page->Text("MainForm", "Adress"), "العنوان :Harbour Road");
    EXPECT_FALSE(page->Props("MainForm", "PF1")["visible"].get<bool>());
    // A later show, and a modal form closing over the page, connect no more.
    h->Run(*page, [this, &page] { Form(*page).Show(); });
    // Login makes the bar visible; before it, the two buttons used next would be refused.
    LogIn(*page, false, 0);
    page->Click("MainForm", "btnc_Setupdata");
    page->Click("MainForm", "btncSelectBr");
    page->CloseForm("BranchSelect");
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(ModuleHarness::Module(*page).Conn.Connected(), true);
}

TEST_P(MainFormTest, LoginCompletesInOrderAndTheCaptionFollowsThePick) {
    struct Case {
        bool useWarning;
        int days;
        std::int32_t until;  // 0: nothing printed
    };
    // Ten days after 25 December 2026 is 4 January 2027, hence 20270104; simply adding 10 to the
    // number would give 20261235. Nothing is printed when the warning is off, nor when it is on
    // with 0 days.
    for (const Case c : {Case{true, 10, 20270104}, Case{false, 10, 0}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.days);
        // The records outlive a page, so those of the previous case are dropped before this one
        // logs in.
        printed.clear();
        auto page = h->Page();
        LogIn(*page, c.useWarning, c.days);
        ASSERT_EQ(printed.size(), c.until ? 1u : 0u);
        if (c.until) {
            // The bar and the user first; the picker does not hold up the warning.
            EXPECT_EQ(printed[0].until, c.until);
            EXPECT_TRUE(printed[0].barShown);
            EXPECT_EQ(printed[0].user, "User logged in :clerk");
            EXPECT_TRUE(printed[0].pickerOpen);
            EXPECT_EQ(printed[0].caption, "Vehicle Rental System (Please select branch)");
        }
        EXPECT_TRUE(page->HasForm("BranchSelect"));
        // Position 1 is the second branch listed, number 3, named South.
        page->Select("BranchSelect", "grdBr", 1);
        page->Click("BranchSelect", "btnOk");
        EXPECT_EQ(Caption(*page), "Vehicle Rental System (South)");
        EXPECT_EQ(page->Text("MainForm", "xBranch"), "(South)");
    }

    // Picking again from the setup panel: one branch in the caption, in the page's language.
    auto page = h->Page(test::Arabic);
    LogIn(*page, false, 0);
    // The first choice is confirmed without selecting a row and the second selects position 1. The
    // caption must then be built afresh with one name, not have the new name added to the old.
    page->Click("BranchSelect", "btnOk");
    page->Click("MainForm", "btnc_Setupdata");
    page->Click("MainForm", "btncSelectBr");
    page->Select("BranchSelect", "grdBr", 1);
    page->Click("BranchSelect", "btnOk");
    EXPECT_EQ(Caption(*page), "نظام تأجير السيارات (الجنوب)");

    // A refused or cancelled login shows nobody and keeps the bar hidden.
    auto other = h->Page();
    // Calls the callback with a result other than 1 and without logging a user in.
    h->Run(*other, [&] { Form(*other).MakeLoginHRCallback(2); });
    EXPECT_EQ(other->Text("MainForm", "xLogedin"), "");
    EXPECT_FALSE(other->Props("MainForm", "PF1")["visible"].get<bool>());
}

// Tries the bar before login, then walks through its buttons on one page after login and ends with
// log off.
TEST_P(MainFormTest, BarIsRefusedBeforeLoginAndItsGroupsOpenOnePanelEach) {
    auto page = h->Page();
    // Hidden until login: the platform refuses the bar's events, log off included.
    for (const char* button : {"btnc_Setupdata", "x60ColorButton5", "UniImage1"}) {
        SCOPED_TRACE(button);
        EXPECT_NE(page->Click("MainForm", button).status, 200);
    }
    EXPECT_FALSE(page->Props("MainForm", "scr2")["visible"].get<bool>());
    // UniImage1 is the log off button, as the end of this test shows. No restart here proves that
    // its event was refused and not carried out behind an error status.
    EXPECT_EQ(page->Restarts(), 0);

    LogIn(*page, false, 0);
    page->CloseForm("BranchSelect");
    struct Step {
        const char* button;
        const char* shown;  // the one panel visible afterwards; "" none
    };
    // The steps build on each other, so each one must also hide the panel opened before it. Setup
    // comes up twice, the second time after About has closed all panels, which shows that a panel
    // can be opened again.
    const Step steps[] = {
        {"x60ColorButton5", "scr5"}, {"btnc_Setupdata", "scr2"}, {"btnc_Transactions", "scr3"},
        {"btncbtn4", "scr4"},        {"btncAbout", ""},          {"btnc_Setupdata", "scr2"},
        {"btncSelectBr", ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.button);
        page->Click("MainForm", s.button);
        for (const char* panel : {"scr2", "scr3", "scr4", "scr5"}) {
            EXPECT_EQ(page->Props("MainForm", panel)["visible"].get<bool>(),
                      std::string(panel) == s.shown)
                << panel;
        }
        if (page->HasForm("AppAbout")) {
            EXPECT_EQ(page->Text("AppAbout", "lblVersion"), "Ver: 4.0.9");
            page->CloseForm("AppAbout");  // what Escape sends
            EXPECT_FALSE(page->HasForm("AppAbout"));
        }
        // The picker is closed so that it is not still open over the form at the next step.
        if (page->HasForm("BranchSelect")) page->CloseForm("BranchSelect");
    }
    // The mail sender opens from the transactions panel.
    page->Click("MainForm", "btnc_Transactions");
    page->Click("MainForm", "btncSender");
    EXPECT_TRUE(page->HasForm("MailSender"));
    page->CloseForm("MailSender");

    page->Click("MainForm", "UniImage1");
    // Log off has two effects: the page starts again and the module forgets its login.
    EXPECT_EQ(page->Restarts(), 1);
    EXPECT_FALSE(ModuleHarness::Module(*page).LoggedIn);
}

// The button is captioned with the other language, so its text changes over along with the
// direction of the page.
TEST_P(MainFormTest, LanguageSwitchRestartsInTheOtherLanguage) {
    auto page = h->Page();
    EXPECT_FALSE(page->RightToLeft());
    EXPECT_EQ(page->Text("MainForm", "UniSpeedButton1"), "عربى");
    page->Click("MainForm", "UniSpeedButton1");
    EXPECT_EQ(page->Restarts(), 1);
    EXPECT_TRUE(page->RightToLeft());
    EXPECT_EQ(page->Text("MainForm", "UniSpeedButton1"), "English");
    // The choice is also written to the settings file, under a key that contains the client's
    // address, with "1" for right to left.
    settings::IniFile ini((h->tmp / "Velmora.ini").string());
    EXPECT_EQ(
        ini.ReadString("Lang", std::string("RTL_") + ModuleHarness::kEnglishAddress + "_0_0_0", ""),
        "1");
}

// Both engines run the whole fixture, since the firm's name, the branches and the login depend on
// the database.
VELMORA_ON_BOTH_ENGINES(MainFormTest);

}  // namespace
}  // namespace velmora::core
