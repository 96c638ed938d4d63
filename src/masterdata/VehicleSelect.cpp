/*
 * Runs the modal vehicle picker from loading to result. When the form shows, OpenData reads the
 * cars into db1 and fills the combos; after that, narrowing the list works on the rows already
 * read. ApplyFilter freezes the inputs in a VehicleFilter, and for a row under test
 * VehicleRowReader builds the VehicleFilterRow that Matches judges. Choose copies the current row
 * into the result members before it sets the modal result, because the done callback given to
 * SelectVehicle reads them from the form.
 */
#include "masterdata/VehicleSelect.h"

#include <array>
#include <charconv>
#include <memory>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "masterdata/PickerCombos.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

constexpr const char* kDataSetName = "Vehicle_Select";

// The inner joins leave out a car without a maker or without a model of its maker.
constexpr const char* kVehicleSql =
    "SELECT Vehicles.Vehicle_id, Vehicles.Branch_id, LMaker.Name_a AS MakerNameA, "
    "LMaker.Name_e AS MakerNameE, Vehicle_models.Name_a AS ModelNameA, "
    "Vehicle_models.Name_e AS ModelNameE, Vehicles.Status_id, Vehicles.Maker_id, "
    "Vehicles.Normal_rent, Vehicles.Repair_Rent, Vehicles.ExtraKM_Repair_rent, "
    "Vehicles.ExtraKM_Normal_rent, Vehicles.Month_Normal_rent, Vehicles.Month_Repair_Rent, "
    "Vehicles.Year_Normal_rent, Vehicles.Year_Repair_Rent, Vehicles.Current_Km, "
    "Vehicles.Condition_id, Vehicles.Model_id, Vehicles.Year_id, Vehicles.Engine, "
    "Vehicles.Vehicle_type, Vehicles.Owner_id, LStatus.Name_a AS StatusNameA, "
    "LStatus.Name_e AS StatusNameE, Branches.Name_e AS BranchNameE, "
    "Branches.Name_a AS BranchNameA "
    "FROM Vehicles "
    "INNER JOIN LMaker ON Vehicles.Maker_id = LMaker.Item_id "
    "INNER JOIN Vehicle_models ON Vehicles.Model_id = Vehicle_models.Model_id "
    "AND Vehicles.Maker_id = Vehicle_models.Maker_id "
    "LEFT JOIN LStatus ON Vehicles.Status_id = LStatus.Item_id "
    "LEFT JOIN Branches ON Vehicles.Branch_id = Branches.Branch_id "
    "ORDER BY Vehicles.Vehicle_id";

// The parameter is the maker key that fillModels passes, so the model combo lists the models of
// one maker only.
constexpr const char* kModelSql =
    "SELECT Maker_id, Model_id, Name_a, Name_e FROM Vehicle_models WHERE Maker_id = ? "
    "ORDER BY Model_id";

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TVehicle_SelecTUniForm::kNoRecords, "لا يوجد سجلات", "No Records"},
};

// A whole number typed in a digits-only edit; blank: none.
std::optional<std::int64_t> numberInput(const ui::Edit& edit) {
    const std::string text = text::TrimCopy(edit.Text());
    std::int64_t value = 0;
    // from_chars stops at the first character that is no digit, so the end check turns "12a" into
    // none instead of 12. A number too large for 64 bits comes back as an error and also counts as
    // none.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A blank criterion accepts every value. A chosen one compares optionals, so 3 against an empty
// value is false and a car with a null column drops out.
bool same(const std::optional<std::int64_t>& wanted, const std::optional<std::int64_t>& value) {
    return !wanted || wanted == value;
}

// The fields the filter reads, found again whenever the dataset has made new ones.
class VehicleRowReader {
  public:
    // Looks the fields up once per dataset generation rather than once per row. A field that is
    // missing or null leaves its member empty, which fails a chosen criterion but not a blank one.
    VehicleFilterRow Read(const library::DataSet& ds) {
        if (ds.Generation() != generation_) {
            generation_ = ds.Generation();
            plate_ = ds.FindField("Vehicle_id");
            for (std::size_t i = 0; i < kNumbers.size(); ++i)
                numbers_[i] = ds.FindField(kNumbers[i]);
        }
        VehicleFilterRow row;
        if (plate_) row.plate = plate_->AsString();
        // Same order as kNumbers: entry i here receives the column named by entry i there. A new
        // column has to go into both at the same position, or values land in the wrong criterion.
        std::optional<std::int64_t>* out[] = {&row.owner, &row.type,  &row.engine, &row.year,
                                              &row.maker, &row.model, &row.status, &row.condition};
        for (std::size_t i = 0; i < kNumbers.size(); ++i) {
            if (numbers_[i] && !numbers_[i]->IsNull()) *out[i] = numbers_[i]->AsInteger();
        }
        return row;
    }

  private:
    static constexpr std::array<const char*, 8> kNumbers = {"Owner_id",  "Vehicle_type", "Engine",
                                                            "Year_id",   "Maker_id",     "Model_id",
                                                            "Status_id", "Condition_id"};
    // All ones, so the first Read sees a different generation and looks the fields up.
    std::uint64_t generation_ = ~std::uint64_t{0};
    // These pointers belong to the dataset and hold only for the generation they were found in,
    // hence the check at the start of Read.
    library::TField* plate_ = nullptr;
    std::array<library::TField*, 8> numbers_{};
};

}  // namespace

// Tests the plate first, then the eight keys, all of which must agree. For plate "1234 567",
// number "12" and letters "56" match: the prefix fits and "56" is found at position 5, past the
// two characters of the number.
bool VehicleFilter::Matches(const VehicleFilterRow& row) const {
    if (!plateNumber.empty() || !plateLetters.empty()) {
        // The number begins the plate and the letters come somewhere after it; what was
        // typed is matched as it stands, no sign in it standing for others.
        const std::string plate = core::FoldText(row.plate);
        // Both sides are folded before comparing, so the length used for the search start below is
        // that of the folded number.
        const std::string number = core::FoldText(plateNumber);
        if (plate.compare(0, number.size(), number) != 0) return false;
        // Starting after the number keeps the same characters from counting twice: number "12"
        // with letters "2" does not match plate "12". Empty letters are found at once, and an
        // empty number starts the search at 0.
        if (plate.find(core::FoldText(plateLetters), number.size()) == std::string::npos) {
            return false;
        }
    }
    return same(owner, row.owner) && same(type, row.type) && same(engine, row.engine) &&
           same(year, row.year) && same(maker, row.maker) && same(model, row.model) &&
           same(status, row.status) && same(condition, row.condition);
}

// Members are initialised in the order the class declares them, and that order matters here:
// edtPlateNo creates pnlFilter and pnlPlate, which later initialisers look up with Find and
// dereference, and btnOk creates pnlButtons before btnCancel needs it. Moving a declaration in the
// header can therefore leave a Find without its panel.
TVehicle_SelecTUniForm::TVehicle_SelecTUniForm()
    : core::ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      edtPlateNo(core::Labelled(Add<ui::Panel>("pnlFilter", ui::Layout::Grid), "PlateNo",
                                "رقم اللوحة", "Plate no.")
                     .Add<ui::Panel>("pnlPlate", ui::Layout::Row)
                     .Add<ui::Edit>("edtPlateNo")),
      edtPlateLetters(Find<ui::Panel>("pnlPlate")->Add<ui::Edit>("edtPlateLetters")),
      cmbOwner(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Owner", "المالك", "Owner")
                   .Add<ui::ComboBox>("cmbOwner")),
      cmbVechilesTypes(
          core::Labelled(*Find<ui::Panel>("pnlFilter"), "Type", "نوع السيارة", "Vehicle type")
              .Add<ui::ComboBox>("cmbVechilesTypes")),
      edtEngine(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Engine", "المحرك", "Engine")
                    .Add<ui::Edit>("edtEngine")),
      edtYear(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Year", "سنة الصنع", "Year")
                  .Add<ui::Edit>("edtYear")),
      cmbMaker(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Maker", "المصنع", "Maker")
                   .Add<ui::ComboBox>("cmbMaker")),
      cmbModel(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Model", "الموديل", "Model")
                   .Add<ui::ComboBox>("cmbModel")),
      cmbStatus(core::Labelled(*Find<ui::Panel>("pnlFilter"), "Status", "الحالة", "Status")
                    .Add<ui::ComboBox>("cmbStatus")),
      cmbCondition(
          core::Labelled(*Find<ui::Panel>("pnlFilter"), "Condition", "حالة السيارة", "Condition")
              .Add<ui::ComboBox>("cmbCondition")),
      btnFind(Add<ui::Panel>("pnlFind", ui::Layout::Toolbar)
                  .Add<ui::Button>("btnFind", BiText("بحث", "Find"))),
      dbgVehicles(Add<core::DbGrid>("dbgVehicles", "db1")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "Ok"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إهمال", "Cancel"))),
      Fx(MessageHolder("Fx")) {
    SetCaption(BiText("  فلتر السيارات", "  Vehicles filter"));
    SetSize("xl");
    Fx.ReadItems(kMessages);

    edtEngine.SetDigitsOnly(true);
    // Five digits for the engine and four for the year stay far inside the 64-bit range that
    // numberInput parses.
    edtEngine.SetMaxLength(5);
    edtYear.SetDigitsOnly(true);
    edtYear.SetMaxLength(4);
    // Typing filters at once. The combos have no such handler, so a choice in them takes effect
    // with Find or with the next change in one of these edits.
    for (ui::Edit* edit : {&edtPlateNo, &edtPlateLetters, &edtEngine, &edtYear}) {
        edit->OnChange = [this] { ApplyFilter(); };
    }
    btnFind.OnClick = [this] { ApplyFilter(); };
    // A new maker replaces the list of models but does not filter by itself.
    cmbMaker.OnChange = [this] { fillModels(); };

    dbgVehicles.SetReadOnly(true);
    dbgVehicles.SetGrow(1);
    dbgVehicles.SetDbColumns(
        {{.field = "Vehicle_id", .caption = BiText("رقم اللوحة", "Plate no."), .width = 12},
         {.field = "MakerNameA", .caption = BiText("المصنع", "maker"), .width = 14},
         {.field = "ModelNameA", .caption = BiText("الموديل", "Model"), .width = 14},
         {.field = "Year_id", .caption = BiText("سنة الصنع", "Year"), .width = 6},
         {.field = "BranchNameA", .caption = BiText("الفرع", "Branch"), .width = 14},
         {.field = "StatusNameA", .caption = BiText("الحالة", "Status"), .width = 12}});
    dbgVehicles.OnDblClick = [this] { Choose(); };

    btnOk.SetDefault(true);
    // Ok and a double click on the grid share Choose, so both fill the results and both do nothing
    // without a current car.
    btnOk.OnClick = [this] { Choose(); };
    btnCancel.OnClick = [this] { SetModalResult(2); };

    core::PrepareForm(*this);
    // The user check comes before OpenData, so without a login no query of this form is run.
    OnShow = [this] {
        if (!core::SessionHasUser()) {
            Close();
            return;
        }
        OpenData();
    };
}

// Loads everything the form shows. The maker combo has to be filled before fillModels reads its
// key, and the cars have to be read before updateButtons looks for rows.
void TVehicle_SelecTUniForm::OpenData() {
    core::OpenDataSet(*this, db1, kDataSetName, kVehicleSql, true);
    FillPickerCombo(cmbMaker, "SELECT Item_id, Name_a, Name_e FROM LMaker ORDER BY Item_id",
                    "Item_id", "Name_a", "Name_e");
    // Owners have an Arabic name only, in Arabic order on both engines.
    FillPickerCombo(cmbOwner,
                    "SELECT Owner_id, Name_a FROM Owners ORDER BY SortText(Name_a), Owner_id",
                    "Owner_id", "Name_a", "Name_a");
    FillPickerCombo(cmbVechilesTypes,
                    "SELECT Item_id, Name_a, Name_e FROM LVehicleType ORDER BY Item_id", "Item_id",
                    "Name_a", "Name_e");
    FillPickerCombo(cmbStatus, "SELECT Item_id, Name_a, Name_e FROM LStatus ORDER BY Item_id",
                    "Item_id", "Name_a", "Name_e");
    FillPickerCombo(cmbCondition, "SELECT Item_id, Name_a, Name_e FROM LCond ORDER BY Item_id",
                    "Item_id", "Name_a", "Name_e");
    fillModels();
    updateButtons();
    // The Active test keeps "No Records" for a query that ran and found nothing; a dataset that is
    // not open gives no such message.
    if (db1 && db1->Active() && db1->IsEmpty()) core::ShowMessageBox(Fx.GetItem(kNoRecords));
}

// Keeps the model list in step with the maker. Without a chosen maker the list is emptied, so no
// model of an earlier maker stays on offer.
void TVehicle_SelecTUniForm::fillModels() {
    if (auto maker = PickerComboKey(cmbMaker)) {
        FillPickerCombo(cmbModel, kModelSql, "Model_id", "Name_a", "Name_e", {*maker});
    } else {
        cmbModel.Clear();
    }
}

// Takes a snapshot of the inputs. Plate parts are trimmed, so a lone blank counts as no condition,
// and unreadable numbers become none through numberInput.
VehicleFilter TVehicle_SelecTUniForm::Inputs() const {
    VehicleFilter f;
    f.plateNumber = text::TrimCopy(edtPlateNo.Text());
    f.plateLetters = text::TrimCopy(edtPlateLetters.Text());
    f.owner = PickerComboKey(cmbOwner);
    f.type = PickerComboKey(cmbVechilesTypes);
    f.engine = numberInput(edtEngine);
    f.year = numberInput(edtYear);
    f.maker = PickerComboKey(cmbMaker);
    f.model = PickerComboKey(cmbModel);
    f.status = PickerComboKey(cmbStatus);
    f.condition = PickerComboKey(cmbCondition);
    return f;
}

// Installs a new filter built from the current inputs; before the cars are read it does nothing.
void TVehicle_SelecTUniForm::ApplyFilter() {
    if (!db1 || !db1->Active()) return;
    // The lambda owns its copy of the inputs, so later typing has no effect until the next call.
    // The reader is held by shared_ptr because Read changes its cached fields while the lambda's
    // own captures are const; copies of the lambda share that cache.
    db1->SetFilter([filter = Inputs(), reader = std::make_shared<VehicleRowReader>()](
                       library::DataSet& ds) { return filter.Matches(reader->Read(ds)); });
    db1->SetFiltered(true);
    // The filter may have hidden the last row or brought rows back, so Ok is judged again.
    updateButtons();
}

void TVehicle_SelecTUniForm::updateButtons() {
    btnOk.SetEnabled(db1 && db1->Active() && !db1->IsEmpty());
}

// Copies the chosen car into the result members. SetModalResult comes last so that they are
// complete when the form closes with 1; an early return leaves the form open and the results
// untouched.
void TVehicle_SelecTUniForm::Choose() {
    // A double click on an empty grid, or an Ok that got past its disabled button.
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    const auto& ds = *db1;
    auto text = [&](const char* field) { return ds.FieldByName(field).AsString(); };
    auto money = [&](const char* field) { return ds.FieldByName(field).AsMoney(); };
    // A right-to-left session gets the Arabic maker and model names in the display text, any other
    // the English ones.
    const bool rtl = core::SessionRtl();
    SelectedVehicleID = text("Vehicle_id");
    // For plate 1234, maker M, model N and year 2020 this gives "[1234] M - N(2020)".
    SelectedVehicleText = "[" + SelectedVehicleID + "] " + text(rtl ? "MakerNameA" : "MakerNameE") +
                          " - " + text(rtl ? "ModelNameA" : "ModelNameE") + "(" + text("Year_id") +
                          ")";
    // Designated initialisers must follow the order in which RateSet declares its fields, so keep
    // this order when adding a rate.
    Rates = {.Repair_Rent = money("Repair_Rent"),
             .Normal_rent = money("Normal_rent"),
             .ExtraKM_Normal_rent = money("ExtraKM_Normal_rent"),
             .ExtraKM_Repair_rent = money("ExtraKM_Repair_rent"),
             .Month_Normal_rent = money("Month_Normal_rent"),
             .Month_Repair_Rent = money("Month_Repair_Rent"),
             .Year_Normal_rent = money("Year_Normal_rent"),
             .Year_Repair_Rent = money("Year_Repair_Rent")};
    Current_Km = static_cast<std::int32_t>(ds.FieldByName("Current_Km").AsInteger());
    SetModalResult(1);
}

// Opens the session's one picker form. A call while it is already on screen returns at once, and
// its done is not called.
void SelectVehicle(std::function<void(TVehicle_SelecTUniForm&, int)> done) {
    auto& form = core::SessionForm<TVehicle_SelecTUniForm>();
    if (form.Showing()) return;
    ui::FormHandle<TVehicle_SelecTUniForm> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        // The callback goes through the handle rather than a captured reference, so a form that is
        // gone by then is skipped, as is an empty done.
        if (auto* f = handle.get(); f && done) done(*f, result);
    });
}

}  // namespace velmora::masterdata
