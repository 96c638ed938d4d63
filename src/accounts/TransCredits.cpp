/*
 * Takes a customer's payment on a receipt: checks it, writes it and runs the screen it is typed
 * on. For a new receipt readTyped turns the fields into a voucher and saveNew passes it to
 * SaveReceipt, which gives SaveCheckedVoucher the Check to apply and the remark to remember. A
 * saved receipt comes back through showStored, and after that only saveRemarks writes. Cheque and
 * card share the voucher's Check_id and Check_date, so reading, checking and showing them depend
 * on the pay mode.
 */
#include "accounts/TransCredits.h"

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

bool Blank(const std::string& text) {
    return text::Trim(text).empty();
}

// The receipt as it is written, or Refused.
core::Voucher Check(db::Connection& c, core::Voucher v) {
    // Date, customer and contract are settled first; the contract's hand-over date that comes back
    // is the lower limit for the cheque and card dates below.
    const std::int32_t outDate = CheckContractVoucher(c, v).OutDate;
    if (v.Credits <= Money{}) RefuseVoucher(5);
    // Contract, then customer: the totals' lock order. Each recompute locks its row and reads
    // what others committed, so the balance below is live and stays so until commit.
    core::UpdateContractTotals(c, v.Branch_id, v.Contract_id);
    const auto customer = core::UpdateCustomerTotals(c, v.Branch_id, v.Cust_id);
    // With Debits 500 and Credits 300 the customer owes 200: a receipt of 200 passes and one of
    // 201 is refused. A customer whose totals cannot be read is refused with the same number.
    if (!customer || v.Credits > customer->Debits - customer->Credits) RefuseVoucher(13);
    // Trimmed ahead of the branches, so that a cheque or card number of spaces only counts as
    // empty in both.
    v.Check_id = text::TrimCopy(v.Check_id);
    if (v.Pay_mode == core::PayMode::Cheque) {
        if (v.Check_id.empty()) RefuseVoucher(6);
        // The hand-over day itself is accepted, an earlier day is not. The refusal carries outDate
        // along with its number.
        if (v.Check_date < outDate) RefuseVoucher(7, outDate);
        // Normalised before the blank test, so the test sees the name as it will be stored.
        v.Check_bank = core::NormalizeArabicName(v.Check_bank);
        if (Blank(v.Check_bank)) RefuseVoucher(8);
    } else if (v.Pay_mode == core::PayMode::Card) {
        if (v.Card_type < 1) RefuseVoucher(9);
        // A number that the masking rejects is refused like an empty one, since a card receipt may
        // keep only the masked form.
        if (v.Check_id.empty() || !core::MaskCardNumber(v.Check_id)) RefuseVoucher(10);
        if (v.Check_date < outDate) RefuseVoucher(11, outDate);
    }
    return v;
}

}  // namespace

// Works on a copy whose type is forced to CollectingSlip, so the caller's Trans_type has no
// effect. The remark is remembered from the voucher handed back as saved, on the connection of the
// same transaction.
ReceiptSaveResult SaveReceipt(db::Connection& conn, const core::Voucher& receipt, bool english) {
    core::Voucher v = receipt;
    v.Trans_type = core::VoucherType::CollectingSlip;
    return SaveCheckedVoucher(conn, v, Check, [&](db::Connection& c, const core::Voucher& saved) {
        RememberRemark(c, saved.Remarks, english);
    });
}

bool SaveReceiptRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                        const std::string& remarks, bool english) {
    // Runs under the key scope of LMemo because remembering a new remark may add a row there,
    // which needs a key of its own.
    return library::RunWithNewKey(conn, library::KeyScope("LMemo"), [&](db::Connection& c) {
        if (!core::SetVoucherRemarks(c, branch, core::VoucherType::CollectingSlip, number,
                                     remarks)) {
            // Leaving here keeps the remark of a missing or cancelled receipt out of the memo
            // texts.
            return false;
        }
        RememberRemark(c, remarks, english);
        return true;
    });
}

void RememberRemark(db::Connection& conn, const std::string& remarks, bool english) {
    RememberListText(conn, "LMemo", remarks, english);
}

// ---- the screen ----

namespace {

using core::BiText;

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TTransCredits::kBadAmount, "المبلغ المسدد غير صحيح.", "Incorrect amount of money."},
    {TTransCredits::kBadCardType, "نوع البطاقة غير صحيح.", "Incorrect credit card type."},
    {TTransCredits::kBadCardNumber, "رقم البطاقة غير صحيح.", "Incorrect credit card number."},
    {TTransCredits::kBadCardExpiry, "تاريخ البطاقة غير صحيح.",
     "Incorrect credit card expire date."},
    {TTransCredits::kAboveBalance, "لا يمكن تسديد مبلغ اكبر من قيمة التأجير.",
     "Credit value is greater than value of rent."},
};

using namespace voucher_screen;

}  // namespace

// The options tell the base screen what sets a receipt apart: "Debits > Credits" is the condition
// for customers who still owe, P1 to P3 hold the payment and P4 the remark. P2 and P3 are the
// cheque and card panels that showPayPanels switches; PrepareForm comes last, once the fields
// exist.
TTransCredits::TTransCredits()
    : TVoucherScreen("TransCredits", {.ScreenKey = kScreenKey,
                                      .Type = core::VoucherType::CollectingSlip,
                                      .CustomersBalance = "Debits > Credits",
                                      .RemarksTable = "LMemo",
                                      .Panels = {"P1", "P2", "P3"},
                                      .RemarkPanel = "P4",
                                      .Print = reports::PrintCreditsAdvice}) {
    SetCaption(BiText("  سند قبض", "  Credits advice"));
    SetSize("lg");
    readMessages(kFxMessages, true);

    auto& p1 = fields(*this, "P1");
    addParty(p1, "Trans_Date");
    addEdit(p1, "xCredits", "المبلغ", "Amount", 20);
    addPayMode(p1);
    addBalances(p1);

    addChequePanel();

    auto& p3 = fields(*this, "P3");
    addEdit(p3, "xCard_id", "رقم البطاقة", "Card number", 25);
    core::Labelled(p3, "cmdb_Card_type", "نوع البطاقة", "Card type")
        .Add<ui::ComboBox>("cmdb_Card_type");
    // The card's expiry is kept in the cheque's date column.
    addDate(p3, "Expire_date", "Check_date", "تاريخ الإنتهاء", "Expire date");

    addRemarks(fields(*this, "P4"), "ملاحظات محفوظة", "Remembered remarks");
    addNavigation();
    core::PrepareForm(*this);
}

void TTransCredits::fillLists() {
    fillItems(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), "LPayMethod");
    fillItems(part<ui::ComboBox>(*this, "cmdb_Card_type"), "LCCard");
}

void TTransCredits::clearNew() {
    showDate("Check_date", 0);
    showDate("Expire_date", 0);
    for (const char* e : {"xCredits", "xCheck_id", "xCheck_bank", "xCard_id"}) {
        part<ui::Edit>(*this, e).SetText("");
    }
    // No card type is preselected; a card receipt saved with a type below 1 is refused (9).
    part<ui::ComboBox>(*this, "cmdb_Card_type").SetItemIndex(-1);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), 0);
}

// A saved receipt follows its stored pay mode, a new one the choice in the list. At most one of
// the two panels is open, and for any other mode both are hidden.
void TTransCredits::showPayPanels() {
    const auto mode =
        saved_ > 0 ? savedPayMode_ : keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode"));
    FindComponent("P2")->SetVisible(mode == static_cast<std::int64_t>(core::PayMode::Cheque));
    FindComponent("P3")->SetVisible(mode == static_cast<std::int64_t>(core::PayMode::Card));
}

// Sends the shared number and date to the card fields or the cheque fields by pay mode, and
// empties the other pair so that nothing of a voucher shown before stays behind. Any mode other
// than card takes the cheque side.
void TTransCredits::showStored(const StoredVoucher& s) {
    part<ui::Edit>(*this, "xCredits").SetText(s.Credits);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), s.Pay_mode);
    const bool card = s.Pay_mode == static_cast<std::int64_t>(core::PayMode::Card);
    // Only the masked number was kept for a card.
    part<ui::Edit>(*this, card ? "xCard_id" : "xCheck_id").SetText(s.Check_id);
    part<ui::Edit>(*this, card ? "xCheck_id" : "xCard_id").SetText("");
    part<ui::Edit>(*this, "xCheck_bank").SetText(card ? "" : s.Check_bank);
    showDate(card ? "Expire_date" : "Check_date", s.Check_date);
    showDate(card ? "Check_date" : "Expire_date", 0);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Card_type"), card ? s.Card_type : -1);
}

void TTransCredits::readTyped(core::Voucher& v) {
    // An amount that does not read as one is no amount: the checks refuse it in their turn.
    v.Credits = core::ParseAmount(part<ui::Edit>(*this, "xCredits").Text()).value_or(Money{});
    // Only the fields of the chosen mode are read. A cheque number typed before switching to card
    // stays in its hidden panel and does not reach the voucher.
    v.Pay_mode = static_cast<core::PayMode>(keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode")));
    if (v.Pay_mode == core::PayMode::Cheque) {
        readCheque(v);
    } else if (v.Pay_mode == core::PayMode::Card) {
        // Card number and expiry travel in Check_id and Check_date, where Check looks for them in
        // card mode.
        v.Check_id = part<ui::Edit>(*this, "xCard_id").Text();
        v.Card_type = static_cast<std::int32_t>(keyOf(part<ui::ComboBox>(*this, "cmdb_Card_type")));
        v.Check_date = typedDate(part<ui::Edit>(*this, "xExpire_date").Text());
    }
}

VoucherSaveResult TTransCredits::saveNew(db::Connection& c, const core::Voucher& v) {
    return SaveReceipt(c, v, english());
}

bool TTransCredits::saveRemarks(db::Connection& c, std::int64_t number,
                                const std::string& remarks) {
    // The number is looked for in the current branch, as the branch is part of what identifies a
    // receipt.
    return SaveReceiptRemarks(c, core::UniMainModule().BranchID, number, remarks, english());
}

// ---- openers ----

void CreditsAdvice_RunByContract() {
    RunVoucherByContract<TTransCredits>(rental::ContractPick::BalanceDue);
}

void CreditsAdvice_RunByCustomer() {
    RunVoucherByCustomer<TTransCredits>(rental::CustomerPick::Debtors);
}

void CreditsAdvice_RunForContract(std::int64_t contract, std::function<void()> closed) {
    // With no contract nothing opens, and closed is not run either.
    if (contract == 0) return;
    OpenVoucherScreen<TTransCredits>(0, contract, 0, std::move(closed));
}

void CreditsAdvice_Open(std::int64_t number) {
    OpenVoucherScreen<TTransCredits>(number, 0, 0);
}

}  // namespace velmora::accounts
