#include "rental/CarMoveListFilter.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::rental {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCarMoveListFilter::kNoVehicle, "بيانات السيارة غير صحيحة.", "Incorrect vehicle."},
    {TCarMoveListFilter::kNoOutDate, "يجب تحديد تاريخ الخروج أو مجال التاريخ.",
     "You must enter check-out date or range of date."},
    {TCarMoveListFilter::kNoInDate, "يجب تحديد تاريخ العودة أو مجال التاريخ.",
     "You must enter check-in date or range of date."},
    {TCarMoveListFilter::kNoMaker, "يجب تحديد المصنع و/أو الموديل.",
     "Maker and/or model must be specified."},
    {TCarMoveListFilter::kNoDriver, "يجب تحديد السائق.", "You must specify the driver."},
};

}  // namespace

TCarMoveListFilter::TCarMoveListFilter()
    : core::TFilterDialog(kFormName, "فلتر تحركات سيارة", "Car Movement filter", kMessages) {
    const std::int32_t branch = core::UniMainModule().BranchID;

    AddCriterion({
        .tick = "C2",
        .captionA = "السيارة",
        .captionE = "Vehicle",
        .message = kNoVehicle,
        .inputs =
            [this, branch](ui::Panel& inputs) {
                cmbVehicle = &inputs.Add<ui::ComboBox>("cmbVehicle");
                cmbVehicle->SetGrow(1);
                FillCombo(*cmbVehicle, core::BranchVehicleList(branch, false), false);
            },
        .empty = [this] { return !ComboTextKey(cmbVehicle); },
        .build = [this]() -> std::optional<core::Condition> {
            return core::Condition("Car_Movements_List.Vehicle_id = ?", {*ComboTextKey(cmbVehicle)});
        },
    });

    addDateCriterion(true);
    addDateCriterion(false);

    AddCriterion({
        .tick = "C5",
        .captionA = "الصناعة",
        .captionE = "Manufacture",
        .message = kNoMaker,
        .inputs =
            [this](ui::Panel& inputs) {
                cmbMaker = &inputs.Add<ui::ComboBox>("cmbMaker");
                cmbModel = &inputs.Add<ui::ComboBox>("cmbModel");
                cmbMaker->SetGrow(1);
                cmbModel->SetGrow(1);
                cmbMaker->OnChange = [this] { fillModels(); };
                FillCombo(*cmbMaker,
                          {"Select Item_id, Name_a, Name_e From LMaker Order By Item_id", "Item_id",
                           "Name_a", "Name_e"},
                          false);
            },
        .empty = [this] { return !ComboKey(*cmbMaker); },
        .build = [this]() -> std::optional<core::Condition> {
            core::Condition c("Vehicles.Maker_id = ?", {*ComboKey(*cmbMaker)});
            if (auto model = ComboTextKey(cmbModel) ? ComboKey(*cmbModel) : std::nullopt) {
                c = core::And(c, core::Condition("Vehicles.Model_id = ?", {*model}));
            }
            return c;
        },
    });

    cmbDriver = &AddCombo("C7", "السائق", "Driver", "Car_Movements_List.Driver_id",
                          core::BranchDriverList(branch),
                          false, kNoDriver);

    SetBaseCondition(core::BranchCondition("Car_Movements_List", 0, branch));
}

void TCarMoveListFilter::addDateCriterion(bool out) {
    AddCriterion({
        .tick = out ? "C3" : "C4",
        .captionA = out ? "تاريخ الخروج" : "تاريخ العودة",
        .captionE = out ? "Out date" : "IN date",
        .message = out ? kNoOutDate : kNoInDate,
        .inputs =
            [this, out](ui::Panel& inputs) {
                auto [g, h] = AddDateInput(inputs, {out ? "btn_outDate" : "btn_inDate",
                                                    BiText("ميلادي", "Gregorian"),
                                                    BiText("هجري", "Hijri"),
                                                    {},
                                                    out ? &OutDate : &InDate,
                                                    out ? &OutDateH : &InDateH});
                (out ? btnOutDate : btnInDate) = g;
                (out ? btnOutDateH : btnInDateH) = h;
            },
        .empty = [this, out] { return (out ? OutDate : InDate) == 0; },
        // The Gregorian pick decides, whichever calendar it was picked in.
        .build = [this, out]() -> std::optional<core::Condition> {
            return core::Condition(
                out ? "Car_Movements_List.Date_Out = ?" : "Car_Movements_List.Date_In = ?",
                {out ? OutDate : InDate});
        },
    });
}

void TCarMoveListFilter::fillModels() {
    cmbModel->Clear();
    auto maker = ComboKey(*cmbMaker);
    if (!maker) return;
    core::FillComboFromSQL(*cmbModel,
                           "Select Maker_id, Model_id, Name_a, Name_e From Vehicle_models"
                           " Where Maker_id = ? Order By Model_id",
                           "Model_id", "Name_a", "Name_e", {*maker});
    // A blank first item: no model, every model of the maker.
    auto items = cmbModel->Items();
    std::vector<std::string> keys;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        keys.push_back(cmbModel->KeyAt(i).value_or(""));
    items.insert(items.begin(), std::string());
    keys.insert(keys.begin(), std::string());
    cmbModel->SetItems(std::move(items), std::move(keys));
    cmbModel->SetItemIndex(0);
}

void ShowCarMoveListFilter(std::function<void(TCarMoveListFilter&, int)> done) {
    core::ShowFilterDialog<TCarMoveListFilter>(std::move(done));
}

}  // namespace velmora::rental
