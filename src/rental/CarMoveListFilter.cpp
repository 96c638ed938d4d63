/*
 * Builds a filter dialog in its constructor: a criterion pairs input controls with a test for
 * emptiness and an SQL condition that takes its value as a parameter. The criteria cover vehicle,
 * out date, in date, maker with model, and driver, over a base condition on the branch. The
 * callbacks share state through the dialog's own members, which hold the picked dates and the
 * controls.
 */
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

// Message numbers match the ticks, so C5 goes with message 5, which maker and model share.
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
    // Read once, so the vehicle list, the driver list and the base condition all use the same
    // branch.
    const std::int32_t branch = core::UniMainModule().BranchID;

    AddCriterion({
        .tick = "C2",
        .captionA = "السيارة",
        .captionE = "Vehicle",
        .message = kNoVehicle,
        .inputs =
            [this, branch](ui::Panel& inputs) {
                // The member is set only when this callback runs; until then cmbVehicle is null.
                cmbVehicle = &inputs.Add<ui::ComboBox>("cmbVehicle");
                cmbVehicle->SetGrow(1);
                FillCombo(*cmbVehicle, core::BranchVehicleList(branch, false), false);
            },
        .empty = [this] { return !ComboTextKey(cmbVehicle); },
        .build = [this]() -> std::optional<core::Condition> {
            // Dereferences the key without a check, so build may run only when empty has returned
            // false.
            return core::Condition("Car_Movements_List.Vehicle_id = ?", {*ComboTextKey(cmbVehicle)});
        },
    });

    addDateCriterion(true);
    addDateCriterion(false);

    const auto makerModel = AddMakerModel("C5", "الصناعة", "Manufacture", kNoMaker);
    cmbMaker = makerModel.maker;
    cmbModel = makerModel.model;

    cmbDriver = &AddCombo("C7", "السائق", "Driver", "Car_Movements_List.Driver_id",
                          core::BranchDriverList(branch),
                          false, kNoDriver);

    SetBaseCondition(core::BranchCondition("Car_Movements_List", 0, branch));
}

// One body serves both dates. The callbacks capture out by value, so each keeps its own tick,
// members and column after this call returns.
void TCarMoveListFilter::addDateCriterion(bool out) {
    AddCriterion({
        .tick = out ? "C3" : "C4",
        .captionA = out ? "تاريخ الخروج" : "تاريخ العودة",
        .captionE = out ? "Out date" : "IN date",
        .message = out ? kNoOutDate : kNoInDate,
        .inputs =
            [this, out](ui::Panel& inputs) {
                // Of the two dates passed by address, only the Gregorian one is read by empty and
                // build; the Hijri one takes no part in the condition.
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
            // Matches a single day: an OutDate of 20250309 gives Date_Out = 20250309.
            return core::Condition(
                out ? "Car_Movements_List.Date_Out = ?" : "Car_Movements_List.Date_In = ?",
                {out ? OutDate : InDate});
        },
    });
}

void ShowCarMoveListFilter(std::function<void(TCarMoveListFilter&, int)> done) {
    core::ShowFilterDialog<TCarMoveListFilter>(std::move(done));
}

}  // namespace velmora::rental
