#include "library/KeyAllocator.h"

#include <cstdint>
#include <random>
#include <stdexcept>

#include "platform/text/utf8.h"

namespace velmora::library {

std::string KeyScope(std::string_view table, std::initializer_list<db::Value> parts) {
    std::string scope = text::ToLowerAscii(table);
    for (const auto& p : parts) scope += ":" + p.asText();
    return scope;
}

std::int64_t NextKey(db::Connection& conn, std::string_view table, std::string_view column,
                     std::string_view whereSql, const db::Params& params) {
    if (!text::IsPlainIdentifier(table) || !text::IsPlainIdentifier(column)) {
        throw std::invalid_argument("NextKey: not a plain table or column name");
    }
    std::string sql = "SELECT MAX(" + std::string(column) + ") FROM " + std::string(table);
    if (!whereSql.empty()) sql += " WHERE " + std::string(whereSql);
    db::Value max = conn.query(sql, params).scalar();
    if (max.isNull()) return 1;
    // A column narrower than this is refused by the engine when the row is written.
    std::int64_t m = max.asInt();
    if (m == INT64_MAX) {
        throw db::DbError(db::DbError::Kind::ConstraintViolation,
                          "NextKey: " + std::string(column) + " of " + std::string(table) +
                              " has reached the largest value of its type");
    }
    return m + 1;
}

bool IsKeyRetryable(const db::DbError& e) {
    return e.kind() == db::DbError::Kind::UniqueViolation || e.kind() == db::DbError::Kind::Busy;
}

namespace detail {

void KeyRetryPause(int attempt) {
    // A short random pause, growing with the attempts, so that clashing writers part.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> ms(1, 5 * attempt);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
}

}  // namespace detail

}  // namespace velmora::library
