#pragma once

// A field that holds an item of a bilingual look-up list (Item_id, Name_a, Name_e), shown as
// the item's name in a label beside it and chosen with the look-up dialog.

#include <cstdint>
#include <string>

#include "core/ScreenForm.h"
#include "platform/ui/component.h"

namespace velmora::core {

struct ListItemField {
    std::string list;       // the look-up table, a plain name
    std::string dataSet;    // the screen's dataset holding the field
    std::string field;      // the field holding the item's number
    std::int64_t lowest;    // numbers below it are no item
    std::string screenKey;  // names the screen in the application log
};

// The label shows the name of the field's item in the session's language; it is empty for a
// missing number, one below `lowest`, one not in the list, or a read that failed (logged).
void ShowListItemName(ScreenForm& form, const ListItemField& item, ui::Label& label);

// Opens the look-up dialog on the list at the field's item; OK writes the chosen number into
// the field (starting an edit of a browsing record) and its name into the label.
void PickListItem(ScreenForm& form, const ListItemField& item, ui::Label& label);

}  // namespace velmora::core
