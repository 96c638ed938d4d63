#pragma once

// Criteria builders and text formats shared by lists, filters, look-ups and reports.
// Routines that depend on the session language take it as `rtl`.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Condition.h"
#include "platform/db/money.h"

namespace velmora::core {

// Appends "(" + condition + ")" joined by " And " / " Or "; a blank condition adds nothing.
void AddCriteria(const std::string& condition, std::string& criteria, bool useAnd);
// The same for a condition with its values: criteria becomes And/Or(criteria, condition).
void AddCriteria(const Condition& condition, Condition& criteria, bool useAnd);

// "1,3 5-9" on F gives "(F = 1) Or (F = 3) Or (F Between 5 And 9)". Every number is
// written as a whole number parsed from the text, never as the text itself; a blank list
// or an item that is not a whole number or range is refused with the bilingual message
// (shown, then a silent abort).
std::string NumbersToCriteria(const std::string& numbers, const std::string& fieldName, bool rtl);
// One date or two dates separated by blanks; refused as above.
std::string DatesToCriteria(const std::string& dates, const std::string& fieldName, bool rtl);
// The same conditions with the numbers and dates as bound values.
Condition NumbersCondition(const std::string& numbers, const std::string& fieldName, bool rtl);
Condition DatesCondition(const std::string& dates, const std::string& fieldName, bool rtl);

std::string BranchCriteria(const std::string& alias, int branch, int sessionBranch);
// The plate is written as a quoted literal with its quotes doubled.
std::string VehicleCriteria(const std::string& plate, const std::string& alias);
// The same with the branch and the plate as bound values.
Condition BranchCondition(const std::string& alias, int branch, int sessionBranch);
Condition VehicleCondition(const std::string& plate, const std::string& alias);

// False when the text holds any of the refused SQL words or signs, anywhere, any case.
bool IsSafeSQLText(const std::string& text);

// The whole riyals of the amount in Arabic words. Throws std::out_of_range for a negative
// amount or one of a trillion or more, which the twelve-digit layout cannot hold.
std::string AmountToWordsAr(db::Money amount);

// The spelling differences a name search ignores, applied in this order: each `from` becomes
// its `to`. NormalizeArabicName folds the typed text with them and the look-up's search
// condition folds the stored text with the same list, so both sides always agree.
struct TextFold {
    const char* from;
    const char* to;
};
const std::vector<TextFold>& ArabicNameFolds();
// Trimmed, runs of blanks made one, then ArabicNameFolds applied.
std::string NormalizeArabicName(const std::string& name);

// Text searches of lists, filters and look-ups, alike on both engines: the stored text and
// the typed one are folded the same way (NormalizeArabicName, then ASCII letters to lower
// case; the database function FoldText(column) does it on the stored side), and "%", "_" and
// the escape sign typed by the user match only themselves. A blank typed text gives no
// condition.
Condition TextStartsWith(const std::string& column, const std::string& typed);
Condition TextContains(const std::string& column, const std::string& typed);
// What FoldText gives for a text; SortText(column) orders names alike on both engines, in
// Arabic alphabetical order (the folded text compared letter by letter).
std::string FoldText(const std::string& text);
// FoldText of the typed text with "%", "_" and "!" escaped by "!", for a LIKE pattern.
std::string FoldedLikeText(const std::string& typed);
bool HasArabicAnsiChars(const std::string& utf8);

// Day, month, year from the first three words (separators: blank - . / : \); a word that
// is not a number counts 0. A first word of four digits is a year: the text is then read
// year first, as an Arabic session shows dates ("2020/02/05").
std::int32_t DateTextToInt(const std::string& text);
std::string IntToStrZero(int width, std::int64_t value);
// "[day name ]d month, yyyy" in the session language; a Hijri date takes Hijri month
// names and its Gregorian twin's weekday.
std::string LongDateText(std::int32_t intDate, bool withDayName, bool rtl);
std::string IntDateToStrBi(std::int32_t intDate, bool rtl);
// dd-mm-yyyy from the decoded date.
std::string IntDateToStrDash(std::int32_t intDate);
std::string IntDateToDisplayStr(std::int32_t intDate, bool rtl, char separator = '/');

}  // namespace velmora::core
