#pragma once

// The rules every screen of reference rows shares (branches, companies, sponsors, owners,
// makers and their models, vehicle types, conditions and the look-up lists): the two names
// of a row, its number, and the one transaction of each save and delete.
//
// Numbers: a new row's number is "largest plus one within its scope", drawn inside the
// transaction that saves the row while the scope's lock is held (KeyAllocator.h), and never
// a number once deleted from that scope: the highest number deleted there is kept in the
// table Key_Marks, so a number keeps one meaning in every row, printout and export that ever
// named it. The number shown when a row is added is provisional.
//
// In use: a row is in use when a row of another table refers to it under the one declared
// map of References.h. A table the schema has but nothing refers to is never in use.
//
// Duties of the caller: the checks run inside the unit may show a message and abort (the unit
// rolls back first) but must not ask a question; database failures must reach the unit (the
// checked forms, not the helpers that swallow errors).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/R58_Ado.h"
#include "platform/db/connection.h"

namespace velmora::core {

// Trims both names and gives a blank one the other's text; false when both are blank.
bool FillBlankNames(library::DataSet& ds, std::string_view fieldA = "Name_a",
                    std::string_view fieldE = "Name_e");

// The next number of a scope (KeyScope(table, parts)) for `column` of `table` over the rows
// that match whereSql (bound params; empty for the whole table): above the largest present
// and above every number deleted from the scope. Inside the saving transaction, holding the
// scope's lock. Throws db::DbError on failure.
std::int64_t NextReferenceKey(db::Connection& conn, const std::string& scope,
                              std::string_view table, std::string_view column,
                              std::string_view whereSql = {}, const db::Params& params = {});
// Notes that `key` was deleted from the scope; inside the deleting transaction.
void RetireReferenceKey(db::Connection& conn, const std::string& scope, std::int64_t key);

// Whether a row refers to the row of `table` with this key (schema key order). Throws
// db::DbError when a count fails.
bool ReferenceInUse(db::Connection& conn, std::string_view table, const db::Params& key);
// The same on the session's connection for a screen's locks after a scroll: a count that
// fails reads as in use (it locks, never unlocks) and goes to the application log.
bool ReferenceInUseNow(std::string_view table, const db::Params& key);

// How one screen dataset of reference rows saves and deletes.
struct ReferenceRowsSetup {
    std::string table;     // the base table, as the references map names it
    std::string keyField;  // the number: the last column of the table's key
    // The other key columns that bound the numbering (models: "Maker_id"); empty for none.
    std::vector<std::string> scopeFields;
    // Inside the unit, before the write, with the record's values: the screen's checks that
    // must see committed rows (a number taken, a number <= 0, an ID already held). A refusal
    // shows the screen's message and aborts.
    std::function<void(db::Connection&, library::DataSet&)> checkSave;
    // Inside the deleting unit when the row is in use: shows the screen's message and aborts.
    std::function<void()> refuseInUse;
    // The rules of a number the user typed or changed, judged in the saving unit before
    // checkSave, each only when the screen gives its refusal (its message, then an abort):
    // blank, below 1 or beyond the key column's type; already held within the scope; changed
    // on a row that other rows refer to (they would lose it). An unchanged number of an
    // edited row and a number the unit drew are not judged.
    std::function<void()> refuseNumberOutOfRange;
    std::function<void()> refuseNumberTaken;
    std::function<void()> refuseRenumberInUse;
    // The screen's order puts checkSave before the number's rules.
    bool checkSaveFirst = false;
};

// Installs the post and delete units on a screen dataset (call again whenever the dataset is
// made anew). A save is one transaction on the scope's lock: for a new row whose number is
// blank or still the provisional one, the number drawn (so that checkSave judges the number
// the row will have); then the number's rules; then checkSave; then the write. A delete is one
// transaction: the in-use test of the map, the delete, the number retired.
class ReferenceRows {
  public:
    explicit ReferenceRows(ReferenceRowsSetup setup);

    void Attach(library::DataSet& ds);
    // Call from the dataset's OnNewRecord after the scope fields are set: writes the
    // provisional number (read without a lock) and remembers it.
    void NewRecord(library::DataSet& ds);
    // The key values of the current record, in the table's key order (scope fields, number).
    db::Params KeyOf(const library::DataSet& ds) const;
    // Whether the current record is in use (ReferenceInUseNow); a record being inserted never.
    bool InUse(const library::DataSet& ds) const;

    const ReferenceRowsSetup& Setup() const { return setup_; }

  private:
    ReferenceRowsSetup setup_;
    struct Provisional;
    std::shared_ptr<Provisional> provisional_;
};

}  // namespace velmora::core
