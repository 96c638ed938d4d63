// The dataset's write-back: a posted or deleted record is written to its base table by its
// old key, changed columns only, and a row changed meanwhile by another session is refused.
#include "library/R58_Ado.h"

#include <algorithm>

#include "library/R58_AdoDetail.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

bool integral(const db::Value& v) {
    if (v.type() == db::ValueType::Money) return v.getMoney().ticks() % db::Money::kScale == 0;
    if (v.type() == db::ValueType::Float)
        return v.getFloat() == static_cast<double>(static_cast<long long>(v.getFloat()));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Post and delete: the write-back

const DataSet::WritePlan* DataSet::plan(bool quiet) {
    // The plan is built once and reused. It is stored only at the very end, so a failed attempt is
    // made afresh on the next call. With quiet set a failure gives nullptr, otherwise it throws,
    // which is why postEdit, postInsert and deleteRow dereference the result directly.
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
        // BaseTable wins over what the engine reports; without it the first column that names a
        // table decides. In a join of orders and customers whose first such column is from orders,
        // writes go to orders.
        if (p.table.empty()) p.table = c.table;
    }
    // The table name becomes part of the SQL text, where a parameter cannot stand, so a plain
    // identifier is required.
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
                tc.size = detail::textSizeOf(tc.declaredType);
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
    // A table column is given to one field at most. If a query shows the same column twice, the
    // first field is written and the second keeps -1, so an UPDATE does not set one column twice.
    std::vector<bool> taken(p.columns.size(), false);
    for (std::size_t i = 0; i < dataFields_; ++i) {
        // When the engine names no tables, the column name alone decides. Otherwise a column of
        // another table, or one without a table such as a sum, is passed over even if its name
        // matches.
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
    std::vector<std::string> keyNames = detail::splitNames(KeyFields, ";,");
    // KeyFields comes first; without it the primary key serves, in the order of keyPosition, where
    // only positions above 0 belong to the key.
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
    // Turns key names into field indexes, not column indexes, because the old key is read from the
    // row by field. A key column missing from the data stops the write, since the WHERE would lack
    // part of the key.
    for (const auto& name : keyNames) {
        int found = -1;
        for (std::size_t i = 0; i < dataFields_ && found < 0; ++i) {
            int c = p.columnOfField[i];
            if (c >= 0 &&
                text::EqualsIgnoreAsciiCase(p.columns[static_cast<std::size_t>(c)].name, name)) {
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
                // The limits follow the declared type: 40000 is refused for SMALLINT, whose top is
                // 32767, and a type naming neither SMALLINT nor BIGINT gets the 32-bit range.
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
                // The limit counts code points, not bytes: ten Arabic letters take 20 bytes in
                // UTF-8 and still fit a size of 10. With a size of 0 the length is not checked
                // here.
                if (column.size > 0 &&
                    text::CodePointCount(text) > static_cast<std::size_t>(column.size)) {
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
    // A break above and a failed conversion both end here. The range and length refusals are
    // EDatabaseError, which the catches do not take, so they keep their own wording.
    std::string shown = v.type() == ValueType::Bytes ? "(binary)" : v.asText();
    Refuse("القيمة '" + shown + "' لا تصلح للحقل '" + name + "'.",
           "The value '" + shown + "' is not valid for field '" + name + "'.");
}

void DataSet::validateRequired(const std::vector<int>& fields, bool inserting) const {
    // Reads plan_ directly, so plan() must have succeeded first.
    const WritePlan& p = *plan_;
    auto refuseEmpty = [&](const std::string& name) {
        Refuse("يجب إدخال قيمة للحقل '" + name + "'.", "Field '" + name + "' must have a value.");
    };
    // Key fields are checked even if they did not change or the column has a default: the row is
    // found by its key, and postInsert reads it back by the key in the buffer.
    for (int k : p.keyFields) {
        if (buffer_[static_cast<std::size_t>(k)].isNull())
            refuseEmpty(fields_[static_cast<std::size_t>(k)]->FieldName());
    }
    for (int i : fields) {
        const auto& c =
            p.columns[static_cast<std::size_t>(p.columnOfField[static_cast<std::size_t>(i)])];
        // On insert, an empty field whose column has a default passes, because postInsert leaves
        // it out of the statement. An edit would write the null itself, so a default does not help
        // there.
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
    // In SQL a comparison with "= NULL" matches no row. This branch adds no parameter because its
    // text has no question mark.
    if (old.isNull()) return column.name + " IS NULL";
    // Amounts may come back from the file engine through a binary fraction.
    if (column.type == db::ValueType::Money && old.type() != db::ValueType::Text) {
        // A stored 12.5 that comes back as 12.49999999 is within the tolerance and matches, while
        // 12.5001 differs by 0.0001 and counts as changed.
        params.push_back(db::Value(old.asMoney()));
        return "ABS(" + column.name + " - ?) < 0.00005";
    }
    params.push_back(old);
    return column.name + " = ?";
}

// Runs one statement in its own transaction or inside one a screen has already opened. joined
// tells the caller which, and so whether the write may still be rolled back later and needs an
// Undo entry.
std::int64_t DataSet::writeInScope(const std::string& sql, const db::Params& params,
                                   std::function<void(db::Connection&)> after, bool& joined) {
    Tr27AdoConnection::TransactionScope scope(*conn_);
    joined = !scope.Outermost();
    std::int64_t affected = conn_->WithConnection([&](db::Connection& c) {
        auto n = c.execute(sql, params);
        // The follow-up runs on the same connection before the commit, and only after exactly one
        // row was written; if it throws, the commit is not reached.
        if (n == 1 && after) after(c);
        return n;
    });
    // Anything but one row: leave without committing, so that the scope rolls back (and a
    // screen's outer scope cannot commit either).
    if (affected == 1) scope.Commit();
    return affected;
}

// For an update or delete, zero rows means that the old values in the WHERE no longer match; more
// than one means that the key fits several rows. writeInScope has committed in neither case.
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
    if (state_ != dsEdit && state_ != dsInsert) return;  // the before-post event ended the edit
    bool written = false;
    // A unit may call this again after a rollback: transactionEnded has then put the dataset back
    // into dsEdit or dsInsert, and the state decides anew which post runs. In dsBrowse there is
    // nothing left to write and the call does nothing.
    auto write = [&] {
        if (state_ == dsEdit) {
            postEdit();
        } else if (state_ == dsInsert) {
            postInsert();
        } else {
            return;
        }
        written = true;
    };
    if (PostUnit) {
        PostUnit(*this, write);
    } else {
        write();
    }
    // A unit that let its rolled back write go unreported has still posted nothing.
    if (!written || state_ != dsBrowse) return;
    fire(AfterPost);
}

void DataSet::postEdit() {
    Row& row = *view_[cur_];
    std::vector<int> changed;
    for (std::size_t i = 0; i < dataFields_; ++i) {
        // Compared with the row as it was held before the edit, so a value changed and then typed
        // back is not written.
        if (!(buffer_[i] == row.values[i])) changed.push_back(static_cast<int>(i));
    }
    std::vector<int> written;
    if (!changed.empty()) {
        const WritePlan& p = *plan();
        // Changed fields that map to no column of the base table stay out of the statement but
        // still enter the row in memory below. If only such fields changed, no SQL runs.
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
        // Parameters are bound by position, so the SET values go in before those of the WHERE.
        // Changing qty from 5 to 7 in the row with key 3 gives 7, 3, 5.
        db::Params params;
        std::string set;
        for (int i : written) {
            params.push_back(bindable(*fields_[static_cast<std::size_t>(i)], column(i),
                                      buffer_[static_cast<std::size_t>(i)]));
            set += (set.empty() ? "" : ", ") + column(i).name + " = ?";
        }
        std::string where;
        // The key is taken from the row, not from the buffer, so an edited key still finds its
        // record: changing 3 to 4 sets 4 where the key is 3.
        for (int k : p.keyFields) {
            where += (where.empty() ? "" : " AND ") +
                     compareSql(column(k), row.values[static_cast<std::size_t>(k)], params);
        }
        // Adding the old values of the changed columns makes the update hit no row if another
        // session changed one of them. Changes by others to columns this edit leaves alone do not
        // stop it.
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
        // Must come before the buffer is moved into the row, as the entry copies both the row as
        // it was and what the user typed. Outside a joined transaction the write is already
        // committed and needs no entry.
        Undo u;
        u.kind = Undo::Update;
        u.row = &row;
        u.before = row;
        u.typed = buffer_;
        u.typedCalc = bufferCalc_;
        remember(std::move(u));
    }
    // Reached only when nothing was refused; an earlier refusal throws with the buffer and dsEdit
    // intact, so the user can correct the record and save again.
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
        // The list cannot end up empty: plan gives at least one key field, and validateRequired
        // has made sure that it holds a value.
        names += (names.empty() ? "" : ", ") + column(i).name;
        marks += marks.empty() ? "?" : ", ?";
    }
    // Read the row back so that defaults show and later edits compare with what is stored.
    std::string select, where;
    db::Params keyParams;
    // The columns are selected in the order of mapped, because result j is later stored into field
    // mapped[j].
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
            // If the row cannot be read back as exactly one, stored stays unset and the new row
            // keeps the values as typed.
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
    // The new row goes before the same neighbour in both lists. With A, B, C, D in rows_ and B, D
    // in view_, inserting at 1 places it before D: index 3 in rows_, 1 in view_. At the end of the
    // view it goes to the end of rows_.
    std::size_t at = std::min(insertAt_, view_.size());
    auto rowsAt = at < view_.size() ? std::find_if(rows_.begin(), rows_.end(),
                                                   [&](auto& r) { return r.get() == view_[at]; })
                                    : rows_.end();
    // rows_ owns the row and view_ only points to it. The pointer and the index are taken before
    // the insert, which empties row and invalidates rowsAt.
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
    if (DeleteUnit) {
        bool deleted = false;
        // A unit may roll back its delete without throwing. transactionEnded then puts the row
        // back, so the view goes from 5 rows to 4 and to 5 again, and the after events do not
        // fire.
        std::size_t before = view_.size();
        DeleteUnit(*this, [&] {
            deleteRow();
            deleted = true;
        });
        if (!deleted || view_.size() == before) return;
    } else {
        deleteRow();
    }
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
    // Unlike postEdit, which compares only the changed columns, this compares the old value of
    // each mapped column, so another session's change to one of them stops the delete.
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
    // The Row object itself is kept, not a copy, because earlier Undo entries may point to it. In
    // a joined transaction it passes to the new entry below; otherwise it is freed when this
    // method ends.
    std::unique_ptr<Row> taken = std::move(*it);
    rows_.erase(it);
    view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(cur_));
    if (joined) {
        Undo u;
        u.kind = Undo::Delete;
        u.row = taken.get();
        u.deleted = std::move(taken);
        u.rowsIndex = rowsIndex;
        u.viewIndex = cur_;
        remember(std::move(u));
    }
    state_ = dsBrowse;
    buffer_.clear();
    bufferCalc_.clear();
    modified_ = false;
    // The index stays, so the following row becomes current. After deleting the last of three
    // rows, cur_ goes from 2 to 1.
    if (!view_.empty()) cur_ = std::min(cur_, view_.size() - 1);
    bof_ = eof_ = view_.empty();
}

// ---------------------------------------------------------------------------------------
// A screen's transaction that is rolled back after the dataset wrote in it

void DataSet::remember(Undo undo) {
    // One callback serves the whole list, and transactionEnded empties the list, so the next
    // transaction registers its own. The weak pointer keeps the callback from touching a destroyed
    // dataset, and a changed generation_ makes it do nothing.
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
    // Newest first, because entries build on each other. For a row inserted and then edited, the
    // edit is taken back while the row still exists; for one edited and then deleted, the row
    // returns to rows_ before its old values are put back.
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
                // The pointer is taken before the move empties u->deleted; view_ needs it
                // afterwards.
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
        // Only the newest change is reopened. If undoing an earlier insert removed its row,
        // viewIndexOf gives view_.size() and no edit is started.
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
        } else if (last.kind == Undo::Delete && viewIndexOf(last.row) < view_.size()) {
            // Back on the row, so that a unit run again deletes the same one.
            cur_ = viewIndexOf(last.row);
        }
    }
    // Undone inserts may have left the view shorter than cur_.
    if (!view_.empty()) cur_ = std::min(cur_, view_.size() - 1);
    bof_ = eof_ = view_.empty();
}

}  // namespace velmora::library
