/*
 * Holds the table of screens that carry rights and answers what a user may do on each of them.
 * RegisterAllScreens fills the registry from the table and freezes it; name look-ups and the
 * decoding of rights then read it without a lock, so it has to run first. A user and the rights
 * travel as two bar-separated texts, written by UserInfoToText and read back by TextToUserInfo in
 * the same field order. HasPermission works on the decoded list alone, while the group and user
 * administration flags also have a bit-mask form.
 */
#include "core/ScreenRights.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <set>
#include <stdexcept>

namespace velmora::core {

namespace {

// A function-local static is constructed at the first call, so registering works even while other
// units are still initialising.
std::vector<TScreen_List>& registry() {
    static std::vector<TScreen_List> rows;
    return rows;
}
// Atomic because ScreenRegistryFrozen reads it without taking the mutex.
std::atomic<bool> frozen{false};
std::mutex registrationMutex;

const char* boolText(bool b) { return b ? "TRUE" : "FALSE"; }

// Removes one leading bar, then cuts the run up to the next bar.
std::string readField(std::string& text) {
    // Only one bar goes, so an empty field in the middle survives: "a||b" gives "a" and leaves
    // "||b", the next call gives an empty field and leaves "|b", and the third gives "b".
    if (!text.empty() && text.front() == '|') text.erase(0, 1);
    auto bar = text.find('|');
    std::string field = text.substr(0, bar);
    // The bar that ended the field stays in front for the next call to remove. Without a bar the
    // rest was the field and the text becomes empty; further calls then return empty fields.
    text.erase(0, bar == std::string::npos ? text.size() : bar);
    return field;
}

// Text that is not wholly a number, or does not fit 32 bits, counts as 0: "12x", an empty field
// and "3000000000" all give 0. Parsing as long long first lets the range be tested before the
// value is narrowed.
std::int32_t toIntOrZero(const std::string& s) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(s, &used);
        if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return 0;
        return static_cast<std::int32_t>(v);
    } catch (...) {
        return 0;
    }
}

// Takes TRUE or FALSE in any case, or a whole number where non-zero means true, so "-1" is true
// and "0" is false. Anything else, an empty text included, throws std::invalid_argument.
bool toBoolStrict(const std::string& s) {
    if (text::EqualsIgnoreAsciiCase(s, "TRUE")) return true;
    if (text::EqualsIgnoreAsciiCase(s, "FALSE")) return false;
    try {
        std::size_t used = 0;
        long long v = std::stoll(s, &used);
        // A number with trailing characters, such as "1x", falls through to the throw below.
        if (used == s.size()) return v != 0;
    } catch (...) {
    }
    throw std::invalid_argument("'" + s + "' is not a valid Boolean value");
}

// Plain pointers to string literals let the table be constexpr; RegisterScreen copies the texts
// into strings.
struct Row {
    const char* key;
    const char* english;
    const char* arabic;
};

// Registration order is part of the contract: the first of two rows with one key wins.
constexpr Row kScreens[] = {
    {"Group_Details", "Group_Details", "بيانات مجموعة"},
    {"User_Details", "User_Details", "بيانات مستخدم"},
    {"L_Dap_Manager", "L_Dap_Manager", "مدير الدليل النشط"},
    {"Group_Sec", "Group_Sec", "المجموعات والمستخدمين"},
    {"Settings_General", "Settings_General", "خيارات عامة"},
    {"Setup_list_Form", "Setup_list_Form", "اعداد قوائم البرنامج "},
    {"Branches_Allowed", "Branches allowed", "الفروع المتاحة للمستخدمين"},
    {"Cust_List", "Customers list", "قوائم العملاء"},
    {"Drivers_List", "Drivers list", "قوائم السائقين"},
    {"List_Maker", "Vehicle Makers list", "مصنعي السيارات"},
    {"Setup_Models", "Setup vehicles models", "إعداد موديلات السيارات"},
    {"List_VehicleType", "Vehicle types", "فئات السيارات"},
    {"List_Cond", "Vehicle condition", "حالة السيارة"},
    {"Vehicle_Edit", "Vehicle details", "بيانات سيارة"},
    {"Rep_404", "Vehicles list Report", " تقرير قوائم السيارات"},
    {"Vehicle_List", "Vehicles list", "قوائم السيارات"},
    {"Rep_Vehicles_rental_contract_1", "Vehicles rental contract report", " تقرير عقد تأجير سيارة"},
    {"Rep_Vehicles_rental_contract", "Vehicles rental contract check-in report",
     " تقرير عقد تأجير سيارة عوده"},
    {"Rep_Credits_advice_contract", "Credits advice contract Report", " تقرير سند قبض عقد ايجار"},
    {"Contract_Edit", "Contract details", "بيانات عقد إيجار"},
    {"Rep_416", "contracts list Report", " تقرير قوائم العقود"},
    {"Contract_List", "Rental contracts", "عقود الإيجار"},
    {"Rep_Credits_advice", "Credits advice report", "تقرير سند قبض"},
    {"Trans_Credits", "Trans_Credits", "سند قبض"},
    {"Check_in", "Vehicle check-in", "عودة واستلام سيارة"},
    {"Change_Rent", "Change vehicle", "تغيير سيارة"},
    {"Rep_Cash_deposit_transaction", "Cash deposit transaction Report", "تقرير حركة إيداع نقدي"},
    {"Trans_Deposit", "Cash deposit", "إيداع نقدي بالصندوق"},
    {"Rep_Cash_draw_transaction", "Cash draw transaction Report", "تقرير حركة سحب نقدي"},
    {"Trans_Draw", "Cash draw", "سحب نقدي من الصندوق"},
    {"Rep_Debits_advice", "Debits advice Report", " تقرير سند صرف"},
    {"Trans_Debits", "Debits advice", "سند صرف"},
    {"Rep_411", "Cash book Report", " تقرير يومية الصندوق"},
    {"Rep_413", "Maintenance trnsactions Report", " تقريرحركات الصيانة لسيارة "},
    {"Cheque_Draw", "Cheque_Draw", "سحب شيك من الصندوق"},
    {"CreditCard_Draw", "CreditCard_Draw", "سحب كارت إئتمان من الصندوق"},
    {"Cash_Book", "Cash book", "يومية الصندوق"},
    {"Rep_Settlement_trans", "Settlement Report", "تقرير حركة تسوية"},
    {"Trans_Settle", "Settlement", "حركة تسوية"},
    {"Trans_List", "Transactions", "الحركات المالية"},
    {"Rep_Generic", "Generic Report", " تقرير عام "},
    {"Owners", "Owners List Report", "تقرير المالكين "},
    {"Customers", "Customers List Report", "تقرير قائمة العملاء"},
    {"Drivers", "Drivers", "تقرير قائمة السائقين"},
    {"Cars", "Cars Report", "تقرير قائمة السيارات"},
    {"Branches", "Branches report ", "تقرير قائمة الفروع"},
    {"Sponsor_List", "Sponsor_List Report", "تقرير قائمة الكفلاء"},
    {"Rented_cars_in_period", "Rented car in period Report", "السيارات المؤجرة خلال فترة"},
    {"Available_cars", "Available cars Report", "السيارات الغيرموجرة"},
    {"Most_rented_cars", "Most rented cars Report", "السيارات الاكثر تأجيرا"},
    {"Cars_credits", "Vehicles credits Report", "إيرادات السيارات"},
    {"Daily_income_user", "User credits Report", "إيرادات المستخدم"},
    {"Cars_Age", "Cars_Age Report", "تقرير عمر السيارة"},
    {"Car_used_between_contracts", "Car_used_between_contracts Report",
     "تقرير استخدام السيارة بين العقود"},
    {"Operating_Cars", "Operating_Cars Report", "تقرير تشغيل السيارة"},
    {"Contracts_Not_Extended", "Contracts not extended Report", "تقرير العقود التي لم تمدد"},
    {"Cars_Out_Branch", "Cars Out Branch Report", " تقرير سيارات خارج الفرع"},
    {"Creditors", "Creditors List Report", "العملاء الدائنون "},
    {"Debitors", "Debitors report", "العملاء المدينين "},
    {"Financial_Transactions", "Financial_Transactions Report", "تقرير الماليات"},
    {"Owner_Balance", "Owners Balance Report", "تقرير رصيد الملاك"},
    {"Creditors", "Creditors report", "تقرير الدائنين"},
    {"Debitors", "Debitors report", "تقرير المدينين"},
    {"Setup_Forms", "Department insurance Data", "بيانات التأمينات"},
    {"Branches_List", "Branches_List", "بيانات الفروع"},
    {"Sponsors_Edit", "Setup sponsors", " إعداد قوائم الكفلاء"},
    {"OwnerList_Edit", "Owner details", " إعداد قوائم الكفلاء"},
    {"Contract_Extend", "Extend rental", "تمديد الإيجار"},
    {"Repairs_2", "Maintenance transactions", "حركات الصيانة والإصلاح"},
    {"Repairs_1", "Maintenance and repair", "الصيانة والإصلاح"},
    {"TSetupOptions", "General settings", "إعدادات عامة"},
    {"Mail_Sender", "Mail Sender", "مرسل الرسائل"},
    {"Rep_ExportToExcel", "Export Contracts to Excel", "تصدير العقود خلال فترة لبرنامج إكسل"},
    {"Company_List", "Company_List", "بيانات الشركات"},
    {"Rep_417", "Vehicles license date warning list Report", " تقرير تنبيه بانتهاء رخصة السيارة"},
    {"Car_Movements_Edit", "Car Movements Edit ", "تحرير تحركات السيارات "},
    {"Car_Movements_List", "Car Movements List", "قائمة تحركات السيارات "},
    {"Migrate_Form", "Import Data", "استيراد البيانات "},
    {"My_SQL_Form", "My_SQL_Form", "اعداد قوائم البرنامج "},
};

}  // namespace

void RegisterScreen(const std::string& key, const std::string& englishName,
                    const std::string& arabicName) {
    std::lock_guard lock(registrationMutex);
    // Tested under the mutex, after which the row is appended in the same locked section. Once
    // frozen, the vector no longer grows, so references handed out by ScreenRegistry stay valid.
    if (frozen) throw std::logic_error("screen registry is frozen: " + key);
    registry().push_back({key, englishName, arabicName});
}

// Can be called again: a second call finds the registry frozen and adds nothing. If rows were
// registered beforehand, the table is not added to them; the registry is just frozen as it stands.
void RegisterAllScreens() {
    {
        // The inner block releases the mutex before the loop, because RegisterScreen locks the
        // same non-recursive mutex and would otherwise block on it.
        std::lock_guard lock(registrationMutex);
        if (frozen || !registry().empty()) {
            frozen = true;
            return;
        }
    }
    for (const auto& r : kScreens) RegisterScreen(r.key, r.english, r.arabic);
    FreezeScreenRegistry();
}

void FreezeScreenRegistry() { frozen = true; }
bool ScreenRegistryFrozen() { return frozen; }
const std::vector<TScreen_List>& ScreenRegistry() { return registry(); }

// Returns a copy without repeated keys, in registration order. "Creditors" stands twice in the
// table, so only its first row, "Creditors List Report", is kept, the same row GetScreenName
// finds.
std::vector<TScreen_List> RegisteredScreens() {
    std::vector<TScreen_List> out;
    std::set<std::string> seen;
    for (const auto& row : registry()) {
        if (seen.insert(row.Key).second) out.push_back(row);
    }
    return out;
}

// Keys compare exactly, case included. An unregistered key gives an empty name.
std::string GetScreenName(const std::string& key, bool rtl) {
    for (const auto& row : registry()) {
        if (row.Key == key) return rtl ? row.ScreenNameA : row.ScreenNameE;
    }
    return {};
}

// Writes the two texts that TextToUserInfo reads by position, so a change in the order or number
// of fields has to be made in both. Screen names are left out because the reader looks them up by
// key.
void UserInfoToText(const TzSecUserInfo& u, const ScreenRights& rights, std::string& userText,
                    std::string& rightsText) {
    const auto& p = u.secUser;
    // The customer flag is written as "-1" or "0", unlike the other flags, which are TRUE or
    // FALSE. User 7 named "clerk" under parent 3 therefore starts "0|7|clerk|3|".
    userText = std::string(u.ISCustomer ? "-1" : "0") + "|" + std::to_string(u.User_id) + "|" +
               u.User_name + "|" + std::to_string(u.Parent_ID) + "|" + boolText(p.CanAddGroup) +
               "|" + boolText(p.CanDelGroup) + "|" + boolText(p.CanAddUser) + "|" +
               boolText(p.CanDelUser) + "|" + boolText(p.CanEditPerm) + "|" +
               boolText(p.CanViewUserLog);
    rightsText.clear();
    for (const auto& e : rights) {
        // Bars stand between entries only, never before the first. Each entry has five fields, as
        // in "Cars|TRUE|FALSE|FALSE|TRUE" for a user who may open and delete.
        if (!rightsText.empty()) rightsText += "|";
        rightsText += e.ScreenKey + "|" + boolText(e.CanOperate) + "|" + boolText(e.CanAdd) + "|" +
                      boolText(e.CanEdit) + "|" + boolText(e.CanDel);
    }
}

void TextToUserInfo(const std::string& userText, const std::string& rightsText,
                    TzSecUserInfo& userInfo, ScreenRights& rights) {
    // Starts from defaults so that nothing of an earlier user remains. If the customer flag below
    // is not a valid Boolean, the exception leaves these defaults in place and the rights list
    // untouched.
    userInfo = TzSecUserInfo{};
    std::string t = userText;
    userInfo.ISCustomer = toBoolStrict(readField(t));
    userInfo.User_id = toIntOrZero(readField(t));
    userInfo.User_name = readField(t);
    userInfo.Parent_ID = toIntOrZero(readField(t));
    auto& p = userInfo.secUser;
    // Same order as UserInfoToText writes them. Only TRUE, in any case, sets a flag; a missing
    // field reads as empty and so as false, without an exception.
    for (bool* flag : {&p.CanAddGroup, &p.CanDelGroup, &p.CanAddUser, &p.CanDelUser,
                       &p.CanEditPerm, &p.CanViewUserLog}) {
        *flag = text::EqualsIgnoreAsciiCase(readField(t), "TRUE");
    }

    rights.clear();
    // An empty rights text means no individual settings: each registry row gets an entry with all
    // four rights granted, repeated keys included. With an unfilled registry the list stays empty.
    if (rightsText.empty()) {
        for (const auto& row : registry()) {
            rights.push_back({row.Key, row.ScreenNameA, row.ScreenNameE, true, true, true, true});
        }
        return;
    }
    std::string r = rightsText;
    // Each round consumes five fields and leaves the bar before the next key, which readField
    // removes. The test for a lone "|" keeps a trailing bar from producing an extra entry with an
    // empty key. An entry cut short has its missing rights set to false.
    while (!r.empty() && r != "|") {
        TzSecUsersFormPreviliges e;
        e.ScreenKey = readField(r);
        // Names come from the registry, so a key it does not know keeps its rights but has empty
        // names.
        e.ScreenNameA = GetScreenName(e.ScreenKey, true);
        e.ScreenNameE = GetScreenName(e.ScreenKey, false);
        for (bool* flag : {&e.CanOperate, &e.CanAdd, &e.CanEdit, &e.CanDel}) {
            *flag = text::EqualsIgnoreAsciiCase(readField(r), "TRUE");
        }
        rights.push_back(std::move(e));
    }
}

// The first entry for the key decides, and its key must match exactly, while the operation name
// ignores case. Without a login the answer is no, before the list is looked at.
bool HasPermission(const ScreenRights& rights, bool userLoggedIn, const std::string& screenKey,
                   const std::string& operation) {
    if (!userLoggedIn) return false;
    auto it = std::find_if(rights.begin(), rights.end(),
                           [&](const auto& e) { return e.ScreenKey == screenKey; });
    // The list restricts only the screens it names: a screen with no entry is allowed for whatever
    // operation is asked. An unknown operation is refused only when the screen has an entry.
    if (it == rights.end()) return true;
    if (text::EqualsIgnoreAsciiCase(operation, "Open")) return it->CanOperate;
    if (text::EqualsIgnoreAsciiCase(operation, "Add")) return it->CanAdd;
    if (text::EqualsIgnoreAsciiCase(operation, "Edit")) return it->CanEdit;
    if (text::EqualsIgnoreAsciiCase(operation, "Delete")) return it->CanDel;
    return false;
}

// The names must stay those HasPermission compares with. A value outside the enum gives an empty
// name, which matches no operation there.
const char* RightName(ScreenRight right) {
    switch (right) {
        case ScreenRight::Open:
            return "Open";
        case ScreenRight::Add:
            return "Add";
        case ScreenRight::Edit:
            return "Edit";
        case ScreenRight::Delete:
            return "Delete";
    }
    return "";
}

// Goes through the operation's name, so both overloads share one set of rules.
bool HasPermission(const ScreenRights& rights, bool userLoggedIn, const std::string& screenKey,
                   ScreenRight right) {
    return HasPermission(rights, userLoggedIn, screenKey, RightName(right));
}

// Sets the six flags from the low six bits and leaves the other user fields alone. For 37, which
// is 32 + 4 + 1, CanAddGroup, CanAddUser and CanViewUserLog become true and the other three false.
void DecodeUserFeatures(std::int32_t f, TzSecUserInfo& u) {
    auto& p = u.secUser;
    p.CanAddGroup = f & 1;
    p.CanDelGroup = f & 2;
    p.CanAddUser = f & 4;
    p.CanDelUser = f & 8;
    p.CanEditPerm = f & 16;
    p.CanViewUserLog = f & 32;
}

// The inverse of DecodeUserFeatures, with the same bit for each flag. Higher bits are not kept: 64
// + 5 decodes and encodes back as 5.
std::int32_t EncodeUserFeatures(const TzSecUserInfo& u) {
    const auto& p = u.secUser;
    return (p.CanAddGroup ? 1 : 0) | (p.CanDelGroup ? 2 : 0) | (p.CanAddUser ? 4 : 0) |
           (p.CanDelUser ? 8 : 0) | (p.CanEditPerm ? 16 : 0) | (p.CanViewUserLog ? 32 : 0);
}

}  // namespace velmora::core
