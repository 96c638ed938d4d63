/*
 * Shows a dataset's rows in the browser's grid and carries out what the user does there. A request
 * passes through three stages: ApplyValue checks it and keeps it as the pending command, Fire
 * takes it at the "change" event and run performs it through DataSetAction, and PullData then
 * compares the dataset with what was last drawn and sends the differences. The stages share
 * state_, which holds the lookup lists, the locked fields, the pending command and the last drawn
 * Shape. Grid rows count from 0 and the dataset's RecNo from 1, and a record being inserted takes
 * up a grid row of its own.
 */
#include "core/DbGrid.h"

#include <algorithm>
#include <unordered_map>

#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/http/session.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// Longer texts are not typing; the field's own size is checked when the record is posted.
constexpr std::size_t kMaxCellText = 10000;

// keys and names run in parallel, and their position is the item number the browser sends back.
// Field values are matched by their text, so a key need not have the same database type as the
// field.
struct LookupList {
    std::vector<db::Value> keys;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> byKey;  // key as text -> index
};

enum class Act { Select, Text, Choose, Insert, Delete, Cancel, Pick };

// What the rows the browser holds were drawn from; when it changes they are drawn again.
struct Shape {
    const library::DataSet* dataSet = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t view = 0;
    library::TDataSetState state = library::dsInactive;
    int rows = 0;
    int recNo = 0;
    bool modified = false;
    std::vector<std::string> current;  // the current row as shown (the buffer while editing)
    bool operator==(const Shape&) const = default;
};

// Where a row of the grid comes from: a row the dataset shows, or its record buffer.
struct RowRef {
    // -1 for a new record, which has no row in the dataset yet.
    int view = -1;
    bool buffer = false;
};

// Takes a null or closed dataset as no rows, so callers need not test first. RecordCount leaves
// out a record being inserted, hence the one added.
int gridRows(const library::DataSet* ds) {
    if (!ds || !ds->Active()) return 0;
    return ds->RecordCount() + (ds->State() == library::dsInsert ? 1 : 0);
}

// While inserting, rows below the new record stand one lower in the grid than in the dataset. With
// RecNo 3 the new record is grid row 2: rows 0 and 1 are dataset rows 0 and 1, row 2 is the buffer
// and row 3 is dataset row 2.
RowRef refOf(const library::DataSet& ds, int row) {
    const int current = ds.RecNo() - 1;
    switch (ds.State()) {
        case library::dsInsert:
            if (row == current) return {-1, true};
            return {row < current ? row : row - 1, false};
        case library::dsEdit:
            return {row, row == current};
        default:
            return {row, false};
    }
}

// Reads the number as 64 bits and checks its range before narrowing it to int. -1 is let through
// because as an "item" it means no value; the callers refuse it themselves for "row" and "col".
int intMember(const ui::Json& value, const char* key) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) {
        throw ui::EventRefused(std::string("The grid's \"") + key + "\" is missing");
    }
    auto v = it->get<std::int64_t>();
    if (v < -1 || v > 100'000'000) throw ui::EventRefused(std::string("Bad \"") + key + "\"");
    return static_cast<int>(v);
}

}  // namespace

// What the browser asked of the grid, checked against what it shows.
struct DbGrid::Command {
    Act act = Act::Select;
    // Stays -1 for insert and cancel, which name no row.
    int row = -1;
    int col = -1;
    std::string text;
    // Position in the column's lookup list; below 0 the field is cleared.
    int item = -1;
};

struct DbGrid::State {
    std::vector<LookupList> lists;    // beside the columns; empty for other columns
    std::vector<std::string> locked;  // fields locked for the current row
    // Set by ApplyValue, taken by Fire, and dropped by PullData if no event took it.
    std::optional<Command> pending;
    // Empty until the first PullData and after a change of columns; both times the rows are drawn
    // whatever the dataset's state.
    std::optional<Shape> shown;
    bool redraw = false;  // the browser shows a value of its own: draw the rows again
};

// name identifies the column and dateField is the field read, so the two may differ. A missing
// field, null or 0 shows as blank. As a calculated column it cannot be edited in the grid.
DbGridColumn DateColumn(std::string name, std::string caption, std::string dateField, int width,
                        bool rtl) {
    return {.field = std::move(name),
            .caption = std::move(caption),
            .width = width,
            .calc = [dateField = std::move(dateField), rtl](const library::DataSet& ds) {
                const library::TField* f = ds.FindField(dateField);
                if (!f || f->IsNull() || f->AsInteger() == 0) return std::string();
                return IntDateToDisplayStr(static_cast<std::int32_t>(f->AsInteger()), rtl);
            }};
}

// Shows a tick for any number but 0. The field name is copied, not moved, because both the column
// and its calculation need it.
DbGridColumn TickColumn(std::string field, std::string caption, int width) {
    return {.field = field,
            .caption = std::move(caption),
            .width = width,
            .calc = [field](const library::DataSet& ds) {
                const library::TField* f = ds.FindField(field);
                return f && !f->IsNull() && f->AsInteger() != 0 ? std::string("✓")
                                                                : std::string();
            }};
}

DbGrid::DbGrid(std::string name, std::string dataSource)
    : ui::Grid(std::move(name)),
      dataSource_(std::move(dataSource)),
      state_(std::make_shared<State>()) {
    Set("editable", true);
    Set("locked", ui::Json::array());
    Set("editing", false);
}

// Looked up by name at each call and not kept: an action on the dataset may change what the form
// has under that name, so run and moveTo ask again after one. Null when the owner is not a
// ScreenForm.
library::DataSet* DbGrid::BoundDataSet() const {
    auto* form = dynamic_cast<ScreenForm*>(OwnerForm());
    return form ? form->FindDataSet(dataSource_) : nullptr;
}

void DbGrid::SetDbColumns(std::vector<DbGridColumn> columns) {
    columns_ = std::move(columns);
    // The remembered texts of the current row belong to the old columns and must not be compared
    // with the new ones.
    state_->shown.reset();
    ReloadLookups();
    // Locks set before the columns were known name their columns now.
    showLocks();
}

// The property tells the browser; readOnly_ is what ApplyValue tests. Rows can still be selected
// in a read-only grid.
void DbGrid::SetReadOnly(bool on) {
    readOnly_ = on;
    Set("editable", !on);
}

// Locks are kept by field name, once each and without regard to case, so one may be set before its
// column exists. They hold for the current row, and whoever sets them has to decide them again
// when the row changes.
void DbGrid::SetColumnReadOnly(const std::string& field, bool on) {
    auto& locked = state_->locked;
    auto it = std::find_if(locked.begin(), locked.end(), [&](const std::string& f) {
        return text::EqualsIgnoreAsciiCase(f, field);
    });
    if (on && it == locked.end()) locked.push_back(field);
    if (!on && it != locked.end()) locked.erase(it);
    showLocks();
}

// The browser knows columns by position: with columns Name and Price and a lock on "price", it is
// sent [1].
void DbGrid::showLocks() {
    ui::Json indexes = ui::Json::array();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (columnLocked(static_cast<int>(c))) indexes.push_back(c);
    }
    Set("locked", std::move(indexes));
}

bool DbGrid::columnLocked(int col) const {
    const auto& field = columns_[static_cast<std::size_t>(col)].field;
    return std::any_of(state_->locked.begin(), state_->locked.end(),
                       [&](const std::string& f) { return text::EqualsIgnoreAsciiCase(f, field); });
}

void DbGrid::ReloadLookups() {
    // One list per column, even for those without a lookup, so that a column number can index
    // lists directly. This also empties the old lists.
    state_->lists.assign(columns_.size(), {});
    // The lists are read on the session's connection; a grid made outside a session shows
    // keys it cannot name as blank.
    if (http::CurrentSession() && UniMainModule().Conn.Connected()) {
        const bool rtl = SessionRtl();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const auto& lookup = columns_[c].lookup;
            if (!lookup) continue;
            auto ds = OpenSQLDataSet(UniMainModule().Conn, lookup->sql, true, lookup->params);
            // A list that cannot be opened, or lacks one of its fields, stays empty: its column
            // shows blanks and the others still load.
            if (!ds) continue;
            library::TField* key = ds->FindField(lookup->keyField);
            library::TField* name = ds->FindField(rtl ? lookup->listFieldA : lookup->listFieldE);
            if (!key || !name) continue;
            auto& list = state_->lists[c];
            for (int r = 0; r < ds->RecordCount(); ++r) {
                const db::Value& k = ds->ValueAt(r, *key);
                // A null key would be an item that looks like no value; clearing a field goes
                // through item -1 instead.
                if (k.isNull()) continue;
                // The index is taken before the key is appended, so it is the key's own position.
                // For keys 3, 7, 3 the map holds 3 at 0 and 7 at 1: the first name wins for
                // display, while three items remain and the positions still agree with the
                // browser's.
                list.byKey.emplace(k.asText(), list.keys.size());
                list.keys.push_back(k);
                list.names.push_back(name->FormatText(ds->ValueAt(r, *name)));
            }
        }
    }
    ui::Json cols = ui::Json::array();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const auto& col = columns_[c];
        // A calculated column is marked read-only whatever its own flag says, having no field to
        // write to.
        ui::Json j = {{"name", col.field},
                      {"caption", col.caption},
                      {"width", col.width},
                      {"readOnly", col.readOnly || static_cast<bool>(col.calc)},
                      {"pick", static_cast<bool>(col.onPick)}};
        // Only the names are sent. The browser answers with a position, which ApplyValue and run
        // turn back into a key.
        if (col.lookup) j["items"] = state_->lists[c].names;
        cols.push_back(std::move(j));
    }
    Set("columns", std::move(cols));
    // The texts of lookup columns may now differ although the dataset has not changed, which the
    // Shape would not show.
    state_->redraw = true;
}

std::string DbGrid::cellText(library::DataSet& ds, int col, int row) const {
    const auto& column = columns_[static_cast<std::size_t>(col)];
    const RowRef ref = refOf(ds, row);
    try {
        if (column.calc) {
            if (ref.buffer) return column.calc(ds);
            std::string out;
            // A calculation reads the dataset's fields and knows no row number, so for a row
            // outside the buffer it runs within ReadRow. The row being edited is calculated
            // directly, to include what was typed.
            ds.ReadRow(ref.view, [&] { out = column.calc(ds); });
            return out;
        }
        library::TField* field = ds.FindField(column.field);
        if (!field) return {};
        const db::Value& value = ref.buffer ? field->Value() : ds.ValueAt(ref.view, *field);
        if (!column.lookup) return field->FormatText(value);
        if (value.isNull()) return {};
        const auto& list = state_->lists[static_cast<std::size_t>(col)];
        auto it = list.byKey.find(value.asText());
        // A key that the list lacks shows as blank, not as the bare key.
        return it == list.byKey.end() ? std::string() : list.names[it->second];
    } catch (...) {
        // a value that cannot be shown shows nothing
        return {};
    }
}

// Reads the rows at the time of the call. Without a dataset the row count is 0, so the loop does
// not start and ds is not dereferenced; a start beyond the last row likewise gives an empty array.
ui::Json DbGrid::RowWindow(std::size_t from, std::size_t count) const {
    ui::Json out = ui::Json::array();
    library::DataSet* ds = BoundDataSet();
    const auto rows = static_cast<std::size_t>(gridRows(ds));
    count = std::min(count, kMaxWindow);
    for (std::size_t i = from; i < rows && i < from + count; ++i) {
        ui::Json row = ui::Json::array();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            row.push_back(cellText(*ds, static_cast<int>(c), static_cast<int>(i)));
        }
        out.push_back(std::move(row));
    }
    return out;
}

void DbGrid::PullData() {
    try {
        library::DataSet* ds = BoundDataSet();
        Shape now;
        now.dataSet = ds;
        now.rows = gridRows(ds);
        if (ds && ds->Active()) {
            now.generation = ds->Generation();
            now.view = ds->ViewGeneration();
            now.state = ds->State();
            now.recNo = ds->RecNo();
            now.modified = ds->Modified();
            // RecNo must name a grid row before its texts are read; an empty dataset has none.
            if (now.recNo > 0 && now.recNo <= now.rows) {
                for (std::size_t c = 0; c < columns_.size(); ++c) {
                    now.current.push_back(cellText(*ds, static_cast<int>(c), now.recNo - 1));
                }
            }
        }
        if (state_->redraw || !state_->shown || !(*state_->shown == now)) {
            Set("rowCount", now.rows);
            // The count alone would stay the same when just a text changed, so this number goes up
            // with each redraw.
            Set("rowsVersion", Get("rowsVersion").get<int>() + 1);
            state_->shown = std::move(now);
            state_->redraw = false;
        }
        const auto& shown = *state_->shown;
        // Set even when nothing is redrawn: ApplyValue has already noted the row the browser
        // chose, and if the move was refused this puts the selection back.
        Set("selected", shown.rows > 0 && shown.recNo > 0 ? shown.recNo - 1 : -1);
        Set("editing", shown.state == library::dsEdit || shown.state == library::dsInsert);
    } catch (...) {
        // a grid that cannot read its dataset keeps what it showed
    }
    // A command is carried out by the event that brought it, or not at all.
    state_->pending.reset();
}

// Takes a plain number as a row to select, or an object with an "action" and its details. It
// checks and stores but does not touch the dataset, so a refusal by EventRefused leaves the data
// as it was and no new command pending.
void DbGrid::ApplyValue(const ui::Json& value) {
    library::DataSet* ds = BoundDataSet();
    const int rows = gridRows(ds);
    Command cmd;
    if (value.is_number_integer()) {
        cmd.act = Act::Select;
        auto row = value.get<std::int64_t>();
        // Compared as 64 bits before the cast, so a huge number cannot be cut down to a valid row.
        if (row < 0 || row >= rows) throw ui::EventRefused("No such row");
        cmd.row = static_cast<int>(row);
    } else if (value.is_object()) {
        auto action = value.find("action");
        if (action == value.end() || !action->is_string()) {
            throw ui::EventRefused("The grid's action is missing");
        }
        static const std::vector<std::pair<std::string, Act>> kActs = {
            {"select", Act::Select}, {"text", Act::Text},     {"choose", Act::Choose},
            {"insert", Act::Insert}, {"delete", Act::Delete}, {"cancel", Act::Cancel},
            {"pick", Act::Pick}};
        auto known = std::find_if(kActs.begin(), kActs.end(), [&](const auto& a) {
            return a.first == action->get<std::string>();
        });
        if (known == kActs.end()) throw ui::EventRefused("Unknown grid action");
        cmd.act = known->second;
        // Insert and cancel work on the dataset's current position and need no row.
        if (cmd.act != Act::Insert && cmd.act != Act::Cancel) {
            cmd.row = intMember(value, "row");
            if (cmd.row < 0 || cmd.row >= rows) throw ui::EventRefused("No such row");
        }
        const bool cell = cmd.act == Act::Text || cmd.act == Act::Choose || cmd.act == Act::Pick;
        if (cmd.act != Act::Select && readOnly_) throw ui::EventRefused("The grid is read-only");
        if (cell) {
            cmd.col = intMember(value, "col");
            if (cmd.col < 0 || cmd.col >= static_cast<int>(columns_.size())) {
                throw ui::EventRefused("No such column");
            }
            const auto& column = columns_[static_cast<std::size_t>(cmd.col)];
            if (column.readOnly || column.calc) throw ui::EventRefused("The column is read-only");
            // The lock of the current row; another row's is decided once the grid is on it.
            if (ds && cmd.row == ds->RecNo() - 1 && columnLocked(cmd.col)) {
                throw ui::EventRefused("The column is read-only on this row");
            }
            if (cmd.act == Act::Text) {
                if (column.lookup) throw ui::EventRefused("The column takes an item of its list");
                auto t = value.find("text");
                if (t == value.end() || !t->is_string()) throw ui::EventRefused("Bad \"text\"");
                cmd.text = t->get<std::string>();
                if (cmd.text.size() > kMaxCellText) throw ui::EventRefused("The text is too long");
            } else if (cmd.act == Act::Choose) {
                if (!column.lookup) throw ui::EventRefused("The column has no list");
                cmd.item = intMember(value, "item");
                const auto& list = state_->lists[static_cast<std::size_t>(cmd.col)];
                // Only the upper end is tested, since intMember lets nothing below -1 through and
                // -1 clears the field.
                if (cmd.item >= static_cast<int>(list.keys.size())) {
                    throw ui::EventRefused("No such item");
                }
            } else if (!column.onPick) {
                throw ui::EventRefused("The column has no pick key");
            }
        }
    } else {
        throw ui::EventRefused("A grid command was expected");
    }
    // What the browser shows now; the answer corrects it when the command is refused.
    if (cmd.row >= 0) SetQuiet("selected", cmd.row);
    // The browser already shows the user's entry. If the field refuses it, or ends up with the
    // value it had, the Shape is unchanged and the entry would otherwise stay on the screen.
    if (cmd.act == Act::Text || cmd.act == Act::Choose) state_->redraw = true;
    state_->pending = std::move(cmd);
}

// Commands arrive with "change", so the event must reach the server even when the base grid does
// not list it.
std::vector<std::string> DbGrid::LiveEvents() const {
    auto out = ui::Grid::LiveEvents();
    if (std::find(out.begin(), out.end(), "change") == out.end()) out.emplace_back("change");
    return out;
}

void DbGrid::Fire(const std::string& event) {
    if (event != "change") return ui::Grid::Fire(event);
    // Emptied before the command runs, so neither an exception nor an event fired meanwhile can
    // carry it out twice.
    std::optional<Command> cmd = std::exchange(state_->pending, std::nullopt);
    if (cmd) run(*cmd);
    if (OnChange) {
        // A copy is called because the handler may replace OnChange while it runs. It is called
        // after the command, also when the command had no effect, but not when it threw.
        auto h = OnChange;
        h();
    }
}

// Makes a grid row the current one and tells whether the dataset arrived there. On the current row
// it returns true at once and leaves an edit open, so cells of one record can be filled one after
// another.
bool DbGrid::moveTo(int row) {
    ui::Form* form = OwnerForm();
    library::DataSet* ds = BoundDataSet();
    if (!form || !ds || !ds->Active()) return false;
    if (ds->RecNo() - 1 == row) return true;
    const bool inserting = ds->State() == library::dsInsert;
    const int insertedAt = ds->RecNo() - 1;
    const int before = ds->RecordCount();
    int wanted = 0;
    // The target is worked out in the callback, when the fate of a new record is known. With 5
    // records and a new one at grid row 2, a move to grid row 4 wants record 5 if the new one was
    // kept (6 records now), but record 4 if it was dropped.
    DataSetAction(*form, dataSource_, NavAction::MoveTo, [&](library::DataSet& d) {
        // A new record that was kept stands where it was shown; one dropped leaves a gap.
        const bool kept = d.RecordCount() > before;
        wanted = inserting && !kept && row > insertedAt ? row : row + 1;
        return wanted;
    });
    ds = BoundDataSet();
    // A record that could not be posted keeps the dataset in its editing state or on its old row,
    // and the caller must then not go on.
    return ds && ds->Active() && ds->State() == library::dsBrowse && ds->RecNo() == wanted;
}

// Carries out a checked command. Conditions that may have changed since ApplyValue are tested
// again, and a command that no longer fits ends without an error. A changed field leaves the
// record in edit; posting is left to a later action.
void DbGrid::run(const Command& cmd) {
    ui::Form* form = OwnerForm();
    library::DataSet* ds = BoundDataSet();
    if (!form || !ds || !ds->Active()) return;
    // The rows may have changed since the command was checked.
    if (cmd.row >= gridRows(ds)) return;
    switch (cmd.act) {
        case Act::Select:
            moveTo(cmd.row);
            return;
        case Act::Insert:
            DataSetAction(*form, dataSource_, NavAction::Add);
            return;
        case Act::Cancel:
            DataSetAction(*form, dataSource_, NavAction::Cancel);
            return;
        case Act::Delete:
            // Without this test a failed move would delete the record that happens to be current.
            if (!moveTo(cmd.row)) return;
            DataSetAction(*form, dataSource_, NavAction::Del);
            return;
        case Act::Text:
        case Act::Choose:
        case Act::Pick:
            break;
    }
    if (!moveTo(cmd.row)) return;
    ds = BoundDataSet();
    // Moving decided the row's locks again.
    if (columnLocked(cmd.col)) return;
    const auto& column = columns_[static_cast<std::size_t>(cmd.col)];
    // Remembers whether this command opens the edit, because a failure further down may cancel
    // that one but not an edit the user had already begun.
    const bool began = ds->State() == library::dsBrowse;
    if (began) {
        DataSetAction(*form, dataSource_, NavAction::Edit);
        ds = BoundDataSet();
        // The edit may have been refused, and writing to the field needs an editing state.
        if (!ds || (ds->State() != library::dsEdit && ds->State() != library::dsInsert)) return;
    }
    if (cmd.act == Act::Pick) {
        // A copy, since the pick handler may set new columns and so destroy the one being called.
        auto pick = column.onPick;
        pick();
        return;
    }
    library::TField& field = ds->FieldByName(column.field);
    try {
        if (cmd.act == Act::Text) {
            field.SetAsWideString(cmd.text);
        } else if (cmd.item < 0) {
            field.Clear();
        } else {
            const auto& list = state_->lists[static_cast<std::size_t>(cmd.col)];
            // at() checks the position again, because the lists may have been reloaded since the
            // command was checked.
            field.SetValue(list.keys.at(static_cast<std::size_t>(cmd.item)));
        }
    } catch (...) {
        // A refused value leaves the record as it was before the grid began its edit.
        if (began && !ds->Modified()) ds->Cancel();
        // The refusal still reaches the caller. A record that was already being edited keeps its
        // earlier changes.
        throw;
    }
}

}  // namespace velmora::core
