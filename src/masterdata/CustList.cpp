/*
 * Describes the customers list to the shared list screen and fills in the steps that differ per
 * table. custListSetup gives TListScreen the select, sorts, columns and messages when the list is
 * constructed. The overrides then open the customer form, show the filter, or tell whether a row
 * is referenced elsewhere. A row is identified by branch and customer number together.
 */
#include "masterdata/CustList.h"

#include "core/Messages.h"
#include "core/References.h"
#include "core/ScreenFrame.h"
#include "masterdata/CustEdit.h"
#include "masterdata/CustListFilter.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCustList::kInUse, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "The record already used. Can't delete."},
    {TCustList::kGoToCaption, "تحديد", "Go to"},
    {TCustList::kGoToPrompt, "رقم العميل", "Cust. number"},
    {TCustList::kNotFound, "رقم العميل غير موجود.", "The specified customer number not found."},
    {TCustList::kBranchFirst, "يجب تحديد الفرع الحالي أولاً.",
     "Current branch must be specified first."},
};

// Branch_id is selected though no column shows it: the key and InUse read it from the row, so it
// has to stay in the select.
core::ListScreenSetup custListSetup() {
    return {
        .formName = TCustList::kFormName,
        .captionA = "قوائم العملاء",
        .captionE = "Customers list",
        .baseSelect = "Select Branch_id, Cust_id, Cust_name, Phone, Is_active From Customers",
        .branchColumn = "Branch_id",
        // By name in Arabic order on both engines; the number settles equal names, so a
        // reopened list keeps one order.
        .sorts = {{"رقم العميل", "Customer ID", "Cust_id"},
                  {"اسم العميل", "Customer name", "SortText(Cust_name), Cust_id"}},
        .keyFields = "Branch_id;Cust_id",
        .goToField = "Cust_id",
        .columns =
            {
                {.field = "Cust_id", .caption = "#", .width = 10},
                {.field = "Cust_name", .caption = BiText("اسم العميل", "Customer name")},
                {.field = "Phone", .caption = BiText("الهاتف", "Phone"), .width = 16},
                core::TickColumn("Is_active", BiText("نشط", "Active"), 8),
            },
        .messages = kMessages,
        .inUseMessage = TCustList::kInUse,
        .goToCaptionMessage = TCustList::kGoToCaption,
        .goToPromptMessage = TCustList::kGoToPrompt,
        .goToNotFoundMessage = TCustList::kNotFound,
        .print = false,
    };
}

}  // namespace

TCustList::TCustList() : core::TListScreen(custListSetup()) {
    // The list has nothing to print.
    btnPrint.SetEnabled(false);
}

void TCustList::AddRecord() {
    EditCustomer({}, 0);
}

// The number is enough, because the form looks it up in the session's current branch.
void TCustList::EditRecord(library::DataSet& row) {
    EditCustomer({}, row.FieldByName("Cust_id").AsInteger());
}

// FilterText is read only on 1 (OK). Any other result is passed on with an empty condition, so the
// caller must recognise a cancel by the result and not by the condition.
void TCustList::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    ShowCustListFilter([done = std::move(done)](TCustListFilter& filter, int result) {
        done(result, result == 1 ? filter.FilterText : core::Condition{});
    });
}

// The values follow the order of keyFields, branch before number. The question is asked on the
// caller's connection, so it sees what a transaction open there sees.
bool TCustList::InUse(db::Connection& conn, library::DataSet& row) {
    return core::IsReferenced(
        conn, "Customers",
        {row.FieldByName("Branch_id").AsInteger(), row.FieldByName("Cust_id").AsInteger()});
}

void ShowCustList() {
    core::OpenList<TCustList>(
        {TCustList::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message});
}

}  // namespace velmora::masterdata
