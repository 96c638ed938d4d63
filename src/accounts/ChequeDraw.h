#pragma once

// Cheques and card payments a user collected on receipts stay in his box until he draws
// them out. The cheque draw and the card draw are twins: one save, one screen, told apart
// by the voucher type (and so the payment method, the messages and the slip).

#include <cstdint>
#include <optional>

#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::accounts {

// What the user may draw of that method on that day: his balance through the day, and no
// more than leaves every later day's balance at 0 or above (a back-dated draw must not
// empty a box that later draws already took from). type is ChequeDraw or CreditCardDraw.
db::Money DrawableAmount(db::Connection& conn, core::VoucherType type, std::int32_t branch,
                         std::int32_t user, std::int32_t date);

// The form's messages (holder "Fx"), by number.
enum DrawMessage {
    kDrawDeleted = 1,
    kDrawBadAmount = 2,
    kDrawNotEnough = 4,
    kDrawBadDate = 5,
};

struct DrawSaveResult {
    std::optional<std::int64_t> Number;  // the number taken, once saved
    int Refusal = 0;                     // the message, with nothing written
};

// Checks the new draw and writes it, in one transaction holding the type's numbering lock
// (over all branches), so that two draws from one box are checked one after the other. In
// order: a Gregorian date (5), an amount above 0 (2), not above what the user may draw (4);
// the amount that equals the shown, rounded, balance takes the exact one, emptying the box.
// Only Branch_id, Trans_type, Trans_Date, Debits, Remarks and User_id are read. Throws
// db::DbError, core::VoucherRefused for a draw without a branch.
DrawSaveResult SaveDraw(db::Connection& conn, const core::Voucher& draw);

// The screen of one draw type: a new draw is typed, saved, printed and the form closes; a
// saved draw of the current branch is only shown.
class TBoxDraw : public core::ScreenForm {
  public:
    // Handed over by the opener before OpenData: 0 for a new draw.
    std::int64_t VoucherID = 0;

    void OpenData();
    void Print();

    core::VoucherType Type() const { return type_; }
    // The number of the draw shown; 0 while it is new.
    std::int64_t SavedNumber() const { return saved_; }
    // The user's balance as "Cash :" shows it: whole units, thousands grouped, empty for 0.
    static std::string ShownBalance(db::Money balance);

  protected:
    TBoxDraw(core::VoucherType type, const char* formName, const char* screenKey);

  private:
    void build();
    void showNew();
    void showSaved(std::int64_t number);
    void showBalance();
    void showDate(std::int32_t gregorian);
    void dateTyped(bool hijri);
    void pickDate(bool hijri);
    void save();
    std::int32_t typedDate() const;

    core::VoucherType type_;
    std::string key_;
    std::int64_t saved_ = 0;
    std::int32_t savedDate_ = 0;
    std::int32_t user_ = 0;  // whose box: the session user's, or the saved draw's
};

class TChequeDraw : public TBoxDraw {
  public:
    static constexpr const char* kScreenKey = "Cheque_Draw";
    TChequeDraw();
};

// The draw of that number over all branches is not shown from another branch; 0 starts a
// new one. Needs a current branch and the right "Open" on "Cheque_Draw".
void ChequeDraw_Open(std::int64_t number);

}  // namespace velmora::accounts
