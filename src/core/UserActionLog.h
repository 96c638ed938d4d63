#pragma once

// The user log (secLog): writing a row, reading one user's rows, clearing a range.
//
// A row's key is (Log_date, Log_time, User_id) with the time to the second, so two actions
// of one user in one second would clash. Writers take the "secLog" lock scope and give the
// later row the next second that user has free, so no row is lost and no caller fails.
// Inside a caller's transaction the row joins it (it is rolled back with the work it
// records) through a savepoint, so that a failed log row never voids the caller's work.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/ScreenRights.h"
#include "platform/db/connection.h"

namespace velmora::core {

// The same as the session-connection form, on a physical connection; never throws.
void LogUserAction(db::Connection& conn, std::int32_t userId, UserLogKind kind,
                   const std::string& remark);

// The longest remark a row holds, in characters; longer ones are cut.
inline constexpr std::size_t kUserLogRemarkLength = 100;
// The remark as stored: at most kUserLogRemarkLength characters, never a broken one.
std::string UserLogRemark(const std::string& remark);

// The clock the log rows are stamped with (local time); none restores the system clock.
using UserLogClock = std::function<std::chrono::system_clock::time_point()>;
void SetUserLogClock(UserLogClock clock);

// "hh:mm:ss" of a stored hhmmss time.
std::string UserLogTimeText(std::int32_t hhmmss);

// One user's rows between two yyyymmdd dates (0: that end open), oldest first, with the
// user's name; rows of a user no longer in secUsers are not listed. Throws db::DbError.
db::Result ReadUserLog(db::Connection& conn, std::int32_t userId, std::int32_t fromDate,
                       std::int32_t toDate);

// Deletes the rows of userId from fromDate to toDate (both included) and records the clear
// as done by actingUser, in one transaction. The number of rows deleted; throws
// db::DbError, with nothing deleted.
std::int64_t ClearUserLog(db::Connection& conn, std::int32_t userId, std::int32_t fromDate,
                          std::int32_t toDate, std::int32_t actingUser);

}  // namespace velmora::core
