/*
 * Pays money back to a customer on a debit advice: checks it, writes it and runs its screen. It
 * mirrors the receipt, with the amount in Debits and the balance taken the other way round. A new
 * advice goes from readTyped through saveNew to SaveDebitsAdvice, which has SaveCheckedVoucher
 * apply Check and then remembers the remark among the memo texts. A saved one is filled in by
 * showStored, and only its remark can be written again, through saveRemarks.
 */
#include "accounts/TransDebits.h"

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
#include "rental/ContractSelect.h"
#include "rental/CustSelect.h"
#include "reports/Printouts.h"

namespace velmora::accounts {

namespace {

using db::Money;

// The advice as it is written, or refused.
core::Voucher Check(db::Connection& c, core::Voucher v) {
    // Settles date, customer and contract before the amount is looked at, and yields the hand-over
    // date that a cheque may not precede.
    const std::int32_t outDate = CheckContractVoucher(c, v).OutDate;
    if (v.Debits <= Money{}) RefuseVoucher(TTransDebits::kBadAmount);
    // Contract, then customer: the totals' lock order. Each recompute locks its row and reads
    // what others committed, so the balance below is live and stays so until commit.
    core::UpdateContractTotals(c, v.Branch_id, v.Contract_id);
    const auto customer = core::UpdateCustomerTotals(c, v.Branch_id, v.Cust_id);
    // With Credits 500 and Debits 300 the company owes 200: an advice of 200 passes and one of 201
    // is refused. A customer who owes money gives a negative difference, so any amount above 0 is
    // refused, as it is when the totals cannot be read.
    if (!customer || v.Debits > customer->Credits - customer->Debits) {
        RefuseVoucher(TTransDebits::kAboveBalance);
    }
    if (v.Pay_mode == core::PayMode::Cheque) {
        // Trimmed before the test, so a number of spaces only is refused as empty.
        v.Check_id = text::TrimCopy(v.Check_id);
        if (v.Check_id.empty()) RefuseVoucher(TTransDebits::kBadChequeNumber);
        // A cheque dated on the hand-over day passes; the refusal of an earlier one carries that
        // day.
        if (v.Check_date < outDate) RefuseVoucher(TTransDebits::kChequeBeforeContract, outDate);
        v.Check_bank = core::NormalizeArabicName(v.Check_bank);
        // Tested after normalising, so it judges the bank name in the form that is written.
        if (text::Trim(v.Check_bank).empty()) RefuseVoucher(TTransDebits::kNoBank);
    } else {
        // Cash, or a card the company pays back on: nothing of a cheque or card is kept.
        v.Check_id.clear();
        v.Check_bank.clear();
        v.Check_date = 0;
        v.Card_type = 0;
    }
    return v;
}

}  // namespace

VoucherSaveResult SaveDebitsAdvice(db::Connection& conn, const core::Voucher& advice,
                                   bool english) {
    core::Voucher v = advice;
    // Type and Credits are set on the copy whatever the caller passed: an outlay slip has its
    // amount in Debits, and a Credits value left in would count against it in the balance.
    v.Trans_type = core::VoucherType::OutlaySlip;
    v.Credits = Money{};
    return SaveCheckedVoucher(conn, v, Check, [&](db::Connection& c, const core::Voucher& saved) {
        RememberListText(c, "LMemo", saved.Remarks, english);
    });
}

bool SaveDebitsAdviceRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                             const std::string& remarks, bool english) {
    // The LMemo key scope covers both steps, as a remark not yet among the memo texts may need a
    // new key there.
    return library::RunWithNewKey(conn, library::KeyScope("LMemo"), [&](db::Connection& c) {
        if (!core::SetVoucherRemarks(c, branch, core::VoucherType::OutlaySlip, number, remarks)) {
            // Nothing is remembered when the advice is missing or cancelled.
            return false;
        }
        RememberListText(c, "LMemo", remarks, english);
        return true;
    });
}

// ---- the screen ----

namespace {

using core::BiText;
using namespace voucher_screen;

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TTransDebits::kBadAmount, "المبلغ غير صحيح.", "Incorrect amount of money."},
    {TTransDebits::kAboveBalance, "لا يمكن صرف مبلغ اكبر من رصيد العميل.",
     "Debit value is greater than value of customer balance."},
};

}  // namespace

// "Credits > Debits" is the condition for customers the company owes, the reverse of the
// receipt's. There is no card panel, since an advice paid by card keeps no card data; P4 still
// holds the remark, as on the receipt screen.
TTransDebits::TTransDebits()
    : TVoucherScreen("TransDebits", {.ScreenKey = kScreenKey,
                                     .Type = core::VoucherType::OutlaySlip,
                                     .CustomersBalance = "Credits > Debits",
                                     .RemarksTable = "LMemo",
                                     .Panels = {"P1", "P2"},
                                     .RemarkPanel = "P4",
                                     .Print = reports::PrintDebitsAdvice}) {
    SetCaption(BiText("سند صرف", "  Debits advice"));
    SetSize("lg");
    readMessages(kFxMessages, true);

    auto& p1 = fields(*this, "P1");
    addParty(p1, "Trans_Date");
    addEdit(p1, "xDebits", "المبلغ", "Amount", 20);
    addPayMode(p1);
    addBalances(p1);

    addChequePanel();

    addRemarks(fields(*this, "P4"), "ملاحظات محفوظة", "Remembered remarks");
    addNavigation();
    core::PrepareForm(*this);
}

void TTransDebits::fillLists() {
    fillItems(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), "LPayMethod");
}

void TTransDebits::clearNew() {
    showDate("Check_date", 0);
    for (const char* e : {"xDebits", "xCheck_id", "xCheck_bank"}) {
        part<ui::Edit>(*this, e).SetText("");
    }
    // Key 0 is selected from code, so a new advice starts with a pay mode even before the user
    // touches the list.
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), 0);
}

// The cheque panel is open for a cheque only; a saved advice shows what it paid by.
void TTransDebits::showPayPanels() {
    // For a saved advice the stored mode decides, not what the list happens to show.
    const auto mode =
        saved_ > 0 ? savedPayMode_ : keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode"));
    FindComponent("P2")->SetVisible(mode == static_cast<std::int64_t>(core::PayMode::Cheque));
}

// The cheque fields are filled whatever the pay mode: Check empties them for cash and card before
// the write, so such an advice shows them blank.
void TTransDebits::showStored(const StoredVoucher& s) {
    part<ui::Edit>(*this, "xDebits").SetText(s.Debits);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), s.Pay_mode);
    part<ui::Edit>(*this, "xCheck_id").SetText(s.Check_id);
    part<ui::Edit>(*this, "xCheck_bank").SetText(s.Check_bank);
    showDate("Check_date", s.Check_date);
}

void TTransDebits::readTyped(core::Voucher& v) {
    // An amount that does not read as one is no amount: the checks refuse it in their turn.
    v.Debits = core::ParseAmount(part<ui::Edit>(*this, "xDebits").Text()).value_or(Money{});
    v.Pay_mode = static_cast<core::PayMode>(keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode")));
    // For other modes the cheque fields are not read, so text left in the hidden panel stays out
    // of the voucher.
    if (v.Pay_mode == core::PayMode::Cheque) readCheque(v);
}

VoucherSaveResult TTransDebits::saveNew(db::Connection& c, const core::Voucher& v) {
    return SaveDebitsAdvice(c, v, english());
}

bool TTransDebits::saveRemarks(db::Connection& c, std::int64_t number, const std::string& remarks) {
    // The current branch goes with the number, so an advice of the same number in another branch
    // is not touched.
    return SaveDebitsAdviceRemarks(c, core::UniMainModule().BranchID, number, remarks, english());
}

// ---- openers ----

void DebitsAdvice_RunByContract() {
    RunVoucherByContract<TTransDebits>(rental::ContractPick::CreditBalance);
}

void DebitsAdvice_RunByCustomer() {
    RunVoucherByCustomer<TTransDebits>(rental::CustomerPick::Creditors);
}

void DebitsAdvice_Open(std::int64_t number) {
    // The zeros stand for no preset contract or customer; the number alone decides what is shown.
    OpenVoucherScreen<TTransDebits>(number, 0, 0);
}

}  // namespace velmora::accounts
