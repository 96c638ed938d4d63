/*
 * Builds the filter dialog and turns its ticked criteria into conditions for the list's query.
 * Apart from the date range, each criterion has three parts: inputs creates the control and stores
 * its pointer, empty tells whether it was left blank, and build makes the SQL condition from it.
 * The conditions name columns of Vouchers and Customers, so they fit only a query that joins both
 * under those names, as the transaction list's does.
 */
#include "accounts/TransListFilter.h"

#include <utility>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::accounts {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TTransListFilter::kBadDateRange, "مجال التاريخ غير صحيح.", "Incorrect date range."},
    {TTransListFilter::kBadType, "نوع الحركة غير صحيح.", "Incorrect transaction type."},
    {TTransListFilter::kBadCustomerName, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {TTransListFilter::kBadCustomerRange, "مجال أرقام العملاء غير صحيح.",
     "Incorrect customer number range."},
    {TTransListFilter::kNoPayMethod, "يجب تحديد طريقة الدفع.", "Pay method must be specified."},
};

}  // namespace

// The lambdas capture this and run later, as the dialog needs them. A control's pointer is null
// until its inputs lambda has run, so neither empty nor build may be called before that.
TTransListFilter::TTransListFilter()
    : core::TFilterDialog(kFormName, "فلتر الحركات المالية", "Transaction List Filter ",
                          kMessages) {
    const std::int32_t branch = core::UniMainModule().BranchID;

    // The range writes its picks through these addresses, so the four date members always belong
    // to this dialog and need no copying back.
    AddDateRange({
        .tick = "C1",
        .captionA = "خلال فترة",
        .captionE = "Date range",
        .column = "Vouchers.Trans_Date",
        .message = kBadDateRange,
        .from = {"btnFrom",
                 BiText("من", "From"),
                 BiText("من (هجري)", "From (Hijri)"),
                 {},
                 &FromDate,
                 &FromDateH},
        .to = {"btnTo",
               BiText("إلى", "To"),
               BiText("إلى (هجري)", "To (Hijri)"),
               {},
               &ToDate,
               &ToDateH},
    });
    // Only btnFrom and btnTo are named above; the Hijri twins are found under the same names with
    // an H added.
    btnFrom = Find<ui::Button>("btnFrom");
    btnFromH = Find<ui::Button>("btnFromH");
    btnTo = Find<ui::Button>("btnTo");
    btnToH = Find<ui::Button>("btnToH");

    AddCriterion({
        .tick = "C2",
        .captionA = "نوع الحركة",
        .captionE = "Transaction type",
        .message = kBadType,
        .inputs =
            [this](ui::Panel& inputs) {
                lstTransType = &inputs.Add<ui::ComboBox>("lstTransType");
                lstTransType->SetGrow(1);
                // The second list holds the keys compared with Trans_type, position by position:
                // Deposit is fourth and has key 3, so choosing it gives Vouchers.Trans_type = 3. A
                // new type needs an entry in both lists.
                lstTransType->SetItems(
                    {BiText("سند قبض", "Collecting slip"), BiText("سند صرف", "Outlay slip"),
                     BiText("تسوية", "Leveling"), BiText("إيداع", "Deposit"),
                     BiText("سحب", "Draw")},
                    {"0", "1", "2", "3", "4"});
                // Starts with nothing chosen, so that a ticked criterion counts as empty until the
                // user picks a type.
                lstTransType->SetItemIndex(-1);
            },
        .empty = [this] { return !ComboKey(*lstTransType); },
        .build = [this]() -> std::optional<core::Condition> {
            // ComboKey is dereferenced without a test, so build relies on empty having returned
            // false first.
            return core::Condition("Vouchers.Trans_type = ?", {*ComboKey(*lstTransType)});
        },
    });

    AddCriterion({
        .tick = "C3",
        .captionA = "اسم العميل",
        .captionE = "Customer name",
        .message = kBadCustomerName,
        .inputs =
            [this](ui::Panel& inputs) {
                F3 = &inputs.Add<ui::Edit>("F3");
                F3->SetGrow(1);
            },
        .empty = [this] { return text::TrimCopy(F3->Text()).empty(); },
        .build = [this]() -> std::optional<core::Condition> {
            // Trimmed here as in empty, so spaces typed around the name do not become part of the
            // search.
            return core::TextStartsWith("Customers.Cust_name", text::TrimCopy(F3->Text()));
        },
    });

    AddCriterion({
        .tick = "C4",
        .captionA = "أرقام العملاء",
        .captionE = "Customers range",
        .message = kBadCustomerRange,
        .inputs =
            [this](ui::Panel& inputs) {
                F4 = &inputs.Add<ui::Edit>("F4");
                F4->SetNumberListOnly(true);
                F4->SetGrow(1);
            },
        .empty = [this] { return text::TrimCopy(F4->Text()).empty(); },
        .build = [this]() -> std::optional<core::Condition> {
            // Matches the voucher's own Cust_id, so a voucher is found by number even when its
            // customer row does not join.
            return core::NumbersCondition(text::TrimCopy(F4->Text()), "Vouchers.Cust_id",
                                          core::SessionRtl());
        },
    });

    AddCriterion({
        .tick = "C5",
        .captionA = "طريقة السداد",
        .captionE = "Pay method",
        .message = kNoPayMethod,
        .inputs =
            [this](ui::Panel& inputs) {
                lstPayMethod = &inputs.Add<ui::ComboBox>("lstPayMethod");
                lstPayMethod->SetGrow(1);
                lstPayMethod->SetItems({BiText("نقداً", "Cash"), BiText("شيك", "Cheque"),
                                        BiText("بطاقة إئتمان", "Credit card")},
                                       {"0", "1", "2"});
                lstPayMethod->SetItemIndex(-1);
            },
        .empty = [this] { return !ComboKey(*lstPayMethod); },
        .build = [this]() -> std::optional<core::Condition> {
            return core::Condition("Vouchers.Pay_mode = ?", {*ComboKey(*lstPayMethod)});
        },
    });

    // The branch limit is set apart from the ticks, so it does not depend on the user choosing any
    // criterion.
    SetBaseCondition(core::BranchCondition("Vouchers", 0, branch));
}

// The button's name is the key to its date, so it must stay the one given to AddDateRange.
void TTransListFilter::SetFromDate(std::int32_t date) {
    SetDate("btnFrom", date);
}

void TTransListFilter::SetToDate(std::int32_t date) {
    SetDate("btnTo", date);
}

void ShowTransListFilter(std::function<void(TTransListFilter&, int)> done) {
    core::ShowFilterDialog<TTransListFilter>(std::move(done));
}

}  // namespace velmora::accounts
