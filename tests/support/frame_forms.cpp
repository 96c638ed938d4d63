/*
 * Builds an edit screen over one table and keeps its buttons and grid in step with the dataset.
 * The constructor lays out the controls and binds them, but data is opened only when the form is
 * shown or refreshed. From then on the dataset's events call one shared handler, which updates the
 * navigation buttons and rebuilds the grid. The functions at the top create the tables and rows
 * the screen needs.
 */
#include "support/frame_forms.h"

#include "core/Messages.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_dbControls.h"

namespace velmora::test {

using core::BiText;

void CreateFrameDemoTables(db::Connection& conn) {
    conn.execute(
        "CREATE TABLE Frame_Kinds (Item_id SMALLINT NOT NULL PRIMARY KEY, Name_a VARCHAR(50), "
        "Name_e VARCHAR(50))");
    conn.execute(
        "CREATE TABLE Frame_Items (Item_id INTEGER NOT NULL PRIMARY KEY CHECK (Item_id > 0), "
        "Name_a VARCHAR(50), Name_e VARCHAR(50) NOT NULL, Start_date INTEGER, Kind_id SMALLINT)");
    conn.execute(
        "INSERT INTO Frame_Kinds VALUES (1, 'سيارة', 'Car'), (2, 'حافلة', 'Bus'), "
        "(12, 'الفرع الرئيسي', 'Main branch')");
    // The rows have their own function so that an emptied table can be filled again. Their keys
    // are fixed at 1 to 3, so a second call on a filled table would break the primary key.
    CreateFrameDemoRows(conn);
}

void CreateFrameDemoRows(db::Connection& conn) {
    // Laila has neither date nor kind, which gives the edits, the combo and the grid a row with
    // nulls to show.
    conn.execute(
        "INSERT INTO Frame_Items VALUES (1, 'أحمد', 'Ahmad', 20240305, 1), "
        "(2, 'سعيد', 'Saeed', 20240410, 2), (3, 'ليلى', 'Laila', NULL, NULL)");
}

namespace {

// Adds only the label and returns the grid, so that the caller's next Add places the control right
// after its label. In a grid layout that order keeps each pair together.
ui::Panel& field(ui::Panel& grid, const std::string& name, const std::string& ar,
                 const std::string& en) {
    auto& label = grid.Add<ui::Label>("lbl" + name, BiText(ar, en));
    label.SetAlignment(ui::TextAlign::Right);
    return grid;
}

// The caption panel first, as on every screen, then the grid of labelled fields.
ui::Panel& captionAndFields(ui::Form& form) {
    form.Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("بيانات الأصناف", "Item details"));
    return form.Add<ui::Panel>("pnlFields", ui::Layout::Grid);
}

}  // namespace

// Members are initialised in the order the class declares them, and this code depends on it.
// ItemId comes first because captionAndFields creates pnlFields, which the four after it look up
// by name. In the same way FindText creates pnlFind before Found searches for it. Moving a
// declaration in the class could make a look-up run before its panel exists.
TFrameDemo::TFrameDemo()
    : core::ScreenForm("FrameDemo"),
      db(NamedDataSet("db")),
      ItemId(field(captionAndFields(*this), "Item_id", "الرقم", "No.")
                 .Add<core::DbEdit>("edItem_id", "db")),
      NameE(field(*Find<ui::Panel>("pnlFields"), "Name_e", "الاسم انجليزي", "English name")
                .Add<core::DbEdit>("edName_e", "db")),
      NameA(field(*Find<ui::Panel>("pnlFields"), "Name_a", "الاسم عربي", "Arabic name")
                .Add<core::DbEdit>("edName_a", "db")),
      StartDate(field(*Find<ui::Panel>("pnlFields"), "Start_date", "تاريخ البدء", "Start date")
                    .Add<core::DbEdit>("edStart_date", "db")),
      Kind(field(*Find<ui::Panel>("pnlFields"), "Kind_id", "النوع", "Kind")
               .Add<core::DbLookupCombo>("cbKind", "db")),
      FindText(Add<ui::Panel>("pnlFind", ui::Layout::Row).Add<ui::Edit>("edFind")),
      Found(Find<ui::Panel>("pnlFind")->Add<ui::ComboBox>("cbFound")),
      Items(Add<ui::Grid>("grdItems")) {
    SetCaption(BiText("الأصناف", "Items"));
    SetSize("lg");

    // Each hint holds the name of the field its control shows. They must be set before
    // BindDBEditsFromHint reads them below.
    ItemId.SetHint("Item_id");
    NameE.SetHint("Name_e");
    NameA.SetHint("Name_a");
    StartDate.SetHint("Start_date");
    Kind.SetHint("Kind_id");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    struct B {
        const char* name;
        const char* ar;
        const char* en;
    };
    for (const B& b : {B{"btnFirst_db", "الأول", "First"}, B{"btnPrior_db", "السابق", "Prior"},
                       B{"btnNext_db", "التالي", "Next"}, B{"btnLast_db", "الأخير", "Last"},
                       B{"btnAdd_db", "إضافة", "Add"}, B{"btnEdit_db", "تعديل", "Edit"},
                       B{"btn_Save_db", "حفظ", "Save"}, B{"btnCancel_db", "إلغاء", "Cancel"},
                       B{"btn_Del_db", "حذف", "Delete"}}) {
        auto& button = nav.Add<ui::Button>(b.name, BiText(b.ar, b.en));
        // The handler passes just the form and the button, so the button's name has to carry both
        // the action and the dataset, as in btnNext_db for db. Renaming a button changes what it
        // does.
        button.OnClick = [this, &button] { core::NavButtonClick(*this, button); };
    }
    nav.Add<ui::Button>("btnRefresh", BiText("تحديث", "Refresh")).OnClick = [this] { OpenData(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { Close(); };
    // A question whose direction follows its text: the record's own name, which may be
    // Arabic on an English screen.
    nav.Add<ui::Button>("btnDelName", BiText("حذف بالاسم", "Delete by name")).OnClick = [this] {
        // The slot is empty until the first OpenData, so it is tested before the dataset is used.
        if (!db || !db->Active() || db->IsEmpty()) return;
        const std::string name =
            db->FieldByName(core::SessionRtl() ? "Name_a" : "Name_e").AsString();
        // A confirmed delete raises AfterDelete, and that refreshes the buttons and the grid.
        if (library::ConfirmBox(BiText("حذف ", "Delete ") + name, false)) db->Delete();
    };

    // Finding by a typed name: the text is a parameter, never part of the SQL.
    auto& find = *Find<ui::Panel>("pnlFind");
    find.Add<ui::Button>("btnFind", BiText("بحث", "Find")).OnClick = [this] {
        // The text fills both placeholders, one per name column. Typing "ai" sends "%ai%" and
        // finds Laila among the demo rows. Empty text becomes "%%", which matches every row that
        // has a name.
        core::FillComboFromSQL(Found,
                               "SELECT Item_id, Name_a, Name_e FROM Frame_Items "
                               "WHERE Name_e LIKE ? OR Name_a LIKE ? ORDER BY Item_id",
                               "Item_id", "Name_a", "Name_e",
                               {"%" + FindText.Text() + "%", "%" + FindText.Text() + "%"});
        if (!Found.Items().empty()) Found.SetItemIndex(0);
    };
    find.Add<ui::Button>("btnJump", BiText("انتقال", "Go")).OnClick = [this] {
        std::string key = core::ComboItemValue(Found);
        // The key "0" means that nothing is chosen. It cannot be a real item, because the table
        // accepts only numbers above 0.
        if (db && db->Active() && key != "0") {
            db->Locate("Item_id", db::Value(static_cast<long long>(std::stoll(key))));
        }
    };

    auto& upload = Add<ui::FileUpload>("upPicture");
    core::LocalizeFileUpload(upload);
    upload.SetMaxSize(64 * 1024);
    upload.OnUpload = [](const std::string&, const std::string&) {};

    // showRows fills the cells by position, so its three values must keep this column order.
    // "Name" is no field of the query: it shows the Arabic or the English name.
    Items.SetColumns({{"Item_id", BiText("الرقم", "No."), 6},
                      {"Name", BiText("الاسم", "Name"), 0},
                      {"Start_date", BiText("تاريخ البدء", "Start date"), 12}});

    // Comes after all controls are made and their hints set, since it works on the form as it
    // stands.
    core::BindDBEditsFromHint(*this);
    core::PrepareForm(*this);
    OnShow = [this] { OpenData(); };
}

void TFrameDemo::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    // Defined before the query is opened, so that Start_date, stored as an integer such as
    // 20240305, is handled as a date.
    db->DefineField<library::Tr27DateField>("Start_date");
    // One handler serves all six events. Entering or leaving an edit changes the buttons and also
    // whether the grid marks a row, so both are redone each time.
    auto update = [this](library::DataSet&) {
        core::UpdateNavButtons(*this);
        showRows();
    };
    db->AfterEdit = update;
    db->AfterInsert = update;
    db->AfterPost = update;
    db->AfterCancel = update;
    db->AfterDelete = update;
    db->AfterScroll = update;
}

void TFrameDemo::OpenData(const std::string& sql) {
    // Made once. A refresh reuses the dataset together with its event handlers.
    if (!db) makeDataSet();
    core::OpenDataSet(*this, db, kScreenKey, sql, false);
    core::SetupLookupCombo(
        *this, Kind, kinds,
        {.dataSource = "db",
         .dataField = "Kind_id",
         .sql = "SELECT Item_id, Name_a, Name_e FROM Frame_Kinds ORDER BY Item_id",
         .keyField = "Item_id",
         .listFieldA = "Name_a",
         .listFieldE = "Name_e"});
    // Called directly as well as from the events, so that the screen is also right if the dataset
    // stays closed: showRows then empties the grid.
    core::UpdateNavButtons(*this);
    showRows();
}

void TFrameDemo::showRows() {
    std::vector<std::vector<std::string>> rows;
    int selected = -1;
    if (db && db->Active()) {
        auto& id = db->FieldByName("Item_id");
        auto& name = db->FieldByName(core::SessionRtl() ? "Name_a" : "Name_e");
        auto& date = db->FieldByName("Start_date");
        // Rows are read by index without moving the current record. A move would raise
        // AfterScroll, which calls this method again.
        for (int r = 0; r < db->RecordCount(); ++r) {
            rows.push_back({id.FormatText(db->ValueAt(r, id)),
                            name.FormatText(db->ValueAt(r, name)),
                            date.FormatText(db->ValueAt(r, date))});
        }
        // Record numbers start at 1 and grid rows at 0, so record 3 marks row 2. While a record is
        // being edited or inserted, -1 leaves no row marked.
        if (db->State() == library::dsBrowse) selected = db->RecNo() - 1;
    }
    Items.SetRows(std::move(rows));
    // Set after the rows, because the index refers to the new list.
    Items.SetSelectedRow(selected);
}

TFrameDemo* ShowFrameDemo(core::OpenerCheck branch, core::OpenerCheck right) {
    return core::OpenList<TFrameDemo>({TFrameDemo::kScreenKey, branch, right});
}

}  // namespace velmora::test
