/*
 * Describes the fleet list to the shared list screen and supplies the steps that are particular to
 * cars. The constructor hands over one setup holding the select, sort orders, columns and message
 * numbers, and the overrides cover adding, editing, filtering, the in-use test and printing. The
 * plate, read as text from Vehicle_id, is the thread between them: it opens the editor, finds a
 * row and looks up references. Sort mode and filter are held by the base and passed on to the
 * printout.
 */
#include "masterdata/VehicleList.h"

#include "core/Messages.h"
#include "core/References.h"
#include "core/ScreenFrame.h"
#include "masterdata/VehicleEdit.h"
#include "masterdata/VehicleListFilter.h"
#include "reports/Printouts.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TVehicleList::kInUse, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "The record already used. Can't delete."},
    {TVehicleList::kGoToCaption, "تحديد", "Go to"},
    {TVehicleList::kGoToPrompt, "رقم اللوحة", "Plate no."},
    {TVehicleList::kNotFound, "رقم اللوحة غير موجود.", "The specified plate doesn't exist."},
};

// Every car is listed, also one without maker, model, branch or status.
constexpr const char* kBaseSelect =
    "Select Vehicles.Vehicle_id, Vehicles.Branch_id,"
    " LMaker.Name_a As MakerNameA, LMaker.Name_e As MakerNameE,"
    " Vehicle_models.Name_a As ModelNameA, Vehicle_models.Name_e As ModelNameE,"
    " Vehicles.Year_id, Vehicles.Status_id,"
    " Branches.Name_a As BranchNameA, Branches.Name_e As BranchNameE,"
    " LStatus.Name_a As StatusNameA, LStatus.Name_e As StatusNameE"
    " From Vehicles"
    " Left Join LMaker On Vehicles.Maker_id = LMaker.Item_id"
    " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Left Join Branches On Branches.Branch_id = Vehicles.Branch_id"
    " Left Join LStatus On Vehicles.Status_id = LStatus.Item_id";

core::ListScreenSetup vehicleListSetup() {
    const bool rtl = core::SessionRtl();
    // Completes a column alias for the session's language: "MakerName" becomes "MakerNameA" right
    // to left and "MakerNameE" otherwise. The aliases in kBaseSelect must keep these endings, or
    // the column finds no field.
    auto named = [rtl](const char* stem) { return std::string(stem) + (rtl ? "A" : "E"); };
    // The order text comes from the reports module, so the screen and the printout sort by one
    // definition.
    auto sort = [](const char* arabic, const char* english, int mode) {
        return core::ListSortMode{arabic, english, reports::VehicleListOrder(mode)};
    };
    return {
        .formName = TVehicleList::kFormName,
        .captionA = "قوائم السيارات",
        .captionE = "Vehicles list",
        .baseSelect = kBaseSelect,
        .sorts = {sort("رقم اللوحة", "Plate no.", TVehicleList::kByPlate),
                  sort("المصنع والموديل", "Maker and model", TVehicleList::kByMakerModel),
                  sort("سنة الصنع", "Year", TVehicleList::kByYear),
                  sort("الفرع", "Branch", TVehicleList::kByBranch)},
        .keyFields = "Vehicle_id",
        .goToField = "Vehicle_id",
        .goToText = true,
        .columns =
            {
                {.field = "Vehicle_id", .caption = BiText("رقم اللوحة", "Plate no."), .width = 12},
                {.field = named("MakerName"), .caption = BiText("المصنع", "maker")},
                {.field = named("ModelName"), .caption = BiText("الموديل", "Model")},
                {.field = "Year_id", .caption = BiText("سنة الصنع", "Year"), .width = 8},
                {.field = named("BranchName"), .caption = BiText("الفرع", "Branch")},
                {.field = named("StatusName"), .caption = BiText("حالة السيارة", "Status")},
            },
        .filter = true,
        .reopenOnActivate = false,
        .messages = kMessages,
        .inUseMessage = TVehicleList::kInUse,
        .goToCaptionMessage = TVehicleList::kGoToCaption,
        .goToPromptMessage = TVehicleList::kGoToPrompt,
        .goToNotFoundMessage = TVehicleList::kNotFound,
        .print = true,
        .reopenAfterDelete = true,
    };
}

}  // namespace

TVehicleList::TVehicleList() : core::TListScreen(vehicleListSetup()) {}

// "0" asks the form for a new car. The empty callback means nothing happens here when the editor
// closes. EditVehicle needs a current branch although this list does not, so without one no form
// opens.
void TVehicleList::AddRecord() {
    EditVehicle({}, "0");
}

void TVehicleList::EditRecord(library::DataSet& row) {
    EditVehicle({}, row.FieldByName("Vehicle_id").AsString());
}

void TVehicleList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowVehicleListFilter([done = std::move(done)](TVehicleListFilter& filter, int result) {
        // FilterText is read only after OK; any other result carries an empty condition, so the
        // receiver must look at the result first. The condition passed is a temporary and has to
        // be copied to outlive the call.
        done(result, result == ui::mrOk ? filter.FilterText : core::Condition{});
    });
}

// The delete itself goes by the plate and the values read, and is refused unless exactly
// one row went; this check runs inside its transaction.
bool TVehicleList::InUse(db::Connection& conn, library::DataSet& row) {
    // The lookup uses the connection it is given, which keeps it inside the delete's transaction.
    return core::IsReferenced(conn, "Vehicles", {row.FieldByName("Vehicle_id").AsString()});
}

void TVehicleList::PrintList() {
    // Passes the sort number and the condition, not the rows loaded on screen.
    reports::PrintVehicleList(SortMode(), Filter());
}

void ShowVehicleList() {
    core::OpenList<TVehicleList>(
        {TVehicleList::kScreenKey, core::OpenerCheck::None, core::OpenerCheck::Message}, true);
}

}  // namespace velmora::masterdata
