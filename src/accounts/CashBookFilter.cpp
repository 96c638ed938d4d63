/*
 * Builds a dialog of four criteria by handing the base dialog their captions, columns and message
 * numbers. The constructor does all the set-up, while ticking, checking and joining the conditions
 * are left to the base class. Picked dates come back through pointers to the form's own fields,
 * and the two setters reach the same date buttons by name.
 */
#include "accounts/CashBookFilter.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Criteria.h"
#include "core/Messages.h"

namespace velmora::accounts {

using core::BiText;

namespace {

// Each text sits under the number its criterion passes as its message, so a new criterion needs an
// entry here too.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCashBookFilter::kBadDates, "مجال التاريخ غير صحيح.", "Incorrect date range."},
    {TCashBookFilter::kBadType, "نوع الحركة غير صحيح.", "Incorrect transaction type."},
    {TCashBookFilter::kBadName, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {TCashBookFilter::kBadNumbers, "مجال أرقام العملاء غير صحيح.",
     "Incorrect customer number range."},
};

}  // namespace

TCashBookFilter::TCashBookFilter()
    : core::TFilterDialog(kFormName, "  فلتر يومية الصندوق", "  Cash book filter", kMessages) {
    // The base keeps addresses of this object's date fields, so the form must stay where it was
    // constructed.
    AddDateRange({
        .tick = "C1",
        .captionA = "خلال فترة",
        .captionE = "Date range",
        .column = "Vouchers.Trans_date",
        .message = kBadDates,
        .from = {"btnFrom", BiText("ميلادي", "Gregorian"), BiText("هجري", "Hijri"),
                 BiText("من", "From"), &FromDate, &FromDateH},
        .to = {"btnTo", BiText("ميلادي", "Gregorian"), BiText("هجري", "Hijri"), BiText("إلى", "To"),
               &ToDate, &ToDateH},
    });
    AddCriterion({
        .tick = "C2",
        .captionA = "نوع الحركة",
        .captionE = "Transaction type",
        .message = kBadType,
        .inputs =
            [this](ui::Panel& inputs) {
                lstTransType = &inputs.Add<ui::ComboBox>("lstTransType");
                std::vector<std::string> items, keys;
                // Items and keys are filled in step, so position n in one belongs to position n in
                // the other. The keys are the stored type numbers and skip 2.
                for (auto [key, a, e] : {std::tuple{"0", "سند قبض", "Collecting slip"},
                                         {"1", "سند صرف", "Outlay slip"},
                                         {"3", "إيداع", "Deposit"},
                                         {"4", "سحب", "Draw"}}) {
                    items.push_back(BiText(a, e));
                    keys.emplace_back(key);
                }
                lstTransType->SetItems(std::move(items), std::move(keys));
            },
        .empty = [this] { return !ComboKey(*lstTransType); },
        .build = [this]() -> std::optional<core::Condition> {
            // The key is dereferenced unchecked, so this relies on the empty test above having
            // passed. Choosing Deposit binds "3" to the placeholder.
            return core::Condition("Vouchers.Trans_type = ?", {*ComboKey(*lstTransType)});
        },
    });
    // This column is in Customers, the others in Vouchers, so a query using the filter must
    // include both tables.
    F3 = &AddStartsWith("C3", "اسم العميل", "Customer name", "Customers.Cust_name", kBadName);
    F4 = &AddNumberList("C4", "أرقام العملاء", "Customers range", "Vouchers.Cust_id", kBadNumbers);
}

void TCashBookFilter::SetFromDate(std::int32_t date) {
    SetDate("btnFrom", date);
}

void TCashBookFilter::SetToDate(std::int32_t date) {
    SetDate("btnTo", date);
}

void ShowCashBookFilter(std::function<void(TCashBookFilter&, int)> done) {
    core::ShowFilterDialog<TCashBookFilter>(std::move(done));
}

}  // namespace velmora::accounts
