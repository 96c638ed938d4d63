#pragma once

// The accounts are the Debits and Credits totals of contracts and customers, rewritten from
// the rows they summarise whenever one of those rows changes, and the cash, cheque and card
// balances of a branch, summed from its vouchers when asked. The routines below are the only
// place that adds them up: no screen computes a total its own way.
//
// Duties of the caller of the two recomputes (UpdateContractTotals, UpdateCustomerTotals):
// - Call them inside the transaction that made the change, after its writes and before its
//   commit, so the change and the totals it moves commit together. Outside a transaction a
//   recompute runs in a write transaction of its own.
// - Recompute the contract first, then each customer the change touched (the one a voucher
//   or contract left as well as the one it joined). A customer's totals are read from its
//   contracts' totals, and this is the lock order: contract rows before customer rows.
// - Let failures through. A recompute whose read or write fails throws db::DbError and has
//   written nothing that may stand: the caller's transaction must be rolled back, not
//   committed (the session forwards void the open transaction scope themselves).
//
// Each recompute first locks the row it rewrites (an update that changes nothing), then
// reads, then writes. On the server engine the row lock holds until commit, and the reads
// that follow it see what the previous holder committed; on the file engine the write
// transaction already shuts out every other writer. So two sessions posting to one contract
// at once both end up counted. (Not a key-scope lock: a voucher save holds the voucher
// scope before it reaches the contract, which a scope lock order would refuse.)
//
// Amounts are summed exactly on both engines, as whole ten-thousandths; a missing amount
// counts as 0. A balance is Debits minus Credits for a customer or a contract, and Credits
// minus Debits (money in minus money out) for the cash, cheque and card balances.

#include <cstdint>
#include <optional>
#include <string>

#include "core/RateSet.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::core {

// ---- contract and customer totals ----

struct ContractTotals {
    db::Money Debits;
    db::Money Credits;
    std::int64_t Used_km = 0;
    bool operator==(const ContractTotals&) const = default;
};

// Rewrites the contract's Debits (its own charges, its vouchers' debits, its extensions and
// vehicle changes), Credits (its Disc_2 and its vouchers' credits) and Used_km (of its
// vehicle changes), counting only vouchers that are not cancelled. Returns what it wrote;
// nothing for a contract that is deleted or not there, which is left as it is.
std::optional<ContractTotals> UpdateContractTotals(db::Connection& conn, std::int32_t branch,
                                                   std::int64_t contract);

struct CustomerTotals {
    db::Money Debits;
    db::Money Credits;
    bool operator==(const CustomerTotals&) const = default;
};

// Rewrites the customer's Debits and Credits from its contracts that are not deleted,
// keeping only the net side (the other is 0). Returns what it wrote; nothing for a
// customer that is not there.
std::optional<CustomerTotals> UpdateCustomerTotals(db::Connection& conn, std::int32_t branch,
                                                   std::int64_t customer);

// Debits minus Credits as stored; 0 when there is no such row. Throws db::DbError.
db::Money CustomerBalance(db::Connection& conn, std::int32_t branch, std::int64_t customer);
db::Money ContractBalance(db::Connection& conn, std::int32_t branch, std::int64_t contract);

// The balance as shown beside a customer or a contract: the amount without sign or
// thousands separators, a blank and the side, in English or Arabic; empty for 0. A
// positive customer balance is owed by the customer ("Debitor"); a contract's sides read
// the other way round.
std::string CustomerBalanceText(db::Money balance, bool english);
std::string ContractBalanceText(db::Money balance, bool english);

// ---- display look-ups ----

// "Maker - Model(Year)" in each language.
struct VehicleNames {
    std::string NameA;
    std::string NameE;
};
// By plate (the vehicle's key); nothing when the vehicle, its maker or its model is missing.
// Throws db::DbError.
std::optional<VehicleNames> GetVehicleNames(db::Connection& conn, const std::string& plate);

struct ContractInfo {
    std::int32_t InDate = 0;  // planned return date
    std::string CustBalanceText;
    std::string ContractBalanceText;
    std::string VNameE;  // "[plate] Maker - Model(Year)"
    std::string VNameA;
    std::string VehicleId;
    std::string CustName;
    std::int64_t CustId = 0;
};
// Clears info, fills the contract's balance text, then the rest from the contract with its
// vehicle, customer, maker and model (left empty when one of them is missing). Throws
// db::DbError, with info holding what was filled before the failure.
void GetContractInfo(db::Connection& conn, std::int32_t branch, std::int64_t contract, bool english,
                     ContractInfo& info);

// The vehicle's rates, each from its own column; all 0 when there is no such vehicle.
// Throws db::DbError (a rate must never read as 0 because a read failed).
RateSet GetVehicleRates(db::Connection& conn, const std::string& plate);

struct DateTimeNow {
    std::int32_t Date = 0;  // yyyymmdd
    std::int32_t Time = 0;  // hhmm
};
// Today and the time of day from one reading of the server's clock.
DateTimeNow GetCurrentDateTime();

// ---- cash, cheque and card balances ----

// The payment method of a voucher (Vouchers.Pay_mode). Each counts receipts, debit advices,
// deposits and draws of its own method, plus its own draw type (cheque 9, card 10);
// settlements never count, nor cancelled vouchers.
enum class PayMode : std::int32_t { Cash = 0, Cheque = 1, Card = 2 };

enum class DateSpan {
    Before,   // dated before the date
    Through,  // dated on or before the date
};

// Credits minus Debits of the branch's vouchers of that method in the span; only those of
// `user` when one is given. Throws db::DbError.
db::Money VoucherBalance(db::Connection& conn, PayMode mode, std::int32_t branch, std::int32_t date,
                         DateSpan span, std::optional<std::int32_t> user = {});

struct DayTotals {
    db::Money Debits;
    db::Money Credits;
    bool operator==(const DayTotals&) const = default;
};
// The two sums of the branch's vouchers of that method dated on the date. Throws db::DbError.
DayTotals VoucherDayTotals(db::Connection& conn, PayMode mode, std::int32_t branch,
                           std::int32_t date, std::optional<std::int32_t> user = {});

// The least balance of the method through the date and through every later day: what may
// still leave the box, back-dated or not, without any day's balance going below zero.
// Throws db::DbError.
db::Money LeastBalanceFrom(db::Connection& conn, PayMode mode, std::int32_t branch,
                           std::int32_t date, std::optional<std::int32_t> user = {});

}  // namespace velmora::core
