/*
 * Fills a picker's combo with a blank choice ahead of the queried items, and reads the chosen key
 * back as a number.
 */
#include "masterdata/PickerCombos.h"

#include <charconv>
#include <utility>
#include <vector>

#include "core/ScreenFrame.h"

namespace velmora::masterdata {

void FillPickerCombo(ui::ComboBox& combo, const std::string& sql, const std::string& keyField,
                     const std::string& nameFieldA, const std::string& nameFieldE,
                     const db::Params& params) {
    core::FillComboFromSQL(combo, sql, keyField, nameFieldA, nameFieldE, params);
    // Items and keys are copied out first because Clear drops them; they return in the same order,
    // one place lower.
    std::vector<std::string> items = combo.Items();
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (int i = 0; i < static_cast<int>(items.size()); ++i) keys.push_back(*combo.KeyAt(i));
    combo.Clear();
    combo.AddItem({});
    for (std::size_t i = 0; i < items.size(); ++i) {
        combo.AddItem(std::move(items[i]), std::move(keys[i]));
    }
    combo.SetItemIndex(0);
}

std::optional<std::int64_t> PickerComboKey(const ui::ComboBox& combo) {
    const auto key = combo.SelectedKey();
    if (!key) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(key->data(), key->data() + key->size(), value);
    // The whole key must be a number: "12" gives 12, while "12a", an empty key or an overflow
    // gives none.
    if (key->empty() || ec != std::errc{} || end != key->data() + key->size()) return std::nullopt;
    return value;
}

}  // namespace velmora::masterdata
