#pragma once

// Cash drawn from the branch's cash box.

#include <cstdint>

#include "accounts/CashVoucher.h"

namespace velmora::accounts {

// Checks the new draw and writes it, in one transaction (the caller's, or its own): a valid
// Gregorian date (2), an amount in Debits above 0 (3) and not above CashDrawLimit read
// under the branch's draw lock (5), a remark (4). Two draws at once are checked one after
// the other. Throws db::DbError.
CashSaveResult SaveCashDraw(db::Connection& conn, const core::Voucher& draw);

class TTransDraw : public TCashVoucherForm {
  public:
    static constexpr const char* kScreenKey = "Trans_Draw";
    TTransDraw();
};

// As CashDeposit_Open, for the draw screen.
void CashDraw_Open(std::int32_t branch, std::int64_t number);

}  // namespace velmora::accounts
