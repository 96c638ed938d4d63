/*
 * Lists the branch's car movements and leads from there to adding, editing, filtering, printing
 * and deleting them. The list itself is described by one setup record handed to the base screen,
 * and the overrides pass the chosen row or the current condition on to other screens. Deletion
 * goes its own way: deleteMovement checks the right, asks the user and runs DeleteCarMovement
 * under the branch's numbering lock, then reloads the list. DeleteCarMovement relies on that
 * surrounding transaction and also frees the car of a movement still open.
 */
#include "rental/CarMovementsList.h"

#include <string>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "core/VehicleClaim.h"
#include "library/KeyAllocator.h"
#include "library/R27_Form_Msg.h"
#include "rental/CarMoveListFilter.h"
#include "rental/CarMovementsEdit.h"
#include "reports/Printouts.h"

namespace velmora::rental {

using core::BiText;

namespace {

// The setup below refers to these rows through the same enum values, so a number changed in one
// place only would lose its text.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCarMovementsList::kGoToCaption, "تحديد", "Go to"},
    {TCarMovementsList::kGoToPrompt, "رقم العقد", "Contract #:"},
    {TCarMovementsList::kNotFound, "رقم العقد غير موجود.",
     "The specified contract number not found."},
};


// The sorts stand in the order of the header's enum Sort, because a mode is a position in the
// list: 1 is kByDriver, 3 is kByOutDate, 7 is kByInDateDesc. A new sort needs its enum value at
// the same place.
core::ListScreenSetup carMovementsListSetup() {
    // Read once, while the screen is being built: the maker and model columns are tied to the
    // Arabic or the English field from then on.
    const bool rtl = core::SessionRtl();
    // The engines put NULLs at opposite ends: a movement not back yet and one without a
    // driver sort as the smallest value on both. Equal keys are settled by the number, so a
    // reopened list keeps one order.
    return {
        .formName = TCarMovementsList::kFormName,
        .captionA = "قائمة تحركات السيارات",
        .captionE = "Car Movements List",
        // The printout reads the same rows as the list.
        .baseSelect = reports::PrintoutOf(reports::Printout::CarMovements).select,
        .branchColumn = "Car_Movements_List.Branch_id",
        .sorts = {{"رقم الحركة تصاعدي", "Trans No Asc", "Car_Movements_List.Trans_id"},
                  {"اسم العميل", "Customer name",
                   "SortText(COALESCE(Drivers.Driver_name, '')), Car_Movements_List.Trans_id"},
                  {"المصنع / الموديل", "Maker / model",
                   "Vehicles.Maker_id, Vehicles.Model_id, Car_Movements_List.Trans_id"},
                  {"تاريخ الخروج تصاعدي", "Date Out Asc",
                   "COALESCE(Car_Movements_List.Date_Out, 0), Car_Movements_List.Trans_id"},
                  {"تاريخ العودة تصاعدي", "Date in Asc",
                   "COALESCE(Car_Movements_List.Date_In, 0), Car_Movements_List.Trans_id"},
                  {"رقم الحركة تنازلي", "Cont No Des", "Car_Movements_List.Trans_id Desc"},
                  {"تاريخ الخروج تنازلي", "Date Out Desc",
                   "COALESCE(Car_Movements_List.Date_Out, 0) Desc,"
                   " Car_Movements_List.Trans_id Desc"},
                  {"تاريخ العودة تنازلي", "Date in Desc",
                   "COALESCE(Car_Movements_List.Date_In, 0) Desc,"
                   " Car_Movements_List.Trans_id Desc"}},
        .keyFields = "Branch_id;Trans_id",
        .goToField = "Trans_id",
        .columns =
            {
                {.field = "Trans_id", .caption = "#", .width = 5},
                {.field = "Driver_name",
                 .caption = BiText("اسم السائق", "Driver Name"),
                 .width = 14},
                {.field = rtl ? "MakerNameA" : "MakerNameE",
                 .caption = BiText("المصنع", "Maker"),
                 .width = 10},
                {.field = rtl ? "ModelNameA" : "ModelNameE",
                 .caption = BiText("الموديل", "Model"),
                 .width = 10},
                {.field = "Vehicle_id", .caption = BiText("رقم اللوحة", "Plate no."), .width = 10},
                core::DateColumn("Date_Outstr", BiText("تاريخ الخروج", "Date out"), "Date_Out", 13, rtl),
                core::DateColumn("Date_Instr", BiText("تاريخ العودة", "Date in"), "Date_In", 13, rtl),
                {.field = "cost", .caption = BiText("التكلفة", "cost"), .width = 9},
                {.field = "Used_km", .caption = BiText("كم مستخدم", "Used km"), .width = 9},
                core::TickColumn("Check_in", BiText("تم", "Done"), 6),
            },
        .filter = true,
        .tickSort = true,
        .reopenOnActivate = false,
        .messages = kMessages,
        .goToCaptionMessage = TCarMovementsList::kGoToCaption,
        .goToPromptMessage = TCarMovementsList::kGoToPrompt,
        .goToNotFoundMessage = TCarMovementsList::kNotFound,
        .print = true,
    };
}

}  // namespace

// The delete button is given its handler after the base screen is built, because deleting here
// also has to free a car and needs the numbering lock.
TCarMovementsList::TCarMovementsList() : core::TListScreen(carMovementsListSetup()) {
    btnDel.OnClick = [this] { deleteMovement(); };
}

// 0 asks for a new movement: the editor's query finds no row of that number and starts an insert.
void TCarMovementsList::AddRecord() {
    EditCarMovement(0);
}

// Only the number travels; the editor reads the row again in the session's branch, so changes made
// since the list was loaded are seen.
void TCarMovementsList::EditRecord(library::DataSet& row) {
    EditCarMovement(row.FieldByName("Trans_id").AsInteger());
}

// The filter's text is read only after OK. Any other result passes an empty condition together
// with that result, so the receiver has to look at the result first.
void TCarMovementsList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowCarMoveListFilter([done = std::move(done)](TCarMoveListFilter& filter, int result) {
        done(result, result == ui::mrOk ? filter.FilterText : core::Condition{});
    });
}

bool TCarMovementsList::InUse(db::Connection&, library::DataSet&) {
    return false;
}

// Passes on the list's own condition and order. Both fit the printout because the setup took its
// select from that same printout.
void TCarMovementsList::PrintList() {
    reports::PrintCarMovements(ListCondition(), OrderBy());
}

void TCarMovementsList::deleteMovement() {
    const std::string key = ScreenKey();
    // Checked before anything is asked, so that nobody confirms a deletion they may not carry out.
    core::RequireRight(key, core::ScreenRight::Delete);
    if (!db || !db->Active() || db->IsEmpty()) return;
    auto* conn = db->Connection();
    if (!conn) return;
    // The movement current now is the one asked about, and the one deleted.
    const auto branch = static_cast<std::int32_t>(db->FieldByName("Branch_id").AsInteger());
    // Branch and number are copied before the question, since the dataset may stand on another row
    // by the time it is answered.
    const std::int64_t number = db->FieldByName("Trans_id").AsInteger();

    ui::FormHandle<TCarMovementsList> handle(*this);
    if (!library::Sure(BiText("سيتم حذف هذا السجل ", "This record will be deleted "), false)) {
        return;
    }
    // When the screen was closed while the question waited, nothing is deleted.
    TCarMovementsList* list = handle.get();
    if (!list) return;
    // Under the branch's numbering lock: a save drawing a number waits for the delete.
    core::RunOperation(key, [&] {
        // No number is drawn here; the call is used for its lock and transaction. The scope names
        // one branch, so other branches are not held up.
        library::RunWithNewKey(
            *conn, library::KeyScope("Car_Movements_List", {branch}),
            [&](db::Connection& c) { return DeleteCarMovement(c, branch, number); });
    });
    // Gone also when another session deleted it while the question waited.
    list->OpenList(list->Filter());
}

// Locks, reads, deletes and then frees, all in the caller's transaction. Plate and state have to
// be read before the DELETE, because they decide afterwards whether a car is given back.
bool DeleteCarMovement(db::Connection& conn, std::int32_t branch, std::int64_t number) {
    const db::Params key{branch, number};
    // Locked first, so that a check-in of this movement in another session either is seen
    // below or waits until this transaction ends.
    if (conn.execute("UPDATE Car_Movements_List SET Check_in = Check_in WHERE Branch_id = ? AND "
                     "Trans_id = ?",
                     key) == 0) {
        return false;
    }
    auto row = conn.query(
        "SELECT Vehicle_id, Check_in FROM Car_Movements_List WHERE Branch_id = ? AND Trans_id = ?",
        key);
    if (row.empty()) {
        // The update has just matched this row in the same transaction, so an empty answer is a
        // database failure and not a movement already gone; throwing lets the caller roll back.
        throw db::DbError(db::DbError::Kind::Other, "the locked movement could not be read back");
    }
    const auto& r = row.rows.front();
    // The columns come in the order of the SELECT: r[0] is the plate, r[1] Check_in. Null and 0
    // both count as open.
    const bool open = r[1].isNull() || r[1].asInt() == 0;
    const std::string plate = r[0].isNull() ? std::string() : r[0].asText();
    conn.execute("DELETE FROM Car_Movements_List WHERE Branch_id = ? AND Trans_id = ?", key);
    // A closed movement gave its car back at check-in. The same car may be out on a newer movement
    // by now, and freeing it again would release it from that one.
    if (open && !plate.empty()) {
        try {
            core::FreeVehicle(conn, plate, core::VehicleStatus::Movement);
        } catch (const core::VehicleClaimRefused&) {
            // No longer out on a movement (sent to maintenance, say): its state is not ours.
        }
    }
    return true;
}

void ShowCarMovementsList() {
    core::OpenList<TCarMovementsList>(
        {TCarMovementsList::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Silent});
}

}  // namespace velmora::rental
