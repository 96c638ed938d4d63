#pragma once

// What the voucher screens on a customer's contract share when they save: the refusal
// that carries a message of the screen's table out of the save's transaction (rolling it
// back), the checks every such voucher starts with, and the remembered remarks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Vouchers.h"
#include "library/KeyAllocator.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

// What a refused voucher tells the user: the message number of the screen's table, and
// the contract's hand-over date for the date messages.
struct VoucherRefusal {
    int Message = 0;
    std::int32_t OutDate = 0;
};

struct VoucherSaved {
    std::int64_t Number = 0;  // final only now: shown once saved
};

// Saved, or refused with nothing written.
struct VoucherSaveResult {
    std::optional<VoucherSaved> Saved;
    VoucherRefusal Refusal;
};

// Thrown by a check inside the save's unit, so that the unit is rolled back.
struct VoucherRefusedByCheck {
    VoucherRefusal Refusal;
};

[[noreturn]] inline void RefuseVoucher(int message, std::int32_t outDate = 0) {
    throw VoucherRefusedByCheck{{message, outDate}};
}

// The contract a voucher names, as the checks found it.
struct VoucherContract {
    std::int32_t OutDate = 0;  // 0 without a contract
};

// The checks every voucher on a contract starts with, in this order: the date not before
// the contract's hand-over (2); the customer, one of the voucher's branch (3); the
// contract, a live one of that branch belonging to that customer (4).
VoucherContract CheckContractVoucher(db::Connection& conn, const core::Voucher& v);

// Numbers, checks and writes the voucher in one unit that holds its number scope: check
// returns the voucher as it is written, or refuses; after runs once it is written (the
// remark remembered), in the same transaction.
template <class Check, class After>
VoucherSaveResult SaveCheckedVoucher(db::Connection& conn, const core::Voucher& voucher,
                                     Check&& check, After&& after) {
    try {
        const auto number =
            library::RunWithNewKey(conn, core::VoucherScope(voucher.Branch_id, voucher.Trans_type),
                                   [&](db::Connection& c) {
                                       const core::Voucher checked = check(c, voucher);
                                       const auto n = core::InsertVoucher(c, checked);
                                       after(c, checked);
                                       return n;
                                   });
        return {VoucherSaved{number}, {}};
    } catch (const VoucherRefusedByCheck& r) {
        return {std::nullopt, r.Refusal};
    }
}

// Adds the remark to a list of remembered texts (LMemo, LAdjust: Item_id, Name_a, Name_e)
// when the session language's column does not hold it yet; an empty remark, or one too
// long for the list, is not remembered.
void RememberListText(db::Connection& conn, std::string_view table, const std::string& text,
                      bool english);

}  // namespace velmora::accounts
