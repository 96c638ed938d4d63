#pragma once

// Saving a receipt taken on the receipt screen: its checks, in the order the user meets
// them, and its write, as one transaction. The customer's balance is read live with the
// customer locked, so two receipts for the whole balance cannot both pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "accounts/VoucherSave.h"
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
// current branch, in cash, by cheque or by card. A new receipt is typed and saved once
// (SaveReceipt); its number is known only then. A saved receipt shows what was stored and
// lets only its remark change; a cancelled one changes nothing.
class TTransCredits : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Trans_Credits";

    // The form's messages (holder "Fx"), by number.
    enum Message {
        kBeforeContract = 2,
        kBadCustomer = 3,
        kBadContract = 4,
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

    // Handed over by the opener before OpenData (0 where not given).
    std::int64_t VoucherID = 0;
    std::int64_t ContractID = 0;
    std::int64_t CustomerID = 0;

    // The receipt VoucherID names in the current branch, or a new one when there is none.
    void OpenData();

    // The number of the receipt shown; 0 while it is new.
    std::int64_t SavedNumber() const { return saved_; }

  private:
    void build();
    void showNew();
    void showSaved();
    void fillCustomers();
    void fillContracts();
    void customerChanged();
    void showBalances();
    void showPayPanels();
    void pickRemark();
    // The dates by their edits' names ("Trans_Date", "Check_date", "Expire_date"): the
    // Gregorian edit "x" + name and its Hijri twin "x" + name + "H".
    void showDate(const std::string& name, std::int32_t gregorian);
    void dateTyped(const std::string& name, bool hijri);
    void pickDate(const std::string& name, bool hijri);
    void save();
    void cancel();
    std::int64_t selectedCustomer() const;
    std::int64_t selectedContract() const;

    std::int64_t saved_ = 0;
    bool cancelled_ = false;
    std::string savedRemarks_;
    std::int64_t savedCustomer_ = 0, savedContract_ = 0, savedPayMode_ = 0;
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
