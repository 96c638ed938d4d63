/*
 * Fills a test database with the rows a rental needs and types a contract into a dataset. The
 * branch and model rows are plain SQL with fixed ids, while customers and vehicles go through
 * InsertModelRow with only the columns that matter here. TypeNewContract works on a dataset
 * instead of the connection, and its defaults agree with the vehicle row, so change the two
 * together.
 */
#include "support/rental_rows.h"

#include "support/model_rows.h"

namespace velmora::test {

void InsertTwoBranchesAndAModel(db::Connection& conn) {
    conn.execute(
        "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الرئيسي', 'Main'), "
        "(2, 'جدة', 'Jeddah')");
    conn.execute("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota')");
    conn.execute(
        "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
        "(1, 1, 'كورولا', 'Corolla')");
}

void InsertRentalCustomer(db::Connection& conn, std::int32_t branch, std::int64_t customer,
                          std::int32_t licenceEnd) {
    // The name carries both keys, so customer 7 of branch 2 is "Customer 2/7" and differs from
    // customer 7 of branch 1.
    InsertModelRow(
        conn, "Customers",
        {{"Branch_id", branch},
         {"Cust_id", static_cast<long long>(customer)},
         {"Cust_name", "Customer " + std::to_string(branch) + "/" + std::to_string(customer)},
         {"Age", 30},
         {"License_Exp_date", licenceEnd}});
}

void InsertRentalVehicle(db::Connection& conn, std::int32_t branch, const std::string& plate,
                         std::int32_t status) {
    // The 12000 km, the rent of 100 and the 0.5 per extra km are the same figures a default
    // contract carries as Out_Km, Rate and Km_Cost.
    InsertModelRow(conn, "Vehicles",
                   {{"Vehicle_id", plate},
                    {"Branch_id", branch},
                    {"Status_id", status},
                    {"Current_km", 12000},
                    {"Normal_rent", 100},
                    {"ExtraKM_Normal_rent", db::Money::parseOrThrow("0.5")}});
}

// Leaves the new row in the dataset without posting it, so the caller decides when the save
// happens. Fields not taken from c get fixed values, such as 930 for 09:30.
void TypeNewContract(library::DataSet& ds, const NewContract& c) {
    ds.Insert();
    auto set = [&ds](const char* name, const db::Value& v) { ds.FieldByName(name).SetValue(v); };
    set("Branch_id", c.Branch_id);
    set("Contract_id", 0);
    set("Cust_id", static_cast<long long>(c.Cust_id));
    set("Cust_type", 0);
    set("Vehicle_id", c.Vehicle_id);
    set("Out_date", c.Out_date);
    set("Out_Time", 930);
    set("Out_Km", 12000);
    set("Fuel_out", 100);
    set("Rate_id", c.Rate_id);
    set("Rate", c.Rate);
    set("Freq", c.Freq);
    set("Km_Allow", 200);
    set("Km_Cost", db::Money::parseOrThrow("0.5"));
    set("Driver_id", 0);
    set("Driver_2", 0);
    set("Driver_cost", db::Money());
    set("Disc_1", db::Money());
    set("Disc_2", db::Money());
    set("Closed_Disc_1", db::Money());
    set("Closed_Disc_2", db::Money());
    set("Paid", c.Paid);
    set("Rent_Type", 0);
    set("Trans_id", 0);
    set("Out_user", c.Out_user);
    set("Check_in", 0);
    set("Deleted", 0);
    set("Used_km", 0);
    set("Debits", db::Money());
    set("Credits", db::Money());
}

}  // namespace velmora::test
