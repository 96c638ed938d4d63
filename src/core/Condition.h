#pragma once

// A condition of a WHERE clause that travels with its bound values: lists, filters and
// printouts hand it on instead of text, so a user's value never becomes SQL. The text
// names columns and holds one "?" per value, in order; column names come from code.

#include <string>

#include "platform/db/value.h"

namespace velmora::core {

class Condition {
  public:
    // No condition: every row.
    Condition() = default;
    // Throws std::invalid_argument when the "?" outside quoted literals do not number
    // exactly the values.
    explicit Condition(std::string sql, db::Params params = {});

    const std::string& Sql() const { return sql_; }
    const db::Params& Params() const { return params_; }
    bool Empty() const { return sql_.empty(); }
    // " Where (" + Sql() + ")", or nothing for no condition.
    std::string WhereSql() const;

  private:
    std::string sql_;
    db::Params params_;
};

// Both or either, each side in its own parentheses, values in the order of the text; no
// condition on one side gives the other.
Condition And(const Condition& a, const Condition& b);
Condition Or(const Condition& a, const Condition& b);

}  // namespace velmora::core
