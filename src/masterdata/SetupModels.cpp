/*
 * Edits the models of one maker at a time. Opening or scrolling the makers in db1 calls
 * openModels, which reruns the query of db2 with the current maker's number; before such a move
 * db1 settles a row still being edited in db2. A new row takes its maker from db1 when it is
 * begun, and rows_ supplies the numbering and the in-use test. refresh then sets the buttons and
 * locked_, which the model columns follow.
 */
#include "masterdata/SetupModels.h"

#include "core/MainModule.h"
#include "core/Messages.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

// A model's number can repeat between makers, so the maker has to be part of the filter;
// openModels binds it as the single parameter.
constexpr const char* kModelSql =
    "SELECT Maker_id, Model_id, Name_a, Name_e FROM Vehicle_models WHERE Maker_id = ? "
    "ORDER BY Model_id";
constexpr const char* kModelFields[] = {"Model_id", "Name_a", "Name_e"};

// Runs as the initializer of Makers and creates pnlGrids on the way, which the initializer of
// Models then looks up and dereferences. Makers must therefore stay declared before Models in the
// class.
core::DbGrid& captionAndMakers(ui::Form& form) {
    form.Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("إعداد موديلات السيارات", "Setup vehicles models"));
    return form.Add<ui::Panel>("pnlGrids", ui::Layout::Row).Add<core::DbGrid>("dbgMakers", "db1");
}

}  // namespace

TSetupModels::TSetupModels()
    : core::ScreenForm("SetupModels"),
      db1(NamedDataSet("db1")),
      db2(NamedDataSet("db2")),
      Makers(captionAndMakers(*this)),
      Models(Find<ui::Panel>("pnlGrids")->Add<core::DbGrid>("dbgModels", "db2")),
      Fx(MessageHolder("Fx")),
      rows_({.table = "Vehicle_models",
             .keyField = "Model_id",
             .scopeFields = {"Maker_id"},
             .refuseInUse = [this] { refuse(kInUse); },
             .refuseNumberOutOfRange = [this] { refuse(kNumberRange); },
             .refuseNumberTaken = [this] { refuse(kDuplicate); },
             .refuseRenumberInUse = [this] { refuse(kInUse); }}) {
    SetCaption(BiText("إعداد موديلات السيارات", "Setup vehicles models"));
    SetSize("lg");
    Fx.ReadItems({
        {kNamesMissing, "اسم الموديل غير صحيح.", "Incorrect model name."},
        {kInUse, "لايمكن تعديل أو إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
         "Can't edit or delete this record because it is already used."},
        {kMakerBelowZero, "قم بتعريف المصنعين اولا", "Please define makers first"},
        {kNoMaker, "لا يوجد بيانات للمصنع , لا يمكنك اضافة سجل جديد.",
         "You don't have any maker,you can't add new record."},
        {kDuplicate, "رقم الموديل مكرر لهذا المصنع.", "Model No is duplicated for this maker."},
        {kNumberRange, "رقم الموديل يجب أن يكون بين 1 و 32767.",
         "Model No must be between 1 and 32767."},
    });

    Makers.SetReadOnly(true);
    // The maker's name in the session's language.
    Makers.SetDbColumns({{.field = core::SessionRtl() ? "Name_a" : "Name_e",
                          .caption = BiText("المصنع", "Maker"),
                          .width = 18}});
    Models.SetGrow(1);
    Models.SetDbColumns(
        {{.field = "Model_id", .caption = BiText("رقم الموديل", "Model No"), .width = 11},
         {.field = "Name_a", .caption = BiText("اسم الموديل العربي", "Arabic Model Name")},
         {.field = "Name_e", .caption = BiText("اسم الموديل الانجليزي", "English Model name")}});

    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    core::AddNavButtons(*this, bar, "db2",
                        {{"btnAdd_", "إضافة", "Add"},
                         {"btnSave_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btnDel_", "إلغاء", "Delete"}});
    bar.Add<ui::Button>("btnClose", BiText("إغلاق", "Close")).OnClick = [this] { Close(); };

    core::PrepareForm(*this);
    OnShow = [this] { OpenData(); };
}

void TSetupModels::makeDataSets() {
    auto& conn = core::UniMainModule().Conn;
    db1 = std::make_unique<library::Tr58ADODataSet>(&conn);
    db1->Name = "db1";
    // A model typed for one maker is saved (or dropped when unchanged) before another maker
    // is chosen, so it never goes with the wrong maker nor vanishes.
    db1->BeforeScroll = [this](library::DataSet&) {
        // On the first open of the makers db2 exists but is not active yet, and after a failed
        // open its slot may be empty; in both cases there is no row to settle.
        if (db2 && db2->Active()) core::SettleRecord(*db2, kScreenKey);
    };
    auto makersMoved = [this](library::DataSet&) { openModels(); };
    db1->AfterOpen = makersMoved;
    db1->AfterScroll = makersMoved;

    db2 = std::make_unique<library::Tr58ADODataSet>(&conn);
    db2->Name = "db2";
    db2->BeforeInsert = [this](library::DataSet&) {
        // Two different refusals: no current maker at all, or a maker numbered below 0. The first
        // one does not return, which is what allows *maker to be read after it.
        auto maker = currentMaker();
        if (!maker) core::ShowMessageAbort(Fx.GetItem(kNoMaker));
        if (*maker < 0) core::ShowMessageAbort(Fx.GetItem(kMakerBelowZero));
    };
    db2->OnNewRecord = [this](library::DataSet& ds) {
        // The maker is set before rows_.NewRecord, because Maker_id is the scope that the numbers
        // are kept in.
        ds.FieldByName("Maker_id").SetAsInteger(currentMaker().value_or(0));
        rows_.NewRecord(ds);
    };
    db2->BeforeEdit = [this](library::DataSet& ds) {
        // Asks again instead of relying on locked_, which is only as fresh as the last refresh.
        if (rows_.InUse(ds)) core::ShowMessageAbort(Fx.GetItem(kInUse));
    };
    db2->BeforeDelete = [this](library::DataSet& ds) {
        if (rows_.InUse(ds)) core::ShowMessageAbort(Fx.GetItem(kInUse));
    };
    db2->BeforePost = [this](library::DataSet& ds) {
        if (!core::FillBlankNames(ds)) core::ShowMessageAbort(Fx.GetItem(kNamesMissing));
    };
    core::WireDataSetEvents(*this, *db2,
                            {.update = [this](library::DataSet&) { refresh(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    rows_.Attach(*db2);
}

void TSetupModels::OpenData() {
    if (!db1) makeDataSets();
    if (!db1->Active()) {
        core::OpenDataSet(*this, db1, kScreenKey,
                          "SELECT Item_id, Name_a, Name_e FROM LMaker ORDER BY Item_id", true);
    }
    // A successful open has already loaded the models through AfterOpen. Only when the makers
    // could not be opened are the models asked for here, with maker 0.
    if (!db1 || !db1->Active()) openModels();
    refresh();
}

// A missing, closed or empty dataset and a null number all give the same answer, none, so callers
// have one case to handle.
std::optional<std::int64_t> TSetupModels::currentMaker() const {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return std::nullopt;
    auto& id = db1->FieldByName("Item_id");
    if (id.IsNull()) return std::nullopt;
    return id.AsInteger();
}

void TSetupModels::openModels() {
    if (!db2) return;
    // Without a maker the models are those of no maker: none.
    const long long maker = currentMaker().value_or(0);
    core::OpenDataSet(*this, db2, kScreenKey, kModelSql, false, {db::Value(maker)});
    refresh();
}

// A row being inserted is never locked. In browse state the lock is worked out anew; while a row
// is being edited neither branch runs and the answer from before the edit stands. Example: moving
// from a used model to an unused one turns locked_ from true to false and frees the three columns.
void TSetupModels::refresh() {
    core::UpdateNavButtons(*this);
    if (!db2 || !db2->Active() || db2->IsEmpty() || db2->State() == library::dsInsert) {
        locked_ = false;
    } else if (db2->State() == library::dsBrowse) {
        locked_ = rows_.InUse(*db2);
    }
    for (const char* name : kModelFields) {
        if (db2 && db2->Active()) {
            if (auto* f = db2->FindField(name)) f->ReadOnly = locked_;
        }
        Models.SetColumnReadOnly(name, locked_);
    }
    // Comes after UpdateNavButtons, which would otherwise have the last word on the delete button.
    if (locked_) {
        if (auto* del = Find<ui::Button>("btnDel_db2")) del->SetEnabled(false);
    }
}

void ShowSetupModels() {
    core::OpenList<TSetupModels>(
        {TSetupModels::kScreenKey, core::OpenerCheck::None, core::OpenerCheck::Silent});
}

void TSetupModels::refuse(int message) {
    core::ShowMessageAbort(Fx.GetItem(message));
}

}  // namespace velmora::masterdata
