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
    core::Voucher v = settlement;
    v.Trans_type = core::VoucherType::Leveling;
    // It moves no money: no method, no cheque, no card.
    v.Pay_mode = core::PayMode::Cash;
    v.Check_id.clear();
    v.Check_bank.clear();
    v.Check_date = 0;
    v.Card_type = 0;
    return SaveCheckedVoucher(conn, v, Check, [&](db::Connection& c, const core::Voucher& saved) {
        RememberListText(c, "LAdjust", saved.Remarks, english);
    });
}

// ---- the screen ----

namespace {

using core::BiText;
using namespace voucher_screen;

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TTransSettle::kBeforeContract, "تاريخ السند غير صحيح. يجب ألا يسبق تاريخ التأجير (@).",
     "Illegal voucher date. This date must not come before contract date (@)."},
    {TTransSettle::kBadCustomer, "رقم العميل غير صحيح.", "Incorrect customer number."},
    {TTransSettle::kBadContract, "رقم عقد الإيجار غير صحيح.", "Incorrect contract number."},
    {TTransSettle::kBadCredits, "المبلغ الدائن غير صحيح.", "Incorrect amount of credits."},
    {TTransSettle::kBadDebits, "المبلغ المدين غير صحيح.", "Incorrect amount of debits."},
    {TTransSettle::kNoAmount, "يجب إدخال المبلغ الدائن أو المبلغ المدين.",
     "Credits or debits must be entered."},
    {TTransSettle::kNoRemarks, "من فضلك أدخل الملاحظات.", "Pleae enter [remarks]."},
};

}  // namespace

TTransSettle::TTransSettle() : core::ScreenForm("TransSettle") {
    build();
}

void TTransSettle::build() {
    SetCaption(BiText("  حركة تسوية", "  Settlement"));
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
    label(p1, "xTrans_id", "رقم السند", "Voucher no.");
    for (bool hijri : {false, true}) {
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
    auto& custRow =
        core::Labelled(p1, "Cust", "العميل", "Customer").Add<ui::Panel>("pnlCust", ui::Layout::Row);
    custRow.Add<ui::ComboBox>("cmdbCustomers").OnChange = [this] { customerChanged(); };
    custRow.Add<ui::Label>("xCustName");
    label(p1, "xCust_id", "رقم العميل", "Customer no.");
    core::Labelled(p1, "cmdb_Rate_id", "عقد الإيجار", "Contract")
        .Add<ui::ComboBox>("cmdb_Rate_id")
        .OnChange = [this] { showBalances(); };
    edit(p1, "xCredits", "الدائن (له)", "Credits", 20);
    edit(p1, "xDebits", "المدين (عليه)", "Debits", 20);
    label(p1, "xCustBal", "رصيد العميل", "Customer balance");
    label(p1, "xContractBal", "رصيد العقد", "Contract balance");
    core::Labelled(p1, "cmdbRemarks", "بنود التسويات", "Remembered remarks")
        .Add<ui::ComboBox>("cmdbRemarks")
        .OnChange = [this] {
        const std::string text = part<ui::ComboBox>(*this, "cmdbRemarks").Text();
        if (!text.empty()) part<ui::Edit>(*this, "xRemarks").SetText(text);
    };
    edit(p1, "xRemarks", "ملاحظات", "Remarks", 100);

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btnSave_db1", BiText("تخزين", "Save")).OnClick = [this] { save(); };
    nav.Add<ui::Button>("btnCancel_db1", BiText("إهمال", "Cancel")).OnClick = [this] { cancel(); };
    nav.Add<ui::Button>("btnPrint_db1", BiText("طباعة", "Print")).OnClick = [this] {
        if (saved_ > 0) reports::PrintSettlement(core::UniMainModule().BranchID, saved_);
    };
    nav.Add<ui::Button>("btnDesign", BiText("تصميم", "Design")).SetVisible(false);
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };
    core::PrepareForm(*this);
}

void TTransSettle::OpenData() {
    saved_ = 0;
    fillRemarks(part<ui::ComboBox>(*this, "cmdbRemarks"), "LAdjust");
    if (VoucherID > 0) {
        const auto& m = core::UniMainModule();
        const auto found = withConnection([&](db::Connection& c) {
            return c
                .query(
                    "SELECT COUNT(*) FROM Vouchers WHERE Branch_id = ? AND Trans_type = 2 AND "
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

void TTransSettle::showNew() {
    const auto& m = core::UniMainModule();
    FindComponent("P1")->SetEnabled(true);
    FindComponent("cmdbCustomers")->SetVisible(true);
    FindComponent("xCustName")->SetVisible(false);
    part<ui::Label>(*this, "xTrans_id").SetCaption("");
    showDate(core::TodayIntDate());
    for (const char* e : {"xCredits", "xDebits", "xRemarks"}) part<ui::Edit>(*this, e).SetText("");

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
}

// The branch's debtors, as on the receipt.
void TTransSettle::fillCustomers() {
    voucher_screen::fillCustomers(part<ui::ComboBox>(*this, "cmdbCustomers"),
                                  core::UniMainModule().BranchID, "Debits > Credits", CustomerID,
                                  ContractID);
}

void TTransSettle::fillContracts() {
    voucher_screen::fillContracts(part<ui::ComboBox>(*this, "cmdb_Rate_id"),
                                  core::UniMainModule().BranchID, selectedCustomer());
}

void TTransSettle::customerChanged() {
    const std::int64_t customer = selectedCustomer();
    part<ui::Label>(*this, "xCust_id").SetCaption(customer > 0 ? std::to_string(customer) : "");
    fillContracts();
    showBalances();
}

std::int64_t TTransSettle::selectedCustomer() const {
    if (saved_ > 0) return savedCustomer_;
    return keyOf(part<ui::ComboBox>(const_cast<TTransSettle&>(*this), "cmdbCustomers"));
}

std::int64_t TTransSettle::selectedContract() const {
    if (saved_ > 0) return savedContract_;
    return keyOf(part<ui::ComboBox>(const_cast<TTransSettle&>(*this), "cmdb_Rate_id"));
}

void TTransSettle::showBalances() {
    auto& m = core::UniMainModule();
    const std::int64_t customer = selectedCustomer();
    const std::int64_t contract = selectedContract();
    part<ui::Label>(*this, "xCustBal")
        .SetCaption(customer > 0 ? m.CustomerBalanceText(m.BranchID, english(), customer) : "");
    part<ui::Label>(*this, "xContractBal")
        .SetCaption(contract > 0 ? m.ContractBalanceText(contract, m.BranchID, english()) : "");
}

void TTransSettle::showDate(std::int32_t gregorian) {
    part<ui::Edit>(*this, "xTrans_Date").SetText(dateText(gregorian));
    part<ui::Edit>(*this, "xTrans_DateH")
        .SetText(gregorian > 0 ? dateText(library::ConvertIntDate(gregorian)) : std::string());
}

void TTransSettle::dateTyped(bool hijri) {
    const std::int32_t gregorian =
        typedDate(part<ui::Edit>(*this, hijri ? "xTrans_DateH" : "xTrans_Date").Text());
    if (gregorian == 0) {
        return part<ui::Edit>(*this, hijri ? "xTrans_Date" : "xTrans_DateH").SetText("");
    }
    showDate(gregorian);
}

void TTransSettle::pickDate(bool hijri) {
    if (saved_ > 0) return;
    ui::FormHandle<TTransSettle> self(*this);
    core::PickDate(
        [self](int result, core::TTUniFormCalendar& dialog) {
            auto* form = self.get();
            if (!form || form->saved_ > 0 || result != ui::mrOk || dialog.SelectedDate == 0) {
                return;
            }
            const std::int32_t d = dialog.SelectedDate;
            form->showDate(library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d);
        },
        hijri, FindComponent(hijri ? "xTrans_DateH" : "xTrans_Date"));
}

// A saved settlement as stored; nothing of it changes here.
void TTransSettle::showSaved() {
    const auto& m = core::UniMainModule();
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(
            "SELECT v.Trans_Date, v.Cust_id, v.Contract_id, v.Credits, v.Debits, v.Remarks, "
            "c.Cust_name FROM Vouchers v LEFT JOIN Customers c ON c.Branch_id = v.Branch_id AND "
            "c.Cust_id = v.Cust_id "
            "WHERE v.Branch_id = ? AND v.Trans_type = 2 AND v.Trans_id = ?",
            {m.BranchID, static_cast<long long>(saved_)});
    });
    if (rows.rows.empty()) return showNew();
    const auto& r = rows.rows.front();
    auto text = [](const db::Value& v) { return v.isNull() ? std::string() : v.asText(); };
    auto number = [](const db::Value& v) -> std::int64_t { return v.isNull() ? 0 : v.asInt(); };
    auto money = [](const db::Value& v) {
        return v.isNull() ? std::string() : v.asMoney().toString();
    };
    savedCustomer_ = number(r[1]);
    savedContract_ = number(r[2]);

    FindComponent("P1")->SetEnabled(false);
    FindComponent("cmdbCustomers")->SetVisible(false);
    auto& name = part<ui::Label>(*this, "xCustName");
    name.SetVisible(true);
    name.SetCaption(text(r[6]));
    part<ui::Label>(*this, "xTrans_id").SetCaption(std::to_string(saved_));
    part<ui::Label>(*this, "xCust_id").SetCaption(std::to_string(savedCustomer_));
    showDate(static_cast<std::int32_t>(number(r[0])));
    {
        auto& contract = part<ui::ComboBox>(*this, "cmdb_Rate_id");
        contract.SetItems({std::to_string(savedContract_)}, {std::to_string(savedContract_)});
        contract.SetItemIndex(0);
    }
    part<ui::Edit>(*this, "xCredits").SetText(money(r[3]));
    part<ui::Edit>(*this, "xDebits").SetText(money(r[4]));
    part<ui::Edit>(*this, "xRemarks").SetText(text(r[5]));
    showBalances();
}

void TTransSettle::save() {
    auto& m = core::UniMainModule();
    core::RequireRight(kScreenKey, saved_ > 0 ? core::ScreenRight::Edit : core::ScreenRight::Add);
    if (saved_ > 0) return;  // a saved settlement cannot be changed here

    core::Voucher v;
    v.Branch_id = m.BranchID;
    v.Trans_Date = typedDate(part<ui::Edit>(*this, "xTrans_Date").Text());
    v.Cust_id = selectedCustomer();
    v.Contract_id = selectedContract();
    // A blank amount is 0; one that does not read as an amount is refused as below 0.
    auto amount = [this](const char* name) {
        const std::string typed = part<ui::Edit>(*this, name).Text();
        if (text::Trim(typed).empty()) return Money{};
        return core::ParseAmount(typed).value_or(Money::parseOrThrow("-1"));
    };
    v.Credits = amount("xCredits");
    v.Debits = amount("xDebits");
    v.Remarks = part<ui::Edit>(*this, "xRemarks").Text();
    v.User_id = m.UserInfo.User_id;

    VoucherSaveResult result;
    core::RunOperation(kScreenKey, [&] {
        result = withConnection([&](db::Connection& c) { return SaveSettlement(c, v, english()); });
    });
    if (result.Saved) {
        saved_ = result.Saved->Number;
        fillRemarks(part<ui::ComboBox>(*this, "cmdbRemarks"), "LAdjust");
        showSaved();
        return;
    }
    if (result.Refusal.Message == 0) return;  // the boundary has told the failure
    showBalances();
    core::ShowMessageAbort(refusalText(*this, result.Refusal.Message, result.Refusal.OutDate));
}

void TTransSettle::cancel() {
    if (saved_ == 0) SetModalResult(ui::mrCancel);
}

// ---- openers ----

namespace {

core::ScreenOpener settleOpener() {
    return {TTransSettle::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message};
}

void openSettle(std::int64_t number, std::int64_t contract, std::int64_t customer) {
    core::OpenModal<TTransSettle>(settleOpener(), [=](TTransSettle& form) {
        form.VoucherID = number;
        form.ContractID = contract;
        form.CustomerID = customer;
        form.OpenData();
    });
}

}  // namespace

void Settlement_RunByContract() {
    if (!core::MayOpenScreen(settleOpener())) return;
    rental::SelectContract(
        [](rental::TContractSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedContract != 0) {
                openSettle(0, picker.SelectedContract, 0);
            }
        },
        0, rental::ContractPick::BalanceDue, true);
}

void Settlement_RunByCustomer() {
    if (!core::MayOpenScreen(settleOpener())) return;
    rental::SelectCustomerByBalance(
        [](rental::TCustSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedCustomer != 0) {
                openSettle(0, 0, picker.SelectedCustomer);
            }
        },
        0, rental::CustomerPick::AnyBalance);
}

void Settlement_Open(std::int64_t number) {
    openSettle(number, 0, 0);
}

}  // namespace velmora::accounts
