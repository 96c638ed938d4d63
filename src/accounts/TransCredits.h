#pragma once

// Saving a receipt taken on the receipt screen: its checks, in the order the user meets
// them, and its write, as one transaction. The customer's balance is read live with the
// customer locked, so two receipts for the whole balance cannot both pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "accounts/VoucherSave.h"
#include "accounts/VoucherScreen.h"
#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

using ReceiptRefusal = VoucherRefusal;
using ReceiptSaved = VoucherSaved;
using ReceiptSaveResult = VoucherSaveResult;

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

// The receipt screen: money received from a customer against one of his contracts of the
// current branch, in cash, by cheque or by card. A new receipt is saved once (SaveReceipt);
// a saved one lets only its remark change.
class TTransCredits : public TVoucherScreen {
  public:
    static constexpr const char* kScreenKey = "Trans_Credits";

    // The form's own messages (holder "Fx"), by number.
    enum Message {
        kBadAmount = 5,
        kBadChequeNumber = 6,
        kChequeBeforeContract = 7,
        kNoBank = 8,
        kBadCardType = 9,
        kBadCardNumber = 10,
        kBadCardExpiry = 11,
        kAboveBalance = 13,
    };

    TTransCredits();

  private:
    void fillLists() override;
    void clearNew() override;
    void showStored(const StoredVoucher& stored) override;
    void showPayPanels() override;
    void readTyped(core::Voucher& v) override;
    VoucherSaveResult saveNew(db::Connection& c, const core::Voucher& v) override;
    bool saveRemarks(db::Connection& c, std::int64_t number, const std::string& remarks) override;
};

// The openers; each needs a current branch and the right to open the receipt screen.
// A new receipt for a contract chosen among those with a balance due.
void CreditsAdvice_RunByContract();
// A new receipt for a customer chosen among the branch's debtors.
void CreditsAdvice_RunByCustomer();
// A new receipt for that contract; nothing for 0. closed, when given, runs once the
// receipt's form has closed.
void CreditsAdvice_RunForContract(std::int64_t contract, std::function<void()> closed = {});
// The receipt of that number in the current branch (a new one when there is none).
void CreditsAdvice_Open(std::int64_t number);

}  // namespace velmora::accounts
