#pragma once

// The form every data screen stands on, and its data-aware controls. A screen keeps its
// datasets and message holders by component name ("db", "db1", "Fx"), so that buttons and
// edits can name them as the screen conventions do.
//
// Data-aware controls name their dataset (DataSource) and field (DataField) and look both up
// each time they are used: a dataset frees its fields when it closes, and the frame may
// free a dataset that failed to open. What the user typed or chose is written into the
// field when the control reports its change, or before the frame's buttons act on the
// dataset; until then the control keeps showing it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/R58_Ado.h"
#include "library/R58_Classes.h"
#include "platform/ui/form.h"

namespace velmora::core {

using DataSetSlot = std::unique_ptr<library::Tr58ADODataSet>;
using PlainDataSetSlot = std::unique_ptr<library::DataSet>;

class ScreenForm : public ui::Form {
  public:
    explicit ScreenForm(std::string name);
    ~ScreenForm() override;

    // The key the screen's rights are checked on. The frame's openers set it from what they
    // checked, so a form class that serves two keys answers to the one it was opened with;
    // empty until then, and a screen without a key is refused every right.
    const std::string& ScreenKey() const { return screenKey_; }
    void SetScreenKey(std::string key) { screenKey_ = std::move(key); }

    // The slot of the screen's dataset of that name, empty until the screen (or OpenDataSet)
    // puts a dataset in it. The slot lives as long as the form.
    DataSetSlot& NamedDataSet(const std::string& name);
    // The dataset whose name equals name after both are trimmed, ignoring case.
    library::Tr58ADODataSet* FindDataSet(const std::string& name) const;
    // The name under which the form keeps this slot; empty when it is not one of its own.
    std::string SlotName(const DataSetSlot& slot) const;

    // The screen's message holder of that name (made on first use).
    library::Tr58MsgHolder& MessageHolder(const std::string& name = "Fx");
    std::vector<library::Tr58MsgHolder*> MessageHolders() const;

  private:
    struct NamedSlot {
        std::string name;
        DataSetSlot slot;
    };
    std::string screenKey_;
    std::vector<std::unique_ptr<NamedSlot>> dataSets_;
    std::vector<std::unique_ptr<library::Tr58MsgHolder>> holders_;
};

// What the data-aware controls share.
class DataControl {
  public:
    virtual ~DataControl() = default;

    // The name of the dataset on the control's form.
    const std::string& DataSource() const { return dataSource_; }
    void SetDataSource(std::string name) { dataSource_ = std::move(name); }
    const std::string& DataField() const { return dataField_; }
    void SetDataField(std::string name) { dataField_ = std::move(name); }

    // Writes what the user typed or chose into the field, starting an edit of a browsing
    // dataset. A refused edit gives the field's value back to the control; a refused value
    // stays in the control, to be corrected, and the error goes on to the caller.
    virtual void UpdateRecord() = 0;
    bool Pending() const { return pending_; }
    // Forgets what the user typed: the control shows the field again.
    void DiscardPending() { pending_ = false; }

    library::DataSet* BoundDataSet() const;
    // The field, when the dataset is open and has it.
    library::TField* BoundField() const;

  protected:
    explicit DataControl(ui::Component& self, std::string dataSource)
        : self_(self), dataSource_(std::move(dataSource)) {}
    // The record the user's value was meant for.
    struct Stamp {
        const library::DataSet* dataSet = nullptr;
        std::uint64_t generation = 0;
        int recNo = 0;
        bool inserting = false;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampNow() const;
    void markPending();
    // Whether a value the user gave is still waiting for the same record.
    bool keepsPending();
    // Runs write on the bound field as UpdateRecord describes.
    template <class Write>
    void writeField(Write&& write);

  private:
    ui::Component& self_;
    std::string dataSource_;
    std::string dataField_;
    bool pending_ = false;
    Stamp stamp_;
};

// A data-aware edit (one line, or a memo).
template <class Base>
class DbTextControl : public Base, public DataControl {
  public:
    explicit DbTextControl(std::string name, std::string dataSource)
        : Base(std::move(name)), DataControl(*this, std::move(dataSource)) {}

    void ApplyValue(const ui::Json& value) override;
    std::vector<std::string> LiveEvents() const override;
    void Fire(const std::string& event) override;
    void PullData() override;
    void UpdateRecord() override;
};

using DbEdit = DbTextControl<ui::Edit>;
using DbMemo = DbTextControl<ui::Memo>;

// A data-aware look-up: the list shows one column of a list of rows, the field holds the
// key column of the row chosen.
class DbLookupCombo : public ui::ComboBox, public DataControl {
  public:
    DbLookupCombo(std::string name, std::string dataSource);

    const std::string& KeyField() const { return keyField_; }
    const std::string& ListField() const { return listField_; }
    void SetKeyField(std::string name) { keyField_ = std::move(name); }
    void SetListField(std::string name) { listField_ = std::move(name); }
    // Takes the rows of the list (key field and list field); none empties it.
    void SetList(const library::DataSet* list);
    const std::vector<db::Value>& Keys() const { return keys_; }

    void ApplyValue(const ui::Json& value) override;
    std::vector<std::string> LiveEvents() const override;
    void Fire(const std::string& event) override;
    void PullData() override;
    void UpdateRecord() override;

  private:
    std::string keyField_;
    std::string listField_;
    std::vector<db::Value> keys_;
};

// A data-aware check box over a flag column: ticked writes true, unticked false; a null
// flag shows unticked.
class DbCheckBox : public ui::CheckBox, public DataControl {
  public:
    DbCheckBox(std::string name, std::string dataSource, std::string caption = {});

    void ApplyValue(const ui::Json& value) override;
    std::vector<std::string> LiveEvents() const override;
    void Fire(const std::string& event) override;
    void PullData() override;
    void UpdateRecord() override;
};

extern template class DbTextControl<ui::Edit>;
extern template class DbTextControl<ui::Memo>;

}  // namespace velmora::core
