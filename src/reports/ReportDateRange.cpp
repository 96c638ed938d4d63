/*
 * Keeps a From and a To date, each paired with its twin in the other calendar, and mirrors them
 * onto a form's labels and button hints. Build adds the controls; a click opens the date picker,
 * whose answer goes to SetFrom or SetTo, which work out the pair afresh and redraw. The object's
 * fields hold the dates, and the controls are written from them but not read back.
 */
#include "reports/ReportDateRange.h"

#include <string>
#include <tuple>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/Messages.h"
#include "platform/ui/form.h"

namespace velmora::reports {

void ReportDateRange::BuildInLines(ui::Form& form, ui::Panel& lines) {
    // Build asks for a line once per button, so twice for each side. Looking the row up first lets
    // the Hijri button join the row that its partner created.
    Build(form, [&form, &lines](bool from) -> ui::Panel& {
        const char* line = from ? "pnlFrom" : "pnlTo";
        auto* row = form.Find<ui::Panel>(line);
        return row ? *row : lines.Add<ui::Panel>(line, ui::Layout::Row);
    });
}

void ReportDateRange::Build(ui::Form& form, const std::function<ui::Panel&(bool from)>& line) {
    form_ = &form;
    struct DateButton {
        const char* name;
        const char* label;
        const char* captionA;
        const char* captionE;
        bool from, hijri;
    };
    for (const DateButton& b :
         {DateButton{"btn_From", "XFrom", "من", "From", true, false},
          DateButton{"btn_fromH", "XFromH", "من (هجري)", "From (Hijri)", true, true},
          DateButton{"btn_to", "XTo", "إلى", "To", false, false},
          DateButton{"btn_ToH", "XToH", "إلى (هجري)", "To (Hijri)", false, true}}) {
        auto& row = line(b.from);
        auto& button = row.Add<ui::Button>(b.name, core::BiText(b.captionA, b.captionE));
        row.Add<ui::Label>(b.label);
        // Copied, because `b` refers to a list that is gone once the loop ends, while the click
        // comes later.
        const bool from = b.from, hijri = b.hijri;
        button.OnClick = [this, from, hijri] {
            core::PickDateFor(*form_, hijri, [this, from](std::int32_t date) {
                if (from) {
                    SetFrom(date);
                } else {
                    SetTo(date);
                }
            });
        };
    }
}

void ReportDateRange::SetFrom(std::int32_t date) {
    std::tie(from_, fromH_) = core::DateTwins(date);
    show();
}

void ReportDateRange::SetTo(std::int32_t date) {
    std::tie(to_, toH_) = core::DateTwins(date);
    show();
}

void ReportDateRange::Clear() {
    from_ = fromH_ = to_ = toH_ = 0;
    show();
}

void ReportDateRange::show() {
    // Dates set before Build are kept but not drawn; they appear at the next change after it.
    if (!form_) return;
    const bool rtl = core::SessionRtl();
    auto put = [&](const char* label, const char* button, std::int32_t date) {
        form_->Find<ui::Label>(label)->SetCaption(date ? core::IntDateToDisplayStr(date, rtl) : "");
        form_->Find<ui::Button>(button)->SetHint(date ? std::to_string(date) : "");
    };
    put("XFrom", "btn_From", from_);
    put("XFromH", "btn_fromH", fromH_);
    put("XTo", "btn_to", to_);
    put("XToH", "btn_ToH", toH_);
}

}  // namespace velmora::reports
