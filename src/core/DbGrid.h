#pragma once

// A grid bound to a screen dataset: it shows the dataset's rows (the browser asks for windows
// of them as it scrolls), its selected row is the dataset's current record, and its cells are
// edited in place. Every change goes through the dataset, so the dataset's events, the
// screen's checks and the frame's rights act on a grid exactly as on the form's edits and
// buttons:
// - choosing another row moves the dataset (a modified record is posted first, as the frame's
//   moves do);
// - typing into a cell puts the dataset in edit (the right "Edit" on the form's screen key)
//   and writes the field's text; choosing from a look-up column writes the key of the list
//   row chosen (an index into the items the server holds, never free text);
// - the grid's insert key adds a record (the right "Add"), its delete key deletes the current
//   one after the frame's question (the right "Delete"), Escape cancels the record's changes;
//   the save of the frame's button, or leaving the row, posts it.
// A refused right or value leaves the dataset as it was and shows the refusal.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "platform/ui/component.h"

namespace velmora::core {

// A column that shows the name of a list row for a key held in the dataset's field.
struct DbGridLookup {
    std::string sql;  // the list; user values go in params
    db::Params params;
    std::string keyField;    // the list's column matched against the dataset's field
    std::string listFieldA;  // shown in an Arabic session
    std::string listFieldE;  // ... and in an English one
};

struct DbGridColumn {
    std::string field;    // the dataset's field (a look-up column: the key field it writes)
    std::string caption;  // the title, in the session's language
    int width = 0;        // in characters; 0 lets the browser choose
    bool readOnly = false;
    // Shows the list's name for the field's key and is edited by choosing from the list.
    std::optional<DbGridLookup> lookup;
    // A calculated column: its text for the row the dataset is positioned on; never edited.
    // It also runs while the browser scrolls, outside the screen's handlers: it reads the
    // row's fields and nothing of the session.
    std::function<std::string(const library::DataSet&)> calc;
    // The pick key of the cell (F2, or the cell's button) runs this with the dataset on the
    // cell's row; it may open a dialog (a calendar, a search) and write the row's fields.
    std::function<void()> onPick;
};

// A column showing the integer date of dateField as dates are shown to the session (empty
// for none); name is the column's own, not a field of the dataset.
DbGridColumn DateColumn(std::string name, std::string caption, std::string dateField, int width,
                        bool rtl);
// A column showing a tick for a flag field that is set.
DbGridColumn TickColumn(std::string field, std::string caption, int width);

class DbGrid : public ui::Grid {
  public:
    DbGrid(std::string name, std::string dataSource);

    const std::string& DataSource() const { return dataSource_; }
    void SetDbColumns(std::vector<DbGridColumn> columns);
    const std::vector<DbGridColumn>& DbColumns() const { return columns_; }

    // A grid only for choosing rows: no cell is edited, nothing is inserted or deleted here.
    void SetReadOnly(bool on);
    bool ReadOnly() const { return readOnly_; }
    // Locks or frees one column for the current row on (screens decide it after each scroll:
    // an entry in use keeps its number).
    void SetColumnReadOnly(const std::string& field, bool on);

    // Reads the look-up lists again (after the list's table changed).
    void ReloadLookups();

    library::DataSet* BoundDataSet() const;

    // ui::Grid. The browser sends a row number (choose that row) or a command, and then the
    // change event that carries it out: {"action": "select" | "delete", "row"},
    // {"action": "text", "row", "col", "text"}, {"action": "choose", "row", "col", "item"}
    // (an index into the column's items, -1 for none), {"action": "pick", "row", "col"},
    // {"action": "insert"} and {"action": "cancel"}. A command the grid cannot take here
    // (no such row, column or item, a read-only grid, column or locked cell) is refused.
    void PullData() override;
    ui::Json RowWindow(std::size_t from, std::size_t count) const override;
    void ApplyValue(const ui::Json& value) override;
    void Fire(const std::string& event) override;
    std::vector<std::string> LiveEvents() const override;

  private:
    struct Command;
    bool columnLocked(int col) const;
    void showLocks();
    std::string cellText(library::DataSet& ds, int col, int row) const;
    bool moveTo(int row);
    void run(const Command& cmd);

    std::string dataSource_;
    std::vector<DbGridColumn> columns_;
    bool readOnly_ = false;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora::core
