/*
 * Keeps the result of a query in memory and lets callers move through it, filter it, edit one
 * record at a time and sum its columns. Open runs the query, builds the fields, computes the
 * calculated values of each row and then fills view_ with the rows the filter accepts; cur_ is an
 * index into that view. Edits go to buffer_, not to the stored row, and state_ decides which of
 * the two a field reads. During a calculation, a filter test or ReadRow, eval_ overrides both.
 * Tr58ADODataSet adds permission, posted-record and related-data checks in the hooks that run
 * before an insert, edit or delete.
 */
#include "library/R58_Ado.h"

#include <algorithm>

#include "library/R27_Form_Msg.h"
#include "library/R58_AdoDetail.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

// Readers that return a reference hand out this one where there is no value to refer to.
const db::Value kNull;

// Control characters count as blank, and so does an empty string. The cast keeps bytes above 127,
// as in Arabic UTF-8 text, from turning negative and passing as blanks.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

TFieldType fieldTypeOf(db::ValueType t) {
    switch (t) {
        case db::ValueType::Integer:
            return ftInteger;
        case db::ValueType::Money:
            return ftCurrency;
        case db::ValueType::Float:
            return ftFloat;
        case db::ValueType::Text:
            return ftString;
        case db::ValueType::Bytes:
            return ftBlob;
        case db::ValueType::Null:
            break;
    }
    return ftUnknown;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Set-up, messages

DataSet::DataSet(Tr27AdoConnection* connection) {
    SetConnection(connection);
}

DataSet::~DataSet() {
    // The connection is told to let go of this dataset before it is destroyed, as it was given the
    // raw pointer when attached.
    if (conn_) conn_->DetachDataSet(this);
}

void DataSet::SetConnection(Tr27AdoConnection* connection) {
    // Setting the same connection again does nothing; otherwise the old one is left before the new
    // one is joined, so the dataset is not attached to two.
    if (connection == conn_) return;
    if (conn_) conn_->DetachDataSet(this);
    conn_ = connection;
    if (conn_) conn_->AttachDataSet(this);
}

void DataSet::ConnectionRefresh() {
    // A record being edited or inserted is left alone, because Refresh would first post or cancel
    // it.
    if (state_ == dsBrowse) Refresh();
}

void DataSet::ConnectionGone() {
    // Called from the connection's side, so it only drops the pointer and does not detach. Loaded
    // rows stay readable, and the next query fails in runQuery.
    conn_ = nullptr;
}

// Asking twice for a name, in any ASCII case, gives the same setup. The reference stays good as
// more are added, since each setup has its own allocation. makeFields copies the handlers into the
// fields, so a change made while the dataset is open waits until the fields are next built.
FieldSetup& DataSet::DefineField(const std::string& name) {
    for (std::size_t i = 0; i < setupNames_.size(); ++i) {
        if (text::EqualsIgnoreAsciiCase(setupNames_[i], name)) return *setups_[i];
    }
    setupNames_.push_back(name);
    setups_.push_back(std::make_unique<FieldSetup>());
    return *setups_.back();
}

FieldSetup& DataSet::AddCalcField(const std::string& name, TFieldType type) {
    auto& s = DefineField(name);
    s.calculated = true;
    s.calcType = type;
    return s;
}

bool DataSet::RightToLeft() const {
    // An explicit owner setting wins, then the current presenter, and the dataset's own formats
    // serve only when there is no presenter.
    if (OwnerRightToLeft) return *OwnerRightToLeft;
    auto* p = ui::currentPresenter();
    return p ? p->rightToLeft() : Formats.rightToLeft;
}

void DataSet::Refuse(const std::string& arabic, const std::string& english) const {
    ErrorBoxBiAbort(arabic, english, RightToLeft());
}

void DataSet::Fail(const std::string& arabic, const std::string& english) const {
    throw EDatabaseError(Bi(arabic, english));
}

void DataSet::checkActive() const {
    if (state_ == dsInactive) {
        Fail("لا يمكن تنفيذ العملية على بيانات مغلقة.",
             "Cannot perform this operation on a closed dataset.");
    }
}

void DataSet::checkWritable() const {
    if (ReadOnly) Fail("لا يمكن تعديل بيانات للقراءة فقط.", "Cannot modify a read-only dataset.");
}

// ---------------------------------------------------------------------------------------
// Fields and the current record

DataSet::Record DataSet::current() {
    // A row under evaluation comes before everything else, so calculation, filter and ReadRow code
    // reads its own row through the ordinary fields even while another record is being edited.
    if (eval_.values) return eval_;
    if (state_ == dsEdit || state_ == dsInsert) return {&buffer_, &bufferCalc_};
    if (state_ == dsInactive || view_.empty()) return {};
    return {&view_[cur_]->values, &view_[cur_]->calc};
}

// Field indexes run through the data columns first and the calculated fields after them: with 5
// data columns, index 6 is calc[1]. A calculated value that is not there yet reads as null.
const db::Value& DataSet::readValue(const TField& field) {
    Record rec = current();
    if (!rec.values) return kNull;
    auto i = static_cast<std::size_t>(field.index_);
    if (i < dataFields_) return (*rec.values)[i];
    i -= dataFields_;
    return i < rec.calc->size() ? (*rec.calc)[i] : kNull;
}

db::Value DataSet::oldValue(const TField& field) {
    if (field.Calculated() || eval_.values) return readValue(field);
    if (state_ == dsInsert) return {};
    // The stored row is not touched by an edit, so it still holds the value from before it.
    if (state_ == dsEdit) return view_[cur_]->values[static_cast<std::size_t>(field.index_)];
    return readValue(field);
}

void DataSet::writeValue(TField& field, const db::Value& value) {
    checkActive();
    auto i = static_cast<std::size_t>(field.index_);
    // Calculated fields can be written only while a calculation runs, and then into the row being
    // calculated, without validation or change events.
    if (calculating_ && field.Calculated()) {
        (*eval_.calc)[i - dataFields_] = value;
        return;
    }
    // A row read in place (ReadRow) is never written.
    if (calculating_ || eval_.values || field.Calculated() || field.ReadOnly) {
        Fail("لا يمكن تعديل الحقل '" + field.FieldName() + "'.",
             "Field '" + field.FieldName() + "' cannot be modified.");
    }
    if (state_ != dsEdit && state_ != dsInsert) {
        Fail("السجل ليس في وضع التعديل أو الإضافة.", "The record is not being edited or added.");
    }
    db::Value before = buffer_[i];
    // The new value is stored before OnValidate runs, so the handler reads it through the field as
    // usual; the old one is kept to put back if the handler throws.
    buffer_[i] = value;
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            // The handler may have cancelled or closed the dataset, which empties the buffer, so
            // the index is checked again before restoring.
            if (i < buffer_.size()) buffer_[i] = std::move(before);
            throw;
        }
    }
    modified_ = true;
    // Calculated fields are brought up to date before OnChange, so its handler sees them agree
    // with the new value. An exception from OnChange leaves the value written.
    calcBuffer();
    if (field.OnChange) field.OnChange(field);
}

TField* DataSet::FindField(std::string_view name) const {
    for (auto& f : fields_) {
        // Fields exist only while the dataset is open, so before Open every name gives null. The
        // first match in index order wins.
        if (text::EqualsIgnoreAsciiCase(f->FieldName(), name)) return f.get();
    }
    return nullptr;
}

TField& DataSet::FieldByName(std::string_view name) const {
    if (auto* f = FindField(name)) return *f;
    Fail("الحقل '" + std::string(name) + "' غير موجود.",
         "Field '" + std::string(name) + "' not found.");
}

// The row is a zero-based index into the filtered view, unlike RecNo, and one out of range throws.
// The stored row is read, so changes still in the edit buffer do not show.
const db::Value& DataSet::ValueAt(int row, const TField& field) const {
    return storedValue(*view_.at(static_cast<std::size_t>(row)), field);
}

void DataSet::ReadRow(int row, const std::function<void()>& read) {
    Row& r = *view_.at(static_cast<std::size_t>(row));
    Record saved = eval_;
    // Only eval_ is redirected: the current record stays where it was and no scroll events fire.
    // The earlier value is put back on both paths, so calls may nest.
    eval_ = {&r.values, &r.calc};
    try {
        read();
    } catch (...) {
        eval_ = saved;
        throw;
    }
    eval_ = saved;
}

const db::Value& DataSet::storedValue(const Row& r, const TField& field) const {
    auto i = static_cast<std::size_t>(field.index_);
    if (i < dataFields_) return r.values.at(i);
    i -= dataFields_;
    return i < r.calc.size() ? r.calc[i] : kNull;
}

void DataSet::makeFields(const std::vector<db::Column>& columns) {
    // All the field objects are destroyed here, so a TField pointer obtained earlier must not be
    // used after this.
    fields_.clear();
    auto setupOf = [&](const std::string& name) -> FieldSetup* {
        for (std::size_t i = 0; i < setupNames_.size(); ++i) {
            if (text::EqualsIgnoreAsciiCase(setupNames_[i], name)) return setups_[i].get();
        }
        return nullptr;
    };
    auto add = [&](std::unique_ptr<TField> f, std::string name, TFieldKind kind, FieldSetup* s) {
        f->owner_ = this;
        f->name_ = std::move(name);
        f->kind_ = kind;
        f->index_ = static_cast<int>(fields_.size());
        if (s) {
            f->OnValidate = s->OnValidate;
            f->OnChange = s->OnChange;
            f->ReadOnly = s->ReadOnly;
        }
        fields_.push_back(std::move(f));
    };
    for (const auto& col : columns) {
        // A name that repeats (a joined column) gets a suffix, as the first keeps the name.
        std::string name = col.name;
        // Three columns called Name become Name, Name_1 and Name_2. The search covers the fields
        // already added, so a suffixed name that is taken is passed over.
        for (int n = 1; FindField(name); ++n) name = col.name + "_" + std::to_string(n);
        FieldSetup* s = setupOf(name);
        // A setup meant for a calculated field must not shape a query column of the same name,
        // which becomes a plain field instead.
        if (s && s->calculated) s = nullptr;
        // A setup's factory lets a column become a special class such as a date field; without one
        // the column's value type decides.
        auto f = s && s->make ? s->make() : std::make_unique<TField>(fieldTypeOf(col.type));
        f->size_ = detail::textSizeOf(text::ToUpperAscii(col.declaredType));
        add(std::move(f), std::move(name), fkData, s);
    }
    // The boundary between data and calculated indexes is fixed here, after the last column and
    // before the first calculated field; the value readers and writers depend on it.
    dataFields_ = fields_.size();
    for (std::size_t i = 0; i < setups_.size(); ++i) {
        FieldSetup* s = setups_[i].get();
        if (!s->calculated) continue;
        auto f = s->make ? s->make() : std::make_unique<TField>(s->calcType);
        add(std::move(f), setupNames_[i], fkCalculated, s);
    }
}

void DataSet::calcRow(Row& row) {
    std::size_t n = fields_.size() - dataFields_;
    // The values start as null each time, so a field the handler does not set comes out null and
    // not with its last result.
    row.calc.assign(n, db::Value());
    if (n == 0 || !OnCalcFields) return;
    // A calculation can start while another row is being evaluated, so the earlier redirection is
    // kept and put back.
    Record saved = eval_;
    eval_ = {&row.values, &row.calc};
    calculating_ = true;
    try {
        OnCalcFields(*this);
    } catch (...) {
        eval_ = saved;
        calculating_ = false;
        throw;
    }
    eval_ = saved;
    calculating_ = false;
}

void DataSet::calcBuffer() {
    Row tmp;
    // The buffer is lent to a temporary row so that calcRow serves edited and stored records
    // alike. It must be moved back on both paths, or the user's changes would be lost. While it is
    // away, writeValue refuses changes to data fields.
    tmp.values = std::move(buffer_);
    try {
        calcRow(tmp);
    } catch (...) {
        buffer_ = std::move(tmp.values);
        throw;
    }
    buffer_ = std::move(tmp.values);
    bufferCalc_ = std::move(tmp.calc);
}

// ---------------------------------------------------------------------------------------
// Open, close, refresh

db::Result DataSet::runQuery() {
    if (!conn_) {
        Fail("لا يوجد اتصال بقاعدة البيانات.", "The dataset has no database connection.");
    }
    return conn_->WithConnection(
        [&](db::Connection& c) { return c.query(CommandText, Parameters); });
}

void DataSet::loadRows(db::Result&& result) {
    rows_.clear();
    view_.clear();
    rows_.reserve(result.rows.size());
    for (auto& values : result.rows) {
        // Each row has its own allocation, because view_ holds plain pointers to the rows.
        auto row = std::make_unique<Row>();
        row->values = std::move(values);
        rows_.push_back(std::move(row));
    }
    // Calculation comes before the filter, which may test calculated fields, and starts only when
    // all the rows are loaded.
    for (auto& row : rows_) calcRow(*row);
    applyFilter();
}

void DataSet::Open() {
    if (Active()) return;
    fire(BeforeOpen);
    db::Result result = runQuery();
    columns_ = result.columns;
    makeFields(columns_);
    // The dataset must count as open before the rows load, as handlers run during loading and the
    // Close in the catch block does nothing on an inactive one. A query that fails earlier leaves
    // it closed.
    state_ = dsBrowse;
    ++generation_;
    try {
        loadRows(std::move(result));
    } catch (...) {
        Close();
        throw;
    }
    cur_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    fire(AfterOpen);
    fire(AfterScroll);
}

// A pending edit is dropped without posting and without events. The field setups and the filter
// are kept, so the dataset can be opened again as it was.
void DataSet::Close() {
    if (!Active()) return;
    state_ = dsInactive;
    rows_.clear();
    view_.clear();
    fields_.clear();
    columns_.clear();
    buffer_.clear();
    bufferCalc_.clear();
    dataFields_ = 0;
    cur_ = 0;
    bof_ = eof_ = true;
    modified_ = false;
    plan_.reset();
    undo_.clear();
    ++generation_;
}

void DataSet::Refresh() {
    checkActive();
    // A changed record is posted and an unchanged one cancelled before the query runs, so the new
    // rows include what was just saved.
    CheckBrowseMode();
    // The record to come back to: by key when the key is known, else by position.
    std::vector<std::pair<std::size_t, db::Value>> key;
    std::size_t oldPos = cur_;
    if (!view_.empty()) {
        if (const WritePlan* p = plan(true)) {
            for (int k : p->keyFields) {
                key.emplace_back(static_cast<std::size_t>(k),
                                 view_[cur_]->values[static_cast<std::size_t>(k)]);
            }
        }
    }
    // The old rows stay in place until the query has succeeded, so a failure here leaves the
    // dataset as it was.
    db::Result result = runQuery();
    // With the same number of columns the field objects are kept and pointers to them stay good.
    // Otherwise they are rebuilt, and the saved key is dropped because its column indexes belong
    // to the old layout.
    if (result.columns.size() != dataFields_) {
        columns_ = result.columns;
        makeFields(columns_);
        plan_.reset();
        key.clear();
    }
    ++generation_;
    undo_.clear();
    try {
        loadRows(std::move(result));
    } catch (...) {
        Close();
        throw;
    }
    // The old position is the fallback, cut to the rows that remain: index 9 becomes 6 when 7 rows
    // come back. A key match found below replaces it.
    cur_ = view_.empty() ? 0 : std::min(oldPos, view_.size() - 1);
    if (!key.empty()) {
        for (std::size_t i = 0; i < view_.size(); ++i) {
            bool same = std::all_of(key.begin(), key.end(), [&](const auto& kv) {
                return view_[i]->values[kv.first] == kv.second;
            });
            if (same) {
                cur_ = i;
                break;
            }
        }
    }
    // Neither end flag is up after a refresh unless the view is empty, and no scroll events are
    // fired here.
    bof_ = eof_ = view_.empty();
}

// ---------------------------------------------------------------------------------------
// Filter and navigation

bool DataSet::accepts(Row& row) {
    Record saved = eval_;
    // Unlike calcRow this does not raise calculating_, so the filter can read any field but
    // writeValue refuses it a change.
    eval_ = {&row.values, &row.calc};
    bool ok = false;
    try {
        ok = filter_(*this);
    } catch (...) {
        eval_ = saved;
        throw;
    }
    eval_ = saved;
    return ok;
}

// Rebuilds the view in load order from all the rows, not just those now visible. It leaves cur_
// alone, so each caller has to place it afterwards.
void DataSet::applyFilter() {
    ++viewGeneration_;
    view_.clear();
    view_.reserve(rows_.size());
    for (auto& row : rows_) {
        if (!filtered_ || !filter_ || accepts(*row)) view_.push_back(row.get());
    }
}

void DataSet::SetFilter(std::function<bool(DataSet&)> accept) {
    // The pending record is settled first, while cur_ still points to it in the old view.
    if (Active()) CheckBrowseMode();
    filter_ = std::move(accept);
    if (Active() && filtered_) {
        applyFilter();
        scrollTo(0, true, view_.empty());
    }
}

void DataSet::SetFiltered(bool filtered) {
    if (Active()) CheckBrowseMode();
    if (filtered == filtered_) return;
    filtered_ = filtered;
    if (Active()) {
        applyFilter();
        scrollTo(0, true, view_.empty());
    }
}

void DataSet::scrollTo(std::size_t index, bool bof, bool eof) {
    fire(BeforeScroll);
    // The index is clamped after BeforeScroll has run, since a handler may have changed the view.
    // The end flags are taken as the caller gives them.
    cur_ = view_.empty() ? 0 : std::min(index, view_.size() - 1);
    bof_ = bof;
    eof_ = eof;
    fire(AfterScroll);
}

void DataSet::CheckBrowseMode() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
    // A new record that was never changed disappears here without being saved, because moving away
    // cancels it.
    if (modified_) {
        Post();
    } else {
        Cancel();
    }
}

void DataSet::First() {
    CheckBrowseMode();
    scrollTo(0, true, view_.empty());
}

void DataSet::Last() {
    CheckBrowseMode();
    scrollTo(view_.empty() ? 0 : view_.size() - 1, view_.empty(), true);
}

void DataSet::Next() {
    CheckBrowseMode();
    if (eof_) return;
    // The end flag rises only on a step past the last row: with 3 rows, Next from index 2 stays at
    // 2 and sets eof_, so a loop that runs until the end still handles the last row.
    bool more = cur_ + 1 < view_.size();
    scrollTo(more ? cur_ + 1 : cur_, false, !more);
}

void DataSet::Prior() {
    CheckBrowseMode();
    if (bof_) return;
    // The mirror of Next: stepping back from index 0 stays there and raises bof_.
    bool more = cur_ > 0 && !view_.empty();
    scrollTo(more ? cur_ - 1 : cur_, !more, false);
}

int DataSet::RecNo() const {
    // While inserting, this is the place the new record is meant for: appending to 3 rows gives 4.
    if (state_ == dsInsert) return static_cast<int>(insertAt_) + 1;
    return view_.empty() ? 0 : static_cast<int>(cur_) + 1;
}

void DataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    // A number outside the view is ignored, but a pending edit has already been posted or
    // cancelled by then.
    if (recNo < 1 || recNo > RecordCount()) return;
    scrollTo(static_cast<std::size_t>(recNo - 1), false, false);
}

bool DataSet::Locate(const std::string& keyFields, const std::vector<db::Value>& values,
                     unsigned options) {
    CheckBrowseMode();
    auto names = detail::splitNames(keyFields, ";");
    if (names.size() != values.size()) {
        Fail("عدد القيم لا يطابق عدد الحقول.",
             "Locate: the number of values does not match the fields.");
    }
    std::vector<TField*> fields;
    std::vector<db::Value> wanted;
    for (std::size_t i = 0; i < names.size(); ++i) {
        TField& f = FieldByName(names[i]);
        fields.push_back(&f);
        db::Value v = values[i];
        // Text fields and partial searches compare as text, so the wanted value is not converted
        // to the field's type.
        bool asText =
            f.DataType() == ftString || f.DataType() == ftUnknown || (options & loPartialKey) != 0;
        if (!asText) {
            try {
                v = f.Convert(v);
            } catch (const EDatabaseError&) {
                return false;  // a value the field cannot hold matches no row
            }
        }
        wanted.push_back(std::move(v));
    }
    auto matches = [&](const db::Value& stored, const db::Value& want, const TField& f) {
        // Null matches only null; an empty text is not the same as a missing value.
        if (want.isNull() || stored.isNull()) return want.isNull() && stored.isNull();
        bool asText = f.DataType() == ftString || f.DataType() == ftUnknown ||
                      stored.type() == db::ValueType::Text || (options & loPartialKey) != 0;
        // Equal values match at once, and values of different types still match when they read the
        // same as text.
        if (!asText)
            return stored == want ||
                   (stored.type() != want.type() && stored.asText() == want.asText());
        std::string s = stored.asText();
        std::string w = want.asText();
        if (options & loCaseInsensitive) {
            s = text::ToLowerAscii(std::move(s));
            w = text::ToLowerAscii(std::move(w));
        }
        // A partial key is a prefix test, so "Ca" finds "Cairo", and an empty wanted text matches
        // any value that is not null.
        return (options & loPartialKey) ? s.compare(0, w.size(), w) == 0 : s == w;
    };
    // The search starts at the first row of the view, not at the current one, and stops at the
    // first match. Without a match the position stays and no scroll events fire.
    for (std::size_t r = 0; r < view_.size(); ++r) {
        bool all = true;
        for (std::size_t i = 0; i < fields.size() && all; ++i) {
            all = matches(ValueAt(static_cast<int>(r), *fields[i]), wanted[i], *fields[i]);
        }
        if (all) {
            scrollTo(r, false, false);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Insert, edit, cancel

void DataSet::DoBeforeInsert() {
    fire(BeforeInsert);
}
void DataSet::DoBeforeEdit() {
    fire(BeforeEdit);
}
void DataSet::DoBeforeDelete() {
    fire(BeforeDelete);
}

void DataSet::Insert() {
    beginInsert(false);
}
void DataSet::Append() {
    beginInsert(true);
}

void DataSet::beginInsert(bool append) {
    CheckBrowseMode();
    checkWritable();
    // The hook can refuse by throwing, so it runs before any state has changed.
    DoBeforeInsert();
    fire(BeforeScroll);
    // Insert takes the current row's place and Append the end; an empty view leaves only position
    // 0 for both.
    insertAt_ = append || view_.empty() ? view_.size() : cur_;
    buffer_.assign(dataFields_, db::Value());
    bufferCalc_.assign(fields_.size() - dataFields_, db::Value());
    // The state changes before OnNewRecord, because its handler fills in defaults through
    // writeValue, which demands edit or insert state.
    state_ = dsInsert;
    try {
        calcBuffer();
        fire(OnNewRecord);
    } catch (...) {
        state_ = dsBrowse;
        buffer_.clear();
        bufferCalc_.clear();
        modified_ = false;
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes, so leaving the new record untouched
    // cancels it instead of saving it.
    modified_ = false;
    bof_ = eof_ = false;
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Edit() {
    checkActive();
    // A second Edit on a record already open keeps its buffer and fires no events.
    if (state_ == dsEdit || state_ == dsInsert) return;
    checkWritable();
    // With no record to edit this turns into an insert, so the insert hooks and events apply
    // instead.
    if (view_.empty()) {
        Insert();
        return;
    }
    DoBeforeEdit();
    // The record is copied only after the hook has agreed. The stored row keeps the old values for
    // oldValue, and Cancel can simply drop the copy.
    buffer_ = view_[cur_]->values;
    bufferCalc_ = view_[cur_]->calc;
    modified_ = false;
    state_ = dsEdit;
    fire(AfterEdit);
}

void DataSet::Cancel() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
    // Remembered now because the state is reset before the last events, and only a cancelled
    // insert counts as a scroll.
    bool inserting = state_ == dsInsert;
    fire(BeforeCancel);
    if (inserting) fire(BeforeScroll);
    state_ = dsBrowse;
    buffer_.clear();
    bufferCalc_.clear();
    modified_ = false;
    if (inserting) {
        if (!view_.empty()) cur_ = std::min(cur_, view_.size() - 1);
        bof_ = eof_ = view_.empty();
    }
    fire(AfterCancel);
    if (inserting) fire(AfterScroll);
}

// ---------------------------------------------------------------------------------------
// Sums

db::Money DataSet::CalcFieldSumMoney(const std::string& fieldName) const {
    db::Money sum;
    const TField* f = FindField(fieldName);
    if (!f) return sum;
    // The sum runs over all loaded rows, including those the filter hides, and reads stored
    // values, so changes still in the edit buffer are not counted. An unknown field gives zero.
    for (const auto& row : rows_) {
        try {
            sum += storedValue(*row, *f).asMoney();
        } catch (const std::invalid_argument&) {
            // a value that is not an amount counts as nothing
        }
    }
    return sum;
}

double DataSet::CalcFieldSum(const std::string& fieldName) const {
    const TField* f = FindField(fieldName);
    if (!f) return 0;
    // Amounts are added up as Money and only the total becomes a double, so rounding does not
    // build up row by row.
    if (f->DataType() == ftCurrency) return CalcFieldSumMoney(fieldName).toDouble();
    double sum = 0;
    for (const auto& row : rows_) {
        try {
            sum += storedValue(*row, *f).asDouble();
        } catch (const std::invalid_argument&) {
        }
    }
    return sum;
}

// ---------------------------------------------------------------------------------------
// Tr58ADODataSet, Tr58AdoQuery

std::string BuildSQLText(const std::string& select, const std::string& where,
                         const std::string& order, const std::string& current) {
    // A blank select keeps the present command text, so a query set directly in CommandText
    // survives BuildSQL. Otherwise "Select * From T" with "a = 1" gives "Select * From T Where a =
    // 1"; the select part must not bring its own Where when a condition is given.
    if (isBlank(select)) return current;
    std::string text = select;
    if (!isBlank(where)) text += " Where " + where;
    if (!isBlank(order)) text += " Order By " + order;
    return text;
}

void Tr58ADODataSet::BuildSQL() {
    // Only the text changes; loaded rows stay until the query is next run.
    CommandText = BuildSQLText(SQLSelect, SQLWhere, SQLOrder, CommandText);
}

void Tr58AdoQuery::BuildSQL() {
    CommandText = BuildSQLText(SQLSelect, SQLWhere, SQLOrder, CommandText);
}

void Tr58ADODataSet::DoBeforeInsert() {
    // The refusal comes before the base method, so BeforeInsert handlers do not run for an insert
    // that is not allowed.
    if (!AllowAdd) Abort();
    DataSet::DoBeforeInsert();
}

void Tr58ADODataSet::DoBeforeEdit() {
    if (!AllowEdit) Abort();
    // The posted flag is read from the record in memory, so it is tested before the related-data
    // check, which needs a query.
    checkPosted();
    if (CheckMode == cm_Edit || CheckMode == cm_All) checkRelatedData();
    DataSet::DoBeforeEdit();
}

void Tr58ADODataSet::DoBeforeDelete() {
    if (!AllowDel) Abort();
    if (CheckMode == cm_Delete || CheckMode == cm_All) checkRelatedData();
    checkPosted();
    // The user is asked last, once the other checks have passed, and is not made to confirm a
    // deletion that would then be refused.
    if (ConfirmDel) {
        const std::string& field = RightToLeft() ? ConfirmFieldA : ConfirmFieldE;
        std::string text =
            Bi("سيتم إلغاء بيانات السجل الحالي: ", "Current record will be deleted: ");
        // The confirm field of the current language identifies the record in the question; without
        // one the general text stands alone.
        if (!field.empty()) text += FieldByName(field).AsString();
        if (!ConfirmBox(text, false)) Abort();
    }
    DataSet::DoBeforeDelete();
}

void Tr58ADODataSet::checkPosted() {
    if (isBlank(PostedField)) return;
    TField& f = FieldByName(PostedField);
    // A null flag counts as not posted.
    if (f.IsNull() || !f.AsBoolean()) return;
    if (isBlank(PostedMsg_a) && isBlank(PostedMsg_e)) {
        Refuse("لايمكن إلغاء أو تعديل بيانات السجل الحالي لأنه مرحل.",
               "Can't edit or delete record because it is posted.");
    }
    Refuse(PostedMsg_a, PostedMsg_e);
}

// Dependent rows exist when the base record's own row, found by the check fields, satisfies
// the check query. The record's values are bound, never pasted into the SQL.
void Tr58ADODataSet::checkRelatedData() {
    std::string who = OwnerName + "." + Name;
    if (isBlank(CheckSQL)) {
        ErrorBox(who + ".CheckSQL : not specified !.");
        return;
    }
    if (isBlank(CheckFields)) {
        ErrorBox(who + ".CheckFields : not specified !.");
        return;
    }
    auto names = detail::splitNames(CheckFields, ";, \t\r\n");
    // Column names cannot be bound as parameters and go into the SQL text itself, so only plain
    // identifiers are let through.
    if (names.empty() || !std::all_of(names.begin(), names.end(),
                                      [](auto& n) { return text::IsPlainIdentifier(n); })) {
        ErrorBox(who + ".CheckFields : incorrect fields.");
        return;
    }
    // Only the part before the first dot is used as the table name; without a dot the whole text
    // is taken. It also enters the SQL as text, hence the identifier check.
    std::string table = CheckTable.substr(0, CheckTable.find('.'));
    if (!text::IsPlainIdentifier(table)) {
        ErrorBox(who + ".CheckTable : incorrect table.");
        return;
    }
    std::string condition;
    db::Params params;
    for (const auto& name : names) {
        TField& f = FieldByName(name);
        if (f.DataType() == ftBlob) {
            ErrorBox(CheckTable + "." + name + " : unhandled field data type.");
            return;
        }
        db::Value v = f.Value();
        // One null or blank check value ends the method without a query, since such a record
        // cannot be found by these fields.
        if (v.isNull() || (v.type() == db::ValueType::Text && isBlank(v.getText()))) return;
        // For fields A and B this builds "(A = ?) And (B = ?)", and the values are added in the
        // same order as the question marks.
        condition += (condition.empty() ? "(" : " And (") + name + " = ?)";
        params.push_back(std::move(v));
    }
    if (!Connection()) return;
    // CheckSQL stands inside Exists, where it can refer to columns of the base table's row. The
    // count is above zero only when that row is found and the check query returns something for
    // it.
    std::string sql =
        "SELECT COUNT(*) FROM " + table + " WHERE " + condition + " And Exists (" + CheckSQL + ")";
    auto count = Connection()->WithConnection(
        [&](db::Connection& c) { return c.query(sql, params).scalar().asInt(); });
    if (count > 0) {
        Refuse("لايمكن إلغاء أو تعديل بيانات السجل الحالي لوجود بيانات أخرى مرتبطة به.",
               "Can't edit or delete current record because there is related data exists.");
    }
}

}  // namespace velmora::library
