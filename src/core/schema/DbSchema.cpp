/*
 * Holds the database schema as data and turns it into SQL for either engine, the server or the
 * file one. BuildTables lists the tables with their columns, keys, indexes and seed rows; Tables
 * builds that list once and shares it, and FindTable looks into it. From there the path is text:
 * ColumnSql makes one column, TableCreationStatements one table, CreationStatements the whole
 * list, and ReadSQL joins them with the routines into a script. CreateSchema runs that script
 * through RunScript in a single write transaction, so it must be called with no transaction open.
 * A change to a table belongs in BuildTables; a change to how the engines differ belongs in
 * ColumnSql.
 */
#include "core/schema/DbSchema.h"

#include <stdexcept>

#include "platform/db/sql_script.h"
#include "platform/text/utf8.h"

namespace velmora::core::schema {

namespace {

// This and the next helpers start a column that is nullable and has no default; NotNull() and
// Default() are chained on where the table needs them. BuildTables later forces NOT NULL on key
// columns, so a key column listed without it is still covered.
ColumnDef Int(std::string n) {
    return {std::move(n), ColType::Integer};
}
// Holds -32768 to 32767 on both engines: by the type on the server, by a check on the file engine.
// Pick Int for any counter that may pass 32767.
ColumnDef Small(std::string n) {
    return {std::move(n), ColType::Smallint};
}
// Becomes a SMALLINT column; the range 0 to 255 comes from a check that ColumnSql adds on both
// engines.
ColumnDef Tiny(std::string n) {
    return {std::move(n), ColType::Tinyint};
}
ColumnDef Big(std::string n) {
    return {std::move(n), ColType::BigInt};
}
// The size is enforced on both engines, by the type on the server and by a length check on the
// file engine, so a longer text makes the write fail there too.
ColumnDef Var(std::string n, int size) {
    return {std::move(n), ColType::VarChar, size};
}
// Has no length limit and gets no check on either engine.
ColumnDef Txt(std::string n) {
    return {std::move(n), ColType::Text};
}
// An amount with up to 15 digits before the point and four after it on the server, NUMERIC(19,4).
// Repairs also uses it for Qty, which allows fractional quantities.
ColumnDef Cur(std::string n) {
    return {std::move(n), ColType::Money};
}
// Stored as SMALLINT with a check for 0 or 1. A NULL passes that check, since a CHECK fails only
// on false, so a flag that must be set needs NotNull() as well.
ColumnDef Flag(std::string n) {
    return {std::move(n), ColType::Bit};
}

// Gives a lookup table the one shape SeedRowStatement can fill: Item_id as the key with an Arabic
// and an English name. With no seed the table is created empty, as LMaker and LColor are.
TableDef Lookup(std::string name, std::vector<LookupRow> seed = {}) {
    return {std::move(name),
            {Small("Item_id").NotNull(), Var("Name_a", 50).NotNull(), Var("Name_e", 50).NotNull()},
            {"Item_id"},
            {},
            std::move(seed)};
}

// The six amounts of a monthly ledger row.
std::vector<ColumnDef> LedgerAmounts() {
    // Both ledgers take their amounts from here, so a column added or renamed changes Cash_ledger
    // and Cust_ledger together.
    std::vector<ColumnDef> cols;
    for (const char* n : {"Start_debits", "Start_credits", "Trans_debits", "Trans_credits",
                          "End_debits", "End_credits"}) {
        // The default lets a new month's row be inserted with only some of the amounts given; the
        // others start at 0 rather than NULL.
        cols.push_back(Cur(n).Default("0"));
    }
    return cols;
}

// Works on its own copy of the first list, and the columns keep their order: all of the first,
// then all of the second.
std::vector<ColumnDef> Join(std::vector<ColumnDef> a, const std::vector<ColumnDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The SQL made from this list has no foreign keys, so tables may stand in any order, and the
// database itself does not check that, say, a voucher's Contract_id exists. Columns ending in H
// beside a date hold its Hijri twin; nothing in the schema derives one from the other, so whoever
// writes the date writes both.
std::vector<TableDef> BuildTables() {
    std::vector<TableDef> t;

    // The key stops a second user with the same number, and secUsers_K1 a second one with the same
    // name.
    t.push_back(
        {"secUsers",
         {Int("User_id").NotNull(), Int("Parent_id").Default("0"), Var("User_name", 50).NotNull(),
          Var("User_pass", 255),  // holds an Argon2id string
          Int("Features").Default("4095"), Tiny("Expires").Default("0"),
          Int("Expire_date").Default("0"), Tiny("Expired").Default("0"), Var("Phone", 15),
          Var("Email", 128)},
         {"User_id"},
         {{"secUsers_K0", true, {"User_id"}},
          {"secUsers_K1", true, {"User_name"}},
          {"secUsers_K2", true, {"Parent_id", "User_id"}}}});
    t.push_back({"secUsersList",
                 {Int("User_id").NotNull(), Small("Sec_ID").NotNull(),
                  Var("Sec_name", 50).NotNull(), Int("Features").Default("0")},
                 {"User_id", "Sec_ID"}});
    // The key allows one entry per user for a given Log_date and Log_time.
    t.push_back({"secLog",
                 {Int("Log_date").NotNull(), Int("Log_time").NotNull(), Int("User_id").NotNull(),
                  Small("Sec_ID"), Var("OP_Remarks", 100)},
                 {"Log_date", "Log_time", "User_id"}});
    // One Setting_id may have several values, told apart by department and user. Both are part of
    // the key and default to 0, so an insert that leaves them out gets the row (id, 0, 0) and a
    // second such insert is refused.
    t.push_back({"Settings",
                 {Int("Setting_id").NotNull(), Var("Setting_name", 50),
                  Var("Setting_value", 512),  // holds sealed secrets as well
                  Int("Dept_ID").Default("0"), Int("User_ID").Default("0")},
                 {"Setting_id", "Dept_ID", "User_ID"}});
    t.push_back({"List_Names",
                 {Int("List_Id"), Var("Name_a", 50), Var("Name_e", 50),
                  Flag("Is_system").Default("0"), Flag("Can_Add").Default("1")},
                 {"List_Id"}});
    // Items are numbered within their list: item 1 of list 5 and item 1 of list 6 are different
    // rows.
    t.push_back({"Lists",
                 {Int("List_Id"), Int("Item_Id"), Var("Name_a", 50), Var("Name_e", 50),
                  Flag("Can_Del").Default("1"), Flag("Can_Edit").Default("1"),
                  Flag("Per_Day").Default("0")},
                 {"List_Id", "Item_Id"}});

    t.push_back(Lookup("LMonth", {{1, "يناير", "January"},
                                  {2, "فبراير", "February"},
                                  {3, "مارس", "March"},
                                  {4, "أبريل", "April"},
                                  {5, "مايو", "May"},
                                  {6, "يونيو", "June"},
                                  {7, "يوليو", "July"},
                                  {8, "أغسطس", "August"},
                                  {9, "سبتمبر", "September"},
                                  {10, "أكتوبر", "October"},
                                  {11, "نوفمبر", "November"},
                                  {12, "ديسمبر", "December"}}));
    t.push_back(Lookup("LIdType", {{1, "بطاقة احوال", "National ID"},
                                   {2, "دفتر العائلة", "Family ID card"},
                                   {3, "حفيظة النفوس", "Nationality number"},
                                   {4, "اقامة", "Residence permit"},
                                   {5, "جواز سفر", "Passport"},
                                   {6, "رخصة القيادة", "Driving license"},
                                   {7, "رخصة السير", "Pass license"},
                                   {8, "بطاقة عمل", "Work permit"},
                                   {9, "بطاقة صراف", "ATM"}}));
    // These numbers are the values of VoucherType in core/Vouchers.h and are stored in
    // Vouchers.Trans_type. Renumbering one means changing the enum and the rows already stored,
    // and for 9 and 10 also the condition of Vouchers_Key_5.
    t.push_back(Lookup("LVType", {{0, "سند قبض", "Collecting slip"},
                                  {1, "سند صرف", "Outlay slip"},
                                  {2, "تسوية", "Leveling"},
                                  {3, "إيداع", "Deposit"},
                                  {4, "سحب", "Draw"},
                                  {9, "سحب شيك", "Cheque Draw"},
                                  {10, "سحب كارت إئتمان", "Credit Card Draw"}}));
    t.push_back(
        Lookup("LPayMethod",
               {{0, "نقداً", "Cash"}, {1, "شيك", "Cheque"}, {2, "بطاقة إئتمان", "Credit card"}}));
    t.push_back(Lookup("LRentType", {{0, "نقدي", "Cash"}, {1, "ضمان", "CS"}}));
    t.push_back(Lookup("LSpType", {{0, "جهة حكومية", "Government"},
                                   {1, "مؤسسة", "Foundation"},
                                   {2, "شركة", "Company"},
                                   {3, "فرد", "Personal"}}));
    t.push_back(Lookup("LVehicleType", {{1, "صغيرة", "Small"}, {2, "متوسطة", "Medium"}}));
    t.push_back(Lookup("LFuelType", {{1, "بنزين", "Petrol"}, {2, "جاز", "Gazoline"}}));
    t.push_back(Lookup("LJob", {{1, "سائح", "Tourist"},
                                {2, "تاجر", "Monger"},
                                {3, "طبيب", "Doctor"},
                                {4, "مهندس", "Engineer"},
                                {5, "محاسب", "Accountant"},
                                {6, "طالب", "Student"}}));
    t.push_back(Lookup("LMemo", {{1, "دفعة مقدمة", "Down payment"},
                                 {2, "باقي حساب", "Amount due"},
                                 {3, "دفعة من الحساب", "Installment"}}));
    t.push_back(
        Lookup("LRepair", {{1, "تغيير زيت", "Change oil"}, {2, "تغيير إطار", "Change tire"}}));
    t.push_back(Lookup("LCCard", {{1, "فيزا", "VISA"}, {2, "ماستر", "MASTER"}}));
    t.push_back(Lookup("LAdjust"));
    t.push_back(Lookup("LMaker"));
    t.push_back(Lookup("LCond", {{1, "ممتاز", "Excellent"},
                                 {2, "جيد", "Good"},
                                 {3, "متوسط", "Acceptable"},
                                 {4, "ضعيف", "Weak"}}));
    t.push_back(Lookup("LColor"));
    t.push_back(Lookup("LStatus", {{0, "متاح للتأجير", "Available"},
                                   {1, "مؤجرة", "Rented"},
                                   {2, "في الصيانة", "Maintenance"},
                                   {3, "مباعة", "Sold"},
                                   {4, "تالف", "Damaged"},
                                   {5, "تحركات", "Movement"}}));
    t.push_back(Lookup("LRateType", {{0, "يوم", "Day"}, {1, "شهر", "Month"}, {2, "سنة", "Year"}}));

    t.push_back(
        {"Branches",
         {Small("Branch_id").NotNull(), Var("Name_a", 50).NotNull(), Var("Name_e", 50).NotNull(),
          Txt("Address"), Var("Contact", 50), Var("Phone_1", 15), Var("Phone_2", 15),
          Var("Phone_3", 15), Var("Fax", 15), Flag("Is_active").Default("1"), Txt("Remarks")},
         {"Branch_id"}});
    t.push_back({"Branch_user",
                 {Small("Branch_id").NotNull(),
                  Int("User_id").NotNull()},  // widened to hold every secUsers.User_id
                 {"Branch_id", "User_id"}});
    // Trans_id numbers the rows within one contract, so it starts afresh for each contract and a
    // Smallint is wide enough for it. Extend_rent is keyed the same way.
    t.push_back(
        {"Change_rent",
         {Small("Branch_id").NotNull(), Int("Contract_id").NotNull(), Small("Trans_id").NotNull(),
          Var("Vehicle_id", 10), Int("Out_km"), Int("Arrival_km"),
          Int("Used_km"),  // widened: a long rental outruns 16 bits
          Var("Vehicle_id_2", 10), Int("Out_Km_2"), Small("Fuel_out_2"), Cur("Change_cost")},
         {"Branch_id", "Contract_id", "Trans_id"}});
    // A contract number is unique only within its branch: branch 1 and branch 2 may both have
    // contract 100, so a lookup needs both parts of the key. Debits and Credits are totals that
    // the voucher routines recompute from Vouchers; they start at 0 and are not a second source of
    // the truth. The five indexes are not unique and only speed up searches.
    t.push_back({"Contracts",
                 {Small("Branch_id").NotNull(),
                  Int("Contract_id").NotNull(),
                  Var("Vehicle_id", 10),
                  Big("Cust_id").Default("0"),
                  Small("Cust_type").Default("0"),
                  Int("Out_date"),
                  Int("Out_dateH"),
                  Small("Out_Time"),
                  Int("Out_Km"),
                  Small("Km_Allow"),
                  Cur("Km_Cost").Default("0"),
                  Small("Fuel_out"),
                  Small("Rate_id").Default("0"),
                  Cur("Rate").Default("0"),
                  Small("Freq").Default("1"),
                  Small("Driver_id").Default("0"),
                  Small("Driver_2").Default("0"),
                  Cur("Driver_cost").Default("0"),
                  Int("In_date"),
                  Int("In_dateH"),
                  Small("In_time"),
                  Cur("Disc_1").Default("0"),
                  Cur("Disc_2").Default("0"),
                  Cur("Paid").Default("0"),
                  Small("Rent_Type").Default("0"),
                  Int("Trans_id").Default("0"),
                  Int("TransIN_id").Default("0"),
                  Cur("Checkin_Paid").Default("0"),
                  Small("Out_user"),
                  Small("In_Branch"),
                  Int("Arrival_date"),
                  Int("Arrival_dateH"),
                  Small("Arrival_time"),
                  Int("Arrival_Km"),
                  Int("Extra_Km"),  // widened, as Extra_days and Used_km
                  Int("Extra_days"),
                  Small("Extra_time"),
                  Cur("Extra_Km_cost").Default("0"),
                  Cur("Extra_days_cost").Default("0"),
                  Cur("Extra_time_cost").Default("0"),
                  Cur("Extra_cost").Default("0"),
                  Small("Fuel_in"),
                  Flag("Check_in").Default("0"),
                  Small("In_user"),
                  Int("Used_km"),
                  Flag("Deleted").Default("0"),
                  Cur("Debits").Default("0"),
                  Cur("Credits").Default("0"),
                  Var("Cust_Vehicle", 50),
                  Var("Cust_Vehicle_ID", 10),
                  Var("Region_use", 50),
                  Var("Resp_Eng", 50),
                  Txt("Remarks"),
                  Cur("Closed_Disc_1").Default("0"),
                  Cur("Closed_Disc_2").Default("0"),
                  Var("Photo_1", 2048),
                  Var("Photo_2", 2048),
                  Var("Photo_3", 2048),
                  Small("ToBranch_id")},
                 {"Branch_id", "Contract_id"},
                 {{"Contracts_Key_1", false, {"Cust_id"}},
                  {"Contracts_Key_2", false, {"Out_date"}},
                  {"Contracts_Key_3", false, {"In_date"}},
                  {"Contracts_Key_4", false, {"Driver_id"}},
                  {"Contracts_Key_5", false, {"Driver_2"}}}});
    t.push_back(
        {"Company",
         {Small("Company_id").NotNull(), Var("Name_a", 50).NotNull(), Var("Name_e", 50).NotNull(),
          Txt("Address"), Var("Contact", 50), Var("Phone_1", 15), Var("Phone_2", 15),
          Var("Phone_3", 15), Var("Fax", 15), Small("MaxDisc_Ratio").Default("0"),
          Flag("Is_active").Default("1"), Txt("Remarks")},
         {"Company_id"}});
    // Although the key includes the branch, the two unique indexes do not: the same ID_type and
    // ID_number, or the same licence source and number, cannot be entered for a second customer
    // even in another branch. Inserting or editing a customer must expect that refusal.
    t.push_back({"Customers",
                 {Small("Branch_id").NotNull(),
                  Big("Cust_id").Default("0"),
                  Var("Cust_name", 50),
                  Small("Sponsor_id"),
                  Small("National_id"),
                  Int("Birth_Date"),
                  Int("Birth_DateH"),
                  Small("Age").Default("0"),
                  Small("ID_type"),
                  Var("ID_number", 30),
                  Var("ID_serial", 30),
                  Int("ID_date"),
                  Int("ID_dateH"),
                  Int("ID_Exp_date"),
                  Int("ID_Exp_dateH"),
                  Var("ID_source", 30),
                  Small("Job_id"),
                  Txt("Address"),
                  Var("Phone", 15),
                  Var("Mobile", 15),
                  Txt("Firm_Address"),
                  Var("Firm_Phone", 15),
                  Var("Home_Phone", 15),
                  Var("License_id", 30),
                  Int("License_date"),
                  Int("License_dateH"),
                  Int("License_Exp_date"),
                  Int("License_Exp_dateH"),
                  Var("License_Type", 50),
                  Var("License_source", 30),
                  Cur("Debits").Default("0"),
                  Cur("Credits").Default("0"),
                  Cur("Debits_max").Default("0"),
                  Flag("Is_active").Default("1"),
                  Txt("Remarks"),
                  Small("MaxDisc_Ratio").Default("0"),
                  Var("Email", 250),
                  Small("Company_id")},
                 {"Branch_id", "Cust_id"},
                 {{"Customers_Key_1", true, {"ID_type", "ID_number"}},
                  {"Customers_Key_2", false, {"Cust_name"}},
                  {"Customers_Key_3", true, {"License_source", "License_id"}}}});
    // Driver numbers belong to a branch, but the identity document is unique over all branches, as
    // it is for customers.
    t.push_back({"Drivers",
                 {Small("Branch_id").NotNull(),
                  Small("Driver_id").NotNull(),
                  Var("Driver_name", 50),
                  Small("National_id"),
                  Int("Birth_Date"),
                  Int("Birth_DateH"),
                  Small("ID_type"),
                  Var("ID_number", 30),
                  Var("ID_serial", 30),
                  Int("ID_date"),
                  Int("ID_dateH"),
                  Var("ID_source", 30),
                  Txt("Address"),
                  Var("Phone", 15),
                  Var("Mobile", 15),
                  Var("License_id", 30),
                  Int("License_date"),
                  Int("License_dateH"),
                  Var("License_source", 30),
                  Flag("Is_active").Default("1"),
                  Txt("Remarks")},
                 {"Branch_id", "Driver_id"},
                 {{"Drivers_Key_1", false, {"Driver_name"}},
                  {"Drivers_Key_2", true, {"ID_type", "ID_number"}}}});
    t.push_back(
        {"Extend_rent",
         {Small("Branch_id").NotNull(), Int("Contract_id").NotNull(), Small("Trans_id").NotNull(),
          Int("Trans_Date"), Int("Trans_DateH"), Small("Rate_id").Default("0"),
          Cur("Rate").Default("0"), Small("Freq").Default("1")},
         {"Branch_id", "Contract_id", "Trans_id"}});
    t.push_back(
        {"Owners",
         {Small("Owner_id").NotNull(), Var("Name_a", 50), Small("ID_type"), Var("ID_number", 30),
          Var("ID_serial", 30), Int("ID_date"), Int("ID_dateH"), Var("ID_source", 30),
          Var("Phone", 15), Flag("Is_active").Default("1"), Txt("Remarks")},
         {"Owner_id"},
         {{"Owners_Key_1", true, {"ID_type", "ID_number"}}}});
    // Keyed by vehicle rather than by branch, so the repair numbers follow a vehicle when its
    // Branch_id changes.
    t.push_back({"Repairs",
                 {Var("Vehicle_id", 10).NotNull(), Small("Trans_id").NotNull(), Int("Trans_Date"),
                  Int("Trans_DateH"), Int("Trans_EndDate"), Int("Trans_EndDateH"), Small("Item_id"),
                  Cur("Qty"), Cur("Cost")},
                 {"Vehicle_id", "Trans_id"}});
    t.push_back({"Sponsors",
                 {Small("Sponsor_id").NotNull(), Var("Name_a", 50), Var("Computer_id", 20),
                  Var("Phone", 15), Var("Address", 50), Small("Type_id"), Txt("Remarks")},
                 {"Sponsor_id"},
                 {{"Sponsors_Key_1", false, {"Computer_id"}}}});
    t.push_back({"Vehicle_models",
                 {Small("Maker_id").NotNull(), Small("Model_id").NotNull(),
                  Var("Name_a", 50).NotNull(), Var("Name_e", 50).NotNull()},
                 {"Maker_id", "Model_id"}});
    // Vehicle_id is a text and is the whole key; Branch_id is an ordinary column, so moving a
    // vehicle to another branch leaves its key as it was. Contracts, Change_rent, Repairs and
    // Car_Movements_List hold the same id in ten characters, so a wider id must be widened in all
    // of them.
    t.push_back({"Vehicles",
                 {Var("Vehicle_id", 10).NotNull(),
                  Var("Plat_NoPart1", 10),
                  Big("Plat_NoPart2"),
                  Small("Branch_id"),
                  Small("Owner_id"),
                  Var("Motor_id", 20),
                  Small("Engine"),
                  Small("Fuel_type"),
                  Var("Chase_id", 20),
                  Small("Vehicle_type"),
                  Small("Maker_id"),
                  Small("Model_id"),
                  Small("Year_id"),
                  Small("Color_id"),
                  Small("InColor_id"),
                  Small("Status_id"),
                  Small("Condition_id"),
                  Var("License_id", 30),
                  Int("License_date"),
                  Int("License_dateH"),
                  Var("License_source", 30),
                  Int("Current_km"),
                  Var("Photo_1", 250),
                  Var("Photo_2", 250),
                  Var("Photo_3", 250),
                  Txt("Remarks"),
                  Int("Added_Date"),
                  Int("Added_DateH"),
                  Cur("Normal_rent").Default("0"),
                  Cur("Repair_Rent").Default("0"),
                  Cur("Month_Normal_rent").Default("0"),
                  Cur("Month_Repair_Rent").Default("0"),
                  Cur("Year_Normal_rent").Default("0"),
                  Cur("Year_Repair_Rent").Default("0"),
                  Cur("ExtraKM_Normal_rent").Default("0"),
                  Cur("ExtraKM_Repair_rent").Default("0"),
                  Flag("Is_VInsurForm").Default("0"),
                  Flag("Is_VForm").Default("0")},
                 {"Vehicle_id"},
                 {{"Vehicles_Key_1", false, {"Branch_id"}},
                  {"Vehicles_Key_2", false, {"Owner_id"}},
                  {"Vehicles_Key_3", false, {"Maker_id", "Model_id"}}}});
    // The key numbers vouchers per branch and type, so branches 1 and 2 may both hold receipt 57
    // (type 0). Vouchers_Key_5 is stricter for types 9 and 10: cheque draw 57 can exist once over
    // all branches. A cancelled voucher stays as a row with Deleted set and so still occupies its
    // number. InsertVoucher refuses texts longer than their columns, so its limits and the widths
    // here must agree.
    t.push_back(
        {"Vouchers",
         {Small("Branch_id").NotNull(), Small("Trans_type").NotNull(),
          Int("Trans_id").NotNull(),  // widened: a busy branch outnumbers 16 bits
          Int("Trans_Date"), Int("Trans_DateH"), Big("Cust_id").Default("0"), Int("Contract_id"),
          Cur("Debits"), Cur("Credits"), Small("Pay_mode").Default("0"), Var("Check_id", 20),
          Int("Check_date"), Int("Check_dateH"), Var("Check_bank", 50), Small("Card_type"),
          Var("Remarks", 100), Small("User_id"), Flag("Deleted").Default("0")},
         {"Branch_id", "Trans_type", "Trans_id"},
         {{"Vouchers_Key_1", false, {"Trans_date"}},
          {"Vouchers_Key_2", false, {"Cust_id"}},
          {"Vouchers_Key_3", false, {"Contract_id"}},
          {"Vouchers_Key_4", false, {"Card_type"}},
          // The cheque and card draws are numbered over all branches.
          {"Vouchers_Key_5", true, {"Trans_type", "Trans_id"}, "Trans_type IN (9, 10)"}}});
    // Branch_id leads the key but stands last among the columns, after the six amounts. An insert
    // without a column list would have to follow that order, which is why naming the columns is
    // wiser.
    t.push_back(
        {"Cash_ledger",
         Join(Join({Small("Year_id").NotNull(), Small("Month_id").NotNull()}, LedgerAmounts()),
              {Small("Branch_id").NotNull()}),
         {"Branch_id", "Year_id", "Month_id"}});
    t.push_back(
        {"Cust_ledger",
         Join({Big("Cust_id").NotNull(), Small("Year_id").NotNull(), Small("Month_id").NotNull()},
              LedgerAmounts()),
         {"Cust_id", "Year_id", "Month_id"}});
    t.push_back({"Car_Movements_List",
                 {Small("Branch_id").NotNull(), Int("Trans_id").NotNull(),  // widened
                  Small("Driver_id").Default("0"), Int("Trans_Date"), Int("Date_Out"),
                  Int("Date_OutH"), Int("Date_InH"), Int("Date_In"), Small("Out_Time"),
                  Small("In_Time"), Var("Vehicle_id", 10), Int("Out_km"), Small("Fuel_out"),
                  Int("Arrival_km"), Small("Fuel_in"),
                  Int("Used_km"),  // widened
                  Txt("Remarks"), Cur("cost"), Flag("Check_in").Default("0")},
                 {"Branch_id", "Trans_id"}});
    t.push_back(Lookup("LNational", LNationalRows()));
    // The highest number deleted from each numbering scope, so that none is handed out again.
    t.push_back({"Key_Marks",
                 {Var("Scope_name", 100).NotNull(), Big("Last_key").NotNull()},
                 {"Scope_name"}});

    // Key columns are NOT NULL whatever the list says: both engines must refuse a row
    // without its key.
    for (auto& table : t) {
        // Takes the columns by reference, since the flag must be set in the list itself and not in
        // a copy.
        for (auto& col : table.columns) {
            for (const auto& k : table.key) {
                // List_Names.List_Id, for example, is listed as nullable and becomes NOT NULL
                // here. The comparison ignores case because unquoted SQL names do, so a key
                // spelled in another case still finds its column.
                if (text::EqualsIgnoreAsciiCase(col.name, k)) col.notNull = true;
            }
        }
    }
    return t;
}

// Makes an SQL text literal by doubling each single quote: O'Neil becomes 'O''Neil'. Working byte
// by byte leaves Arabic names whole, because in UTF-8 the quote's byte cannot occur inside a
// longer character.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Names are written unquoted, so a table, column or index name must be a plain identifier and no
// reserved word.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

// The list is built on the first call and never changed afterwards; the language makes that first
// call safe when threads race for it. References into the list stay good for the rest of the
// program.
const std::vector<TableDef>& Tables() {
    static const std::vector<TableDef> tables = BuildTables();
    return tables;
}

// Ignores ASCII case and returns nullptr for an unknown name. The pointer leads into the shared
// list, so the caller must not delete it.
const TableDef* FindTable(std::string_view name) {
    for (const auto& t : Tables()) {
        if (text::EqualsIgnoreAsciiCase(t.name, name)) return &t;
    }
    return nullptr;
}

// Puts the parts in a fixed order: name, type, NOT NULL, default, then checks. On the file engine
// Flag("Deleted").Default("0") gives Deleted SMALLINT DEFAULT 0, a check for a whole number from
// -32768 to 32767, and a check for 0 or 1; on the server only the last check follows the default.
std::string ColumnSql(const ColumnDef& c, db::Engine engine) {
    const bool file = engine == db::Engine::File;
    std::string sql = c.name + " ";
    switch (c.type) {
        // Not INTEGER on the file engine: there a lone INTEGER primary key becomes the
        // rowid, which fills in a missing key instead of refusing the row.
        case ColType::Integer:
            sql += file ? "INT" : "INTEGER";
            break;
        case ColType::Smallint:
        case ColType::Tinyint:
        case ColType::Bit:
            // Three types share one SQL type; what sets Tinyint and Bit apart is the checks added
            // near the end.
            sql += "SMALLINT";
            break;
        case ColType::BigInt:
            sql += "BIGINT";
            break;
        case ColType::VarChar:
            sql += "VARCHAR(" + std::to_string(c.size) + ")";
            break;
        case ColType::Text:
            sql += "TEXT";
            break;
        case ColType::Money:
            sql += file ? "NUMERIC" : "NUMERIC(19,4)";
            break;
    }
    if (c.notNull) sql += " NOT NULL";
    // The default goes into the SQL as it stands. A number such as 0 works directly, while a text
    // default would have to carry its own quotes. An empty string means no DEFAULT clause.
    if (!c.defaultValue.empty()) sql += " DEFAULT " + c.defaultValue;
    // The file engine stores any value in any column; these checks make it refuse what the
    // server engine's types refuse: whole numbers out of their type's range, text or
    // fractions in integer columns, text in amounts and amounts beyond NUMERIC(19,4).
    if (file) {
        const std::string& n = c.name;
        // Builds the check for a whole number within two bounds. NULL is let through explicitly,
        // because whether a column may be empty is decided by NOT NULL alone. The bounds are texts
        // since they are only pasted into the SQL.
        auto integral = [&](const char* lo, const char* hi) {
            return " CHECK (" + n + " IS NULL OR (typeof(" + n + ") = 'integer' AND " + n +
                   " BETWEEN " + lo + " AND " + hi + "))";
        };
        switch (c.type) {
            case ColType::Integer:
                sql += integral("-2147483648", "2147483647");
                break;
            case ColType::Smallint:
            case ColType::Tinyint:
            case ColType::Bit:
                // Tinyint and Bit get the wide range here as well; their narrower checks come on
                // top, and a value must pass both.
                sql += integral("-32768", "32767");
                break;
            case ColType::BigInt:
                // Needs no bounds: the file engine's integers are 64 bits wide, the same range as
                // BIGINT, and a larger number is held as a real, which the type test refuses.
                sql += " CHECK (" + n + " IS NULL OR typeof(" + n + ") = 'integer')";
                break;
            case ColType::Money:
                // The limit follows from NUMERIC(19,4): 19 digits less 4 decimals leave 15 before
                // the point, so the absolute value must stay below 1e15. Both integer and real are
                // accepted because the file engine stores 250 as an integer and 250.5 as a real.
                sql += " CHECK (" + n + " IS NULL OR (typeof(" + n +
                       ") IN ('integer', 'real') AND " + "abs(" + n + ") < 1e15))";
                break;
            case ColType::VarChar:
            case ColType::Text:
                break;
        }
    }
    // Added on both engines, as SMALLINT alone would take a 2.
    if (c.type == ColType::Bit) sql += " CHECK (" + c.name + " IN (0, 1))";
    if (c.type == ColType::Tinyint) sql += " CHECK (" + c.name + " BETWEEN 0 AND 255)";
    // The file engine keeps any length of text in a VARCHAR; the check makes it refuse
    // what the server engine refuses.
    if (c.type == ColType::VarChar && file) {
        // length() counts characters and not bytes, so an Arabic name of 50 letters fits
        // VARCHAR(50) although it takes about 100 bytes in UTF-8.
        sql += " CHECK (length(" + c.name + ") <= " + std::to_string(c.size) + ")";
    }
    return sql;
}

// Returns the statements in the order they must run: the table, its indexes, then its seed rows.
// The unique indexes are thus in place when the seeds go in, and a repeated seed number fails at
// once on the key.
std::vector<std::string> TableCreationStatements(const TableDef& t, db::Engine engine) {
    std::vector<std::string> out;
    std::string sql = "CREATE TABLE " + t.name + " (";
    // The comma after each column is always right, because the PRIMARY KEY line follows the last
    // one.
    for (const auto& c : t.columns) sql += "\n    " + ColumnSql(c, engine) + ",";
    sql += "\n    PRIMARY KEY (" + JoinNames(t.key) + ")\n)";
    out.push_back(std::move(sql));
    for (const auto& ix : t.indexes) {
        // A non-empty condition makes a partial index. Vouchers_Key_5 comes out as CREATE UNIQUE
        // INDEX Vouchers_Key_5 ON Vouchers (Trans_type, Trans_id) WHERE Trans_type IN (9, 10), so
        // rows of other types are not held to it.
        out.push_back(std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + ix.name +
                      " ON " + t.name + " (" + JoinNames(ix.columns) + ")" +
                      (ix.where.empty() ? std::string() : " WHERE " + ix.where));
    }
    for (const auto& row : t.seed) out.push_back(SeedRowStatement(t, row));
    return out;
}

// Fits only tables with the columns Item_id, Name_a and Name_e, the ones Lookup makes. A seed on a
// table of another shape would give an INSERT that the database refuses.
std::string SeedRowStatement(const TableDef& t, const LookupRow& row) {
    return "INSERT INTO " + t.name + " (Item_id, Name_a, Name_e) VALUES (" +
           std::to_string(row.Item_id) + ", " + Quoted(row.Name_a) + ", " + Quoted(row.Name_e) +
           ")";
}

std::vector<std::string> CreationStatements(db::Engine engine) {
    std::vector<std::string> out;
    for (const auto& t : Tables()) {
        auto table = TableCreationStatements(t, engine);
        // The strings are moved out of the temporary list, which is not used again.
        out.insert(out.end(), std::make_move_iterator(table.begin()),
                   std::make_move_iterator(table.end()));
    }
    return out;
}

// Each statement gets its own semicolon, since ScriptStatements has to cut the text apart again.
// The routines come after all the tables, so they can refer to any of them.
std::string ReadSQL(db::Engine engine, bool /*WithInitData*/) {
    std::string script;
    for (const auto& s : CreationStatements(engine)) script += s + ";\n";
    for (const auto& s : RoutineStatements(engine)) script += s + ";\n";
    return script;
}

std::vector<std::string> ScriptStatements(std::string_view script) {
    return db::splitSqlScript(script, {.slashSlashComments = true});
}

// Runs the statements in order and stops at the first failure. It opens no transaction, so without
// one of the caller's the statements before the failure may already stand; CreateSchema calls it
// inside its own.
void RunScript(db::Connection& conn, std::string_view script) {
    for (const auto& statement : ScriptStatements(script)) {
        try {
            conn.execute(statement);
        } catch (const db::DbError& e) {
            // The failing statement is added to the message, because the database's text alone
            // seldom tells which of the many statements it was. The kind is passed on unchanged so
            // that callers can still tell failures apart by it.
            throw db::DbError(e.kind(), std::string(e.what()) + "\n" + statement);
        }
    }
}

// Meant for a database without these tables: CREATE TABLE is written without IF NOT EXISTS, so a
// table already there makes it throw.
void CreateSchema(db::Connection& conn) {
    // Checked before anything is written. The schema is then committed or given up as a whole,
    // without carrying a caller's other work along.
    if (conn.inTransaction()) {
        throw std::logic_error("the schema must be created in a transaction of its own");
    }
    db::Transaction tx(conn, db::TxMode::Write);
    RunScript(conn, ReadSQL(conn.engine()));
    // Reached only when every statement has run; a failure leaves by exception before the commit.
    tx.commit();
}

}  // namespace velmora::core::schema
