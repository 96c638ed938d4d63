#pragma once

#include <map>
#include <string>

#include "platform/db/connection.h"

namespace velmora::test {

// Inserts a row into a table of the schema model: the given columns (names ignoring case),
// and a value of its type ("x" or 1) in every other column that must hold one and has no
// default, so any table can be made to refer to a row. Throws for a table the model lacks.
void InsertModelRow(db::Connection& conn, const std::string& table,
                    const std::map<std::string, db::Value>& values);

}  // namespace velmora::test
