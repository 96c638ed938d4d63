/*
 * Builds the vehicles filter dialog from eight criteria, C1 to C8, each joining a tick, its
 * inputs, a message number and a column of Vehicles. The constructor registers them with the
 * shared filter dialog, which keeps the callbacks for later use. Combo criteria compare a chosen
 * key, engine and year take a typed whole number, and maker and model share one criterion whose
 * second box depends on the first. Values are bound as parameters, while column and table names
 * are joined into the SQL from constants here.
 */
#include "masterdata/VehicleListFilter.h"

#include <charconv>

#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TVehicleListFilter::kNoBranch, "رقم الفرع غير صحيح.", "Incorrect branch number."},
    {TVehicleListFilter::kNoOwner, "اسم المالك غير صحيح.", "Incorrect owner name."},
    {TVehicleListFilter::kNoType, "يجب تحديد نوع السيارة.", "Vehicle type must be specified."},
    {TVehicleListFilter::kNoEngine, "يجب تحديد سعة المحرك.", "Engine capcity must be specified."},
    {TVehicleListFilter::kNoYear, "يجب تحديد سنة الصنع.", "Model year must be specified."},
    {TVehicleListFilter::kNoMakerModel, "بيانات المصنع والموديل غير صحيحة.",
     "Incorrect maker and/or model."},
    {TVehicleListFilter::kNoStatus, "يجب تحديد حالة السيارة.", "Vehicle status must be specified."},
    {TVehicleListFilter::kNoCondition, "يجب تحديد وضع السيارة.",
     "Vehicle condition must be specified."},
};

// Fits tables that have Item_id, Name_a and Name_e; branches and owners differ and bring their own
// selects. A table name cannot be a bound parameter, so pass only constants.
core::FilterComboList lookUp(const char* table) {
    return {std::string("Select Item_id, Name_a, Name_e From ") + table + " Order By Item_id",
            "Item_id", "Name_a", "Name_e"};
}

}  // namespace

TVehicleListFilter::TVehicleListFilter()
    : core::TFilterDialog(kFormName, "فلتر بيانات السيارات", "Vehicles filter", kMessages),
      // Branches are shown by their Arabic name in both languages.
      cmbBranch(AddCombo("C1", "الفرع", "Branch", "Vehicles.Branch_id",
                         {"Select Branch_id, Name_a, Name_e From Branches Order By Branch_id",
                          "Branch_id", "Name_a", "Name_a"},
                         false, kNoBranch)),
      // Owners have only an Arabic name; in Arabic order on both engines.
      cmbOwner(AddCombo("C2", "المالك", "Owner", "Vehicles.Owner_id",
                        {"Select Owner_id, Name_a From Owners Order By SortText(Name_a), Owner_id",
                         "Owner_id", "Name_a", "Name_a"},
                        false, kNoOwner)),
      cmbType(AddCombo("C3", "نوع السيارة", "Vehicle type", "Vehicles.Vehicle_type",
                       lookUp("LVehicleType"), false, kNoType)),
      cmbStatus([this]() -> ui::ComboBox& {
          // C4 to C6 are registered inside the initialiser of cmbStatus so that they fall between
          // C3 and C7. Members are initialised in the order the class declares them, so that order
          // decides the order of the criteria. A default initialiser on a pointer declared after
          // cmbStatus would run later and wipe what is set here.
          edtEngine =
              &addWholeNumber("C4", "سعة المحرك", "Engine capcity", "Vehicles.Engine", kNoEngine);
          edtYear = &addWholeNumber("C5", "سنة الصنع", "Model year", "Vehicles.Year_id", kNoYear);
          // A maker, a model, or both; the models are those of the maker chosen.
          AddCriterion({
              .tick = "C6",
              .captionA = "الصناعة",
              .captionE = "Manufacture",
              .message = kNoMakerModel,
              .inputs =
                  [this](ui::Panel& inputs) {
                      cmbMaker = &inputs.Add<ui::ComboBox>("cmbMaker");
                      cmbModel = &inputs.Add<ui::ComboBox>("cmbModel");
                      cmbMaker->SetGrow(1);
                      cmbModel->SetGrow(1);
                      // Both boxes must exist before this handler can run, because fillModels
                      // reads the maker box and writes to the model box.
                      cmbMaker->OnChange = [this] { fillModels(); };
                      FillCombo(*cmbMaker, lookUp("LMaker"), false);
                  },
              .empty = [this] { return !ComboKey(*cmbMaker) && !ComboKey(*cmbModel); },
              .build = [this]() -> std::optional<core::Condition> {
                  // Starts empty and grows with what is chosen: maker 3 alone gives
                  // "Vehicles.Maker_id = ?" with 3, and adding model 12 joins "Vehicles.Model_id =
                  // ?" with 12 through And.
                  core::Condition c;
                  if (auto maker = ComboKey(*cmbMaker)) {
                      c = core::Condition("Vehicles.Maker_id = ?", {*maker});
                  }
                  if (auto model = ComboKey(*cmbModel)) {
                      c = core::And(c, core::Condition("Vehicles.Model_id = ?", {*model}));
                  }
                  return c;
              },
          });
          return AddCombo("C7", "حالة السيارة", "Status", "Vehicles.Status_id", lookUp("LStatus"),
                          false, kNoStatus);
      }()),
      cmbCondition(AddCombo("C8", "وضع السيارة", "Condition", "Vehicles.Condition_id",
                            lookUp("LCond"), false, kNoCondition)) {}

ui::Edit& TVehicleListFilter::addWholeNumber(const std::string& tick, const std::string& captionA,
                                             const std::string& captionE, const std::string& column,
                                             int message) {
    // Filled by the inputs callback, which holds this local and tick by reference, so AddCriterion
    // must run that callback before it returns. The empty and build callbacks are kept for later
    // and therefore copy tick and column.
    ui::Edit* edit = nullptr;
    AddCriterion({.tick = tick,
                  .captionA = captionA,
                  .captionE = captionE,
                  .message = message,
                  .inputs =
                      [&edit, &tick](ui::Panel& p) {
                          edit = &p.Add<ui::Edit>("x" + tick);
                          edit->SetGrow(1);
                          edit->SetDigitsOnly(true);
                          // Five digits still allow 99999, so the range is tested again in
                          // wholeNumber.
                          edit->SetMaxLength(5);
                      },
                  // A number the column cannot hold names no car: it is refused as not given.
                  .empty = [this, tick] { return !wholeNumber(*Find<ui::Edit>("x" + tick)); },
                  .build = [this, tick, column]() -> std::optional<core::Condition> {
                      // The optional is dereferenced without a test, so build may run only after
                      // empty has returned false for the same text.
                      return core::Condition(column + " = ?",
                                             {*wholeNumber(*Find<ui::Edit>("x" + tick))});
                  }});
    return *edit;
}

// Gives the number only when the whole trimmed text is one from 0 to 32767. "2019" gives 2019 and
// "0" is accepted; "12a" stops at the letter, before the end of the text, and "40000" parses but
// is out of range, so both give no value, as does an empty box.
std::optional<std::int64_t> TVehicleListFilter::wholeNumber(const ui::Edit& edit) {
    const std::string text = text::TrimCopy(edit.Text());
    std::int64_t n = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    if (n < 0 || n > 32767) return std::nullopt;
    return n;
}

void TVehicleListFilter::fillModels() {
    // Clearing comes first so that no model of the previous maker stays selectable; without a
    // maker the box remains empty. Model_id alone serves as the key because the query is already
    // limited to one maker.
    cmbModel->Clear();
    auto maker = ComboKey(*cmbMaker);
    if (!maker) return;
    core::FillComboFromSQL(*cmbModel,
                           "Select Maker_id, Model_id, Name_a, Name_e From Vehicle_models"
                           " Where Maker_id = ? Order By Model_id",
                           "Model_id", "Name_a", "Name_e", {*maker});
}

void ShowVehicleListFilter(std::function<void(TVehicleListFilter&, int)> done) {
    core::ShowFilterDialog<TVehicleListFilter>(std::move(done));
}

}  // namespace velmora::masterdata
