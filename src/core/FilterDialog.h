#pragma once

// The filter dialog every list and report filter is built on: one tick box per criterion
// with its inputs beside it, OK and Cancel. OK refuses a ticked criterion left empty with
// that criterion's message (the dialog stays open as it was); otherwise FilterText becomes
// the base condition and every ticked criterion's condition joined by " And ", and the
// dialog closes with 1. Cancel closes with 2 and FilterText is not to be used.
//
// Conditions carry the typed values as bound values, never pasted into the SQL. Combo
// criteria take the key of the item the server holds at the chosen index; the key -1
// (the "All" item) adds nothing. A number list takes only digits, ",", "-" and blanks, in
// the browser and again on the server (anything else sent is dropped and shown back).
// Combos are filled when the dialog shows and again each time it becomes active.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Condition.h"
#include "core/ScreenForm.h"
#include "core/ScreenFrame.h"
#include "library/R58_Classes.h"

namespace velmora::core {

// The rows of a combo: key + ": " + name of the session's language (tables with only an
// Arabic name give the same column twice).
struct FilterComboList {
    std::string sql;
    std::string keyField;
    std::string nameFieldA;
    std::string nameFieldE;
    db::Params params;  // bound to the query's "?"
};

// The branch's vehicles by plate, shown as "maker - model (year)", or with "[plate] " in
// front; ordered by the Arabic maker and model names.
FilterComboList BranchVehicleList(std::int32_t branch, bool withPlate);
// The branch's drivers by name.
FilterComboList BranchDriverList(std::int32_t branch);

class TFilterDialog : public ScreenForm {
  public:
    ~TFilterDialog() override;

    // Set by OK.
    Condition FilterText;

    // The criterion's tick box by name ("C1"), for tests and screens.
    ui::CheckBox& Tick(const std::string& name) const;

  protected:
    TFilterDialog(std::string formName, std::string captionA, std::string captionE,
                  std::vector<library::MsgHolderItemRec> messages);

    // Where every FilterText starts (the branch condition, say); none by default.
    void SetBaseCondition(Condition base) { base_ = std::move(base); }

    // The criteria, in the order they are added; each adds its tick box (named `tick`,
    // captioned in the session's language) and its inputs, and is refused with `message`
    // when ticked and empty.
    //  - a list of numbers and ranges ("1,3 5-9") on a whole-number column;
    ui::Edit& AddNumberList(const std::string& tick, const std::string& captionA,
                            const std::string& captionE, const std::string& column, int message);
    //  - a text the column starts with / contains, folded as TextStartsWith / TextContains;
    ui::Edit& AddStartsWith(const std::string& tick, const std::string& captionA,
                            const std::string& captionE, const std::string& column, int message);
    ui::Edit& AddContains(const std::string& tick, const std::string& captionA,
                          const std::string& captionE, const std::string& column, int message);
    //  - column = the chosen item's key; withAll puts "-1: All" first.
    ui::ComboBox& AddCombo(const std::string& tick, const std::string& captionA,
                           const std::string& captionE, const std::string& column,
                           FilterComboList list, bool withAll, int message);
    //  - a criterion of the screen's own: its inputs are added by `inputs` into the panel
    //    given; `empty` tells whether they hold nothing; `build` gives the condition (none:
    //    nothing added). Both run only when the box is ticked.
    struct Criterion {
        std::string tick;
        std::string captionA;
        std::string captionE;
        int message = 0;
        std::function<void(ui::Panel& inputs)> inputs;
        std::function<bool()> empty;
        std::function<std::optional<Condition>()> build;
    };
    ui::CheckBox& AddCriterion(Criterion criterion);

    // A vehicle's maker and, when one is chosen, one of its models ("cmbMaker", "cmbModel";
    // the models' blank first item: any model of the maker), on Vehicles.Maker_id and
    // Vehicles.Model_id.
    struct MakerModel {
        ui::ComboBox* maker = nullptr;
        ui::ComboBox* model = nullptr;
    };
    MakerModel AddMakerModel(const std::string& tick, const std::string& captionA,
                             const std::string& captionE, int message);

    // A date picked in either calendar on two buttons, `name` (Gregorian) and `name` + "H"
    // (Hijri), each followed by a label (`name` + "_", `name` + "H_") showing the pick in that
    // calendar. The pick and its twin go into the screen's own fields (yyyymmdd, 0 for none).
    struct DateInput {
        std::string name;
        std::string gregorian;  // the buttons' captions, in the session's language
        std::string hijri;
        std::string caption;  // a label before the buttons (`name` + "Caption"); none if empty
        std::int32_t* date = nullptr;
        std::int32_t* dateH = nullptr;
    };
    struct DateButtons {
        ui::Button* gregorian = nullptr;
        ui::Button* hijri = nullptr;
    };
    DateButtons AddDateInput(ui::Panel& inputs, DateInput input);
    // What a pick on the input `name` does: the date (of either calendar) and its twin.
    void SetDate(const std::string& name, std::int32_t date);

    //  - the dates from `from` to `to`, both included, on a yyyymmdd column; refused unless
    //    both ends are picked.
    struct DateRange {
        std::string tick;
        std::string captionA;
        std::string captionE;
        std::string column;
        int message = 0;
        DateInput from;
        DateInput to;
    };
    ui::CheckBox& AddDateRange(DateRange range);

    // A combo of the dialog filled from the list when the dialog shows, and again each time
    // it becomes active (the selected key kept when it is still there). Custom criteria call
    // it for their own combos.
    void FillCombo(ui::ComboBox& combo, const FilterComboList& list, bool withAll);

    // The key of the chosen item as a bound value (a whole number when it reads as one);
    // none for no item or the "All" item.
    static std::optional<db::Value> ComboKey(const ui::ComboBox& combo);
    // The key of the chosen item as text (a plate is text whatever its characters); none for
    // no combo or no item.
    static std::optional<std::string> ComboTextKey(const ui::ComboBox* combo);

  private:
    void ok();
    void fillCombos();
    ui::Panel& inputsOf(const std::string& tick, const std::string& captionA,
                        const std::string& captionE, ui::CheckBox*& box);
    // One edit whose text gives the condition.
    ui::Edit& addTextCriterion(const std::string& tick, const std::string& captionA,
                               const std::string& captionE, int message,
                               std::function<Condition(const std::string&)> build);

    Condition base_;
    struct Entry;
    std::vector<Entry> entries_;
    struct ComboFill;
    std::vector<ComboFill> combos_;
    std::vector<DateInput> dates_;
};

// Shows the session's instance of the dialog modally; done receives it and the modal result
// (1 OK, 2 Cancel) before it is freed. Without a logged-in user done receives 2.
template <class T>
void ShowFilterDialog(std::function<void(T&, int)> done) {
    T& form = SessionForm<T>();
    ui::FormHandle<T> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        if (T* f = handle.get(); f && done) done(*f, result);
    });
}

}  // namespace velmora::core
