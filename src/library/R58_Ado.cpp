#include "library/R58_Ado.h"

#include <algorithm>
#include <cctype>

#include "library/R27_Form_Msg.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

const db::Value kNull;

bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Names separated by any of the delimiters; runs of delimiters count as one.
std::vector<std::string> splitNames(const std::string& text, std::string_view delims) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (delims.find(c) != std::string_view::npos) {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// "VARCHAR(20)", "CHARACTER VARYING(20)": 20; unlimited text: 0.
int textSizeOf(const std::string& decl) {
    if (decl.find("CHAR") == std::string::npos) return 0;
    auto open = decl.find('(');
    if (open == std::string::npos) return 0;
    int n = 0;
    for (std::size_t i = open + 1;
         i < decl.size() && std::isdigit(static_cast<unsigned char>(decl[i])); ++i) {
        n = n * 10 + (decl[i] - '0');
        if (n > 100000000) return 0;
    }
    return n;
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

std::size_t utf8Length(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool integral(const db::Value& v) {
    if (v.type() == db::ValueType::Money) return v.getMoney().ticks() % db::Money::kScale == 0;
    if (v.type() == db::ValueType::Float)
        return v.getFloat() == static_cast<double>(static_cast<long long>(v.getFloat()));
    return true;
}

}  // namespace

struct DataSet::Undo {
    enum Kind { Update, Insert, Delete } kind = Update;
    Row* row = nullptr;                        // Update, Insert: the row in rows_
    std::unique_ptr<Row> deleted;              // Delete: the row taken out
    Row before;                                // Update: the row as it was
    std::vector<db::Value> typed, typedCalc;   // Update, Insert: the record as posted
    std::size_t rowsIndex = 0, viewIndex = 0;  // Insert, Delete: where the row stood
};

// ---------------------------------------------------------------------------------------
// Set-up, messages

DataSet::DataSet(Tr27AdoConnection* connection) {
    SetConnection(connection);
}

DataSet::~DataSet() {
    if (conn_) conn_->DetachDataSet(this);
}

void DataSet::SetConnection(Tr27AdoConnection* connection) {
    if (connection == conn_) return;
    if (conn_) conn_->DetachDataSet(this);
    conn_ = connection;
    if (conn_) conn_->AttachDataSet(this);
}

void DataSet::ConnectionRefresh() {
    if (state_ == dsBrowse) Refresh();
}

void DataSet::ConnectionGone() {
    conn_ = nullptr;
}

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
    if (eval_.values) return eval_;
    if (state_ == dsEdit || state_ == dsInsert) return {&buffer_, &bufferCalc_};
    if (state_ == dsInactive || view_.empty()) return {};
    return {&view_[cur_]->values, &view_[cur_]->calc};
}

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
    if (state_ == dsEdit) return view_[cur_]->values[static_cast<std::size_t>(field.index_)];
    return readValue(field);
}

void DataSet::writeValue(TField& field, const db::Value& value) {
    checkActive();
    auto i = static_cast<std::size_t>(field.index_);
    if (calculating_ && field.Calculated()) {
        (*eval_.calc)[i - dataFields_] = value;
        return;
    }
    if (calculating_ || field.Calculated() || field.ReadOnly) {
        Fail("لا يمكن تعديل الحقل '" + field.FieldName() + "'.",
             "Field '" + field.FieldName() + "' cannot be modified.");
    }
    if (state_ != dsEdit && state_ != dsInsert) {
        Fail("السجل ليس في وضع التعديل أو الإضافة.", "The record is not being edited or added.");
    }
    db::Value before = buffer_[i];
    buffer_[i] = value;
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            if (i < buffer_.size()) buffer_[i] = std::move(before);
            throw;
        }
    }
    modified_ = true;
    calcBuffer();
    if (field.OnChange) field.OnChange(field);
}

TField* DataSet::FindField(std::string_view name) const {
    for (auto& f : fields_) {
        if (text::EqualsIgnoreAsciiCase(f->FieldName(), name)) return f.get();
    }
    return nullptr;
}

TField& DataSet::FieldByName(std::string_view name) const {
    if (auto* f = FindField(name)) return *f;
    Fail("الحقل '" + std::string(name) + "' غير موجود.",
         "Field '" + std::string(name) + "' not found.");
}

const db::Value& DataSet::ValueAt(int row, const TField& field) const {
    return storedValue(*view_.at(static_cast<std::size_t>(row)), field);
}

const db::Value& DataSet::storedValue(const Row& r, const TField& field) const {
    auto i = static_cast<std::size_t>(field.index_);
    if (i < dataFields_) return r.values.at(i);
    i -= dataFields_;
    return i < r.calc.size() ? r.calc[i] : kNull;
}

void DataSet::makeFields(const std::vector<db::Column>& columns) {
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
        for (int n = 1; FindField(name); ++n) name = col.name + "_" + std::to_string(n);
        FieldSetup* s = setupOf(name);
        if (s && s->calculated) s = nullptr;
        auto f = s && s->make ? s->make() : std::make_unique<TField>(fieldTypeOf(col.type));
        f->size_ = textSizeOf(text::ToUpperAscii(col.declaredType));
        add(std::move(f), std::move(name), fkData, s);
    }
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
    row.calc.assign(n, db::Value());
    if (n == 0 || !OnCalcFields) return;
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
        auto row = std::make_unique<Row>();
        row->values = std::move(values);
        rows_.push_back(std::move(row));
    }
    for (auto& row : rows_) calcRow(*row);
    applyFilter();
}

void DataSet::Open() {
    if (Active()) return;
    fire(BeforeOpen);
    db::Result result = runQuery();
    columns_ = result.columns;
    makeFields(columns_);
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
    db::Result result = runQuery();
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
    bof_ = eof_ = view_.empty();
}

// ---------------------------------------------------------------------------------------
// Filter and navigation

bool DataSet::accepts(Row& row) {
    Record saved = eval_;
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

void DataSet::applyFilter() {
    view_.clear();
    view_.reserve(rows_.size());
    for (auto& row : rows_) {
        if (!filtered_ || !filter_ || accepts(*row)) view_.push_back(row.get());
    }
}

void DataSet::SetFilter(std::function<bool(DataSet&)> accept) {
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
    cur_ = view_.empty() ? 0 : std::min(index, view_.size() - 1);
    bof_ = bof;
    eof_ = eof;
    fire(AfterScroll);
}

void DataSet::CheckBrowseMode() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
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
    bool more = cur_ + 1 < view_.size();
    scrollTo(more ? cur_ + 1 : cur_, false, !more);
}

void DataSet::Prior() {
    CheckBrowseMode();
    if (bof_) return;
    bool more = cur_ > 0 && !view_.empty();
    scrollTo(more ? cur_ - 1 : cur_, !more, false);
}

int DataSet::RecNo() const {
    if (state_ == dsInsert) return static_cast<int>(insertAt_) + 1;
    return view_.empty() ? 0 : static_cast<int>(cur_) + 1;
}

void DataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    if (recNo < 1 || recNo > RecordCount()) return;
    scrollTo(static_cast<std::size_t>(recNo - 1), false, false);
}

bool DataSet::Locate(const std::string& keyFields, const std::vector<db::Value>& values,
                     unsigned options) {
    CheckBrowseMode();
    auto names = splitNames(keyFields, ";");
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
        if (want.isNull() || stored.isNull()) return want.isNull() && stored.isNull();
        bool asText = f.DataType() == ftString || f.DataType() == ftUnknown ||
                      stored.type() == db::ValueType::Text || (options & loPartialKey) != 0;
        if (!asText)
            return stored == want ||
                   (stored.type() != want.type() && stored.asText() == want.asText());
        std::string s = stored.asText();
        std::string w = want.asText();
        if (options & loCaseInsensitive) {
            s = text::ToLowerAscii(std::move(s));
            w = text::ToLowerAscii(std::move(w));
        }
        return (options & loPartialKey) ? s.compare(0, w.size(), w) == 0 : s == w;
    };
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
    DoBeforeInsert();
    fire(BeforeScroll);
    insertAt_ = append || view_.empty() ? view_.size() : cur_;
    buffer_.assign(dataFields_, db::Value());
    bufferCalc_.assign(fields_.size() - dataFields_, db::Value());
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
    modified_ = false;
    bof_ = eof_ = false;
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Edit() {
    checkActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    checkWritable();
    if (view_.empty()) {
        Insert();
        return;
    }
    DoBeforeEdit();
    buffer_ = view_[cur_]->values;
    bufferCalc_ = view_[cur_]->calc;
    modified_ = false;
    state_ = dsEdit;
    fire(AfterEdit);
}

void DataSet::Cancel() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) return;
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
// Post and delete: the write-back

const DataSet::WritePlan* DataSet::plan(bool quiet) {
    if (plan_) return &*plan_;
    auto refuse = [&](const std::string& ar, const std::string& en) -> const WritePlan* {
        if (quiet) return nullptr;
        Refuse(ar, en);
    };
    if (!conn_)
        return refuse("لا يوجد اتصال بقاعدة البيانات.", "The dataset has no database connection.");
    WritePlan p;
    p.table = BaseTable;
    bool enginesTellTables = false;
    for (const auto& c : columns_) {
        if (c.table.empty()) continue;
        enginesTellTables = true;
        if (p.table.empty()) p.table = c.table;
    }
    if (p.table.empty() || !text::IsPlainIdentifier(p.table)) {
        return refuse("لا يمكن حفظ السجل: البيانات غير مرتبطة بجدول يمكن الكتابة فيه.",
                      "The record cannot be saved: the data has no table to write to.");
    }
    try {
        p.columns = conn_->WithConnection([&](db::Connection& c) {
            std::vector<TableColumn> out;
            for (auto& col : c.tableColumns(p.table)) {
                TableColumn tc;
                tc.name = std::move(col.name);
                tc.declaredType = std::move(col.declaredType);
                tc.type = col.type;
                tc.size = textSizeOf(tc.declaredType);
                tc.notNull = col.notNull;
                tc.hasDefault = col.hasDefault;
                tc.keyPosition = col.keyPosition;
                out.push_back(std::move(tc));
            }
            return out;
        });
    } catch (const db::DbError&) {
        if (quiet) return nullptr;
        throw;
    }
    if (p.columns.empty()) {
        return refuse("لا يمكن حفظ السجل: الجدول " + p.table + " غير موجود.",
                      "The record cannot be saved: table " + p.table + " does not exist.");
    }
    // A field is written when it comes from the base table and bears a column's name;
    // joined and computed columns are not.
    p.columnOfField.assign(dataFields_, -1);
    std::vector<bool> taken(p.columns.size(), false);
    for (std::size_t i = 0; i < dataFields_; ++i) {
        if (enginesTellTables && !text::EqualsIgnoreAsciiCase(columns_[i].table, p.table)) continue;
        for (std::size_t c = 0; c < p.columns.size(); ++c) {
            if (!taken[c] && text::EqualsIgnoreAsciiCase(p.columns[c].name, columns_[i].name) &&
                text::IsPlainIdentifier(p.columns[c].name)) {
                p.columnOfField[i] = static_cast<int>(c);
                taken[c] = true;
                break;
            }
        }
    }
    std::vector<std::string> keyNames = splitNames(KeyFields, ";,");
    if (keyNames.empty()) {
        std::vector<const TableColumn*> pk;
        for (const auto& c : p.columns) {
            if (c.keyPosition > 0) pk.push_back(&c);
        }
        std::sort(pk.begin(), pk.end(),
                  [](auto* a, auto* b) { return a->keyPosition < b->keyPosition; });
        for (auto* c : pk) keyNames.push_back(c->name);
    }
    if (keyNames.empty()) {
        return refuse("لا يمكن حفظ السجل: الجدول " + p.table + " ليس له مفتاح.",
                      "The record cannot be saved: table " + p.table + " has no key.");
    }
    for (const auto& name : keyNames) {
        int found = -1;
        for (std::size_t i = 0; i < dataFields_ && found < 0; ++i) {
            int c = p.columnOfField[i];
            if (c >= 0 && text::EqualsIgnoreAsciiCase(p.columns[static_cast<std::size_t>(c)].name, name)) {
                found = static_cast<int>(i);
            }
        }
        if (found < 0) {
            return refuse(
                "لا يمكن حفظ السجل: عمود المفتاح " + name + " غير موجود في البيانات.",
                "The record cannot be saved: the key column " + name + " is not among the data.");
        }
        p.keyFields.push_back(found);
    }
    plan_ = std::move(p);
    return &*plan_;
}

// The value as the column stores it; a value the column cannot take is refused here,
// before anything is written.
db::Value DataSet::bindable(const TField& field, const TableColumn& column,
                            const db::Value& v) const {
    using db::ValueType;
    if (v.isNull()) return v;
    const std::string& name = field.FieldName();
    try {
        switch (column.type) {
            case ValueType::Integer: {
                if (v.type() == ValueType::Bytes || !integral(v)) break;
                std::int64_t n = v.asInt();
                std::int64_t lo = INT64_MIN, hi = INT64_MAX;
                if (column.declaredType.find("SMALLINT") != std::string::npos) {
                    lo = -32768;
                    hi = 32767;
                } else if (column.declaredType.find("BIGINT") == std::string::npos) {
                    lo = INT32_MIN;
                    hi = INT32_MAX;
                }
                if (n < lo || n > hi) {
                    Refuse(
                        "القيمة " + std::to_string(n) + " للحقل '" + name + "' خارج المدى المسموح.",
                        "The value " + std::to_string(n) + " of field '" + name +
                            "' is out of range.");
                }
                return db::Value(static_cast<long long>(n));
            }
            case ValueType::Money:
                if (v.type() == ValueType::Bytes) break;
                return db::Value(v.asMoney());
            case ValueType::Float:
                if (v.type() == ValueType::Bytes) break;
                return db::Value(v.asDouble());
            case ValueType::Text: {
                if (v.type() == ValueType::Bytes) break;
                std::string text = v.asText();
                if (column.size > 0 && utf8Length(text) > static_cast<std::size_t>(column.size)) {
                    std::string n = std::to_string(column.size);
                    Refuse("نص الحقل '" + name + "' أطول من المسموح: الحد الأقصى " + n + " حرفاً.",
                           "The text of field '" + name + "' is too long: it may hold at most " +
                               n + " characters.");
                }
                return db::Value(std::move(text));
            }
            case ValueType::Bytes:
                if (v.type() == ValueType::Bytes) return v;
                if (v.type() == ValueType::Text) {
                    return db::Value(db::Bytes(v.getText().begin(), v.getText().end()));
                }
                break;
            case ValueType::Null:
                return v;
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::overflow_error&) {
    }
    std::string shown = v.type() == ValueType::Bytes ? "(binary)" : v.asText();
    Refuse("القيمة '" + shown + "' لا تصلح للحقل '" + name + "'.",
           "The value '" + shown + "' is not valid for field '" + name + "'.");
}

void DataSet::validateRequired(const std::vector<int>& fields, bool inserting) const {
    const WritePlan& p = *plan_;
    auto refuseEmpty = [&](const std::string& name) {
        Refuse("يجب إدخال قيمة للحقل '" + name + "'.", "Field '" + name + "' must have a value.");
    };
    for (int k : p.keyFields) {
        if (buffer_[static_cast<std::size_t>(k)].isNull())
            refuseEmpty(fields_[static_cast<std::size_t>(k)]->FieldName());
    }
    for (int i : fields) {
        const auto& c =
            p.columns[static_cast<std::size_t>(p.columnOfField[static_cast<std::size_t>(i)])];
        if (c.notNull && buffer_[static_cast<std::size_t>(i)].isNull() &&
            (!inserting || !c.hasDefault)) {
            refuseEmpty(fields_[static_cast<std::size_t>(i)]->FieldName());
        }
    }
    if (!inserting) return;
    // A column that must be filled and that the data does not even show.
    for (std::size_t c = 0; c < p.columns.size(); ++c) {
        const auto& col = p.columns[c];
        if (!col.notNull || col.hasDefault) continue;
        bool shown = std::find(p.columnOfField.begin(), p.columnOfField.end(),
                               static_cast<int>(c)) != p.columnOfField.end();
        if (!shown) refuseEmpty(col.name);
    }
}

std::string DataSet::compareSql(const TableColumn& column, const db::Value& old,
                                db::Params& params) const {
    if (old.isNull()) return column.name + " IS NULL";
    // Amounts may come back from the file engine through a binary fraction.
    if (column.type == db::ValueType::Money && old.type() != db::ValueType::Text) {
        params.push_back(db::Value(old.asMoney()));
        return "ABS(" + column.name + " - ?) < 0.00005";
    }
    params.push_back(old);
    return column.name + " = ?";
}

std::int64_t DataSet::writeInScope(const std::string& sql, const db::Params& params,
                                   std::function<void(db::Connection&)> after, bool& joined) {
    Tr27AdoConnection::TransactionScope scope(*conn_);
    joined = !scope.Outermost();
    std::int64_t affected = conn_->WithConnection([&](db::Connection& c) {
        auto n = c.execute(sql, params);
        if (n == 1 && after) after(c);
        return n;
    });
    // Anything but one row: leave without committing, so that the scope rolls back (and a
    // screen's outer scope cannot commit either).
    if (affected == 1) scope.Commit();
    return affected;
}

void DataSet::refuseConflict(std::int64_t affected) const {
    if (affected == 0) {
        Refuse(
            "تم تعديل هذا السجل أو حذفه من قبل مستخدم آخر بعد فتحه، ولم تحفظ تغييراتك. "
            "ألغِ التعديل ثم افتح السجل من جديد.",
            "This record was changed or deleted by another user after you opened it; your "
            "changes were not saved. Cancel them and open the record again.");
    }
    Refuse("لا يمكن حفظ السجل: مفتاحه لا يحدد سجلاً واحداً.",
           "The record cannot be saved: its key does not identify a single record.");
}

void DataSet::Post() {
    checkActive();
    if (state_ != dsEdit && state_ != dsInsert) {
        Fail("لا يمكن الحفظ: السجل ليس في وضع التعديل أو الإضافة.",
             "Nothing to save: the record is not being edited or added.");
    }
    fire(BeforePost);
    if (state_ == dsEdit) {
        postEdit();
    } else if (state_ == dsInsert) {
        postInsert();
    } else {
        return;  // the before-post event ended the edit itself
    }
    fire(AfterPost);
}

void DataSet::postEdit() {
    Row& row = *view_[cur_];
    std::vector<int> changed;
    for (std::size_t i = 0; i < dataFields_; ++i) {
        if (!(buffer_[i] == row.values[i])) changed.push_back(static_cast<int>(i));
    }
    std::vector<int> written;
    if (!changed.empty()) {
        const WritePlan& p = *plan();
        for (int i : changed) {
            if (p.columnOfField[static_cast<std::size_t>(i)] >= 0) written.push_back(i);
        }
    }
    bool joined = false;
    if (!written.empty()) {
        const WritePlan& p = *plan_;
        validateRequired(written, false);
        auto column = [&](int i) -> const TableColumn& {
            return p
                .columns[static_cast<std::size_t>(p.columnOfField[static_cast<std::size_t>(i)])];
        };
        db::Params params;
        std::string set;
        for (int i : written) {
            params.push_back(bindable(*fields_[static_cast<std::size_t>(i)], column(i),
                                      buffer_[static_cast<std::size_t>(i)]));
            set += (set.empty() ? "" : ", ") + column(i).name + " = ?";
        }
        std::string where;
        for (int k : p.keyFields) {
            where += (where.empty() ? "" : " AND ") +
                     compareSql(column(k), row.values[static_cast<std::size_t>(k)], params);
        }
        for (int i : written) {
            if (std::find(p.keyFields.begin(), p.keyFields.end(), i) != p.keyFields.end()) continue;
            where +=
                " AND " + compareSql(column(i), row.values[static_cast<std::size_t>(i)], params);
        }
        auto affected = writeInScope("UPDATE " + p.table + " SET " + set + " WHERE " + where,
                                     params, nullptr, joined);
        if (affected != 1) refuseConflict(affected);
    }
    if (joined) {
        Undo u;
        u.kind = Undo::Update;
        u.row = &row;
        u.before = row;
        u.typed = buffer_;
        u.typedCalc = bufferCalc_;
        remember(std::move(u));
    }
    row.values = std::move(buffer_);
    buffer_.clear();
    bufferCalc_.clear();
    state_ = dsBrowse;
    modified_ = false;
    calcRow(row);
}

void DataSet::postInsert() {
    const WritePlan& p = *plan();
    std::vector<int> mapped;
    for (std::size_t i = 0; i < dataFields_; ++i) {
        if (p.columnOfField[i] >= 0) mapped.push_back(static_cast<int>(i));
    }
    validateRequired(mapped, true);
    auto column = [&](int i) -> const TableColumn& {
        return p.columns[static_cast<std::size_t>(p.columnOfField[static_cast<std::size_t>(i)])];
    };
    db::Params params;
    std::string names, marks;
    for (int i : mapped) {
        const db::Value& v = buffer_[static_cast<std::size_t>(i)];
        if (v.isNull()) continue;  // left to the column's default
        params.push_back(bindable(*fields_[static_cast<std::size_t>(i)], column(i), v));
        names += (names.empty() ? "" : ", ") + column(i).name;
        marks += marks.empty() ? "?" : ", ?";
    }
    // Read the row back so that defaults show and later edits compare with what is stored.
    std::string select, where;
    db::Params keyParams;
    for (int i : mapped) select += (select.empty() ? "" : ", ") + column(i).name;
    for (int k : p.keyFields) {
        where += (where.empty() ? "" : " AND ") + column(k).name + " = ?";
        keyParams.push_back(bindable(*fields_[static_cast<std::size_t>(k)], column(k),
                                     buffer_[static_cast<std::size_t>(k)]));
    }
    std::optional<std::vector<db::Value>> stored;
    bool joined = false;
    auto affected = writeInScope(
        "INSERT INTO " + p.table + " (" + names + ") VALUES (" + marks + ")", params,
        [&](db::Connection& c) {
            auto r =
                c.query("SELECT " + select + " FROM " + p.table + " WHERE " + where, keyParams);
            if (r.size() == 1) stored = std::move(r.rows[0]);
        },
        joined);
    if (affected != 1) refuseConflict(affected);
    auto row = std::make_unique<Row>();
    row->values = std::move(buffer_);
    if (stored) {
        for (std::size_t j = 0; j < mapped.size(); ++j) {
            row->values[static_cast<std::size_t>(mapped[j])] = std::move((*stored)[j]);
        }
    }
    std::size_t at = std::min(insertAt_, view_.size());
    auto rowsAt = at < view_.size() ? std::find_if(rows_.begin(), rows_.end(),
                                                   [&](auto& r) { return r.get() == view_[at]; })
                                    : rows_.end();
    Row* added = row.get();
    std::size_t rowsIndex = static_cast<std::size_t>(rowsAt - rows_.begin());
    rows_.insert(rowsAt, std::move(row));
    view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(at), added);
    if (joined) {
        Undo u;
        u.kind = Undo::Insert;
        u.row = added;
        u.typed = added->values;
        u.typedCalc = bufferCalc_;
        u.rowsIndex = rowsIndex;
        u.viewIndex = at;
        remember(std::move(u));
    }
    buffer_.clear();
    bufferCalc_.clear();
    state_ = dsBrowse;
    modified_ = false;
    cur_ = at;
    bof_ = eof_ = false;
    calcRow(*added);
}

void DataSet::Delete() {
    checkActive();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    checkWritable();
    if (view_.empty()) {
        Fail("لا يوجد سجل لحذفه.", "Cannot perform this operation on an empty dataset.");
    }
    DoBeforeDelete();
    fire(BeforeScroll);
    deleteRow();
    fire(AfterDelete);
    fire(AfterScroll);
}

void DataSet::deleteRow() {
    Row* row = view_[cur_];
    const WritePlan& p = *plan();
    db::Params params;
    std::string where;
    for (int k : p.keyFields) {
        const auto& c =
            p.columns[static_cast<std::size_t>(p.columnOfField[static_cast<std::size_t>(k)])];
        where += (where.empty() ? "" : " AND ") +
                 compareSql(c, row->values[static_cast<std::size_t>(k)], params);
    }
    for (std::size_t i = 0; i < dataFields_; ++i) {
        int c = p.columnOfField[i];
        if (c < 0 || std::find(p.keyFields.begin(), p.keyFields.end(), static_cast<int>(i)) !=
                         p.keyFields.end()) {
            continue;
        }
        where +=
            " AND " + compareSql(p.columns[static_cast<std::size_t>(c)], row->values[i], params);
    }
    bool joined = false;
    auto affected =
        writeInScope("DELETE FROM " + p.table + " WHERE " + where, params, nullptr, joined);
    if (affected != 1) refuseConflict(affected);

    auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.get() == row; });
    std::size_t rowsIndex = static_cast<std::size_t>(it - rows_.begin());
    std::unique_ptr<Row> taken = std::move(*it);
    rows_.erase(it);
    view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(cur_));
    if (joined) {
        Undo u;
        u.kind = Undo::Delete;
        u.deleted = std::move(taken);
        u.rowsIndex = rowsIndex;
        u.viewIndex = cur_;
        remember(std::move(u));
    }
    state_ = dsBrowse;
    buffer_.clear();
    bufferCalc_.clear();
    modified_ = false;
    if (!view_.empty()) cur_ = std::min(cur_, view_.size() - 1);
    bof_ = eof_ = view_.empty();
}

// ---------------------------------------------------------------------------------------
// A screen's transaction that is rolled back after the dataset wrote in it

void DataSet::remember(Undo undo) {
    if (undo_.empty()) {
        std::weak_ptr<bool> alive = alive_;
        auto generation = generation_;
        conn_->AtTransactionEnd([this, alive, generation](bool committed) {
            if (alive.lock() && generation == generation_) transactionEnded(committed);
        });
    }
    undo_.push_back(std::move(undo));
}

void DataSet::transactionEnded(bool committed) {
    std::vector<Undo> undo = std::move(undo_);
    undo_.clear();
    if (committed || undo.empty()) return;
    auto viewIndexOf = [&](Row* r) {
        return static_cast<std::size_t>(std::find(view_.begin(), view_.end(), r) - view_.begin());
    };
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
        switch (u->kind) {
            case Undo::Update:
                *u->row = u->before;
                break;
            case Undo::Insert: {
                auto v = std::find(view_.begin(), view_.end(), u->row);
                if (v != view_.end()) view_.erase(v);
                auto it = std::find_if(rows_.begin(), rows_.end(),
                                       [&](auto& r) { return r.get() == u->row; });
                if (it != rows_.end()) rows_.erase(it);
                break;
            }
            case Undo::Delete: {
                Row* r = u->deleted.get();
                rows_.insert(rows_.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(u->rowsIndex, rows_.size())),
                             std::move(u->deleted));
                view_.insert(view_.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(u->viewIndex, view_.size())),
                             r);
                break;
            }
        }
    }
    // The last change comes back as the user left it, so that nothing typed is lost.
    if (state_ == dsBrowse) {
        Undo& last = undo.back();
        if (last.kind == Undo::Update && viewIndexOf(last.row) < view_.size()) {
            cur_ = viewIndexOf(last.row);
            buffer_ = std::move(last.typed);
            bufferCalc_ = std::move(last.typedCalc);
            state_ = dsEdit;
            modified_ = true;
        } else if (last.kind == Undo::Insert) {
            insertAt_ = std::min(last.viewIndex, view_.size());
            buffer_ = std::move(last.typed);
            bufferCalc_ = std::move(last.typedCalc);
            state_ = dsInsert;
            modified_ = true;
        }
    }
    if (!view_.empty()) cur_ = std::min(cur_, view_.size() - 1);
    bof_ = eof_ = view_.empty();
}

// ---------------------------------------------------------------------------------------
// Sums

db::Money DataSet::CalcFieldSumMoney(const std::string& fieldName) const {
    db::Money sum;
    const TField* f = FindField(fieldName);
    if (!f) return sum;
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
    if (isBlank(select)) return current;
    std::string text = select;
    if (!isBlank(where)) text += " Where " + where;
    if (!isBlank(order)) text += " Order By " + order;
    return text;
}

void Tr58ADODataSet::BuildSQL() {
    CommandText = BuildSQLText(SQLSelect, SQLWhere, SQLOrder, CommandText);
}

void Tr58AdoQuery::BuildSQL() {
    CommandText = BuildSQLText(SQLSelect, SQLWhere, SQLOrder, CommandText);
}

void Tr58ADODataSet::DoBeforeInsert() {
    if (!AllowAdd) Abort();
    DataSet::DoBeforeInsert();
}

void Tr58ADODataSet::DoBeforeEdit() {
    if (!AllowEdit) Abort();
    checkPosted();
    if (CheckMode == cm_Edit || CheckMode == cm_All) checkRelatedData();
    DataSet::DoBeforeEdit();
}

void Tr58ADODataSet::DoBeforeDelete() {
    if (!AllowDel) Abort();
    if (CheckMode == cm_Delete || CheckMode == cm_All) checkRelatedData();
    checkPosted();
    if (ConfirmDel) {
        const std::string& field = RightToLeft() ? ConfirmFieldA : ConfirmFieldE;
        std::string text =
            Bi("سيتم إلغاء بيانات السجل الحالي: ", "Current record will be deleted: ");
        if (!field.empty()) text += FieldByName(field).AsString();
        if (!ConfirmBox(text, false)) Abort();
    }
    DataSet::DoBeforeDelete();
}

void Tr58ADODataSet::checkPosted() {
    if (isBlank(PostedField)) return;
    TField& f = FieldByName(PostedField);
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
    auto names = splitNames(CheckFields, ";, \t\r\n");
    if (names.empty() ||
        !std::all_of(names.begin(), names.end(), [](auto& n) { return text::IsPlainIdentifier(n); })) {
        ErrorBox(who + ".CheckFields : incorrect fields.");
        return;
    }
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
        if (v.isNull() || (v.type() == db::ValueType::Text && isBlank(v.getText()))) return;
        condition += (condition.empty() ? "(" : " And (") + name + " = ?)";
        params.push_back(std::move(v));
    }
    if (!Connection()) return;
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
