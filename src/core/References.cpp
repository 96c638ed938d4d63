/*
 * Answers whether a row is still referred to, from one static map of referring columns.
 * ReferencesTo picks the entries that point at a table, and FindReference checks the key against
 * the schema, then runs one count per entry until a row is found. Nothing here takes a lock or
 * opens a transaction, so the answer holds only as long as the caller's own transaction protects
 * it. ContractHasVouchers stands apart from the map with a narrower question about vouchers.
 */
#include "core/References.h"

#include <stdexcept>
#include <string>

#include "core/schema/DbSchema.h"
#include "platform/text/utf8.h"

namespace velmora::core {

// The map is built on the first call and lives until the program ends, so pointers to its entries
// stay valid. An entry's columns must match the target's key in number and order, because
// FindReference binds the key values to them by position. Two columns that each hold a key on
// their own, such as Driver_id and Driver_2, need an entry each.
const std::vector<TableReference>& References() {
    // Each column the schema gives as holding another table's key. Columns whose meaning it
    // leaves open (Car_Movements_List.Driver_id, Change_rent.Vehicle_id_2,
    // secUsers.Parent_id) are not listed.
    static const std::vector<TableReference> map = {
        {"secUsersList", {"User_id"}, "secUsers"},
        {"secLog", {"User_id"}, "secUsers"},
        {"Settings", {"Dept_ID"}, "Branches"},  // settings scoped to the branch
        {"Branch_user", {"Branch_id"}, "Branches"},
        {"Branch_user", {"User_id"}, "secUsers"},
        {"Change_rent", {"Branch_id"}, "Branches"},
        {"Change_rent", {"Branch_id", "Contract_id"}, "Contracts"},
        {"Change_rent", {"Vehicle_id"}, "Vehicles"},
        {"Contracts", {"Branch_id"}, "Branches"},
        {"Contracts", {"Vehicle_id"}, "Vehicles"},
        {"Contracts", {"Branch_id", "Cust_id"}, "Customers"},
        {"Contracts", {"Rate_id"}, "LRateType"},
        {"Contracts", {"Branch_id", "Driver_id"}, "Drivers"},
        {"Contracts", {"Branch_id", "Driver_2"}, "Drivers"},
        {"Contracts", {"Rent_Type"}, "LRentType"},
        {"Contracts", {"Out_user"}, "secUsers"},
        {"Contracts", {"In_user"}, "secUsers"},
        {"Contracts", {"In_Branch"}, "Branches"},
        {"Contracts", {"ToBranch_id"}, "Branches"},
        {"Customers", {"Branch_id"}, "Branches"},
        {"Customers", {"Sponsor_id"}, "Sponsors"},
        {"Customers", {"National_id"}, "LNational"},
        {"Customers", {"ID_type"}, "LIdType"},
        {"Customers", {"Job_id"}, "LJob"},
        {"Customers", {"Company_id"}, "Company"},
        {"Drivers", {"Branch_id"}, "Branches"},
        {"Drivers", {"National_id"}, "LNational"},
        {"Drivers", {"ID_type"}, "LIdType"},
        {"Extend_rent", {"Branch_id", "Contract_id"}, "Contracts"},
        {"Extend_rent", {"Rate_id"}, "LRateType"},
        {"Owners", {"ID_type"}, "LIdType"},
        {"Repairs", {"Vehicle_id"}, "Vehicles"},
        {"Repairs", {"Item_id"}, "LRepair"},
        {"Sponsors", {"Type_id"}, "LSpType"},
        {"Vehicle_models", {"Maker_id"}, "LMaker"},
        {"Vehicles", {"Branch_id"}, "Branches"},
        {"Vehicles", {"Owner_id"}, "Owners"},
        {"Vehicles", {"Fuel_type"}, "LFuelType"},
        {"Vehicles", {"Vehicle_type"}, "LVehicleType"},
        {"Vehicles", {"Maker_id"}, "LMaker"},
        {"Vehicles", {"Maker_id", "Model_id"}, "Vehicle_models"},
        {"Vehicles", {"Color_id"}, "LColor"},
        {"Vehicles", {"InColor_id"}, "LColor"},
        {"Vehicles", {"Status_id"}, "LStatus"},
        {"Vehicles", {"Condition_id"}, "LCond"},
        {"Vouchers", {"Branch_id"}, "Branches"},
        {"Vouchers", {"Trans_type"}, "LVType"},
        {"Vouchers", {"Branch_id", "Cust_id"}, "Customers"},
        {"Vouchers", {"Branch_id", "Contract_id"}, "Contracts"},
        {"Vouchers", {"Pay_mode"}, "LPayMethod"},
        {"Vouchers", {"Card_type"}, "LCCard"},
        {"Vouchers", {"User_id"}, "secUsers"},
        {"Cash_ledger", {"Branch_id"}, "Branches"},
        {"Car_Movements_List", {"Branch_id"}, "Branches"},
        {"Car_Movements_List", {"Vehicle_id"}, "Vehicles"},
    };
    return map;
}

// The pointers lead into the static map and are not owned by the caller. An unknown table gives an
// empty list here, not an error.
std::vector<const TableReference*> ReferencesTo(std::string_view table) {
    std::vector<const TableReference*> out;
    for (const auto& r : References()) {
        if (text::EqualsIgnoreAsciiCase(r.to, table)) out.push_back(&r);
    }
    return out;
}

// For Vehicle_models with the key {3, 2}, the map yields one entry, and the query counts Vehicles
// where Maker_id = 3 and Model_id = 2. A referring column that is NULL matches no key, so an
// unfilled reference does not hold a row.
const TableReference* FindReference(db::Connection& conn, std::string_view table,
                                    const db::Params& keyValues) {
    const auto* model = schema::FindTable(table);
    if (!model) throw std::invalid_argument("IsReferenced: no table " + std::string(table));
    // Checked before any query, since a key of the wrong length would not fit the placeholders
    // built below.
    if (model->key.size() != keyValues.size()) {
        throw std::invalid_argument("IsReferenced: the key of " + std::string(table) + " has " +
                                    std::to_string(model->key.size()) + " columns, not " +
                                    std::to_string(keyValues.size()));
    }
    for (const auto* r : ReferencesTo(table)) {
        // The names joined into the SQL come from the map, not from the caller; the key values are
        // bound.
        std::string sql = std::string("SELECT COUNT(*) FROM ") + r->from + " WHERE ";
        for (std::size_t i = 0; i < r->columns.size(); ++i) {
            sql += (i ? " AND " : "") + std::string(r->columns[i]) + " = ?";
        }
        if (conn.query(sql, keyValues).scalar().asInt() > 0) return r;
    }
    return nullptr;
}

// Cancelled vouchers are left out here, whereas FindReference counts every voucher row. A contract
// whose vouchers are all cancelled therefore gives false here but still counts as referenced
// there.
bool ContractHasVouchers(db::Connection& conn, std::int32_t branch, std::int64_t contract) {
    return conn.query(
                   "SELECT COUNT(*) FROM Vouchers WHERE Branch_id = ? AND Contract_id = ? AND "
                   "Deleted = 0",
                   {branch, contract})
               .scalar()
               .asInt() > 0;
}

}  // namespace velmora::core
