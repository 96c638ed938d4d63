/*
 * Converts between date-time values, yyyymmdd integers and the Gregorian and Hijri calendars, and
 * moves dates by days, months or years. A value is rounded to milliseconds, split into day and
 * time, and the day count is turned into year, month and day. Integer dates are split by decode
 * and rebuilt through EncodeIntDate, which gives 0 for what does not fit. Hijri dates are moved by
 * converting to Gregorian, moving there and converting back. The value conversions also return 0
 * on failure, so a caller cannot tell that from a real 0 such as midnight.
 */
#include "library/R27_Dates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "library/R27_Utils.h"

namespace velmora::library {

namespace {

using i64 = std::int64_t;

constexpr i64 kMsPerDay = 86400000;
// Decodable date values: 0001-01-01 to 9999-12-31.
constexpr double kMinDateValue = -693593.0;
// One past the last day: 9999-12-31 is 2958465, and decodeValue refuses the bound itself.
constexpr double kMaxDateValue = 2958466.0;
// Days from 1970-01-01 back to 1899-12-30, the day of date value 0.
constexpr i64 kSerialToUnix = -25569;

struct Ymd {
    i64 y, m, d;
};

// Days since 1970-01-01 of a proleptic Gregorian date; a day beyond the month's end
// counts on into the next month.
i64 daysFromCivil(i64 y, i64 m, i64 d) {
    y -= m <= 2;
    i64 era = (y >= 0 ? y : y - 399) / 400;
    i64 yoe = y - era * 400;
    // The quotient is the number of days before the month, counted from March: 0 for March, 31 for
    // April, 61 for May.
    i64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Ymd civilFromDays(i64 z) {
    z += 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On an era's last day, doe 146096, this is
    // 146096 - 100 + 4 - 1 = 145999 and year 399; without the last term it would be year 400.
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 d = doy - (153 * mp + 2) / 5 + 1;
    i64 m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(i64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table; callers test or normalise it first.
int gregorianMonthDays(i64 y, i64 m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

Ymd decode(std::int32_t d) {
    return {d / 10000, (d % 10000) / 100, d % 100};
}

std::int32_t encode(const Ymd& v) {
    return EncodeIntDate(v.y, v.m, v.d);
}

// Whole day (truncated toward zero) and milliseconds of the day of a date value, rounded to
// the millisecond; false when the value is not a decodable date-time.
bool decodeValue(DateTime value, i64& day, i64& msOfDay) {
    // Values above -693594 still belong to 0001-01-01, because a negative value carries its time
    // in the absolute fraction. The test comes before llround, which has no usable result for
    // infinity or NaN.
    if (!std::isfinite(value) || value <= kMinDateValue - 1 || value >= kMaxDateValue) {
        return false;
    }
    // Rounding before the split lets a value just short of midnight become the next day:
    // 1.9999999999 gives 172800000 ms, day 2 at 00:00. For -1.25 the -108000000 ms split into day
    // -1 and 21600000 ms, 06:00.
    i64 ms = std::llround(value * static_cast<double>(kMsPerDay));
    day = ms / kMsPerDay;
    msOfDay = (ms < 0 ? -ms : ms) % kMsPerDay;
    return true;
}

std::int32_t valueToIntDate(DateTime value) {
    i64 day, ms;
    if (!decodeValue(value, day, ms)) return 0;
    return encode(civilFromDays(day + kSerialToUnix));
}

// A Gregorian y/m/d that exists in the calendar, at any year a date value can hold.
bool isRealDate(const Ymd& v) {
    return v.y >= 1 && v.y <= 9999 && v.m >= 1 && v.m <= 12 && v.d >= 1 &&
           v.d <= gregorianMonthDays(v.y, v.m);
}

DateTime serialOf(const Ymd& v) {
    return static_cast<DateTime>(daysFromCivil(v.y, v.m, v.d) - kSerialToUnix);
}

// The conversions below are written as the integer forms of the original floating-point
// formulas; every stored Hijri twin was computed by them. 64-bit arithmetic keeps
// out-of-range input from overflowing; within range the results are the same.

Ymd gregorianToHijri(i64 y, i64 m, i64 d) {
    // January and February count as months 13 and 14 of the year before. For 2024-07-07 c is
    // 512061; 512060 days precede year 1446, which leaves e = 1 and so 14460101.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    i64 c =
        d + 365 * (y - 1) + y / 4 + (153 * m - 162) / 5 + 2 - y / 100 + y / 400 - y / 4000 - 227015;
    // The estimate starts high because the loop only steps down, to the first year with fewer than
    // c days before it.
    i64 h = (25 * c) / 8859 + 3;
    i64 s;
    do {
        --h;
        s = ((h - 1) * 10631 + 14) / 30;
    } while (!(c > s));
    i64 e = c - s;
    i64 k = e / 29 + 3;
    i64 p;
    do {
        --k;
        p = (59 * (k - 1) + 1) / 2;
    } while (!(e > p));
    i64 day = e - p;
    // With e = 355 the loop stops at k = 13, p = 354, day 1, which becomes month 12, day 30.
    if (k > 12) {  // the last day of a 355-day year
        k = 12;
        day += 29;
    }
    return {h, k, day};
}

Ymd hijriToGregorian(i64 h, i64 k, i64 d) {
    h -= 1;
    k -= 1;
    i64 n = (h * 10631 + 14) / 30 + d + (59 * k + 1) / 2 + 227015;
    i64 y = (4 * n) / 1461 + 3;
    i64 e;
    // Steps down to the year in which e is at least 60, the number of March 1. 14460101 gives n =
    // 739076, year 2024 and e = 188; month 7 has t = 181, so the day is 7.
    do {
        --y;
        e = n - (365 * (y - 1) + y / 4 + 2 - y / 100 + y / 400 - y / 4000);
    } while (!(e >= 60));
    i64 m = (5 * e) / 153 + 3;
    i64 t;
    do {
        --m;
        t = (153 * m - 162) / 5;
    } while (!(t < e));
    i64 day = e - t;
    if (m > 12) {  // January and February belong to the next year
        m -= 12;
        y += 1;
    }
    return {y, m, day};
}

// Gregorian y/m/d (day overflow carried) moved by n days.
Ymd addDays(const Ymd& v, i64 n) {
    return civilFromDays(daysFromCivil(v.y, v.m, v.d) + n);
}

// Gregorian month addition: a day beyond the target month's end becomes its last day.
Ymd addMonths(const Ymd& v, i64 n) {
    // Counting months from year 0 carries n across years, and the negative branch rounds down so
    // that m stays in 1 to 12. 20240131 plus 1 gives index 24289, month 2, last day 29: 20240229.
    i64 index = v.y * 12 + (v.m - 1) + n;
    i64 y = index >= 0 ? index / 12 : -((-index + 11) / 12);
    i64 m = index - y * 12 + 1;
    i64 last = gregorianMonthDays(y, m);
    return {y, m, v.d > last ? last : v.d};
}

}  // namespace

std::int32_t TimeToInt(DateTime value) {
    i64 day, ms;
    if (!decodeValue(value, day, ms)) return 0;
    return static_cast<std::int32_t>(ms / 3600000 * 100 + ms / 60000 % 60);
}

DateTime IntToTime(std::int32_t hhmm) {
    int hour = hhmm / 100, minute = hhmm % 100;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
    return static_cast<DateTime>(hour * 3600000 + minute * 60000) /
           static_cast<DateTime>(kMsPerDay);
}

std::int32_t DateToInt(DateTime value) {
    // Value 1 gives 18991231, a year IsValidIntDate refuses; the way back through IntToDate starts
    // at value 2, 19000101.
    return value > 0 ? valueToIntDate(value) : 0;
}

DateTime IntToDate(std::int32_t d) {
    if (!IsValidIntDate(d) || IsHijriIntDate(d)) return 0;
    auto v = decode(d);
    return isRealDate(v) ? serialOf(v) : 0;
}

std::int32_t DateToIntR58(DateTime value) {
    return valueToIntDate(value);
}

DateTime IntToDateR58(std::int32_t d) {
    // Unlike IntToDate there is no Hijri test: 14460101 is read as a day of the Gregorian year
    // 1446.
    if (!IsValidIntDate(d)) return 0;
    auto v = decode(d);
    return isRealDate(v) ? serialOf(v) : 0;
}

std::int32_t DMYStrToInt(std::string_view text) {
    static const CharSet delims = MakeCharSet("-./:\\");
    std::string rest(text);
    // Each call must take its part in turn; as arguments of one call their order would be
    // unspecified. The result is not checked, so test it with IsValidIntDate.
    i64 day = ExtractInt(rest, delims);
    i64 month = ExtractInt(rest, delims);
    i64 year = ExtractInt(rest, delims);
    return EncodeIntDate(year, month, day);
}

std::int32_t EncodeIntDate(i64 year, i64 month, i64 day) {
    // Values this large only come from text that was never a date.
    constexpr i64 lim = i64{1} << 40;
    // Past this test year * 10000 is at most about 1.1e16, so the 64-bit sum cannot overflow
    // before the 32-bit test.
    if (year > lim || year < -lim || month > lim || month < -lim || day > lim || day < -lim) {
        return 0;
    }
    i64 d = year * 10000 + month * 100 + day;
    if (d > std::numeric_limits<std::int32_t>::max() ||
        d < std::numeric_limits<std::int32_t>::min()) {
        return 0;
    }
    return static_cast<std::int32_t>(d);
}

void DecodeIntDate(std::int32_t d, int& year, int& month, int& day) {
    year = d / 10000;
    month = (d % 10000) / 100;
    day = d % 100;
}

int IntDateMonth(std::int32_t d) {
    return (d % 10000) / 100;
}

int IntDateDay(std::int32_t d) {
    return d % 100;
}

void SetIntDateDay(std::int32_t& d, int day) {
    auto v = decode(d);
    d = EncodeIntDate(v.y, v.m, day);
}

bool IsValidIntDate(std::int32_t d) {
    if (d <= 0) return false;
    auto v = decode(d);
    bool year = (v.y >= 1900 && v.y <= 2099) || (v.y >= 1300 && v.y <= 1499);
    return year && v.m >= 1 && v.m <= 12 && v.d >= 1 && v.d <= 31;
}

bool IsHijriIntDate(std::int32_t d) {
    auto y = d / 10000;
    return y >= 1300 && y <= 1499;
}

std::int32_t ConvertIntDate(std::int32_t d) {
    auto v = decode(d);
    return encode(IsHijriIntDate(d) ? hijriToGregorian(v.y, v.m, v.d)
                                    : gregorianToHijri(v.y, v.m, v.d));
}

int DaysInIntMonth(std::int32_t d) {
    auto v = decode(d);
    if (!IsHijriIntDate(d)) {
        if (v.m < 1 || v.m > 12) return 0;
        return gregorianMonthDays(v.y, v.m);
    }
    // Walks on from the month's first day, converting each Gregorian day back until the month
    // changes, so the length agrees with the conversions, a 30-day twelfth month included.
    Ymd g = hijriToGregorian(v.y, v.m, 1);
    int days = 1;
    while (days < 30) {
        g = addDays(g, 1);
        auto h = gregorianToHijri(g.y, g.m, g.d);
        if (h.y != v.y || h.m != v.m) break;
        ++days;
    }
    return days;
}

std::int32_t IncIntDateDays(std::int32_t d, int n) {
    auto v = decode(d);
    if (!IsHijriIntDate(d)) return encode(addDays(v, n));
    // 14460101 moved by -1 goes through 2024-07-06 and comes back as 14451230.
    auto g = addDays(hijriToGregorian(v.y, v.m, v.d), n);
    return encode(gregorianToHijri(g.y, g.m, g.d));
}

std::int32_t IncIntDateMonths(std::int32_t d, int n) {
    auto v = decode(d);
    if (!IsHijriIntDate(d)) return encode(addMonths(v, n));
    // 14460101 plus 1 goes from 2024-07-07 to 2024-08-07 and comes back as 14460202.
    auto g = addMonths(hijriToGregorian(v.y, v.m, v.d), n);
    return encode(gregorianToHijri(g.y, g.m, g.d));
}

std::int32_t IncIntDateYears(std::int32_t d, int n) {
    // The product is formed in 64 bits and clamped, so a large n cannot overflow int. 20240229
    // plus 1 year gives 20250228, by the month-end rule in addMonths.
    return IncIntDateMonths(d,
                            static_cast<int>(std::clamp<i64>(i64{12} * n, INT32_MIN, INT32_MAX)));
}

namespace {
// Each English and Arabic pair must keep the same order, since DayNames and MonthNames swap one
// for the other under the same index.
constexpr std::array<std::string_view, 7> kDayNamesEn = {"Sat.", "Sun.", "Mon.", "Tue.",
                                                         "Wed.", "Thu.", "Fri."};
constexpr std::array<std::string_view, 7> kDayNamesAr = {
    "السبت", "الأحد", "الإثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة"};
constexpr std::array<std::string_view, 12> kMonthNamesEn = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthNamesAr = {"يناير",  "فبراير", "مارس",   "أبريل",
                                                            "مايو",   "يونيو",  "يوليو",  "أغسطس",
                                                            "سبتمبر", "أكتوبر", "نوفمبر", "ديسمبر"};
constexpr std::array<std::string_view, 12> kHijriMonthNamesEn = {
    "Muharram", "Safar",   "Rabei 1st", "Rabei 2nd", "Jumada 1st", "Jumada 2nd",
    "Rajab",    "Sha'ban", "Ramadan",   "Shawwal",   "Dul-Quida",  "Dul-Hija"};
constexpr std::array<std::string_view, 12> kHijriMonthNamesAr = {
    "محرم", "صفر",   "ربيع أول", "ربيع ثان", "جماد أول", "جماد ثان",
    "رجب",  "شعبان", "رمضان",    "شوال",     "ذوالقعدة", "ذوالحجة"};
}  // namespace

const std::array<std::string_view, 7>& DayNames(bool rightToLeft) {
    return rightToLeft ? kDayNamesAr : kDayNamesEn;
}

const std::array<std::string_view, 12>& MonthNames(bool hijri, bool rightToLeft) {
    if (hijri) return rightToLeft ? kHijriMonthNamesAr : kHijriMonthNamesEn;
    return rightToLeft ? kMonthNamesAr : kMonthNamesEn;
}

}  // namespace velmora::library
