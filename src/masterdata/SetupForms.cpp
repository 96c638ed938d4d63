/*
 * Keeps nine small item lists on one tabbed screen. The constructor walks kLists and builds for
 * each entry a page, a grid, its buttons and the rules for its rows, but opens no data. OnShow
 * then calls OpenLists, which makes a dataset where a slot is empty, runs its query and sets the
 * grid's columns. kLists, slots_, grids_ and rows_ share one index, so entry 3 in each belongs to
 * the same tab.
 */
#include "masterdata/SetupForms.h"

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

using core::BiText;

// The order here is the order of the tabs and the index taken by DataSetOf and GridOf. The table
// name goes unquoted into the SELECT and also into component names, so it must be a plain
// identifier and appear once.
const std::array<TSetupForms::List, 9> TSetupForms::kLists = {{
    {"DBColor", "LColor", "Setup_Forms_Color", "الألوان", "Colors"},
    {"dbFuel", "LFuelType", "Setup_Forms_Fuel", "انواع الوقود", "Fuel types"},
    {"dbMantain", "LRepair", "Setup_Forms_Mantain", "انواع الصيانة", "Maintenance items"},
    {"dbIdTypes", "LIdType", "Setup_Forms_ID", "أنواع البطاقات", "List Idintity Type"},
    {"dbJobs", "LJob", "Setup_Forms_Job", "الوظائف", "List Job"},
    {"dbCredits", "LCCard", "Setup_Forms_Credits", "أنواع بطاقات الائتمان", "List Credit Cards"},
    {"dbRemarks", "LMemo", "Setup_Forms_Remarks", "الملحوظات", "List Remarks Memo"},
    {"dbAdjust", "LAdjust", "Setup_Forms_Adjust", "بنود التسويات", "List Adjustments"},
    {"dbNation", "LNational", "Setup_Forms_National", "الجنسيات", "List Nationalities"},
}};

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TSetupForms::kNoName, "يجب ادخال اسم البند", "You Must enter Name of Item"},
    {TSetupForms::kInUse, "هذا البند مستخدم في بيانات أخرى ولا يمكن حذفه.",
     "This item is used by other records and cannot be deleted."},
};

}  // namespace

TSetupForms::TSetupForms() : core::ScreenForm(kFormName), pages_(Add<ui::PageControl>("pcLists")) {
    SetCaption(BiText("إعداد القوائم", "Setup List"));
    SetSize("lg");
    auto& fx = MessageHolder("Fx");
    fx.ReadItems(kMessages);

    for (std::size_t i = 0; i < kLists.size(); ++i) {
        const List& list = kLists[i];
        const std::string ds = list.dataSet;
        // Only the slot's address is kept: the dataset in it is made later, and made again after a
        // failed open.
        slots_.push_back(&NamedDataSet(ds));
        auto& page =
            pages_.AddPage(std::string("ts") + list.table, BiText(list.captionA, list.captionE));
        auto& grid = page.Add<core::DbGrid>(std::string("grd") + list.table, ds);
        grid.SetGrow(1);
        grids_.push_back(&grid);
        auto& nav = page.Add<ui::Panel>(std::string("pnlNav") + list.table, ui::Layout::Toolbar);
        core::AddNavButtons(*this, nav, ds,
                            {{"btn_Save_", "تخزين", "Save"},
                             {"btnCancel_", "إهمال", "Cancel"},
                             {"btnAdd_", "إضافة", "Add"},
                             {"btn_Del_", "إلغاء", "Delete"}});

        core::ReferenceRowsSetup setup;
        setup.table = list.table;
        setup.keyField = "Item_id";
        setup.refuseInUse = [this] { core::ShowMessageAbort(MessageHolder("Fx").GetItem(kInUse)); };
        rows_.emplace_back(std::move(setup));
    }
    Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
        .Add<ui::Button>("btnClose", BiText("خروج", "Close"))
        .OnClick = [this] { Close(); };

    core::PrepareForm(*this);
    OnShow = [this] {
        // Closes and returns before OpenLists, so without a user no query is run.
        if (!core::SessionHasUser()) {
            Close();
            return;
        }
        OpenLists();
    };
}

// Fills the slot first and then sets the handlers. They capture the list's index rather than a row
// object, so they look up rows_[list] when the event comes.
void TSetupForms::makeDataSet(std::size_t list) {
    auto& slot = *slots_[list];
    slot = std::make_unique<library::Tr58ADODataSet>();
    auto& ds = *slot;
    ds.OnNewRecord = [this, list](library::DataSet& d) { rows_[list].NewRecord(d); };
    // FillBlankNames gets its chance first; only when it reports false is the post refused with
    // kNoName.
    ds.BeforePost = [this](library::DataSet& d) {
        if (!core::FillBlankNames(d)) {
            core::ShowMessageAbort(MessageHolder("Fx").GetItem(kNoName));
        }
    };
    core::WireDataSetEvents(*this, ds,
                            {.update = [this](library::DataSet&) { core::UpdateNavButtons(*this); },
                             .changeKey = kLists[list].queryName,
                             .rights = true});
    rows_[list].Attach(ds);
}

void TSetupForms::OpenLists() {
    for (std::size_t i = 0; i < kLists.size(); ++i) {
        const List& list = kLists[i];
        // A slot filled by an earlier call keeps its dataset and handlers, so OpenLists may be
        // called again.
        if (!*slots_[i]) makeDataSet(i);
        core::OpenDataSet(
            *this, *slots_[i], list.queryName,
            std::string("SELECT Item_id, Name_a, Name_e FROM ") + list.table + " ORDER BY Item_id",
            false);
        // A list that could not be opened is made anew the next time.
        if (!*slots_[i]) continue;
        grids_[i]->SetDbColumns({
            {.field = "Item_id", .caption = "#", .width = 6, .readOnly = true},
            {.field = "Name_a", .caption = BiText("الاسم العربي", "Arabic Name")},
            {.field = "Name_e", .caption = BiText("الاسم الانجليزي", "English Name")},
        });
    }
    pages_.SetActivePageIndex(0);
    core::UpdateNavButtons(*this);
}

TSetupForms* ShowSetupForms() {
    return core::OpenList<TSetupForms>(
        {TSetupForms::kScreenKey, core::OpenerCheck::None, core::OpenerCheck::Silent});
}

}  // namespace velmora::masterdata
