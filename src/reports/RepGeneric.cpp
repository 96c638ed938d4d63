/*
 * Turns a catalogue key into a printed report: it looks up the entry, builds its SQL from a base
 * SELECT plus the ticked filters, runs it, adds computed day columns where needed and hands the
 * rows to the report template. BuildCatalogueQuery and RunCatalogueQuery take the session values
 * and connection as arguments, while TRepGenric gathers those from the form and the main module.
 * Choosing a row in the tree sets current_, resets the filters and shows the panels the entry asks
 * for; Print then works from current_. A query that comes back with a message has no SQL and must
 * not be run.
 */
#include "reports/RepGeneric.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/DataFrTools.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/Reports.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "masterdata/CustListFilter.h"
#include "platform/report/report.h"
#include "platform/text/utf8.h"

namespace velmora::reports {

using core::BiText;
using core::Condition;

namespace {

// The ids are the values BuildCatalogueQuery returns in its message field. The form's constructor
// loads them into its "Fx" holder, where Print looks the text up, so a new refusal needs an entry
// here too.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {kNoDate, "من فضلك اختر التاريخ", "Please select Date"},
    {kNoBranch, "اختر  الفرع", "Please select branch No"},
    {kNoUser, "يجب ان تختار اسم مستخدم", "You must select User"},
    {kNoOwner, "يجب ادخال اسم المالك", "You must select Owner"},
};

// A group's position in this list is the number that the second field of each kReports entry
// refers to. Inserting or moving a group therefore means renumbering the reports: 0 is the program
// list, 1 the cars and 2 the financial reports.
const std::vector<CatalogueGroup> kGroups = {
    {"Program list", "قوائم البرنامج"},
    {"Cars", "السيارات"},
    {"Financial", "ماليات"},
};

// Tree order. Owner_Balance has no user panel: its rows hold no vouchers to restrict.
const std::vector<CatalogueReport> kReports = {
    {"Owners", 0, "Owners", "الملاك", "Owners", "المالكين", 0, true, "Auto1"},
    {"Customers", 0, "Customers", "العملاء", "Customers", "العملاء", 0, true, "Auto2"},
    {"Drivers", 0, "Drivers", "السائقين", "Drivers", "السائقين", 0, true, "Auto3"},
    {"Cars", 0, "Cars", "السيارات", "Cars", "السيارات", 0, true, "Auto4"},
    {"Branches", 0, "Branches", "الفروع ", "Branches", "الفروع", 0, true, "Auto5"},
    {"Sponsor_List", 0, "Sponsor List", "قوائم الكفلاء", "Sponsor_List", "قائمة الكفلاء", 0, true,
     "Auto7"},
    {"Rented_cars_in_period", 1, "Rented cars in period", "السيارات المؤجرة خلال فترة",
     "Rented_cars_in_period", "السيارات المؤجرة فى فترة", kPanelDate | kPanelBranch, false,
     "Auto11"},
    {"Available_cars", 1, "Available cars", "السيارات الغير مؤجرة", "Available_cars",
     "السيارات المتاحة", 0, true, "Auto6"},
    {"Most_rented_cars", 1, "Most rented cars", "السيارات الأكثر تأجيرا", "Most_rented_cars",
     "السيارت الأكثر تأجيرا", kPanelDate | kPanelBranch, false, "Auto12"},
    {"Cars_credits", 1, "Cars credits", "ايرادات السيارات", "Cars credits", "ايرادات السيارات",
     kPanelDate | kPanelBranch | kPanelVehicle, false, "Auto13"},
    {"Daily_income_user", 1, "Daily income user", "ايراد مستخدم", "Daily income user",
     "ايراد مستخدم خلال فترة", kPanelUser | kPanelDate, false, "Auto14"},
    {"Cars_Age", 1, "Cars Age", "عمر السيارة", "cars Age", "عمر  السيارات", 0, true, "Auto40"},
    {"Car_used_between_contracts", 1, "Car used between contracts", "استخدام السيارة بين العقود",
     "  Car used between contracts", "استخدام السيارة بين العقود", kPanelVehicle, false, "Auto41"},
    {"Operating_Cars", 1, "Operating Cars", "تشغيل السيارات", "Operating Cars", "تشغيل السيارات",
     kPanelVehicle, false, "Auto42"},
    {"Contracts_Not_Extended", 1, "Contracts not extended", "العقود التي لم تمدد",
     "Contracts Not Extended", "العقود التي لم تمدد", 0, false, "Auto43"},
    {"Cars_Out_Branch", 1, "Cars_Out_Branch", "سيارات خارج الفرع", "Cars Out Branch",
     "سيارات خارج الفرع", 0, false, "Auto44"},
    {"Creditors", 2, "Creditors", "العملاء الدائنون", "Creditors", "الدائنون", 0, true, "Auto8"},
    {"Debitors", 2, "Debitors", "العملاء المدينين", "Debitors", "المدينون", 0, true, "Auto9"},
    {"Financial_Transactions", 2, "Financial Transactions", "الحركات المالية",
     "Financial_Transactions", "الحركات المالية ", kPanelDate | kPanelBranch | kPanelCustomer,
     false, "Auto15"},
    {"Owner_Balance", 2, "Owner Balance", "مستحقات مالك", "Owner Balance", "أرصدة الملاك",
     kPanelDate | kPanelOwner | kPanelBranch, false, "Auto16"},
};

// Compares keys without regard to letter case, so "cars_age" finds "Cars_Age".
bool sameKey(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The lambda takes unsigned char because std::tolower is undefined for negative
               // values, which a plain char can hold for non-ASCII bytes.
               return std::tolower(x) == std::tolower(y);
           });
}

// ---- the stored SELECTs ----

const char* const kMakerModelNames =
    "LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE";

// The caller picks the join type for both lookups. "Left" keeps a vehicle whose maker or model has
// no row, with empty names; "Inner" drops it from the report. A model is matched on maker and
// model number together, so a model number used under two makers does not double the rows.
std::string vehicleLookups(const char* makerJoin) {
    const std::string j = makerJoin;
    return " " + j + " Join LMaker On LMaker.Item_id = Vehicles.Maker_id " + j +
           " Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
           " And Vehicle_models.Model_id = Vehicles.Model_id";
}

// Every column of Vehicles with its branch, status, model and maker names (and its owner).
std::string carsSelect(bool withOwner) {
    // The branch is joined Inner, so a vehicle must have an existing branch to appear, while a
    // missing status, maker, model or owner only leaves its names empty.
    return std::string(
               "Select Vehicles.*, Branches.Name_a As BrNameA, Branches.Name_e As BRNameE,"
               " LStatus.Name_a As StatusA, LStatus.Name_e As StatusE,"
               " Vehicle_models.Name_a As ModelNamea, Vehicle_models.Name_e As "
               "ModelNameE, LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE") +
           (withOwner ? ", Owners.Name_a As OwnerName" : "") +
           " From Vehicles Inner Join Branches On Branches.Branch_id = Vehicles.Branch_id"
           " Left Join LStatus On LStatus.Item_id = Vehicles.Status_id" +
           vehicleLookups("Left") +
           (withOwner ? " Left Join Owners On Owners.Owner_id = Vehicles.Owner_id" : "");
}

// The session user's own assignment only: every assignment would repeat each row once per
// user of the vehicle's branch.
const char* const kOwnBranchUser =
    " Inner Join Branch_user On Branch_user.Branch_id = Vehicles.Branch_id"
    " And Branch_user.User_id = ?";

// One row per vehicle and contract, restricted to vehicles of branches the session user is
// assigned to. The Left Join keeps a vehicle that has no contract, with empty contract columns,
// unless a later condition on Contracts drops it. The placeholder for the user sits in the join,
// before any Where, so its value must be bound first.
std::string vehicleContractsSelect() {
    return std::string(
               "Select Vehicles.Vehicle_id, Vehicles.Owner_id, Contracts.Debits, "
               "Contracts.Credits, Contracts.Out_date, Vehicles.Branch_id, Owners.Name_a As "
               "Owner_name From Vehicles Inner Join Owners On Owners.Owner_id = Vehicles.Owner_id"
               " Inner Join Branches On Branches.Branch_id = Vehicles.Branch_id") +
           kOwnBranchUser + " Left Join Contracts On Contracts.Vehicle_id = Vehicles.Vehicle_id";
}

// Returns one row for each contract of a vehicle and does no counting or ranking itself. Like
// vehicleContractsSelect it carries the user's placeholder inside the join, so callers must pass
// the user in selectParams.
std::string mostRentedSelect() {
    return std::string(
               "Select Vehicles.Vehicle_id, Contracts.Debits, Contracts.Out_date, "
               "Contracts.In_date, Contracts.Arrival_date, Contracts.Check_in, "
               "Vehicles.Branch_id, Branches.Name_a As BranchNameA, Branches.Name_e As "
               "BranchNameE, ") +
           kMakerModelNames +
           ", Vehicles.Year_id, Vehicles.Status_id, Owners.Name_a As Owner_name From Vehicles" +
           vehicleLookups("Inner") +
           " Inner Join Owners On Owners.Owner_id = Vehicles.Owner_id"
           " Inner Join Branches On Branches.Branch_id = Vehicles.Branch_id" +
           kOwnBranchUser + " Left Join Contracts On Contracts.Vehicle_id = Vehicles.Vehicle_id";
}

// Selects which branch columns contractsSelect adds: the contract's own branch for InPeriod, the
// from and to branches for OutBranch, and none for NotExtended.
enum class ContractsKind { InPeriod, NotExtended, OutBranch };
// Builds the SELECT shared by the three contract lists. The kind is tested twice, once for the
// columns and once for the joins, and the two places must agree: a column of BF, BT or Branches
// without its join makes the statement invalid.
std::string contractsSelect(ContractsKind kind) {
    std::string sql =
        std::string(
            "Select Contracts.Branch_id, Contracts.Contract_id, Contracts.Cust_id, "
            "Customers.Cust_name, ") +
        kMakerModelNames +
        ", Contracts.Vehicle_id, Contracts.Out_date, Contracts.In_date, Contracts.Debits, "
        "Contracts.Extra_Km, Contracts.Check_in, Contracts.Deleted";
    if (kind == ContractsKind::InPeriod) {
        sql += ", Branches.Name_a As BrNameA, Branches.Name_e As BRNameE";
    } else if (kind == ContractsKind::OutBranch) {
        sql +=
            ", Contracts.ToBranch_id, BF.Name_a As BranchNameFromA, BF.Name_e As BranchNameFromE,"
            " BT.Name_a As BranchNameToA, BT.Name_e As BranchNameToE";
    }
    // Customers are matched on branch and number together. Joining on Cust_id alone would pair a
    // contract with customers of other branches that carry the same number.
    sql += " From Contracts Inner Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id" +
           vehicleLookups("Inner") +
           " Inner Join Customers On Customers.Branch_id = Contracts.Branch_id"
           " And Customers.Cust_id = Contracts.Cust_id";
    if (kind == ContractsKind::InPeriod) {
        sql += " Inner Join Branches On Branches.Branch_id = Contracts.Branch_id";
    } else if (kind == ContractsKind::OutBranch) {
        // Branches is joined twice under the aliases BF and BT, because one row needs the names of
        // two different branches. Left joins keep a contract whose branch on either side has no
        // row.
        sql +=
            " Left Join Branches BF On BF.Branch_id = Contracts.Branch_id"
            " Left Join Branches BT On BT.Branch_id = Contracts.ToBranch_id";
    }
    return sql;
}

// C2 is the next contract of the vehicle in its branch that is not deleted.
std::string betweenContractsSelect() {
    // Pairs each contract with its follower by contract number, not by date. With contracts 5, 7
    // and 9 of one vehicle in one branch and 7 deleted, the subquery gives 9 for contract 5, so
    // the pair is 5 and 9. The last contract has no follower and yields no row, since C2 is joined
    // Inner.
    std::string sql =
        "Select C1.Contract_id As Contract_id_1, C2.Contract_id As Contract_id_2, "
        "C1.Vehicle_id, ";
    sql += kMakerModelNames;
    for (const char* c : {"C1", "C2"}) {
        const std::string a = c;
        // Both contracts have the same column names, so each gets a suffix to stay distinct in the
        // result: C1.Out_date becomes Out_date_1 and C2.Out_date becomes Out_date_2.
        const std::string n = a == "C1" ? "_1" : "_2";
        for (const char* col :
             {"Out_date", "In_date", "Check_in", "Extra_km", "Out_Km", "Arrival_Km", "Debits"}) {
            sql += ", " + a + "." + col + " As " + col + n;
        }
    }
    sql +=
        ", C2.Out_Km - C1.Arrival_Km As Diff From Contracts C1 Inner Join Contracts C2"
        " On C2.Branch_id = C1.Branch_id And C2.Vehicle_id = C1.Vehicle_id"
        " And C2.Contract_id = (Select Min(C3.Contract_id) From Contracts C3"
        " Where C3.Branch_id = C1.Branch_id And C3.Vehicle_id = C1.Vehicle_id"
        " And C3.Contract_id > C1.Contract_id And C3.Deleted = 0)"
        " Left Join Vehicles On Vehicles.Vehicle_id = C1.Vehicle_id" +
        vehicleLookups("Left");
    return sql;
}

// "maker - model(year)" in each language, as the vehicle combo shows it.
std::string vehicleNamesSelect() {
    // COALESCE is needed around each part because joining text with a Null gives Null in standard
    // SQL, which would blank the whole name. A vehicle with maker A, model B and no year reads "A
    // - B()" instead of being empty.
    auto name = [](const char* s) {
        return std::string("COALESCE(LMaker.Name_") + s + ", '') || ' - ' || " +
               "COALESCE(Vehicle_models.Name_" + s +
               ", '') || '(' || COALESCE(CAST(Vehicles.Year_id AS VARCHAR(6)), '') || ')'";
    };
    return "Select Vehicles.Vehicle_id, " + name("a") + " As VName_a, " + name("e") +
           " As VName_e From Vehicles" + vehicleLookups("Inner");
}

// The parts of a statement before the user's filters are added. selectParams belong to
// placeholders inside the select text, whereas fixed carries its own values; fixed is the
// condition the report applies whatever is ticked.
struct Query {
    std::string select;
    db::Params selectParams;
    Condition fixed;
    std::string order;
};

// Chooses the SELECT, the fixed condition and the order for a report. The comparison here is
// exact, so the key must be in the catalogue's own spelling; BuildCatalogueQuery passes
// report->key for that reason. A report added to kReports needs a branch here, or printing it ends
// in the exception at the bottom.
Query baseQuery(const std::string& key, const CatalogueSession& s) {
    const std::string nation =
        "Select Customers.*, LNational.Name_a As NationA, LNational.Name_e As NationE"
        " From Customers Left Join LNational On LNational.Item_id = Customers.National_id";
    const std::string vouchersCustomer =
        " Left Join Customers On Customers.Branch_id = Vouchers.Branch_id"
        " And Customers.Cust_id = Vouchers.Cust_id";
    if (key == "Owners") return {"Select * From Owners", {}, {}, "Owner_id"};
    if (key == "Customers") return {"Select * From Customers", {}, {}, "Branch_id, Cust_id"};
    if (key == "Drivers") return {"Select * From Drivers", {}, {}, "Branch_id, Driver_id"};
    if (key == "Branches") return {"Select * From Branches", {}, {}, "Branch_id"};
    if (key == "Sponsor_List") {
        return {
            "Select Sponsors.*, LSpType.Name_a As SPTypeNameA, LSpType.Name_e As SpTypeNameE"
            " From Sponsors Left Join LSpType On LSpType.Item_id = Sponsors.Type_id",
            {},
            {},
            "Sponsors.Sponsor_id"};
    }
    // Creditors and Debitors split customers by the sign of their balance. Credits 500 and debits
    // 300 give 200 and a place among the creditors; an exact balance of 0 is in neither list, and
    // neither is a Null on either side, as the comparison is then not true.
    if (key == "Creditors") {
        return {nation,
                {},
                Condition("Customers.Credits - Customers.Debits > 0"),
                "Customers.Branch_id, Customers.Cust_id"};
    }
    if (key == "Debitors") {
        return {nation,
                {},
                Condition("Customers.Debits - Customers.Credits > 0"),
                "Customers.Branch_id, Customers.Cust_id"};
    }
    if (key == "Cars") return {carsSelect(false), {}, {}, "Vehicles.Vehicle_id"};
    if (key == "Available_cars") {
        return {carsSelect(true), {}, Condition("Vehicles.Status_id = 0"), "Vehicles.Vehicle_id"};
    }
    if (key == "Cars_Age") return {carsSelect(true), {}, {}, "Vehicles.Vehicle_id"};
    if (key == "Car_used_between_contracts") {
        // The mileage test keeps pairs whose readings run forward. A return at 1150 and a next
        // departure at 1200 pass with a Diff of 50, while a next departure at 1100 is left out;
        // equal readings stay, with a Diff of 0.
        return {betweenContractsSelect(),
                {},
                Condition("(C1.Deleted = 0) And (C2.Deleted = 0) And (C2.Out_Km >= C1.Arrival_Km)"),
                "C1.Vehicle_id, C1.Contract_id"};
    }
    if (key == "Operating_Cars") return {vehicleNamesSelect(), {}, {}, "Vehicles.Vehicle_id"};
    if (key == "Contracts_Not_Extended") {
        return {contractsSelect(ContractsKind::NotExtended),
                {},
                Condition("Contracts.In_date < ?", {s.today}),
                "Contracts.Branch_id, Contracts.Contract_id"};
    }
    if (key == "Cars_Out_Branch") {
        return {contractsSelect(ContractsKind::OutBranch),
                {},
                Condition("(Contracts.Branch_id = ?) And (Contracts.ToBranch_id > 0)", {s.branch}),
                "Contracts.Contract_id"};
    }
    if (key == "Rented_cars_in_period") {
        return {contractsSelect(ContractsKind::InPeriod),
                {},
                Condition("Contracts.Deleted = 0"),
                "Contracts.Contract_id, Contracts.Cust_id"};
    }
    if (key == "Most_rented_cars") {
        // The user fills the placeholder of the Branch_user join. The condition on Check_in also
        // removes vehicles without a contract, since their Check_in is Null after the Left Join.
        return {mostRentedSelect(),
                {s.user},
                Condition("Contracts.Check_in <> 0"),
                "Vehicles.Vehicle_id"};
    }
    if (key == "Cars_credits") {
        return {vehicleContractsSelect(),
                {s.user},
                Condition("Contracts.Check_in <> 0"),
                "Vehicles.Vehicle_id"};
    }
    if (key == "Owner_Balance") {
        // With no fixed condition, vehicles that never had a contract stay in the owner's list.
        // Ticking the date range removes them, because their Out_date is Null and fails both date
        // comparisons.
        return {vehicleContractsSelect(), {s.user}, {}, "Vehicles.Owner_id, Vehicles.Vehicle_id"};
    }
    if (key == "Daily_income_user") {
        return {
            "Select LVType.Name_a As VoucherTypeA, LVType.Name_e As VoucherTypeE,"
            " Vouchers.Trans_id, Customers.Cust_name, Vouchers.Credits, Vouchers.Debits,"
            " Vouchers.Trans_date, Vouchers.User_id, secUsers.User_name From Vouchers" +
                vouchersCustomer +
                " Left Join LVType On LVType.Item_id = Vouchers.Trans_type"
                " Left Join secUsers On secUsers.User_id = Vouchers.User_id",
            {},
            {},
            "Vouchers.User_id, Vouchers.Trans_date, Vouchers.Branch_id, Vouchers.Trans_type, "
            "Vouchers.Trans_id"};
    }
    if (key == "Financial_Transactions") {
        return {
            "Select Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id,"
            " LVType.Name_a As TransTypeA, LVType.Name_e As TransTypeE, Vouchers.Trans_date,"
            " Vouchers.Debits, Vouchers.Credits, Customers.Cust_name, Vouchers.Cust_id,"
            " Vouchers.Contract_id, Vouchers.Remarks, Vouchers.Deleted,"
            " LPayMethod.Name_a As PayModeA, LPayMethod.Name_e As PayModeB From Vouchers"
            " Inner Join LVType On LVType.Item_id = Vouchers.Trans_type" +
                vouchersCustomer +
                " Inner Join LPayMethod On LPayMethod.Item_id = Vouchers.Pay_mode",
            {},
            {},
            "Vouchers.Trans_date, Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id"};
    }
    throw std::invalid_argument("not a catalogue report: " + key);
}

// The columns each filter compares, per report.
struct FilterColumns {
    // A null pointer means the report has no such filter. BuildCatalogueQuery makes a std::string
    // from the pointer without a test, which is undefined for null, so a report with the date,
    // branch or vehicle panel bit must name that column in filterColumns.
    const char* date = nullptr;
    const char* branch = nullptr;
    const char* vehicle = nullptr;
};

// The column depends on what the report is about: Rented_cars_in_period compares the contract's
// branch, while Most_rented_cars compares the vehicle's. The user, owner and customer filters have
// fixed columns, written directly in BuildCatalogueQuery.
FilterColumns filterColumns(const std::string& key) {
    if (key == "Rented_cars_in_period") return {"Contracts.Out_date", "Contracts.Branch_id"};
    if (key == "Most_rented_cars") return {"Contracts.Out_date", "Vehicles.Branch_id"};
    if (key == "Cars_credits") {
        return {"Contracts.Out_date", "Vehicles.Branch_id", "Vehicles.Vehicle_id"};
    }
    if (key == "Daily_income_user") return {"Vouchers.Trans_date"};
    if (key == "Financial_Transactions") return {"Vouchers.Trans_date", "Vouchers.Branch_id"};
    if (key == "Owner_Balance") return {"Contracts.Out_date", "Vehicles.Branch_id"};
    if (key == "Car_used_between_contracts") return {nullptr, nullptr, "C1.Vehicle_id"};
    if (key == "Operating_Cars") return {nullptr, nullptr, "Vehicles.Vehicle_id"};
    return {};
}

// Nothing is put between the select and the condition, so WhereSql has to supply the Where keyword
// itself. The order always comes last, as SQL requires.
std::string sqlOf(const Query& q, const Condition& where) {
    std::string sql = q.select + where.WhereSql();
    if (!q.order.empty()) sql += " Order By " + q.order;
    return sql;
}

// Placeholders are bound by position, so the values of the select must come before those of the
// condition. Takes the first list by value because it is extended and returned.
db::Params joined(db::Params a, const db::Params& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

const std::vector<CatalogueReport>& CatalogueReports() {
    return kReports;
}
const std::vector<CatalogueGroup>& CatalogueGroups() {
    return kGroups;
}

// The pointer leads into the constant kReports list and stays valid for the life of the program.
// An empty or unknown key gives null, which ChooseRow relies on to recognise a group heading.
const CatalogueReport* FindCatalogueReport(const std::string& key) {
    for (const auto& r : kReports) {
        if (sameKey(r.key, key)) return &r;
    }
    return nullptr;
}

// Starts from the report's fixed condition and narrows it with each ticked filter, all joined by
// And. A filter counts only when the report has its panel and its box is ticked, so a leftover
// tick for another report has no effect. An unknown key throws; a missing choice returns empty SQL
// with the message to show.
CatalogueQuery BuildCatalogueQuery(const std::string& requested, const CatalogueFilters& f,
                                   const CatalogueSession& session,
                                   const Condition& customerFilter) {
    const CatalogueReport* report = FindCatalogueReport(requested);
    if (!report) throw std::invalid_argument("not a catalogue report: " + requested);
    const std::string key = report->key;
    const Query q = baseQuery(key, session);
    const FilterColumns cols = filterColumns(key);
    const unsigned panels = report->panels;
    Condition where = q.fixed;

    // The customer list has no panels of its own; its filter is made in a separate dialog and
    // passed in by Print. For every other report the argument is ignored.
    if (key == "Customers") where = And(where, customerFilter);

    // In the order the panels are checked; the first refusal stops the print.
    if ((panels & kPanelDate) && f.date) {
        // Both ends are required once the box is ticked. They are then compared inclusively as
        // yyyymmdd numbers, which sort like the dates they stand for: 20240101 to 20240131
        // includes both days. From after To is not refused here and simply matches no rows.
        if (f.from == 0 || f.to == 0) return {{}, {}, kNoDate};
        where = And(where, Condition(std::string(cols.date) + " >= ?", {f.from}));
        where = And(where, Condition(std::string(cols.date) + " <= ?", {f.to}));
    }
    if ((panels & kPanelBranch) && f.branch) {
        if (!f.branchId) return {{}, {}, kNoBranch};
        where = And(where, Condition(std::string(cols.branch) + " = ?", {*f.branchId}));
    }
    // Unlike the branch, user and owner, a ticked vehicle box without a chosen plate is not
    // refused: the report then covers all vehicles.
    if ((panels & kPanelVehicle) && f.vehicle && !f.plate.empty()) {
        where = And(where, Condition(std::string(cols.vehicle) + " = ?", {f.plate}));
    }
    if ((panels & kPanelUser) && f.user) {
        if (!f.userId) return {{}, {}, kNoUser};
        where = And(where, Condition("Vouchers.User_id = ?", {*f.userId}));
    }
    if ((panels & kPanelOwner) && f.owner) {
        if (!f.ownerId) return {{}, {}, kNoOwner};
        where = And(where, Condition("Vehicles.Owner_id = ?", {*f.ownerId}));
    }
    // The number, the list of numbers and the start of the name can be used together, and a row
    // must then meet all of them. Picking customer 12 while typing a list without 12 therefore
    // gives an empty report. With the box ticked and nothing chosen there is no refusal.
    if ((panels & kPanelCustomer) && f.customer) {
        if (f.customerId) {
            where = And(where, Condition("Customers.Cust_id = ?", {*f.customerId}));
        }
        if (const auto numbers = text::TrimCopy(f.customerNumbers); !numbers.empty()) {
            where = And(where, core::NumbersCondition(numbers, "Vouchers.Cust_id", session.rtl));
        }
        where = And(where, core::TextStartsWith("Customers.Cust_name", f.customerName));
    }
    return {sqlOf(q, where), joined(q.selectParams, where.Params()), 0};
}

// Counts calendar days from one yyyymmdd date to another, either of which may be Hijri. 20240228
// to 20240301 gives 2, as 2024 is a leap year; the same day gives 0, and a To before From gives a
// negative number. A date that is missing or does not exist gives no value, so callers can tell it
// from 0.
std::optional<int> DaysBetween(std::int32_t from, std::int32_t to) {
    auto gregorian = [](std::int32_t d) -> std::optional<std::int32_t> {
        // 0 is "no date" in every date column.
        if (d <= 0 || !library::IsValidIntDate(d)) return std::nullopt;
        const int month = library::IntDateMonth(d), day = library::IntDateDay(d);
        // The day is checked against the length of its month in the date's own calendar, before
        // any conversion: 20230229 is rejected here, not carried over into March.
        if (month < 1 || month > 12 || day < 1 || day > library::DaysInIntMonth(d)) {
            return std::nullopt;
        }
        return library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d;
    };
    const auto a = gregorian(from), b = gregorian(to);
    // The dates are tested again because a Hijri one has been converted since the first check, and
    // the converted value must be valid too before it goes to IntToDate.
    if (!a || !b || !library::IsValidIntDate(*a) || !library::IsValidIntDate(*b)) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(library::IntToDate(*b) - library::IntToDate(*a)));
}

namespace {

std::int32_t dateOf(const db::Value& v) {
    return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
}

// Appends a computed column at the end, so indexes of the existing columns stay right. There must
// be at least one value per row, in row order, because values[i] is read without a bounds check.
void addColumn(db::Result& r, const std::string& name, std::vector<db::Value> values) {
    r.columns.push_back(db::Column{name, db::ValueType::Integer});
    for (std::size_t i = 0; i < r.rows.size(); ++i) r.rows[i].push_back(std::move(values[i]));
}

// Sums of whole days per vehicle; a vehicle without rows keeps an empty value.
using DaySums = std::map<std::string, std::int64_t>;
void addDays(DaySums& sums, const std::string& plate, std::int32_t from, std::int32_t to) {
    if (const auto d = DaysBetween(from, to)) {
        sums[plate] += *d;
    } else {
        // A period whose dates cannot be read adds no days but still creates the vehicle's entry,
        // so it shows 0, not an empty cell. An entry that already exists keeps its sum.
        sums.try_emplace(plate, 0);
    }
}

// Adds the rented, parked and repair days to the Operating_Cars rows. Contracts and repairs are
// read for all vehicles and summed per plate in memory; the vehicle filter takes effect only
// through the rows already in r, since sums for other plates are never looked up.
void addOperatingDays(db::Connection& conn, db::Result& r) {
    DaySums contractDays, parkDays, repairDays;
    // The order is essential: the loop compares each contract with the next row, so contracts of
    // one vehicle in one branch must be adjacent and ascending by number.
    const auto contracts = conn.query(
        "Select Branch_id, Contract_id, Vehicle_id, Out_date, Arrival_date, Out_Km, Arrival_Km,"
        " Check_in From Contracts Where Deleted = 0 And Vehicle_id Is Not Null"
        " Order By Vehicle_id, Branch_id, Contract_id");
    for (std::size_t i = 0; i < contracts.size(); ++i) {
        const std::string plate = contracts.at(i, "Vehicle_id").asText();
        // Days of rent are counted only for contracts with Check_in equal to 1, from going out to
        // the actual arrival. A Null Check_in is tested first and counts as not 1.
        if (!contracts.at(i, "Check_in").isNull() && contracts.at(i, "Check_in").asInt() == 1) {
            addDays(contractDays, plate, dateOf(contracts.at(i, "Out_date")),
                    dateOf(contracts.at(i, "Arrival_date")));
        }
        // The next contract of the vehicle in the same branch, when it went out after this
        // one came back.
        if (i + 1 < contracts.size() && contracts.at(i + 1, "Vehicle_id").asText() == plate &&
            contracts.at(i + 1, "Branch_id").asInt() == contracts.at(i, "Branch_id").asInt()) {
            const auto& outKm = contracts.at(i + 1, "Out_Km");
            const auto& arrivalKm = contracts.at(i, "Arrival_Km");
            // The odometer decides whether the pair fits together, not the dates. A return on
            // 20240105 at 500 km followed by a departure on 20240110 at 510 km adds 5 parked days;
            // a departure at 490 km adds none, and neither does a pair with a missing reading.
            if (!outKm.isNull() && !arrivalKm.isNull() && outKm.asInt() >= arrivalKm.asInt()) {
                addDays(parkDays, plate, dateOf(contracts.at(i, "Arrival_date")),
                        dateOf(contracts.at(i + 1, "Out_date")));
            }
        }
    }
    const auto repairs = conn.query("Select Vehicle_id, Trans_Date, Trans_EndDate From Repairs");
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        addDays(repairDays, repairs.at(i, "Vehicle_id").asText(),
                dateOf(repairs.at(i, "Trans_Date")), dateOf(repairs.at(i, "Trans_EndDate")));
    }
    const int plateCol = r.columnIndex("Vehicle_id");
    // Lines the sums up with the rows of r by plate, giving exactly one value per row as addColumn
    // needs. A plate without an entry becomes Null, which keeps "nothing recorded" apart from a
    // sum of 0.
    auto column = [&](const DaySums& sums) {
        std::vector<db::Value> values;
        for (const auto& row : r.rows) {
            auto it = sums.find(row[static_cast<std::size_t>(plateCol)].asText());
            values.push_back(it == sums.end() ? db::Value() : db::Value(it->second));
        }
        return values;
    };
    addColumn(r, "contract_Days", column(contractDays));
    addColumn(r, "Park_Days", column(parkDays));
    addColumn(r, "Repairs_Days", column(repairDays));
}

}  // namespace

// Expects a query that was not refused, since it runs the SQL without looking at the message. The
// key is brought to the catalogue's spelling before the comparisons, and two reports then get
// columns the SQL does not compute, so their templates depend on this function and not on the
// SELECT alone.
db::Result RunCatalogueQuery(db::Connection& conn, const std::string& key,
                             const CatalogueQuery& query, const CatalogueSession& session) {
    db::Result r = conn.query(query.sql, query.params);
    const CatalogueReport* report = FindCatalogueReport(key);
    const std::string k = report ? report->key : key;
    if (k == "Cars_Age") {
        const int added = r.columnIndex("Added_Date");
        std::vector<db::Value> ages;
        for (const auto& row : r.rows) {
            // The age is in days up to the session's today: added on 20240101 and printed on
            // 20240131 gives 30. A vehicle without a readable Added_Date gets an empty age.
            const auto d = DaysBetween(dateOf(row[static_cast<std::size_t>(added)]), session.today);
            ages.push_back(d ? db::Value(*d) : db::Value());
        }
        addColumn(r, "_age", std::move(ages));
    } else if (k == "Operating_Cars") {
        addOperatingDays(conn, r);
    }
    return r;
}

// ---- the screen ----

TRepGenric::TRepGenric()
    : core::ScreenForm(kFormName),
      tv1(Add<ui::Panel>("pnlMain", ui::Layout::Row).Add<ui::Grid>("tv1")),
      lblTitle(Find<ui::Panel>("pnlMain")->Add<ui::Panel>("pnlFilters").Add<ui::Label>("lblTitle")),
      ch_arabic(Find<ui::Panel>("pnlFilters")
                    ->Add<ui::CheckBox>("ch_arabic", BiText("تقرير عربى", "Arabic Report"))),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("إغلاق", "Close"))),
      btnPRint(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnPRint", BiText("طباعة", "Print"))) {
    SetCaption(BiText(" تقرير عام ", "Generic Report"));
    SetSize("lg");
    SetScreenKey(kRepGenericKey);
    auto& fx = MessageHolder("Fx");
    // The ids given here are the same numbers Print later passes to GetItem, which is how a
    // refusal becomes text.
    for (const auto& m : kMessages) fx.Add(m.Item_id, m.Name_a, m.Name_e);

    tv1.SetColumns({{"Caption", BiText("التقارير", "Reports"), 0}});
    tv1.SetGrow(1);
    tv1.OnDblClick = [this] { ChooseRow(tv1.SelectedRow()); };
    lblTitle.SetBold(true);

    auto& filters = *Find<ui::Panel>("pnlFilters");
    filters.SetGrow(2);
    auto panel = [&](const char* name, const char* tick, const char* captionA,
                     const char* captionE) -> ui::Panel& {
        auto& p = filters.Add<ui::Panel>(name, ui::Layout::Row);
        p.SetBorder(true);
        p.Add<ui::CheckBox>(tick, BiText(captionA, captionE));
        return p;
    };

    auto& date = panel("PF_Date", "chlbDate", "التاريخ ", "Date Range");
    // The callback returns the same panel whatever it is asked for, so both ends of the range sit
    // in PF_Date and are shown or hidden with it.
    dates_.Build(*this, [&date](bool) -> ui::Panel& { return date; });
    panel("PFBranch", "CBranch", "الفرع", "Branch").Add<ui::ComboBox>("cmbBranch").SetGrow(1);
    panel("PFVechiles", "CVechiles", "السيارة", "Vehicle")
        .Add<ui::ComboBox>("cmbVehicle")
        .SetGrow(1);
    panel("PfUser", "cbUser", "المستخدم", "User").Add<ui::ComboBox>("cmbUsers").SetGrow(1);
    panel("pfOwner", "CbOwner", "المالك", "Owner").Add<ui::ComboBox>("cmbOwner").SetGrow(1);
    auto& customer = panel("pfCustomer", "Cbcustomer", "العملاء", "Customers");
    customer.Add<ui::ComboBox>("cmbCustomer").SetGrow(2);
    auto& numbers = customer.Add<ui::Edit>("xCustcode");
    numbers.SetNumberListOnly(true);
    numbers.SetPlaceholder(BiText("أرقام العملاء", "Cust. numbers"));
    customer.Add<ui::Edit>("xcustName").SetPlaceholder(BiText("اسم العميل", "Customer name"));

    btnOk.OnClick = [this] { Close(); };
    btnPRint.OnClick = [this] { Print(); };
    core::PrepareForm(*this);
}

// An index outside the list, such as the -1 set when nothing is selected, gives an empty key, the
// same answer as a group heading. ChooseRow needs no test of its own.
std::string TRepGenric::RowKey(int row) const {
    if (row < 0 || row >= static_cast<int>(rowKeys_.size())) return {};
    return rowKeys_[static_cast<std::size_t>(row)];
}

// Lays the two levels out as a flat grid, with reports indented below their group. rowKeys_ must
// grow in step with the rows, so a heading adds an empty key; otherwise a double click would open
// the wrong report.
void TRepGenric::buildTree() {
    const bool rtl = core::SessionRtl();
    std::vector<std::vector<std::string>> rows;
    rowKeys_.clear();
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        rows.push_back({rtl ? kGroups[g].captionA : kGroups[g].captionE});
        rowKeys_.emplace_back();
        for (const auto& r : kReports) {
            if (r.group != static_cast<int>(g)) continue;
            rows.push_back({std::string("    ") + (rtl ? r.captionA : r.captionE)});
            rowKeys_.emplace_back(r.key);
        }
    }
    tv1.SetRows(std::move(rows));
    tv1.SetSelectedRow(-1);
}

// Hides and unticks everything before another report is shown. The combos keep their old choice,
// which does no harm because their boxes are unticked and fillCombos loads them anew when their
// panel appears.
void TRepGenric::resetFilters() {
    for (const char* p : {"PF_Date", "PFBranch", "PFVechiles", "PfUser", "pfOwner", "pfCustomer"}) {
        Find<ui::Panel>(p)->SetVisible(false);
    }
    for (const char* t : {"chlbDate", "CBranch", "CVechiles", "cbUser", "CbOwner", "Cbcustomer"}) {
        Find<ui::CheckBox>(t)->SetChecked(false);
    }
    dates_.Clear();
    Find<ui::Edit>("xCustcode")->SetText({});
    Find<ui::Edit>("xcustName")->SetText({});
}

// Remembers the requested key without showing its panels, so a Print straight after opening uses
// that report with no box ticked. An empty key leaves nothing to print until a row is chosen.
void TRepGenric::Open(const std::string& reportKey) {
    current_ = reportKey;
    buildTree();
    resetFilters();
    lblTitle.SetCaption({});
    // The language of the print starts as the session's but is a choice of its own. ChooseRow
    // leaves it alone, so it holds across reports until the form is opened again.
    ch_arabic.SetChecked(core::SessionRtl());
}

// The filters are reset before the report is looked up, so choosing a heading also clears the
// previous report's panels and leaves current_ empty. The right is required before any combo is
// filled. Reports that print at once come last, when the form already matches them.
void TRepGenric::ChooseRow(int row) {
    resetFilters();
    const std::string key = RowKey(row);
    current_ = key;
    const CatalogueReport* report = FindCatalogueReport(key);
    if (!report) return;  // a group
    core::RequireRight(report->key, core::ScreenRight::Open);
    lblTitle.SetCaption(core::SessionRtl() ? report->titleA : report->titleE);
    showPanels(*report);
    if (report->printsAtOnce) Print();
}

// The panel names are tied to the bits here, and the same names appear in the constructor and in
// resetFilters, so a new panel has to be added in all three places.
void TRepGenric::showPanels(const CatalogueReport& report) {
    const std::pair<unsigned, const char*> panels[] = {
        {kPanelDate, "PF_Date"}, {kPanelBranch, "PFBranch"}, {kPanelVehicle, "PFVechiles"},
        {kPanelUser, "PfUser"},  {kPanelOwner, "pfOwner"},   {kPanelCustomer, "pfCustomer"}};
    for (const auto& [bit, name] : panels) Find<ui::Panel>(name)->SetVisible(report.panels & bit);
    // The user's income is what the report is about: its box starts ticked.
    if (report.panels & kPanelUser) Find<ui::CheckBox>("cbUser")->SetChecked(true);
    fillCombos(report.panels);
}

// Reads only the lists whose panels are shown, which spares a query for each hidden combo and
// gives fresh data at every choice of a report.
void TRepGenric::fillCombos(unsigned panels) {
    const bool rtl = core::SessionRtl();
    auto fill = [&](const char* combo, const std::string& sql, const char* key, const char* nameA,
                    const char* nameE) {
        auto& c = *Find<ui::ComboBox>(combo);
        // A failed read is told and logged by the fill; the combo stays empty.
        core::FillComboFromSQL(c, sql, key, rtl ? nameA : nameE, rtl ? nameA : nameE);
        // Nothing is preselected, so a box ticked without a pick reaches BuildCatalogueQuery with
        // an empty value and is refused or ignored there, not silently printed for the first item.
        c.SetItemIndex(-1);
    };
    if (panels & kPanelBranch) {
        fill("cmbBranch", "Select Branch_id, Name_a, Name_e From Branches Order By Branch_id",
             "Branch_id", "Name_a", "Name_a");
    }
    if (panels & kPanelVehicle) {
        fill("cmbVehicle",
             vehicleNamesSelect() +
                 " Order By SortText(LMaker.Name_a), SortText(Vehicle_models.Name_a), "
                 "Vehicles.Vehicle_id",
             "Vehicle_id", "VName_a", "VName_e");
    }
    if (panels & kPanelUser) {
        fill("cmbUsers", "Select User_id, User_name From secUsers Order By User_id", "User_id",
             "User_name", "User_name");
    }
    if (panels & kPanelOwner) {
        fill("cmbOwner", "Select Owner_id, Name_a From Owners Order By SortText(Name_a), Owner_id",
             "Owner_id", "Name_a", "Name_a");
    }
    if (panels & kPanelCustomer) {
        fill("cmbCustomer",
             "Select Cust_id, Cust_name From Customers Order By SortText(Cust_name), Cust_id",
             "Cust_id", "Cust_name", "Cust_name");
    }
}

namespace {
// Accepts a key only when the whole text is a number. "12" gives 12; "12a" stops after two
// characters and is dropped, and text with no number or one too large makes stoll throw, which
// also ends as no value.
std::optional<std::int64_t> comboKey(const ui::ComboBox& combo) {
    const auto key = combo.SelectedKey();
    if (!key || key->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(*key, &used);
        if (used != key->size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

// Collects the values whether or not their boxes are ticked and judges none of them. Which ones
// count, and which are missing, is decided in BuildCatalogueQuery.
CatalogueFilters TRepGenric::Filters() const {
    auto ticked = [this](const char* name) { return Find<ui::CheckBox>(name)->Checked(); };
    CatalogueFilters f;
    f.date = ticked("chlbDate");
    f.from = dates_.From();
    f.to = dates_.To();
    f.branch = ticked("CBranch");
    f.branchId = comboKey(*Find<ui::ComboBox>("cmbBranch"));
    f.vehicle = ticked("CVechiles");
    f.plate = Find<ui::ComboBox>("cmbVehicle")->SelectedKey().value_or("");
    f.user = ticked("cbUser");
    f.userId = comboKey(*Find<ui::ComboBox>("cmbUsers"));
    f.owner = ticked("CbOwner");
    f.ownerId = comboKey(*Find<ui::ComboBox>("cmbOwner"));
    f.customer = ticked("Cbcustomer");
    f.customerId = comboKey(*Find<ui::ComboBox>("cmbCustomer"));
    f.customerNumbers = Find<ui::Edit>("xCustcode")->Text();
    f.customerName = Find<ui::Edit>("xcustName")->Text();
    return f;
}

void TRepGenric::SetFromDate(std::int32_t date) {
    dates_.SetFrom(date);
}

void TRepGenric::SetToDate(std::int32_t date) {
    dates_.SetTo(date);
}

// Prints the report in current_, or does nothing when none is chosen. Both the right to this
// screen and the right to the report itself are required. Most of the work is split between
// BuildCatalogueQuery, which may refuse, and printWith, which runs and shows the result.
void TRepGenric::Print() {
    const CatalogueReport* report = FindCatalogueReport(current_);
    if (!report) return;
    // Checked again here: a print is an event of its own.
    core::RequireRight(kRepGenericKey, core::ScreenRight::Open);
    core::RequireRight(report->key, core::ScreenRight::Open);
    auto& m = core::UniMainModule();
    const CatalogueSession session{m.BranchID, m.UserInfo.User_id, core::TodayIntDate(),
                                   core::SessionRtl()};
    if (std::string(report->key) == "Customers") {
        // The dialog answers later, when this call has long returned and the form may be gone. The
        // handle yields null in that case, so the callback must go through it and not capture
        // this. The session is captured by value for the same reason.
        ui::FormHandle<TRepGenric> self(*this);
        masterdata::ShowCustListFilter(
            [self, session](masterdata::TCustListFilter& dialog, int result) {
                auto* f = self.get();
                // Only result 1 prints; any other way of leaving the dialog ends here without a
                // message.
                if (!f || result != 1) return;
                const auto* customers = FindCatalogueReport("Customers");
                f->printWith(*customers,
                             BuildCatalogueQuery("Customers", {}, session, dialog.FilterText));
            });
        return;
    }
    const CatalogueQuery query = BuildCatalogueQuery(report->key, Filters(), session);
    // A refused query has empty SQL, so control must not go on to printWith from here; this relies
    // on ShowMessageAbort ending the event.
    if (query.message) core::ShowMessageAbort(MessageHolder("Fx").GetItem(query.message));
    printWith(*report, query);
}

// Works in two stages with separate handling: a failed read is logged with its SQL and told in
// general terms, while a failure in the template or its preparation shows its own text. Both end
// here, so neither exception reaches the button or the dialog that started the print.
void TRepGenric::printWith(const CatalogueReport& report, const CatalogueQuery& query) {
    auto& m = core::UniMainModule();
    const CatalogueSession session{m.BranchID, m.UserInfo.User_id, core::TodayIntDate(),
                                   core::SessionRtl()};
    // The rows are shared with the report's data set, not tied to the first try block, so they are
    // still there when the second stage prepares the pages.
    std::shared_ptr<db::Result> rows;
    try {
        rows = std::make_shared<db::Result>(m.Conn.WithCheckedConnection([&](db::Connection& conn) {
            return RunCatalogueQuery(conn, report.key, query, session);
        }));
    } catch (const std::exception& e) {
        core::LogOpenFailure(std::string(kFormName) + " " + report.queryName, e.what(), query.sql);
        core::TellOpenFailed();
        return;
    }
    try {
        report::Report rep;
        // The check box chooses the template's language, 1 for Arabic and 2 for English,
        // independently of the session. If nothing could be loaded the print stops here.
        if (!core::LoadReport(rep, report.key, ch_arabic.Checked() ? 1 : 2)) return;
        rep.clearDataSets();
        // Data sets that came with the template are cleared first, so "db" is the only one left.
        // The name is part of the contract with the templates, whose fields refer to it.
        rep.addDataSet("db", rows);
        rep.prepare();
        if (rep.prepared()) core::DataFrTools().MyFrxShow(rep);
    } catch (const std::exception& e) {
        core::ShowMessageBox(e.what());
    }
}

// The right is required before the session's form is fetched, so a refusal leaves an already open
// form untouched. Open comes before Show so that the form appears with its tree built and the
// filters of its last use gone.
void ShowGenericReport(const std::string& reportKey) {
    core::RequireRight(kRepGenericKey, core::ScreenRight::Open);
    auto& form = core::SessionForm<TRepGenric>();
    form.Open(reportKey);
    form.Show();
}

}  // namespace velmora::reports
