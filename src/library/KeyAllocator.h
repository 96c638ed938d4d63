#pragma once

// Keys numbered "largest plus one within their scope". The number is taken inside the
// transaction that saves the row, under a lock on the scope, so two sessions never take
// the same one; a unit of work that still clashes on a unique key (a writer that did not
// lock the scope) or finds the database busy is rolled back and run again from the start.
// The unit must therefore do nothing outside the database that cannot be repeated, and
// must let database failures reach RunWithNewKey (the checked forms, not the helpers that
// swallow errors). A message shown inside the unit rolls it back first (the unit cannot
// commit after it), and a question there is refused: ask before the unit runs.
//
// One lock order: an operation that numbers rows of two tables locks the main table's scope
// first. It runs RunWithNewKey on the main table's scope and numbers the side table inside
// that unit (a nested RunWithNewKey joins the transaction and locks the side scope), so a
// contract is locked before its receipt voucher, never the other way round. Two operations
// that took two tables in opposite orders could each wait for the other. Debug builds hold
// every process to one order: the first transaction that locks scopes of two tables fixes
// which comes first, and a later one that locks them the other way is refused with
// std::logic_error before it waits (seen within one unit and the units nested in it, and
// within one transaction scope of a session connection).

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "library/R27_AdoDB.h"
#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::library {

inline constexpr int kKeyAttempts = 8;

// The lock name of one scope: the table and the values that bound it, e.g.
// KeyScope("Vouchers", {branch, type}) is "vouchers:1:0". Everyone numbering the same
// rows must build it the same way.
std::string KeyScope(std::string_view table, std::initializer_list<db::Value> parts = {});

// MAX(column) + 1 over the rows that match `whereSql` (bound `params`, "?" placeholders;
// empty for the whole table); 1 when there is none. Table and column must be plain names.
// Throws db::DbError on failure.
std::int64_t NextKey(db::Connection& conn, std::string_view table, std::string_view column,
                     std::string_view whereSql = {}, const db::Params& params = {});

// True for the failures after which the whole unit of work is worth running again.
bool IsKeyRetryable(const db::DbError& e);

namespace detail {
void KeyRetryPause(int attempt);

#ifndef NDEBUG
// Notes, while it lives, that the transaction on conn holds scope's lock; refuses a scope
// whose table comes after one it already holds in the order this process has seen.
class ScopeLockNote {
  public:
    ScopeLockNote(const db::Connection& conn, std::string_view scope);
    ~ScopeLockNote();
    ScopeLockNote(const ScopeLockNote&) = delete;
    ScopeLockNote& operator=(const ScopeLockNote&) = delete;

  private:
    const db::Connection& conn_;
};
// Keeps the scopes noted for conn until the matching unpin (the end of a transaction
// scope that several units join one after the other).
void PinScopeLocks(const db::Connection& conn);
void UnpinScopeLocks(const db::Connection& conn);
#endif

template <class F>
auto RunLocked(db::Connection& conn, std::string_view scope, F& unit) {
#ifndef NDEBUG
    ScopeLockNote note(conn, scope);
#endif
    conn.lockScope(scope);
    return unit(conn);
}
}  // namespace detail

// Runs unit(db::Connection&) in a write transaction holding the scope's lock, commits, and
// returns what the unit returned. Inside a transaction already open on `conn` the unit
// joins it without a retry of its own: the owner of that transaction retries.
template <class F>
auto RunWithNewKey(db::Connection& conn, std::string_view scope, F&& unit,
                   int attempts = kKeyAttempts) -> std::invoke_result_t<F&, db::Connection&> {
    using R = std::invoke_result_t<F&, db::Connection&>;
    if (conn.inTransaction()) return detail::RunLocked(conn, scope, unit);
    for (int attempt = 1;; ++attempt) {
        try {
            db::Transaction tx(conn, db::TxMode::Write);
            if constexpr (std::is_void_v<R>) {
                detail::RunLocked(conn, scope, unit);
                tx.commit();
                return;
            } else {
                R result = detail::RunLocked(conn, scope, unit);
                tx.commit();
                return result;
            }
        } catch (const db::DbError& e) {
            if (!IsKeyRetryable(e) || attempt >= attempts) throw;
        }
        detail::KeyRetryPause(attempt);
    }
}

// The same on a connection borrowed from the pool for the whole unit.
template <class F>
auto RunWithNewKey(db::Pool& pool, std::string_view scope, F&& unit, int attempts = kKeyAttempts)
    -> std::invoke_result_t<F&, db::Connection&> {
    auto lease = pool.acquire();
    return RunWithNewKey(*lease, scope, unit, attempts);
}

// The same on a session connection: the unit runs in a transaction scope, so the
// connection's own helpers used inside it take part in the transaction too.
template <class F>
auto RunWithNewKey(Tr27AdoConnection& conn, std::string_view scope, F&& unit,
                   int attempts = kKeyAttempts) -> std::invoke_result_t<F&, db::Connection&> {
    using R = std::invoke_result_t<F&, db::Connection&>;
    auto locked = [&](db::Connection& c) { return detail::RunLocked(c, scope, unit); };
    if (conn.InTransaction()) {
#ifndef NDEBUG
        conn.WithConnection([&](db::Connection& c) {
            detail::PinScopeLocks(c);
            conn.AtTransactionEnd([&c](bool) { detail::UnpinScopeLocks(c); });
        });
#endif
        return conn.WithConnection(locked);
    }
    for (int attempt = 1;; ++attempt) {
        try {
            Tr27AdoConnection::TransactionScope tx(conn, db::TxMode::Write);
            if constexpr (std::is_void_v<R>) {
                conn.WithConnection(locked);
                tx.Commit();
                return;
            } else {
                R result = conn.WithConnection(locked);
                tx.Commit();
                return result;
            }
        } catch (const db::DbError& e) {
            if (!IsKeyRetryable(e) || attempt >= attempts) throw;
        }
        detail::KeyRetryPause(attempt);
    }
}

}  // namespace velmora::library
