/*
 * Builds the dialog that narrows the contract list. The constructor registers nine criteria, C1 to
 * C9, and a base condition that holds the result to one branch. A criterion written out here pairs
 * a callback that creates its controls with one that tells whether they are empty and one that
 * turns them into a condition with bound values. The controls are kept in members that the later
 * callbacks read, so they must be created first. The caller of ShowContractListFilter takes the
 * combined condition from the dialog when it closes with OK.
 */
#include "rental/ContractListFilter.h"

#include <utility>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::rental {

using core::BiText;

namespace {

// Each text belongs to the criterion that names its number and tells the user what that criterion
// still lacks. C9 takes no input and so has none.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TContractListFilter::kNoCustomer, "رقم العميل غير صحيح.", "Incorrect customer number."},
    {TContractListFilter::kNoVehicle, "بيانات السيارة غير صحيحة.", "Incorrect vehicle."},
    {TContractListFilter::kNoOutDate, "يجب تحديد تاريخ الخروج أو مجال التاريخ.",
     "You must enter check-out date or range of date."},
    {TContractListFilter::kNoInDate, "يجب تحديد تاريخ العودة أو مجال التاريخ.",
     "You must enter check-in date or range of date."},
    {TContractListFilter::kNoMaker, "يجب تحديد المصنع و/أو الموديل.",
     "Maker and/or model must be specified."},
    {TContractListFilter::kNoRateType, "يجب تحديد نوع مدة التأجير.",
     "Rate type must be specified."},
    {TContractListFilter::kNoDriver, "يجب تحديد السائق.", "You must specify the driver."},
    {TContractListFilter::kNoExtraDriver, "يجب تحديد السائق الإضافي.",
     "You must specify the additional driver."},
};

}  // namespace

TContractListFilter::TContractListFilter()
    : core::TFilterDialog(kFormName, "فلتر العقود", "Contracts filter", kMessages) {
    // Read once and captured by value, so the customer, vehicle and driver lists and the base
    // condition all speak of the same branch.
    const std::int32_t branch = core::UniMainModule().BranchID;

    // Offers two ways to name customers, typed numbers and a picked name, and counts as empty only
    // when both are blank.
    AddCriterion({
        .tick = "C1",
        .captionA = "العملاء",
        .captionE = "Customers",
        .message = kNoCustomer,
        .inputs =
            [this, branch](ui::Panel& inputs) {
                F1a = &inputs.Add<ui::Edit>("F1a");
                F1a->SetNumberListOnly(true);
                F1a->SetPlaceholder(BiText("أرقام العملاء", "Customer numbers"));
                cmbCustomer = &inputs.Add<ui::ComboBox>("cmbCustomer");
                F1a->SetGrow(1);
                cmbCustomer->SetGrow(2);
                // Customer numbers repeat between branches, so the list is held to this one.
                // Cust_id settles equal names, which keeps namesakes in a fixed order.
                FillCombo(*cmbCustomer,
                          {"Select Cust_id, Cust_name From Customers Where Branch_id = ?"
                           " Order By SortText(Cust_name), Cust_id",
                           "Cust_id",
                           "Cust_name",
                           "Cust_name",
                           {branch}},
                          false);
            },
        .empty = [this] { return text::TrimCopy(F1a->Text()).empty() && !ComboKey(*cmbCustomer); },
        .build = [this]() -> std::optional<core::Condition> {
            // Starts empty and gathers whichever inputs are filled. When both are, both must hold:
            // numbers 3 and 7 typed with customer 7 picked finds the contracts of 7 alone, and
            // with customer 9 picked finds none.
            core::Condition c;
            if (const auto numbers = text::TrimCopy(F1a->Text()); !numbers.empty()) {
                c = core::NumbersCondition(numbers, "Contracts.Cust_id", core::SessionRtl());
            }
            if (auto customer = ComboKey(*cmbCustomer)) {
                c = core::And(c, core::Condition("Contracts.Cust_id = ?", {*customer}));
            }
            return c;
        },
    });

    AddCriterion({
        .tick = "C2",
        .captionA = "السيارة",
        .captionE = "Vehicle",
        .message = kNoVehicle,
        .inputs =
            [this, branch](ui::Panel& inputs) {
                cmbVehicle = &inputs.Add<ui::ComboBox>("cmbVehicle");
                cmbVehicle->SetGrow(1);
                FillCombo(*cmbVehicle, core::BranchVehicleList(branch, true), false);
            },
        .empty = [this] { return !ComboTextKey(cmbVehicle); },
        // A plate is text, whatever its characters.
        .build = [this]() -> std::optional<core::Condition> {
            // The key is dereferenced without a check, so this may run only after `empty` has
            // returned false. The rate type below depends on the same order.
            return core::Condition("Contracts.Vehicle_id = ?", {*ComboTextKey(cmbVehicle)});
        },
    });

    // The last argument decides which set of members the criterion uses, true for the out date and
    // false for the in date; it must agree with the column passed beside it.
    addDateCriterion("C3", "تاريخ الخروج", "Out date", "Contracts.Out_date", kNoOutDate, true);
    addDateCriterion("C4", "تاريخ العودة", "IN date", "Contracts.In_date", kNoInDate, false);

    // AddMakerModel makes the two linked inputs and hands back their controls; no column is
    // passed, so the condition is its own.
    const auto makerModel = AddMakerModel("C5", "المصنع", "Manufacture", kNoMaker);
    cmbMaker = makerModel.maker;
    cmbModel = makerModel.model;

    AddCriterion({
        .tick = "C6",
        .captionA = "نوع المدة",
        .captionE = "Rate type",
        .message = kNoRateType,
        .inputs =
            [this](ui::Panel& inputs) {
                lstRateType = &inputs.Add<ui::ComboBox>("lstRateType");
                lstRateType->SetGrow(1);
                // The second list holds the keys compared with Contracts.Rate_id, position by
                // position with the captions: picking Month gives Rate_id = 1. Reordering one list
                // without the other would filter on the wrong period.
                lstRateType->SetItems(
                    {BiText("يوم", "Day"), BiText("شهر", "Month"), BiText("سنة", "Year")},
                    {"0", "1", "2"});
                // Leaves nothing picked, so that `empty` can tell an untouched list from a choice
                // of Day, whose key is 0.
                lstRateType->SetItemIndex(-1);
            },
        .empty = [this] { return !ComboKey(*lstRateType); },
        .build = [this]() -> std::optional<core::Condition> {
            return core::Condition("Contracts.Rate_id = ?", {*ComboKey(*lstRateType)});
        },
    });

    // C7 and C8 offer the same drivers but look in different columns, so a driver named only as
    // the extra one is found by C8 and not by C7.
    cmbDriver = &AddCombo("C7", "السائق", "Driver", "Contracts.Driver_id", core::BranchDriverList(branch), false,
                          kNoDriver);
    cmbDriver2 = &AddCombo("C8", "سائق إضافي", "Extra driver", "Contracts.Driver_2",
                           core::BranchDriverList(branch), false, kNoExtraDriver);

    // The planned return has passed.
    AddCriterion({
        .tick = "C9",
        .captionA = "العقود غير الممددة",
        .captionE = "Contracts not extended",
        .build = []() -> std::optional<core::Condition> {
            // The comparison is strict: a contract due back yesterday matches, one due today does
            // not. Today is read when the condition is built, not when the dialog opens.
            return core::Condition("Contracts.In_date < ?", {core::TodayIntDate()});
        },
    });

    // Kept apart from the ticked criteria, so the branch limit does not hang on any tick.
    SetBaseCondition(core::BranchCondition("Contracts", 0, branch));
}

// One body serves both dates. The callbacks outlive this call, so they capture `out` and `column`
// by value; a reference to the column text could dangle by the time the condition is built.
void TContractListFilter::addDateCriterion(const std::string& tick, const std::string& captionA,
                                           const std::string& captionE, const std::string& column,
                                           int message, bool out) {
    AddCriterion({
        .tick = tick,
        .captionA = captionA,
        .captionE = captionE,
        .message = message,
        .inputs =
            [this, out](ui::Panel& inputs) {
                // The input is given the addresses of the dialog's own date members, Gregorian and
                // Hijri, and those are where the other callbacks find the choice. Only the
                // Gregorian value is tested and compared, with 0 meaning no date.
                auto [g, h] = AddDateInput(inputs, {out ? "btnOutDate" : "btnInDate",
                                                    BiText("ميلادي", "Gregorian"),
                                                    BiText("هجري", "Hijri"),
                                                    {},
                                                    out ? &OutDate : &InDate,
                                                    out ? &OutDateH : &InDateH});
                (out ? btnOutDate : btnInDate) = g;
                (out ? btnOutDateH : btnInDateH) = h;
            },
        .empty = [this, out] { return (out ? OutDate : InDate) == 0; },
        .build = [this, out, column]() -> std::optional<core::Condition> {
            // Matches that single day exactly. The column name is joined into the SQL text and
            // must stay a constant from the constructor, while the date is bound.
            return core::Condition(column + " = ?", {out ? OutDate : InDate});
        },
    });
}

// The date is set through the name of the Gregorian button, which must stay the one
// addDateCriterion gives it.
void TContractListFilter::SetOutDate(std::int32_t date) {
    SetDate("btnOutDate", date);
}

void TContractListFilter::SetInDate(std::int32_t date) {
    SetDate("btnInDate", date);
}

// `done` is also the only way to the result: it receives the dialog itself and should read
// FilterText only when the result is OK, as TContractList::ShowFilter does.
void ShowContractListFilter(std::function<void(TContractListFilter&, int)> done) {
    core::ShowFilterDialog<TContractListFilter>(std::move(done));
}

}  // namespace velmora::rental
