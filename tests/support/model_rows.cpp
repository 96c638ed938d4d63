/*
 * Walks the model's column list to build one parameterized INSERT, so names, marks and values stay
 * in step. A key in the given map that matches no model column has no effect.
 */
#include "support/model_rows.h"

#include <algorithm>
#include <stdexcept>

#include "core/schema/DbSchema.h"
#include "platform/text/utf8.h"

namespace velmora::test {

void InsertModelRow(db::Connection& conn, const std::string& table,
                    const std::map<std::string, db::Value>& values) {
    namespace schema = core::schema;
    const auto* t = schema::FindTable(table);
    if (!t) throw std::invalid_argument("the schema model has no table " + table);
    std::string names, marks;
    db::Params params;
    for (const auto& col : t->columns) {
        db::Value v;
        auto given = std::find_if(values.begin(), values.end(), [&](const auto& kv) {
            return text::EqualsIgnoreAsciiCase(kv.first, col.name);
        });
        if (given != values.end()) {
            // A given value wins even over a column default, and whatever it holds goes in as it
            // is.
            v = given->second;
        } else if (col.notNull && col.defaultValue.empty()) {
            // Every type other than the two textual ones gets the number 1.
            const bool textual =
                col.type == schema::ColType::VarChar || col.type == schema::ColType::Text;
            v = textual ? db::Value("x") : db::Value(1);
        } else {
            // Left out of the statement, so the database itself supplies the default or NULL.
            continue;
        }
        names += (names.empty() ? "" : ", ") + col.name;
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(v);
    }
    conn.execute("INSERT INTO " + t->name + " (" + names + ") VALUES (" + marks + ")", params);
}

}  // namespace velmora::test
