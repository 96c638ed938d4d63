/*
 * Moves a session's settings between numbered rows of table Settings and a TSetupDataRec. Loading,
 * full saving and changed-only saving walk one list of row definitions, which ties a row number to
 * a scope, a default and a record member. Loading turns stored text into typed members and the
 * savers turn members back into text; both sides find a row by its number plus the user and branch
 * that scopeOf yields. Passwords are opened after reading and sealed just before writing. The last
 * two functions derive date and time formats from an already loaded record.
 */
#include "core/GeneralSettings.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "core/Messages.h"
#include "library/R27_AdoDB.h"
#include "platform/crypto/Secrets.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// Decides which of the key columns User_ID and Dept_ID carry a real id; a column the scope leaves
// out holds 0.
enum class Scope { None, User, Branch, UserBranch };
enum class Kind { Text, Int, Bool };

struct RowDef {
    int id;
    const char* name;
    Scope scope;
    Kind kind;
    const char* defaultValue;
    // Member of the record; one of the three is used by kind.
    std::string TSetupDataRec::*text = nullptr;
    std::int32_t TSetupDataRec::*integer = nullptr;
    bool TSetupDataRec::*flag = nullptr;
    bool secret = false;
};

using R = TSetupDataRec;

// Text rows are the only ones that can be marked secret, since opening and sealing work on text.
RowDef T(int id, const char* n, Scope s, const char* d, std::string R::*m, bool secret = false) {
    return {id, n, s, Kind::Text, d, m, nullptr, nullptr, secret};
}
RowDef I(int id, const char* n, Scope s, const char* d, std::int32_t R::*m) {
    return {id, n, s, Kind::Int, d, nullptr, m, nullptr};
}
// The default may be a word or a number ("True", "0"), because toBool takes both.
RowDef B(int id, const char* n, Scope s, const char* d, bool R::*m) {
    return {id, n, s, Kind::Bool, d, nullptr, nullptr, m};
}

// Row 116 is read and written per branch: the contract screen applies the cap of the
// branch it works in. Row 122 defaults to the local mail relay.
const std::vector<RowDef>& rows() {
    // Keep the ids ascending: both savers stop at the first id above 138, so a row placed behind
    // 140 would never be written. Rows 140 and 141 are loaded but not saved, which is why they
    // need no name. The list is built once, on the first call, and SaveChangedGeneralSettings
    // holds pointers into it, so it must not change afterwards.
    static const std::vector<RowDef> defs = {
        T(100, "FirmInfo_Name", Scope::None, "اسم المنشأة", &R::FirmInfo_Name),
        T(101, "FirmInfo_Address", Scope::None, "العنوان", &R::FirmInfo_Address),
        T(102, "FirmInfo_Phone", Scope::None, "رقم الهاتف", &R::FirmInfo_Phone),
        T(103, "FirmInfo_Fax", Scope::None, "رقم الفاكس", &R::FirmInfo_Fax),
        I(104, "unimainModule.SetupData.CurBranch", Scope::User, "0", &R::CurBranch),
        T(105, "DepartmantName", Scope::UserBranch, "رقم الفاكس", &R::DepartmantName),
        T(106, "Audit_1_Cr_Footer1", Scope::UserBranch, "", &R::Audit_1_Cr_Footer1),
        T(107, "Audit_1_Cr_Footer2", Scope::UserBranch, "", &R::Audit_1_Cr_Footer2),
        T(108, "Audit_1_Cr_Footer3", Scope::UserBranch, "", &R::Audit_1_Cr_Footer3),
        T(109, "Audit_1_Cr_Footer4", Scope::UserBranch, "", &R::Audit_1_Cr_Footer4),
        T(110, "Audit_1_Cr_Footer5", Scope::UserBranch, "", &R::Audit_1_Cr_Footer5),
        T(111, "Audit_2_Deb_Footer1", Scope::UserBranch, "", &R::Audit_2_Deb_Footer1),
        T(112, "Audit_2_Deb_Footer2", Scope::UserBranch, "", &R::Audit_2_Deb_Footer2),
        T(113, "Audit_2_Deb_Footer3", Scope::UserBranch, "", &R::Audit_2_Deb_Footer3),
        T(114, "Audit_2_Deb_Footer4", Scope::UserBranch, "", &R::Audit_2_Deb_Footer4),
        T(115, "Audit_2_Deb_Footer5", Scope::UserBranch, "", &R::Audit_2_Deb_Footer5),
        I(116, "RentMaxDisc", Scope::Branch, "0", &R::RentMaxDisc),
        B(117, "unimainModule.SetupData.TimeAM_PM", Scope::UserBranch, "False", &R::TimeAM_PM),
        I(118, "AutoMailSendLastDate", Scope::Branch, "0", &R::AutoMailSendLastDate),
        B(119, "AllowMailSender", Scope::Branch, "0", &R::AllowMailSender),
        T(120, "Mail.SenderAdress", Scope::Branch, "0", &R::Mail_SenderAdress),
        T(121, "Mail.SenderPassword", Scope::Branch, "0", &R::Mail_SenderPassword, true),
        T(122, "Mail.Host", Scope::Branch, "localhost", &R::Mail_Host),
        I(123, "Mail.Port", Scope::Branch, "587", &R::Mail_Port),
        T(124, "Mail.BCC", Scope::Branch, "", &R::Mail_BCC),
        T(125, "Mail.CC", Scope::Branch, "", &R::Mail_CC),
        B(126, "Mail_Automatic", Scope::Branch, "False", &R::Mail_Automatic),
        T(127, "Mail_sendTime", Scope::Branch, "00:00", &R::Mail_sendTime),
        T(128, "LogoPath", Scope::Branch, "", &R::LogoPath),
        B(129, "UseDayCheck", Scope::None, "True", &R::UseDayCheck),
        I(130, "Calc_After_DayEnd", Scope::None, "4", &R::Calc_After_DayEnd),
        B(131, "UseWarning", Scope::None, "True", &R::UseWarning),
        I(132, "Warningdays", Scope::None, "4", &R::Warningdays),
        B(133, "AllowSharePoint", Scope::None, "False", &R::AllowSharePoint),
        T(134, "SP_MainSiteUrl", Scope::None, "", &R::SP_MainSiteUrl),
        T(135, "SP_USERNAME", Scope::None, "", &R::SP_USERNAME),
        T(136, "SP_PASSWORD", Scope::None, "", &R::SP_PASSWORD, true),
        T(137, "SpUser_DOMAIN", Scope::None, "", &R::SpUser_DOMAIN),
        T(138, "Upload_File_FolderName", Scope::None, "Shared Documents", &R::Upload_File_FolderName),
        T(140, "", Scope::None, "dd/mm/yyyy", &R::DateFormat),
        T(141, "", Scope::None, "-", &R::DateSeparator),
    };
    return defs;
}

// Gives the User_ID and Dept_ID a row is stored under. For user 7 and branch 3, None gives (0, 0),
// User (7, 0), Branch (0, 3) and UserBranch (7, 3).
std::pair<std::int32_t, std::int32_t> scopeOf(Scope s, std::int32_t user, std::int32_t branch) {
    bool u = s == Scope::User || s == Scope::UserBranch;
    bool b = s == Scope::Branch || s == Scope::UserBranch;
    return {u ? user : 0, b ? branch : 0};
}

// Takes the whole text or throws. stoll itself throws on empty text, on text that does not start
// with a number and on a value beyond long long. The check of used catches trailing characters:
// for "12x" it is 2 while the size is 3. The range is tested before the cast, so 3000000000 is
// refused instead of being wrapped.
std::int32_t toInt(const std::string& text) {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) {
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(v);
}

// Reads "True" and "False" in any letter case, and otherwise an integer where non-zero is true:
// "0" gives false, "1" gives true, and "yes" throws from toInt.
bool toBool(const std::string& text) {
    std::string lower = text::ToLowerAscii(text);
    if (lower == "true") return true;
    if (lower == "false") return false;
    return toInt(text) != 0;
}

// The text form in which a member is stored and compared. toInt and toBool read it back to the
// same value, so numbers and flags survive a save and a load.
std::string valueText(const RowDef& def, const TSetupDataRec& data) {
    switch (def.kind) {
        case Kind::Text: return data.*def.text;
        case Kind::Int: return std::to_string(data.*def.integer);
        case Kind::Bool: return data.*def.flag ? "True" : "False";
    }
    return {};
}

}  // namespace

// Works in two passes: one query brings the candidate rows into a map, then each definition looks
// up its own row, settles on the stored text or the default, and converts it into the record.
// Standard exceptions are caught here, so a caller is not told that the record was filled only in
// part.
void LoadGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                         TSetupDataRec& data) {
    if (!ctx.conn.Connected()) return;
    using Key = std::tuple<int, std::int32_t, std::int32_t>;
    // Keyed by setting, user and branch. The IN (0, ?) filters can return rows of several scopes
    // for one setting, such as (0, 3) beside (7, 3), and the full key keeps them apart.
    std::map<Key, db::Value> stored;
    try {
        auto result = ctx.conn.WithConnection([&](db::Connection& c) {
            return c.query(
                "SELECT Setting_id, User_ID, Dept_ID, Setting_value FROM Settings "
                "WHERE Setting_id BETWEEN 100 AND 141 AND User_ID IN (0, ?) AND Dept_ID IN (0, ?)",
                {user, branch});
        });
        for (const auto& row : result.rows) {
            stored[{static_cast<int>(row[0].asInt()), static_cast<std::int32_t>(row[1].asInt()),
                    static_cast<std::int32_t>(row[2].asInt())}] = row[3];
        }
    } catch (const std::exception&) {
        // Rows that cannot be located take their defaults.
    }
    try {
        for (const auto& def : rows()) {
            auto [u, b] = scopeOf(def.scope, user, branch);
            std::string value = def.defaultValue;
            auto it = stored.find({def.id, u, b});
            if (it == stored.end()) {
                // A failed insert is only logged: value already holds the default, so the member
                // is still set and the following rows are still read.
                try {
                    ctx.conn.WithConnection([&](db::Connection& c) {
                        return c.execute(
                            "INSERT INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, "
                            "Setting_value) VALUES (?, ?, ?, '', ?)",
                            {def.id, u, b, std::string(def.defaultValue)});
                    });
                } catch (const std::exception& e) {
                    WriteAppLog(ctx.storageRoot, std::string("CopyStreamToFile1:") + e.what());
                }
            } else if (!it->second.isNull() && !it->second.asText().empty()) {
                // NULL and empty text count as unset and leave the default standing, so a
                // Mail.Port row holding '' reads as 587.
                value = it->second.asText();
            }
            if (def.secret) {
                // A value that does not open (no key, another key) reads as empty, never as
                // ciphertext; one stored in the clear reads as it is.
                if (ctx.secrets) {
                    value = ctx.secrets->Open(value).value_or("");
                } else if (crypto::SecretBox::IsSealed(value)) {
                    value.clear();
                }
            }
            switch (def.kind) {
                case Kind::Text: data.*def.text = value; break;
                // The conversion throws before the assignment. As rows go in id order, a Mail.Port
                // of "abc" leaves the members of rows 123 to 141 as the caller passed them in.
                case Kind::Int: data.*def.integer = toInt(value); break;
                case Kind::Bool: data.*def.flag = toBool(value); break;
            }
        }
    } catch (const std::exception&) {
        // A value of the wrong type ends the load; what was read so far stays.
    }
}

// Opens no transaction around the rows. Each one is written on its own, and a failure is logged
// before the next row is tried, so afterwards some rows may be new and others old.
void SaveGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                         const TSetupDataRec& data) {
    for (const auto& def : rows()) {
        if (def.id > 138) break;
        // Without the key a secret is neither sealed nor cleared: what is stored stays.
        if (def.secret && !ctx.secrets) continue;
        auto [u, b] = scopeOf(def.scope, user, branch);
        std::string value = valueText(def, data);
        // Sealing works on the local copy, so the record keeps its plain text. An empty password
        // is stored as empty text, not as a sealed value.
        if (def.secret && !value.empty()) value = ctx.secrets->Seal(value);
        try {
            ctx.conn.WithConnection([&](db::Connection& c) {
                // LoadGeneralSettings inserts missing rows with an empty name. The CASE names such
                // a row on its first save and leaves a name that is already there.
                auto n = c.execute(
                    "UPDATE Settings SET Setting_value = ?, Setting_name = CASE WHEN "
                    "Setting_name IS NULL OR Setting_name = '' THEN ? ELSE Setting_name END "
                    "WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = ?",
                    {value, std::string(def.name), def.id, u, b});
                // Zero updated rows is taken to mean that this scope has no row yet.
                if (n == 0) {
                    c.execute(
                        "INSERT INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, "
                        "Setting_value) VALUES (?, ?, ?, ?, ?)",
                        {def.id, u, b, std::string(def.name), value});
                }
                return n;
            });
        } catch (const std::exception& e) {
            WriteAppLog(ctx.storageRoot, std::string("CopyStreamToFile1:") + e.what());
        }
    }
}

// Settles the list of changed rows before opening the transaction, so a missing key is found
// before the first write, and equal records return 0 without touching the database. Unlike in
// SaveGeneralSettings, a database error passes on to the caller.
int SaveChangedGeneralSettings(const SettingsContext& ctx, std::int32_t user, std::int32_t branch,
                               const TSetupDataRec& before, const TSetupDataRec& after) {
    std::vector<const RowDef*> changed;
    for (const auto& def : rows()) {
        if (def.id > 138) break;
        // Compared in plain text, before any sealing, so an untouched password does not count as
        // changed. A port going from 587 to 465 compares "587" with "465".
        if (valueText(def, before) == valueText(def, after)) continue;
        if (def.secret && !ctx.secrets) {
            throw std::logic_error("a password cannot be stored without the server's key");
        }
        changed.push_back(&def);
    }
    if (changed.empty()) return 0;
    // Must enclose all the writes below: an exception from one of them leaves the block before
    // Commit is reached.
    library::Tr27AdoConnection::TransactionScope scope(ctx.conn);
    for (const RowDef* def : changed) {
        auto [u, b] = scopeOf(def->scope, user, branch);
        std::string value = valueText(*def, after);
        if (def->secret && !value.empty()) value = ctx.secrets->Seal(value);
        auto n = ctx.conn.CheckedExecute(
            "UPDATE Settings SET Setting_value = ?, Setting_name = CASE WHEN Setting_name IS "
            "NULL OR Setting_name = '' THEN ? ELSE Setting_name END WHERE Setting_id = ? AND "
            "User_ID = ? AND Dept_ID = ?",
            {value, std::string(def->name), def->id, u, b});
        if (n == 0) {
            ctx.conn.CheckedExecute(
                "INSERT INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, "
                "Setting_value) VALUES (?, ?, ?, ?, ?)",
                {def->id, u, b, std::string(def->name), value});
        }
    }
    scope.Commit();
    return static_cast<int>(changed.size());
}

// Empty settings leave the defaults of SessionFormats in place. DateSeparator is a single char
// there, so only the first byte of the setting counts. The time formats are fixed and do not
// depend on the record.
SessionFormats InitFormatSettings(const TSetupDataRec& data) {
    SessionFormats f;
    if (!data.DateSeparator.empty()) f.DateSeparator = data.DateSeparator[0];
    if (!data.DateFormat.empty()) f.ShortDateFormat = data.DateFormat;
    f.ShortTimeFormat = "HH:mm";
    f.LongTimeFormat = "hh:mm tt";
    return f;
}

PickerFormat SetupDateTimePicker(const TSetupDataRec& data, bool isDate) {
    PickerFormat p;
    p.dateFormat = data.DateFormat;
    // Puts the separator in place of each slash: "dd/mm/yyyy" with "-" becomes "dd-mm-yyyy", with
    // hits at positions 2 and 5. The search resumes behind the inserted text; otherwise a
    // separator of "/" would be found again forever. An empty separator simply removes the
    // slashes.
    for (std::size_t pos = 0; (pos = p.dateFormat.find('/', pos)) != std::string::npos;) {
        p.dateFormat.replace(pos, 1, data.DateSeparator);
        pos += data.DateSeparator.size();
    }
    p.timeFormat = data.TimeAM_PM ? "HH:mm AM" : "HH:mm";
    p.showsDate = isDate;
    return p;
}

}  // namespace velmora::core
