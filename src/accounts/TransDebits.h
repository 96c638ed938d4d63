#pragma once

// The debit advice: money paid back to a customer against one of his contracts, in cash or
// by cheque, up to what the company owes him. Its save is one transaction that reads the
// customer's balance live with the customer locked, so two advices for the whole balance
// cannot both pass.

#include <cstdint>
#include <string>

#include "accounts/VoucherSave.h"
#include "accounts/VoucherScreen.h"
#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

// Checks the new debit advice and writes it with its remark remembered among the memo
// texts, in one transaction: the caller's, or its own. The checks, in order: the date not
// before the contract's hand-over (2); the customer (3) and the contract, a live one of that
// customer (4), both of the voucher's branch; an amount above 0 (5) and not above what the
// company owes the customer (13); for a cheque its number (6), date (7) and bank (8). A card
// payment carries no card data. Throws db::DbError.
VoucherSaveResult SaveDebitsAdvice(db::Connection& conn, const core::Voucher& advice, bool english);

// The remark of a saved debit advice, the one thing that changes once it is saved; false
// when the advice is not there or cancelled.
bool SaveDebitsAdviceRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                             const std::string& remarks, bool english);

// The debit advice screen. A new advice is saved once (SaveDebitsAdvice); a saved one lets
// only its remark change.
class TTransDebits : public TVoucherScreen {
  public:
    static constexpr const char* kScreenKey = "Trans_Debits";

    enum Message {
        kBadAmount = 5,
        kBadChequeNumber = 6,
        kChequeBeforeContract = 7,
        kNoBank = 8,
        kAboveBalance = 13,
    };

    TTransDebits();

  private:
    void fillLists() override;
    void clearNew() override;
    void showStored(const StoredVoucher& stored) override;
    void showPayPanels() override;
    void readTyped(core::Voucher& v) override;
    VoucherSaveResult saveNew(db::Connection& c, const core::Voucher& v) override;
    bool saveRemarks(db::Connection& c, std::int64_t number, const std::string& remarks) override;
};

// The openers; each needs a current branch and the right to open the screen.
// A new advice for a contract chosen among those the company owes money on.
void DebitsAdvice_RunByContract();
// A new advice for a customer chosen among those the branch owes money.
void DebitsAdvice_RunByCustomer();
// The advice of that number in the current branch (a new one when there is none).
void DebitsAdvice_Open(std::int64_t number);

}  // namespace velmora::accounts
