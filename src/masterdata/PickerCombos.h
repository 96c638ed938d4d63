#pragma once

// The look-up combos of the pickers' filters: key + ": " + name, after a blank first item
// that chooses none (a list in the browser has no other way back to no choice).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/ui/component.h"

namespace velmora::masterdata {

// Fills the combo from the query and leaves the blank item chosen.
void FillPickerCombo(ui::ComboBox& combo, const std::string& sql, const std::string& keyField,
                     const std::string& nameFieldA, const std::string& nameFieldE,
                     const db::Params& params = {});
// The key the server holds for the chosen item; none for the blank item or no choice.
std::optional<std::int64_t> PickerComboKey(const ui::ComboBox& combo);

}  // namespace velmora::masterdata
