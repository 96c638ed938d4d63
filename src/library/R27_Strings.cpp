/*
 * Implements a plain list of lines and a bilingual list looked up by ID. Items enter the bilingual
 * list through Add, which Assign and ReadItems also use after clearing: it finds the ID, settles a
 * duplicate by the given action and sorts again. Bad indexes and unknown IDs end in
 * ShowErrorAbort, which does not return, so the code after each check relies on a valid position.
 */
#include "library/R27_Strings.h"

#include <algorithm>

#include "library/R27_Form_Msg.h"
#include "platform/ui/dialog.h"

namespace velmora::library {

std::string Tr27Strings::GetString(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Strings.size()) {
        ShowErrorAbort(Name + ".GetString: Index out of range.");
    }
    return Strings[static_cast<std::size_t>(index)];
}

std::string Tr27Strings::Text() const {
    std::string out;
    // The break goes before each line but the first, so there is no trailing one and an empty list
    // gives empty text.
    for (std::size_t i = 0; i < Strings.size(); ++i) {
        if (i) out += '\n';
        out += Strings[i];
    }
    return out;
}

// Linear search giving the position in items_, or -1 when the ID is absent. The position is valid
// only until the list changes.
int TxBiStrings::indexOf(std::int32_t id) const {
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& item) { return item.ID == id; });
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TxBiStrings::Add(std::int32_t id, const std::string& arabic, const std::string& english,
                      TxBiStrReplaceActions action) {
    int i = indexOf(id);
    if (i < 0) {
        items_.push_back({id, arabic, english});
    } else {
        auto& item = items_[static_cast<std::size_t>(i)];
        switch (action) {
            case RaNothing:
                item.StrArabic = arabic;
                item.StrEnglish = english;
                break;
            case RaAbort:
                break;
            case RaError:
                // Needs no break: ShowErrorAbort never returns, so control cannot fall into the
                // question below.
                ShowErrorAbort("TxBiStrings.Add\nItem ID already exists.");
            case RaConfirm:
                if (SelectYes("TxBiStrings.Add\nItem ID already exists. Do you want to replace "
                              "existing item?",
                              false)) {
                    item.StrArabic = arabic;
                    item.StrEnglish = english;
                }
                break;
            case RaNewID:
                // Relies on the list being sorted, which makes the last ID the highest. With IDs
                // 1, 5 and 9, adding 5 again stores the texts under 10.
                items_.push_back({items_.back().ID + 1, arabic, english});
                break;
        }
    }
    // Restores the order after an append; the next RaNewID depends on it.
    std::stable_sort(items_.begin(), items_.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
}

void TxBiStrings::Delete(std::int32_t id) {
    int i = indexOf(id);
    if (i < 0) ShowErrorAbort("Item (" + std::to_string(id) + ") does not exist.");
    items_.erase(items_.begin() + i);
}

void TxBiStrings::Assign(const TxBiStrings& source) {
    // Without this check Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    for (const auto& item : source.items_) Add(item.ID, item.StrArabic, item.StrEnglish, RaNothing);
}

TxBilingualItem TxBiStrings::GetBilingualItem(int index) const {
    if (index < 0 || index >= Count()) {
        ShowErrorAbort("TxBiStrings.GetBilingualItem: item index out of range.");
    }
    return items_[static_cast<std::size_t>(index)];
}

// Without a presenter the English text is returned.
std::string TxBiStrings::GetItem(std::int32_t id) const {
    int i = indexOf(id);
    if (i < 0) ShowErrorAbort("The item (" + std::to_string(id) + ") does not exist.");
    auto* p = ui::currentPresenter();
    const auto& item = items_[static_cast<std::size_t>(i)];
    return p && p->rightToLeft() ? item.StrArabic : item.StrEnglish;
}

void TxBiStrings::ReadItems(const std::vector<TxBilingualItem>& items) {
    Clear();
    for (const auto& item : items) Add(item.ID, item.StrArabic, item.StrEnglish, RaAbort);
}

}  // namespace velmora::library
