#pragma once

// Criteria, date texts and screen names in the running session's language, branch and
// date format; forms of the routines of Criteria.h and ScreenRights.h.

#include <cstdint>
#include <string>

#include "core/Condition.h"

namespace velmora::core {

std::string NumbersToCriteria(const std::string& numbers, const std::string& fieldName);
std::string DatesToCriteria(const std::string& dates, const std::string& fieldName);
// The session's branch when branch is not positive.
std::string BranchCriteria(const std::string& alias, std::int32_t branch);
Condition NumbersCondition(const std::string& numbers, const std::string& fieldName);
Condition DatesCondition(const std::string& dates, const std::string& fieldName);
Condition BranchCondition(const std::string& alias, std::int32_t branch);
std::string LongDateText(std::int32_t intDate, bool withDayName);
std::string IntDateToStrBi(std::int32_t intDate);
std::string IntDateToDisplayStr(std::int32_t intDate);
std::string GetScreenName(const std::string& key);
// One line to the application log of the session's storage root.
void WriteAppLog(const std::string& line);

// Runs the procedure registered under name (ignoring case). No procedure is ever
// registered, so the user is told so.
void CallRegisteredProc(const std::string& name);

}  // namespace velmora::core
