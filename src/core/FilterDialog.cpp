/*
 * Turns ticked criteria into one SQL condition with bound values. The Add methods for criteria all
 * go through AddCriterion, which makes the tick box and input panel at once and stores two
 * closures: one tells whether the inputs are empty, the other builds the condition. ok() runs
 * those closures in the order the criteria were added. Combos and date inputs are also kept in
 * lists of their own, the combos so that they can be filled again, the dates so that a pick can be
 * routed by name to the screen's fields.
 */
#include "core/FilterDialog.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/Messages.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// ComboKey compares this as text before trying to read a number, so no row of a combo's list may
// use -1 as its own key.
constexpr const char* kAllKey = "-1";

bool blank(const ui::Edit& edit) {
    return text::TrimCopy(edit.Text()).empty();
}

}  // namespace

// One criterion as ok() sees it. Without empty the criterion is not refused, and without build it
// adds no condition.
struct TFilterDialog::Entry {
    ui::CheckBox* tick;
    int message;
    std::function<bool()> empty;
    std::function<std::optional<Condition>()> build;
};

// Holds the list by value, since its query is run again long after the caller's list is gone.
struct TFilterDialog::ComboFill {
    ui::ComboBox* combo;
    FilterComboList list;
    bool withAll;
};

TFilterDialog::TFilterDialog(std::string formName, std::string captionA, std::string captionE,
                             std::vector<library::MsgHolderItemRec> messages)
    : ScreenForm(std::move(formName)) {
    SetCaption(BiText(captionA, captionE));
    SetSize("lg");
    MessageHolder("Fx").ReadItems(messages);
    // inputsOf adds to this panel without checking for it, so it must exist before a derived
    // constructor adds criteria.
    Add<ui::Panel>("pnlCriteria", ui::Layout::Grid);
    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    auto& ok = bar.Add<ui::Button>("btnOK", BiText("موافق", "OK"));
    ok.SetDefault(true);
    // The local button hides the method of the same name, hence this->.
    ok.OnClick = [this] { this->ok(); };
    bar.Add<ui::Button>("btnCancel", BiText("إهمال", "Cancel")).OnClick = [this] {
        SetModalResult(ui::mrCancel);
    };
    OnShow = [this] {
        if (!UniMainModule().LoggedIn) {
            SetModalResult(ui::mrCancel);
            return;
        }
        fillCombos();
    };
    OnActivate = [this] { fillCombos(); };
}

// Defined here because Entry and ComboFill are incomplete in the header, and the vectors need the
// full types to destroy their elements.
TFilterDialog::~TFilterDialog() = default;

ui::CheckBox& TFilterDialog::Tick(const std::string& name) const {
    auto* box = dynamic_cast<ui::CheckBox*>(FindComponentByName(*this, name));
    if (!box) throw std::out_of_range("No such criterion: " + name);
    return *box;
}

ui::Panel& TFilterDialog::inputsOf(const std::string& tick, const std::string& captionA,
                                   const std::string& captionE, ui::CheckBox*& box) {
    auto& grid = *Find<ui::Panel>("pnlCriteria");
    box = &grid.Add<ui::CheckBox>(tick, BiText(captionA, captionE));
    auto& inputs = grid.Add<ui::Panel>("pnl" + tick, ui::Layout::Row);
    return inputs;
}

ui::CheckBox& TFilterDialog::AddCriterion(Criterion c) {
    ui::CheckBox* box = nullptr;
    auto& inputs = inputsOf(c.tick, c.captionA, c.captionE, box);
    // Called before this method returns, so inputs may capture the caller's locals by reference.
    // empty and build are kept and must own what they use.
    if (c.inputs) c.inputs(inputs);
    entries_.push_back({box, c.message, std::move(c.empty), std::move(c.build)});
    return *box;
}

// The two combos are made inside the inputs closure but read later by empty, build and OnChange,
// so these closures share one MakerModel on the heap. The returned copy is taken after
// AddCriterion has filled it in.
TFilterDialog::MakerModel TFilterDialog::AddMakerModel(const std::string& tick,
                                                       const std::string& captionA,
                                                       const std::string& captionE, int message) {
    // The maker's models after a blank item (any model of the maker); none without a maker.
    auto fillModels = [](ui::ComboBox& maker, ui::ComboBox& model) {
        // Cleared before the maker is checked, so no model of an earlier maker stays.
        model.Clear();
        auto key = TFilterDialog::ComboKey(maker);
        if (!key) return;
        FillComboFromSQL(model,
                         "Select Maker_id, Model_id, Name_a, Name_e From Vehicle_models"
                         " Where Maker_id = ? Order By Model_id",
                         "Model_id", "Name_a", "Name_e", {*key});
        auto items = model.Items();
        // Items and keys are parallel lists. The blank goes in at position 0 of both, so models 4
        // and 9 end up with the keys "", "4", "9".
        std::vector<std::string> keys;
        for (int i = 0; i < static_cast<int>(items.size()); ++i)
            keys.push_back(model.KeyAt(i).value_or(""));
        items.insert(items.begin(), std::string());
        keys.insert(keys.begin(), std::string());
        model.SetItems(std::move(items), std::move(keys));
        model.SetItemIndex(0);
    };
    auto mm = std::make_shared<MakerModel>();
    AddCriterion({
        .tick = tick,
        .captionA = captionA,
        .captionE = captionE,
        .message = message,
        .inputs =
            [this, mm, fillModels](ui::Panel& inputs) {
                mm->maker = &inputs.Add<ui::ComboBox>("cmbMaker");
                mm->model = &inputs.Add<ui::ComboBox>("cmbModel");
                mm->maker->SetGrow(1);
                mm->model->SetGrow(1);
                mm->maker->OnChange = [mm, fillModels] { fillModels(*mm->maker, *mm->model); };
                FillCombo(*mm->maker,
                          {"Select Item_id, Name_a, Name_e From LMaker Order By Item_id", "Item_id",
                           "Name_a", "Name_e"},
                          false);
            },
        .empty = [mm] { return !ComboKey(*mm->maker); },
        .build = [mm]() -> std::optional<Condition> {
            // The key can be taken unchecked because ok() has already put a ticked criterion
            // through empty.
            Condition c("Vehicles.Maker_id = ?", {*ComboKey(*mm->maker)});
            // ComboKey would turn the blank item's empty key into an empty text value, so
            // ComboTextKey is asked first and the model condition is left out.
            if (auto model = ComboTextKey(mm->model) ? ComboKey(*mm->model) : std::nullopt) {
                c = And(c, Condition("Vehicles.Model_id = ?", {*model}));
            }
            return c;
        },
    });
    return *mm;
}

ui::Edit& TFilterDialog::addTextCriterion(const std::string& tick, const std::string& captionA,
                                          const std::string& captionE, int message,
                                          std::function<Condition(const std::string&)> build) {
    // Set by reference while AddCriterion runs. The kept closures hold a copy of tick instead and
    // find the edit by its name when OK is pressed.
    ui::Edit* edit = nullptr;
    AddCriterion({.tick = tick,
                  .captionA = captionA,
                  .captionE = captionE,
                  .message = message,
                  .inputs =
                      [&edit, &tick](ui::Panel& p) {
                          edit = &p.Add<ui::Edit>("x" + tick);
                          edit->SetGrow(1);
                      },
                  .empty = [this, tick] { return blank(*Find<ui::Edit>("x" + tick)); },
                  .build = [this, tick, build = std::move(build)]() -> std::optional<Condition> {
                      return build(Find<ui::Edit>("x" + tick)->Text());
                  }});
    return *edit;
}

ui::Edit& TFilterDialog::AddNumberList(const std::string& tick, const std::string& captionA,
                                       const std::string& captionE, const std::string& column,
                                       int message) {
    auto& edit = addTextCriterion(tick, captionA, captionE, message, [column](const auto& text) {
        return NumbersCondition(text, column, SessionRtl());
    });
    edit.SetNumberListOnly(true);
    return edit;
}

ui::Edit& TFilterDialog::AddStartsWith(const std::string& tick, const std::string& captionA,
                                       const std::string& captionE, const std::string& column,
                                       int message) {
    return addTextCriterion(tick, captionA, captionE, message,
                            [column](const auto& text) { return TextStartsWith(column, text); });
}

ui::Edit& TFilterDialog::AddContains(const std::string& tick, const std::string& captionA,
                                     const std::string& captionE, const std::string& column,
                                     int message) {
    return addTextCriterion(tick, captionA, captionE, message,
                            [column](const auto& text) { return TextContains(column, text); });
}

ui::ComboBox& TFilterDialog::AddCombo(const std::string& tick, const std::string& captionA,
                                      const std::string& captionE, const std::string& column,
                                      FilterComboList list, bool withAll, int message) {
    ui::ComboBox* combo = nullptr;
    AddCriterion({.tick = tick,
                  .captionA = captionA,
                  .captionE = captionE,
                  .message = message,
                  .inputs =
                      [&combo, &tick](ui::Panel& p) {
                          combo = &p.Add<ui::ComboBox>("x" + tick);
                          combo->SetGrow(1);
                      },
                  .empty = [this, tick] { return Find<ui::ComboBox>("x" + tick)->ItemIndex() < 0; },
                  .build = [this, tick, column]() -> std::optional<Condition> {
                      auto key = ComboKey(*Find<ui::ComboBox>("x" + tick));
                      // Reached for the All item: its index 0 passes the empty test, but ComboKey
                      // gives no key, so the ticked criterion adds nothing.
                      if (!key) return std::nullopt;
                      return Condition(column + " = ?", {*key});
                  }});
    FillCombo(*combo, list, withAll);
    return *combo;
}

TFilterDialog::DateButtons TFilterDialog::AddDateInput(ui::Panel& inputs, DateInput input) {
    if (!input.caption.empty()) inputs.Add<ui::Label>(input.name + "Caption", input.caption);
    DateButtons buttons;
    for (bool hijri : {false, true}) {
        const std::string name = input.name + (hijri ? "H" : "");
        auto& b = inputs.Add<ui::Button>(name, hijri ? input.hijri : input.gregorian);
        inputs.Add<ui::Label>(name + "_");
        // The handler keeps the input's name, since the input itself is moved into dates_ below
        // and the vector may relocate it.
        b.OnClick = [this, hijri, input = input.name] {
            PickDateFor(*this, hijri, [this, input](std::int32_t date) { SetDate(input, date); });
        };
        (hijri ? buttons.hijri : buttons.gregorian) = &b;
    }
    dates_.push_back(std::move(input));
    return buttons;
}

void TFilterDialog::SetDate(const std::string& name, std::int32_t date) {
    auto input = std::find_if(dates_.begin(), dates_.end(),
                              [&name](const DateInput& d) { return d.name == name; });
    if (input == dates_.end()) throw std::out_of_range("No such date: " + name);
    std::tie(*input->date, *input->dateH) = DateTwins(date);
    const bool rtl = SessionRtl();
    for (bool hijri : {false, true}) {
        const std::int32_t shown = hijri ? *input->dateH : *input->date;
        Find<ui::Label>(name + (hijri ? "H_" : "_"))
            ->SetCaption(shown ? IntDateToDisplayStr(shown, rtl) : std::string());
    }
}

ui::CheckBox& TFilterDialog::AddDateRange(DateRange range) {
    // Addresses, not values: empty and build read the screen's fields when OK is pressed, after
    // the user has picked. They are copied out because range ends with this call.
    const std::int32_t* from = range.from.date;
    const std::int32_t* to = range.to.date;
    return AddCriterion({
        .tick = std::move(range.tick),
        .captionA = std::move(range.captionA),
        .captionE = std::move(range.captionE),
        .message = range.message,
        .inputs =
            [this, &range](ui::Panel& inputs) {
                AddDateInput(inputs, std::move(range.from));
                AddDateInput(inputs, std::move(range.to));
            },
        .empty = [from, to] { return *from == 0 || *to == 0; },
        .build = [from, to, column = range.column]() -> std::optional<Condition> {
            // Dates as yyyymmdd numbers sort in date order, so 20240101 to 20240131 covers the
            // whole of January.
            return Condition("(" + column + " >= ?) And (" + column + " <= ?)", {*from, *to});
        },
    });
}

// The combo is kept by pointer and must live as long as the dialog. If the dialog already shows,
// every registered combo is filled again, not just this one.
void TFilterDialog::FillCombo(ui::ComboBox& combo, const FilterComboList& list, bool withAll) {
    combos_.push_back({&combo, list, withAll});
    if (Showing()) fillCombos();
}

void TFilterDialog::fillCombos() {
    for (auto& c : combos_) {
        auto kept = c.combo->SelectedKey();
        FillComboFromSQL(*c.combo, c.list.sql, c.list.keyField, c.list.nameFieldA,
                         c.list.nameFieldE, c.list.params);
        if (c.withAll) {
            auto items = c.combo->Items();
            std::vector<std::string> keys;
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                keys.push_back(c.combo->KeyAt(i).value_or(""));
            }
            items.insert(items.begin(), std::string(kAllKey) + ":" + BiText("الكل", "All"));
            keys.insert(keys.begin(), kAllKey);
            c.combo->SetItems(std::move(items), std::move(keys));
        }
        // With All the fallback is index 0, otherwise nothing is selected. A kept key 7 among the
        // keys -1, 3, 7 gives index 2; if 7 is gone, the fallback stands.
        int index = c.withAll ? 0 : -1;
        for (int i = 0; kept && i < static_cast<int>(c.combo->Items().size()); ++i) {
            if (c.combo->KeyAt(i) == kept) index = i;
        }
        c.combo->SetItemIndex(index);
    }
}

std::optional<std::string> TFilterDialog::ComboTextKey(const ui::ComboBox* combo) {
    if (!combo) return std::nullopt;
    auto key = combo->SelectedKey();
    if (!key || key->empty()) return std::nullopt;
    return key;
}

std::optional<db::Value> TFilterDialog::ComboKey(const ui::ComboBox& combo) {
    auto key = combo.SelectedKey();
    if (!key || *key == kAllKey) return std::nullopt;
    std::int64_t n = 0;
    // A key becomes a number only if it is read to its end without error. "12" gives 12; "12A"
    // stops at the A and stays text, as do an empty key and digits too large for 64 bits.
    auto res = std::from_chars(key->data(), key->data() + key->size(), n);
    if (res.ec == std::errc() && res.ptr == key->data() + key->size()) return db::Value(n);
    return db::Value(*key);
}

void TFilterDialog::ok() {
    auto& fx = MessageHolder("Fx");
    // Every ticked criterion is checked before a condition is built, so a refusal leaves
    // FilterText as it was.
    for (const auto& e : entries_) {
        if (e.tick->Checked() && e.empty && e.empty()) ShowMessageAbort(fx.GetItem(e.message));
    }
    Condition filter = base_;
    for (const auto& e : entries_) {
        if (!e.tick->Checked() || !e.build) continue;
        if (auto c = e.build()) AddCriteria(*c, filter, true);
    }
    FilterText = std::move(filter);
    SetModalResult(ui::mrOk);
}

namespace {

// In SQL, joining NULL with || gives NULL, so maker, model and year each fall back to empty text
// instead of blanking the whole name. suffix is the language ending of the name columns. With the
// plate a row reads "[123] maker - model (2020)"; without a year the brackets at the end stay
// empty.
std::string vehicleName(const char* suffix, bool withPlate) {
    const std::string s = suffix;
    return std::string(withPlate ? "'[' || Vehicles.Vehicle_id || '] ' || " : "") +
           "COALESCE(A.Name_" + s + ", '') || ' - ' || COALESCE(Vehicle_models.Name_" + s +
           ", '') || ' (' || COALESCE(CAST(Vehicles.Year_id AS VARCHAR(6)), '') || ')'";
}

}  // namespace

// The left joins keep vehicles whose maker or model has no row. A model is matched on maker and
// model number together, and Vehicle_id last in the order settles equal names.
FilterComboList BranchVehicleList(std::int32_t branch, bool withPlate) {
    return {"Select Vehicles.Vehicle_id, " + vehicleName("a", withPlate) + " As VName_a, " +
                vehicleName("e", withPlate) +
                " As VName_e From Vehicles"
                " Left Join LMaker A On A.Item_id = Vehicles.Maker_id"
                " Left Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
                " And Vehicle_models.Model_id = Vehicles.Model_id"
                " Where Vehicles.Branch_id = ?"
                " Order By SortText(A.Name_a), SortText(Vehicle_models.Name_a),"
                " Vehicles.Vehicle_id",
            "Vehicle_id",
            "VName_a",
            "VName_e",
            {branch}};
}

FilterComboList BranchDriverList(std::int32_t branch) {
    return {"Select Driver_id, Driver_name From Drivers Where Branch_id = ?"
            " Order By SortText(Driver_name), Driver_id",
            "Driver_id",
            "Driver_name",
            "Driver_name",
            {branch}};
}

}  // namespace velmora::core
