/*
 * Takes each printout through the same steps: check the right, build and run a SELECT, add
 * computed columns, load a template, set its variables, prepare it and show it. kPrintouts ties a
 * printout to its screen key, template and SELECT, and the public Print functions fill a PrintJob
 * with what is special to them and hand it to run. The rows pass from the query through the job's
 * calculate step into the report as the data set "db", and the variables step reads the same rows.
 * Calculations find columns by the names the SELECT gives them, so the two have to change
 * together. Voucher slips go through printSlip, which also masks card numbers.
 */
#include "reports/Printouts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/Criteria.h"
#include "core/DataFrTools.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/Reports.h"
#include "core/ScreenFrame.h"
#include "core/Vouchers.h"
#include "library/R27_Paths.h"
#include "library/R27_Utils.h"
#include "platform/report/report.h"
#include "rental/Repairs2.h"

namespace velmora::reports {

namespace {

// Serves both the vehicle list and the licence expiry list. The left joins keep a vehicle whose
// maker, model, branch or status has no row, with empty names. A model is matched by maker and
// model together.
constexpr const char* kVehicleListSelect =
    "Select Vehicles.Vehicle_id, Vehicles.Branch_id, Vehicles.Year_id, Vehicles.Status_id,"
    " Vehicles.License_date, Vehicles.License_dateH,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Branches.Name_a As BranchNameA, Branches.Name_e As BranchNameE,"
    " LStatus.Name_a As StatusNameA, LStatus.Name_e As StatusNameE"
    " From Vehicles"
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Left Join Branches On Branches.Branch_id = Vehicles.Branch_id"
    " Left Join LStatus On LStatus.Item_id = Vehicles.Status_id";

// The contract and its check-in share one SELECT; `extra` holds what only one of them has.
#define VELMORA_CONTRACT_SELECT(extra, receipt)                                                    \
    "Select Contracts.Branch_id, Branches.Name_a As BranchNameA, Branches.Name_e As BranchNameE,"  \
    " Contracts.Contract_id, Contracts.Cust_id, Customers.Cust_name, Customers.ID_number,"         \
    " Customers.ID_source, Customers.ID_Exp_date, Customers.ID_Exp_dateH, Customers.National_id,"  \
    " Customers.License_id, Customers.License_date, Customers.License_dateH,"                      \
    " Customers.License_Exp_date, Customers.License_Exp_dateH, Customers.License_source,"          \
    " Customers.License_Type, Customers.Address, Customers.Firm_Address, Customers.Firm_Phone,"    \
    " Customers.Home_Phone, Customers.Phone, Customers.Mobile, Customers.ID_type As Id_type,"      \
    " Contracts.Vehicle_id, Contracts.Rent_Type, Contracts.Cust_Vehicle_ID, Contracts.Region_use," \
    " Contracts.Arrival_date, Contracts.Arrival_dateH, Contracts.Arrival_time,"                    \
    " LMaker.Name_a As vName, LMaker.Name_e As VNameE, Vehicle_models.Name_a As VModel,"           \
    " Vehicle_models.Name_e As Vmodele, Vehicles.Year_id As VYear, Contracts.Out_date,"            \
    " Contracts.Out_dateH, Contracts.Out_Time, Contracts.Rate_id, LRateType.Name_a As RateNameA,"  \
    " LRateType.Name_e As rateNameE, LRentType.Name_a As RentTypeNameA,"                           \
    " LRentType.Name_e As RentTypeNameE, Contracts.Freq, Contracts.Rate, Contracts.In_date,"       \
    " Contracts.In_dateH, Contracts.Arrival_Km, Contracts.In_time, Contracts.Out_Km,"              \
    " Contracts.Km_Allow, Contracts.Km_Cost, Contracts.Driver_id, D1.Driver_name,"                 \
    " Contracts.Driver_cost, Contracts.Disc_1, Contracts.Disc_2, Contracts.Paid,"                  \
    " Contracts.Trans_id, Contracts.TransIN_id, Contracts.Checkin_Paid, Contracts.Cust_Vehicle,"   \
    " Contracts.Resp_Eng, Contracts.Extra_Km_cost, Contracts.Remarks, Contracts.Extra_Km,"         \
    " Contracts.Extra_days, Contracts.Extra_time, Contracts.Extra_days_cost,"                      \
    " Contracts.Extra_time_cost, Contracts.Extra_cost, Contracts.Driver_2,"                        \
    " D2.Driver_name As Driver_2_name, D2.License_id As Driver2License_id,"                        \
    " D2.License_date As Driver2IdDate, D2.License_source As Driver2License_source,"               \
    " secUsers.User_name As User_Name, Branches.Name_a As Name_a, Branches.Name_e As Name_E,"      \
    " LIdType.Name_a As IdnameA, LIdType.Name_e As IdNameE, LNational.Name_e As NationameE,"       \
    " LNational.Name_a As NationNamea, LColor.Name_a As Vcolora, LColor.Name_e As VcolorE,"        \
    " Rc.Trans_Date As vDate, Rc.Trans_DateH As vDateH, Rc.Trans_id As vTransID" extra             \
    " From Contracts"                                                                              \
    " Left Join Branches On Branches.Branch_id = Contracts.Branch_id"                              \
    " Left Join Customers On Customers.Branch_id = Contracts.Branch_id"                            \
    " And Customers.Cust_id = Contracts.Cust_id"                                                   \
    " Left Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id"                            \
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"                                      \
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"                     \
    " And Vehicle_models.Model_id = Vehicles.Model_id"                                             \
    " Left Join LRateType On LRateType.Item_id = Contracts.Rate_id"                                \
    " Left Join LRentType On LRentType.Item_id = Contracts.Rent_Type"                              \
    " Left Join Drivers D1 On D1.Branch_id = Contracts.Branch_id"                                  \
    " And D1.Driver_id = Contracts.Driver_id"                                                      \
    " Left Join Drivers D2 On D2.Branch_id = Contracts.Branch_id"                                  \
    " And D2.Driver_id = Contracts.Driver_2"                                                       \
    " Left Join secUsers On secUsers.User_id = Contracts.Out_user"                                 \
    " Left Join LIdType On LIdType.Item_id = Customers.ID_type"                                    \
    " Left Join LNational On LNational.Item_id = Customers.National_id"                            \
    " Left Join LColor On LColor.Item_id = Vehicles.Color_id"                                      \
    " Left Join Vouchers Rc On Rc.Branch_id = Contracts.Branch_id And Rc.Trans_type = 0"           \
    " And Rc.Trans_id = Contracts." receipt

// The first argument is pasted into the end of the column list, so it begins with a comma. The
// second completes the final join as "Contracts.Trans_id", so vDate, vDateH and vTransID come from
// the voucher that number names.
constexpr const char* kContractSelect =
    VELMORA_CONTRACT_SELECT(", Contracts.Photo_1, Contracts.Photo_2", "Trans_id");
// Here the last join uses Contracts.TransIN_id, so the same three voucher columns describe another
// voucher than on the contract. It is a left join: without such a voucher the row stays and these
// columns are null.
constexpr const char* kCheckInSelect =
    VELMORA_CONTRACT_SELECT(", Contracts.Debits, Contracts.Credits", "TransIN_id");
#undef VELMORA_CONTRACT_SELECT

// Contract columns whose names the voucher also has are renamed, such as cDebits, cCredits,
// cRemarks, cDeleted and Ctrans_ID, so the plain names mean the voucher's. The customer is an
// inner join, so a voucher without one gives no row; the contract is a left join and may be empty.
constexpr const char* kDownPaymentSelect =
    "Select Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id, Vouchers.Trans_Date,"
    " Vouchers.Trans_DateH, Vouchers.Cust_id, Vouchers.Contract_id, Vouchers.Debits,"
    " Vouchers.Credits, Vouchers.Pay_mode, Vouchers.Check_id, Vouchers.Check_date,"
    " Vouchers.Check_dateH, Vouchers.Check_bank, Vouchers.Card_type, Vouchers.Remarks,"
    " Vouchers.User_id, Vouchers.Deleted, Customers.Cust_name, secUsers.User_name As User_Name,"
    " Contracts.Vehicle_id, Contracts.Cust_type, Contracts.Out_date, Contracts.Out_dateH,"
    " Contracts.Out_Time, Contracts.Out_Km, Contracts.Km_Allow, Contracts.Km_Cost,"
    " Contracts.Fuel_out, Contracts.Rate_id, Contracts.Rate, Contracts.Freq, Contracts.Driver_id,"
    " Contracts.Driver_2, Contracts.Driver_cost, Contracts.In_date, Contracts.In_dateH,"
    " Contracts.In_time, Contracts.Disc_1, Contracts.Disc_2, Contracts.Paid, Contracts.Rent_Type,"
    " Contracts.Trans_id As Ctrans_ID, Contracts.TransIN_id, Contracts.Checkin_Paid,"
    " Contracts.Out_user, Contracts.In_Branch, Contracts.Arrival_date, Contracts.Arrival_dateH,"
    " Contracts.Arrival_time, Contracts.Arrival_Km, Contracts.Extra_Km, Contracts.Extra_days,"
    " Contracts.Extra_time, Contracts.Extra_Km_cost, Contracts.Extra_days_cost,"
    " Contracts.Extra_time_cost, Contracts.Extra_cost, Contracts.Fuel_in, Contracts.Check_in,"
    " Contracts.In_user, Contracts.Used_km, Contracts.Deleted As cDeleted,"
    " Contracts.Debits As cDebits, Contracts.Credits As cCredits, Contracts.Cust_Vehicle,"
    " Contracts.Cust_Vehicle_ID, Contracts.Region_use, Contracts.Resp_Eng,"
    " Contracts.Remarks As cRemarks, Contracts.Closed_Disc_1, Contracts.Closed_Disc_2,"
    " Contracts.Photo_1, Contracts.Photo_2, Branches.Name_a, Branches.Name_e As Name_E,"
    " LRateType.Name_a As RateNameA, LRateType.Name_e As rateNameE,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Vehicles.Year_id As VYear"
    " From Vouchers"
    " Inner Join Customers On Customers.Branch_id = Vouchers.Branch_id"
    " And Customers.Cust_id = Vouchers.Cust_id"
    " Left Join secUsers On secUsers.User_id = Vouchers.User_id"
    " Left Join Contracts On Contracts.Branch_id = Vouchers.Branch_id"
    " And Contracts.Trans_id = Vouchers.Trans_id And Contracts.Contract_id = Vouchers.Contract_id"
    " Left Join Branches On Branches.Branch_id = Vouchers.Branch_id"
    " Left Join LRateType On LRateType.Item_id = Contracts.Rate_id"
    " Left Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id"
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id";

// A slip of an existing voucher prints even when its customer is gone.
constexpr const char* kSlipSelect =
    "Select Vouchers.*, Customers.Cust_name, secUsers.User_name As User_Name"
    " From Vouchers"
    " Left Join Customers On Customers.Branch_id = Vouchers.Branch_id"
    " And Customers.Cust_id = Vouchers.Cust_id"
    " Left Join secUsers On secUsers.User_id = Vouchers.User_id";

// The inner join drops a voucher whose type has no row in LVType, while one without a customer
// stays. Deleted vouchers are not filtered out here; the column travels with the row.
constexpr const char* kCashBookSelect =
    "Select Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id,"
    " LVType.Name_a As TransTypeA, LVType.Name_e As TransTypeE, Vouchers.Trans_date,"
    " Vouchers.Trans_DateH, Vouchers.Debits, Vouchers.Credits, Customers.Cust_name,"
    " Vouchers.Cust_id, Vouchers.Contract_id, Vouchers.Remarks, Vouchers.Deleted"
    " From Vouchers"
    " Inner Join LVType On LVType.Item_id = Vouchers.Trans_type"
    " Left Join Customers On Customers.Branch_id = Vouchers.Branch_id"
    " And Customers.Cust_id = Vouchers.Cust_id";

// The inner joins leave out a repair whose vehicle, maker or model row is absent; a repair with an
// unknown item still prints, without the item's name. Vehicle_id and VYear are among the columns
// addVehicleNames needs.
constexpr const char* kRepairsSelect =
    "Select Repairs.Vehicle_id, Repairs.Trans_id, Repairs.Trans_Date, Repairs.Trans_DateH,"
    " Repairs.Item_id, Repairs.Cost, Repairs.Qty, Repairs.Trans_EndDate, Repairs.Trans_EndDateH,"
    " LRepair.Name_a As ItemNameA, LRepair.Name_e As ItemNameE,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Vehicles.Year_id As VYear"
    " From Repairs"
    " Inner Join Vehicles On Vehicles.Vehicle_id = Repairs.Vehicle_id"
    " Inner Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Inner Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Left Join LRepair On LRepair.Item_id = Repairs.Item_id";

// The car movements list's own rows: a movement's driver is the one of its own branch.
constexpr const char* kCarMovementsSelect =
    "Select Car_Movements_List.*, Drivers.Driver_name,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE"
    " From Car_Movements_List"
    " Inner Join Vehicles On Vehicles.Vehicle_id = Car_Movements_List.Vehicle_id"
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Left Join Drivers On Drivers.Branch_id = Car_Movements_List.Branch_id"
    " And Drivers.Driver_id = Car_Movements_List.Driver_id";

// The contract list's own joins, so its criteria read the same columns here.
constexpr const char* kContractListSelect =
    "Select Contracts.Branch_id, Contracts.Contract_id, Contracts.Cust_id, Customers.Cust_name,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Contracts.Vehicle_id, Contracts.Out_date, Contracts.Out_dateH, Contracts.In_date,"
    " Contracts.In_dateH, Contracts.Debits, Contracts.Extra_Km, Contracts.Check_in,"
    " Contracts.Deleted"
    " From Contracts"
    " Inner Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id"
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Inner Join Customers On Customers.Branch_id = Contracts.Branch_id"
    " And Customers.Cust_id = Contracts.Cust_id";

// Each row holds the id, the screen key whose right is asked, the template name and the SELECT.
// PrintoutOf searches by id, so the order is free, but an id without a row makes it throw. For the
// two advices printed by pay mode the template name here is just a fallback.
const PrintoutEntry kPrintouts[] = {
    {Printout::VehicleList, "404", "Rep_404", kVehicleListSelect},
    {Printout::RentalContract, "405", "Rep_Vehicles_rental_contract_1", kContractSelect},
    {Printout::ContractCheckIn, "428", "Rep_Vehicles_rental_contract", kCheckInSelect},
    {Printout::ContractCreditsAdvice, "424", "Rep_Credits_advice_contract", kDownPaymentSelect},
    {Printout::CreditsAdvice, "406", "Rep_Credits_advice", kSlipSelect},
    {Printout::DebitsAdvice, "407", "Rep_Debits_advice", kSlipSelect},
    {Printout::Settlement, "408", "Rep_Settlement_trans", kSlipSelect},
    {Printout::CashDeposit, "409", "Rep_Cash_deposit_transaction", kSlipSelect},
    {Printout::CashDraw, "410", "Rep_Cash_draw_transaction", kSlipSelect},
    {Printout::CashBook, "411", "Rep_411", kCashBookSelect},
    {Printout::ChequeDraw, "430", "Cheque_Draw", kSlipSelect},
    {Printout::CreditCardDraw, "431", "CreditCard_Draw", kSlipSelect},
    {Printout::VehicleRepairs, "413", "Rep_413", kRepairsSelect},
    {Printout::CarMovements, "429", "Car_Movements_List", kCarMovementsSelect},
    {Printout::ContractList, "416", "Rep_416", kContractListSelect},
    {Printout::LicenseExpiryList, "417", "Rep_417", kVehicleListSelect},
};

// Set as "Curr" by wordsOf, whatever the session's language.
constexpr const char* kCurrencyWord = "ريال";

using Rows = db::Result;
// Fills the variables of a printout from its rows (empty rows: the values of none).
using Variables = std::function<void(report::Report&, const Rows&)>;

// Empty functions are skipped by run. The jobs are written with designated initialisers, which
// must follow the order of these members, so moving a member means changing the jobs as well.
struct PrintJob {
    Printout id;
    core::Condition where;
    // Raw SQL without the words Order By; empty leaves the order to the database.
    std::string orderBy;
    // The template name, chosen once the right is checked; none: the entry's.
    std::function<std::string()> chooseTemplate;
    // Changes the rows in place, after the query and before a template is chosen.
    std::function<void(Rows&)> calculate;
    // Runs once the template is loaded. It may query the database, and run handles a database
    // error from it like one from the main query.
    Variables variables;
};

// Reads the first row. An empty result and an unknown column both give a null value, which the
// callers turn into zero or an empty text; columnOf, in contrast, throws for an unknown column.
db::Value cell(const Rows& rows, std::string_view column) {
    if (rows.rows.empty()) return {};
    const int i = rows.columnIndex(column);
    return i < 0 ? db::Value() : rows.rows.front()[static_cast<std::size_t>(i)];
}

std::string textOf(const db::Value& v) {
    return v.isNull() ? std::string() : v.asText();
}

// Adds a column computed from each row.
void addColumn(Rows& rows, const std::string& name,
               const std::function<db::Value(const std::vector<db::Value>&)>& f) {
    // The heading and one cell per row are added together, which keeps each row as long as the
    // list of columns. The function sees the row as it was before its own cell was appended.
    db::Column c;
    c.name = name;
    rows.columns.push_back(c);
    for (auto& row : rows.rows) row.push_back(f(row));
}

std::function<db::Value(const std::vector<db::Value>&)> columnOf(const Rows& rows,
                                                                 std::string_view name) {
    // The position is looked up once and kept by value. It stays right while columns are added,
    // because addColumn appends at the end.
    const int i = rows.columnIndex(name);
    // Thrown even when there are no rows, so a SELECT that lost a column shows up at once. run
    // does not catch this error.
    if (i < 0) throw std::logic_error("printout column missing: " + std::string(name));
    return [i](const std::vector<db::Value>& row) { return row[static_cast<std::size_t>(i)]; };
}

// "[plate] maker<sep>model (year)" in Arabic and English names.
void addVehicleNames(Rows& rows, const char* arabicColumn, const char* englishColumn,
                     const char* makerA, const char* makerE, const char* modelA, const char* modelE,
                     const char* sep) {
    // A plate ABC with maker M, model X, year 2020 and separator " - " gives "[ABC] M - X (2020)".
    // A null year drops the brackets along with the space before them, and a null name leaves its
    // place empty.
    auto plate = columnOf(rows, "Vehicle_id");
    auto year = columnOf(rows, "VYear");
    auto name = [&](const char* maker, const char* model) {
        auto mk = columnOf(rows, maker);
        auto md = columnOf(rows, model);
        // The returned function copies the column readers and the pointer to the separator, so it
        // does not depend on the locals of this helper, which are gone when the function is
        // called.
        return [=](const std::vector<db::Value>& row) -> db::Value {
            std::string y = textOf(year(row));
            return "[" + textOf(plate(row)) + "] " + textOf(mk(row)) + sep + textOf(md(row)) +
                   (y.empty() ? std::string() : " (" + y + ")");
        };
    };
    auto ar = name(makerA, modelA);
    auto en = name(makerE, modelE);
    addColumn(rows, arabicColumn, ar);
    addColumn(rows, englishColumn, en);
}

// Works for the contract and for its check-in, since both SELECTs come from the same macro and
// have the same names for these columns.
void contractCalculations(Rows& rows) {
    addVehicleNames(rows, "VchNameA", "VchNameE", "vName", "VNameE", "VModel", "Vmodele", " ");
    auto freq = columnOf(rows, "Freq");
    auto rate = columnOf(rows, "Rate");
    auto driver = columnOf(rows, "Driver_cost");
    auto disc2 = columnOf(rows, "Disc_2");
    auto paid = columnOf(rows, "Paid");
    // Rate times Freq plus the driver's cost, which is added once and not multiplied. With a rate
    // of 100, a Freq of 3 and a driver cost of 50 the total is 350. Null amounts and a null Freq
    // count as 0.
    auto total = [=](const std::vector<db::Value>& row) {
        const auto f = freq(row).isNull() ? 0 : freq(row).asInt();
        return core::MoneyOrZero(rate(row)) * f + core::MoneyOrZero(driver(row));
    };
    addColumn(rows, "TotalCost", [=](const auto& row) { return db::Value(total(row)); });
    // Continues from the same total: 350 less a Disc_2 of 20 and a Paid of 200 gives 130. A result
    // below zero is kept as it is.
    addColumn(rows, "NetCost", [=](const auto& row) {
        return db::Value(total(row) - core::MoneyOrZero(disc2(row)) - core::MoneyOrZero(paid(row)));
    });
}

// A card number never prints whole, whatever was stored.
void maskCardNumbers(Rows& rows) {
    // A result without both columns is left alone, so this can be the calculate step of any slip.
    const int mode = rows.columnIndex("Pay_mode");
    const int number = rows.columnIndex("Check_id");
    if (mode < 0 || number < 0) return;
    for (auto& row : rows.rows) {
        auto& v = row[static_cast<std::size_t>(number)];
        // Check_id is treated as a card number just for pay mode 2; in the other modes, or when
        // the mode is null, it prints as stored.
        if (row[static_cast<std::size_t>(mode)].isNull() ||
            row[static_cast<std::size_t>(mode)].asInt() != 2 || v.isNull()) {
            continue;
        }
        // When MaskCardNumber gives no result the cell becomes empty, so the stored text is not
        // printed in its place.
        v = core::MaskCardNumber(v.asText()).value_or(std::string());
    }
}

bool sessionArabic() {
    return core::DataFrTools().Host().Arabic();
}

// The amount is worked out when the returned function runs, as the rows do not exist yet when the
// job is put together. The variable's name is kept as a pointer, so it has to be a literal or
// something else that outlives the job.
Variables wordsOf(const char* variable, std::function<db::Money(const Rows&)> amount) {
    return [variable, amount = std::move(amount)](report::Report& rep, const Rows& rows) {
        rep.setVariable(variable, AmountInWords(amount(rows), sessionArabic()));
        rep.setVariable("Curr", kCurrencyWord);
    };
}

// Spells the column's value in the first row; a null value or an empty result is spelt as zero.
Variables wordsOfColumn(const char* variable, const char* column) {
    return wordsOf(variable,
                   [column](const Rows& rows) { return core::MoneyOrZero(cell(rows, column)); });
}

// Runs the wrapped step first and then adds the five footers. The flag picks the set: true for the
// Audit_1 texts of a credit, false for the Audit_2 texts of a debit.
Variables withFooters(Variables words, bool credits) {
    return [words = std::move(words), credits](report::Report& rep, const Rows& rows) {
        words(rep, rows);
        const auto& s = core::UniMainModule().SetupData;
        // Holds pointers into the settings, so no text is copied; they are used up before this
        // function returns.
        const std::array<const std::string*, 5> footers =
            credits
                ? std::array{&s.Audit_1_Cr_Footer1, &s.Audit_1_Cr_Footer2, &s.Audit_1_Cr_Footer3,
                             &s.Audit_1_Cr_Footer4, &s.Audit_1_Cr_Footer5}
                : std::array{&s.Audit_2_Deb_Footer1, &s.Audit_2_Deb_Footer2, &s.Audit_2_Deb_Footer3,
                             &s.Audit_2_Deb_Footer4, &s.Audit_2_Deb_Footer5};
        // The variables count from 1: footers[0] goes to "_Audit1" and footers[4] to "_Audit5".
        for (std::size_t i = 0; i < footers.size(); ++i) {
            rep.setVariable("_Audit" + std::to_string(i + 1), *footers[i]);
        }
    };
}

// Runs the wrapped step first, then looks up the card's name in the session's language.
Variables withCardType(Variables before) {
    return [before = std::move(before)](report::Report& rep, const Rows& rows) {
        before(rep, rows);
        // Stays empty for a type that is null or not above 0, and for a card without a name. The
        // variable is set in those cases too, so the template does not keep a value of its own.
        std::string card;
        const db::Value type = cell(rows, "Card_type");
        if (!type.isNull() && type.asInt() > 0) {
            card = textOf(core::UniMainModule().DLookup_1(
                "LCCard", sessionArabic() ? "Name_a" : "Name_e", "Item_id = ?", {type}));
        }
        rep.setVariable("_CardType", card);
    };
}

// Used in the message about a template that cannot be filled, to say where it is expected. The
// parts are joined without a separator, so AppPath has to end in one.
std::string appReportsFolder() {
    return library::GetLibraryPaths().AppPath + "files/Reports/";
}

// Runs one printout; true when its PDF is shown.
bool run(const PrintJob& job) {
    const PrintoutEntry& entry = PrintoutOf(job.id);
    // Asked before any query is built or run, so all the Print functions are covered by this one
    // check.
    core::RequireRight(entry.screenKey, core::ScreenRight::Open);
    auto& m = core::UniMainModule();
    const PrintoutQuery q = BuildPrintoutQuery(job.id, job.where, job.orderBy);
    // Shared because the report is handed the same rows that are calculated on and read here.
    auto rows = std::make_shared<Rows>();
    try {
        *rows = m.Conn.CheckedQuery(q.sql, q.params);
    } catch (const db::DbError& e) {
        // The log gets the screen key, the error and the SQL; the user gets a general message, and
        // the caller learns of the failure from the false returned.
        core::LogOpenFailure(std::string("OpenDataSet(") + entry.screenKey + ")", e.what(), q.sql);
        core::TellOpenFailed();
        return false;
    }
    if (job.calculate) job.calculate(*rows);

    // Choosing a template may take a query of its own, as slipByPayMode does, so it waits until
    // the right is checked and the rows are read.
    const std::string name = job.chooseTemplate ? job.chooseTemplate() : entry.report;
    report::Report rep;
    if (!core::LoadReport(rep, name, -1)) return false;
    // Set after loading, since they belong to the report just loaded. The catch is needed because
    // some of these steps query the database, such as the cash book's balances and the card's
    // name.
    try {
        if (job.variables) job.variables(rep, *rows);
    } catch (const db::DbError& e) {
        core::LogOpenFailure(std::string("OpenDataSet(") + entry.screenKey + ")", e.what(), q.sql);
        core::TellOpenFailed();
        return false;
    }
    // Drops whatever data sets the loaded report brought, then registers the rows under the name
    // "db", the one data set it is given.
    rep.clearDataSets();
    rep.addDataSet("db", rows);
    try {
        rep.prepare();
    } catch (const report::ReportError& e) {
        // A template that loads but cannot be filled is as broken as one that cannot load.
        core::ShowMessageBox(core::BiText("لم يمكن تحميل ملف التقرير.", "Can't load report file.") +
                             "\n" + appReportsFolder() + name + "\n" + e.what());
        return false;
    }
    core::DataFrTools().MyFrxShow(rep);
    return true;
}

// The table name goes into the SQL as text and has to come from the code; the branch is bound as a
// parameter.
core::Condition branchIs(const char* table, std::int32_t branch) {
    return core::Condition(std::string(table) + ".Branch_id = ?", {branch});
}

// A voucher is found by branch, type and number together, so a number alone is not enough. The
// values follow the order of the placeholders.
core::Condition voucherOf(std::int32_t branch, int type, std::int64_t voucher) {
    return core::Condition(
        "Vouchers.Branch_id = ? And Vouchers.Trans_type = ? And Vouchers.Trans_id = ?",
        {branch, type, voucher});
}

// The slip of a voucher by its pay mode; a voucher that is not there prints the first one.
std::string slipByPayMode(Printout id, int type, std::int32_t branch, std::int64_t voucher) {
    auto& m = core::UniMainModule();
    // A lookup that finds nothing and a stored null both count as mode 0, which leads to the
    // template ending in "-1".
    const db::Value mode = m.DLookup_1("Vouchers", "Pay_mode",
                                       "(Branch_id = ?) And (Trans_type = ?) And (Trans_id = ?)",
                                       {branch, type, voucher});
    // No slip for the mode: the base name has no file, so the load says so.
    return SlipTemplate(id, mode.isNull() ? 0 : static_cast<std::int32_t>(mode.asInt()))
        .value_or(PrintoutOf(id).report);
}

// Common path of the voucher slips: it limits the rows to one voucher and masks card numbers. With
// byPayMode set the template comes from the voucher's pay mode, otherwise from the entry in
// kPrintouts.
bool printSlip(Printout id, int type, std::int32_t branch, std::int64_t voucher,
               Variables variables, bool byPayMode = false) {
    PrintJob job{.id = id,
                 .where = voucherOf(branch, type, voucher),
                 .calculate = maskCardNumbers,
                 .variables = std::move(variables)};
    if (byPayMode) {
        // Copies its values, so the lookup can be made later, inside run.
        job.chooseTemplate = [=] { return slipByPayMode(id, type, branch, voucher); };
    }
    return run(job);
}

}  // namespace

// Throws for an id that has no entry, so callers can use the result without a test.
const PrintoutEntry& PrintoutOf(Printout id) {
    for (const auto& e : kPrintouts) {
        if (e.id == id) return e;
    }
    throw std::logic_error("unknown printout");
}

// The SELECTs hold no placeholders, so the condition's parameters are the complete list. orderBy
// goes into the SQL as it stands and must therefore be put together in code, not taken from typed
// text.
PrintoutQuery BuildPrintoutQuery(Printout id, const core::Condition& where,
                                 const std::string& orderBy) {
    PrintoutQuery q;
    q.sql = std::string(PrintoutOf(id).select) + where.WhereSql();
    if (!orderBy.empty()) q.sql += " Order By " + orderBy;
    q.params = where.Params();
    return q;
}

// The mode is an index: 0 sorts by plate, 1 by maker and model, 2 by year, 3 by branch. Adding an
// order at the end keeps the existing modes valid.
std::string VehicleListOrder(int sortMode) {
    // The plate settles equal keys, so the list and its printout show one order.
    static const char* const kOrders[] = {
        "Vehicles.Vehicle_id",
        "Vehicles.Maker_id, Vehicles.Model_id, Vehicles.Vehicle_id",
        "Vehicles.Year_id, Vehicles.Vehicle_id",
        "Vehicles.Branch_id, Vehicles.Vehicle_id",
    };
    // An unknown mode gives an empty text, and BuildPrintoutQuery then adds no Order By.
    if (sortMode < 0 || sortMode >= static_cast<int>(std::size(kOrders))) return {};
    return kOrders[sortMode];
}

// Modes 0 to 4 sort upwards by contract, customer name, vehicle, out date and in date; 5 to 7 are
// contract, out date and in date downwards. The contract number ends each order, so mode 3 lists
// contracts of one out date by number.
std::string ContractListOrder(int sortMode) {
    static const char* const kOrders[] = {
        "Contracts.Contract_id",
        "SortText(Customers.Cust_name), Contracts.Contract_id",
        "Vehicles.Maker_id, Vehicles.Model_id, Contracts.Contract_id",
        "Contracts.Out_date, Contracts.Contract_id",
        "Contracts.In_date, Contracts.Contract_id",
        "Contracts.Contract_id Desc",
        "Contracts.Out_date Desc, Contracts.Contract_id Desc",
        "Contracts.In_date Desc, Contracts.Contract_id Desc",
    };
    // As with the vehicles, a mode outside the table means no Order By.
    if (sortMode < 0 || sortMode >= static_cast<int>(std::size(kOrders))) return {};
    return kOrders[sortMode];
}

// The caller's criteria are narrowed to contracts of one branch that are not deleted, whatever
// they ask for themselves.
core::Condition ContractListCondition(const core::Condition& criteria, std::int32_t branch) {
    return core::And(core::And(criteria, core::Condition("Contracts.Deleted = 0")),
                     branchIs("Contracts", branch));
}

// The date itself is left out: with a limit of 100 a licence date of 99 matches and 100 does not.
// A null licence date does not match either.
core::Condition LicenseExpiryCondition(std::int32_t untilDate) {
    return core::Condition("Vehicles.License_date < ?", {untilDate});
}

// Pay modes count from 0 and template names from 1, so a credits advice with mode 2 gives "406-3".
// Another printout, or a mode outside 0 to 2, gives no name and leaves the fallback to the caller.
std::optional<std::string> SlipTemplate(Printout id, std::int32_t payMode) {
    const char* base = id == Printout::CreditsAdvice  ? "406"
                       : id == Printout::DebitsAdvice ? "407"
                                                      : nullptr;
    if (!base || payMode < 0 || payMode > 2) return std::nullopt;
    return std::string(base) + "-" + std::to_string(payMode + 1);
}

std::string AmountInWords(db::Money amount, bool arabic) {
    try {
        return arabic ? core::AmountToWordsAr(amount) : library::AmountToWordsEn(amount);
    } catch (const std::out_of_range&) {
        // An amount beyond the range the converters can spell gives an empty text, so the printout
        // still comes out, without the words.
        return {};
    }
}

// Puts the balance on one side as a positive amount and zero on the other: 250 gives 250 and 0,
// -80 gives 0 and 80. A zero balance takes the second return and gives zero on both sides.
SplitBalance SplitClosingBalance(db::Money balance) {
    if (balance > db::Money()) return {balance, db::Money()};
    return {db::Money(), -balance};
}

// Needs no calculation or variables, as the SELECT already holds what is printed.
bool PrintVehicleList(int sortMode, const core::Condition& filter) {
    return run(
        {.id = Printout::VehicleList, .where = filter, .orderBy = VehicleListOrder(sortMode)});
}

// A contract number is looked up within its branch. The words spell the amount in Paid.
bool PrintRentalContract(std::int32_t branch, std::int64_t contract) {
    return run({.id = Printout::RentalContract,
                .where = core::And(branchIs("Contracts", branch),
                                   core::Condition("Contracts.Contract_id = ?", {contract})),
                .calculate = contractCalculations,
                .variables = wordsOfColumn("_Credits", "Paid")});
}

// Differs from the contract in its SELECT, in its template and in spelling Checkin_Paid. The
// variable is written "_credits" here and "_Credits" there; each name belongs to its own template.
bool PrintContractCheckIn(std::int32_t branch, std::int64_t contract) {
    return run({.id = Printout::ContractCheckIn,
                .where = core::And(branchIs("Contracts", branch),
                                   core::Condition("Contracts.Contract_id = ?", {contract})),
                .calculate = contractCalculations,
                .variables = wordsOfColumn("_credits", "Checkin_Paid")});
}

// Prints a voucher of type 0 together with its contract. The words spell the contract's Paid and
// not the voucher's Credits.
bool PrintContractCreditsAdvice(std::int32_t branch, std::int64_t voucher) {
    return run({.id = Printout::ContractCreditsAdvice,
                .where = voucherOf(branch, 0, voucher),
                .calculate =
                    [](Rows& rows) {
                        // The new columns carry the names as spelt here. This SELECT calls the
                        // maker and model columns differently from the contract's, so they are
                        // passed in.
                        addVehicleNames(rows, "VihicleNamea", "VihicleNamee", "MakerNameA",
                                        "MakerNameE", "ModelNameA", "ModelNameE", " - ");
                        // Called by hand because this printout does not go through printSlip,
                        // while its SELECT has both Pay_mode and Check_id.
                        maskCardNumbers(rows);
                    },
                .variables = wordsOfColumn("_Credit", "Paid")});
}

// A voucher of type 0. The steps are nested, so the words are set first, then the footers, then
// the card's name. The last argument chooses the template by pay mode.
bool PrintCreditsAdvice(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::CreditsAdvice, 0, branch, voucher,
                     withCardType(withFooters(wordsOfColumn("_Credits", "Credits"), true)), true);
}

// A card refund's slip names the card as the receipt's does.
bool PrintDebitsAdvice(std::int32_t branch, std::int64_t voucher) {
    // Type 1 is the mirror of the credits advice: it spells Debits and takes the second set of
    // footers.
    return printSlip(Printout::DebitsAdvice, 1, branch, voucher,
                     withCardType(withFooters(wordsOfColumn("_Debits", "Debits"), false)), true);
}

bool PrintSettlement(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::Settlement, 2, branch, voucher,
                     wordsOf("_Words", [](const Rows& rows) {
                         // The sum gives the amount whichever of the two columns holds it: debits
                         // of 0 and credits of 75 spell 75.
                         return core::MoneyOrZero(cell(rows, "Debits")) +
                                core::MoneyOrZero(cell(rows, "Credits"));
                     }));
}

// Type 3 spells the Credits column, while the cash draw below, type 4, spells Debits. Neither has
// footers or a template by pay mode.
bool PrintCashDeposit(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::CashDeposit, 3, branch, voucher, wordsOfColumn("_Words", "Credits"));
}

bool PrintCashDraw(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::CashDraw, 4, branch, voucher, wordsOfColumn("_Words", "Debits"));
}

namespace {

// Shared by the cheque draw and the card draw. The user printed is the one of the session, not the
// User_name the SELECT reads for the voucher.
Variables boxDrawVariables() {
    return [](report::Report& rep, const Rows& rows) {
        const bool arabic = sessionArabic();
        // The leading word and the amount use the same language, read once above. If the amount
        // cannot be spelt, the leading word is printed alone.
        rep.setVariable("_Words",
                        std::string(arabic ? "فقط" : "ONLY") + " " +
                            AmountInWords(core::MoneyOrZero(cell(rows, "Debits")), arabic));
        rep.setVariable("UserName", core::UniMainModule().UserInfo.User_name);
    };
}

}  // namespace

// Type 9 is the cheque draw and type 10, below, the card draw; these types must agree with the
// list in PrintCashBook.
bool PrintChequeDraw(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::ChequeDraw, 9, branch, voucher, boxDrawVariables());
}

bool PrintCreditCardDraw(std::int32_t branch, std::int64_t voucher) {
    return printSlip(Printout::CreditCardDraw, 10, branch, voucher, boxDrawVariables());
}

// The day is used for the balances and is not added to the condition, so it is the criteria that
// must limit the rows to that day. Type 2, the settlement, is not among the listed types.
bool PrintCashBook(std::int32_t branch, std::int32_t day, const core::Condition& criteria) {
    auto where = core::And(core::And(branchIs("Vouchers", branch),
                                     core::Condition("Vouchers.Trans_type In (0, 1, 3, 4, 9, 10)")),
                           criteria);
    return run(
        {.id = Printout::CashBook,
         .where = where,
         .orderBy = "Vouchers.Trans_date Desc, Vouchers.Trans_type, Vouchers.Trans_id",
         .variables = [branch, day](report::Report& rep, const Rows&) {
             // The balances are read from the database and not summed from the rows, which this
             // step ignores, so criteria that hide some vouchers do not change the totals.
             auto& m = core::UniMainModule();
             const std::int32_t current = branch;
             struct Kind {
                 const char* name;
                 db::Money before;
                 core::DayTotals on;
             };
             // Each entry asks for the balance before the day and the day's own totals, so
             // building this array makes six calls. The name is the prefix of the variables set
             // below, as in "CashPrevC".
             const Kind kinds[] = {
                 {"Cash", m.CashBalanceBefore(current, day), m.CashBalanceOn(current, day)},
                 {"Checks", m.ChequeBalanceBefore(current, day), m.ChequeBalanceOn(current, day)},
                 {"Cards", m.CardBalanceBefore(current, day), m.CardBalanceOn(current, day)},
             };
             db::Money before, debits, credits;
             for (const auto& k : kinds) {
                 const std::string n = k.name;
                 // The opening balance goes whole, with its sign, into the credit variable and the
                 // debit one is zero; just the closing balance is split by sign.
                 rep.setVariable(n + "PrevD", db::Money());
                 rep.setVariable(n + "PrevC", k.before);
                 rep.setVariable(n + "D", k.on.Debits);
                 rep.setVariable(n + "C", k.on.Credits);
                 // Credits raise a balance and debits lower it: 500 before, 200 credits and 800
                 // debits close at -100, printed as a debit of 100 and a credit of 0.
                 const auto closing = SplitClosingBalance(k.before + k.on.Credits - k.on.Debits);
                 rep.setVariable(n + "CurrC", closing.credit);
                 rep.setVariable(n + "CurrD", closing.debit);
                 before = before + k.before;
                 debits = debits + k.on.Debits;
                 credits = credits + k.on.Credits;
             }
             // Split after adding up, so the kinds offset each other: closings of 300 in cash and
             // -100 in cards, with no cheques, give a credit of 200 and no debit.
             const auto total = SplitClosingBalance(before + credits - debits);
             rep.setVariable("CurrC", total.credit);
             rep.setVariable("CurrD", total.debit);
         }});
}

// Takes the condition and the order as they come and adds no branch, so a limit to one branch has
// to be in the condition.
bool PrintCarMovements(const core::Condition& where, const std::string& orderBy) {
    return run({.id = Printout::CarMovements, .where = where, .orderBy = orderBy});
}

// Newest date first; repairs of the same date follow by rising number.
bool PrintVehicleRepairs(const std::string& plate) {
    return run({.id = Printout::VehicleRepairs,
                .where = core::Condition("Repairs.Vehicle_id = ?", {plate}),
                .orderBy = "Repairs.Trans_Date Desc, Repairs.Trans_id",
                .calculate = [](Rows& rows) {
                    addVehicleNames(rows, "VName_a", "VName_e", "MakerNameA", "MakerNameE",
                                    "ModelNameA", "ModelNameE", " - ");
                    auto qty = columnOf(rows, "Qty");
                    auto cost = columnOf(rows, "Cost");
                    // Uses the rental module's function instead of multiplying here, so its
                    // rounding rule applies on paper too. A quantity of 2 at 12.50 gives 25; a
                    // null quantity or cost counts as 0.
                    addColumn(rows, "TotalCost", [=](const std::vector<db::Value>& row) {
                        return db::Value(rental::RepairTotalCost(core::MoneyOrZero(qty(row)),
                                                                 core::MoneyOrZero(cost(row))));
                    });
                }});
}

// The branch is the session's current one, not a choice of the caller, and it is added to the
// criteria along with the test for deleted contracts.
bool PrintContractList(const core::Condition& criteria, int sortMode) {
    return run({.id = Printout::ContractList,
                .where = ContractListCondition(criteria, core::UniMainModule().BranchID),
                .orderBy = ContractListOrder(sortMode)});
}

// Shares the SELECT and the sort modes of the vehicle list, but has its own right and template.
// The date limit is not added here, so the criteria have to bring it.
bool PrintLicenseExpiryList(int sortMode, const core::Condition& criteria) {
    return run({.id = Printout::LicenseExpiryList,
                .where = criteria,
                .orderBy = VehicleListOrder(sortMode)});
}

}  // namespace velmora::reports
