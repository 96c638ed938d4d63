/*
 * Saves settlement vouchers and runs their screen. What the user types goes from readTyped through
 * saveNew to SaveSettlement, which fixes the type, clears the payment fields and hands Check to
 * SaveCheckedVoucher; that numbers, checks and inserts the voucher in one transaction. A failed
 * check throws out of that transaction and comes back as a refusal carrying a message number.
 */
#include "accounts/TransSettle.h"

#include <vector>

#include "accounts/VoucherScreen.h"
#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"
#include "rental/ContractSelect.h"
#include "rental/CustSelect.h"
#include "reports/Printouts.h"

namespace velmora::accounts {

namespace {

using db::Money;

// The settlement as it is written, or refused.
core::Voucher Check(db::Connection& c, core::Voucher v) {
    CheckContractVoucher(c, v);
    // After these two tests neither amount is below 0, so the next one need only compare with
    // zero: 50 and 0 passes, while 0 and 0 or 50 and 20 are refused with kNoAmount.
    if (v.Credits < Money{}) RefuseVoucher(TTransSettle::kBadCredits);
    if (v.Debits < Money{}) RefuseVoucher(TTransSettle::kBadDebits);
    // A charge or an allowance, never both in one entry.
    if ((v.Debits == Money{}) == (v.Credits == Money{})) RefuseVoucher(TTransSettle::kNoAmount);
    if (text::Trim(v.Remarks).empty()) RefuseVoucher(TTransSettle::kNoRemarks);
    return v;
}

}  // namespace

VoucherSaveResult SaveSettlement(db::Connection& conn, const core::Voucher& settlement,
                                 bool english) {
    // Works on a copy, so whatever type or payment details the caller filled in are overwritten
    // without touching the caller's voucher.
    core::Voucher v = settlement;
    v.Trans_type = core::VoucherType::Leveling;
    // It moves no money: no method, no cheque, no card.
    v.Pay_mode = core::PayMode::Cash;
    v.Check_id.clear();
    v.Check_bank.clear();
    v.Check_date = 0;
    v.Card_type = 0;
    // The remark is stored through the same connection after the insert, so a database error there
    // rolls the voucher back too.
    return SaveCheckedVoucher(conn, v, Check, [&](db::Connection& c, const core::Voucher& saved) {
        RememberListText(c, "LAdjust", saved.Remarks, english);
    });
}

// ---- the screen ----

namespace {

using core::BiText;
using namespace voucher_screen;

// Holds only the numbers Check raises itself, 5 to 8; 2 to 4 come from CheckContractVoucher.
const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TTransSettle::kBadCredits, "المبلغ الدائن غير صحيح.", "Incorrect amount of credits."},
    {TTransSettle::kBadDebits, "المبلغ المدين غير صحيح.", "Incorrect amount of debits."},
    {TTransSettle::kNoAmount, "يجب إدخال المبلغ الدائن أو المبلغ المدين.",
     "Credits or debits must be entered."},
    {TTransSettle::kNoRemarks, "من فضلك أدخل الملاحظات.", "Pleae enter [remarks]."},
};

}  // namespace

// The customers offered are the branch's debtors, as on the receipt.
TTransSettle::TTransSettle()
    : TVoucherScreen("TransSettle", {.ScreenKey = kScreenKey,
                                     .Type = core::VoucherType::Leveling,
                                     .CustomersBalance = "Debits > Credits",
                                     .RemarksTable = "LAdjust",
                                     .Panels = {"P1"},
                                     .RemarkPanel = nullptr,
                                     .Print = reports::PrintSettlement}) {
    SetCaption(BiText("  حركة تسوية", "  Settlement"));
    SetSize("lg");
    readMessages(kFxMessages, false);

    auto& p1 = fields(*this, "P1");
    addParty(p1, "Trans_date");
    // clearNew, showStored and readTyped look the two amounts up by these names, so a rename must
    // be made in all of them.
    addEdit(p1, "xCredits", "الدائن (له)", "Credits", 20);
    addEdit(p1, "xDebits", "المدين (عليه)", "Debits", 20);
    addBalances(p1);
    addRemarks(p1, "بنود التسويات", "Remembered remarks");
    addNavigation();
    core::PrepareForm(*this);
}

void TTransSettle::clearNew() {
    for (const char* e : {"xCredits", "xDebits"}) part<ui::Edit>(*this, e).SetText("");
}

void TTransSettle::showStored(const StoredVoucher& s) {
    part<ui::Edit>(*this, "xCredits").SetText(s.Credits);
    part<ui::Edit>(*this, "xDebits").SetText(s.Debits);
}

void TTransSettle::readTyped(core::Voucher& v) {
    // A blank amount is 0; one that does not read as an amount is refused as below 0.
    auto amount = [this](const char* name) {
        const std::string typed = part<ui::Edit>(*this, name).Text();
        if (text::Trim(typed).empty()) return Money{};
        // The -1 makes Check refuse the entry under the right field: letters typed in xCredits end
        // as kBadCredits, in xDebits as kBadDebits.
        return core::ParseAmount(typed).value_or(Money::parseOrThrow("-1"));
    };
    v.Credits = amount("xCredits");
    v.Debits = amount("xDebits");
}

VoucherSaveResult TTransSettle::saveNew(db::Connection& c, const core::Voucher& v) {
    return SaveSettlement(c, v, english());
}

// The remark just saved may be a new settlement text.
void TTransSettle::voucherSaved() {
    // Refills the list from LAdjust so that the next settlement can offer the text.
    fillRemarks(part<ui::ComboBox>(*this, "cmdbRemarks"), "LAdjust");
}

// ---- openers ----

void Settlement_RunByContract() {
    RunVoucherByContract<TTransSettle>(rental::ContractPick::BalanceDue);
}

void Settlement_RunByCustomer() {
    RunVoucherByCustomer<TTransSettle>(rental::CustomerPick::AnyBalance);
}

void Settlement_Open(std::int64_t number) {
    OpenVoucherScreen<TTransSettle>(number, 0, 0);
}

}  // namespace velmora::accounts
