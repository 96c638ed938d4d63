/*
 * Keeps a screen's datasets and message holders by name, and carries values between data-bound
 * controls and the fields of the current record. A value from the page arrives in ApplyValue,
 * which marks it pending; the "change" event then calls UpdateRecord, which writes it through
 * writeField. PullData goes the other way and refreshes the control from the field, but leaves it
 * alone while a pending value still belongs to the same record. The dataset and field are looked
 * up afresh on each use.
 */
#include "core/ScreenForm.h"

#include <algorithm>

#include "platform/abort.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

using text::EqualsIgnoreAsciiCase;
using text::TrimCopy;

}  // namespace

// ---- ScreenForm ----

ScreenForm::ScreenForm(std::string name) : ui::Form(std::move(name)) {}

// Datasets go before the controls that name them.
ScreenForm::~ScreenForm() = default;

DataSetSlot& ScreenForm::NamedDataSet(const std::string& name) {
    for (auto& d : dataSets_) {
        if (EqualsIgnoreAsciiCase(d->name, TrimCopy(name))) return d->slot;
    }
    // Each slot is allocated on its own, so growth of the vector moves only the pointers and
    // references handed out earlier stay valid.
    dataSets_.push_back(std::make_unique<NamedSlot>(NamedSlot{TrimCopy(name), nullptr}));
    return dataSets_.back()->slot;
}

library::Tr58ADODataSet* ScreenForm::FindDataSet(const std::string& name) const {
    std::string wanted = TrimCopy(name);
    for (auto& d : dataSets_) {
        if (EqualsIgnoreAsciiCase(d->name, wanted)) return d->slot.get();
    }
    return nullptr;
}

std::string ScreenForm::SlotName(const DataSetSlot& slot) const {
    for (auto& d : dataSets_) {
        // The slot is recognised by its address, not by the dataset in it, so this works for an
        // empty slot too.
        if (&d->slot == &slot) return d->name;
    }
    return {};
}

library::Tr58MsgHolder& ScreenForm::MessageHolder(const std::string& name) {
    for (auto& h : holders_) {
        // Unlike dataset names, holder names are not trimmed: " Fx" would make a second holder
        // beside "Fx".
        if (EqualsIgnoreAsciiCase(h->Name, name)) return *h;
    }
    holders_.push_back(std::make_unique<library::Tr58MsgHolder>(name));
    holders_.back()->OwnerName = Name();
    return *holders_.back();
}

std::vector<library::Tr58MsgHolder*> ScreenForm::MessageHolders() const {
    std::vector<library::Tr58MsgHolder*> out;
    for (auto& h : holders_) out.push_back(h.get());
    return out;
}

// ---- DataControl ----

library::DataSet* DataControl::BoundDataSet() const {
    auto* form = dynamic_cast<ScreenForm*>(self_.OwnerForm());
    return form ? form->FindDataSet(dataSource_) : nullptr;
}

library::TField* DataControl::BoundField() const {
    auto* ds = BoundDataSet();
    // Null covers no dataset, a closed one and an unset field name alike; PullData then shows an
    // empty value and writeField writes nothing.
    if (!ds || !ds->Active() || dataField_.empty()) return nullptr;
    return ds->FindField(TrimCopy(dataField_));
}

DataControl::Stamp DataControl::stampNow() const {
    auto* ds = BoundDataSet();
    if (!ds) return {};
    // Of the states only insert is stamped, so passing from browse to edit does not by itself make
    // a pending value look as if it belonged to another record.
    return {ds, ds->Generation(), ds->RecNo(), ds->State() == library::dsInsert};
}

void DataControl::markPending() {
    pending_ = true;
    stamp_ = stampNow();
}

bool DataControl::keepsPending() {
    // Once the record has changed the flag is dropped for good: returning to the first record does
    // not bring the typed value back.
    if (pending_ && !(stampNow() == stamp_)) pending_ = false;
    return pending_;
}

template <class Write>
void DataControl::writeField(Write&& write) {
    // Without a pending value the field is not touched, so a repeated call cannot start an edit on
    // a browsing dataset.
    if (!pending_) return;
    library::TField* field = BoundField();
    if (!field) {
        pending_ = false;
        return;
    }
    library::DataSet& ds = field->Owner();
    if (ds.State() == library::dsBrowse) {
        try {
            ds.Edit();
        } catch (...) {
            // With the flag down, the next PullData overwrites the control with the field's value.
            // The exception still goes on, so the caller stops.
            pending_ = false;
            throw;
        }
        // An empty dataset starts a new record instead; the field belongs to it now.
        field = BoundField();
        if (!field) {
            pending_ = false;
            return;
        }
    }
    // If this throws, the lines below are skipped and the value stays pending.
    write(*field);
    pending_ = false;
    stamp_ = stampNow();
}

// ---- DbTextControl ----

template <class Base>
void DbTextControl<Base>::ApplyValue(const ui::Json& value) {
    Base::ApplyValue(value);
    markPending();
}

template <class Base>
std::vector<std::string> DbTextControl<Base>::LiveEvents() const {
    auto out = Base::LiveEvents();
    if (std::find(out.begin(), out.end(), "change") == out.end()) out.emplace_back("change");
    return out;
}

template <class Base>
void DbTextControl<Base>::Fire(const std::string& event) {
    if (event != "change") return Base::Fire(event);
    // The field is written first, so OnChange finds the new value in the record; if the write
    // throws, the handler does not run.
    UpdateRecord();
    if (this->OnChange) {
        // Calling a copy keeps the handler alive even if it replaces OnChange while it runs.
        auto h = this->OnChange;
        h();
    }
}

template <class Base>
void DbTextControl<Base>::UpdateRecord() {
    std::string text = this->Text();
    writeField([&](library::TField& f) { f.SetAsWideString(text); });
}

template <class Base>
void DbTextControl<Base>::PullData() {
    try {
        if (keepsPending()) return;
        library::TField* f = BoundField();
        this->SetText(f ? f->DisplayText() : std::string());
    } catch (...) {
        // a field that cannot show its value shows nothing
        this->SetText({});
    }
}

// The template bodies live in this source and the header declares these instances extern; a
// further base class needs a line in both places to link.
template class DbTextControl<ui::Edit>;
template class DbTextControl<ui::Memo>;

// ---- DbLookupCombo ----

DbLookupCombo::DbLookupCombo(std::string name, std::string dataSource)
    : ui::ComboBox(std::move(name)), DataControl(*this, std::move(dataSource)) {}

void DbLookupCombo::SetList(const library::DataSet* list) {
    keys_.clear();
    std::vector<std::string> items;
    library::TField* key = list && list->Active() ? list->FindField(keyField_) : nullptr;
    library::TField* shown = list && list->Active() ? list->FindField(listField_) : nullptr;
    if (key && shown) {
        // keys_ and items grow together, so the key of item i is keys_[i]. If the list is closed
        // or either column is missing, both stay empty.
        for (int r = 0; r < list->RecordCount(); ++r) {
            keys_.push_back(list->ValueAt(r, *key));
            items.push_back(shown->FormatText(list->ValueAt(r, *shown)));
        }
    }
    SetItems(std::move(items));
}

void DbLookupCombo::ApplyValue(const ui::Json& value) {
    ui::ComboBox::ApplyValue(value);
    markPending();
}

std::vector<std::string> DbLookupCombo::LiveEvents() const {
    auto out = ui::ComboBox::LiveEvents();
    if (std::find(out.begin(), out.end(), "change") == out.end()) out.emplace_back("change");
    return out;
}

void DbLookupCombo::Fire(const std::string& event) {
    if (event != "change") return ui::ComboBox::Fire(event);
    UpdateRecord();
    if (OnChange) {
        auto h = OnChange;
        h();
    }
}

void DbLookupCombo::UpdateRecord() {
    int index = ItemIndex();
    writeField([&](library::TField& f) {
        // With 3 keys, indexes 0 to 2 write a key; -1 (nothing chosen) and anything from 3 up set
        // the field to null.
        if (index < 0 || index >= static_cast<int>(keys_.size())) {
            f.Clear();
        } else {
            f.SetValue(keys_[static_cast<std::size_t>(index)]);
        }
    });
}

void DbLookupCombo::PullData() {
    try {
        if (keepsPending()) return;
        library::TField* f = BoundField();
        int index = -1;
        if (f && !f->IsNull()) {
            std::string value = f->Value().asText();
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                // Keys are compared as text, so values of different types match when they read the
                // same. The first match wins among duplicates; without one the combo shows no
                // choice and the field keeps its value.
                if (!keys_[i].isNull() && keys_[i].asText() == value) {
                    index = static_cast<int>(i);
                    break;
                }
            }
        }
        SetItemIndex(index);
    } catch (...) {
        SetItemIndex(-1);
    }
}

// ---- DbCheckBox ----

DbCheckBox::DbCheckBox(std::string name, std::string dataSource, std::string caption)
    : ui::CheckBox(std::move(name), std::move(caption)),
      DataControl(*this, std::move(dataSource)) {}

void DbCheckBox::ApplyValue(const ui::Json& value) {
    ui::CheckBox::ApplyValue(value);
    markPending();
}

std::vector<std::string> DbCheckBox::LiveEvents() const {
    auto out = ui::CheckBox::LiveEvents();
    if (std::find(out.begin(), out.end(), "change") == out.end()) out.emplace_back("change");
    return out;
}

void DbCheckBox::Fire(const std::string& event) {
    if (event != "change") return ui::CheckBox::Fire(event);
    UpdateRecord();
    if (OnChange) {
        auto h = OnChange;
        h();
    }
}

void DbCheckBox::UpdateRecord() {
    const bool on = Checked();
    writeField([&](library::TField& f) { f.SetAsBoolean(on); });
}

void DbCheckBox::PullData() {
    try {
        if (keepsPending()) return;
        library::TField* f = BoundField();
        // No bound field also shows as unticked; the tests run in this order so that a missing or
        // null field is never read.
        SetChecked(f && !f->IsNull() && f->AsBoolean());
    } catch (...) {
        SetChecked(false);
    }
}

}  // namespace velmora::core
