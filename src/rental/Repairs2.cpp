/*
 * Shows and edits the repairs of one vehicle in a grid. ShowVehicleRepairs checks access, then
 * calls SetVehicle, OpenData and ShowModal in that order, because the query and each new record
 * take the plate stored by SetVehicle. The data set is built on first opening and carries the
 * rules: defaults for a new row, checks before posting and a transaction number drawn while
 * saving. RepairTotalCost is shared with the branch overview so that both show the same amounts.
 */
#include "rental/Repairs2.h"

#include "core/Calendar.h"
#include "core/DataHelpers.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "library/KeyAllocator.h"
#include "library/R27_dbControls.h"
#include "reports/Printouts.h"

namespace velmora::rental {

using core::BiText;

namespace {

// Newest dates come first; repairs of one day follow in ascending number.
constexpr const char* kRepairsSql =
    "SELECT Repairs.* FROM Repairs WHERE Vehicle_id = ? ORDER BY Trans_Date DESC, Trans_id";
constexpr const char* kItemsSql = "SELECT Item_id, Name_a, Name_e FROM LRepair ORDER BY Item_id";

// Both item columns use this list with the same key and differ only in the text shown: the code
// itself, or the name in the session's language.
core::DbGridLookup itemList(const char* shownA, const char* shownE) {
    return {.sql = kItemsSql, .keyField = "Item_id", .listFieldA = shownA, .listFieldE = shownE};
}

// Builds the heading and returns only the label that varies; OpenData later writes the vehicle's
// name into it.
ui::Label& captionAndLabel(ui::Form& form) {
    auto& cap = form.Add<ui::Panel>("FormCap", ui::Layout::Column);
    cap.Add<ui::Label>("lblFormCap", BiText("حركات الصيانة والإصلاح", "Maintenance transactions"));
    return cap.Add<ui::Label>("VName");
}

// Null, zero and negative amounts all fail, so BeforePost needs no separate null check for Qty and
// Cost.
bool positive(const library::TField& f) {
    return !f.IsNull() && f.AsMoney() > db::Money();
}

}  // namespace

// Rounds the product, not the factors: 0.3333 times 0.3333 is 0.11108889 and becomes 0.1111.
db::Money RepairTotalCost(db::Money qty, db::Money cost) {
    return (qty * cost).round(4);
}

// Wraps the write of a row so that drawing the number and storing the row happen inside one
// guarded call. The guard is scoped to the plate, as the numbers run separately for each vehicle.
void DrawRepairNumberOnSave(library::DataSet& ds) {
    // Two sessions adding to one vehicle, in any branch, never take the same number.
    ds.PostUnit = [](library::DataSet& d, const std::function<void()>& write) {
        auto* conn = d.Connection();
        // Without a connection there is no table to draw a number from, so the row is written as
        // it is.
        if (!conn) return write();
        const db::Value plate = d.FieldByName("Vehicle_id").Value();
        library::RunWithNewKey(
            *conn, library::KeyScope("Repairs", {plate}), [&](db::Connection& c) {
                // Only a new row gets a number; an edited one keeps its own, though its write
                // passes through the same call.
                if (d.State() == library::dsInsert) {
                    const auto next =
                        library::NextKey(c, "Repairs", "Trans_id", "Vehicle_id = ?", {plate});
                    d.FieldByName("Trans_id")
                        .SetValueAnyway(db::Value(static_cast<long long>(next)));
                }
                write();
            });
    };
}

TRepairs2::TRepairs2()
    : core::ScreenForm("Repairs2"),
      db1(NamedDataSet("db1")),
      VName(captionAndLabel(*this)),
      Repairs(Add<core::DbGrid>("dbgRepairs", "db1")),
      Fx(MessageHolder("Fx")) {
    SetCaption(BiText("  حركات الصيانة والإصلاح", "  Maintenance transactions"));
    SetSize("lg");
    Fx.ReadItems({
        {kBadVehicle, "رقم السيارة غير صحيح.", "Incorrect vehicle ID."},
        {kBadItem, "رقم بند الصيانة غير صحيح.", "Incorrect maintenance code."},
        {kBadQty, "الكمية غير صحيحة.", "Incorrect quantity."},
        {kBadCost, "التكلفة غير صحيحة.", "Incorrect cost."},
        {kEndBeforeStart, "تاريخ النهاية قبل تاريخ البداية.",
         "The end date is before the start date."},
    });

    Repairs.SetGrow(1);
    core::DbGridColumn date{
        .field = "Trans_Date", .caption = BiText("التاريخ", "Date"), .width = 12};
    // Each date column passes its own field name, so one picker routine serves both.
    date.onPick = [this] { pickDate("Trans_Date"); };
    core::DbGridColumn endDate{
        .field = "Trans_EndDate", .caption = BiText("تاريخ النهاية", "End date"), .width = 12};
    endDate.onPick = [this] { pickDate("Trans_EndDate"); };
    // The item is chosen by its code or by its name; both write the one key.
    Repairs.SetDbColumns({
        {.field = "Trans_id",
         .caption = BiText("رقم الحركة", "Trans. no."),
         .width = 10,
         .readOnly = true},
        std::move(date),
        std::move(endDate),
        {.field = "Item_id",
         .caption = BiText("الرمز", "Code"),
         .width = 7,
         .lookup = itemList("Item_id", "Item_id")},
        {.field = "Item_id",
         .caption = BiText("البيان", "Description"),
         .lookup = itemList("Name_a", "Name_e")},
        {.field = "Qty", .caption = BiText("الكمية", "Qty"), .width = 7},
        {.field = "Cost", .caption = BiText("التكلفة", "Cost"), .width = 10},
        {.field = "TotalCost",
         .caption = BiText("إجمالي التكلفة", "Total cost"),
         .width = 14,
         .calc =
             [](const library::DataSet& ds) {
                 auto& qty = ds.FieldByName("Qty");
                 auto& cost = ds.FieldByName("Cost");
                 // The total stays blank until both factors are entered, rather than showing zero
                 // for a half-filled row.
                 if (qty.IsNull() || cost.IsNull()) return std::string();
                 return RepairTotalCost(qty.AsMoney(), cost.AsMoney()).toString();
             }},
    });

    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    core::AddNavButtons(*this, bar, "db1",
                        {{"btnAdd_", "إضافة", "Add"},
                         {"btnSave_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btnDel_", "إلغاء", "Delete"}});
    bar.Add<ui::Button>("btnPrint", BiText("طباعة", "Print")).OnClick = [this] { print(); };
    bar.Add<ui::Button>("btnClose", BiText("إغلاق", "Close")).OnClick = [this] { Close(); };

    core::PrepareForm(*this);
}

// Checks the plate before storing it. The code counts on ShowMessageAbort not returning: an
// unknown plate leaves plate_ and the open rows as they were.
void TRepairs2::SetVehicle(const std::string& plate) {
    if (core::DCount("Vehicles", "Vehicle_id = ?", {db::Value(plate)}) <= 0) {
        core::ShowMessageAbort(Fx.GetItem(kBadVehicle));
    }
    // The rows of the former vehicle are closed before the plate changes. Otherwise a record added
    // to that list would be stamped with the new plate. The same plate keeps its rows open.
    if (plate != plate_ && db1) db1->Close();
    plate_ = plate;
}

void TRepairs2::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>(&core::UniMainModule().Conn);
    db1->Name = "db1";
    library::DefineDateTwins(*db1, {"Trans_Date", "Trans_EndDate"});
    // Fills what is known: the vehicle, today's date and a quantity of 1. Item and cost stay
    // empty, and the checks before posting refuse the row until the user supplies them.
    db1->OnNewRecord = [this](library::DataSet& ds) {
        ds.FieldByName("Vehicle_id").SetAsString(plate_);
        ds.FieldByName("Trans_Date").SetAsInteger(core::TodayIntDate());
        ds.FieldByName("Qty").SetAsMoney(db::Money::fromInt(1));
    };
    // The checks run in a fixed order and the first failure aborts the save, so the user sees one
    // message at a time.
    db1->BeforePost = [this](library::DataSet& ds) {
        auto& item = ds.FieldByName("Item_id");
        if (item.IsNull() || item.AsInteger() == 0) core::ShowMessageAbort(Fx.GetItem(kBadItem));
        if (!positive(ds.FieldByName("Qty"))) core::ShowMessageAbort(Fx.GetItem(kBadQty));
        if (!positive(ds.FieldByName("Cost"))) core::ShowMessageAbort(Fx.GetItem(kBadCost));
        auto& start = ds.FieldByName("Trans_Date");
        auto& end = ds.FieldByName("Trans_EndDate");
        // An end date of null or 0 counts as not given and is accepted. An end on the start day
        // passes as well; only an earlier one is refused.
        if (!start.IsNull() && !end.IsNull() && end.AsInteger() != 0 &&
            end.AsInteger() < start.AsInteger()) {
            core::ShowMessageAbort(Fx.GetItem(kEndBeforeStart));
        }
    };
    DrawRepairNumberOnSave(*db1);
    core::WireDataSetEvents(*this, *db1,
                            {.update = [this](library::DataSet&) { refresh(); },
                             .changeKey = kScreenKey,
                             .rights = true});
}

// The data set is created once and reused, so its handlers are wired a single time. The item
// lookups are reloaded at every opening, and the buttons are updated last, when the rows are
// known.
void TRepairs2::OpenData() {
    if (!db1) makeDataSet();
    Repairs.ReloadLookups();
    core::OpenDataSet(*this, db1, kScreenKey, kRepairsSql, false, {db::Value(plate_)});
    const auto names = core::UniMainModule().GetVehicleNames(plate_);
    VName.SetCaption(core::SessionRtl() ? names.NameA : names.NameE);
    refresh();
}

void TRepairs2::refresh() {
    core::UpdateNavButtons(*this);
    const bool rows = db1 && db1->Active() && !db1->IsEmpty();
    // Printing depends on rows being present, which the navigation buttons do not cover. The
    // button is looked up by name because the constructor keeps no reference to it.
    if (auto* print = Find<ui::Button>("btnPrint")) print->SetEnabled(rows);
}

void TRepairs2::pickDate(const std::string& field) {
    // The picker answers through a callback, so field is captured by value; a reference to the
    // parameter could be gone by then.
    core::PickDateFor(*this, false, [this, field](std::int32_t date) {
        // The grid put the row in edit; a row left meanwhile keeps its date.
        if (!db1 || (db1->State() != library::dsEdit && db1->State() != library::dsInsert)) {
            return;
        }
        db1->FieldByName(field).SetAsInteger(date);
    });
}

void TRepairs2::print() {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    // Any row will do here, since the query restricts all of them to one vehicle.
    reports::PrintVehicleRepairs(db1->FieldByName("Vehicle_id").AsString());
}

void ShowVehicleRepairs(const std::string& plate) {
    const core::ScreenOpener opener{TRepairs2::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Message};
    if (!core::MayOpenScreen(opener)) return;
    auto& session = core::UniMainModule().Session();
    // A history already on screen comes forward with the vehicle it is showing; plate is not
    // applied to it, and its rows are not read again.
    if (auto* open = session.FindForm<TRepairs2>(); open && open->Showing()) {
        core::BringFormToFront(open->Name());
        return;
    }
    auto& form = core::SessionForm<TRepairs2>();
    form.SetScreenKey(TRepairs2::kScreenKey);
    // An unknown plate aborts here, before anything is read or shown.
    form.SetVehicle(plate);
    form.OpenData();
    form.ShowModal();
}

}  // namespace velmora::rental
