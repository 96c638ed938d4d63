/*
 * Sets up the drivers list for the shared list screen and answers what that screen asks of it. One
 * setup record gives the query, sorts, row key, columns and messages; the overrides then open the
 * driver form or the filter and say whether a driver is still referred to. A driver is identified
 * by branch and number together, in the row key as well as in the reference check.
 */
#include "masterdata/DriversList.h"

#include "core/Messages.h"
#include "core/References.h"
#include "core/ScreenFrame.h"
#include "masterdata/DriverEdit.h"
#include "masterdata/DriversListFilter.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TDriversList::kInUse, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "The record already used. Can't delete."},
    {TDriversList::kGoToCaption, "تحديد", "Go to"},
    {TDriversList::kGoToPrompt, "اسم السائق", "Driver name"},
    {TDriversList::kNotFound, "رقم السائق غير موجود.", "The specified driver number not found."},
};

// The sorts stand in the order of the Sort enum, kByNumber at 0 and kByName at 1; an entry put
// between them would change what those indexes select.
core::ListScreenSetup driversListSetup() {
    return {
        .formName = TDriversList::kFormName,
        .captionA = "قوائم السائقين",
        .captionE = "Drivers list",
        .baseSelect = "Select Branch_id, Driver_id, Driver_name, Phone, Is_active From Drivers",
        .branchColumn = "Branch_id",
        // By name in Arabic order on both engines; the number settles equal names, so a
        // reopened list keeps one order.
        .sorts = {{"رقم السائق", "Driver ID", "Driver_id"},
                  {"اسم السائق", "Driver name", "SortText(Driver_name), Driver_id"}},
        .keyFields = "Branch_id;Driver_id",
        .goToField = "Driver_id",
        .columns =
            {
                {.field = "Driver_id", .caption = "#", .width = 10},
                {.field = "Driver_name", .caption = BiText("اسم السائق", "Driver name")},
                {.field = "Phone", .caption = BiText("الهاتف", "Phone"), .width = 16},
                core::TickColumn("Is_active", BiText("نشط", "Active"), 8),
            },
        .messages = kMessages,
        .inUseMessage = TDriversList::kInUse,
        .goToCaptionMessage = TDriversList::kGoToCaption,
        .goToPromptMessage = TDriversList::kGoToPrompt,
        .goToNotFoundMessage = TDriversList::kNotFound,
        .print = false,
    };
}

}  // namespace

TDriversList::TDriversList() : core::TListScreen(driversListSetup()) {
    // The list has nothing to print.
    btnPrint.SetEnabled(false);
}

void TDriversList::AddRecord() {
    // Number 0 asks the form for a new driver.
    EditDriver({}, 0);
}

void TDriversList::EditRecord(library::DataSet& row) {
    // Only the number is passed on: the form looks it up in the session's current branch.
    EditDriver({}, static_cast<std::int32_t>(row.FieldByName("Driver_id").AsInteger()));
}

void TDriversList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowDriversListFilter([done = std::move(done)](TDriversListFilter& filter, int result) {
        // FilterText is read on result 1 only. A cancel passes an empty condition, so the receiver
        // has to tell the two apart by the result.
        done(result, result == 1 ? filter.FilterText : core::Condition{});
    });
}

bool TDriversList::InUse(db::Connection& conn, library::DataSet& row) {
    // The values follow the order of keyFields, branch before number: driver 7 of branch 1 and
    // driver 7 of branch 2 are different rows.
    return core::IsReferenced(
        conn, "Drivers",
        {row.FieldByName("Branch_id").AsInteger(), row.FieldByName("Driver_id").AsInteger()});
}

void ShowDriversList() {
    // A missing branch is reported to the user, a missing right is not.
    core::OpenList<TDriversList>(
        {TDriversList::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Silent});
}

}  // namespace velmora::masterdata
