#pragma once

// The settlement: a book entry on a contract, a charge (Debits) or an allowance (Credits),
// that moves no money. It changes the contract's and the customer's balances and never the
// cash, cheque or card balances.

#include <cstdint>
#include <string>

#include "accounts/VoucherSave.h"
#include "accounts/VoucherScreen.h"
#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

// Checks the new settlement and writes it with its remark remembered among the settlement
// texts (LAdjust), in one transaction: the caller's, or its own. The checks, in order: the
// date not before the contract's hand-over (2); the customer (3) and the contract, a live
// one of that customer (4); credits (5) and debits (6) not below 0; exactly one of them
// above 0 (7); a remark (8). Throws db::DbError.
VoucherSaveResult SaveSettlement(db::Connection& conn, const core::Voucher& settlement,
                                 bool english);

// The settlement screen. A new settlement is saved once (SaveSettlement); a saved one is
// shown and cannot be changed here.
class TTransSettle : public TVoucherScreen {
  public:
    static constexpr const char* kScreenKey = "Trans_Settle";

    enum Message {
        kBadCredits = 5,
        kBadDebits = 6,
        kNoAmount = 7,
        kNoRemarks = 8,
    };

    TTransSettle();

  private:
    void clearNew() override;
    void showStored(const StoredVoucher& stored) override;
    void readTyped(core::Voucher& v) override;
    VoucherSaveResult saveNew(db::Connection& c, const core::Voucher& v) override;
    void voucherSaved() override;
};

// The openers; each needs a current branch and the right to open the screen.
// A new settlement for a contract chosen among those with a balance due.
void Settlement_RunByContract();
// A new settlement for a customer chosen among those whose balance is not even.
void Settlement_RunByCustomer();
// The settlement of that number in the current branch (a new one when there is none).
void Settlement_Open(std::int64_t number);

}  // namespace velmora::accounts
