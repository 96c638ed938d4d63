/*
 * Shows the name behind a list item's number on a label and lets the user pick another item. Both
 * functions find the field through the form's data set and read the name column of the session's
 * language. Picking runs through a search dialog whose callback writes the chosen key to the field
 * and its name to the label.
 */
#include "core/ListItemLabel.h"

#include <exception>

#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

const library::TField* itemField(const ScreenForm& form, const ListItemField& item) {
    const auto* ds = form.FindDataSet(item.dataSet);
    // A data set without rows still has a current record while one is being inserted.
    if (!ds || !ds->Active() || (ds->IsEmpty() && ds->State() != library::dsInsert)) {
        return nullptr;
    }
    return ds->FindField(item.field);
}

const char* nameColumn() {
    return SessionRtl() ? "Name_a" : "Name_e";
}

}  // namespace

void ShowListItemName(ScreenForm& form, const ListItemField& item, ui::Label& label) {
    std::string name;
    const library::TField* value = itemField(form, item);
    // A table name cannot be bound as a parameter, so it must be a plain identifier before it is
    // joined into the SQL.
    if (value && !value->IsNull() && value->AsInteger() >= item.lowest &&
        text::IsPlainIdentifier(item.list)) {
        const std::string sql =
            std::string("SELECT ") + nameColumn() + " FROM " + item.list + " WHERE Item_id = ?";
        try {
            auto found = UniMainModule().Conn.CheckedQuery(sql, {value->AsInteger()});
            if (!found.empty()) name = found.scalar().asText();
        } catch (const std::exception& e) {
            LogDataFailure(item.screenKey, e.what(), sql);
        }
    }
    // Also set when nothing was found, which clears an older name.
    label.SetCaption(name);
}

void PickListItem(ScreenForm& form, const ListItemField& item, ui::Label& label) {
    const auto* ds = form.FindDataSet(item.dataSet);
    if (!ds || !ds->Active() || !text::IsPlainIdentifier(item.list)) return;
    const library::TField* value = ds->FindField(item.field);
    const std::int32_t current =
        value && !value->IsNull() ? static_cast<std::int32_t>(value->AsInteger()) : 0;
    ui::FormHandle<ScreenForm> self(form);
    GeneralSearch(
        // The label belongs to the form: alive whenever the form is.
        [self, item, &label](int result, TGeneralSearch& dialog) {
            // Form and data set are looked up again, since either may be gone or closed when the
            // dialog ends.
            auto* f = self.get();
            auto* d = f ? f->FindDataSet(item.dataSet) : nullptr;
            if (result != ui::mrOk || !d || !d->Active()) return;
            // An edit already under way is continued; the change is not posted here.
            if (d->State() != library::dsEdit && d->State() != library::dsInsert) d->Edit();
            d->FieldByName(item.field).SetAsInteger(dialog.SelectedKey);
            label.SetCaption(dialog.SelectedName);
        },
        "Select Item_id, Name_a, Name_e From " + item.list + " Order By Item_id", "Item_id",
        nameColumn(), current, label.Caption());
}

}  // namespace velmora::core
