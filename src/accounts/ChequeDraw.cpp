/*
 * Saves draws of cheques or credit card slips from a user's box in a branch, and provides the form
 * for both kinds. The type selects the pay mode, the texts and the printout, while the rest of the
 * path is shared. Saving checks the date, the amount and the user's least balance under the
 * numbering lock, then inserts; the form reloads the result, prints it and closes. The form caches
 * a Gregorian date and a user, and the balance label is computed from these two, so both must be
 * set before it is refreshed.
 */
#include "accounts/ChequeDraw.h"

#include <algorithm>
#include <chrono>
#include <vector>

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

// Any type other than the card draw counts as cheque, in line with how SaveDraw settles the type.
core::PayMode ModeOf(core::VoucherType type) {
    return type == core::VoucherType::CreditCardDraw ? core::PayMode::Card : core::PayMode::Cheque;
}

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    int message;
};

}  // namespace

Money DrawableAmount(db::Connection& conn, core::VoucherType type, std::int32_t branch,
                     std::int32_t user, std::int32_t date) {
    // The user narrows the balance to that person's own box, so one user's cheques do not cover
    // another's draw. Taking the least balance from the date on keeps a past-dated draw from
    // overdrawing a later day.
    return core::LeastBalanceFrom(conn, ModeOf(type), branch, date, user);
}

DrawSaveResult SaveDraw(db::Connection& conn, const core::Voucher& draw) {
    // This is thrown outside the try below, so it reaches the caller as an exception and not as a
    // refusal number with a message.
    if (draw.Branch_id <= 0) throw core::VoucherRefused("a draw belongs to a branch");
    // Only the listed fields are taken over; anything else set by the caller is dropped. Remarks
    // may be blank here, as no check looks at them.
    core::Voucher v;
    v.Branch_id = draw.Branch_id;
    v.Trans_type = draw.Trans_type == core::VoucherType::CreditCardDraw
                       ? core::VoucherType::CreditCardDraw
                       : core::VoucherType::ChequeDraw;
    v.Pay_mode = ModeOf(v.Trans_type);
    v.Trans_Date = draw.Trans_Date;
    v.Debits = draw.Debits;
    v.Remarks = draw.Remarks;
    v.User_id = draw.User_id;
    try {
        // The numbering lock of the type is the lock of every box it draws from: under it
        // the balance read below stays true until the draw commits.
        const auto number = library::RunWithNewKey(
            conn, core::VoucherScope(v.Branch_id, v.Trans_type), [&](db::Connection& c) {
                // The date is checked before the balance is read, because the balance depends on
                // it.
                if (!core::IsGregorianDay(v.Trans_Date)) throw Refused{kDrawBadDate};
                if (v.Debits <= Money{}) throw Refused{kDrawBadAmount};
                // The amount may be changed below, so a copy is worked on and v keeps what was
                // typed.
                core::Voucher w = v;
                const Money balance =
                    DrawableAmount(c, w.Trans_type, w.Branch_id, w.User_id, w.Trans_Date);
                // The shown balance is rounded: drawing it takes the fractions too.
                if (w.Debits == balance.round(0)) w.Debits = balance;
                // The comparison comes after the replacement, so drawing the whole rounded balance
                // passes even when it was rounded up.
                if (w.Debits > balance || w.Debits <= Money{}) throw Refused{kDrawNotEnough};
                return core::InsertVoucher(c, w);
            });
        return {number, 0};
    } catch (const Refused& r) {
        // An empty number marks the refusal; the form looks up the message by its number.
        return {std::nullopt, r.message};
    }
}

// ---- the screen ----

namespace {

using core::BiText;

struct Texts {
    const char* captionA;
    const char* captionE;
    const char* notEnoughA;
    const char* notEnoughE;
};

// Only the caption and the not-enough message differ by type; the leading spaces belong to the
// captions.
Texts TextsOf(core::VoucherType type) {
    if (type == core::VoucherType::CreditCardDraw) {
        return {"  سند سحب كارت إئتمان", "  Credit Card draw",
                "رصيد المستخدم في الصندوق لا يكفي لسحب كارت الإئتمان.",
                "Not enough credit card to draw."};
    }
    return {"  سند سحب شيكات", "  Cheque draw", "رصيد المستخدم في الصندوق لا يكفي لسحب هذا الشيك.",
            "Not enough cheque to draw."};
}

using voucher_screen::dateText;
using voucher_screen::part;
using voucher_screen::withConnection;

// A typed date in the calendar of its edit, as Gregorian yyyymmdd; 0 for a blank or
// impossible one, or one of the other calendar, which the save then refuses.
std::int32_t readDate(const std::string& text, bool hijri) {
    const std::string t = text::TrimCopy(text);
    if (t.empty()) return 0;
    const std::int32_t d = library::DMYStrToInt(t);
    // The calendar test turns a Hijri date typed in the Gregorian edit into 0, so what leaves this
    // function is Gregorian or 0.
    if (!library::IsValidIntDate(d) || library::IsHijriIntDate(d) != hijri) return 0;
    if (!hijri) return core::IsGregorianDay(d) ? d : 0;
    // Reached only for a valid Hijri date, so the conversion goes towards Gregorian.
    return library::ConvertIntDate(d);
}

}  // namespace

// The type must be set before build, which picks its texts by it.
TBoxDraw::TBoxDraw(core::VoucherType type, const char* formName, const char* screenKey)
    : core::ScreenForm(formName), type_(type), key_(screenKey) {
    build();
}

void TBoxDraw::build() {
    const Texts texts = TextsOf(type_);
    SetCaption(BiText(texts.captionA, texts.captionE));
    SetSize("md");
    // The messages are loaded per form because the not-enough text depends on the type.
    MessageHolder("Fx").ReadItems({
        {kDrawDeleted, "هذا السجل ملغي", "This record is deleted"},
        {kDrawBadAmount, "المبلغ غير صحيح.", "Incorrect amount of money."},
        {kDrawNotEnough, texts.notEnoughA, texts.notEnoughE},
        {kDrawBadDate, "تاريخ السند غير صحيح.", "Invalid date."},
    });

    auto& p1 = Add<ui::Panel>("P1", ui::Layout::Grid);
    p1.SetBorder(true);
    core::Labelled(p1, "xTrans_id", "رقم السند :", "Voucher no.:").Add<ui::Label>("xTrans_id");
    for (bool hijri : {false, true}) {
        // Other methods find these edits by name, so the two strings must match those used in
        // showDate, dateTyped and pickDate.
        const std::string twin = hijri ? "xTrans_DateH" : "xTrans_Date";
        auto& row =
            core::Labelled(p1, twin, hijri ? "التاريخ (هجري) :" : "التاريخ :",
                           hijri ? "Date (Hijri) :" : "Date :")
                .Add<ui::Panel>(hijri ? "pnlTrans_DateH" : "pnlTrans_Date", ui::Layout::Row);
        auto& shown = row.Add<ui::Edit>(twin);
        shown.SetMaxLength(10);
        shown.SetWidthClass(2);
        shown.SetPlaceholder("dd-mm-yyyy");
        // Capturing hijri by value gives each edit its own flag; the loop variable is gone when
        // the handler runs.
        shown.OnChange = [this, hijri] { dateTyped(hijri); };
        auto& button = row.Add<ui::Button>(hijri ? "btnTrans_DateH" : "btnTrans_Date", "...");
        button.SetHint(hijri ? "1|Trans_date" : "0|Trans_date");
        button.OnClick = [this, hijri] { pickDate(hijri); };
    }
    core::Labelled(p1, "xDebits", "المبلغ :", "Amount :").Add<ui::Edit>("xDebits").SetMaxLength(15);
    core::Labelled(p1, "xRemarks", "ملاحظات :", "Remarks :")
        .Add<ui::Edit>("xRemarks")
        .SetMaxLength(100);
    core::Labelled(p1, "xCurAmount", "النقدية :", "Cash :").Add<ui::Label>("xCurAmount");
    auto& deleted = Add<ui::Panel>("pnlDeletedStatus", ui::Layout::Row);
    deleted.SetBorder(true);
    deleted.Add<ui::Label>("xDeletedStatus");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btnSave_db", BiText("تخزين", "Save")).OnClick = [this] { save(); };
    nav.Add<ui::Button>("btnCancel_db", BiText("إهمال", "Cancel")).OnClick = [this] {
        SetModalResult(ui::mrCancel);
    };
    nav.Add<ui::Button>("btnPrint", BiText("طباعة", "Print")).OnClick = [this] { Print(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };
    core::PrepareForm(*this);
}

std::string TBoxDraw::ShownBalance(Money balance) {
    const std::string whole = balance.round(0).format(0);
    // A balance that rounds to zero shows as blank. The second form covers small negative amounts,
    // such as -0.40.
    if (whole == "0" || whole == "-0") return {};
    const bool negative = whole.front() == '-';
    // The sign is taken off first so that it does not count as a digit when the commas are placed.
    const std::string digits = negative ? whole.substr(1) : whole;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains. For 1234567 that is before
        // the 2 (six left) and the 5 (three left), giving 1,234,567; i > 0 prevents a leading
        // comma in 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

void TBoxDraw::OpenData() {
    // Clearing the number first makes the form count as new until a stored draw has really been
    // read.
    saved_ = 0;
    if (VoucherID > 0) {
        const auto& m = core::UniMainModule();
        // Numbers run over all branches, but a branch sees only its own draws.
        if (withConnection([&](db::Connection& c) {
                return core::VoucherExists(c, m.BranchID, type_, VoucherID);
            })) {
            return showSaved(VoucherID);
        }
    }
    showNew();
}

void TBoxDraw::showNew() {
    // A new draw comes from the box of the user at the screen. It must be set before showDate,
    // which ends by computing the balance for this user.
    user_ = core::UniMainModule().UserInfo.User_id;
    FindComponent("P1")->SetEnabled(true);
    FindComponent("btnSave_db")->SetEnabled(true);
    part<ui::Label>(*this, "xTrans_id").SetCaption("");
    part<ui::Label>(*this, "xDeletedStatus").SetCaption("");
    part<ui::Edit>(*this, "xDebits").SetText("");
    part<ui::Edit>(*this, "xRemarks").SetText("");
    // Today is the default date, and this call also fills the Hijri edit and the balance label.
    showDate(core::GetCurrentDateTime().Date);
}

void TBoxDraw::showSaved(std::int64_t number) {
    const auto& m = core::UniMainModule();
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(
            "SELECT Trans_Date, Debits, Remarks, Deleted, User_id FROM Vouchers WHERE Branch_id = "
            "? AND "
            "Trans_type = ? AND Trans_id = ?",
            {m.BranchID, static_cast<std::int32_t>(type_), static_cast<long long>(number)});
    });
    // The row can have gone since OpenData looked for it; the form then falls back to a new draw.
    if (rows.rows.empty()) return showNew();
    const auto& r = rows.rows.front();
    // Set before the edits are filled, so that dateTyped returns at once if filling them raises a
    // change event.
    saved_ = number;
    // The balance of a saved draw is that of the user who made it, who need not be the one viewing
    // it. The column order of the query fixes these indexes.
    user_ = r[4].isNull() ? 0 : static_cast<std::int32_t>(r[4].asInt());
    FindComponent("P1")->SetEnabled(false);
    FindComponent("btnSave_db")->SetEnabled(false);
    part<ui::Label>(*this, "xTrans_id").SetCaption(std::to_string(number));
    part<ui::Edit>(*this, "xDebits").SetText(r[1].isNull() ? "" : r[1].asMoney().toString());
    part<ui::Edit>(*this, "xRemarks").SetText(r[2].isNull() ? "" : r[2].asText());
    // A deleted draw is still shown, with this note beneath it.
    part<ui::Label>(*this, "xDeletedStatus")
        .SetCaption(!r[3].isNull() && r[3].asInt() != 0 ? MessageHolder("Fx").GetItem(kDrawDeleted)
                                                        : std::string());
    showDate(r[0].isNull() ? 0 : static_cast<std::int32_t>(r[0].asInt()));
}

std::int32_t TBoxDraw::typedDate() const {
    // The lookup helper is called with a non-const form; the cast serves reading only, and nothing
    // is changed through it.
    auto& self = const_cast<TBoxDraw&>(*this);
    return readDate(part<ui::Edit>(self, "xTrans_Date").Text(), false);
}

void TBoxDraw::showDate(std::int32_t gregorian) {
    // Cached because showBalance works from this field and not from the edit's text.
    savedDate_ = gregorian;
    part<ui::Edit>(*this, "xTrans_Date").SetText(dateText(gregorian));
    part<ui::Edit>(*this, "xTrans_DateH")
        .SetText(gregorian > 0 ? dateText(library::ConvertIntDate(gregorian)) : std::string());
    showBalance();
}

// The balance of the box on the voucher's date (today while none reads as one).
void TBoxDraw::showBalance() {
    const auto& m = core::UniMainModule();
    const std::int32_t date = savedDate_ > 0 ? savedDate_ : core::GetCurrentDateTime().Date;
    std::string shown;
    // Without a selected branch there is no box to read, so the label stays blank and no query is
    // made.
    if (m.BranchID > 0) {
        const Money balance = withConnection([&](db::Connection& c) {
            return core::VoucherBalance(c,
                                        type_ == core::VoucherType::CreditCardDraw
                                            ? core::PayMode::Card
                                            : core::PayMode::Cheque,
                                        m.BranchID, date, core::DateSpan::Through, user_);
        });
        shown = ShownBalance(balance);
    }
    part<ui::Label>(*this, "xCurAmount").SetCaption(shown);
}

// A date typed in either calendar shows in both; one that does not read as a date of its
// edit's calendar blanks its twin, and the save refuses it.
void TBoxDraw::dateTyped(bool hijri) {
    if (saved_ > 0) return;
    const std::int32_t d =
        readDate(part<ui::Edit>(*this, hijri ? "xTrans_DateH" : "xTrans_Date").Text(), hijri);
    if (d == 0) {
        // Clearing the cached date makes the balance fall back to today's, while the typed text
        // stays in its edit for the user to correct.
        savedDate_ = 0;
        part<ui::Edit>(*this, hijri ? "xTrans_Date" : "xTrans_DateH").SetText("");
        return showBalance();
    }
    // Here d is already Gregorian, whichever edit it came from, so one call fills both edits.
    showDate(d);
}

void TBoxDraw::pickDate(bool hijri) {
    if (saved_ > 0) return;
    // The callback can run after the form has closed; the handle then yields null and the pick is
    // ignored.
    ui::FormHandle<TBoxDraw> self(*this);
    core::PickDate(
        [self](int result, core::TTUniFormCalendar& dialog) {
            auto* form = self.get();
            if (!form || form->saved_ > 0 || result != ui::mrOk || dialog.SelectedDate == 0) {
                return;
            }
            const std::int32_t d = dialog.SelectedDate;
            // The picked date may be in either calendar, whereas showDate expects Gregorian.
            form->showDate(library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d);
        },
        hijri, FindComponent(hijri ? "xTrans_DateH" : "xTrans_Date"));
}

void TBoxDraw::save() {
    auto& m = core::UniMainModule();
    core::RequireRight(key_, core::ScreenRight::Add);
    if (saved_ > 0) return;  // a saved draw does not change
    // The amount is typed in whole units: anything else is no amount.
    const auto typed = core::ParseAmount(part<ui::Edit>(*this, "xDebits").Text());
    core::Voucher v;
    v.Branch_id = m.BranchID;
    v.Trans_type = type_;
    v.Trans_Date = typedDate();
    // A typed 150 is kept, whereas 150.50 differs from its rounding and becomes zero, which
    // SaveDraw refuses as a bad amount. Unreadable text ends the same way.
    v.Debits = typed && *typed == typed->round(0) ? *typed : Money{};
    v.Remarks = text::TrimCopy(part<ui::Edit>(*this, "xRemarks").Text());
    v.User_id = m.UserInfo.User_id;
    // Handled before the save, because SaveDraw throws for a missing branch where the form wants
    // the usual branch message.
    if (v.Branch_id <= 0) {
        core::CheckBranchSelected();
        return;
    }
    DrawSaveResult result;
    // If the operation fails before the assignment, result keeps its initial state, which the two
    // tests below tell apart from success and refusal.
    core::RunOperation(
        key_, [&] { result = withConnection([&](db::Connection& c) { return SaveDraw(c, v); }); });
    if (result.Number) {
        // This sets the saved number that Print depends on, so the order of the two calls matters.
        showSaved(*result.Number);
        Print();
        SetModalResult(ui::mrOk);
        return;
    }
    if (result.Refusal == 0) return;  // the boundary has told the failure
    // The box may have changed since the label was drawn, so it is refreshed before the refusal is
    // shown.
    showBalance();
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(result.Refusal));
}

void TBoxDraw::Print() {
    // A new draw has no number yet, so the button does nothing until one is saved.
    if (saved_ == 0) return;
    const auto branch = core::UniMainModule().BranchID;
    if (type_ == core::VoucherType::CreditCardDraw) {
        reports::PrintCreditCardDraw(branch, saved_);
    } else {
        reports::PrintChequeDraw(branch, saved_);
    }
}

TChequeDraw::TChequeDraw() : TBoxDraw(core::VoucherType::ChequeDraw, "ChequeDraw", kScreenKey) {}

void ChequeDraw_Open(std::int64_t number) {
    core::OpenModal<TChequeDraw>(
        {TChequeDraw::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Silent},
        [number](TChequeDraw& form) {
            // The number has to be in place before OpenData, which decides by it between a stored
            // draw and a new one; 0 gives a new one.
            form.VoucherID = number;
            form.OpenData();
        });
}

}  // namespace velmora::accounts
