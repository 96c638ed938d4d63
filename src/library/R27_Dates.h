#pragma once

// Integer dates (yyyymmdd) and times (hhmm) and the tabular Hijri calendar.
//
// An integer date's calendar is told by its year alone: 1300 to 1499 is Hijri, anything else
// Gregorian. Every Hijri twin already stored was computed by the integer formulas here, so
// they must not change: the two directions are exact inverses from 1900-01-01 to 2076-11-26.

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::library {

// A date-time value at the edges: days since 1899-12-30, the time of day as the fraction.
// As usual for this form, a negative value's whole part is the day and the absolute value
// of its fraction the time (-1.25 is 1899-12-29 06:00).
using DateTime = double;

// ---- times ----
// hhmm of the time of day; seconds are dropped. 0 when the value cannot be decoded.
std::int32_t TimeToInt(DateTime value);
// The time of day hhmm div 100 : hhmm mod 100; 0 when that is not a time.
DateTime IntToTime(std::int32_t hhmm);

// ---- date values ----
// 0 for a value that is not above 0 (or cannot be decoded).
std::int32_t DateToInt(DateTime value);
// 0 when d is not a valid Gregorian date (including a day its month does not have).
DateTime IntToDate(std::int32_t d);
// The second layer's twins: any decodable value converts, 0 included (18991230).
std::int32_t DateToIntR58(DateTime value);
DateTime IntToDateR58(std::int32_t d);

// ---- integer dates ----
// Day, month and year cut from the text at "-", ".", "/", ":" or "\"; a part that is not a
// number counts 0.
std::int32_t DMYStrToInt(std::string_view text);
// year * 10000 + month * 100 + day; 0 when that does not fit 32 bits.
std::int32_t EncodeIntDate(std::int64_t year, std::int64_t month, std::int64_t day);
void DecodeIntDate(std::int32_t d, int& year, int& month, int& day);
int IntDateMonth(std::int32_t d);
int IntDateDay(std::int32_t d);
void SetIntDateDay(std::int32_t& d, int day);

// Above 0, year 1900..2099 or 1300..1499, month 1..12, day 1..31 (the month's length is
// not tested).
bool IsValidIntDate(std::int32_t d);
bool IsHijriIntDate(std::int32_t d);

// The following expect a valid date (IsValidIntDate); callers test first.

// The same day in the other calendar; the direction follows the year alone.
std::int32_t ConvertIntDate(std::int32_t d);
// Days of d's month in its own calendar.
int DaysInIntMonth(std::int32_t d);
// n may be negative; the result is in d's calendar. A Hijri date moves by Gregorian days or
// months and converts back, so n months on may differ by a day or two from n Hijri months.
std::int32_t IncIntDateDays(std::int32_t d, int n);
std::int32_t IncIntDateMonths(std::int32_t d, int n);
std::int32_t IncIntDateYears(std::int32_t d, int n);

// ---- names ----
// Weekday names, Saturday first; English for a left-to-right session, Arabic otherwise.
const std::array<std::string_view, 7>& DayNames(bool rightToLeft);
// Month names of the calendar, month 1 at index 0.
const std::array<std::string_view, 12>& MonthNames(bool hijri, bool rightToLeft);

}  // namespace velmora::library
