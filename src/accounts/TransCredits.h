#pragma once

// Saving a receipt taken on the receipt screen: its checks, in the order the user meets
// them, and its write, as one transaction. The customer's balance is read live with the
// customer locked, so two receipts for the whole balance cannot both pass.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Vouchers.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

// What a refused receipt tells the user: the message number of the screen's table, and the
// contract's hand-over date for the date messages (2, 7 and 11).
struct ReceiptRefusal {
    int Message = 0;
    std::int32_t OutDate = 0;
};

struct ReceiptSaved {
    std::int64_t Number = 0;  // final only now: shown once saved
};

// The outcome of SaveReceipt: saved, or refused with nothing written.
struct ReceiptSaveResult {
    std::optional<ReceiptSaved> Saved;
    ReceiptRefusal Refusal;
};

// Checks the new receipt and writes it (core::WriteReceipt) with its remark remembered
// among the memo texts, in one transaction: the caller's, or its own. The checks: the date
// not before the contract's hand-over (2); the customer (3) and the contract, a live one of
// that customer (4), both of the receipt's branch; an amount above 0 (5) and not above what
// the customer owes (13); for a cheque its number (6), date (7) and bank (8); for a card
// its type (9), number (10) and expiry (11). `english` chooses the memo column the remark
// is compared on. Throws db::DbError.
ReceiptSaveResult SaveReceipt(db::Connection& conn, const core::Voucher& receipt, bool english);

// The remark of a saved receipt, the one thing that changes once it is saved; the amount
// is not checked again. False when the receipt is not there or cancelled.
bool SaveReceiptRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                        const std::string& remarks, bool english);

// Adds the remark to the memo texts when it is new; an empty remark, or one too long for
// a memo text, is not remembered.
void RememberRemark(db::Connection& conn, const std::string& remarks, bool english);

}  // namespace velmora::accounts
