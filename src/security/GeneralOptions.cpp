/*
 * Shows and saves the general settings of one user and branch: firm data, voucher footers, mail
 * and document library logins, logo, printer and scanner. Opening checks the user and the right,
 * loads the stored row and the settings-file keys into the boxes, and keeps both as the baseline.
 * Ok builds a changed copy of that baseline, refuses bad numbers before anything is written, saves
 * the database row first and then the file keys that differ. Logo uploads reach the disk at once
 * under a new name, so the form tracks which one no Ok has saved and deletes it when it is
 * replaced, cleared or cancelled. The rest supports the form: listing printers through CUPS loaded
 * at run time, re-encoding the logo, and probing the library address with libcurl.
 */
#include "security/GeneralOptions.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <charconv>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/DataHelpers.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Paths.h"
#include "platform/crypto/Secrets.h"
#include "platform/picture/picture.h"
#include "platform/settings/ini_file.h"
#include "platform/text/utf8.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

constexpr const char* kIniSection = "GenSetting";

// These ids tie the code to the rows of kMessages, which the constructor loads into the form's
// "Fx" holder. A new value needs a row there before GetItem can find its text.
enum OptionsMessage {
    kBadPort = 1,
    kBadExtraHour,
    kBadWarningDays,
    kConnected,
    kNotConnected,
    kLogoRefused,
    kLogoNotStored,
    kNoSecretKey,
    kIniNotWritten,
};

struct MessageRow {
    int id;
    const char* arabic;
    const char* english;
};
// Rows are found by id, so their order is free. The text of kNotConnected ends in a space because
// testConnection appends the reason straight after it.
constexpr MessageRow kMessages[] = {
    {kBadPort, "المنفذ: أدخل رقماً صحيحاً من 1 إلى 65535.",
     "Port: enter a whole number from 1 to 65535."},
    {kBadExtraHour, "الساعات الإضافية المسموح بها: أدخل رقماً صحيحاً، صفراً أو أكثر.",
     "Allowed Extra Hour: enter a whole number, 0 or more."},
    {kBadWarningDays, "أيام التنبيه قبل انتهاء رخصة السير: أدخل رقماً صحيحاً، صفراً أو أكثر.",
     "Days before the licence expires: enter a whole number, 0 or more."},
    {kConnected, "تم الاتصال بنجاح", "Connection Successed"},
    {kNotConnected, "خطأ فى الاتصال ", "Error in connection "},
    {kLogoRefused, "الملف ليس صورة يمكن استخدامها شعاراً (PNG أو JPEG أو GIF).",
     "The file is not a picture that can be used as the logo (PNG, JPEG or GIF)."},
    {kLogoNotStored, "تعذّر حفظ الشعار على الخادم.", "The logo could not be stored on the server."},
    {kNoSecretKey, "لا يملك الخادم مفتاحاً لحفظ كلمات المرور؛ لم يُحفظ شيء.",
     "The server has no key to store passwords with; nothing was saved."},
    {kIniNotWritten, "حُفظت الخيارات، لكن تعذّر حفظ الطابعة والماسح في ملف الإعدادات.",
     "The options were saved, but the printer and scanner could not be written to the "
     "settings file."},
};

// The caption column of a label/field grid, then the field.
template <class T, class... Args>
T& field(ui::Panel& grid, const std::string& name, const char* arabic, const char* english,
         Args&&... args) {
    // The caption goes in before the control because the grid fills its cells in the order
    // children are added; swapping the two would put the field in the caption column.
    core::Labelled(grid, name, arabic, english);
    return grid.Add<T>(name, std::forward<Args>(args)...);
}

ui::Panel& fieldGrid(ui::Panel& parent, const std::string& name) {
    return parent.Add<ui::Panel>(name, ui::Layout::Grid);
}

// A tick box in a label/field grid, its caption on the box itself.
ui::CheckBox& tick(ui::Panel& grid, const std::string& name, const char* arabic,
                   const char* english) {
    // The empty caption takes up the first column, so the box lands in the field column and later
    // rows stay aligned.
    core::Labelled(grid, name, "", "");
    return grid.Add<ui::CheckBox>(name, BiText(arabic, english));
}

ui::Edit& textField(ui::Panel& grid, const std::string& name, const char* arabic,
                    const char* english, int maxLength) {
    auto& edit = field<ui::Edit>(grid, name, arabic, english);
    edit.SetMaxLength(maxLength);
    return edit;
}

// Builds a page of five footer boxes and returns them in order, so that LoadOptions and
// SaveOptions can pair box i with footer field i. The captions count from 1 while the control
// names count from first: with first = 11 the boxes are Audit_11 to Audit_15, captioned 1 to 5.
// The two pages need ranges that do not overlap, since the names identify the controls.
std::vector<ui::Edit*> footerPage(ui::PageControl& pages, const std::string& page,
                                  const char* arabic, const char* english, int first) {
    auto& grid = fieldGrid(pages.AddPage(page, BiText(arabic, english)), page + "Fields");
    std::vector<ui::Edit*> out;
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        core::Labelled(grid, "Audit_" + std::to_string(first + i), "التذييل " + n, " Footer " + n);
        auto& edit = grid.Add<ui::Edit>("Audit_" + std::to_string(first + i));
        edit.SetMaxLength(250);
        out.push_back(&edit);
    }
    return out;
}

// A whole number the user typed, within [low, high]; none for anything else.
std::optional<std::int32_t> wholeNumber(const std::string& typed, std::int64_t low,
                                        std::int64_t high) {
    const std::string t = text::TrimCopy(typed);
    std::int64_t v = 0;
    // from_chars stops at the first character that is not part of a number, so the end has to be
    // checked as well: "12a" parses as 12 but ends early and is refused, and so is "+5", as no
    // plus sign is accepted. " 42 " passes because it was trimmed first. A number too big for 64
    // bits comes back as an error in ec.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < low || v > high) {
        return std::nullopt;
    }
    // The narrowing loses nothing as long as the caller's bounds fit 32 bits, which those in
    // SaveOptions do.
    return static_cast<std::int32_t>(v);
}

// A line of the settings file cannot hold control characters; the browser's one-line boxes
// never send them, a crafted event may.
std::string oneLine(const std::string& typed) {
    std::string out = text::TrimCopy(typed);
    for (char& c : out) {
        // The cast matters where char is signed: the bytes of Arabic text in UTF-8 are 0x80 and
        // above, would compare as negative, and would all be turned into spaces.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return out;
}

settings::IniFile settingsFile() {
    return settings::IniFile(library::GetLibraryPaths().IniFileName);
}

// Arabic first, then English, the order in which BiText takes them.
const char* const kStoredHint[] = {"محفوظة؛ اتركها فارغة للإبقاء عليها",
                                   "Stored; leave empty to keep it"};

// Tells the user that a password exists without showing it. An empty box therefore means
// "unchanged", and SaveOptions relies on that reading. With nothing stored the hint is cleared
// too, so a form loaded again does not keep an old one.
void showPasswordBox(ui::PasswordEdit& box, const std::string& stored) {
    // The box is never filled: the stored value stays on the server.
    box.SetText("");
    const std::string hint = stored.empty() ? "" : BiText(kStoredHint[0], kStoredHint[1]);
    box.SetPlaceholder(hint);
    box.SetHint(hint);
}

}  // namespace

// Members are initialised in the order the class declares them, and many initialisers here look up
// a panel or page that an earlier one created: FirmName's makes "pnlFirm", which Address, Phone
// and Fax then find by name. Moving a member ahead of the one that creates its panel would
// dereference a null pointer. The order also sets the sequence of the controls on each page.
TGeneralOptions::TGeneralOptions()
    : core::ScreenForm(kFormName),
      pcMain(Add<ui::PageControl>("pcMain")),
      FirmName(textField(
          fieldGrid(pcMain.AddPage("tsFirm", BiText("بيانات المنشأة", "Firm setup")), "pnlFirm"),
          "FirmName", "اسم المنشأة", " Firm name", 100)),
      Address(textField(*Find<ui::Panel>("pnlFirm"), "Address", "العنوان", " Address", 250)),
      Phone(textField(*Find<ui::Panel>("pnlFirm"), "Phone", "رقم الهاتف", " Phone", 50)),
      Fax(textField(*Find<ui::Panel>("pnlFirm"), "Fax", "رقم الفاكس", " Fax", 50)),
      creditFooters(footerPage(pcMain, "tsCredits", "سندات القبض", "Credits advice", 11)),
      debitFooters(footerPage(pcMain, "tsDebits", "سندات الصرف", "Debits advice", 21)),
      TimeAM_PM(
          tick(fieldGrid(pcMain.AddPage("tsGeneral", BiText("خيارات عامة", "General Options")),
                         "pnlGeneral"),
               "TimeAM_PM", "استخدام نظام الوقت (ص/م)", "Use Time Fromat (AM/PM)")),
      UseDayCheck(tick(*Find<ui::Panel>("pnlGeneral"), "UseDayCheck",
                       "حساب يوم إضافي بعد :", "Calculate Extra day after :")),
      xAllowedExtraHour(textField(*Find<ui::Panel>("pnlGeneral"), "xAllowedExtraHour",
                                  "الساعات الإضافية المسموح بها :", "Allowed Extra Hour :", 9)),
      UseWarning(tick(
          *Find<ui::Panel>("pnlGeneral"), "UseWarning",
          "التنبيه قبل انتهاء رخصة السير:", "Show warning before vehicle license date expire:")),
      xWarningDays(
          textField(*Find<ui::Panel>("pnlGeneral"), "xWarningDays", "الأيام :", "Days :", 9)),
      Img(Find<ui::Panel>("tsGeneral")->Add<ui::Image>("Img")),
      btn_Img1(Find<ui::Panel>("tsGeneral")
                   ->Add<ui::Panel>("pnlLogo", ui::Layout::Toolbar)
                   .Add<ui::FileUpload>("btn_Img1", BiText("اضافة لوجو", "Add Logo"))),
      btn_Clear1(Find<ui::Panel>("pnlLogo")->Add<ui::Button>("btn_Clear1", BiText("مسح", "Clear"))),
      cbDefaultPrinter(field<ui::ComboBox>(fieldGrid(*Find<ui::Panel>("tsGeneral"), "pnlDevices"),
                                           "cbDefaultPrinter",
                                           "الطابعة الافتراضية :", "Default Printer :")),
      cbScanner(textField(*Find<ui::Panel>("pnlDevices"), "cbScanner",
                          "الماسح الضوئي :", "Scanner :", 100)),
      cAllowMailSender(pcMain.AddPage("tsMail", BiText("مرسل الايميل ", "Mail Sender"))
                           .Add<ui::CheckBox>("cAllowMailSender",
                                              BiText("السماح بإرسال البريد", "Allow Mail Sender"))),
      pnlMail(fieldGrid(*Find<ui::Panel>("tsMail"), "pnlMail")),
      edTForm(textField(pnlMail, "edTForm", "من", "From", 100)),
      edtPassword(field<ui::PasswordEdit>(pnlMail, "edtPassword", "كلمة المرور", "Password")),
      edtHost(textField(pnlMail, "edtHost", "الخادم", "Host", 100)),
      edtPort(textField(pnlMail, "edtPort", "المنفذ", "Port", 9)),
      edtBCC(textField(pnlMail, "edtBCC", "نسخة مخفية", "BCC", 250)),
      edtTo(textField(pnlMail, "edtTo", "نسخة", "CC", 250)),
      cAllowAutomaticMail(Find<ui::Panel>("tsMail")->Add<ui::CheckBox>(
          "cAllowAutomaticMail", BiText("السماح بالإرسال الآلي", "Allow Auto  Mail Sender"))),
      FSendTime(textField(fieldGrid(*Find<ui::Panel>("tsMail"), "pnlSendTime"), "FSendTime",
                          "وقت الإرسال", "Send Time", 8)),
      chAllowSharePoint(
          pcMain.AddPage("tsSharePoint", "Sharepoint ")
              .Add<ui::CheckBox>("chAllowSharePoint",
                                 BiText("السماح بمكتبة المستندات", "Allow SharePoint"))),
      pnlSharePoint(fieldGrid(*Find<ui::Panel>("tsSharePoint"), "pnlSharePoint")),
      txtMainSiteUrl(textField(pnlSharePoint, "txtMainSiteUrl",
                               "عنوان الموقع :", "SharePoint Site Url :", 250)),
      txtSP_USERNAME(
          textField(pnlSharePoint, "txtSP_USERNAME", "اسم المستخدم:", "User Name:", 100)),
      txtSP_PASSWORD(
          field<ui::PasswordEdit>(pnlSharePoint, "txtSP_PASSWORD", "كلمة المرور :", "Password :")),
      txtSpUser_DOMAIN(
          textField(pnlSharePoint, "txtSpUser_DOMAIN", "نطاق المستخدم :", "User Domain :", 100)),
      txtUpload_File_FolderName(textField(pnlSharePoint, "txtUpload_File_FolderName",
                                          "مجلد الرفع :", "Upload Folder name :", 100)),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "Ok"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إهمال", "Cancel"))),
      btnTestConn(
          Find<ui::Panel>("pnlButtons")
              ->Add<ui::Button>("btnTestConn", BiText("اختبار الاتصال ", "Test Connection"))) {
    SetCaption(BiText("خيارات عامة", "General Options"));
    SetSize("lg");
    SetScreenKey(kGeneralOptionsKey);
    auto& fx = MessageHolder("Fx");
    for (const auto& m : kMessages) fx.Add(m.id, m.arabic, m.english);

    // The box only displays the stored value. SaveOptions does not read it, so the value passes
    // through a save untouched.
    UseDayCheck.SetEnabled(false);
    // Hidden, yet still loaded from the settings, and its state still decides in updatePanels
    // whether FSendTime is enabled. The caption of FSendTime is hidden with it.
    cAllowAutomaticMail.SetVisible(false);
    if (auto* label = Find<ui::Label>("lblFSendTime")) label->SetVisible(false);
    FSendTime.SetPlaceholder("HH:mm");
    // The browser's filter is wider than what is accepted: a picture of another type can be
    // picked, and StoreLogo then refuses it by its content. The size limit set next is checked
    // there again.
    btn_Img1.SetAccept("image/*");
    btn_Img1.SetMaxSize(kMaxLogoBytes);
    core::LocalizeFileUpload(btn_Img1, BiText("اضافة لوجو", "Add Logo"));
    Img.SetAlt(BiText("الشعار", "Logo"));

    cAllowMailSender.OnChange = [this] { updatePanels(); };
    chAllowSharePoint.OnChange = [this] { updatePanels(); };
    cAllowAutomaticMail.OnChange = [this] { updatePanels(); };
    // The first argument of the upload event is ignored; StoreLogo makes up the stored name
    // itself.
    btn_Img1.OnUpload = [this](const std::string&, const std::string& data) { addLogo(data); };
    btn_Clear1.OnClick = [this] { clearLogo(); };
    btnOk.OnClick = [this] { SaveOptions(); };
    btnOk.SetDefault(true);
    // Cancel has to delete a pending upload before closing, because logo_ is the only record of
    // that file's name. The result is 2 here and 1 after a successful Ok.
    btnCancel.OnClick = [this] {
        dropUnsavedLogo();
        SetModalResult(2);
    };
    btnTestConn.OnClick = [this] { testConnection(); };
    core::PrepareForm(*this);
}

// Fills the form and takes the baseline SaveOptions compares with, so it has to run before the
// form is shown. User and branch are remembered as well, so a save goes to the row that was loaded
// even if the session's branch has changed meanwhile.
void TGeneralOptions::LoadOptions() {
    auto& m = UniMainModule();
    user_ = m.UserInfo.User_id;
    branch_ = m.BranchID;
    m.LoadGeneralSettings(user_, branch_);
    loaded_ = m.SetupData;
    const auto& d = loaded_;

    const auto ini = settingsFile();
    // Kept as optionals, because a key that is absent and a key that is empty are treated
    // differently when SaveOptions decides what to write.
    printer_ = ini.Read(kIniSection, "DPrinter");
    printerIndex_ = ini.Read(kIniSection, "DPrinterIndex");
    scanner_ = ini.Read(kIniSection, "Scanner");
    scannerIndex_ = ini.Read(kIniSection, "ScannerIndex");
    // The list has to be in place before an index is chosen, as the range check below counts its
    // items.
    cbDefaultPrinter.SetItems(ServerPrinterNames());
    // The stored index may come from a time when the server had other printers. With three
    // printers only 0 to 2 are taken; 3, a negative number or a missing key selects nothing. The
    // comparison is made in 64 bits, before the cast to int.
    const auto index = core::ReadIniInteger(ini, kIniSection, "DPrinterIndex", -1);
    cbDefaultPrinter.SetItemIndex(
        index >= 0 && index < static_cast<std::int64_t>(cbDefaultPrinter.Items().size())
            ? static_cast<int>(index)
            : -1);
    cbScanner.SetText(scanner_.value_or(""));

    FirmName.SetText(d.FirmInfo_Name);
    Address.SetText(d.FirmInfo_Address);
    Phone.SetText(d.FirmInfo_Phone);
    Fax.SetText(d.FirmInfo_Fax);
    const std::string* credit[] = {&d.Audit_1_Cr_Footer1, &d.Audit_1_Cr_Footer2,
                                   &d.Audit_1_Cr_Footer3, &d.Audit_1_Cr_Footer4,
                                   &d.Audit_1_Cr_Footer5};
    const std::string* debit[] = {&d.Audit_2_Deb_Footer1, &d.Audit_2_Deb_Footer2,
                                  &d.Audit_2_Deb_Footer3, &d.Audit_2_Deb_Footer4,
                                  &d.Audit_2_Deb_Footer5};
    for (std::size_t i = 0; i < 5; ++i) {
        creditFooters[i]->SetText(*credit[i]);
        debitFooters[i]->SetText(*debit[i]);
    }
    TimeAM_PM.SetChecked(d.TimeAM_PM);
    UseDayCheck.SetChecked(d.UseDayCheck);
    xAllowedExtraHour.SetText(std::to_string(d.Calc_After_DayEnd));
    UseWarning.SetChecked(d.UseWarning);
    xWarningDays.SetText(std::to_string(d.Warningdays));
    cAllowMailSender.SetChecked(d.AllowMailSender);
    edTForm.SetText(d.Mail_SenderAdress);
    showPasswordBox(edtPassword, d.Mail_SenderPassword);
    edtHost.SetText(d.Mail_Host);
    edtPort.SetText(std::to_string(d.Mail_Port));
    edtBCC.SetText(d.Mail_BCC);
    edtTo.SetText(d.Mail_CC);
    cAllowAutomaticMail.SetChecked(d.Mail_Automatic);
    FSendTime.SetText(d.Mail_sendTime);
    chAllowSharePoint.SetChecked(d.AllowSharePoint);
    txtMainSiteUrl.SetText(d.SP_MainSiteUrl);
    txtSP_USERNAME.SetText(d.SP_USERNAME);
    showPasswordBox(txtSP_PASSWORD, d.SP_PASSWORD);
    txtSpUser_DOMAIN.SetText(d.SpUser_DOMAIN);
    txtUpload_File_FolderName.SetText(d.Upload_File_FolderName);

    // logo_ starts equal to loaded_.LogoPath. That equality is how dropUnsavedLogo recognises a
    // file the stored settings still refer to.
    logo_ = d.LogoPath;
    showLogo();
    updatePanels();
}

// Runs after loading and on each change of the three tick boxes, deriving every enabled state
// afresh from them. FSendTime sits in a panel of its own, so switching the mail panel does not
// override its state.
void TGeneralOptions::updatePanels() {
    // The fields themselves too, so that the browser greys them out.
    const auto enable = [](ui::Panel& panel, bool on) {
        panel.SetEnabled(on);
        for (const auto& c : panel.Children()) c->SetEnabled(on);
    };
    enable(pnlMail, cAllowMailSender.Checked());
    FSendTime.SetEnabled(cAllowAutomaticMail.Checked());
    enable(pnlSharePoint, chAllowSharePoint.Checked());
}

// Returns true once the database row is saved, and false, with the form left open, when a number
// is refused, no key is available for a new password, or the save did not complete. The checks
// that can refuse come before the first write.
bool TGeneralOptions::SaveOptions() {
    // A form left open after the right was taken away, or a crafted event, stops here.
    core::RequireOpenRight(kGeneralOptionsKey);
    auto& fx = MessageHolder("Fx");
    // Starting from a copy means that settings this form does not read back, such as UseDayCheck
    // and Mail_Automatic, keep their loaded values.
    core::TSetupDataRec after = loaded_;

    // Every number first: a refusal writes nothing, neither rows nor file keys. A box left as
    // it was shown keeps the loaded value, whatever it is.
    struct Number {
        const ui::Edit& box;
        std::int32_t core::TSetupDataRec::*value;
        std::int64_t low, high;
        int message;
    };
    // Each row joins a box to its field, its allowed range and the message for a refusal, so
    // another numeric setting needs only another row.
    const Number numbers[] = {
        {edtPort, &core::TSetupDataRec::Mail_Port, 1, 65535, kBadPort},
        {xAllowedExtraHour, &core::TSetupDataRec::Calc_After_DayEnd, 0, INT32_MAX, kBadExtraHour},
        {xWarningDays, &core::TSetupDataRec::Warningdays, 0, INT32_MAX, kBadWarningDays},
    };
    for (const auto& n : numbers) {
        // Compares with the text LoadOptions put in the box. A stored port of 0 shows as "0"; left
        // alone it is skipped here and stays 0, although typing 0 over another port would be
        // refused by the range 1 to 65535.
        if (n.box.Text() == std::to_string(loaded_.*n.value)) continue;
        auto v = wholeNumber(n.box.Text(), n.low, n.high);
        if (!v) {
            core::ShowMessageBox(fx.GetItem(n.message));
            return false;
        }
        after.*n.value = *v;
    }

    after.FirmInfo_Name = FirmName.Text();
    after.FirmInfo_Address = Address.Text();
    after.FirmInfo_Phone = Phone.Text();
    after.FirmInfo_Fax = Fax.Text();
    std::string* credit[] = {&after.Audit_1_Cr_Footer1, &after.Audit_1_Cr_Footer2,
                             &after.Audit_1_Cr_Footer3, &after.Audit_1_Cr_Footer4,
                             &after.Audit_1_Cr_Footer5};
    std::string* debit[] = {&after.Audit_2_Deb_Footer1, &after.Audit_2_Deb_Footer2,
                            &after.Audit_2_Deb_Footer3, &after.Audit_2_Deb_Footer4,
                            &after.Audit_2_Deb_Footer5};
    for (std::size_t i = 0; i < 5; ++i) {
        *credit[i] = creditFooters[i]->Text();
        *debit[i] = debitFooters[i]->Text();
    }
    after.TimeAM_PM = TimeAM_PM.Checked();
    after.UseWarning = UseWarning.Checked();
    after.AllowMailSender = cAllowMailSender.Checked();
    after.Mail_SenderAdress = edTForm.Text();
    // The box is empty unless the user typed something, so copying it unconditionally would wipe
    // the stored password on every Ok. It follows that a password can be replaced here but not
    // erased. The library password below works the same way.
    if (!edtPassword.Text().empty()) after.Mail_SenderPassword = edtPassword.Text();
    after.Mail_Host = edtHost.Text();
    after.Mail_BCC = edtBCC.Text();
    after.Mail_CC = edtTo.Text();
    after.Mail_sendTime = FSendTime.Text();
    after.AllowSharePoint = chAllowSharePoint.Checked();
    after.SP_MainSiteUrl = txtMainSiteUrl.Text();
    after.SP_USERNAME = txtSP_USERNAME.Text();
    if (!txtSP_PASSWORD.Text().empty()) after.SP_PASSWORD = txtSP_PASSWORD.Text();
    after.SpUser_DOMAIN = txtSpUser_DOMAIN.Text();
    after.Upload_File_FolderName = txtUpload_File_FolderName.Text();
    after.LogoPath = logo_;

    auto key = core::ServerSecretBox();
    // Compares values, not boxes: typing the password that is already stored counts as no change.
    // The key is demanded only for a real change, so a server without one can still save all the
    // other options, and key.get() below may then be null.
    const bool passwordTyped = after.Mail_SenderPassword != loaded_.Mail_SenderPassword ||
                               after.SP_PASSWORD != loaded_.SP_PASSWORD;
    if (passwordTyped && !key) {
        core::ShowMessageBox(fx.GetItem(kNoSecretKey));
        return false;
    }

    // The file keys that changed from what was read at opening; a missing key counts as
    // changed, so the first Ok writes all four.
    std::vector<settings::IniFile::Entry> keys;
    auto keep = [&](const char* name, const std::optional<std::string>& was,
                    const std::string& now) {
        if (!was || *was != now) keys.push_back({kIniSection, name, now});
    };
    keep("DPrinter", printer_, oneLine(cbDefaultPrinter.Text()));
    keep("DPrinterIndex", printerIndex_, std::to_string(cbDefaultPrinter.ItemIndex()));
    keep("Scanner", scanner_, oneLine(cbScanner.Text()));
    // The scanner is typed as free text and has no list, so its index is always written as -1.
    keep("ScannerIndex", scannerIndex_, "-1");

    auto& m = UniMainModule();
    // Set only after the save has returned. If RunOperation deals with an exception itself, this
    // flag is what stops the code below from treating the failed save as done.
    bool saved = false;
    core::RunOperation(kGeneralOptionsKey, [&] {
        core::SaveChangedGeneralSettings({m.Conn, key.get(), m.FilesPath}, user_, branch_, loaded_,
                                         after);
        saved = true;
    });
    if (!saved) return false;
    // The session's own copy is replaced too, so code that reads SetupData sees the new values
    // without loading them again.
    m.SetupData = after;
    // From here the uploaded logo counts as saved: logo_ and loaded_.LogoPath are equal again, and
    // dropUnsavedLogo will leave the file alone.
    loaded_ = after;
    // The row is already stored at this point, so a failure to write the file is logged and
    // reported but does not undo the save: the form still closes with Ok.
    try {
        if (!keys.empty()) settingsFile().WriteValues(keys);
    } catch (const std::exception& e) {
        m.WriteAppLog(std::string("GeneralOptions: settings file: ") + e.what());
        core::ShowMessageBox(fx.GetItem(kIniNotWritten));
    }
    SetModalResult(1);
    return true;
}

// logo_ is a bare file name in the document folder. The browser gets the address that GrantPicture
// returns for this session, and an empty address hides the picture.
void TGeneralOptions::showLogo() {
    auto& m = UniMainModule();
    const std::string address =
        logo_.empty() ? "" : m.Session().GrantPicture(m.DocStoreFolder(), logo_);
    Img.SetStored(address);
    Img.SetVisible(!address.empty());  // no empty frame where no logo is
}

void TGeneralOptions::addLogo(const std::string& data) {
    core::RequireOpenRight(kGeneralOptionsKey);
    auto& m = UniMainModule();
    std::string name;
    try {
        // The new file is stored before the previous upload is dropped, so a refused or failed
        // upload leaves the current logo as it was. Its name is fresh each time, so it cannot
        // overwrite the logo in use.
        name = StoreLogo(m.DocStoreFolder(), data);
    } catch (const picture::Refused& e) {
        m.WriteAppLog(std::string("GeneralOptions: logo refused: ") + e.what());
        core::ShowMessageBox(MessageHolder("Fx").GetItem(kLogoRefused));
        return;
    } catch (const std::exception& e) {
        m.WriteAppLog(std::string("GeneralOptions: logo not stored: ") + e.what());
        core::ShowMessageBox(MessageHolder("Fx").GetItem(kLogoNotStored));
        return;
    }
    dropUnsavedLogo();
    logo_ = name;
    showLogo();
}

void TGeneralOptions::dropUnsavedLogo() {
    // An upload that no Ok saved is referenced by nothing but this form.
    if (logo_.empty() || logo_ == loaded_.LogoPath) return;
    // The error_code form does not throw, so a file that is already gone cannot interrupt a Cancel
    // or a new upload.
    std::error_code ec;
    std::filesystem::remove(UniMainModule().DocStoreFolder() / logo_, ec);
}

void TGeneralOptions::clearLogo() {
    core::RequireOpenRight(kGeneralOptionsKey);
    dropUnsavedLogo();
    // Only the reference is cleared. The file of a saved logo remains on disk, and the stored row
    // keeps naming it until Ok.
    logo_.clear();
    showLogo();
}

// Tries the address and account as they stand in the boxes, without saving them.
void TGeneralOptions::testConnection() {
    core::RequireOpenRight(kGeneralOptionsKey);
    auto& fx = MessageHolder("Fx");
    DocLibraryLogin login{text::TrimCopy(txtMainSiteUrl.Text()), txtSP_USERNAME.Text(),
                          txtSP_PASSWORD.Text(), txtSpUser_DOMAIN.Text()};
    if (login.password.empty()) login.password = loaded_.SP_PASSWORD;
    const auto result = TestDocLibraryConnection(login);
    // This relies on ShowInfoAbort not returning; otherwise the failure message below would follow
    // a success.
    if (result.ok) core::ShowInfoAbort(fx.GetItem(kConnected));
    core::ShowMessageAbort(fx.GetItem(kNotConnected) + result.reason);
}

// A form that is already open is only brought to the front and not loaded again, so what the user
// has typed survives. The user and the right are checked before a form is created.
void ShowGeneralOptions() {
    if (core::BringFormToFront(TGeneralOptions::kFormName)) return;
    if (!core::SessionHasUser()) return;
    if (!core::HasPermission(kGeneralOptionsKey, "Open")) return;
    auto& form = core::SessionForm<TGeneralOptions>();
    form.LoadOptions();
    form.ShowModal();
}

// ---- printers ----

namespace {

// The few declarations of the CUPS library used here; its ABI has kept them since 1.1.
struct CupsOption {
    char* name;
    char* value;
};
// The library fills an array of these, so the fields, their types and their order must match its
// own cups_dest_t exactly; otherwise the indexing in ServerPrinterNames would read the wrong
// memory. The unused fields are there to give the right size.
struct CupsDest {
    char* name;
    char* instance;
    int isDefault;
    int numOptions;
    CupsOption* options;
};
using CupsGetDests = int (*)(CupsDest**);
using CupsFreeDests = void (*)(int, CupsDest*);

struct CupsLibrary {
    CupsGetDests getDests = nullptr;
    CupsFreeDests freeDests = nullptr;
};

// Looks the library up at run time, so the program also starts on a server without CUPS. The
// static is initialised once, even with several threads, and a failed lookup is remembered too:
// CUPS installed later is noticed only after a restart.
const CupsLibrary& cups() {
    static const CupsLibrary lib = [] {
        CupsLibrary l;
        // Kept loaded for the life of the process.
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return l;
        l.getDests = reinterpret_cast<CupsGetDests>(::dlsym(handle, "cupsGetDests"));
        l.freeDests = reinterpret_cast<CupsFreeDests>(::dlsym(handle, "cupsFreeDests"));
        // Both functions or neither: ServerPrinterNames tests getDests alone and then calls
        // freeDests.
        if (!l.getDests || !l.freeDests) l = {};
        return l;
    }();
    return lib;
}

}  // namespace

// Gives an empty list when CUPS is absent or has no printers, so callers need no separate error
// case.
std::vector<std::string> ServerPrinterNames() {
    std::vector<std::string> names;
    const auto& lib = cups();
    if (!lib.getDests) return names;
    CupsDest* dests = nullptr;
    const int n = lib.getDests(&dests);
    for (int i = 0; i < n && dests; ++i) {
        if (!dests[i].name) continue;
        std::string name = dests[i].name;
        // An instance is a named variant of a printer, written the CUPS way as "name/instance";
        // without the suffix, two variants would look the same in the list.
        if (dests[i].instance) name += std::string("/") + dests[i].instance;
        names.push_back(std::move(name));
    }
    // The array belongs to CUPS and has to go back to it with the same count. The names were
    // copied into strings above, so they outlive it.
    if (dests) lib.freeDests(n, dests);
    return names;
}

// ---- the logo ----

std::string StoreLogo(const std::filesystem::path& folder, std::string_view bytes) {
    namespace fs = std::filesystem;
    // Checked before any decoding, so an oversized upload costs no picture work. A file of exactly
    // the limit is accepted.
    if (bytes.size() > TGeneralOptions::kMaxLogoBytes)
        throw picture::Refused("the file is too large");
    // The type comes from the bytes, not from a file name. It fixes both the output format and the
    // extension, so the two agree: a JPEG upload named .png is stored as .jpg.
    const auto format = picture::Sniff(bytes);
    picture::Kind kind;
    const char* extension;
    if (format == picture::Format::Png) {
        kind = picture::Kind::Png;
        extension = ".png";
    } else if (format == picture::Format::Jpeg) {
        kind = picture::Kind::Jpeg;
        extension = ".jpg";
    } else if (format == picture::Format::Gif) {
        kind = picture::Kind::Gif;
        extension = ".gif";
    } else {
        throw picture::Refused("not a PNG, JPEG or GIF picture");
    }
    // Written again from its pixels: nothing of the upload but the picture reaches the disk.
    const std::string clean = picture::Convert(bytes, 90, kind);
    fs::create_directories(folder);
    const std::string name = core::NewGuidHex() + extension;
    // A dot name is never granted or shown, so a half-written file is never read.
    const fs::path part = folder / ("." + name + ".part");
    try {
        {
            // The inner block closes the stream before the rename. Flushing before the test brings
            // out write errors, such as a full disk, that buffering would otherwise hide until the
            // destructor, which does not report them.
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(clean.data(), static_cast<std::streamsize>(clean.size()));
            out.flush();
            if (!out) throw std::runtime_error("the logo could not be written");
        }
        // Both names are in one folder, so this is a plain rename within a file system, and the
        // final name appears only with its complete content.
        fs::rename(part, folder / name);
    } catch (...) {
        // The removal uses an error code so that a second failure cannot replace the exception
        // being passed on to addLogo.
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
    return name;
}

// ---- the document library ----

namespace {

struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    // Copies the part and frees libcurl's buffer. A missing part and an error both give an empty
    // string, which originOf turns into a refusal for the scheme and the host.
    std::string part(CURLUPart what, unsigned flags = 0) const {
        char* out = nullptr;
        if (curl_url_get(h, what, &out, flags) != CURLUE_OK || !out) return {};
        std::string s = out;
        curl_free(out);
        return s;
    }
};

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Reduces an address to what decides whether two of them reach the same server. Scheme and host
// are lowered because their case has no meaning, and a missing port is filled in, so https without
// a port equals https with port 443. An address without a scheme does not parse and gives nullopt.
std::optional<Origin> originOf(const std::string& url) {
    CurlUrl u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Origin o{text::ToLowerAscii(u.part(CURLUPART_SCHEME)),
             text::ToLowerAscii(u.part(CURLUPART_HOST)),
             u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if ((o.scheme != "http" && o.scheme != "https") || o.host.empty()) return std::nullopt;
    return o;
}

std::once_flag curlStarted;

// The answer's body is not needed; a bounded amount is read and the rest refused.
constexpr std::size_t kMaxBody = 1024 * 1024;
// Returning less than it was given makes libcurl stop the transfer with CURLE_WRITE_ERROR. Exactly
// 1,048,576 bytes still pass; the block that goes beyond that ends it.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void* seen) {
    auto& total = *static_cast<std::size_t*>(seen);
    total += size * count;
    return total > kMaxBody ? 0 : size * count;
}

}  // namespace

// Succeeds only on a 2xx answer. Otherwise the reason is a short text that testConnection shows to
// the user, for instance "HTTP 401" when the login is rejected.
ConnectionResult TestDocLibraryConnection(const DocLibraryLogin& login) {
    const auto origin = originOf(login.url);
    if (!origin) return {false, "only http and https addresses are accepted"};
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {false, "the connection could not be prepared"};
    CURL* c = curl.get();
    const std::string user = login.domain.empty() ? login.user : login.domain + "\\" + login.user;
    std::size_t seen = 0;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With following switched off, libcurl still reports where a redirect points, which the loop
    // below uses to compare origins before the login is sent again.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Both limits hold for each request. With up to six requests in the loop, the longest wait is
    // about 6 × 30 = 180 seconds.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which would not be sound in a process
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &seen);
    // Without a user name the request goes out anonymously. With one, CURLAUTH_ANY lets libcurl
    // pick a method from those the server offers.
    if (!login.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    // Redirects are followed here, by hand, only within the origin first asked.
    std::string url = login.url;
    // Hop 0 is the first request, so at most five redirects are followed; a redirect in answer to
    // the sixth request ends the loop.
    for (int hop = 0; hop <= 5; ++hop) {
        // The body limit applies to each answer, so the count starts again; otherwise long
        // redirect pages would add up.
        seen = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        const CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // A write error with a status is the body limit of discardBody at work: the status line
        // has arrived, and that is all the test needs.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && status > 0)) {
            return {false, curl_easy_strerror(rc)};
        }
        if (status >= 200 && status < 300) return {true, {}};
        char* next = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        if (status >= 300 && status < 400 && next) {
            const auto to = originOf(next);
            // Scheme, host and port must all match, so a redirect from http to https on the same
            // host is refused as well.
            if (!to || !(*to == *origin)) return {false, "redirected to another address"};
            // next points into memory owned by the curl handle and lasts only until the next
            // request, so it is copied here.
            url = next;
            continue;
        }
        return {false, "HTTP " + std::to_string(status)};
    }
    return {false, "too many redirects"};
}

}  // namespace velmora::security
