#pragma once

// Cash deposited into the branch's cash box.

#include <cstdint>

#include "accounts/CashVoucher.h"

namespace velmora::accounts {

// Checks the new deposit and writes it, in one transaction (the caller's, or its own): a
// valid Gregorian date (2), an amount in Credits above 0 (3), a remark (4). Branch, date,
// amount, remark and user are taken from the voucher; the rest is the deposit's own.
// Throws db::DbError.
CashSaveResult SaveCashDeposit(db::Connection& conn, const core::Voucher& deposit);

class TTransDeposit : public TCashVoucherForm {
  public:
    static constexpr const char* kScreenKey = "Trans_Deposit";
    TTransDeposit();
};

// Needs a current branch and the right to open the deposit screen. The voucher is looked up
// in the current branch whatever branch is given; 0 starts a new one.
void CashDeposit_Open(std::int32_t branch, std::int64_t number);

}  // namespace velmora::accounts
