#include "accounts/CashBookFilter.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"

namespace velmora::accounts {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCashBookFilter::kBadDates, "مجال التاريخ غير صحيح.", "Incorrect date range."},
    {TCashBookFilter::kBadType, "نوع الحركة غير صحيح.", "Incorrect transaction type."},
    {TCashBookFilter::kBadName, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {TCashBookFilter::kBadNumbers, "مجال أرقام العملاء غير صحيح.",
     "Incorrect customer number range."},
};

// The Gregorian date and its Hijri twin of a date of either calendar.
std::pair<std::int32_t, std::int32_t> twins(std::int32_t date) {
    if (library::IsHijriIntDate(date)) return {library::ConvertIntDate(date), date};
    return {date, library::ConvertIntDate(date)};
}

}  // namespace

TCashBookFilter::TCashBookFilter()
    : core::TFilterDialog(kFormName, "  فلتر يومية الصندوق", "  Cash book filter", kMessages) {
    AddCriterion({
        .tick = "C1",
        .captionA = "خلال فترة",
        .captionE = "Date range",
        .message = kBadDates,
        .inputs =
            [this](ui::Panel& inputs) {
                for (auto [from, name, a, e] : {std::tuple{true, "btnFrom", "من", "From"},
                                                {false, "btnTo", "إلى", "To"}}) {
                    inputs.Add<ui::Label>(std::string(name) + "Caption").SetCaption(BiText(a, e));
                    auto& g = inputs.Add<ui::Button>(name, BiText("ميلادي", "Gregorian"));
                    inputs.Add<ui::Label>(std::string(name) + "_");
                    auto& h = inputs.Add<ui::Button>(std::string(name) + "H", BiText("هجري", "Hijri"));
                    inputs.Add<ui::Label>(std::string(name) + "H_");
                    g.OnClick = [this, from] { pickDate(from, false); };
                    h.OnClick = [this, from] { pickDate(from, true); };
                }
            },
        .empty = [this] { return FromDate == 0 || ToDate == 0; },
        .build = [this]() -> std::optional<core::Condition> {
            return core::Condition("(Vouchers.Trans_date >= ?) And (Vouchers.Trans_date <= ?)",
                                   {FromDate, ToDate});
        },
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
            return core::Condition("Vouchers.Trans_type = ?", {*ComboKey(*lstTransType)});
        },
    });
    F3 = &AddStartsWith("C3", "اسم العميل", "Customer name", "Customers.Cust_name", kBadName);
    F4 = &AddNumberList("C4", "أرقام العملاء", "Customers range", "Vouchers.Cust_id", kBadNumbers);
}

void TCashBookFilter::pickDate(bool from, bool hijri) {
    ui::FormHandle<TCashBookFilter> handle(*this);
    core::PickDate(
        [handle, from](int result, core::TTUniFormCalendar& dialog) {
            auto* f = handle.get();
            if (!f || result != ui::mrOk || dialog.SelectedDate == 0) return;
            if (from) {
                f->SetFromDate(dialog.SelectedDate);
            } else {
                f->SetToDate(dialog.SelectedDate);
            }
        },
        hijri);
}

void TCashBookFilter::SetFromDate(std::int32_t date) {
    std::tie(FromDate, FromDateH) = twins(date);
    showDates();
}

void TCashBookFilter::SetToDate(std::int32_t date) {
    std::tie(ToDate, ToDateH) = twins(date);
    showDates();
}

void TCashBookFilter::showDates() {
    const bool rtl = core::SessionRtl();
    auto show = [&](const char* name, std::int32_t date) {
        if (auto* l = Find<ui::Label>(name)) {
            l->SetCaption(date ? core::IntDateToDisplayStr(date, rtl) : std::string());
        }
    };
    show("btnFrom_", FromDate);
    show("btnFromH_", FromDateH);
    show("btnTo_", ToDate);
    show("btnToH_", ToDateH);
}

void ShowCashBookFilter(std::function<void(TCashBookFilter&, int)> done) {
    core::ShowFilterDialog<TCashBookFilter>(std::move(done));
}

}  // namespace velmora::accounts
