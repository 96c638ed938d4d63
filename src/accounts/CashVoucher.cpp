/*
 * Saves cash deposits and cash draws and runs the one form that serves both. A save copies the
 * typed fields into a fresh voucher, then checks and inserts it inside the transaction that
 * allocates its number; a failed check throws, which becomes a refusal number for the form to
 * show. The form keeps the number of the saved voucher, and a number above 0 blocks further saving
 * and date picking. The opener sets VoucherID first and then calls OpenData, which shows either
 * the stored voucher or a blank one.
 */
#include "accounts/CashVoucher.h"

#include <vector>

#include "accounts/TransDeposit.h"
#include "accounts/TransDraw.h"
#include "accounts/VoucherScreen.h"
#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"
#include "reports/Printouts.h"

namespace velmora::accounts {

namespace {

using db::Money;

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    // This has no base class, so a handler for std::exception on the way out does not catch it;
    // Save does.
    int message;
};

// The voucher as the type stores it: only what the form types is taken from the caller.
core::Voucher Clean(const core::Voucher& typed, core::VoucherType type) {
    // Starting from an empty voucher means that a customer, contract or other field filled by the
    // caller never reaches the insert. Only one side of the money is copied: a draw with Credits
    // set loses them, and a deposit loses its Debits.
    core::Voucher v;
    v.Branch_id = typed.Branch_id;
    v.Trans_type = type;
    v.Trans_Date = typed.Trans_Date;
    v.Pay_mode = core::PayMode::Cash;
    if (type == core::VoucherType::Draw) {
        v.Debits = typed.Debits;
    } else {
        v.Credits = typed.Credits;
    }
    v.Remarks = typed.Remarks;
    v.User_id = typed.User_id;
    return v;
}

// The check runs inside the numbering unit and gets its connection, so what it reads belongs to
// the same transaction as the insert. It must report a refusal by throwing Refused, since its
// return value is ignored. Other exceptions, such as database errors, pass through to the caller.
template <class Check>
CashSaveResult Save(db::Connection& conn, const core::Voucher& typed, core::VoucherType type,
                    Check&& check) {
    const core::Voucher v = Clean(typed, type);
    try {
        // The draw's numbering scope is the branch's lock on its cash limit: draws of one
        // branch are checked one after the other, each seeing what the previous committed.
        const auto number = library::RunWithNewKey(conn, core::VoucherScope(v.Branch_id, type),
                                                   [&](db::Connection& c) {
                                                       check(c, v);
                                                       return core::InsertVoucher(c, v);
                                                   });
        return {number, 0};
    } catch (const Refused& r) {
        // Number 0 marks the refusal; the form tells it from a failure by the nonzero message
        // number.
        return {0, r.message};
    }
}

// The date comes first, so a voucher with both a bad date and a bad amount is refused for its
// date. Zero counts as a bad amount, which also covers text that could not be read as money.
void CheckDateAndAmount(const core::Voucher& v, Money amount) {
    if (!core::IsGregorianDay(v.Trans_Date)) throw Refused{kCashBadDate};
    if (amount <= Money{}) throw Refused{kCashBadAmount};
}

void CheckRemarks(const core::Voucher& v) {
    if (text::Trim(v.Remarks).empty()) throw Refused{kCashNoRemarks};
}

}  // namespace

// If the cash stands at 500 on the chosen day and falls to 200 two days later, the limit is 200:
// drawing 300 would leave the later day at -100.
Money CashDrawLimit(db::Connection& conn, std::int32_t branch, std::int32_t date) {
    return core::LeastBalanceFrom(conn, core::PayMode::Cash, branch, date);
}

CashSaveResult SaveCashDeposit(db::Connection& conn, const core::Voucher& deposit) {
    return Save(conn, deposit, core::VoucherType::Deposit,
                [](db::Connection&, const core::Voucher& v) {
                    CheckDateAndAmount(v, v.Credits);
                    CheckRemarks(v);
                });
}

CashSaveResult SaveCashDraw(db::Connection& conn, const core::Voucher& draw) {
    return Save(conn, draw, core::VoucherType::Draw, [](db::Connection& c, const core::Voucher& v) {
        CheckDateAndAmount(v, v.Debits);
        // The date has been checked by now, so the limit is read for a real day. A draw of exactly
        // the limit passes and may bring the balance to 0.
        if (v.Debits > CashDrawLimit(c, v.Branch_id, v.Trans_Date)) throw Refused{kCashNotEnough};
        CheckRemarks(v);
    });
}

// ---- the screen ----

namespace {

using core::BiText;

// The numbers are the ones Refused carries, so a refusal can be looked up here without
// translation.
const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {kCashBadDate, "تاريخ السند غير صحيح.", "Illegal voucher date."},
    {kCashBadAmount, "المبلغ غير صحيح.", "Incorrect amount of money."},
    {kCashNoRemarks, "من فضلك أدخل الوصف في حقل [الملاحظات].", "Please type in some remarks."},
    {kCashNotEnough, "الرصيد الحالي لايسمح.", "Current cash amount is not enough."},
};

using voucher_screen::dateText;
using voucher_screen::part;
using voucher_screen::withConnection;

// A typed date as yyyymmdd in the calendar it was typed in; 0 for a blank or impossible one.
std::int32_t typedDate(const std::string& text) {
    // The result may be a date of either calendar. Callers must test which one they got: dateTyped
    // compares it with the edit's calendar, and the save's check accepts only a Gregorian day.
    if (text::Trim(text).empty()) return 0;
    const std::int32_t d = library::DMYStrToInt(text::TrimCopy(text));
    return library::IsValidIntDate(d) ? d : 0;
}

}  // namespace

// The type and key are set before build runs, because build already asks isDraw for the caption
// and the cash label.
TCashVoucherForm::TCashVoucherForm(std::string name, core::VoucherType type, const char* screenKey)
    : core::ScreenForm(std::move(name)), type_(type), screenKey_(screenKey) {
    build();
}

void TCashVoucherForm::build() {
    SetCaption(isDraw() ? BiText("  سحب من الصندوق", "  Cash draw")
                        : BiText("  إيداع بالصندوق", "  Cash deposit"));
    MessageHolder("Fx").ReadItems(kFxMessages);

    auto& p1 = Add<ui::Panel>("P1", ui::Layout::Grid);
    p1.SetBorder(true);
    core::Labelled(p1, "xTrans_id", "رقم السند", "Voucher no.").Add<ui::Label>("xTrans_id");
    // The date and its Hijri twin, each typed or picked; the buttons' hints name their
    // calendar and the column the date is saved in.
    for (bool hijri : {false, true}) {
        // The suffix gives both rows matching names, such as xTrans_Date and xTrans_DateH. The
        // other methods find the controls by these strings, so a rename here must be repeated
        // there.
        const std::string twin = std::string("Trans_Date") + (hijri ? "H" : "");
        auto& row = core::Labelled(p1, "x" + twin, hijri ? "التاريخ (هجري)" : "التاريخ",
                                   hijri ? "Date (Hijri)" : "Date")
                        .Add<ui::Panel>("pnl" + twin, ui::Layout::Row);
        auto& shown = row.Add<ui::Edit>("x" + twin);
        shown.SetMaxLength(10);
        shown.SetWidthClass(2);
        shown.SetPlaceholder("dd-mm-yyyy");
        shown.OnChange = [this, hijri] { dateTyped(hijri); };
        auto& button = row.Add<ui::Button>("btn" + twin, "...");
        button.SetHint(hijri ? "1|Trans_date" : "0|Trans_date");
        button.OnClick = [this, hijri] { pickDate(hijri); };
    }
    core::Labelled(p1, "xAmount", "المبلغ", "Amount").Add<ui::Edit>("xAmount").SetMaxLength(20);
    core::Labelled(p1, "xRemarks", "ملاحظات", "Remarks")
        .Add<ui::Edit>("xRemarks")
        .SetMaxLength(100);
    auto& cash =
        core::Labelled(p1, "xCurCash", "الرصيد الحالي", "Current cash").Add<ui::Label>("xCurCash");
    // The label exists on the deposit form too, only hidden, so the layout code is the same for
    // both.
    cash.SetVisible(isDraw());

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btnSave_db1", BiText("تخزين", "Save")).OnClick = [this] { save(); };
    nav.Add<ui::Button>("btnCancel_db1", BiText("إهمال", "Cancel")).OnClick = [this] { cancel(); };
    nav.Add<ui::Button>("btnPrint_db1", BiText("طباعة", "Print")).OnClick = [this] { print(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };
    core::PrepareForm(*this);
}

void TCashVoucherForm::OpenData() {
    saved_ = 0;
    // A number that is not found for this branch and type opens a blank voucher instead of an
    // error.
    if (VoucherID > 0) {
        const auto& m = core::UniMainModule();
        if (withConnection([&](db::Connection& c) {
                return core::VoucherExists(c, m.BranchID, type_, VoucherID);
            })) {
            // This must be set before the call, since showSaved takes the number to load from it.
            saved_ = VoucherID;
            return showSaved();
        }
    }
    showNew();
}

void TCashVoucherForm::showNew() {
    // The panel may have been disabled by a saved voucher shown earlier in the same form.
    FindComponent("P1")->SetEnabled(true);
    part<ui::Label>(*this, "xTrans_id").SetCaption("");
    const std::int32_t today = core::TodayIntDate();
    showDate(today);
    part<ui::Edit>(*this, "xAmount").SetText("");
    part<ui::Edit>(*this, "xRemarks").SetText("");
    showCurrentCash(today);
}

void TCashVoucherForm::showSaved() {
    const auto& m = core::UniMainModule();
    const auto rows = withConnection([&](db::Connection& c) {
        // The cells below are read by position, so the order of the columns and of the r[] indexes
        // must change together. Branch and type are part of the key because a number alone does
        // not identify the voucher here.
        return c.query(
            "SELECT Trans_Date, Debits, Credits, Remarks FROM Vouchers"
            " WHERE Branch_id = ? AND Trans_type = ? AND Trans_id = ?",
            {m.BranchID, static_cast<std::int32_t>(type_), static_cast<long long>(saved_)});
    });
    if (rows.rows.empty()) return showNew();
    const auto& r = rows.rows.front();
    FindComponent("P1")->SetEnabled(false);
    part<ui::Label>(*this, "xTrans_id").SetCaption(std::to_string(saved_));
    const auto date = r[0].isNull() ? 0 : static_cast<std::int32_t>(r[0].asInt());
    showDate(date);
    // Draws are stored in Debits and deposits in Credits, the same split that Clean makes.
    const auto& amount = isDraw() ? r[1] : r[2];
    part<ui::Edit>(*this, "xAmount").SetText(amount.isNull() ? "" : amount.asMoney().toString());
    part<ui::Edit>(*this, "xRemarks").SetText(r[3].isNull() ? "" : r[3].asText());
    showCurrentCash(date);
}

void TCashVoucherForm::showDate(std::int32_t gregorian) {
    part<ui::Edit>(*this, "xTrans_Date").SetText(dateText(gregorian));
    // ConvertIntDate goes to the other calendar from whichever one it is given. Here the input is
    // Gregorian, so the result is the Hijri twin; 0 leaves the twin blank.
    part<ui::Edit>(*this, "xTrans_DateH")
        .SetText(gregorian > 0 ? dateText(library::ConvertIntDate(gregorian)) : std::string());
}

// Each edit takes only its own calendar's dates; anything else blanks the twin, and the
// save refuses what stands in the Gregorian edit.
void TCashVoucherForm::dateTyped(bool hijri) {
    const std::int32_t d =
        typedDate(part<ui::Edit>(*this, hijri ? "xTrans_DateH" : "xTrans_Date").Text());
    const std::string twin = hijri ? "xTrans_Date" : "xTrans_DateH";
    // A Hijri date typed in the Gregorian edit is a valid date but of the wrong calendar, so it
    // ends here as well.
    if (d == 0 || library::IsHijriIntDate(d) != hijri) {
        return part<ui::Edit>(*this, twin).SetText("");
    }
    // The balance is always asked for by the Gregorian date, whichever edit was typed in.
    const std::int32_t gregorian = hijri ? library::ConvertIntDate(d) : d;
    part<ui::Edit>(*this, twin)
        .SetText(dateText(hijri ? gregorian : library::ConvertIntDate(gregorian)));
    showCurrentCash(gregorian);
}

void TCashVoucherForm::pickDate(bool hijri) {
    if (saved_ > 0) return;
    // The calendar answers through a callback, and the form may be gone by then. The handle gives
    // null in that case, where a captured this would dangle.
    ui::FormHandle<TCashVoucherForm> self(*this);
    core::PickDate(
        [self](int result, core::TTUniFormCalendar& dialog) {
            auto* form = self.get();
            // The saved number is tested again because the voucher may have been saved while the
            // calendar was open.
            if (!form || form->saved_ > 0 || result != ui::mrOk || dialog.SelectedDate == 0) {
                return;
            }
            const std::int32_t d = dialog.SelectedDate;
            // The date's own calendar decides, not the button that was pressed, so a pick in
            // either calendar ends as Gregorian.
            const std::int32_t gregorian =
                library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d;
            form->showDate(gregorian);
            form->showCurrentCash(gregorian);
        },
        hijri, FindComponent(hijri ? "xTrans_DateH" : "xTrans_Date"));
}

// The cash balance through the date, for the draw; the save reads its limit again.
void TCashVoucherForm::showCurrentCash(std::int32_t date) {
    if (!isDraw()) return;
    auto& label = part<ui::Label>(*this, "xCurCash");
    if (!core::IsGregorianDay(date)) return label.SetCaption("");
    const auto branch = core::UniMainModule().BranchID;
    const Money cash = withConnection([&](db::Connection& c) {
        // This is the balance through one day, while the save uses the least balance from that day
        // on. With 500 on the day and 200 later, the label shows 500 but a draw of 300 is refused.
        return core::VoucherBalance(c, core::PayMode::Cash, branch, date, core::DateSpan::Through);
    });
    label.SetCaption(cash.toString());
}

void TCashVoucherForm::save() {
    if (saved_ > 0) return;  // a saved deposit or draw does not change
    auto& m = core::UniMainModule();
    core::RequireRight(screenKey_, core::ScreenRight::Add);
    core::Voucher v;
    v.Branch_id = m.BranchID;
    v.Trans_Date = typedDate(part<ui::Edit>(*this, "xTrans_Date").Text());
    // An amount that does not read as one is no amount: the checks refuse it in their turn.
    const Money amount =
        core::ParseAmount(part<ui::Edit>(*this, "xAmount").Text()).value_or(Money{});
    (isDraw() ? v.Debits : v.Credits) = amount;
    v.Remarks = part<ui::Edit>(*this, "xRemarks").Text();
    v.User_id = m.UserInfo.User_id;

    // It starts as 0 and 0 and stays so if the operation fails before assigning it, which is how a
    // failure is told from a refusal below.
    CashSaveResult result;
    core::RunOperation(screenKey_, [&] {
        result = withConnection([&](db::Connection& c) {
            return isDraw() ? SaveCashDraw(c, v) : SaveCashDeposit(c, v);
        });
    });
    if (result.Number > 0) {
        // Reloading from the database shows the voucher as stored and locks the panel.
        saved_ = result.Number;
        showSaved();
        return;
    }
    if (result.Refusal == 0) return;  // the boundary has told the failure
    // Other vouchers may have changed the cash since the form was filled, so the label is brought
    // up to date before the message appears.
    showCurrentCash(v.Trans_Date);
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(result.Refusal));
}

void TCashVoucherForm::cancel() {
    // A saved voucher cannot be dropped, so the button does nothing then and the form is left with
    // Close.
    if (saved_ == 0) SetModalResult(ui::mrCancel);
}

// Only a saved voucher has a slip.
void TCashVoucherForm::print() {
    if (saved_ == 0) return;
    const auto branch = core::UniMainModule().BranchID;
    if (isDraw()) {
        reports::PrintCashDraw(branch, saved_);
    } else {
        reports::PrintCashDeposit(branch, saved_);
    }
}

}  // namespace velmora::accounts
