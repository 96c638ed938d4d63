/*
 * Builds the application's start page and connects its buttons to the screens of the other
 * modules. The constructor creates the header, a hidden group bar, four hidden button panels and
 * the footer; the group buttons open a panel or the report catalogue, and a panel button closes
 * the panels before running its action. The first show opens the database connection and fills in
 * the firm's details. A successful login then reveals the group bar, asks for a branch and starts
 * the licence check. Language, login, branch and settings live in the session's main module, which
 * the form reads afresh when it needs them.
 */
#include "core/MainForm.h"

#include "accounts/CashBook.h"
#include "accounts/TransCredits.h"
#include "accounts/TransDebits.h"
#include "accounts/TransDeposit.h"
#include "accounts/TransDraw.h"
#include "accounts/TransList.h"
#include "accounts/TransSettle.h"

#include "core/Calendar.h"
#include "core/ConnectionSettings.h"
#include "core/DatabaseUpgrade.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "masterdata/BranchesList.h"
#include "masterdata/CompanyList.h"
#include "masterdata/CustList.h"
#include "masterdata/DriversList.h"
#include "masterdata/OwnerListEdit.h"
#include "masterdata/ReferenceLists.h"
#include "masterdata/SetupForms.h"
#include "masterdata/SetupModels.h"
#include "masterdata/SponsorsEdit.h"
#include "masterdata/VehicleList.h"
#include "rental/CarMovementsList.h"
#include "rental/ChangeRent.h"
#include "rental/CheckIn.h"
#include "rental/ContractEdit.h"
#include "rental/ContractExtend.h"
#include "rental/ContractList.h"
#include "rental/Repairs1.h"
#include "reports/MailSender.h"
#include "reports/Printouts.h"
#include "reports/RepExportToExcel.h"
#include "reports/RepGeneric.h"
#include "security/BranchSelect.h"
#include "security/GeneralOptions.h"
#include "security/GroupsUsersSec.h"
#include "security/SecLogin.h"

namespace velmora::core {

namespace {

// One row describes one button. English stands before Arabic here, while BiText takes Arabic
// first, so the constructor passes the two in reverse order.
struct PanelButton {
    const char* panel;
    const char* name;
    const char* english;
    const char* arabic;
};

// Every screen button of the four panels, in the order they show.
constexpr PanelButton kPanelButtons[] = {
    {"scr2", "btncSetupData", "Setup Data", "تجهيز البيانات"},
    {"scr2", "btncSponsor", "Sponsors", "الكفلاء"},
    {"scr2", "btncBranchList", "Branchs List", "الفروع"},
    {"scr2", "btncSelectBr", "Branchs Select", "اختيار الفروع"},
    {"scr2", "btncBranchUser", "Branchs Users", "مستخدمى الفروع"},
    {"scr2", "btncDrivers", "Drivers", "السائقين"},
    {"scr2", "btncCustomers", "Customers", "العملاء"},
    {"scr2", "btncownerlist", "Owner list", "قائمة الملاك"},
    {"scr2", "btncVechilesList", "Vehicles list", "قوائم السيارات"},
    {"scr2", "btncListMaker", "Maker", "المصنعين"},
    {"scr2", "btncSetupModel", "Setup model", "موديلات السيارات"},
    {"scr2", "btncVechilesType", "Vechile Types", "انواع السيارات"},
    {"scr2", "btncConditions", "Vehicle conditions", "حالة السيارة"},
    {"scr2", "btnCompany", "Companies", "الشركات"},
    {"scr3", "btncCarRent", "Car Rent", "ايجار سيارة"},
    {"scr3", "btncrentextend", "Extend Rent", "مد الايجار"},
    {"scr3", "btnccheckin", "Check-in", "عودة سيارة"},
    {"scr3", "btncRentcontracts", "Rent contracts", "عقود الإيجار"},
    {"scr3", "btncchangevehcle", "Change vehicle", "تغيير السيارة"},
    {"scr3", "btncVehicleRepair", "Maintenance and repairs", "الصيانة والإصلاح"},
    {"scr3", "btncSender", "Mail Sender", "مرسل البريد"},
    {"scr3", "btncExportexcel", "Export Excel", "تصدير الى الاكسل"},
    {"scr3", "btnCarMove", "Car Movements", "تحركات السيارة"},
    {"scr4", "btncUsers", "Users and security", "المستخدمين والصلاحيات"},
    {"scr4", "btncOptions", "Options", "الاعدادات"},
    {"scr4", "btncLang", "", ""},  // captioned as the language button
    {"scr4", "btncAbout", "About Program", "عن البرنامج"},
    {"scr5", "btncTrans_List", "Transactions", "الحركات المالية"},
    {"scr5", "btncCreditsadvice", "Credits advice", "سند قبض"},
    {"scr5", "btnc_Debitsadvice", "Debits advice", "سند صرف"},
    {"scr5", "btnc_Settlement", "Settlement", "التسويات"},
    {"scr5", "btnc_Cashdeposit", "Cash deposit", "إيداع بالصندوق"},
    {"scr5", "btnc_Cashdraw", "Cash draw", "سحب من الصندوق"},
    {"scr5", "btncCash_Book", "Cash book", "يومية الصندوق"},
};

// The panels are created, shown and hidden from this list. A panel named in kPanelButtons must
// also stand here, since the constructor looks it up and uses it without a null test.
constexpr const char* kPanels[] = {"scr2", "scr3", "scr4", "scr5"};

// A function and not a constant, because the text depends on the language of the session that
// asks.
std::string appName() {
    return BiText("نظام تأجير السيارات", "Vehicle Rental System");
}

// The language the switch goes to, in that language.
std::string otherLanguage() {
    return BiText("English", "عربى");
}

// The flag is flipped before it is saved, so the new language is what gets stored: with RTL true,
// it becomes false and false is saved. The header button and btncLang share this function.
void switchLanguage() {
    auto& m = UniMainModule();
    m.RTL = !m.RTL;
    m.SaveLanguage(m.RTL);
}

}  // namespace

// Connect, Today and PrintLicenseExpiryList are filled with their standard functions here, and
// firstShow and LicenseWarning call through them. A replacement has to be assigned after
// construction, and Connect before the first show. The order of the body matters too: panels come
// before their buttons, and buttons before their actions.
TMainForm::TMainForm() : ui::Form("MainForm") {
    SetFillsPage(true);
    Connect = ConnectMainModule;
    Today = TodayIntDate;
    PrintLicenseExpiryList = [](std::int32_t untilDate) {
        reports::PrintLicenseExpiryList(0, reports::LicenseExpiryCondition(untilDate));
    };

    auto& header = Add<ui::Panel>("pnlHeader", ui::Layout::Row);
    auto& logo = header.Add<ui::Image>("ImgLogo", "LOGO.svg");
    logo.SetAlt(appName());
    auto& names = header.Add<ui::Panel>("pnlNames");
    names.SetGrow(1);
    names.Add<ui::Label>("xFirmName").SetBold(true);
    names.Add<ui::Label>("lblAppName", appName());
    names.Add<ui::Label>("xLogedin");
    // The page's caption is not drawn by the browser; the branch part of it is shown here.
    names.Add<ui::Label>("xBranch");
    auto& login = header.Add<ui::Button>("btnLogin", BiText("دخول", "Log in"));
    login.OnClick = [this] { MakeLoginHR(); };
    header.Add<ui::Button>("UniSpeedButton1", otherLanguage()).OnClick = switchLanguage;

    auto& body = Add<ui::Panel>("pnlBody");
    auto& bar = body.Add<ui::Panel>("PF1", ui::Layout::Row);
    // Stays hidden until MakeLoginHRCallback accepts a login; the button panels are reached
    // through this bar.
    bar.SetVisible(false);
    struct Group {
        const char* name;
        const char* english;
        const char* arabic;
        const char* panel;
    };
    for (const Group& g : {Group{"btnc_Setupdata", "Setup data", "التجهيز", "scr2"},
                           Group{"btnc_Reports", "Reports", "تقارير", nullptr},
                           Group{"btnc_Transactions", "Transactions", "الاجراءات", "scr3"},
                           Group{"x60ColorButton5", "Financial", "الماليات", "scr5"},
                           Group{"btncbtn4", "General", "اعدادات عامة", "scr4"}}) {
        auto& b = bar.Add<ui::Button>(g.name, BiText(g.arabic, g.english));
        // A group without a panel name gets the report catalogue as its action.
        if (g.panel) {
            // The handler lives longer than the loop variable, so it keeps its own copy of the
            // name.
            std::string panel = g.panel;
            b.OnClick = [this, panel] { showPanel(panel); };
        } else {
            // The report catalogue, not a panel of buttons.
            b.OnClick = [] { reports::ShowGenericReport(); };
        }
    }
    auto& logOff = bar.Add<ui::Image>("UniImage1", "Exit.svg");
    logOff.SetAlt(BiText("تسجيل الخروج", "Log off"));
    logOff.OnClick = [] { RestartSession(); };

    // The panels must exist before the next loop, which finds each one by name and adds buttons to
    // it.
    for (const char* name : kPanels) {
        auto& panel = body.Add<ui::Panel>(name, ui::Layout::Row);
        panel.SetVisible(false);
    }
    for (const auto& pb : kPanelButtons) {
        auto& b =
            Find<ui::Panel>(pb.panel)->Add<ui::Button>(pb.name, BiText(pb.arabic, pb.english));
        // SetButtonAction makes the button visible again, so a table row that is given no action
        // never appears on its panel.
        b.SetVisible(false);
    }
    // The table leaves both captions of this button empty; the text comes from otherLanguage, so
    // the button names the language it switches to.
    Find<ui::Button>("btncLang")->SetCaption(otherLanguage());
    SetButtonAction("btncSelectBr", [this] {
        // The branch dialog may answer after the form has gone, so the callback goes through a
        // handle and does nothing when the form no longer exists.
        ui::FormHandle<TMainForm> self(*this);
        security::ShowBranchSelect([self] {
            if (auto* f = self.get()) f->UpdateCaption();
        });
    });
    SetButtonAction("btncBranchUser", [] { security::ShowBranchesAllowed(); });
    SetButtonAction("btncBranchList", masterdata::ShowBranchesList);
    SetButtonAction("btnCompany", masterdata::ShowCompanyList);
    SetButtonAction("btncCustomers", masterdata::ShowCustList);
    SetButtonAction("btncDrivers", masterdata::ShowDriversList);
    SetButtonAction("btncVechilesList", masterdata::ShowVehicleList);
    SetButtonAction("btncLang", switchLanguage);
    SetButtonAction("btncAbout", ShowAppAbout);
    SetButtonAction("btncSponsor", [] { masterdata::ShowSponsorsEdit(); });
    SetButtonAction("btncownerlist", [] { masterdata::ShowOwnerList(); });
    SetButtonAction("btncListMaker", masterdata::ShowListMaker);
    SetButtonAction("btncSetupModel", masterdata::ShowSetupModels);
    SetButtonAction("btncVechilesType", masterdata::ShowListVehicleType);
    SetButtonAction("btncConditions", masterdata::ShowListCond);
    SetButtonAction("btncSetupData", [] { masterdata::ShowSetupForms(); });
    SetButtonAction("btncRentcontracts", rental::ShowContractList);
    SetButtonAction("btncCarRent", [] { rental::EditContract(0); });
    SetButtonAction("btncCreditsadvice", accounts::CreditsAdvice_RunByContract);
    SetButtonAction("btnccheckin", rental::CheckIN);
    SetButtonAction("btncrentextend", rental::ExtendRent);
    SetButtonAction("btncchangevehcle", rental::ChangeRent);
    SetButtonAction("btncTrans_List", accounts::ShowTransList);
    SetButtonAction("btnc_Debitsadvice", accounts::DebitsAdvice_RunByContract);
    SetButtonAction("btnc_Settlement", accounts::Settlement_RunByContract);
    // BranchID is read inside the handler, at the click, and not while the form is built, when no
    // branch may have been chosen yet. Cash draw below works the same way.
    SetButtonAction("btnc_Cashdeposit",
                    [] { accounts::CashDeposit_Open(core::UniMainModule().BranchID, 0); });
    SetButtonAction("btnc_Cashdraw",
                    [] { accounts::CashDraw_Open(core::UniMainModule().BranchID, 0); });
    SetButtonAction("btncCash_Book", accounts::ShowCashBook);
    SetButtonAction("btnCarMove", rental::ShowCarMovementsList);
    SetButtonAction("btncSender", reports::ShowMailSender);
    SetButtonAction("btncExportexcel", reports::ShowExportToExcel);
    SetButtonAction("btncVehicleRepair", rental::ShowRepairs);
    SetButtonAction("btncUsers", security::ShowGroupsUsersSec);
    SetButtonAction("btncOptions", security::ShowGeneralOptions);

    auto& warning = body.Add<ui::Label>("UniLabel2", BiText("تواريخ رخصة سيارات شرفت على الانتهاء",
                                                            "Vehicle license date near expire"));
    warning.SetVisible(false);
    // A click repeats the check that runs after login, with the settings and the date of that
    // moment.
    warning.OnClick = [this] { LicenseWarning(); };

    auto& footer = Add<ui::Panel>("pnlFooter", ui::Layout::Row);
    for (const char* name : {"xFirmName2", "Adress", "Phone", "Fax"}) footer.Add<ui::Label>(name);

    PrepareForm(*this);
    // The firm's name may be in either language; it keeps to the page's side.
    for (const char* name : {"xFirmName", "lblAppName", "xLogedin", "xBranch"}) {
        Find<ui::Label>(name)->SetAlignment(SessionRtl() ? ui::TextAlign::Right
                                                         : ui::TextAlign::Left);
    }
    SetCaption(appName());
    OnShow = [this] { firstShow(); };
}

// Connecting belongs to the first show alone. The flag is set before the attempt, so a failed
// connection is not tried again each time the form is shown.
void TMainForm::firstShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    auto& m = UniMainModule();
    if (m.Conn.Connected()) return;
    Connect(m);
    // Connect reports nothing back, so the connection itself is asked whether it opened; the
    // settings are loaded from the database and need it.
    if (m.Conn.Connected()) m.LoadGeneralSettings(0, 0);
    showFirmLabels();
}

// Copies the values held in SetupData at the time of the call. The labels do not follow later
// changes by themselves, so this has to run after the settings were loaded.
void TMainForm::showFirmLabels() {
    const auto& d = UniMainModule().SetupData;
    Find<ui::Label>("xFirmName")->SetCaption(d.FirmInfo_Name);
    Find<ui::Label>("xFirmName2")
        ->SetCaption(BiText("اسم الشركة :", "Firm name :") + d.FirmInfo_Name);
    Find<ui::Label>("Adress")->SetCaption(BiText("العنوان :", "Adress :") + d.FirmInfo_Address);
    Find<ui::Label>("Phone")->SetCaption(BiText("الهاتف :", "Phone :") + d.FirmInfo_Phone);
    Find<ui::Label>("Fax")->SetCaption(BiText("الفاكس :", "Fax :") + d.FirmInfo_Fax);
}

// Gives a button its action and makes it visible. An unknown name is ignored without a message, so
// a misspelt one shows up only as a button that stays hidden. A second call for the same button
// replaces its earlier action.
void TMainForm::SetButtonAction(const std::string& buttonName, std::function<void()> action) {
    auto* button = Find<ui::Button>(buttonName);
    if (!button) return;
    button->SetVisible(true);
    button->OnClick = [this, action = std::move(action)] {
        // The panels close first, so the page is already tidy when the action opens its screen,
        // and they stay closed if the action throws.
        hidePanels();
        action();
    };
}

// Showing one panel hides the others in the same pass: "scr3" leaves scr3 visible and turns off
// scr2, scr4 and scr5. A name outside kPanels would hide all four. The comparison is by text,
// since panel is a std::string.
void TMainForm::showPanel(const std::string& panel) {
    for (const char* name : kPanels) Find<ui::Panel>(name)->SetVisible(panel == name);
}

void TMainForm::hidePanels() {
    for (const char* name : kPanels) Find<ui::Panel>(name)->SetVisible(false);
}

// The outcome is handled in MakeLoginHRCallback, through a handle because the form may be gone
// when the dialog closes.
void TMainForm::MakeLoginHR() {
    ui::FormHandle<TMainForm> self(*this);
    security::ShowSecLogin(UniMainModule(), [self](int result) {
        if (auto* f = self.get()) f->MakeLoginHRCallback(result);
    });
}

void TMainForm::MakeLoginHRCallback(int modalResult) {
    auto& m = UniMainModule();
    auto* user = Find<ui::Label>("xLogedin");
    // Both signs of success are required: the dialog's result 1 and the session's own LoggedIn
    // flag. With either missing, the user label is cleared and no branch is asked for.
    if (modalResult != 1 || !m.LoggedIn) {
        user->SetCaption("");
        return;
    }
    Find<ui::Panel>("PF1")->SetVisible(true);
    user->SetCaption(BiText("تم دخول المستخدم :", "User logged in :") + m.UserInfo.User_name);
    m.InitFormatSettings();
    ui::FormHandle<TMainForm> self(*this);
    security::ShowBranchSelect([self] {
        if (auto* f = self.get()) f->UpdateCaption();
    });
    // Does not depend on the dialog's answer: while BranchID is 0 the caption asks for a branch,
    // and the callback above renews it when the dialog answers.
    UpdateCaption();
    LicenseWarning();
}

// BranchID 0 stands for no branch chosen. With RTL false and BranchNameE "Airport" the caption
// becomes "Vehicle Rental System (Airport)" and the label "(Airport)". Whatever changes the branch
// has to call this afterwards, as the branch dialog's callbacks do.
void TMainForm::UpdateCaption() {
    auto& m = UniMainModule();
    std::string branch = m.BranchID == 0 ? BiText("من فضلك اختر الفرع", "Please select branch")
                                         : (m.RTL ? m.BranchNameA : m.BranchNameE);
    SetCaption(appName() + " (" + branch + ")");
    Find<ui::Label>("xBranch")->SetCaption("(" + branch + ")");
}

// Does nothing when the warning is switched off, when the number of days is zero or negative, or
// when no print function is set. Otherwise the list runs up to today plus Warningdays: on 10 March
// with 30 days it is asked for up to 9 April.
void TMainForm::LicenseWarning() {
    const auto& d = UniMainModule().SetupData;
    if (!d.UseWarning || d.Warningdays <= 0 || !PrintLicenseExpiryList) return;
    PrintLicenseExpiryList(library::IncIntDateDays(Today(), d.Warningdays));
}

// An open connection is left alone, so calling this twice neither replaces the connector nor
// repeats the upgrade.
void ConnectMainModule(TUniMainModule& module) {
    if (module.Conn.Connected()) return;
    // The module owns the connector, which therefore outlives this call. A previous connector is
    // destroyed by the assignment.
    module.DBConnector = std::make_unique<TOrvelAdoConnection>(module);
    module.DBConnector->BiDiMode = module.RTL;
    // The upgrade needs a working connection, so it runs only after DoConnectDB reports success.
    // After a failure the connector stays in the module, and firstShow sees from Conn that the
    // settings cannot be loaded.
    if (module.DBConnector->DoConnectDB()) UpgradeDatabase(module);
}

// ---- about box ----

TAppAbout::TAppAbout() : ui::Form("AppAbout") {
    SetCaption(BiText("حول", "About"));
    SetSize("sm");
    Add<ui::Panel>("UniPanel1").Add<ui::Label>("lblAbout", BiText("حول", "About")).SetBold(true);
    Add<ui::Label>("lblAppName1", appName()).SetBold(true);
    Add<ui::Label>("lblAppName2", appName());
    Add<ui::Label>("lblVersion", BiText("الإصدار: 4.0.9", "Ver: 4.0.9"));
    auto& ok = Add<ui::Button>("btnOk", BiText("موافق", "Ok"));
    ok.SetDefault(true);
    // Result 1 is the same value that MakeLoginHRCallback takes as OK. ShowAppAbout passes no
    // callback, so here it merely ends the dialog.
    ok.OnClick = [this] { SetModalResult(1); };
    PrepareForm(*this);
}

void ShowAppAbout() {
    SessionForm<TAppAbout>().ShowModal();
}

}  // namespace velmora::core
