#include "accounts/TransListFilter.h"

#include <tuple>
#include <utility>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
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

// The Gregorian date and its Hijri twin of a date of either calendar.
std::pair<std::int32_t, std::int32_t> twins(std::int32_t date) {
    if (library::IsHijriIntDate(date)) return {library::ConvertIntDate(date), date};
    return {date, library::ConvertIntDate(date)};
}

}  // namespace

TTransListFilter::TTransListFilter()
    : core::TFilterDialog(kFormName, "فلتر الحركات المالية", "Transaction List Filter ",
                          kMessages) {
    const std::int32_t branch = core::UniMainModule().BranchID;

    AddCriterion({
        .tick = "C1",
        .captionA = "خلال فترة",
        .captionE = "Date range",
        .message = kBadDateRange,
        .inputs =
            [this](ui::Panel& inputs) {
                auto button = [&](const std::string& name, const char* a, const char* e, bool from,
                                  bool hijri) -> ui::Button* {
                    auto& b = inputs.Add<ui::Button>(name, BiText(a, e));
                    inputs.Add<ui::Label>(name + "_");
                    b.OnClick = [this, from, hijri] { pickDate(from, hijri); };
                    return &b;
                };
                btnFrom = button("btnFrom", "من", "From", true, false);
                btnFromH = button("btnFromH", "من (هجري)", "From (Hijri)", true, true);
                btnTo = button("btnTo", "إلى", "To", false, false);
                btnToH = button("btnToH", "إلى (هجري)", "To (Hijri)", false, true);
            },
        .empty = [this] { return FromDate == 0 || ToDate == 0; },
        .build = [this]() -> std::optional<core::Condition> {
            return core::Condition("(Vouchers.Trans_Date >= ?) And (Vouchers.Trans_Date <= ?)",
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
                lstTransType->SetGrow(1);
                lstTransType->SetItems(
                    {BiText("سند قبض", "Collecting slip"), BiText("سند صرف", "Outlay slip"),
                     BiText("تسوية", "Leveling"), BiText("إيداع", "Deposit"),
                     BiText("سحب", "Draw")},
                    {"0", "1", "2", "3", "4"});
                lstTransType->SetItemIndex(-1);
            },
        .empty = [this] { return !ComboKey(*lstTransType); },
        .build = [this]() -> std::optional<core::Condition> {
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

    SetBaseCondition(core::BranchCondition("Vouchers", 0, branch));
}

void TTransListFilter::pickDate(bool from, bool hijri) {
    ui::FormHandle<TTransListFilter> handle(*this);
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

void TTransListFilter::SetFromDate(std::int32_t date) {
    std::tie(FromDate, FromDateH) = twins(date);
    showDates();
}

void TTransListFilter::SetToDate(std::int32_t date) {
    std::tie(ToDate, ToDateH) = twins(date);
    showDates();
}

void TTransListFilter::showDates() {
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

void ShowTransListFilter(std::function<void(TTransListFilter&, int)> done) {
    core::ShowFilterDialog<TTransListFilter>(std::move(done));
}

}  // namespace velmora::accounts
