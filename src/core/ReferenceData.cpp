/*
 * Numbers, checks and deletes rows of look-up tables through hooks that ReferenceRows installs on
 * a dataset. NewRecord shows a provisional number. The post hook then opens a unit on the scope's
 * lock, draws a fresh number or judges a typed one, runs the screen's check and writes. The delete
 * hook tests for references, writes, then raises the scope's mark in Key_Marks, which the next
 * draw reads. The scope name ties these steps together, so saves, deletes and marks must all build
 * it through scopeOf.
 */
#include "core/ReferenceData.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/MainModule.h"
#include "core/References.h"
#include "core/schema/DbSchema.h"
#include "library/KeyAllocator.h"
#include "platform/abort.h"
#include "platform/http/session.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// A failed count locks: the screen may not offer to change what it cannot show is unused.
bool inUseOrLog(library::Tr27AdoConnection& conn, std::string_view table, const db::Params& key) {
    // Only a database error is turned into "in use"; an unknown table or a key of the wrong length
    // still throws std::invalid_argument to the caller.
    try {
        return conn.WithConnection(
            [&](db::Connection& c) { return ReferenceInUse(c, table, key); });
    } catch (const db::DbError& e) {
        // The log is reached through the session's main module, so without a session nothing is
        // written and the row still reads as in use.
        if (http::CurrentSession()) {
            UniMainModule().WriteAppLog("In use of " + std::string(table) + ": " + e.what());
        }
        return true;
    }
}

}  // namespace

// NULL and a text of blanks both count as blank. With " Red " in one field and NULL in the other,
// both end up as "Red".
bool FillBlankNames(library::DataSet& ds, std::string_view fieldA, std::string_view fieldE) {
    auto& a = ds.FieldByName(fieldA);
    auto& e = ds.FieldByName(fieldE);
    std::string nameA = a.IsNull() ? std::string() : text::TrimCopy(a.AsString());
    std::string nameE = e.IsNull() ? std::string() : text::TrimCopy(e.AsString());
    if (nameA.empty() && nameE.empty()) return false;
    if (nameA.empty()) nameA = nameE;
    if (nameE.empty()) nameE = nameA;
    // The field is assigned only when its text really differs, so names that are already trimmed
    // are left untouched.
    if (a.IsNull() || a.AsString() != nameA) a.SetAsString(nameA);
    if (e.IsNull() || e.AsString() != nameE) e.SetAsString(nameE);
    return true;
}

// Takes the higher of two answers: the one from the rows present and the one after the mark. If
// rows 1 to 5 existed and 5 was deleted, the rows give 5 again, but the mark 5 is not below it, so
// the result is 6.
std::int64_t NextReferenceKey(db::Connection& conn, const std::string& scope,
                              std::string_view table, std::string_view column,
                              std::string_view whereSql, const db::Params& params) {
    std::int64_t next = library::NextKey(conn, table, column, whereSql, params);
    db::Value mark =
        conn.query("SELECT Last_key FROM Key_Marks WHERE Scope_name = ?", {scope}).scalar();
    if (!mark.isNull() && mark.asInt() >= next) next = mark.asInt() + 1;
    return next;
}

// The mark only rises: after 7 is deleted, deleting 3 leaves it at 7. The first deletion in a
// scope inserts the row, since a missing row cannot be updated.
void RetireReferenceKey(db::Connection& conn, const std::string& scope, std::int64_t key) {
    auto r = conn.query("SELECT Last_key FROM Key_Marks WHERE Scope_name = ?", {scope});
    if (r.empty()) {
        conn.execute("INSERT INTO Key_Marks (Scope_name, Last_key) VALUES (?, ?)",
                     {scope, static_cast<long long>(key)});
    } else if (r.scalar().isNull() || r.scalar().asInt() < key) {
        conn.execute("UPDATE Key_Marks SET Last_key = ? WHERE Scope_name = ?",
                     {static_cast<long long>(key), scope});
    }
}

bool ReferenceInUse(db::Connection& conn, std::string_view table, const db::Params& key) {
    return IsReferenced(conn, table, key);
}

bool ReferenceInUseNow(std::string_view table, const db::Params& key) {
    return inUseOrLog(UniMainModule().Conn, table, key);
}

// The number shown when the row was added, and the one drawn by a save that did not
// commit: either still means "not typed by the user".
struct ReferenceRows::Provisional {
    db::Value shown, drawn;
    // A NULL in shown or drawn means no such number exists and matches nothing. If 12 was shown
    // and a failed save drew 13, then 12, 13 and blank all lead to a new draw, while 20 counts as
    // typed.
    bool untyped(const db::Value& v) const {
        return v.isNull() || (!shown.isNull() && v == shown) || (!drawn.isNull() && v == drawn);
    }
};

namespace {

struct Scope {
    std::string name;
    std::string where;
    db::Params params;
};

// Builds the lock name and the row filter from the same field values, so both describe the same
// set of rows. For Vehicle_models scoped by Maker_id 4, the name ends in ":4" and the filter is
// "Maker_id = ?" with 4 bound.
Scope scopeOf(const ReferenceRowsSetup& setup, const library::DataSet& ds) {
    // Table and column names are joined into the SQL text and cannot be bound as parameters, so
    // anything but a plain identifier is rejected here.
    if (!text::IsPlainIdentifier(setup.table) || !text::IsPlainIdentifier(setup.keyField)) {
        throw std::invalid_argument("ReferenceRows: not a plain table or column name");
    }
    Scope s{library::KeyScope(setup.table), {}, {}};
    for (const auto& f : setup.scopeFields) {
        if (!text::IsPlainIdentifier(f)) {
            throw std::invalid_argument("ReferenceRows: not a plain column name: " + f);
        }
        db::Value v = ds.FieldByName(f).Value();
        s.name += ":" + v.asText();
        s.where += (s.where.empty() ? "" : " AND ") + f + " = ?";
        s.params.push_back(std::move(v));
    }
    return s;
}

// The number is the system's to write even where the screen shows it read-only.
void setNumber(library::TField& field, std::int64_t number) {
    field.SetValueAnyway(db::Value(static_cast<long long>(number)));
}

// Scope fields come first and the number last; ReferenceInUse binds these values by position, so
// this order must match the table's key in the schema.
db::Params keyOf(const ReferenceRowsSetup& setup, const library::DataSet& ds) {
    db::Params key;
    for (const auto& f : setup.scopeFields) key.push_back(ds.FieldByName(f).Value());
    key.push_back(ds.FieldByName(setup.keyField).Value());
    return key;
}

// The upper bound follows the column's type: 32767 for Smallint, 2147483647 for Integer. A table
// or column the schema does not know gets the 64-bit maximum, which leaves no effective upper
// limit.
std::int64_t largestKey(const ReferenceRowsSetup& setup) {
    const auto* table = schema::FindTable(setup.table);
    if (!table) return std::numeric_limits<std::int64_t>::max();
    auto column = std::find_if(table->columns.begin(), table->columns.end(), [&](const auto& c) {
        return text::EqualsIgnoreAsciiCase(c.name, setup.keyField);
    });
    if (column == table->columns.end()) return std::numeric_limits<std::int64_t>::max();
    switch (column->type) {
        case schema::ColType::Smallint:
            return std::numeric_limits<std::int16_t>::max();
        case schema::ColType::Integer:
            return std::numeric_limits<std::int32_t>::max();
        default:
            return std::numeric_limits<std::int64_t>::max();
    }
}

// Abort follows the callback, so the save stops even when the callback merely shows its message
// and returns.
void refuse(const std::function<void()>& message) {
    message();
    Abort();
}

// Judges a number the unit did not draw. Changing 7 to 9 on an existing row tests the range of 9,
// then whether other rows refer to 7, then whether 9 is held in the scope. The first refusal ends
// the save.
void checkNumber(db::Connection& conn, const ReferenceRowsSetup& setup, library::DataSet& ds,
                 const Scope& scope) {
    const auto& key = ds.FieldByName(setup.keyField);
    const bool editing = ds.State() == library::dsEdit;
    const db::Value old = editing ? key.OldValue() : db::Value();
    // A row not being edited always counts as changed. The NULL tests come before the comparison,
    // so a blank is never compared as a number.
    const bool changed = !editing || old.isNull() || key.IsNull() || old.asInt() != key.AsInteger();
    if (!changed) return;
    if (setup.refuseNumberOutOfRange &&
        (key.IsNull() || key.AsInteger() < 1 || key.AsInteger() > largestKey(setup))) {
        refuse(setup.refuseNumberOutOfRange);
    }
    if (setup.refuseRenumberInUse && !old.isNull()) {
        db::Params oldKey;
        // References point at the key as stored, so the old scope values are used here, not the
        // ones now on the screen.
        for (const auto& f : setup.scopeFields) oldKey.push_back(ds.FieldByName(f).OldValue());
        oldKey.push_back(old);
        if (ReferenceInUse(conn, setup.table, oldKey)) refuse(setup.refuseRenumberInUse);
    }
    if (setup.refuseNumberTaken && !key.IsNull()) {
        db::Params params = scope.params;
        params.push_back(key.Value());
        const std::string sql = "SELECT COUNT(*) FROM " + setup.table + " WHERE " + scope.where +
                                (scope.where.empty() ? "" : " AND ") + setup.keyField + " = ?";
        // The row being saved cannot count itself: a new one is not written yet, and an edited one
        // still holds its old number in the table.
        if (conn.query(sql, params).scalar().asInt() > 0) refuse(setup.refuseNumberTaken);
    }
}

}  // namespace

ReferenceRows::ReferenceRows(ReferenceRowsSetup setup)
    : setup_(std::move(setup)), provisional_(std::make_shared<Provisional>()) {}

void ReferenceRows::Attach(library::DataSet& ds) {
    // Copies, so that the units outlive a moved or destroyed ReferenceRows.
    auto setup = std::make_shared<const ReferenceRowsSetup>(setup_);
    // The setup is copied at this point, but the provisional numbers are shared, so what NewRecord
    // stores later is seen by the hook installed here.
    auto provisional = provisional_;
    ds.PostUnit = [setup, provisional](library::DataSet& d, const std::function<void()>& write) {
        auto* conn = d.Connection();
        // Without a connection there is no transaction or lock to take, so the write runs alone
        // and no number is drawn or judged.
        if (!conn) return write();
        Scope scope = scopeOf(*setup, d);
        library::RunWithNewKey(*conn, scope.name, [&](db::Connection& c) {
            auto& key = d.FieldByName(setup->keyField);
            const bool draw = d.State() == library::dsInsert && provisional->untyped(key.Value());
            if (draw) {
                setNumber(key, NextReferenceKey(c, scope.name, setup->table, setup->keyField,
                                                scope.where, scope.params));
                // Remembered before the checks and the write, so that if one of them fails, the
                // next attempt recognises this number as its own and draws again.
                provisional->drawn = key.Value();
            }
            if (setup->checkSave && setup->checkSaveFirst) setup->checkSave(c, d);
            if (!draw) checkNumber(c, *setup, d, scope);
            if (setup->checkSave && !setup->checkSaveFirst) setup->checkSave(c, d);
            write();
        });
    };
    ds.DeleteUnit = [setup](library::DataSet& d, const std::function<void()>& write) {
        auto* conn = d.Connection();
        if (!conn) return write();
        Scope scope = scopeOf(*setup, d);
        library::RunWithNewKey(*conn, scope.name, [&](db::Connection& c) {
            // The key is read before the write, because the deleted record can no longer be relied
            // on to supply it when the number is retired.
            db::Params key = keyOf(*setup, d);
            if (ReferenceInUse(c, setup->table, key)) {
                if (setup->refuseInUse) setup->refuseInUse();
                Abort();
            }
            write();
            RetireReferenceKey(c, scope.name, key.back().asInt());
        });
    };
}

void ReferenceRows::NewRecord(library::DataSet& ds) {
    // Both are cleared first; otherwise a number left from the previous new record could make a
    // typed one look provisional.
    provisional_->shown = db::Value();
    provisional_->drawn = db::Value();
    auto* conn = ds.Connection();
    if (!conn) return;
    Scope scope = scopeOf(setup_, ds);
    auto next = conn->WithConnection([&](db::Connection& c) {
        return NextReferenceKey(c, scope.name, setup_.table, setup_.keyField, scope.where,
                                scope.params);
    });
    auto& key = ds.FieldByName(setup_.keyField);
    setNumber(key, next);
    // Read back from the field, since this is the value the save later compares with.
    provisional_->shown = key.Value();
}

db::Params ReferenceRows::KeyOf(const library::DataSet& ds) const {
    return keyOf(setup_, ds);
}

bool ReferenceRows::InUse(const library::DataSet& ds) const {
    // These cases return before the key is read, as there is no stored row that others could refer
    // to.
    if (!ds.Active() || ds.State() == library::dsInsert || ds.IsEmpty()) return false;
    if (!ds.Connection()) return false;
    return inUseOrLog(*ds.Connection(), setup_.table, KeyOf(ds));
}

}  // namespace velmora::core
