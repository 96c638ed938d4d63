/*
 * Builds WHERE conditions whose text and bound values stay in step. The constructor trims the text
 * and compares its placeholder count with the number of values. And and Or share one join, whose
 * result passes through that same check again.
 */
#include "core/Condition.h"

#include <stdexcept>

#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// The "?" of the text; those inside '...' or "..." are part of a literal or a name.
std::size_t placeholders(const std::string& sql) {
    std::size_t n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            // Remembers which quote opened, so the other kind inside it is plain text. A doubled
            // quote closes and reopens at once: Name = 'it''s?' And Id = ? counts 1.
            quote = c;
        } else if (c == '?') {
            ++n;
        }
    }
    return n;
}

Condition join(const Condition& a, const Condition& b, const char* joiner) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    db::Params params = a.Params();
    params.insert(params.end(), b.Params().begin(), b.Params().end());
    return Condition("(" + a.Sql() + ")" + joiner + "(" + b.Sql() + ")", std::move(params));
}

}  // namespace

Condition::Condition(std::string sql, db::Params params)
    : sql_(text::TrimCopy(sql)), params_(std::move(params)) {
    if (placeholders(sql_) != params_.size()) {
        throw std::invalid_argument("Condition: " + std::to_string(params_.size()) +
                                    " values for the placeholders of \"" + sql_ + "\"");
    }
}

std::string Condition::WhereSql() const {
    return Empty() ? std::string() : " Where (" + sql_ + ")";
}

Condition And(const Condition& a, const Condition& b) {
    return join(a, b, " And ");
}

Condition Or(const Condition& a, const Condition& b) {
    return join(a, b, " Or ");
}

}  // namespace velmora::core
