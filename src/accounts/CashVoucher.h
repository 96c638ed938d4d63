#pragma once

// The cash deposit and the cash draw: cash put into or taken out of the branch's cash box,
// with no customer or contract. Both are saved once, as one transaction that numbers the
// voucher; a saved one is only shown.

#include <cstdint>
#include <string>

#include "core/ScreenForm.h"
#include "core/Vouchers.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::accounts {

// The messages of both forms (holder "Fx"), by number.
enum CashMessage {
    kCashBadDate = 2,
    kCashBadAmount = 3,
    kCashNoRemarks = 4,
    kCashNotEnough = 5,  // draw only
};

// Saved (Number above 0), or refused with the message number and nothing written.
struct CashSaveResult {
    std::int64_t Number = 0;
    int Refusal = 0;
};

// What a draw dated on the date may take: the least cash balance of the branch through that
// date and through each later day with vouchers, so that a past-dated draw leaves no later
// day below 0. Throws db::DbError.
db::Money CashDrawLimit(db::Connection& conn, std::int32_t branch, std::int32_t date);

// The form of both: the voucher of the type (Deposit or Draw) named by VoucherID in the
// current branch, or a new one.
class TCashVoucherForm : public core::ScreenForm {
  public:
    // Handed over by the opener before OpenData (0 for a new voucher).
    std::int64_t VoucherID = 0;

    void OpenData();

    // The number of the voucher shown; 0 while it is new.
    std::int64_t SavedNumber() const { return saved_; }

  protected:
    TCashVoucherForm(std::string name, core::VoucherType type, const char* screenKey);

  private:
    void build();
    void showNew();
    void showSaved();
    void showDate(std::int32_t gregorian);
    void dateTyped(bool hijri);
    void pickDate(bool hijri);
    void showCurrentCash(std::int32_t date);
    void save();
    void cancel();
    void print();
    bool isDraw() const { return type_ == core::VoucherType::Draw; }

    core::VoucherType type_;
    const char* screenKey_;
    std::int64_t saved_ = 0;
};

}  // namespace velmora::accounts
