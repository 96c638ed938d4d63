#pragma once

// Which tables refer to which, declared once: every "in use" check and every refused
// delete reads this map. The database declares no foreign keys; the code that writes a
// row keeps its references, and the code that deletes one asks IsReferenced first.
//
// Duties of the caller: ask inside the transaction that deletes (so no reference can be
// written between the answer and the delete) and let a failure through. Every count here
// is checked: a count that fails throws db::DbError and never answers "not in use".

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace velmora::core {

// Rows of `from` refer to one row of `to`: `columns` of `from` hold the key of `to`, in
// the order of that table's key in the schema model.
struct TableReference {
    const char* from;
    std::vector<const char*> columns;
    const char* to;
};

// Every reference, grouped by referring table in the schema's creation order.
const std::vector<TableReference>& References();
// The references to a table (named ignoring case), in the order of References().
std::vector<const TableReference*> ReferencesTo(std::string_view table);

// The first reference under which a row refers to the row of `table` whose key holds
// keyValues (in the schema's key order), or nullptr. Tables are read in the map's order
// and the reading stops at the first hit; a table nothing refers to is never referenced.
// Throws std::invalid_argument for a table the schema does not have or for a key of
// another length, db::DbError when a count fails.
const TableReference* FindReference(db::Connection& conn, std::string_view table,
                                    const db::Params& keyValues);
inline bool IsReferenced(db::Connection& conn, std::string_view table,
                         const db::Params& keyValues) {
    return FindReference(conn, table, keyValues) != nullptr;
}

// Whether the contract has vouchers that are not cancelled; a failure throws.
bool ContractHasVouchers(db::Connection& conn, std::int32_t branch, std::int64_t contract);

}  // namespace velmora::core
