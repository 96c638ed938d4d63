/*
 * Describes the rental contracts list to the shared list screen as one setup value (query, sorts,
 * columns, messages) and fills in its hooks for adding, editing, filtering, printing and the
 * voucher check. Deletion takes its own path: the delete button calls deleteContract, which checks
 * the right and the current row, asks the user, then runs SoftDeleteContract in a write operation.
 * SoftDeleteContract locks and marks the contract, gives the vehicle back and recomputes the
 * customer's totals, in that order. Work that resumes after a question or another form reaches the
 * list through a form handle, since the list may have closed meanwhile.
 */
#include "rental/ContractList.h"

#include <string>

#include "core/Balances.h"
#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/References.h"
#include "core/ScreenFrame.h"
#include "core/VehicleClaim.h"
#include "library/KeyAllocator.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "rental/ContractEdit.h"
#include "rental/ContractListFilter.h"
#include "reports/Printouts.h"

namespace velmora::rental {

using core::BiText;

namespace {

// The "@" in kSureDelete is filled in by deleteContract: contract 1207 reads "Attempt to delete
// contract number (1207)." kCannotDelete answers a deleted contract and one with vouchers alike.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TContractList::kCannotDelete, "لايمكن إلغاء أو تعديل هذا العقد.",
     "Can't edit or delete this contract."},
    {TContractList::kSureDelete, "سيتم إلغاء العقد رقم (@).",
     "Attempt to delete contract number (@)."},
    {TContractList::kGoToCaption, "تحديد", "Go to"},
    {TContractList::kGoToPrompt, "رقم العقد", "Contract #:"},
    {TContractList::kNotFound, "رقم العقد غير موجود.", "The specified contract number not found."},
};

// Customers are numbered per branch: a contract's customer is the one of its own branch.
constexpr const char* kBaseSelect =
    "Select Contracts.Branch_id, Contracts.Contract_id, Contracts.Cust_id, Customers.Cust_name,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Contracts.Vehicle_id, Contracts.Out_date, Contracts.In_date, Contracts.Check_in,"
    " Contracts.Extra_Km, Contracts.Debits As TotalAmount, Contracts.Deleted"
    " From Contracts"
    " Inner Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id"
    " Left Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Inner Join Customers On Customers.Branch_id = Contracts.Branch_id"
    " And Customers.Cust_id = Contracts.Cust_id";

// The sorts must stay in the order of the Sort enum, because PrintList passes the mode on as a
// bare number: kByNumberDesc is 5, the sixth entry. Deleted is selected without a column of its
// own because deleteContract reads it from the row. The inner joins drop a contract whose vehicle
// or customer row is missing, while a missing maker or model only leaves its cell blank.
core::ListScreenSetup contractListSetup() {
    // The query carries both languages' maker and model names; this picks which pair the columns
    // show, once, when the setup is built.
    const bool rtl = core::SessionRtl();
    // Equal keys are settled by the contract number, so a reopened list keeps one order.
    return {
        .formName = TContractList::kFormName,
        .captionA = "عقود الإيجار",
        .captionE = "Rent contracts",
        .baseSelect = kBaseSelect,
        .branchColumn = "Contracts.Branch_id",
        .sorts = {{"رقم العقد تصاعدي", "Cont No Asc", "Contracts.Contract_id"},
                  {"اسم العميل", "Customer name",
                   "SortText(Customers.Cust_name), Contracts.Contract_id"},
                  {"المصنع / الموديل", "Maker / model",
                   "Vehicles.Maker_id, Vehicles.Model_id, Contracts.Contract_id"},
                  {"تاريخ الخروج تصاعدي", "Date Out Asc",
                   "Contracts.Out_date, Contracts.Contract_id"},
                  {"تاريخ العودة تصاعدي", "Date in Asc",
                   "Contracts.In_date, Contracts.Contract_id"},
                  {"رقم العقد تنازلي", "Cont No Des", "Contracts.Contract_id Desc"},
                  {"تاريخ الخروج تنازلي", "Date Out Desc",
                   "Contracts.Out_date Desc, Contracts.Contract_id Desc"},
                  {"تاريخ العودة تنازلي", "Date in Desc",
                   "Contracts.In_date Desc, Contracts.Contract_id Desc"}},
        .keyFields = "Branch_id;Contract_id",
        .goToField = "Contract_id",
        .columns =
            {
                {.field = "Contract_id", .caption = "#", .width = 8},
                {.field = "Cust_name", .caption = BiText("العميل", "Customer")},
                {.field = rtl ? "MakerNameA" : "MakerNameE",
                 .caption = BiText("المصنع", "Maker"),
                 .width = 12},
                {.field = rtl ? "ModelNameA" : "ModelNameE",
                 .caption = BiText("الموديل", "Model"),
                 .width = 12},
                {.field = "Vehicle_id", .caption = BiText("رقم اللوحة", "Plate no."), .width = 10},
                core::DateColumn("Out_datestr", BiText("تاريخ الخروج", "Date out"), "Out_date", 13, rtl),
                core::DateColumn("In_datestr", BiText("تاريخ العودة", "Date in"), "In_date", 13, rtl),
                {.field = "TotalAmount", .caption = BiText("المبلغ", "Amount"), .width = 11},
                {.field = "Extra_Km", .caption = BiText("كم إضافي", "Extra Km "), .width = 10},
                core::TickColumn("Check_in", BiText("تم", "Done"), 6),
            },
        .filter = true,
        .tickSort = true,
        .reopenOnActivate = false,
        .messages = kMessages,
        .inUseMessage = TContractList::kCannotDelete,
        .goToCaptionMessage = TContractList::kGoToCaption,
        .goToPromptMessage = TContractList::kGoToPrompt,
        .goToNotFoundMessage = TContractList::kNotFound,
        .print = true,
    };
}

}  // namespace

// The base is constructed before the members, so pnlButtons already exists when the initialiser of
// btnExportToExcel looks it up. That member is a reference and has to be bound there.
TContractList::TContractList()
    : core::TListScreen(contractListSetup()),
      btnExportToExcel(
          Find<ui::Panel>("pnlButtons")
              ->Add<ui::Button>("btnExportToExcel", BiText("تصدير", "ExportToExcel"))) {
    // The all-contracts report comes with the exports.
    btnExportToExcel.SetVisible(false);
    // Deleting here means marking the row, with the vouchers checked again under the lock, so the
    // button must lead to deleteContract.
    btnDel.OnClick = [this] { deleteContract(); };
}

// The report receives the condition and the sort number, not the rows on the screen.
void TContractList::PrintList() {
    reports::PrintContractList(Filter(), SortMode());
}

// Zero stands for a contract that has no number yet.
void TContractList::AddRecord() {
    openContract(0);
}

void TContractList::EditRecord(library::DataSet& row) {
    openContract(row.FieldByName("Contract_id").AsInteger());
}

// The list shows what a save wrote once the contract screen closes.
void TContractList::openContract(std::int64_t contract) {
    // The callback runs when the contract screen closes, by which time the list may be gone; the
    // handle then yields null and nothing is refreshed.
    ui::FormHandle<TContractList> self(*this);
    EditContract(contract, [self](TContractEdit& form, int) {
        auto* list = self.get();
        if (!list || !form.Saved) return;
        list->Reactivate();
        // The number is read from the form and not from `contract`, which is 0 for a new one.
        // Without an open, non-empty dataset there is no row to go to, and the list is only
        // refreshed.
        if (form.db1 && form.db1->Active() && !form.db1->IsEmpty()) {
            list->GoToKey(form.db1->FieldByName("Contract_id").AsInteger());
        }
    });
}

// `done` hears of every outcome, but gets a condition only on OK; otherwise it gets an empty one
// and must look at the result to tell a cancel from an empty filter.
void TContractList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowContractListFilter([done = std::move(done)](TContractListFilter& filter, int result) {
        done(result, result == ui::mrOk ? filter.FilterText : core::Condition{});
    });
}

bool TContractList::InUse(db::Connection& conn, library::DataSet& row) {
    return core::ContractHasVouchers(
        conn, static_cast<std::int32_t>(row.FieldByName("Branch_id").AsInteger()),
        row.FieldByName("Contract_id").AsInteger());
}

// Vouchers are checked twice. The first check spares the user a question that would be refused
// anyway; the second, inside SoftDeleteContract, is the one that decides. The code after each
// refusal relies on ShowMessageAbort not returning.
void TContractList::deleteContract() {
    const std::string key = ScreenKey();
    core::RequireRight(key, core::ScreenRight::Delete);
    if (!db || !db->Active() || db->IsEmpty()) return;
    auto* conn = db->Connection();
    if (!conn) return;
    // The contract current now is the one asked about, and the one deleted.
    const auto branch = static_cast<std::int32_t>(db->FieldByName("Branch_id").AsInteger());
    const std::int64_t contract = db->FieldByName("Contract_id").AsInteger();
    auto& fx = MessageHolder("Fx");

    // A row already marked deleted is refused from the list's own data, without asking the
    // database.
    bool refused = db->FieldByName("Deleted").AsInteger() != 0;
    if (!refused) {
        core::RunOperation(key, [&] {
            refused = conn->WithConnection(
                [&](db::Connection& c) { return core::ContractHasVouchers(c, branch, contract); });
        });
    }
    if (refused) core::ShowMessageAbort(fx.GetItem(kCannotDelete));

    // The list can close while the question waits. `conn` came from its dataset, so neither may be
    // used until the handle shows the list is still there.
    ui::FormHandle<TContractList> handle(*this);
    const std::string question = library::ReplaceStr(fx.GetItem(kSureDelete), "@",
                                                     std::to_string(contract), library::rfNone);
    if (!library::Sure(question, false)) return;
    TContractList* list = handle.get();
    if (!list) return;

    // Starts false, so it becomes true only when SoftDeleteContract reports that it marked the
    // row.
    bool deleted = false;
    core::RunOperation(key, [&] {
        deleted = library::RunWithNewKey(
            *conn, library::KeyScope("Contracts", {branch}),
            [&](db::Connection& c) { return SoftDeleteContract(c, branch, contract); });
    });
    // A voucher written while the question waited, or another session's delete.
    if (!deleted) core::ShowMessageAbort(list->MessageHolder("Fx").GetItem(kCannotDelete));
    // The query does not leave out deleted contracts, so the row is still there to return to after
    // the reopening.
    list->OpenList();
    list->GoToKey(contract);
}

bool SoftDeleteContract(db::Connection& conn, std::int32_t branch, std::int64_t contract) {
    const db::Params key{branch, contract};
    // Locked first, so that the check below reads the vouchers committed by any writer that
    // held the contract before; one still writing waits until this transaction ends.
    if (conn.execute("UPDATE Contracts SET Deleted = Deleted WHERE Branch_id = ? AND "
                     "Contract_id = ?",
                     key) == 0) {
        // No row matched the branch and number, so there is no such contract; the statement itself
        // sets a column to its own value and changes nothing.
        return false;
    }
    // Only vouchers with Deleted = 0 stand in the way: a contract whose two vouchers are both
    // cancelled is marked, while one live voucher leaves the count at 0. A contract already
    // deleted also gives 0, so its vehicle and totals are not touched a second time.
    const auto marked = conn.execute(
        "UPDATE Contracts SET Deleted = 1 WHERE Branch_id = ? AND Contract_id = ? AND Deleted = 0"
        " AND NOT EXISTS (SELECT 1 FROM Vouchers WHERE Vouchers.Branch_id = Contracts.Branch_id"
        " AND Vouchers.Contract_id = Contracts.Contract_id AND Vouchers.Deleted = 0)",
        key);
    if (marked == 0) return false;
    auto row = conn.query(
        "SELECT Vehicle_id, Check_in, Cust_id FROM Contracts WHERE Branch_id = ? AND Contract_id = "
        "?",
        key);
    // By now the mark is written, and returning false would promise that nothing was. Throwing
    // lets the caller's transaction roll it back.
    if (row.empty()) {
        throw db::DbError(db::DbError::Kind::Other, "the locked contract could not be read back");
    }
    const auto& r = row.rows.front();
    // A null Check_in counts as not checked in, the same as 0. A contract already checked in skips
    // the release, since its vehicle may be out on another contract.
    const bool open = r[1].isNull() || r[1].asInt() == 0;
    if (open && !r[0].isNull()) {
        try {
            // Only the refusal is caught around this call; a database error passes through, so the
            // mark does not stand without the release.
            core::FreeVehicle(conn, r[0].asText());
        } catch (const core::VehicleClaimRefused&) {
            // Not rented any more (sent to maintenance, say): its state is not this contract's.
        }
    }
    // Must come after the mark, or the recomputed totals would still count this contract. The
    // customer is found by branch and number together.
    if (!r[2].isNull()) core::UpdateCustomerTotals(conn, branch, r[2].asInt());
    return true;
}

void ShowContractList() {
    core::OpenList<TContractList>(
        {TContractList::kScreenKey, core::OpenerCheck::Silent, core::OpenerCheck::Message});
}

}  // namespace velmora::rental
