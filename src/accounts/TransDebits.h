#pragma once

// The debit advice: money paid back to a customer against one of his contracts, in cash or
// by cheque, up to what the company owes him. Its save is one transaction that reads the
// customer's balance live with the customer locked, so two advices for the whole balance
// cannot both pass.

#include <cstdint>
#include <string>

#include "accounts/VoucherSave.h"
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

// The debit advice screen. A new advice is typed and saved once; its number is known only
// then. A saved one shows what was stored and lets only its remark change; a cancelled one
// changes nothing.
class TTransDebits : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Trans_Debits";

    enum Message {
        kBeforeContract = 2,
        kBadCustomer = 3,
        kBadContract = 4,
        kBadAmount = 5,
        kBadChequeNumber = 6,
        kChequeBeforeContract = 7,
        kNoBank = 8,
        kAboveBalance = 13,
    };

    TTransDebits();

    // Handed over by the opener before OpenData (0 where not given).
    std::int64_t VoucherID = 0;
    std::int64_t ContractID = 0;
    std::int64_t CustomerID = 0;

    // The advice VoucherID names in the current branch, or a new one when there is none.
    void OpenData();

    // The number of the advice shown; 0 while it is new.
    std::int64_t SavedNumber() const { return saved_; }

  private:
    void build();
    void showNew();
    void showSaved();
    void fillCustomers();
    void fillContracts();
    void customerChanged();
    void showBalances();
    void showPayPanel();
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

// The openers; each needs a current branch and the right to open the screen.
// A new advice for a contract chosen among those the company owes money on.
void DebitsAdvice_RunByContract();
// A new advice for a customer chosen among those the branch owes money.
void DebitsAdvice_RunByCustomer();
// The advice of that number in the current branch (a new one when there is none).
void DebitsAdvice_Open(std::int64_t number);

}  // namespace velmora::accounts
