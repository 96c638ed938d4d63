/*
 * Short forms of the criteria, date and screen name routines for code that runs inside a session.
 * They add what the session's main module holds, such as its RTL flag, branch or date separator,
 * and pass the call to the overload of the same name that takes it as an argument. Call them only
 * where UniMainModule() has a session to answer for.
 */
#include "core/SessionRoutines.h"

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenRights.h"

namespace velmora::core {

std::string NumbersToCriteria(const std::string& numbers, const std::string& fieldName) {
    // The third argument selects the other overload; without it this function would call itself
    // endlessly. The forwarding functions below rely on the same difference.
    return NumbersToCriteria(numbers, fieldName, UniMainModule().RTL);
}

std::string DatesToCriteria(const std::string& dates, const std::string& fieldName) {
    return DatesToCriteria(dates, fieldName, UniMainModule().RTL);
}

std::string BranchCriteria(const std::string& alias, std::int32_t branch) {
    // The caller's branch goes before the session's own BranchID; swapping them would change which
    // one is asked for.
    return BranchCriteria(alias, branch, UniMainModule().BranchID);
}

Condition NumbersCondition(const std::string& numbers, const std::string& fieldName) {
    return NumbersCondition(numbers, fieldName, UniMainModule().RTL);
}

Condition DatesCondition(const std::string& dates, const std::string& fieldName) {
    return DatesCondition(dates, fieldName, UniMainModule().RTL);
}

Condition BranchCondition(const std::string& alias, std::int32_t branch) {
    return BranchCondition(alias, branch, UniMainModule().BranchID);
}

std::string LongDateText(std::int32_t intDate, bool withDayName) {
    return LongDateText(intDate, withDayName, UniMainModule().RTL);
}

std::string IntDateToStrBi(std::int32_t intDate) {
    return IntDateToStrBi(intDate, UniMainModule().RTL);
}

std::string IntDateToDisplayStr(std::int32_t intDate) {
    const auto& m = UniMainModule();
    return IntDateToDisplayStr(intDate, m.RTL, m.Formats.DateSeparator);
}

std::string GetScreenName(const std::string& key) {
    return GetScreenName(key, UniMainModule().RTL);
}

void WriteAppLog(const std::string& line) {
    UniMainModule().WriteAppLog(line);
}

void CallRegisteredProc(const std::string& name) {
    ShowMessageBox("The specified procedure [" + name + "] not registered.");
}

}  // namespace velmora::core
