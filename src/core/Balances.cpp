/*
 * Keeps the stored contract and customer totals in step with the rows beneath them, sums voucher
 * balances on demand and reads a few display values. Small helpers build SQL that adds amounts as
 * whole ten-thousandths, and MoneyAt turns each sum back into Money. The two recomputes share one
 * course: join the open transaction or start one, lock the row with an update, read the sources,
 * then write the result. The customer recompute adds up what the contract recompute stored, so the
 * contract has to come first. Voucher figures all pass through SumVouchers and differ only in the
 * date comparison and in how the two sums are used.
 */
#include "core/Balances.h"

#include <ctime>
#include <string_view>

#include "library/R27_Dates.h"

namespace velmora::core {

namespace {

using db::Money;

// An amount as whole ten-thousandths, a missing one as 0. Summed so, money stays exact on
// the file engine too, whose SUM over NUMERIC adds binary floating-point numbers.
std::string Ticks(std::string_view column) {
    // An amount of 12.5 becomes 125000. ROUND comes before the cast because a floating-point
    // product can land just under the whole number, and a cast that truncates would then lose a
    // tick. The column name is pasted into the SQL as it stands, so pass only names fixed in the
    // code.
    return "CAST(ROUND(COALESCE(" + std::string(column) + ", 0) * 10000) AS BIGINT)";
}
std::string SumOf(const std::string& ticks) {
    // SUM over no rows is NULL, so the COALESCE is what makes an empty set count as 0. The outer
    // cast brings the sum back to an integer type for asInt, even where an engine widens it.
    return "CAST(COALESCE(SUM(" + ticks + "), 0) AS BIGINT)";
}
std::string SumTicks(std::string_view column) {
    return SumOf(Ticks(column));
}
// Freq * Rate, exact: the rate's ticks times a whole count.
std::string RentTicks() {
    // With Freq 3 and Rate 12.5 this gives 3 * 125000 = 375000 ticks, which is 37.5. The rate is
    // rounded before the multiplication, so the product stays an integer.
    return "COALESCE(Freq, 0) * " + Ticks("Rate");
}

// Reads the first row without a check. Sums without GROUP BY always return one row; any other
// query must be tested for empty first, as UpdateContractTotals does with the contract's own
// charges.
Money MoneyAt(const db::Result& r, std::size_t column) {
    return Money::fromTicks(r.rows.front().at(column).asInt());
}

// Runs body in the transaction open on conn, else in a write transaction of its own.
template <class F>
auto InTransaction(db::Connection& conn, F&& body) {
    // Inside a caller's transaction nothing is committed here; that stays with the caller. In a
    // transaction of its own, an exception from body skips the commit.
    if (conn.inTransaction()) return body();
    db::Transaction tx(conn, db::TxMode::Write);
    auto result = body();
    tx.commit();
    return result;
}

// Debits minus Credits of one row as stored; 0 when there is none.
Money StoredBalance(db::Connection& conn, const char* table, const char* keyColumn,
                    std::int32_t branch, std::int64_t key) {
    // Reads the stored totals and recomputes nothing. There is no Deleted condition, so a deleted
    // contract still gives the balance it last had. Table and column names become part of the SQL
    // text; only the key values are bound.
    auto r = conn.query("SELECT " + Ticks("Debits") + " - " + Ticks("Credits") + " FROM " + table +
                            " WHERE Branch_id = ? AND " + keyColumn + " = ?",
                        {branch, key});
    return Money::fromTicks(r.scalar().asInt());
}

// The text of a balance whose sign says which of the two words it takes.
std::string SideText(Money balance, std::string_view positive, std::string_view negative) {
    // The sign only picks the word: -12.5 is shown as 12.5 with the negative word. Zero belongs to
    // neither side.
    if (balance == Money{}) return {};
    Money amount = balance < Money{} ? -balance : balance;
    return amount.toString() + " " + std::string(balance > Money{} ? positive : negative);
}

constexpr std::string_view kDebitorE = "Debitor", kDebitorA = "مدين";
constexpr std::string_view kCreditorE = "Creditor", kCreditorA = "دائن";

// Without a year the text ends after the model, with no empty brackets.
std::string MakerModelYear(const db::Value& maker, const db::Value& model, const db::Value& year) {
    std::string text = maker.asText() + " - " + model.asText();
    if (!year.isNull()) text += "(" + year.asText() + ")";
    return text;
}

// The vehicle's display names: maker, model (Arabic and English) and year, joined by key.
constexpr const char* kVehicleNamesSql =
    "SELECT A.Name_a, A.Name_e, M.Name_a, M.Name_e, V.Year_id FROM Vehicles V"
    " JOIN LMaker A ON A.Item_id = V.Maker_id"
    " JOIN Vehicle_models M ON M.Maker_id = V.Maker_id AND M.Model_id = V.Model_id"
    " WHERE V.Vehicle_id = ?";

// The types a method's balance counts: receipts, debit advices, deposits, draws, and the
// method's own draw.
const char* CountedTypes(PayMode mode) {
    // Type 2 is in none of the lists. The return after the switch serves a value cast from outside
    // the enum, which then counts the same types as cash.
    switch (mode) {
        case PayMode::Cash:
            return "(0, 1, 3, 4)";
        case PayMode::Cheque:
            return "(0, 1, 3, 4, 9)";
        case PayMode::Card:
            return "(0, 1, 3, 4, 10)";
    }
    return "(0, 1, 3, 4)";
}

// The two sums of the branch's counted vouchers whose date compares to `date` by `op`.
DayTotals SumVouchers(db::Connection& conn, PayMode mode, std::int32_t branch, const char* op,
                      std::int32_t date, std::optional<std::int32_t> user) {
    // The operator and the type list are pasted into the text, so op must be a literal from this
    // code. The placeholders are filled by position: branch, date, method.
    std::string sql = "SELECT " + SumTicks("Debits") + ", " + SumTicks("Credits") +
                      " FROM Vouchers WHERE Branch_id = ? AND Trans_Date " + op +
                      " ? AND Pay_mode = ? AND Deleted = 0 AND Trans_type IN " + CountedTypes(mode);
    db::Params params{branch, date, static_cast<std::int32_t>(mode)};
    if (user) {
        // Has to stay the last condition, because its value is appended behind the other three
        // parameters.
        sql += " AND User_id = ?";
        params.push_back(*user);
    }
    auto r = conn.query(sql, params);
    return {MoneyAt(r, 0), MoneyAt(r, 1)};
}

}  // namespace

// ---- contract and customer totals ----

std::optional<ContractTotals> UpdateContractTotals(db::Connection& conn, std::int32_t branch,
                                                   std::int64_t contract) {
    return InTransaction(conn, [&]() -> std::optional<ContractTotals> {
        const db::Params key{branch, contract};
        constexpr const char* kLive = " WHERE Branch_id = ? AND Contract_id = ? AND Deleted = 0";
        // Extensions and vehicle changes are read with this key alone, so every such row of the
        // contract counts; the contract itself and its vouchers also need Deleted = 0.
        constexpr const char* kKey = " WHERE Branch_id = ? AND Contract_id = ?";
        // The count of rows touched doubles as the test for a live contract, so no separate read
        // is needed before the lock.
        if (conn.execute(std::string("UPDATE Contracts SET Debits = Debits") + kLive, key) == 0) {
            return std::nullopt;  // deleted or not there: left as it is
        }
        // Each term has its own COALESCE inside Ticks or RentTicks; a single NULL in a plain
        // addition would turn the whole sum into NULL.
        auto own = conn.query("SELECT " + RentTicks() + " + " + Ticks("Driver_cost") + " + " +
                                  Ticks("Extra_cost") + " + " + Ticks("Extra_days_cost") + " + " +
                                  Ticks("Extra_time_cost") + " + " + Ticks("Extra_Km_cost") + ", " +
                                  Ticks("Disc_2") + " FROM Contracts" + kLive,
                              key);
        // The update above has just matched this row, so an empty read is a failure. Throwing
        // keeps totals of 0 from being written over good ones.
        if (own.empty()) {
            throw db::DbError(db::DbError::Kind::Other,
                              "the locked contract could not be read back");
        }
        auto vouchers = conn.query(
            "SELECT " + SumTicks("Debits") + ", " + SumTicks("Credits") + " FROM Vouchers" + kLive,
            key);
        // The product is taken row by row inside the SUM, so each extension keeps its own rate: 2
        // at 10 and 3 at 12 give 56.
        auto extensions =
            conn.query("SELECT " + SumOf(RentTicks()) + " FROM Extend_rent" + kKey, key);
        // Used_km is a plain count, not ticks. It is read with asInt below, since MoneyAt would
        // take it for ten-thousandths.
        auto changes = conn.query("SELECT " + SumTicks("Change_cost") + ", " +
                                      SumOf("COALESCE(Used_km, 0)") + " FROM Change_rent" + kKey,
                                  key);
        ContractTotals t;
        // Own charges 100, vouchers 20, extensions 30 and changes 5 give Debits 155. A Disc_2 of
        // 10 and voucher credits of 90 give Credits 100, leaving a balance of 55.
        t.Debits =
            MoneyAt(own, 0) + MoneyAt(vouchers, 0) + MoneyAt(extensions, 0) + MoneyAt(changes, 0);
        t.Credits = MoneyAt(own, 1) + MoneyAt(vouchers, 1);
        t.Used_km = changes.rows.front().at(1).asInt();
        // Writes complete totals instead of adding a difference, so repeating the recompute over
        // unchanged rows gives the same result.
        conn.execute(
            std::string("UPDATE Contracts SET Debits = ?, Credits = ?, Used_km = ?") + kLive,
            {t.Debits, t.Credits, t.Used_km, branch, contract});
        return t;
    });
}

std::optional<CustomerTotals> UpdateCustomerTotals(db::Connection& conn, std::int32_t branch,
                                                   std::int64_t customer) {
    return InTransaction(conn, [&]() -> std::optional<CustomerTotals> {
        const db::Params key{branch, customer};
        constexpr const char* kKey = " WHERE Branch_id = ? AND Cust_id = ?";
        if (conn.execute(std::string("UPDATE Customers SET Debits = Debits") + kKey, key) == 0) {
            return std::nullopt;
        }
        auto sums = conn.query("SELECT " + SumTicks("Debits") + ", " + SumTicks("Credits") +
                                   " FROM Contracts" + kKey + " AND Deleted = 0",
                               key);
        const Money d = MoneyAt(sums, 0), c = MoneyAt(sums, 1);
        // Only the net side is kept.
        CustomerTotals t;
        // Contract sums of 150 and 120 store Debits 30 and Credits 0. When the sums are equal
        // neither line runs and both sides stay 0.
        if (d > c) t.Debits = d - c;
        if (c > d) t.Credits = c - d;
        conn.execute(std::string("UPDATE Customers SET Debits = ?, Credits = ?") + kKey,
                     {t.Debits, t.Credits, branch, customer});
        return t;
    });
}

Money CustomerBalance(db::Connection& conn, std::int32_t branch, std::int64_t customer) {
    return StoredBalance(conn, "Customers", "Cust_id", branch, customer);
}

Money ContractBalance(db::Connection& conn, std::int32_t branch, std::int64_t contract) {
    return StoredBalance(conn, "Contracts", "Contract_id", branch, contract);
}

std::string CustomerBalanceText(Money balance, bool english) {
    return english ? SideText(balance, kDebitorE, kCreditorE)
                   : SideText(balance, kDebitorA, kCreditorA);
}

std::string ContractBalanceText(Money balance, bool english) {
    // The words go in the opposite order to the customer text: a positive 50 takes Creditor here
    // and Debitor there.
    return english ? SideText(balance, kCreditorE, kDebitorE)
                   : SideText(balance, kCreditorA, kDebitorA);
}

// ---- display look-ups ----

std::optional<VehicleNames> GetVehicleNames(db::Connection& conn, const std::string& plate) {
    auto r = conn.query(kVehicleNamesSql, {plate});
    if (r.empty()) return std::nullopt;
    const auto& row = r.rows.front();
    // The query returns the maker in Arabic and English, then the model in Arabic and English,
    // then the year, so the even columns make the Arabic name and the odd ones the English.
    return VehicleNames{MakerModelYear(row[0], row[2], row[4]),
                        MakerModelYear(row[1], row[3], row[4])};
}

void GetContractInfo(db::Connection& conn, std::int32_t branch, std::int64_t contract, bool english,
                     ContractInfo& info) {
    info = {};
    info.ContractBalanceText =
        ContractBalanceText(ContractBalance(conn, branch, contract), english);
    auto r = conn.query(
        "SELECT C.Cust_id, U.Cust_name, C.In_date, C.Vehicle_id, A.Name_a, A.Name_e, M.Name_a,"
        " M.Name_e, V.Year_id FROM Contracts C"
        " JOIN Vehicles V ON V.Vehicle_id = C.Vehicle_id"
        " JOIN Customers U ON U.Branch_id = C.Branch_id AND U.Cust_id = C.Cust_id"
        " JOIN LMaker A ON A.Item_id = V.Maker_id"
        " JOIN Vehicle_models M ON M.Maker_id = V.Maker_id AND M.Model_id = V.Model_id"
        " WHERE C.Branch_id = ? AND C.Contract_id = ?",
        {branch, contract});
    if (r.empty()) return;
    const auto& row = r.rows.front();
    const std::string plate = row[3].asText();
    const std::string bracket = "[" + plate + "] ";
    // The rest is gathered apart and moved over in one step, so a failure while reading the
    // customer's balance leaves info with the contract's balance text and nothing half filled.
    ContractInfo filled;
    filled.ContractBalanceText = info.ContractBalanceText;
    filled.CustId = row[0].asInt();
    filled.CustName = row[1].asText();
    filled.InDate = static_cast<std::int32_t>(row[2].asInt());
    filled.VehicleId = plate;
    filled.VNameA = bracket + MakerModelYear(row[4], row[6], row[8]);
    filled.VNameE = bracket + MakerModelYear(row[5], row[7], row[8]);
    filled.CustBalanceText =
        CustomerBalanceText(CustomerBalance(conn, branch, filled.CustId), english);
    info = std::move(filled);
}

RateSet GetVehicleRates(db::Connection& conn, const std::string& plate) {
    auto r = conn.query(
        "SELECT Repair_Rent, Normal_rent, ExtraKM_Normal_rent, ExtraKM_Repair_rent,"
        " Month_Normal_rent, Month_Repair_Rent, Year_Normal_rent, Year_Repair_Rent"
        " FROM Vehicles WHERE Vehicle_id = ?",
        {plate});
    RateSet rates;
    if (r.empty()) return rates;
    const auto& row = r.rows.front();
    // Paired with the SELECT list by position alone; a column added or moved there must be added
    // or moved here too.
    db::Money* fields[] = {&rates.Repair_Rent,         &rates.Normal_rent,
                           &rates.ExtraKM_Normal_rent, &rates.ExtraKM_Repair_rent,
                           &rates.Month_Normal_rent,   &rates.Month_Repair_Rent,
                           &rates.Year_Normal_rent,    &rates.Year_Repair_Rent};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = row.at(i).asMoney();
    return rates;
}

DateTimeNow GetCurrentDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0. The time is a plain number: 14:05 gives 1405 and
    // 00:07 gives 7, without leading zeros.
    return {library::EncodeIntDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            local.tm_hour * 100 + local.tm_min};
}

// ---- cash, cheque and card balances ----

Money VoucherBalance(db::Connection& conn, PayMode mode, std::int32_t branch, std::int32_t date,
                     DateSpan span, std::optional<std::int32_t> user) {
    // Before leaves out the day itself, so adding that day's credits and subtracting its debits
    // from VoucherDayTotals gives the Through balance.
    auto sums = SumVouchers(conn, mode, branch, span == DateSpan::Before ? "<" : "<=", date, user);
    return sums.Credits - sums.Debits;
}

DayTotals VoucherDayTotals(db::Connection& conn, PayMode mode, std::int32_t branch,
                           std::int32_t date, std::optional<std::int32_t> user) {
    return SumVouchers(conn, mode, branch, "=", date, user);
}

db::Money LeastBalanceFrom(db::Connection& conn, PayMode mode, std::int32_t branch,
                           std::int32_t date, std::optional<std::int32_t> user) {
    db::Money balance = VoucherBalance(conn, mode, branch, date, DateSpan::Through, user);
    // The starting day takes part in the minimum, so when later days only add money the answer is
    // the balance through the date.
    db::Money least = balance;
    // Every later day with a voucher; a day that does not move this box changes nothing.
    std::string sql =
        "SELECT DISTINCT Trans_Date FROM Vouchers WHERE Branch_id = ? AND Trans_Date > ?";
    db::Params params{branch, date};
    if (user) {
        sql += " AND User_id = ?";
        params.push_back(*user);
    }
    // The running balance is carried from day to day, so the dates must come in ascending order.
    // Each date costs one more query.
    for (const auto& row : conn.query(sql + " ORDER BY Trans_Date", params).rows) {
        const DayTotals day =
            VoucherDayTotals(conn, mode, branch, static_cast<std::int32_t>(row[0].asInt()), user);
        balance = balance + day.Credits - day.Debits;
        // From 500, a day that takes out 300 and a later one that brings in 400 give 200 and then
        // 600; the answer is 200. It can be negative when some day is already below zero.
        if (balance < least) least = balance;
    }
    return least;
}

}  // namespace velmora::core
