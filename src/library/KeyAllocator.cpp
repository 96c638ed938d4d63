/*
 * Numbers new rows as largest plus one and decides which database failures are worth another run.
 * The runners in the header lock a scope, run the unit that calls NextKey and commit, pausing
 * between attempts. Debug builds also keep a process-wide record, under one mutex, of the tables
 * each connection has locked and the order they came in, so that opposite orders raise an error
 * instead of a deadlock.
 */
#include "library/KeyAllocator.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text/utf8.h"

namespace velmora::library {

std::string KeyScope(std::string_view table, std::initializer_list<db::Value> parts) {
    std::string scope = text::ToLowerAscii(table);
    for (const auto& p : parts) scope += ":" + p.asText();
    return scope;
}

std::int64_t NextKey(db::Connection& conn, std::string_view table, std::string_view column,
                     std::string_view whereSql, const db::Params& params) {
    // Placeholders cannot stand for identifiers, so both names are pasted into the SQL and must be
    // plain.
    if (!text::IsPlainIdentifier(table) || !text::IsPlainIdentifier(column)) {
        throw std::invalid_argument("NextKey: not a plain table or column name");
    }
    std::string sql = "SELECT MAX(" + std::string(column) + ") FROM " + std::string(table);
    if (!whereSql.empty()) sql += " WHERE " + std::string(whereSql);
    db::Value max = conn.query(sql, params).scalar();
    if (max.isNull()) return 1;
    // A column narrower than this is refused by the engine when the row is written.
    std::int64_t m = max.asInt();
    // Adding one here would overflow a signed integer. ConstraintViolation is not retryable, so
    // the unit is not run again.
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

#ifndef NDEBUG

namespace {

// depth counts live notes and pins counts holds by joined units; the entry, with its tables, lasts
// until both are zero.
struct Held {
    int depth = 0;
    int pins = 0;
    std::vector<std::string> tables;
};

// Transactions are told apart by their physical connection, which serves one at a time.
struct LockOrder {
    std::mutex mutex;
    std::map<const db::Connection*, Held> held;
    std::set<std::pair<std::string, std::string>> before;  // (first, then)
};

LockOrder& lockOrder() {
    static LockOrder o;
    return o;
}

// The caller must hold the mutex.
void release(LockOrder& o, const db::Connection* conn) {
    auto it = o.held.find(conn);
    if (it != o.held.end() && it->second.depth == 0 && it->second.pins == 0) o.held.erase(it);
}

}  // namespace

ScopeLockNote::ScopeLockNote(const db::Connection& conn, std::string_view scope) : conn_(conn) {
    std::string table(scope.substr(0, scope.find(':')));
    auto& o = lockOrder();
    std::lock_guard lock(o.mutex);
    auto& h = o.held[&conn];
    for (const auto& t : h.tables) {
        // If contracts was once locked before vouchers, a transaction holding vouchers is refused
        // contracts here. The check comes before any recording, so a refused lock adds no order.
        if (t != table && o.before.count({table, t})) {
            release(o, &conn);
            throw std::logic_error("scope " + std::string(scope) + " locked after a scope of " + t +
                                   ": " + table + " is locked before " + t);
        }
    }
    for (const auto& t : h.tables) {
        if (t != table) o.before.insert({t, table});
    }
    if (std::find(h.tables.begin(), h.tables.end(), table) == h.tables.end()) {
        h.tables.push_back(table);
    }
    ++h.depth;
}

ScopeLockNote::~ScopeLockNote() {
    auto& o = lockOrder();
    std::lock_guard lock(o.mutex);
    --o.held[&conn_].depth;
    release(o, &conn_);
}

// Keeps the table list alive between units that follow one another in one transaction, when depth
// falls back to zero.
void PinScopeLocks(const db::Connection& conn) {
    auto& o = lockOrder();
    std::lock_guard lock(o.mutex);
    ++o.held[&conn].pins;
}

void UnpinScopeLocks(const db::Connection& conn) {
    auto& o = lockOrder();
    std::lock_guard lock(o.mutex);
    --o.held[&conn].pins;
    release(o, &conn);
}

#endif

void KeyRetryPause(int attempt) {
    // A short random pause, growing with the attempts, so that clashing writers part.
    thread_local std::mt19937 rng{std::random_device{}()};
    // The first pause is 1 to 5 ms, the seventh 1 to 35; attempt must be at least 1.
    std::uniform_int_distribution<int> ms(1, 5 * attempt);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
}

}  // namespace detail

}  // namespace velmora::library
