#pragma once

// The session's data helpers as free routines of the running session. DLookup, DCount,
// DSum, GetNextID, ExecuteSQL, DValid and DExist go through the session main module
// (failures in its LastErrorText); the Main... routines go straight to its connection
// (failures in Conn.ErrorMessage). Values from users go in params, one per `?`.

#include <cstdint>
#include <string>
#include <vector>

#include "library/R58_Fields.h"
#include "platform/db/money.h"
#include "platform/db/value.h"

namespace velmora::core {

// Fields of a record, compared by name with their values.
using FieldList = std::vector<const library::TField*>;

void DLookup(const std::string& table, const std::string& field, const std::string& criteria,
             db::Value& value, const db::Params& params = {});
std::int32_t DCount(const std::string& table, const std::string& criteria,
                    const db::Params& params = {});
db::Money DSum(const std::string& table, const std::string& field, const std::string& criteria,
               const db::Params& params = {});
// 0 when the next key is not a whole number or cannot be found, or when the column's type
// holds no larger value (a key is never wrapped round).
std::int64_t GetNextID(const std::string& table, const std::string& field,
                       const std::string& criteria, const db::Params& params = {});
// On failure the kept error is shown in a message box; false.
bool ExecuteSQL(const std::string& sql, const db::Params& params = {});
// Whether Table has a row whose fields all hold the fields' values. Table and field names
// must be plain identifiers; anything else, an empty list or a field type that cannot be
// compared is shown and aborts.
bool DValid(const std::string& table, const FieldList& fields);
// The duplicate check of a record being saved: as DValid, but false as soon as a field
// holds its stored value (a new record's fields never do).
bool DExist(const std::string& table, const FieldList& fields);

db::Value MainDLookup(const std::string& table, const std::string& field,
                      const std::string& criteria, const db::Params& params = {});
db::Value MainGetNextID(const std::string& table, const std::string& field,
                        const std::string& criteria, const db::Params& params = {});
std::int32_t MainDCount(const std::string& table, const std::string& criteria,
                        const db::Params& params = {});
bool MainExec(const std::string& sql, const db::Params& params = {});
bool MainDValid(const std::string& table, const FieldList& fields);
bool MainDExist(const std::string& table, const FieldList& fields);

// 32 upper-case hexadecimal digits of 16 random bytes.
std::string NewGuidHex();
// A new name in the storage root's "temp/" folder (made when missing): the full path with
// extension when withFolder, else the bare name.
std::string TempFileName(const std::string& extension, bool withFolder);
// Appends a new GUID name and suffix to name.
void NewGuidFileName(const std::string& suffix, std::string& name);
// The address at which the session's browser fetches a file of its cache folder.
std::string CacheFileURL(const std::string& name, const std::string& extension);

}  // namespace velmora::core
