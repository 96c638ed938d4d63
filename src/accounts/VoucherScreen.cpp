/*
 * Builds, fills and saves the form shared by the voucher screens on a customer's contract. A
 * derived form lays out its fields with the add helpers, which name the controls that later code
 * looks up, and OpenData then shows a new voucher or a stored one. saved_ separates those two
 * states: while it is 0 the customer and contract come from the boxes, afterwards from values read
 * back with the voucher. Saving gathers the typed fields into a core::Voucher, hands it to the
 * derived form's saveNew, and on success shows the row again as stored.
 */
#include "accounts/VoucherScreen.h"

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::accounts {

using core::BiText;
using namespace voucher_screen;

// Adds no controls itself. The derived form must build them before OpenData, because the shared
// code dereferences what it looks up by name, such as cmdbCustomers, xTrans_id and xRemarks.
TVoucherScreen::TVoucherScreen(std::string formName, Kind kind)
    : core::ScreenForm(std::move(formName)), kind_(std::move(kind)) {}

void TVoucherScreen::readMessages(std::vector<library::MsgHolderItemRec> own, bool cheques) {
    // The "@" is a placeholder that refusalText replaces with the hand-over date, so a reworded
    // text has to keep it in both languages.
    std::vector<library::MsgHolderItemRec> items = {
        {kBeforeContract, "تاريخ السند غير صحيح. يجب ألا يسبق تاريخ التأجير (@).",
         "Illegal voucher date. This date must not come before contract date (@)."},
        {kBadCustomer, "رقم العميل غير صحيح.", "Incorrect customer number."},
        {kBadContract, "رقم عقد الإيجار غير صحيح.", "Incorrect contract number."},
    };
    if (cheques) {
        items.insert(items.end(),
                     {
                         {6, "رقم الشيك غير صحيح.", "Incorrect check number."},
                         {7, "تاريخ الشيك غير صحيح. يجب ألا يسبق تاريخ التأجير (@).",
                          "Illegal check date. This date must not come before contract date (@)."},
                         {8, "يجب إدخال إسم البنك.", "Bank name must be entered."},
                     });
    }
    items.insert(items.end(), own.begin(), own.end());
    MessageHolder("Fx").ReadItems(items);
}

// ---- building ----

ui::Edit& TVoucherScreen::addEdit(ui::Panel& grid, const char* name, const std::string& ar,
                                  const std::string& en, int maxLength) {
    auto& e = core::Labelled(grid, name, ar, en).Add<ui::Edit>(name);
    if (maxLength > 0) e.SetMaxLength(maxLength);
    return e;
}

ui::Label& TVoucherScreen::addLabel(ui::Panel& grid, const char* name, const std::string& ar,
                                    const std::string& en) {
    return core::Labelled(grid, name, ar, en).Add<ui::Label>(name);
}

void TVoucherScreen::addDate(ui::Panel& grid, const std::string& name, const std::string& field,
                             const std::string& ar, const std::string& en) {
    for (bool hijri : {false, true}) {
        // For Trans_Date the first pass makes xTrans_Date and the second xTrans_DateH. showDate,
        // dateTyped and pickDate rebuild these names, so prefix and suffix must stay the same in
        // all of them.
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
}

void TVoucherScreen::addParty(ui::Panel& grid, const std::string& dateField) {
    addLabel(grid, "xTrans_id", "رقم السند", "Voucher no.");
    addDate(grid, "Trans_Date", dateField, "التاريخ", "Date");
    auto& custRow = core::Labelled(grid, "Cust", "العميل", "Customer")
                        .Add<ui::Panel>("pnlCust", ui::Layout::Row);
    // The box and xCustName share one row and take turns: showNew shows the box, showSaved the
    // name.
    custRow.Add<ui::ComboBox>("cmdbCustomers").OnChange = [this] { customerChanged(); };
    custRow.Add<ui::Label>("xCustName");
    addLabel(grid, "xCust_id", "رقم العميل", "Customer no.");
    core::Labelled(grid, "cmdb_Rate_id", "عقد الإيجار", "Contract")
        .Add<ui::ComboBox>("cmdb_Rate_id")
        .OnChange = [this] { showBalances(); };
}

void TVoucherScreen::addPayMode(ui::Panel& grid) {
    core::Labelled(grid, "cmdb_Pay_mode", "طريقة الدفع", "Payment method")
        .Add<ui::ComboBox>("cmdb_Pay_mode")
        .OnChange = [this] { showPayPanels(); };
}

void TVoucherScreen::addChequePanel() {
    auto& p2 = fields(*this, "P2");
    addEdit(p2, "xCheck_id", "رقم الشيك", "Check no.", 20);
    addEdit(p2, "xCheck_bank", "إسم البنك", "Bank name", 50);
    addDate(p2, "Check_date", "Check_date", "تاريخ الشيك", "Check date");
}

void TVoucherScreen::addBalances(ui::Panel& grid) {
    addLabel(grid, "xCustBal", "رصيد العميل", "Customer balance");
    addLabel(grid, "xContractBal", "رصيد العقد", "Contract balance");
}

void TVoucherScreen::addRemarks(ui::Panel& grid, const std::string& ar, const std::string& en) {
    core::Labelled(grid, "cmdbRemarks", ar, en).Add<ui::ComboBox>("cmdbRemarks").OnChange = [this] {
        // The remembered text is copied into xRemarks, the box that save reads, where it can still
        // be edited. An empty choice leaves the typed text alone.
        const std::string text = part<ui::ComboBox>(*this, "cmdbRemarks").Text();
        if (!text.empty()) part<ui::Edit>(*this, "xRemarks").SetText(text);
    };
    addEdit(grid, "xRemarks", "ملاحظات", "Remarks", 100);
}

void TVoucherScreen::addNavigation() {
    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btnSave_db1", BiText("تخزين", "Save")).OnClick = [this] { save(); };
    nav.Add<ui::Button>("btnCancel_db1", BiText("إهمال", "Cancel")).OnClick = [this] { cancel(); };
    // Only a saved voucher has a slip; a browser is offered no template designer.
    nav.Add<ui::Button>("btnPrint_db1", BiText("طباعة", "Print")).OnClick = [this] {
        if (saved_ > 0) kind_.Print(core::UniMainModule().BranchID, saved_);
    };
    nav.Add<ui::Button>("btnDesign", BiText("تصميم", "Design")).SetVisible(false);
    // Closing gives mrOk even when a new voucher was never saved; SavedNumber is what tells the
    // two cases apart.
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };
}

// ---- showing ----

void TVoucherScreen::OpenData() {
    // Reset before anything is shown, because selectedCustomer and selectedContract answer from
    // the saved values once saved_ is above 0. A VoucherID that names no voucher of this type in
    // the branch leaves it 0 and falls through to showNew.
    saved_ = 0;
    cancelled_ = false;
    fillLists();
    fillRemarks(part<ui::ComboBox>(*this, "cmdbRemarks"), kind_.RemarksTable);
    if (VoucherID > 0) {
        const auto& m = core::UniMainModule();
        if (withConnection([&](db::Connection& c) {
                return core::VoucherExists(c, m.BranchID, kind_.Type, VoucherID);
            })) {
            saved_ = VoucherID;
            return showSaved();
        }
    }
    showNew();
}

void TVoucherScreen::showNew() {
    const auto& m = core::UniMainModule();
    for (const char* p : kind_.Panels) FindComponent(p)->SetEnabled(true);
    if (kind_.RemarkPanel) FindComponent(kind_.RemarkPanel)->SetEnabled(true);
    FindComponent("cmdbCustomers")->SetVisible(true);
    FindComponent("xCustName")->SetVisible(false);
    part<ui::Label>(*this, "xTrans_id").SetCaption("");
    showDate("Trans_Date", core::TodayIntDate());
    part<ui::Edit>(*this, "xRemarks").SetText("");
    clearNew();

    // Opened for a contract, the form shows its customer with it; for a customer, no contract.
    std::int64_t customer = CustomerID;
    std::int64_t contract = 0;
    // A given CustomerID wins, and no contract is then chosen. With CustomerID 0 and ContractID 57
    // owned by customer 12, customer becomes 12 and contract 57; if the branch has no such
    // contract, both end up 0.
    if (customer <= 0) {
        customer = contractCustomer(m.BranchID, ContractID);
        if (customer > 0) contract = ContractID;
    }
    fillCustomers();
    selectKey(part<ui::ComboBox>(*this, "cmdbCustomers"), customer);
    // The order matters: selectKey can pick only a listed customer, fillContracts builds its list
    // from that pick, and only then can the contract be selected.
    fillContracts();
    selectKey(part<ui::ComboBox>(*this, "cmdb_Rate_id"), contract);
    part<ui::Label>(*this, "xCust_id").SetCaption(customer > 0 ? std::to_string(customer) : "");
    showBalances();
    showPayPanels();
}

void TVoucherScreen::showSaved() {
    const auto& m = core::UniMainModule();
    const auto rows = withConnection([&](db::Connection& c) {
        // The values are read by position below, r[0] to r[12], so a column added in the middle
        // shifts those after it. The LEFT JOIN keeps a voucher without a matching customer row,
        // with an empty name.
        return c.query(
            "SELECT v.Trans_Date, v.Cust_id, v.Contract_id, v.Credits, v.Debits, v.Pay_mode, "
            "v.Check_id, v.Check_bank, v.Check_date, v.Card_type, v.Remarks, v.Deleted, "
            "c.Cust_name FROM Vouchers v LEFT JOIN Customers c ON c.Branch_id = v.Branch_id AND "
            "c.Cust_id = v.Cust_id "
            "WHERE v.Branch_id = ? AND v.Trans_type = ? AND v.Trans_id = ?",
            {m.BranchID, static_cast<std::int32_t>(kind_.Type), static_cast<long long>(saved_)});
    });
    if (rows.rows.empty()) return showNew();
    const auto& r = rows.rows.front();
    // NULL becomes an empty text or 0, so showStored never has to deal with it.
    auto text = [](const db::Value& v) { return v.isNull() ? std::string() : v.asText(); };
    auto number = [](const db::Value& v) -> std::int64_t { return v.isNull() ? 0 : v.asInt(); };
    auto money = [](const db::Value& v) {
        return v.isNull() ? std::string() : v.asMoney().toString();
    };
    StoredVoucher s;
    s.Trans_Date = static_cast<std::int32_t>(number(r[0]));
    s.Cust_id = number(r[1]);
    s.Contract_id = number(r[2]);
    s.Credits = money(r[3]);
    s.Debits = money(r[4]);
    s.Pay_mode = number(r[5]);
    s.Check_id = text(r[6]);
    s.Check_bank = text(r[7]);
    s.Check_date = static_cast<std::int32_t>(number(r[8]));
    s.Card_type = number(r[9]);
    s.Remarks = text(r[10]);
    s.Cancelled = number(r[11]) != 0;
    s.Cust_name = text(r[12]);

    // Set before the display calls below: showBalances takes the customer and contract from here,
    // and cancel restores the remark from savedRemarks_.
    savedCustomer_ = s.Cust_id;
    savedContract_ = s.Contract_id;
    savedPayMode_ = s.Pay_mode;
    cancelled_ = s.Cancelled;
    savedRemarks_ = s.Remarks;

    for (const char* p : kind_.Panels) FindComponent(p)->SetEnabled(false);
    // Done after the loop so that it has the last word should the remark panel also be among
    // Panels.
    if (kind_.RemarkPanel) FindComponent(kind_.RemarkPanel)->SetEnabled(!cancelled_);
    FindComponent("cmdbCustomers")->SetVisible(false);
    auto& name = part<ui::Label>(*this, "xCustName");
    name.SetVisible(true);
    name.SetCaption(s.Cust_name);
    part<ui::Label>(*this, "xTrans_id").SetCaption(std::to_string(saved_));
    part<ui::Label>(*this, "xCust_id").SetCaption(std::to_string(savedCustomer_));
    showDate("Trans_Date", s.Trans_Date);
    {
        auto& contract = part<ui::ComboBox>(*this, "cmdb_Rate_id");
        // The stored contract becomes the one item, text and key alike, for example "57".
        // fillContracts lists only live contracts, so a voucher on a deleted one could not be
        // shown from its list.
        contract.SetItems({std::to_string(savedContract_)}, {std::to_string(savedContract_)});
        contract.SetItemIndex(0);
    }
    showStored(s);
    part<ui::Edit>(*this, "xRemarks").SetText(savedRemarks_);
    showBalances();
    showPayPanels();
}

// The branch's customers the screen is for, and the customer handed over even when he is
// not one of them, so that the form shows whom it was opened for (the save then decides).
void TVoucherScreen::fillCustomers() {
    // The qualifier is needed, as this member hides the free function of the same name.
    voucher_screen::fillCustomers(part<ui::ComboBox>(*this, "cmdbCustomers"),
                                  core::UniMainModule().BranchID, kind_.CustomersBalance,
                                  CustomerID, ContractID);
}

void TVoucherScreen::fillContracts() {
    voucher_screen::fillContracts(part<ui::ComboBox>(*this, "cmdb_Rate_id"),
                                  core::UniMainModule().BranchID, selectedCustomer());
}

void TVoucherScreen::customerChanged() {
    const std::int64_t customer = selectedCustomer();
    part<ui::Label>(*this, "xCust_id").SetCaption(customer > 0 ? std::to_string(customer) : "");
    // The refill leaves no contract chosen, so the contract balance goes blank until one is
    // picked.
    fillContracts();
    showBalances();
}

// Gives 0 when no customer is chosen. The const_cast is there because part takes a non-const form;
// the box is only read.
std::int64_t TVoucherScreen::selectedCustomer() const {
    if (saved_ > 0) return savedCustomer_;
    return keyOf(part<ui::ComboBox>(const_cast<TVoucherScreen&>(*this), "cmdbCustomers"));
}

std::int64_t TVoucherScreen::selectedContract() const {
    if (saved_ > 0) return savedContract_;
    return keyOf(part<ui::ComboBox>(const_cast<TVoucherScreen&>(*this), "cmdb_Rate_id"));
}

void TVoucherScreen::showBalances() {
    auto& m = core::UniMainModule();
    const std::int64_t customer = selectedCustomer();
    const std::int64_t contract = selectedContract();
    part<ui::Label>(*this, "xCustBal")
        .SetCaption(customer > 0 ? m.CustomerBalanceText(m.BranchID, english(), customer) : "");
    part<ui::Label>(*this, "xContractBal")
        .SetCaption(contract > 0 ? m.ContractBalanceText(contract, m.BranchID, english()) : "");
}

// ---- dates ----

void TVoucherScreen::showDate(const std::string& name, std::int32_t gregorian) {
    // Expects a Gregorian yyyymmdd such as 20240315. A value of 0 blanks both boxes and is kept
    // from reaching ConvertIntDate.
    part<ui::Edit>(*this, "x" + name).SetText(dateText(gregorian));
    part<ui::Edit>(*this, "x" + name + "H")
        .SetText(gregorian > 0 ? dateText(library::ConvertIntDate(gregorian)) : std::string());
}

// A date typed in either calendar shows in both; one that does not read as a date blanks
// its twin, and the save refuses it in its turn.
void TVoucherScreen::dateTyped(const std::string& name, bool hijri) {
    // hijri tells which box was typed in, and twin is the other one. typedDate judges the calendar
    // by the date itself, so a Hijri date typed in the Gregorian box is accepted too, and showDate
    // then rewrites both boxes, each in its own calendar.
    const std::string twin = "x" + name + (hijri ? "" : "H");
    const std::int32_t gregorian =
        typedDate(part<ui::Edit>(*this, "x" + name + (hijri ? "H" : "")).Text());
    if (gregorian == 0) return part<ui::Edit>(*this, twin).SetText("");
    showDate(name, gregorian);
}

void TVoucherScreen::pickDate(const std::string& name, bool hijri) {
    if (saved_ > 0) return;  // a saved voucher keeps its dates
    // The calendar answers later, when the form may be gone, so the callback holds a handle rather
    // than this.
    ui::FormHandle<TVoucherScreen> self(*this);
    core::PickDate(
        [self, name](int result, core::TTUniFormCalendar& dialog) {
            auto* form = self.get();
            // saved_ is tested again because the voucher may have been saved while the calendar
            // was open.
            if (!form || form->saved_ > 0 || result != ui::mrOk || dialog.SelectedDate == 0) {
                return;
            }
            const std::int32_t d = dialog.SelectedDate;
            form->showDate(name, library::IsHijriIntDate(d) ? library::ConvertIntDate(d) : d);
        },
        hijri, FindComponent("x" + name + (hijri ? "H" : "")));
}

// ---- saving ----

void TVoucherScreen::readCheque(core::Voucher& v) {
    v.Check_id = part<ui::Edit>(*this, "xCheck_id").Text();
    v.Check_bank = part<ui::Edit>(*this, "xCheck_bank").Text();
    // Only the Gregorian box is read, as dateTyped and showDate keep its Hijri twin in step.
    v.Check_date = typedDate(part<ui::Edit>(*this, "xCheck_date").Text());
}

void TVoucherScreen::save() {
    auto& m = core::UniMainModule();
    // The right depends on the state: Add for a new voucher, Edit for the remark of a saved one.
    core::RequireRight(kind_.ScreenKey,
                       saved_ > 0 ? core::ScreenRight::Edit : core::ScreenRight::Add);
    const std::string remarks = part<ui::Edit>(*this, "xRemarks").Text();
    if (saved_ > 0) {
        if (cancelled_ || !kind_.RemarkPanel) return;
        core::RunOperation(kind_.ScreenKey, [&] {
            withConnection([&](db::Connection& c) { return saveRemarks(c, saved_, remarks); });
        });
        // Reads the row again, so the form and savedRemarks_ follow the database rather than the
        // typed text.
        showSaved();
        return;
    }

    core::Voucher v;
    v.Branch_id = m.BranchID;
    v.Trans_Date = typedDate(part<ui::Edit>(*this, "xTrans_Date").Text());
    v.Cust_id = selectedCustomer();
    v.Contract_id = selectedContract();
    readTyped(v);
    v.Remarks = remarks;
    v.User_id = m.UserInfo.User_id;

    VoucherSaveResult result;
    core::RunOperation(kind_.ScreenKey, [&] {
        result = withConnection([&](db::Connection& c) { return saveNew(c, v); });
    });
    // Three outcomes are told apart here: a saved number, a refusal with its message number, and
    // neither of them when the operation itself failed.
    if (result.Saved) {
        // Has to be set first, since showSaved queries by this number. From here on the form
        // counts as saved, so pressing Save again can only change the remark and does not insert a
        // second voucher.
        saved_ = result.Saved->Number;
        voucherSaved();
        showSaved();
        return;
    }
    if (result.Refusal.Message == 0) return;  // the boundary has told the failure
    // Refreshed before the message, so that the user reads the refusal beside current balances.
    showBalances();
    core::ShowMessageAbort(refusalText(*this, result.Refusal.Message, result.Refusal.OutDate));
}

void TVoucherScreen::cancel() {
    // A new voucher closes the form; a saved one stays open and only gets its stored remark back.
    if (saved_ == 0) return SetModalResult(ui::mrCancel);
    part<ui::Edit>(*this, "xRemarks").SetText(savedRemarks_);
}

}  // namespace velmora::accounts
