/*
 * Lists vouchers through one joined query and sends each row, or each item of the Add menu, to the
 * screen for its voucher type. The setup function hands the base class the query, the columns and
 * the messages; the constructor then hides the standard buttons this list does not use and wires
 * its own handlers. Go to and cancel work on the base's dataset, db, and finish by calling
 * RowChanged so that the labels under the grid match the row. A cancel also reopens the list,
 * because the database row has changed under it.
 */
#include "accounts/TransList.h"

#include <string>

#include "accounts/TransAsk.h"
#include "accounts/TransCredits.h"
#include "accounts/TransDebits.h"
#include "accounts/TransDeposit.h"
#include "accounts/TransDraw.h"
#include "accounts/TransListFilter.h"
#include "accounts/TransSettle.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "core/Vouchers.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"

namespace velmora::accounts {

using core::BiText;

namespace {

// CancelCurrent replaces @ with the type's name and $ with the voucher number, so both marks must
// stay in both languages of that text.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TTransList::kAlreadyCancelled, "هذا السند ملغي بالفعل.",
     "The specified voucher already deleted."},
    {TTransList::kSureCancel, "سيتم إلغاء @ رقم $.", "Attemp to delete @ number $."},
    {TTransList::kNotFound, "الحركة المحددة غير موجودة.", "The specified transaction not found."},
    {TTransList::kClosedContract, "هذا السند مرتبط بعقد مغلق لا يمكن حذفه.",
     "This voucher related to closed contract can't be delted."},
};

// Customers are numbered per branch: a voucher's customer is the one of its own branch.
constexpr const char* kBaseSelect =
    "Select Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id,"
    " LVType.Name_a As TransTypeA, LVType.Name_e As TransTypeE,"
    " Vouchers.Trans_Date, Vouchers.Trans_DateH, Vouchers.Debits, Vouchers.Credits,"
    " Customers.Cust_name, Vouchers.Cust_id, Vouchers.Contract_id, Vouchers.Remarks,"
    " Vouchers.Deleted, LPayMethod.Name_a As PayModeA, LPayMethod.Name_e As PayModeB"
    " From Vouchers"
    " Inner Join LVType On LVType.Item_id = Vouchers.Trans_type"
    " Left Join Customers On Customers.Branch_id = Vouchers.Branch_id"
    " And Customers.Cust_id = Vouchers.Cust_id"
    " Inner Join LPayMethod On LPayMethod.Item_id = Vouchers.Pay_mode";

// A missing or null amount gives an empty cell, while a stored 0 is still formatted and shown.
std::string moneyText(const library::DataSet& ds, const char* field) {
    const library::TField* f = ds.FindField(field);
    if (!f || f->IsNull()) return {};
    return f->AsMoney().format(2);
}

// The session language is read once, when the list is built. The date column's lambda captures rtl
// by value because it is called long after this function has returned. The key needs type and
// number together, since numbers are kept per branch and type; CancelCurrent finds its row again
// by the same three fields.
core::ListScreenSetup transListSetup() {
    const bool rtl = core::SessionRtl();
    return {
        .formName = TTransList::kFormName,
        .captionA = "  الحركات المالية",
        .captionE = "  Transactions",
        .baseSelect = kBaseSelect,
        .branchColumn = "Vouchers.Branch_id",
        .sorts = {{"", "", "Vouchers.Trans_Date Desc, Vouchers.Trans_type, Vouchers.Trans_id"}},
        .keyFields = "Branch_id;Trans_type;Trans_id",
        // Go to is the list's own (a type and a number); the field keeps its button.
        .goToField = "Trans_id",
        .columns =
            {
                {.field = "Voucherdate",
                 .caption = BiText("التاريخ", "Date"),
                 .width = 12,
                 .calc = [rtl](const library::DataSet& ds) -> std::string {
                     // The query has no Voucherdate column: the text is worked out from the
                     // integer Trans_Date, and a null date leaves the cell blank.
                     const library::TField* f = ds.FindField("Trans_Date");
                     if (!f || f->IsNull()) return {};
                     return core::IntDateToStrBi(static_cast<std::int32_t>(f->AsInteger()), rtl);
                 }},
                {.field = rtl ? "TransTypeA" : "TransTypeE",
                 .caption = BiText("النوع", "Type"),
                 .width = 14},
                {.field = "Trans_id", .caption = BiText("رقم الحركة", "Trans. no."), .width = 12},
                {.field = "Cust_name", .caption = BiText("العميل", "Customer")},
                {.field = rtl ? "PayModeA" : "PayModeB",
                 .caption = BiText("الطريقة", "Method"),
                 .width = 13},
                {.field = "CreditsText",
                 .caption = BiText("دائن", "Credits"),
                 .width = 12,
                 .calc = [](const library::DataSet& ds) { return moneyText(ds, "Credits"); }},
                {.field = "DebitsText",
                 .caption = BiText("مدين", "Debits"),
                 .width = 12,
                 .calc = [](const library::DataSet& ds) { return moneyText(ds, "Debits"); }},
            },
        .filter = true,
        .reopenOnActivate = false,
        .messages = kMessages,
        .goToNotFoundMessage = TTransList::kNotFound,
    };
}

}  // namespace

// Members are initialised in the order the header declares them, and that order matters:
// lblContract creates pnlDetails and lblRemarks then looks it up. With the two declarations
// swapped, Find would run before the panel exists.
TTransList::TTransList()
    : core::TListScreen(transListSetup()),
      btnAddMenu(
          Find<ui::Panel>("pnlButtons")->Add<ui::MenuButton>("btnAddMenu", BiText("إضافة", "Add"))),
      lblContract(Add<ui::Panel>("pnlDetails", ui::Layout::Row).Add<ui::Label>("lblContract")),
      lblRemarks(Find<ui::Panel>("pnlDetails")->Add<ui::Label>("lblRemarks")) {
    Find<ui::Panel>("pnlDetails")->SetEnabled(false);
    // The list has one order and no printout; Add is a menu of the vouchers.
    btnSort.SetVisible(false);
    btnPrint.SetVisible(false);
    // AddRecord is overridden as empty, so new vouchers start from the menu instead of this
    // button.
    btnAdd.SetVisible(false);
    // The order must match AddItem, because addChosen compares the chosen position with those
    // values: Settlement stands third and kAddSettlement is 2.
    btnAddMenu.SetMenuItems({BiText("سند قبض", "Credits advice "),
                             BiText("سند صرف", "Debits advice"), BiText("سند تسوية", "Settlement"),
                             BiText("سند ايداع", "Cash deposit"), BiText("سحب", "Cash drawing")});
    btnAddMenu.OnChange = [this] { addChosen(); };
    btnDel.OnClick = [this] { CancelCurrent(); };
    btnGoto.OnClick = [this] {
        // The answer may come when the list is already closed; the handle then gives null and the
        // answer is dropped, where a captured this would dangle.
        ui::FormHandle<TTransList> handle(*this);
        ShowTransAsk([handle](int type, std::int64_t number) {
            if (auto* list = handle.get()) list->GoToVoucher(type, number);
        });
    };
}

// The Add right of this list is checked before any voucher screen opens. Credits, debits and
// settlement start by picking a customer; the two cash screens open directly, with number 0 for a
// new voucher.
void TTransList::addChosen() {
    core::RequireRight(ScreenKey(), core::ScreenRight::Add);
    const std::int32_t branch = core::UniMainModule().BranchID;
    switch (btnAddMenu.Chosen()) {
        case kAddCredits:
            CreditsAdvice_RunByCustomer();
            break;
        case kAddDebits:
            DebitsAdvice_RunByCustomer();
            break;
        case kAddSettlement:
            Settlement_RunByCustomer();
            break;
        case kAddDeposit:
            CashDeposit_Open(branch, 0);
            break;
        case kAddDraw:
            CashDraw_Open(branch, 0);
            break;
        default:
            break;
    }
}

// Opens the row's voucher by its type. Only the cash openers take the row's branch, and
// CashDraw_Open ignores it; a list limited to the current branch keeps row and screen in step.
void TTransList::EditRecord(library::DataSet& row) {
    const auto branch = static_cast<std::int32_t>(row.FieldByName("Branch_id").AsInteger());
    const std::int64_t number = row.FieldByName("Trans_id").AsInteger();
    switch (static_cast<core::VoucherType>(row.FieldByName("Trans_type").AsInteger())) {
        case core::VoucherType::CollectingSlip:
            CreditsAdvice_Open(number);
            break;
        case core::VoucherType::OutlaySlip:
            DebitsAdvice_Open(number);
            break;
        case core::VoucherType::Leveling:
            Settlement_Open(number);
            break;
        case core::VoucherType::Deposit:
            CashDeposit_Open(branch, number);
            break;
        case core::VoucherType::Draw:
            CashDraw_Open(branch, number);
            break;
        // The cheque and card draws are opened from their own screens.
        default:
            break;
    }
}

// On anything but OK the condition passed on is empty, so the receiver must look at the result
// before using it. done is moved into the callback so that it lives as long as the dialog needs
// it.
void TTransList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowTransListFilter([done = std::move(done)](TTransListFilter& filter, int result) {
        done(result, result == ui::mrOk ? filter.FilterText : core::Condition{});
    });
}

// Both labels are rewritten on each call, so a closed or empty list clears them instead of keeping
// the text of a row that is gone.
void TTransList::RowChanged() {
    std::string contract, remarks;
    if (db && db->Active() && !db->IsEmpty()) {
        const auto& c = db->FieldByName("Contract_id");
        // A Contract_id of 0 counts as no contract, just as null does: 0 leaves the label blank,
        // 57 shows it with 57.
        if (!c.IsNull() && c.AsInteger() != 0) contract = std::to_string(c.AsInteger());
        remarks = db->FieldByName("Remarks").AsString();
    }
    lblContract.SetCaption(contract.empty() ? std::string()
                                            : BiText("العقد: ", "Contract: ") + contract);
    lblRemarks.SetCaption(remarks);
}

// Searches the open dataset by type and number, without the branch. A voucher that the current
// filter leaves out is therefore reported as not found.
bool TTransList::GoToVoucher(int type, std::int64_t number) {
    const bool found = db && db->Active() &&
                       db->Locate("Trans_type;Trans_id", {db::Value(type), db::Value(number)});
    if (found) {
        RowChanged();
    } else {
        core::ShowMessageBox(MessageHolder("Fx").GetItem(kNotFound));
    }
    return found;
}

void TTransList::CancelCurrent() {
    if (!db || !db->Active() || db->IsEmpty()) return;
    auto& fx = MessageHolder("Fx");
    // Nothing returns after the message, so the code relies on ShowMessageAbort to leave the
    // method; otherwise a cancelled voucher would go on to the question.
    if (db->FieldByName("Deleted").AsInteger() != 0) {
        core::ShowMessageAbort(fx.GetItem(kAlreadyCancelled));
    }
    const std::string key = ScreenKey();
    core::RequireRight(key, core::ScreenRight::Delete);
    auto* conn = db->Connection();
    if (!conn) return;
    // The voucher current now is the one asked about, and the one cancelled.
    const auto branch = static_cast<std::int32_t>(db->FieldByName("Branch_id").AsInteger());
    const auto type = static_cast<core::VoucherType>(db->FieldByName("Trans_type").AsInteger());
    const std::int64_t number = db->FieldByName("Trans_id").AsInteger();
    const std::string typeName =
        db->FieldByName(core::SessionRtl() ? "TransTypeA" : "TransTypeE").AsString();

    // The form may be closed while the question waits. After the answer the code goes through list
    // and the locals copied above, not through members of this.
    ui::FormHandle<TTransList> handle(*this);
    std::string question =
        library::ReplaceStr(fx.GetItem(kSureCancel), "@", typeName, library::rfNone);
    question = library::ReplaceStr(question, "$", std::to_string(number), library::rfNone);
    if (!library::Sure(question, false)) return;
    TTransList* list = handle.get();
    if (!list) return;

    // Declared outside the lambda because the cancel sets it and the messages further down read it
    // once the list is refreshed.
    auto outcome = core::CancelOutcome::NotFound;
    core::RunOperation(key, [&] {
        outcome = conn->WithConnection([&](db::Connection& c) {
            return core::CancelVoucher(c, branch, type, number, core::ContractLink::Clear);
        });
    });
    // The row shows what the voucher is now, whoever cancelled it.
    list->OpenList();
    // Reopening can lose the position, so the row is found again by its full key; the number alone
    // could match a voucher of another type.
    list->db->Locate(
        "Branch_id;Trans_type;Trans_id",
        {db::Value(branch), db::Value(static_cast<std::int32_t>(type)), db::Value(number)});
    list->RowChanged();
    // Another session cancelled it while the question waited.
    if (outcome == core::CancelOutcome::NotFound) {
        core::ShowMessageAbort(list->MessageHolder("Fx").GetItem(kAlreadyCancelled));
    }
    // Both refusals are told after the refresh, because ShowMessageAbort ends the method and would
    // otherwise leave the old row on the screen.
    if (outcome == core::CancelOutcome::ContractCheckedIn) {
        core::ShowMessageAbort(list->MessageHolder("Fx").GetItem(kClosedContract));
    }
}

void ShowTransList() {
    core::OpenList<TTransList>(
        {TTransList::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message}, true);
}

}  // namespace velmora::accounts
