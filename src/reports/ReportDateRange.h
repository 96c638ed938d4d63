#pragma once

// The From and To dates of a report screen, each with its Hijri twin: four calendar buttons,
// each beside the label that shows its date, the button's hint keeping it as yyyymmdd.

#include <cstdint>
#include <functional>

namespace velmora::ui {
class Form;
class Panel;
}  // namespace velmora::ui

namespace velmora::reports {

class ReportDateRange {
  public:
    // Adds "btn_From"/"XFrom", "btn_fromH"/"XFromH", "btn_to"/"XTo" and "btn_ToH"/"XToH" to
    // the panels `line` gives for the From and the To dates. The range must live as long as
    // the form.
    void Build(ui::Form& form, const std::function<ui::Panel&(bool from)>& line);
    // The same with From and To each on a row of its own ("pnlFrom", "pnlTo") in `lines`.
    void BuildInLines(ui::Form& form, ui::Panel& lines);

    // A date picked in either calendar; its twin follows.
    void SetFrom(std::int32_t date);
    void SetTo(std::int32_t date);
    void Clear();

    std::int32_t From() const { return from_; }
    std::int32_t To() const { return to_; }

  private:
    void show();

    ui::Form* form_ = nullptr;
    std::int32_t from_ = 0, fromH_ = 0, to_ = 0, toH_ = 0;
};

}  // namespace velmora::reports
