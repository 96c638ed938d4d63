/*
 * Stores user log rows, reads them back by user and date range, and deletes ranges of them.
 * Logging and clearing both write through insertRow, which takes the lock scope, looks for a free
 * second and inserts, inside a transaction that the caller has open or inTransaction starts.
 * LogUserAction turns a failure into a line in an application or server log, while ReadUserLog and
 * ClearUserLog let theirs out to the caller. The replaceable clock is shared by the whole process
 * and guarded by its own mutex.
 */
#include "core/UserActionLog.h"

#include <ctime>
#include <exception>
#include <mutex>
#include <type_traits>

#include "core/MainModule.h"
#include "library/R27_AdoDB.h"
#include "library/R27_Dates.h"
#include "platform/http/session.h"
#include "platform/log.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

constexpr const char* kLogLock = "secLog";

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
UserLogClock& clockSlot() {
    static UserLogClock clock;
    return clock;
}

// The clock runs with the mutex held, so a clock function must not call SetUserLogClock. An empty
// function means the system clock.
std::chrono::system_clock::time_point now() {
    std::lock_guard lock(clockMutex());
    return clockSlot() ? clockSlot()() : std::chrono::system_clock::now();
}

struct Stamp {
    std::int32_t date;
    std::int32_t time;  // hhmmss
};

// localtime_r fills a local struct, not a buffer shared between threads. tm_year counts from 1900
// and tm_mon from 0; 14:05:09 becomes 140509.
Stamp stampOf(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    return {library::EncodeIntDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec};
}

// The second after an hhmmss time; -1 past the day's last second.
std::int32_t nextSecond(std::int32_t hhmmss) {
    // Goes through seconds of the day so that minutes and hours carry: 95959 is 35999, plus one is
    // 36000, which gives 100000. 235959 reaches 86400 and gives -1.
    int s = hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100 + 1;
    if (s >= 24 * 3600) return -1;
    return s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60;
}

// The first second from `from` on that the user has no row in; the caller holds the lock.
Stamp firstFreeSecond(db::Connection& c, std::int32_t userId, Stamp from) {
    for (;;) {
        auto taken = c.query(
            "Select Log_time From secLog Where Log_date = ? And User_id = ? And Log_time >= ? "
            "Order By Log_time",
            {from.date, userId, from.time});
        std::int32_t candidate = from.time;
        // Rows come in time order, so the first gap ends the walk: from 100000 with 100000, 100001
        // and 100003 taken, the candidate moves to 100002 and the row at 100003 stops the loop.
        for (const auto& row : taken.rows) {
            const auto t = static_cast<std::int32_t>(row[0].asInt());
            if (t > candidate) break;
            if (t == candidate) candidate = nextSecond(candidate);
            if (candidate < 0) break;
        }
        if (candidate >= 0) return {from.date, candidate};
        // The rest of the day is full, so the search goes on at midnight of the next day.
        from = {library::IncIntDateDays(from.date, 1), 0};
    }
}

void insertRow(db::Connection& c, std::int32_t userId, UserLogKind kind,
               const std::string& remark) {
    // Taken before the search, or another writer could use the same second between the search and
    // the insert.
    c.lockScope(kLogLock);
    const Stamp at = firstFreeSecond(c, userId, stampOf(now()));
    c.execute(
        "Insert Into secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) "
        "Values (?, ?, ?, ?, ?)",
        {at.date, at.time, userId, static_cast<std::int64_t>(kind), UserLogRemark(remark)});
}

// Runs f in the connection's open transaction, or in one of its own.
template <class F>
auto inTransaction(db::Connection& c, F&& f) {
    // A transaction already open is left for its owner to commit. In one started here an exception
    // from f skips the commit.
    if (c.inTransaction()) return f();
    db::Transaction tx(c);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        tx.commit();
    } else {
        auto result = f();
        tx.commit();
        return result;
    }
}

void reportFailure(std::int32_t userId, UserLogKind kind, const char* what) {
    const std::string line = "User log row not written (user " + std::to_string(userId) +
                             ", kind " + std::to_string(static_cast<int>(kind)) +
                             "): " + LogValue(what, 400);
    // The session's application log when a session is running, else the server's own.
    if (auto* s = http::CurrentSession()) {
        // A session whose application object is of another type falls through to the server log.
        if (auto* module = dynamic_cast<TUniMainModule*>(&s->App())) {
            module->WriteAppLog(line);
            return;
        }
    }
    ServerLog(line);
}

}  // namespace

// Cuts by code points, not bytes: 150 two-byte letters come out as 100 letters in 200 bytes.
std::string UserLogRemark(const std::string& remark) {
    std::string out;
    std::size_t pos = 0, count = 0;
    while (pos < remark.size() && count < kUserLogRemarkLength) {
        // Invalid bytes become U+FFFD: the server engine refuses text that is not UTF-8.
        text::AppendUtf8(out, text::NextCodePoint(remark, pos));
        ++count;
    }
    return out;
}

void SetUserLogClock(UserLogClock clock) {
    std::lock_guard lock(clockMutex());
    clockSlot() = std::move(clock);
}

// 90507 splits into 9, 5 and 7 and gives "09:05:07".
std::string UserLogTimeText(std::int32_t t) {
    auto two = [](int v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
    return two(t / 10000) + ":" + two(t / 100 % 100) + ":" + two(t % 100);
}

void LogUserAction(db::Connection& conn, std::int32_t userId, UserLogKind kind,
                   const std::string& remark) {
    // Nobody to list it under: a failed login of an unknown name is in the application log.
    if (userId <= 0) return;
    try {
        // With no transaction open, a failure can undo nothing but the log row itself, so no
        // savepoint is needed.
        if (!conn.inTransaction()) {
            inTransaction(conn, [&] { insertRow(conn, userId, kind, remark); });
            return;
        }
        // A failed statement must not void the caller's transaction (the server engine
        // would refuse to commit it).
        conn.execute("SAVEPOINT user_log_row");
        try {
            insertRow(conn, userId, kind, remark);
        } catch (...) {
            // Undoes the row's statements, then drops the savepoint, so the caller's transaction
            // goes on as before; the rethrow takes the error to the handlers below, which report
            // it.
            conn.execute("ROLLBACK TO SAVEPOINT user_log_row");
            conn.execute("RELEASE SAVEPOINT user_log_row");
            throw;
        }
        conn.execute("RELEASE SAVEPOINT user_log_row");
    } catch (const std::exception& e) {
        reportFailure(userId, kind, e.what());
    } catch (...) {
        reportFailure(userId, kind, "unknown failure");
    }
}

void LogUserAction(library::Tr27AdoConnection& conn, std::int32_t userId, UserLogKind kind,
                   const std::string& remark) {
    if (userId <= 0) return;
    try {
        // The inner form reports its own failures; the handler here is for those of WithConnection
        // itself.
        conn.WithConnection([&](db::Connection& c) { LogUserAction(c, userId, kind, remark); });
    } catch (const std::exception& e) {
        reportFailure(userId, kind, e.what());
    }
}

db::Result ReadUserLog(db::Connection& conn, std::int32_t userId, std::int32_t fromDate,
                       std::int32_t toDate) {
    std::string sql =
        "Select secLog.Log_date, secLog.Log_time, secLog.User_id, secLog.OP_Remarks, "
        "secLog.Sec_ID, secUsers.User_name From secLog Inner Join secUsers On "
        "secLog.User_id = secUsers.User_id Where secLog.User_id = ?";
    // Parameters are bound by position, so each condition added to the text must add its value in
    // the same order.
    db::Params params{userId};
    if (fromDate != 0) {
        sql += " And secLog.Log_date >= ?";
        params.emplace_back(fromDate);
    }
    if (toDate != 0) {
        sql += " And secLog.Log_date <= ?";
        params.emplace_back(toDate);
    }
    sql += " Order By secLog.Log_date, secLog.Log_time";
    return conn.query(sql, params);
}

// Both bounds always apply, so 0 is no open end for toDate as it is in ReadUserLog: no yyyymmdd
// date is that low and nothing would be deleted.
std::int64_t ClearUserLog(db::Connection& conn, std::int32_t userId, std::int32_t fromDate,
                          std::int32_t toDate, std::int32_t actingUser) {
    return inTransaction(conn, [&] {
        conn.lockScope(kLogLock);
        const std::int64_t deleted =
            conn.execute("Delete From secLog Where User_id = ? And Log_date >= ? And Log_date <= ?",
                         {userId, fromDate, toDate});
        // Written after the delete, so that clearing one's own log keeps this row.
        if (actingUser > 0) {
            // Uses insertRow and not LogUserAction, so a failure to record the clear is thrown and
            // the delete is not committed here.
            insertRow(conn, actingUser, UserLogKind::LogCleared,
                      "Log of user " + std::to_string(userId) + " cleared from " +
                          std::to_string(fromDate) + " to " + std::to_string(toDate) + ", " +
                          std::to_string(deleted) + " rows");
        }
        return deleted;
    });
}

}  // namespace velmora::core
