#pragma once

// The general settings of a session: numbered rows of table Settings, each scoped to a
// user, a branch, both or neither, loaded into TSetupDataRec.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::crypto {
class SecretBox;
}
namespace velmora::library {
class Tr27AdoConnection;
}

namespace velmora::core {

struct TSetupDataRec {
    bool DoBackup = false;
    std::string BackupPath;
    std::int32_t BackupCount = 0;
    std::string FirmInfo_Name;
    std::string FirmInfo_Address;
    std::string FirmInfo_Phone;
    std::string FirmInfo_Fax;
    std::string DepartmantName;
    std::string Audit_1_Cr_Footer1, Audit_1_Cr_Footer2, Audit_1_Cr_Footer3, Audit_1_Cr_Footer4,
        Audit_1_Cr_Footer5;
    std::string Audit_2_Deb_Footer1, Audit_2_Deb_Footer2, Audit_2_Deb_Footer3,
        Audit_2_Deb_Footer4, Audit_2_Deb_Footer5;
    bool TimeAM_PM = false;
    std::int32_t CurBranch = 0;
    std::int32_t RentMaxDisc = 0;
    std::int32_t AutoMailSendLastDate = 0;
    bool AllowMailSender = false;
    std::string Mail_SenderAdress;
    std::string Mail_SenderPassword;
    std::string Mail_Host;
    std::int32_t Mail_Port = 0;
    std::string Mail_BCC;
    std::string Mail_CC;
    bool Mail_Automatic = false;
    std::string Mail_sendTime;
    std::string LogoPath;
    bool UseDayCheck = false;
    std::int32_t Calc_After_DayEnd = 0;
    bool UseWarning = false;
    std::int32_t Warningdays = 0;
    bool AllowSharePoint = false;
    std::string SP_MainSiteUrl;
    std::string SP_USERNAME;
    std::string SP_PASSWORD;
    std::string SpUser_DOMAIN;
    std::string Upload_File_FolderName;
    bool ISOverShar2010 = false;
    bool UseHijri = false;
    std::string DateFormat;
    std::string DateSeparator;
};

// What the settings routines need besides the record: the session's connection, the key
// for the two stored passwords, and the storage root for the application log. Without a
// key every other row still loads and saves; the passwords read as empty (a value stored in
// the clear as it is) and are not written.
struct SettingsContext {
    library::Tr27AdoConnection& conn;
    const crypto::SecretBox* secrets = nullptr;
    std::filesystem::path storageRoot;
};

// Reads rows 100..138, 140, 141 for (user, branch) by each row's scope; a missing row is
// stored with its default. Nothing happens while the connection is closed.
void LoadGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                         TSetupDataRec& data);
// Writes rows 100..138 by each row's scope.
void SaveGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                         const TSetupDataRec& data);
// Writes, in one transaction, only the rows 100..138 whose value in `after` differs from
// `before` (what the caller loaded), so a save in one scope never puts back a value another
// session changed meanwhile in a row this caller did not touch. Throws on a database failure
// (nothing is written then) and std::logic_error when a changed password is to be written
// without a key. The number of rows written.
int SaveChangedGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                               const TSetupDataRec& before, const TSetupDataRec& after);

// The session's date and time formats, taken from the settings.
struct SessionFormats {
    std::string ShortDateFormat = "dd/mm/yyyy";
    char DateSeparator = '/';
    std::string ShortTimeFormat = "HH:mm";
    std::string LongTimeFormat = "hh:mm tt";
};
SessionFormats InitFormatSettings(const TSetupDataRec& data);

struct PickerFormat {
    std::string dateFormat;
    std::string timeFormat;
    bool showsDate = true;
};
PickerFormat SetupDateTimePicker(const TSetupDataRec& data, bool isDate);

}  // namespace velmora::core
