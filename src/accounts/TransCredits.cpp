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
    const std::int32_t outDate = CheckContractVoucher(c, v).OutDate;
    if (v.Credits <= Money{}) RefuseVoucher(5);
    // Contract, then customer: the totals' lock order. Each recompute locks its row and reads
    // what others committed, so the balance below is live and stays so until commit.
    core::UpdateContractTotals(c, v.Branch_id, v.Contract_id);
    const auto customer = core::UpdateCustomerTotals(c, v.Branch_id, v.Cust_id);
    if (!customer || v.Credits > customer->Debits - customer->Credits) RefuseVoucher(13);
    v.Check_id = text::TrimCopy(v.Check_id);
    if (v.Pay_mode == core::PayMode::Cheque) {
        if (v.Check_id.empty()) RefuseVoucher(6);
        if (v.Check_date < outDate) RefuseVoucher(7, outDate);
        v.Check_bank = core::NormalizeArabicName(v.Check_bank);
        if (Blank(v.Check_bank)) RefuseVoucher(8);
    } else if (v.Pay_mode == core::PayMode::Card) {
        if (v.Card_type < 1) RefuseVoucher(9);
        if (v.Check_id.empty() || !core::MaskCardNumber(v.Check_id)) RefuseVoucher(10);
        if (v.Check_date < outDate) RefuseVoucher(11, outDate);
    }
    return v;
}

}  // namespace

ReceiptSaveResult SaveReceipt(db::Connection& conn, const core::Voucher& receipt, bool english) {
    core::Voucher v = receipt;
    v.Trans_type = core::VoucherType::CollectingSlip;
    return SaveCheckedVoucher(conn, v, Check, [&](db::Connection& c, const core::Voucher& saved) {
        RememberRemark(c, saved.Remarks, english);
    });
}

bool SaveReceiptRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                        const std::string& remarks, bool english) {
    return library::RunWithNewKey(conn, library::KeyScope("LMemo"), [&](db::Connection& c) {
        if (!core::SetVoucherRemarks(c, branch, core::VoucherType::CollectingSlip, number,
                                     remarks)) {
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
    {TTransCredits::kBeforeContract, "تاريخ السند غير صحيح. يجب ألا يسبق تاريخ التأجير (@).",
     "Illegal voucher date. This date must not come before contract date (@)."},
    {TTransCredits::kBadCustomer, "رقم العميل غير صحيح.", "Incorrect customer number."},
    {TTransCredits::kBadContract, "رقم عقد الإيجار غير صحيح.", "Incorrect contract number."},
    {TTransCredits::kBadAmount, "المبلغ المسدد غير صحيح.", "Incorrect amount of money."},
    {TTransCredits::kBadChequeNumber, "رقم الشيك غير صحيح.", "Incorrect check number."},
    {TTransCredits::kChequeBeforeContract, "تاريخ الشيك غير صحيح. يجب ألا يسبق تاريخ التأجير (@).",
     "Illegal check date. This date must not come before contract date (@)."},
    {TTransCredits::kNoBank, "يجب إدخال إسم البنك.", "Bank name must be entered."},
    {TTransCredits::kBadCardType, "نوع البطاقة غير صحيح.", "Incorrect credit card type."},
    {TTransCredits::kBadCardNumber, "رقم البطاقة غير صحيح.", "Incorrect credit card number."},
    {TTransCredits::kBadCardExpiry, "تاريخ البطاقة غير صحيح.",
     "Incorrect credit card expire date."},
    {TTransCredits::kAboveBalance, "لا يمكن تسديد مبلغ اكبر من قيمة التأجير.",
     "Credit value is greater than value of rent."},
};

using namespace voucher_screen;

}  // namespace

TTransCredits::TTransCredits() : core::ScreenForm("TransCredits") {
    build();
}

void TTransCredits::build() {
    SetCaption(BiText("  سند قبض", "  Credits advice"));
    SetSize("lg");
    MessageHolder("Fx").ReadItems(kFxMessages);

    auto& p1 = fields(*this, "P1");
    auto edit = [](ui::Panel& grid, const char* name, const std::string& ar, const std::string& en,
                   int maxLength = 0) -> ui::Edit& {
        auto& e = core::Labelled(grid, name, ar, en).Add<ui::Edit>(name);
        if (maxLength > 0) e.SetMaxLength(maxLength);
        return e;
    };
    auto label = [](ui::Panel& grid, const char* name, const std::string& ar,
                    const std::string& en) -> ui::Label& {
        return core::Labelled(grid, name, ar, en).Add<ui::Label>(name);
    };
    // A date and its Hijri twin, a row each, both typed or picked from the calendar; the
    // buttons' hints name their calendar and the column the date is saved in.
    auto date = [this](ui::Panel& grid, const std::string& name, const std::string& field,
                       const std::string& ar, const std::string& en) {
        for (bool hijri : {false, true}) {
            const std::string twin = name + (hijri ? "H" : "");
            auto& row = core::Labelled(grid, "x" + twin, hijri ? ar + " (هجري)" : ar,
                                       hijri ? en + " (Hijri)" : en)
                            .Add<ui::Panel>("pnl" + twin, ui::Layout::Row);
            auto& shown = row.Add<ui::Edit>("x" + twin);
            shown.SetMaxLength(10);
            shown.SetWidthClass(2);
            shown.SetPlaceholder("dd-mm-yyyy");
            shown.OnChange = [this, name, hijri] { dateTyped(name, hijri); };
            auto& button = row.Add<ui::Button>("btn" + twin, "...");
            button.SetHint((hijri ? "1|" : "0|") + field);
            button.OnClick = [this, name, hijri] { pickDate(name, hijri); };
        }
    };
    label(p1, "xTrans_id", "رقم السند", "Voucher no.");
    date(p1, "Trans_Date", "Trans_Date", "التاريخ", "Date");
    auto& custRow =
        core::Labelled(p1, "Cust", "العميل", "Customer").Add<ui::Panel>("pnlCust", ui::Layout::Row);
    custRow.Add<ui::ComboBox>("cmdbCustomers").OnChange = [this] { customerChanged(); };
    custRow.Add<ui::Label>("xCustName");
    label(p1, "xCust_id", "رقم العميل", "Customer no.");
    core::Labelled(p1, "cmdb_Rate_id", "عقد الإيجار", "Contract")
        .Add<ui::ComboBox>("cmdb_Rate_id")
        .OnChange = [this] { showBalances(); };
    edit(p1, "xCredits", "المبلغ", "Amount", 20);
    core::Labelled(p1, "cmdb_Pay_mode", "طريقة الدفع", "Payment method")
        .Add<ui::ComboBox>("cmdb_Pay_mode")
        .OnChange = [this] { showPayPanels(); };
    label(p1, "xCustBal", "رصيد العميل", "Customer balance");
    label(p1, "xContractBal", "رصيد العقد", "Contract balance");

    auto& p2 = fields(*this, "P2");
    edit(p2, "xCheck_id", "رقم الشيك", "Check no.", 20);
    edit(p2, "xCheck_bank", "إسم البنك", "Bank name", 50);
    date(p2, "Check_date", "Check_date", "تاريخ الشيك", "Check date");

    auto& p3 = fields(*this, "P3");
    edit(p3, "xCard_id", "رقم البطاقة", "Card number", 25);
    core::Labelled(p3, "cmdb_Card_type", "نوع البطاقة", "Card type")
        .Add<ui::ComboBox>("cmdb_Card_type");
    // The card's expiry is kept in the cheque's date column.
    date(p3, "Expire_date", "Check_date", "تاريخ الإنتهاء", "Expire date");

    auto& p4 = fields(*this, "P4");
    core::Labelled(p4, "cmdbRemarks", "ملاحظات محفوظة", "Remembered remarks")
        .Add<ui::ComboBox>("cmdbRemarks")
        .OnChange = [this] { pickRemark(); };
    edit(p4, "xRemarks", "ملاحظات", "Remarks", 100);

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btnSave_db1", BiText("تخزين", "Save")).OnClick = [this] { save(); };
    nav.Add<ui::Button>("btnCancel_db1", BiText("إهمال", "Cancel")).OnClick = [this] { cancel(); };
    // Only a saved receipt has a slip; a browser is offered no template designer.
    nav.Add<ui::Button>("btnPrint_db1", BiText("طباعة", "Print")).OnClick = [this] {
        if (saved_ > 0) reports::PrintCreditsAdvice(core::UniMainModule().BranchID, saved_);
    };
    nav.Add<ui::Button>("btnDesign", BiText("تصميم", "Design")).SetVisible(false);
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };
    core::PrepareForm(*this);
}

void TTransCredits::OpenData() {
    saved_ = 0;
    cancelled_ = false;
    fillItems(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), "LPayMethod");
    fillItems(part<ui::ComboBox>(*this, "cmdb_Card_type"), "LCCard");
    fillRemarks(part<ui::ComboBox>(*this, "cmdbRemarks"), "LMemo");
    if (VoucherID > 0) {
        const auto& m = core::UniMainModule();
        const auto found = withConnection([&](db::Connection& c) {
            return c
                .query(
                    "SELECT COUNT(*) FROM Vouchers WHERE Branch_id = ? AND Trans_type = 0 AND "
                    "Trans_id = ?",
                    {m.BranchID, static_cast<long long>(VoucherID)})
                .scalar()
                .asInt();
        });
        if (found > 0) {
            saved_ = VoucherID;
            return showSaved();
        }
    }
    showNew();
}

void TTransCredits::showNew() {
    const auto& m = core::UniMainModule();
    for (const char* p : {"P1", "P2", "P3", "P4"}) FindComponent(p)->SetEnabled(true);
    FindComponent("cmdbCustomers")->SetVisible(true);
    FindComponent("xCustName")->SetVisible(false);
    part<ui::Label>(*this, "xTrans_id").SetCaption("");
    showDate("Trans_Date", core::TodayIntDate());
    showDate("Check_date", 0);
    showDate("Expire_date", 0);
    part<ui::Edit>(*this, "xCredits").SetText("");
    for (const char* e : {"xCheck_id", "xCheck_bank", "xCard_id", "xRemarks"}) {
        part<ui::Edit>(*this, e).SetText("");
    }
    part<ui::ComboBox>(*this, "cmdb_Card_type").SetItemIndex(-1);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), 0);

    std::int64_t customer = CustomerID;
    std::int64_t contract = 0;
    if (customer <= 0) {
        customer = contractCustomer(m.BranchID, ContractID);
        if (customer > 0) contract = ContractID;
    }
    fillCustomers();
    selectKey(part<ui::ComboBox>(*this, "cmdbCustomers"), customer);
    fillContracts();
    selectKey(part<ui::ComboBox>(*this, "cmdb_Rate_id"), contract);
    part<ui::Label>(*this, "xCust_id").SetCaption(customer > 0 ? std::to_string(customer) : "");
    showBalances();
    showPayPanels();
}

// The branch's debtors, and the customer handed over even when he owes nothing, so that the
// form shows whom it was opened for (the save then refuses the amount).
void TTransCredits::fillCustomers() {
    voucher_screen::fillCustomers(part<ui::ComboBox>(*this, "cmdbCustomers"),
                                  core::UniMainModule().BranchID, "Debits > Credits", CustomerID,
                                  ContractID);
}

void TTransCredits::fillContracts() {
    voucher_screen::fillContracts(part<ui::ComboBox>(*this, "cmdb_Rate_id"),
                                  core::UniMainModule().BranchID, selectedCustomer());
}

void TTransCredits::customerChanged() {
    const std::int64_t customer = selectedCustomer();
    part<ui::Label>(*this, "xCust_id").SetCaption(customer > 0 ? std::to_string(customer) : "");
    fillContracts();
    showBalances();
}

std::int64_t TTransCredits::selectedCustomer() const {
    if (saved_ > 0) return savedCustomer_;
    return keyOf(part<ui::ComboBox>(const_cast<TTransCredits&>(*this), "cmdbCustomers"));
}

std::int64_t TTransCredits::selectedContract() const {
    if (saved_ > 0) return savedContract_;
    return keyOf(part<ui::ComboBox>(const_cast<TTransCredits&>(*this), "cmdb_Rate_id"));
}

void TTransCredits::showBalances() {
    auto& m = core::UniMainModule();
    const std::int64_t customer = selectedCustomer();
    const std::int64_t contract = selectedContract();
    part<ui::Label>(*this, "xCustBal")
        .SetCaption(customer > 0 ? m.CustomerBalanceText(m.BranchID, english(), customer) : "");
    part<ui::Label>(*this, "xContractBal")
        .SetCaption(contract > 0 ? m.ContractBalanceText(contract, m.BranchID, english()) : "");
}

void TTransCredits::showPayPanels() {
    const auto mode =
        saved_ > 0 ? savedPayMode_ : keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode"));
    FindComponent("P2")->SetVisible(mode == static_cast<std::int64_t>(core::PayMode::Cheque));
    FindComponent("P3")->SetVisible(mode == static_cast<std::int64_t>(core::PayMode::Card));
}

void TTransCredits::showDate(const std::string& name, std::int32_t gregorian) {
    part<ui::Edit>(*this, "x" + name).SetText(dateText(gregorian));
    part<ui::Edit>(*this, "x" + name + "H")
        .SetText(gregorian > 0 ? dateText(library::ConvertIntDate(gregorian)) : std::string());
}

// A date typed in either calendar shows in both; one that does not read as a date blanks
// its twin, and the save refuses it in its turn.
void TTransCredits::dateTyped(const std::string& name, bool hijri) {
    const std::string twin = "x" + name + (hijri ? "" : "H");
    const std::int32_t gregorian =
        typedDate(part<ui::Edit>(*this, "x" + name + (hijri ? "H" : "")).Text());
    if (gregorian == 0) return part<ui::Edit>(*this, twin).SetText("");
    showDate(name, gregorian);
}

void TTransCredits::pickDate(const std::string& name, bool hijri) {
    if (saved_ > 0) return;  // a saved receipt keeps its dates
    ui::FormHandle<TTransCredits> self(*this);
    core::PickDate(
        [self, name](int result, core::TTUniFormCalendar& dialog) {
            auto* form = self.get();
            if (!form || form->saved_ > 0 || result != ui::mrOk || dialog.SelectedDate == 0) {
                return;
            }
            const std::int32_t d = dialog.SelectedDate;
            form->showDate(name, library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d);
        },
        hijri, FindComponent("x" + name + (hijri ? "H" : "")));
}

void TTransCredits::pickRemark() {
    const std::string text = part<ui::ComboBox>(*this, "cmdbRemarks").Text();
    if (!text.empty()) part<ui::Edit>(*this, "xRemarks").SetText(text);
}

// A saved receipt as stored; its panel of payment shown but closed, the remark open unless
// the receipt is cancelled.
void TTransCredits::showSaved() {
    const auto& m = core::UniMainModule();
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(
            "SELECT v.Trans_Date, v.Cust_id, v.Contract_id, v.Credits, v.Pay_mode, v.Check_id, "
            "v.Check_bank, v.Check_date, v.Card_type, v.Remarks, v.Deleted, c.Cust_name "
            "FROM Vouchers v LEFT JOIN Customers c ON c.Branch_id = v.Branch_id AND "
            "c.Cust_id = v.Cust_id "
            "WHERE v.Branch_id = ? AND v.Trans_type = 0 AND v.Trans_id = ?",
            {m.BranchID, static_cast<long long>(saved_)});
    });
    if (rows.rows.empty()) return showNew();
    const auto& r = rows.rows.front();
    auto text = [](const db::Value& v) { return v.isNull() ? std::string() : v.asText(); };
    auto number = [](const db::Value& v) -> std::int64_t { return v.isNull() ? 0 : v.asInt(); };
    savedCustomer_ = number(r[1]);
    savedContract_ = number(r[2]);
    savedPayMode_ = number(r[4]);
    cancelled_ = number(r[10]) != 0;
    savedRemarks_ = text(r[9]);

    for (const char* p : {"P1", "P2", "P3"}) FindComponent(p)->SetEnabled(false);
    FindComponent("P4")->SetEnabled(!cancelled_);
    FindComponent("cmdbCustomers")->SetVisible(false);
    auto& name = part<ui::Label>(*this, "xCustName");
    name.SetVisible(true);
    name.SetCaption(text(r[11]));
    part<ui::Label>(*this, "xTrans_id").SetCaption(std::to_string(saved_));
    part<ui::Label>(*this, "xCust_id").SetCaption(std::to_string(savedCustomer_));
    showDate("Trans_Date", static_cast<std::int32_t>(number(r[0])));
    {
        auto& contract = part<ui::ComboBox>(*this, "cmdb_Rate_id");
        contract.SetItems({std::to_string(savedContract_)}, {std::to_string(savedContract_)});
        contract.SetItemIndex(0);
    }
    part<ui::Edit>(*this, "xCredits").SetText(r[3].isNull() ? "" : r[3].asMoney().toString());
    selectKey(part<ui::ComboBox>(*this, "cmdb_Pay_mode"), savedPayMode_);
    const bool card = savedPayMode_ == static_cast<std::int64_t>(core::PayMode::Card);
    // Only the masked number was kept for a card.
    part<ui::Edit>(*this, card ? "xCard_id" : "xCheck_id").SetText(text(r[5]));
    part<ui::Edit>(*this, card ? "xCheck_id" : "xCard_id").SetText("");
    part<ui::Edit>(*this, "xCheck_bank").SetText(card ? "" : text(r[6]));
    const auto checkDate = static_cast<std::int32_t>(number(r[7]));
    showDate(card ? "Expire_date" : "Check_date", checkDate);
    showDate(card ? "Check_date" : "Expire_date", 0);
    selectKey(part<ui::ComboBox>(*this, "cmdb_Card_type"), card ? number(r[8]) : -1);
    part<ui::Edit>(*this, "xRemarks").SetText(savedRemarks_);
    showBalances();
    showPayPanels();
}

void TTransCredits::save() {
    auto& m = core::UniMainModule();
    core::RequireRight(kScreenKey, saved_ > 0 ? core::ScreenRight::Edit : core::ScreenRight::Add);
    const std::string remarks = part<ui::Edit>(*this, "xRemarks").Text();
    if (saved_ > 0) {
        if (cancelled_) return;
        bool stored = false;
        core::RunOperation(kScreenKey, [&] {
            stored = withConnection([&](db::Connection& c) {
                return SaveReceiptRemarks(c, m.BranchID, saved_, remarks, english());
            });
        });
        showSaved();
        return;
    }

    core::Voucher v;
    v.Branch_id = m.BranchID;
    v.Trans_Date = typedDate(part<ui::Edit>(*this, "xTrans_Date").Text());
    v.Cust_id = selectedCustomer();
    v.Contract_id = selectedContract();
    // An amount that does not read as one is no amount: the checks refuse it in their turn.
    v.Credits = core::ParseAmount(part<ui::Edit>(*this, "xCredits").Text()).value_or(Money{});
    v.Pay_mode = static_cast<core::PayMode>(keyOf(part<ui::ComboBox>(*this, "cmdb_Pay_mode")));
    if (v.Pay_mode == core::PayMode::Cheque) {
        v.Check_id = part<ui::Edit>(*this, "xCheck_id").Text();
        v.Check_bank = part<ui::Edit>(*this, "xCheck_bank").Text();
        v.Check_date = typedDate(part<ui::Edit>(*this, "xCheck_date").Text());
    } else if (v.Pay_mode == core::PayMode::Card) {
        v.Check_id = part<ui::Edit>(*this, "xCard_id").Text();
        v.Card_type = static_cast<std::int32_t>(keyOf(part<ui::ComboBox>(*this, "cmdb_Card_type")));
        v.Check_date = typedDate(part<ui::Edit>(*this, "xExpire_date").Text());
    }
    v.Remarks = remarks;
    v.User_id = m.UserInfo.User_id;

    ReceiptSaveResult result;
    core::RunOperation(kScreenKey, [&] {
        result = withConnection([&](db::Connection& c) { return SaveReceipt(c, v, english()); });
    });
    if (result.Saved) {
        saved_ = result.Saved->Number;
        showSaved();
        return;
    }
    if (result.Refusal.Message == 0) return;  // the boundary has told the failure
    showBalances();
    core::ShowMessageAbort(refusalText(*this, result.Refusal.Message, result.Refusal.OutDate));
}

void TTransCredits::cancel() {
    if (saved_ == 0) return SetModalResult(ui::mrCancel);
    part<ui::Edit>(*this, "xRemarks").SetText(savedRemarks_);
}

// ---- openers ----

namespace {

core::ScreenOpener receiptOpener() {
    return {TTransCredits::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message};
}

void openReceipt(std::int64_t number, std::int64_t contract, std::int64_t customer,
                 std::function<void()> closed = {}) {
    std::function<void(TTransCredits&, int)> done;
    if (closed) done = [closed = std::move(closed)](TTransCredits&, int) { closed(); };
    core::OpenModal<TTransCredits>(
        receiptOpener(),
        [=](TTransCredits& form) {
            form.VoucherID = number;
            form.ContractID = contract;
            form.CustomerID = customer;
            form.OpenData();
        },
        std::move(done));
}

}  // namespace

void CreditsAdvice_RunByContract() {
    if (!core::MayOpenScreen(receiptOpener())) return;
    rental::SelectContract(
        [](rental::TContractSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedContract != 0) {
                openReceipt(0, picker.SelectedContract, 0);
            }
        },
        0, rental::ContractPick::BalanceDue, true);
}

void CreditsAdvice_RunByCustomer() {
    if (!core::MayOpenScreen(receiptOpener())) return;
    rental::SelectCustomerByBalance(
        [](rental::TCustSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedCustomer != 0) {
                openReceipt(0, 0, picker.SelectedCustomer);
            }
        },
        0, rental::CustomerPick::Debtors);
}

void CreditsAdvice_RunForContract(std::int64_t contract, std::function<void()> closed) {
    if (contract == 0) return;
    openReceipt(0, contract, 0, std::move(closed));
}

void CreditsAdvice_Open(std::int64_t number) {
    openReceipt(number, 0, 0);
}

}  // namespace velmora::accounts
