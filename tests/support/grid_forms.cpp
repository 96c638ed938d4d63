/*
 * Builds a screen where the rows are edited directly in a grid bound to the dataset. Showing the
 * form opens the data and then defines the columns, including a look-up, a calculated total and a
 * date with a pick action. Each move to another record decides anew whether its number may be
 * changed. Public counters and sets let a test see or steer these steps.
 */
#include "support/grid_forms.h"

#include "core/Messages.h"

namespace velmora::test {

using core::BiText;

void CreateGridDemoTables(db::Connection& conn) {
    conn.execute(
        "CREATE TABLE Grid_Lines (Line_id INTEGER NOT NULL PRIMARY KEY CHECK (Line_id > 0), "
        "Name_e VARCHAR(50) NOT NULL, Kind_id SMALLINT, Qty INTEGER, Cost INTEGER, "
        "Line_date INTEGER)");
    CreateGridDemoRows(conn);
}

void CreateGridDemoRows(db::Connection& conn) {
    // The rows cover the null cases: Wiper has no kind, and only Oil has a date.
    conn.execute(
        "INSERT INTO Grid_Lines VALUES (1, 'Oil', 1, 2, 15, 20240305), "
        "(2, 'Tyre', 2, 4, 100, NULL), (3, 'Wiper', NULL, 1, 7, NULL)");
}

TGridDemo::TGridDemo()
    : core::ScreenForm("GridDemo"),
      db(NamedDataSet("db")),
      Lines(Add<core::DbGrid>("grdLines", "db")) {
    SetCaption(BiText("البنود", "Lines"));
    SetSize("lg");
    Lines.SetGrow(1);
    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    nav.Add<ui::Button>("btn_Save_db", BiText("حفظ", "Save")).OnClick = [this] {
        core::DataSetAction(*this, "db", core::NavAction::Save);
    };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { Close(); };
    core::PrepareForm(*this);
    OnShow = [this] { OpenData(); };
}

void TGridDemo::OpenData() {
    if (!db) {
        db = std::make_unique<library::Tr58ADODataSet>();
        // Attached before the first open, so that later moves, and any raised by opening, reach
        // lockNumber.
        db->AfterScroll = [this](library::DataSet&) { lockNumber(); };
    }
    core::OpenDataSet(*this, db, kScreenKey, kSql, false);
    core::DbGridColumn date{
        .field = "Line_date", .caption = BiText("التاريخ", "Date"), .width = 10};
    date.onPick = [this] {
        // Noted before the write, since the value goes into whichever record is current. A test
        // can so check that the grid had moved the dataset to the picked row.
        PickedOn = db->RecNo();
        db->FieldByName("Line_date").SetAsInteger(20250101);
    };
    // The order must match the Column enum in the class, from kLineId at 0 to kDate at 6.
    Lines.SetDbColumns({
        {.field = "Line_id", .caption = BiText("الرقم", "No."), .width = 6},
        {.field = "Name_e", .caption = BiText("البند", "Item")},
        {.field = "Kind_id",
         .caption = BiText("النوع", "Kind"),
         .width = 12,
         .lookup = core::DbGridLookup{.sql = "SELECT Item_id, Name_a, Name_e FROM Frame_Kinds "
                                             "ORDER BY Item_id",
                                      .keyField = "Item_id",
                                      .listFieldA = "Name_a",
                                      .listFieldE = "Name_e"}},
        {.field = "Qty", .caption = BiText("الكمية", "Qty"), .width = 6},
        {.field = "Cost", .caption = BiText("التكلفة", "Cost"), .width = 8},
        {.field = "Total",
         .caption = BiText("الإجمالي", "Total"),
         .width = 8,
         .calc =
             [this](const library::DataSet& ds) {
                 ++Calculations;
                 auto& qty = ds.FieldByName("Qty");
                 auto& cost = ds.FieldByName("Cost");
                 // A missing factor gives an empty cell, not 0. Otherwise Oil shows 2 * 15 = 30
                 // and Tyre 4 * 100 = 400.
                 if (qty.IsNull() || cost.IsNull()) return std::string();
                 return std::to_string(qty.AsInteger() * cost.AsInteger());
             }},
        std::move(date),
    });
    // Needed after the columns are defined, because the lock is set on a column by name.
    lockNumber();
}

void TGridDemo::lockNumber() {
    // The tests run from left to right, so the field is read only on an open, non-empty dataset.
    // With InUse holding 2, Tyre's number is locked and Oil's is not; a record being inserted or
    // edited is never locked.
    bool used = db && db->Active() && db->State() == library::dsBrowse && !db->IsEmpty() &&
                InUse.count(db->FieldByName("Line_id").AsInteger()) > 0;
    Lines.SetColumnReadOnly("Line_id", used);
}

TGridDemo* ShowGridDemo() {
    return core::OpenList<TGridDemo>({TGridDemo::kScreenKey});
}

}  // namespace velmora::test
