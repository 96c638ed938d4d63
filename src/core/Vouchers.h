#pragma once

// Every movement of money is one row of Vouchers; the contract and customer accounts and
// the cash, cheque and card balances are all summed from those rows (core/Balances.h).
// The routines below are the only ones that write or cancel a voucher.
//
// Duties of the caller:
// - Write and cancel inside the operation's transaction when there is one (a contract save
//   with its down payment, a check-in with its payment): the voucher, its number and the
//   totals it moves then commit with the rest or not at all. Without one, each routine
//   runs in a write transaction of its own.
// - An operation that also numbers a row of another table (a contract) takes that table's
//   number first: the voucher's number is taken inside, after it (library/KeyAllocator.h).
// - Check what the screen must check before writing (dates, balances, cheque and card
//   fields); these routines refuse only what would store a malformed voucher.
// - Let failures through: a routine that throws has left the transaction to be rolled
//   back. After a database failure outside a transaction of the caller's, nothing stands.
//
// A voucher is never removed: cancelling marks it Deleted, and every sum skips it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/Balances.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::core {

// Vouchers.Trans_type (the LVType items).
enum class VoucherType : std::int32_t {
    CollectingSlip = 0,  // receipt from a customer
    OutlaySlip = 1,      // payment to a customer
    Leveling = 2,        // settlement: a book entry on a contract, no money moves
    Deposit = 3,
    Draw = 4,
    ChequeDraw = 9,
    CreditCardDraw = 10,
};

// The side a type's amount goes to. A settlement uses exactly one of the two.
enum class AmountSide { Debits, Credits, Either };
AmountSide SideOf(VoucherType type);

// Receipts, payments and settlements belong to a customer's contract; the others to none.
bool CarriesContract(VoucherType type);

// Whether the method may pay a voucher of the type (deposits and draws are cash; the
// cheque and card draws their own method; settlements move no money and stay cash).
bool AllowsPayMode(VoucherType type, PayMode mode);

// The numbering scope of a type: per branch for types 0 to 4, over all branches for the
// cheque and card draws. Everyone numbering vouchers locks this scope.
std::string VoucherScope(std::int32_t branch, VoucherType type);

// The next free number in the voucher's scope. Only inside a transaction that holds
// VoucherScope (InsertVoucher does both); shown to the user once the voucher is saved.
std::int64_t NextVoucherNumber(db::Connection& conn, std::int32_t branch, VoucherType type);

// A voucher to write. Trans_id and the Hijri twins are filled by InsertVoucher.
struct Voucher {
    std::int32_t Branch_id = 0;
    VoucherType Trans_type = VoucherType::CollectingSlip;
    std::int32_t Trans_Date = 0;  // yyyymmdd, Gregorian
    std::int64_t Cust_id = 0;     // 0: none
    std::int64_t Contract_id = 0;
    db::Money Debits;
    db::Money Credits;
    PayMode Pay_mode = PayMode::Cash;
    // The cheque number, or the card number: a card number is stored masked.
    std::string Check_id;
    std::int32_t Check_date = 0;  // the cheque's date or the card's expiry, Gregorian
    std::string Check_bank;
    std::int32_t Card_type = 0;  // 0: none
    std::string Remarks;
    std::int32_t User_id = 0;
};

// A voucher that would be stored malformed: an amount on the wrong side or not above 0, a
// method the type does not take, a contract or customer on a type without one, a card
// number that is not one, a text longer than its column.
class VoucherRefused : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Numbers and stores the voucher, then recomputes its contract's totals and its
// customer's, in one transaction (the caller's, or its own). Returns the number. Throws
// VoucherRefused before writing anything, db::DbError when the database fails.
std::int64_t InsertVoucher(db::Connection& conn, const Voucher& voucher);

// A receipt (type 0) from the contract's customer: the contract's down payment, the
// payment at check-in and the receipt screen all write it so.
inline std::int64_t WriteReceipt(db::Connection& conn, Voucher receipt) {
    receipt.Trans_type = VoucherType::CollectingSlip;
    return InsertVoucher(conn, receipt);
}

// Changes the remark of a stored voucher, which is all that may change once it is saved;
// false when there is no such voucher or it is cancelled. Throws VoucherRefused for a
// remark longer than its column.
// Whether the branch holds a voucher of that type and number, cancelled or not: what a
// voucher screen opens by number.
bool VoucherExists(db::Connection& conn, std::int32_t branch, VoucherType type,
                   std::int64_t number);

bool SetVoucherRemarks(db::Connection& conn, std::int32_t branch, VoucherType type,
                       std::int64_t number, std::string_view remarks);

enum class CancelOutcome {
    Cancelled,
    NotFound,          // no such voucher, or it was already cancelled
    ContractCheckedIn  // a payment of a checked-in contract, with ContractLink::Clear
};

// What cancelling a receipt does to the contract that holds it as its down payment or its
// check-in payment.
enum class ContractLink {
    Keep,  // the link and the amount stay on the contract
    Clear  // the link and the amount are cleared; refused when the contract is checked in
};

// Cancels the voucher when it is not cancelled already (one conditional update, so two
// sessions cancelling it at once cancel it once), then recomputes its contract's totals
// and its customer's, in one transaction (the caller's, or its own). Anything but
// Cancelled has written nothing. Throws db::DbError.
CancelOutcome CancelVoucher(db::Connection& conn, std::int32_t branch, VoucherType type,
                            std::int64_t number, ContractLink link = ContractLink::Keep);

// ---- typed values ----

// A card number as it may be kept: its digits with all but the last four replaced by '*'
// (blanks and dashes between groups dropped). An already masked number masks to itself.
// Nothing for a text that holds anything else, or no digit at all.
std::optional<std::string> MaskCardNumber(std::string_view typed);

// An amount as typed: digits with an optional sign and one '.', at most four decimals,
// surrounding blanks ignored, whatever the locale. Nothing for anything else (thousands
// separators, exponents, a fifth decimal).
std::optional<db::Money> ParseAmount(std::string_view typed);

}  // namespace velmora::core
