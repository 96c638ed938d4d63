#pragma once

// The daily cash book of a branch: its money vouchers (receipts, debit advices, deposits,
// draws, cheque and card draws), newest first, and for one day the opening balance, the
// day's takings and payments and the closing balance of the cash box, the cheques held
// and the card payments held. The list and the balances always belong to the branch the
// book was opened for, whatever the session's current branch becomes meanwhile.

#include <cstdint>
#include <string>

#include "core/Condition.h"
#include "core/DbGrid.h"
#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::accounts {

// One row of the balance panel: money in minus money out before the day, the day's two
// sums, and what is left at the day's end.
struct CashBookLine {
    db::Money Previous;
    db::Money Credits;
    db::Money Debits;
    db::Money Closing;
    bool operator==(const CashBookLine&) const = default;
};

struct CashBookBalances {
    CashBookLine Cash;
    CashBookLine Checks;
    CashBookLine Cards;
    CashBookLine Total;
    bool operator==(const CashBookBalances&) const = default;
};

// The branch's balances of the day, from the one totals routine. Throws db::DbError.
CashBookBalances ComputeCashBookBalances(db::Connection& conn, std::int32_t branch,
                                         std::int32_t day);

// Cancels a voucher of the book through the one cancel routine. A receipt that is a
// contract's down payment or check-in payment leaves the contract with it (the link and
// the amount cleared), which a checked-in contract refuses. Throws db::DbError.
core::CancelOutcome CancelCashBookVoucher(db::Connection& conn, std::int32_t branch,
                                          core::VoucherType type, std::int64_t number);

// The amount as the book shows it: thousands grouped, no decimals, empty for 0.
std::string CashBookAmountText(db::Money amount);

class TCashBook : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Cash_Book";
    static constexpr const char* kFormName = "CashBook";

    // The form's messages (holder "Fx").
    enum Message {
        kAlreadyCancelled = 2,
        kSureCancel = 3,  // "@": the type's name, "$": the number
        kNotFound = 4,
        kClosedContract = 5,
    };
    // The "Add" menu, in its order.
    enum AddItem { kAddCredits = 0, kAddDebits = 1, kAddDeposit = 2, kAddDraw = 3 };

    TCashBook();

    // Shows the branch's book of today, every voucher listed.
    void Opening(std::int32_t branch);
    // Lists the vouchers that meet the criteria (none: all of them) and shows the day's
    // balances.
    void Load(const core::Condition& criteria = {});
    // Moves the day and lists only that day's vouchers.
    void MoveDay(int days);
    // Goes to the voucher among the rows shown; message 4 when it is not there.
    void GoTo(int type, std::int64_t number);

    std::int32_t Branch() const { return branch_; }
    std::int32_t Day() const { return day_; }
    const core::Condition& Criteria() const { return criteria_; }
    const CashBookBalances& Balances() const { return balances_; }

    core::DataSetSlot& db1;
    core::DbGrid& G;
    ui::Label& DateName;
    ui::Button& btnPrior;
    ui::Button& btnNext;
    ui::Button& btnRefresh;
    ui::Button& btnFilter;
    ui::Button& btnGoto;
    ui::Button& btnEdit;
    ui::Button& btnDel;
    ui::MenuButton& btnAdd;
    ui::Button& BtnDeposit;
    ui::Button& BtnDraw;
    ui::Button& btnchequeDraw;
    ui::Button& btnCardDraw;
    ui::Button& btnPrint;
    ui::Button& btnClose;

  private:
    void showBalances();
    void showCurrent();
    void edit();
    void cancelVoucher();
    void addChosen();

    std::int32_t branch_ = 0;
    std::int32_t day_ = 0;
    core::Condition criteria_;
    CashBookBalances balances_;
};

// Brings the session's cash book to the front, or opens it on the current branch (which it
// needs, with the right to open the book).
void ShowCashBook();

}  // namespace velmora::accounts
