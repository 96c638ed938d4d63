/*
 * One form class runs three small lookup screens, each configured by a constant record naming its
 * table, captions and screen key. The constructor builds the grid, the messages and the toolbar;
 * showing the form runs OpenData(), which creates the dataset on first use and reads the rows.
 * Dataset changes then lead to refresh(), which decides locked_, the state that drives the
 * read-only fields, the Delete button and the delete handler. Go to and Find each ask in a dialog
 * and finish in locate(), which moves the grid.
 */
#include "masterdata/ReferenceLists.h"

#include "core/AskFor.h"
#include "core/Criteria.h"
#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

// The form keeps only a reference to its kind, so these records must outlive every form; constants
// at namespace scope do.
constexpr ReferenceListKind kMakers{
    "ListMaker",      "List_Maker",          "LMaker",
    "مصنعي السيارات", "Vehicle Makers list", "Record No id duplicated."};
constexpr ReferenceListKind kVehicleTypes{"ListVehicleType", "List_VehicleType",
                                          "LVehicleType",    "فئات السيارات",
                                          "Vehicle types",   "Record No id duplicated."};
constexpr ReferenceListKind kConditions{
    "ListCond",     "List_Cond",          "LCond",
    "حالة السيارة", "Vehicle conditions", "Record No is duplicated."};

// The columns that refresh() locks and unlocks together. They match the SELECT in OpenData(), so a
// column added there stays editable on a locked entry unless it is listed here too.
constexpr const char* kFields[] = {"Item_id", "Name_a", "Name_e"};

// The caption panel first, as on every screen, then the grid.
core::DbGrid& captionAndGrid(ui::Form& form, const ReferenceListKind& kind) {
    form.Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText(kind.captionA, kind.captionE));
    return form.Add<core::DbGrid>("dbgList", "db");
}

}  // namespace

// Members are initialised in the order the class declares them, so kind_ is not yet bound when
// Grid is built; that is why captionAndGrid() gets the parameter. The rows_ callbacks capture this
// and read Fx only when a refusal happens, after the message table below has been filled.
TReferenceList::TReferenceList(const ReferenceListKind& kind)
    : core::ScreenForm(kind.formName),
      db(NamedDataSet("db")),
      Grid(captionAndGrid(*this, kind)),
      Fx(MessageHolder("Fx")),
      kind_(kind),
      rows_({.table = kind.table,
             .keyField = "Item_id",
             .scopeFields = {},
             .refuseInUse = [this] { refuse(kInUse); },
             .refuseNumberOutOfRange = [this] { refuse(kNumberRange); },
             .refuseNumberTaken = [this] { refuse(kDuplicate); },
             .refuseRenumberInUse = [this] { refuse(kNumberInUse); }}) {
    SetCaption(BiText(kind.captionA, kind.captionE));
    SetSize("md");
    Fx.ReadItems({
        {kNamesMissing, "من فضلك أدخل الإسم العربي والأجنبي.",
         "Please enter Arabic and English names."},
        {kInUse, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
         "Can't delete this record because it is already deployed."},
        {kGotoCaption, "سجل محدد", "Specific record"},
        {kGotoPrompt, "رقم البند", "Item ID"},
        {kNotFound, "السجل المحدد غير موجود.", "The specified record not found."},
        {kFindCaption, "بحث", "Find"},
        {kFindPrompt, "الاسم", "Name"},
        {kDuplicate, "رقم السجل مكرر.", kind.duplicateE},
        {kNumberRange, "رقم السجل يجب أن يكون بين 1 و 32767.",
         "Record No must be between 1 and 32767."},
        {kNumberInUse, "لا يمكن تغيير رقم هذا السجل لأنه مستخدم في البيانات الأخرى.",
         "Can't change the number of this record because it is already deployed."},
    });

    Grid.SetDbColumns({{.field = "Item_id", .caption = "#", .width = 6},
                       {.field = "Name_a", .caption = BiText("الاسم العربي", "Arabic Name")},
                       {.field = "Name_e", .caption = BiText("الاسم الانجليزي", "English Name")}});

    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    // The dataset name completes each button name, so "btnDel_" becomes the "btnDel_db" that
    // refresh() looks up. Renaming one side alone would leave Delete enabled on a locked entry.
    core::AddNavButtons(*this, bar, "db",
                        {{"btnSave_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btnAdd_", "إضافة", "Add"},
                         {"btnDel_", "إلغاء", "Delete"}});
    bar.Add<ui::Button>("btnGoto", BiText("تحديد", "Go to")).OnClick = [this] { GotoClick(); };
    bar.Add<ui::Button>("btnFind", BiText("بحث", "Find")).OnClick = [this] { FindClick(); };
    bar.Add<ui::Button>("btnClose", BiText("إغلاق", "Close")).OnClick = [this] { Close(); };

    core::PrepareForm(*this);
    // The rows are read at every showing, not at construction, so a form shown again gets fresh
    // data.
    OnShow = [this] { OpenData(); };
}

// Runs once per form, from the first OpenData(); later openings reuse the dataset and its
// handlers.
void TReferenceList::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>(&core::UniMainModule().Conn);
    db->Name = "db";
    // Stops a delete early, using the lock decided at the last move. An entry that came into use
    // since then is still caught by the test rows_ makes inside the delete transaction, which
    // reports through refuseInUse.
    db->BeforeDelete = [this](library::DataSet&) {
        if (locked_) core::ShowMessageAbort(Fx.GetItem(kInUse));
    };
    db->OnNewRecord = [this](library::DataSet& ds) { rows_.NewRecord(ds); };
    // FillBlankNames can fill one blank name from the other, so the post is refused only when it
    // returns false.
    db->BeforePost = [this](library::DataSet& ds) {
        if (!core::FillBlankNames(ds)) core::ShowMessageAbort(Fx.GetItem(kNamesMissing));
    };
    core::WireDataSetEvents(*this, *db,
                            {.update = [this](library::DataSet&) { refresh(); }, .rights = true});
    rows_.Attach(*db);
}

void TReferenceList::OpenData() {
    if (!db) makeDataSet();
    // Only the table name varies, and it comes from the constant kind, never from user input.
    core::OpenDataSet(
        *this, db, kind_.screenKey,
        std::string("SELECT Item_id, Name_a, Name_e FROM ") + kind_.table + " ORDER BY Item_id",
        false);
    refresh();
}

// The order matters: the general button update runs first, so that disabling Delete for a locked
// entry at the end is not overwritten by it.
void TReferenceList::refresh() {
    core::UpdateNavButtons(*this);
    // With no current entry, or a new one not yet saved, nothing can refer to it, so the fields
    // stay open for typing.
    if (!db || !db->Active() || db->IsEmpty() || db->State() == library::dsInsert) {
        locked_ = false;
    } else if (db->State() == library::dsBrowse) {
        // Asked only while browsing. During an edit neither branch runs and locked_ keeps the
        // value found before the edit began. For example, moving to an entry that a vehicle uses
        // gives true, and pressing Add then gives false.
        locked_ = rows_.InUse(*db);
    }
    // Assigns the flag both ways, so leaving a locked entry opens the fields again. The field and
    // its grid column are set separately, and the columns are set even before the dataset is open.
    for (const char* name : kFields) {
        if (db && db->Active()) {
            if (auto* f = db->FindField(name)) f->ReadOnly = locked_;
        }
        Grid.SetColumnReadOnly(name, locked_);
    }
    if (locked_) {
        if (auto* del = Find<ui::Button>("btnDel_db")) del->SetEnabled(false);
    }
}

void TReferenceList::locate(std::int64_t number) {
    if (!db || !db->Active()) return;
    // The current record is settled before the cursor moves, so a pending edit is dealt with first
    // and not in the middle of the search.
    core::SettleRecord(*db, kind_.screenKey);
    if (!db->Locate("Item_id", db::Value(static_cast<long long>(number)))) {
        core::ShowMessageBox(Fx.GetItem(kNotFound));
    }
}

void TReferenceList::GotoClick() {
    if (!db || !db->Active()) return;
    // The dialog proposes the current entry's number, or 0 when the list is empty or the number is
    // still null, as it can be on an unsaved entry.
    std::int64_t current = 0;
    if (!db->IsEmpty()) {
        auto& id = db->FieldByName("Item_id");
        if (!id.IsNull()) current = id.AsInteger();
    }
    ui::FormHandle<TReferenceList> self(*this);
    // The answer arrives in a callback, by which time the form may be gone; the handle then yields
    // null and the answer is dropped. The limits are wider than the 1 to 32767 allowed for record
    // numbers, so typing 40000 is accepted here and simply ends in the not-found message. A
    // missing answer is looked up as 0.
    core::AskForInteger(
        [self](int result, core::TUniFormAskFor& dialog) {
            auto* f = self.get();
            if (!f || result != ui::mrOk) return;
            f->locate(dialog.AnswerNumber().value_or(0));
        },
        Fx.GetItem(kGotoCaption), Fx.GetItem(kGotoPrompt), current, -2147483647.0, 2147483647.0);
}

void TReferenceList::FindClick() {
    if (!db || !db->Active()) return;
    ui::FormHandle<TReferenceList> self(*this);
    core::AskForString(
        [self](int result, core::TUniFormAskFor& dialog) {
            auto* f = self.get();
            if (!f || result != ui::mrOk) return;
            const std::string typed = dialog.F1.Text();
            // The name begins with the text; the language of the text picks the column.
            std::string pattern = core::SearchPattern(typed);
            // Dropping the pattern's first character ties the match to the start of the name. The
            // check for empty guards the erase, and an empty pattern also skips the query below
            // and ends as not found.
            if (!pattern.empty()) pattern.erase(0, 1);
            const char* column = core::HasArabicAnsiChars(typed) ? "Name_a" : "Name_e";
            std::vector<db::Value> found(1);
            // The typed text travels as a parameter, and only constant names are joined into the
            // SQL. Ordering by number makes the lowest match win: if entries 3 and 8 both fit, 3
            // is taken.
            const bool hit = !pattern.empty() &&
                             core::UniMainModule().Conn.DLookup(
                                 std::string("SELECT Item_id FROM ") + f->kind_.table + " WHERE " +
                                     core::SearchCondition(column) + " ORDER BY Item_id",
                                 found, {db::Value(pattern)}) &&
                             !found[0].isNull();
            if (!hit) {
                core::ShowMessageBox(f->Fx.GetItem(kNotFound));
                return;
            }
            // The query reads the table, while locate() searches the rows this form has open. An
            // entry added elsewhere since the opening can therefore be found here and still be
            // reported as missing.
            f->locate(found[0].asInt());
        },
        Fx.GetItem(kFindCaption), Fx.GetItem(kFindPrompt), "");
}

TListMaker::TListMaker() : TReferenceList(kMakers) {}
TListVehicleType::TListVehicleType() : TReferenceList(kVehicleTypes) {}
TListCond::TListCond() : TReferenceList(kConditions) {}

// The opener uses the same screen key that OpenData() passes on, so both take it from the one kind
// record.
void ShowListMaker() {
    core::OpenList<TListMaker>(
        {kMakers.screenKey, core::OpenerCheck::None, core::OpenerCheck::Silent});
}
void ShowListVehicleType() {
    core::OpenList<TListVehicleType>(
        {kVehicleTypes.screenKey, core::OpenerCheck::None, core::OpenerCheck::Silent});
}
void ShowListCond() {
    core::OpenList<TListCond>(
        {kConditions.screenKey, core::OpenerCheck::None, core::OpenerCheck::Silent});
}

// Declared noreturn, so ShowMessageAbort must leave by throwing. That exception is also what stops
// the save or delete that called the rows_ callback.
void TReferenceList::refuse(int message) {
    core::ShowMessageAbort(Fx.GetItem(message));
}

}  // namespace velmora::masterdata
