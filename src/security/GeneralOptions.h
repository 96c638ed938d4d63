#pragma once

// The general options of the session's user and current branch, and the server's default
// printer and scanner.
//
// The screen loads the settings of one user and branch and, on Ok, writes back only what the
// user changed there: rows another session changed meanwhile stay as that session left them.
// Every number is checked before anything is written. The two stored passwords never go to
// the browser: their boxes stay empty, an empty box keeps the stored value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/GeneralSettings.h"
#include "core/ScreenForm.h"

namespace velmora::security {

inline constexpr const char* kGeneralOptionsKey = "Settings_General";

class TGeneralOptions : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "GeneralOptions";
    static constexpr std::size_t kMaxLogoBytes = 10 * 1024 * 1024;
    TGeneralOptions();

    // Reloads the session's settings for its user and current branch and shows them.
    void LoadOptions();
    // Checks, then writes what changed and closes; false (and a message) when refused.
    bool SaveOptions();

    ui::PageControl& pcMain;
    // Firm setup
    ui::Edit& FirmName;
    ui::Edit& Address;
    ui::Edit& Phone;
    ui::Edit& Fax;
    // Footers of receipts and of payment vouchers
    std::vector<ui::Edit*> creditFooters;  // Audit_11 .. Audit_15
    std::vector<ui::Edit*> debitFooters;   // Audit_21 .. Audit_25
    // General options
    ui::CheckBox& TimeAM_PM;
    ui::CheckBox& UseDayCheck;
    ui::Edit& xAllowedExtraHour;
    ui::CheckBox& UseWarning;
    ui::Edit& xWarningDays;
    ui::Image& Img;
    ui::FileUpload& btn_Img1;
    ui::Button& btn_Clear1;
    ui::ComboBox& cbDefaultPrinter;
    ui::Edit& cbScanner;  // no scanner is listed: what is typed
    // Mail sender
    ui::CheckBox& cAllowMailSender;
    ui::Panel& pnlMail;
    ui::Edit& edTForm;
    ui::PasswordEdit& edtPassword;
    ui::Edit& edtHost;
    ui::Edit& edtPort;
    ui::Edit& edtBCC;
    ui::Edit& edtTo;
    ui::CheckBox& cAllowAutomaticMail;
    ui::Edit& FSendTime;
    // Document library
    ui::CheckBox& chAllowSharePoint;
    ui::Panel& pnlSharePoint;
    ui::Edit& txtMainSiteUrl;
    ui::Edit& txtSP_USERNAME;
    ui::PasswordEdit& txtSP_PASSWORD;
    ui::Edit& txtSpUser_DOMAIN;
    ui::Edit& txtUpload_File_FolderName;

    ui::Button& btnOk;
    ui::Button& btnCancel;
    ui::Button& btnTestConn;

    // The logo the screen holds: saved as LogoPath by Ok.
    const std::string& Logo() const { return logo_; }

  private:
    void updatePanels();
    void addLogo(const std::string& data);
    void clearLogo();
    void dropUnsavedLogo();
    void showLogo();
    void testConnection();

    std::int32_t user_ = 0;
    std::int32_t branch_ = 0;
    core::TSetupDataRec loaded_;
    std::string logo_;
    // The settings-file keys as read at opening; none for a missing key.
    std::optional<std::string> printer_, printerIndex_, scanner_, scannerIndex_;
};

// Brings an open screen to the front; otherwise shows it modally when the user may open it.
void ShowGeneralOptions();

// The printers the server machine knows, through CUPS when its library is installed (loaded
// at run time, so that a server without it runs and lists none); empty without a scheduler.
std::vector<std::string> ServerPrinterNames();

// An uploaded logo, decoded and written again in its own format (PNG, JPEG or GIF) under a
// new name of 32 hex digits and that format's extension in folder, complete or not at all.
// The name; throws picture::Refused for anything else, a picture too large included, and
// std::filesystem::filesystem_error when it cannot be written.
std::string StoreLogo(const std::filesystem::path& folder, std::string_view bytes);

// Whether the document library answers at url for these credentials: http and https only,
// certificates verified, bounded in time; a redirect is followed only within the same scheme,
// host and port, so the credentials never leave for another host. The reason is short and
// never holds the password.
struct DocLibraryLogin {
    std::string url, user, password, domain;
};
struct ConnectionResult {
    bool ok = false;
    std::string reason;
};
ConnectionResult TestDocLibraryConnection(const DocLibraryLogin& login);

}  // namespace velmora::security
