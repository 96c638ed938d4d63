/*
 * Turns what a user types (number lists, dates, plates, names) into SQL criteria, and turns stored
 * values back into display text. Number and date filters are parsed once and then leave by one of
 * two routes: plain SQL text, or a Condition with "?" marks and bound values. Dates travel as
 * integers of the form yyyymmdd, which DateTextToInt makes and the IntDate formatters take apart.
 * Name searches fold the typed text here and have the database fold the column, so the two sides
 * must keep to the same rules.
 */
#include "core/Criteria.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/Messages.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

bool isBlank(const std::string& s) { return text::TrimCopy(s).empty(); }

// Runs of delimiters give no empty items: "1,,3" yields two, and a text of delimiters alone yields
// an empty vector.
std::vector<std::string> splitAny(const std::string& s, const std::string& delims) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (delims.find(c) != std::string::npos) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A whole number written back from its value, so that only digits reach the SQL.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    auto t = text::TrimCopy(text);
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    // from_chars takes a leading minus but not a plus, so the plus is stepped over by hand.
    auto* first = t.data() + (t[0] == '+' ? 1 : 0);
    auto res = std::from_chars(first, t.data() + t.size(), v);
    // The parse must reach the end of the text, which refuses "12a"; a value too large for 64 bits
    // sets ec and is refused too.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// The search resumes after the inserted text, so a `to` that contains `from`, such as a quote
// becoming two quotes, does not loop forever. `from` must not be empty.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
    return s;
}

}  // namespace

// Only the new condition gets brackets, not what criteria already holds. Adding C with And to "(A)
// Or (B)" gives "(A) Or (B) And (C)", where SQL binds the And first.
void AddCriteria(const std::string& condition, std::string& criteria, bool useAnd) {
    if (isBlank(condition)) return;
    if (!isBlank(criteria)) criteria += useAnd ? " And " : " Or ";
    criteria += "(" + condition + ")";
}

void AddCriteria(const Condition& condition, Condition& criteria, bool useAnd) {
    criteria = useAnd ? And(criteria, condition) : Or(criteria, condition);
}

namespace {

// One item of a numbers list: a number (first == last) or a range.
struct NumberRange {
    std::int64_t first;
    std::int64_t last;
    // Kept apart from first == last, so that "5-5" is still written as a Between.
    bool range;
};

std::vector<NumberRange> parseNumbers(const std::string& numbers, bool rtl) {
    // The code after each refuse() reads the optional values at once, so it relies on
    // ShowMessageAbort not returning.
    auto refuse = [&] { ShowMessageAbort(rtl ? "لاتوجد أرقام." : "No numbers."); };
    if (isBlank(numbers)) refuse();
    std::vector<NumberRange> out;
    // Blanks separate items, so a range must be typed without them: "5 - 9" splits into three
    // items, and the lone dash is refused.
    for (const auto& item : splitAny(numbers, " ,\t")) {
        // The first dash is taken as the range sign. "-5" therefore has an empty left side and is
        // refused, not read as a negative number.
        auto dash = item.find('-');
        if (dash == std::string::npos) {
            auto n = wholeNumber(item);
            if (!n) refuse();
            out.push_back({*n, *n, false});
        } else {
            auto a = wholeNumber(item.substr(0, dash));
            auto b = wholeNumber(item.substr(dash + 1));
            if (!a || !b) refuse();
            out.push_back({*a, *b, true});
        }
    }
    return out;
}

// One date (first == last) or two.
struct DateRange {
    std::int32_t first;
    std::int32_t last;
    bool range;
};

DateRange parseDates(const std::string& dates, bool rtl) {
    if (isBlank(dates)) {
        ShowMessageAbort(rtl ? "لم يتم إدخال التاريخ." : "No date(s) enetered.");
    }
    // Only blanks and tabs split here, which leaves the slashes or dots inside each date for
    // DateTextToInt.
    auto words = splitAny(dates, " \t");
    if (words.size() != 1 && words.size() != 2) {
        ShowMessageAbort(rtl ? "مجال التاريخ غير صحيح. يمكن فقط كتابة تاريخ واحد أو تاريخين يفصل "
                               "بينهما مسافة."
                             : "Incorrect date range. You can only enter one date or two dates "
                               "separated by blank space.");
    }
    auto first = DateTextToInt(words[0]);
    if (words.size() == 1) return {first, first, false};
    return {first, DateTextToInt(words[1]), true};
}

// A blank alias gives no prefix, so the column name stands unqualified.
std::string prefixOf(const std::string& alias) {
    return isBlank(alias) ? "" : alias + ".";
}

}  // namespace

std::string NumbersToCriteria(const std::string& numbers, const std::string& fieldName, bool rtl) {
    std::string criteria;
    for (const auto& n : parseNumbers(numbers, rtl)) {
        // The items are alternatives, hence the Or join; AddCriteria supplies the brackets round
        // each one.
        AddCriteria(n.range ? fieldName + " Between " + std::to_string(n.first) + " And " +
                                  std::to_string(n.last)
                            : fieldName + " = " + std::to_string(n.first),
                    criteria, false);
    }
    return criteria;
}

Condition NumbersCondition(const std::string& numbers, const std::string& fieldName, bool rtl) {
    Condition criteria;
    for (const auto& n : parseNumbers(numbers, rtl)) {
        // The values are bound in the order of the "?" marks, so first has to come before last.
        AddCriteria(n.range ? Condition(fieldName + " Between ? And ?", {n.first, n.last})
                            : Condition(fieldName + " = ?", {n.first}),
                    criteria, false);
    }
    return criteria;
}

// "05/02/2020 10/02/2020" on D gives "D Between 20200205 And 20200210". The yyyymmdd form makes
// number order equal date order, which Between needs. No brackets are added, unlike in
// BranchCriteria.
std::string DatesToCriteria(const std::string& dates, const std::string& fieldName, bool rtl) {
    auto d = parseDates(dates, rtl);
    if (!d.range) return fieldName + " = " + std::to_string(d.first);
    return fieldName + " Between " + std::to_string(d.first) + " And " + std::to_string(d.last);
}

Condition DatesCondition(const std::string& dates, const std::string& fieldName, bool rtl) {
    auto d = parseDates(dates, rtl);
    if (!d.range) return Condition(fieldName + " = ?", {d.first});
    return Condition(fieldName + " Between ? And ?", {d.first, d.last});
}

// A branch of zero or less means the session's own: alias "a", branch 0 and sessionBranch 3 give
// "(a.Branch_id = 3)". BranchCondition falls back in the same way.
std::string BranchCriteria(const std::string& alias, int branch, int sessionBranch) {
    return "(" + prefixOf(alias) +
           "Branch_id = " + std::to_string(branch > 0 ? branch : sessionBranch) + ")";
}

Condition BranchCondition(const std::string& alias, int branch, int sessionBranch) {
    return Condition(prefixOf(alias) + "Branch_id = ?", {branch > 0 ? branch : sessionBranch});
}

std::string VehicleCriteria(const std::string& plate, const std::string& alias) {
    return "(" + prefixOf(alias) + "Vehicle_id = '" + replaceAll(plate, "'", "''") + "')";
}

Condition VehicleCondition(const std::string& plate, const std::string& alias) {
    return Condition(prefixOf(alias) + "Vehicle_id = ?", {plate});
}

bool IsSafeSQLText(const std::string& text) {
    static const std::array<const char*, 32> kRefused = {
        "--",     ";--",      ";",      "/*",     "*/",     "''",      "@@",   "@",
        "char",   "nchar",    "varchar", "nvarchar", "alter", "begin",  "cast", "create",
        "cursor", "declare",  "delete", "drop",   "end",    "exec",    "execute", "fetch",
        "insert", "kill",     "select", "sys",    "sysobjects", "syscolumns", "table", "update"};
    // The entries of kRefused must be lower case, as they are compared with lowered text. The
    // search finds them inside longer words as well, so "Calendar" is refused for its "end".
    auto lower = text::ToLowerAscii(text);
    return std::none_of(kRefused.begin(), kRefused.end(),
                        [&](const char* w) { return lower.find(w) != std::string::npos; });
}

namespace {

// In this table and the next two the index is the digit itself; slot 0 is empty because a zero
// digit is not spoken.
const char* kUnits[] = {"", "واحد", "إثنان", "ثلاثة", "أربعة", "خمسة", "ستة", "سبعة", "ثمانية", "تسعة"};
const char* kTens[] = {"", "عشرة", "عشرون", "ثلاثون", "أربعون", "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"};
const char* kHundreds[] = {"",         "مائة",     "مائتان",  "ثلاثمائة", "أربعمائة",
                           "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة"};

struct ScaleWords {
    const char* singular;
    const char* dual;
    const char* plural;
};
// Indexed by group number, units first. The units group has the currency as its noun, so
// groupWords names the riyal itself when s is 0.
const ScaleWords kScales[] = {
    {"ريال", "ريالان", "ريالات"},
    {"ألف", "ألفان", "آلاف"},
    {"مليون", "مليونان", "ملايين"},
    {"مليار", "ملياران", "مليارات"},
};
// Arabic puts the counted noun in this singular form after the numbers 11 to 99.
const char* kRiyalAccusative = "ريالاً";

// Words of one group of three digits and its last two digits.
std::string groupWords(int g, int s, int& last2) {
    // 345 splits into h = 3, t = 4, u = 5 and last2 = 45. last2 is set before the return for an
    // empty group, so the caller never sees the value of the group before.
    int h = g / 100, t = (g / 10) % 10, u = g % 10;
    last2 = t * 10 + u;
    if (g == 0) return {};
    const auto& sc = kScales[s];
    std::string text;
    if (t == 0) {
        if (u == 1) {
            // One riyal is the noun followed by "one", while one thousand or one million is the
            // noun alone.
            if (s == 0) {
                text = std::string(sc.singular) + " " + kUnits[1];
                if (std::string(sc.singular).find("ة") != std::string::npos) text += "ة";
            } else {
                text = sc.singular;
            }
        } else if (u == 2) {
            text = sc.dual;
        } else if (u >= 3) {
            text = std::string(kUnits[u]) + " " + sc.plural;
        }
    } else if (u == 0) {
        // Ten takes the plural noun as 3 to 9 do; the larger tens do not.
        if (t == 1) {
            text = std::string(kTens[1]) + " " + sc.plural;
        } else {
            text = kTens[t];
            // For the higher groups the noun is left out here, because joinScale adds it whenever
            // the last two digits exceed 10.
            if (s == 0) text += std::string(" ") + kRiyalAccusative;
        }
    } else if (t == 1) {
        // Eleven and twelve have unit words of their own; 13 to 19 use those of kUnits.
        text = std::string(u == 1 ? "أحد" : u == 2 ? "إثنا" : kUnits[u]) + " " + "عشر" + " ";
        if (s == 0) text += std::string(" ") + kRiyalAccusative;
    } else {
        // Arabic says the unit before the ten: 45 is "five and forty".
        text = std::string(kUnits[u]) + " " + "و" + kTens[t];
        if (s == 0) text += std::string(" ") + kRiyalAccusative;
    }
    if (h != 0) {
        if (!text.empty()) {
            text = std::string(kHundreds[h]) + " " + "و" + text;
        } else {
            // Round hundreds have no noun yet, so the singular is added here. last2 is 0 for them,
            // which keeps joinScale from adding a second one.
            text = std::string(kHundreds[h]) + " " + (s == 0 ? kScales[0].singular : sc.singular);
        }
    }
    return text;
}

// Joins the words of a higher group to what the lower groups gave.
std::string joinScale(const std::string& upper, int upperLast2, const std::string& lower,
                      const char* accusative, const char* singular) {
    // A non-empty lower part already names the riyal, so only the scale noun may be missing. For
    // 25,003, upper is "خمسة وعشرون" with last two digits 25, and the result is "خمسة وعشرون ألفاً
    // وثلاثة ريالات".
    if (!lower.empty()) {
        if (upper.empty()) return lower;
        if (upperLast2 > 10) return upper + " " + accusative + " " + "و" + lower;
        return upper + " " + "و" + lower;
    }
    if (upper.empty()) return {};
    // Nothing below has named the currency, so it is added here. 3,000 already holds its scale
    // noun and gets "ريال"; 25,000 still needs the noun and gets "ألف ريالاً".
    if (upperLast2 <= 10) return upper + " " + "ريال";
    return upper + " " + singular + " " + kRiyalAccusative;
}

}  // namespace

std::string AmountToWordsAr(db::Money amount) {
    if (amount < db::Money{}) throw std::out_of_range("a negative amount has no words");
    // The fraction is not spoken, and an amount of zero comes out as an empty text.
    auto riyals = amount.round(2).whole();
    if (riyals > 999'999'999'999LL) throw std::out_of_range("amount too large for words");
    int groups[4];
    // Filled from the right: 1,234,567 gives groups 0, 1, 234 and 567.
    for (int i = 3; i >= 0; --i) {
        groups[i] = static_cast<int>(riyals % 1000);
        riyals /= 1000;
    }
    // groups[0] billions .. groups[3] units
    int last2 = 0;
    std::string result = groupWords(groups[3], 0, last2);
    const char* accusative[] = {"", "ألفاً", "مليوناً", "ملياراً"};
    // Goes from thousands up to billions, since each join has to know whether a lower group has
    // already named the riyal.
    for (int s = 1; s <= 3; ++s) {
        std::string upper = groupWords(groups[3 - s], s, last2);
        result = joinScale(upper, last2, result, accusative[s], kScales[s].singular);
    }
    return result;
}

// The alef entries come before the "عبد ال" entry, which is spelled with a plain alef, so a name
// typed with a hamza there is joined as well. The list is built on the first call and the
// reference stays valid after that.
const std::vector<TextFold>& ArabicNameFolds() {
    // Marks and tatweel go first, so that the letters after them compare as typed plainly.
    static const std::vector<TextFold> folds = {
        {"\u064B", ""},       // fathatan
        {"\u064C", ""},       // dammatan
        {"\u064D", ""},       // kasratan
        {"\u064E", ""},       // fatha
        {"\u064F", ""},       // damma
        {"\u0650", ""},       // kasra
        {"\u0651", ""},       // shadda
        {"\u0652", ""},       // sukun
        {"\u0640", ""},       // tatweel
        {"أ", "ا"},           // alef with hamza above,
        {"آ", "ا"},           // with madda,
        {"إ", "ا"},           // with hamza below: plain alef
        {"عبد ال", "عبدال"},  // "Abd" joined to the name after it
        {"ة", "ه"},           // ta marbuta: ha
    };
    return folds;
}

std::string NormalizeArabicName(const std::string& name) {
    auto t = text::TrimCopy(name);
    if (t.empty()) return {};
    std::string collapsed;
    bool prevBlank = false;
    for (char c : t) {
        // Comparing single bytes is enough in UTF-8, where the bytes of a longer character are all
        // 0x80 or above.
        bool blank = c == ' ' || c == '\t';
        if (blank && prevBlank) continue;
        collapsed += blank ? ' ' : c;
        prevBlank = blank;
    }
    // Runs of blanks have to be gone by now, because the "عبد ال" entry matches exactly one space.
    for (const auto& f : ArabicNameFolds()) collapsed = replaceAll(collapsed, f.from, f.to);
    return collapsed;
}

bool HasArabicAnsiChars(const std::string& s) {
    // Code page 1256 puts at 193..223, 225, 227..230, 236 and 237 exactly U+0621..U+063A,
    // U+0640..U+064A and the multiplication sign U+00D7.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        auto a = static_cast<unsigned char>(s[i]);
        auto b = static_cast<unsigned char>(s[i + 1]);
        unsigned cp = 0;
        // Decodes a two-byte UTF-8 sequence: alef is D8 A7, which gives 0x18 << 6 | 0x27 = 0x627.
        // Other byte pairs leave cp at 0, outside the ranges below, so the scan may start in the
        // middle of a character.
        if ((a & 0xE0) == 0xC0 && (b & 0xC0) == 0x80) cp = ((a & 0x1Fu) << 6) | (b & 0x3Fu);
        if ((cp >= 0x0621 && cp <= 0x063A) || (cp >= 0x0640 && cp <= 0x064A) || cp == 0x00D7) {
            return true;
        }
    }
    return false;
}

std::int32_t DateTextToInt(const std::string& text) {
    auto words = splitAny(text, " -./:\\");
    std::int64_t parts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < words.size(); ++i) {
        auto v = wholeNumber(words[i]);
        parts[i] = v ? *v : 0;
    }
    std::int64_t day = parts[0], month = parts[1], year = parts[2];
    // The test against 31 keeps a zero-padded day such as "0005" from being taken for a year.
    if (!words.empty() && words[0].size() == 4 && parts[0] > 31) {
        year = parts[0];
        day = parts[2];
    }
    // "5/2/2020" gives 20200205, and "5/2" without a year gives 205. The parts are not checked
    // against a calendar: "45/13/2020" gives 20201345.
    return static_cast<std::int32_t>(year * 10000 + month * 100 + day);
}

std::string IntToStrZero(int width, std::int64_t value) {
    auto text = std::to_string(value);
    // Brings any width into 0 to 15, so 16 pads nothing and -1 pads to 15. A longer number is
    // never cut.
    auto w = static_cast<std::size_t>(((width % 16) + 16) % 16);
    if (text.size() < w) text.insert(0, w - text.size(), '0');
    return text;
}

std::string LongDateText(std::int32_t d, bool withDayName, bool rtl) {
    int year = 0, month = 0, day = 0;
    library::DecodeIntDate(d, year, month, day);
    bool hijri = library::IsHijriIntDate(d);
    std::string monthName;
    // A month outside 1 to 12 leaves the name empty instead of indexing past the table.
    if (month >= 1 && month <= 12) {
        monthName = std::string(library::MonthNames(hijri, rtl)[static_cast<std::size_t>(month - 1)]);
    }
    std::string dayName;
    if (withDayName) {
        // The weekday is counted from a Gregorian date, so a valid Hijri date is converted first.
        std::int32_t gregorian = hijri && library::IsValidIntDate(d) ? library::ConvertIntDate(d) : d;
        auto serial = library::IntToDate(gregorian);
        // A serial of zero or less gets no day name; a negative remainder would turn into a huge
        // index.
        if (serial > 0) {
            // Day 0 of the serial count, 1899-12-30, was a Saturday.
            auto index = static_cast<std::size_t>(static_cast<std::int64_t>(serial) % 7);
            dayName = std::string(library::DayNames(rtl)[index]);
        }
    }
    return dayName + " " + std::to_string(day) + " " + monthName + ", " + std::to_string(year);
}

std::string IntDateToStrDash(std::int32_t d) {
    int year = 0, month = 0, day = 0;
    library::DecodeIntDate(d, year, month, day);
    return IntToStrZero(2, day) + "-" + IntToStrZero(2, month) + "-" + IntToStrZero(4, year);
}

std::string IntDateToStrBi(std::int32_t d, bool rtl) {
    // 20200205 splits into 2020, 02 and 05, giving "2020/02/05" for rtl and "05/02/2020"
    // otherwise. DateTextToInt reads both back to the same number.
    auto y = IntToStrZero(4, d / 10000), m = IntToStrZero(2, (d / 100) % 100),
         day = IntToStrZero(2, d % 100);
    return rtl ? y + "/" + m + "/" + day : day + "/" + m + "/" + y;
}

std::string IntDateToDisplayStr(std::int32_t d, bool rtl, char sep) {
    // Zero is shown as no date, where IntDateToStrBi would give "00/00/0000".
    if (d == 0) return {};
    auto y = IntToStrZero(4, d / 10000), m = IntToStrZero(2, (d / 100) % 100),
         day = IntToStrZero(2, d % 100);
    std::string s(1, sep);
    return rtl ? y + s + m + s + day : day + s + m + s + y;
}

}  // namespace velmora::core

namespace velmora::core {

std::string FoldText(const std::string& text) {
    return text::ToLowerAscii(NormalizeArabicName(text));
}

std::string FoldedLikeText(const std::string& typed) {
    std::string out;
    for (char c : FoldText(typed)) {
        // The escape sign needs escaping too, or a typed "!" would act on the character after it.
        // "50%" becomes "50!%".
        if (c == '!' || c == '%' || c == '_') out += '!';
        out += c;
    }
    return out;
}

namespace {

Condition foldedLike(const std::string& column, const std::string& typed, bool anywhere) {
    std::string text = FoldedLikeText(typed);
    if (text.empty()) return {};
    // The outer "%" signs are added after the escaping, so they remain wildcards: "ali" gives
    // "ali%" or, with anywhere set, "%ali%".
    return Condition("FoldText(" + column + ") LIKE ? ESCAPE '!'",
                     {db::Value((anywhere ? "%" : "") + text + "%")});
}

}  // namespace

Condition TextStartsWith(const std::string& column, const std::string& typed) {
    return foldedLike(column, typed, false);
}

Condition TextContains(const std::string& column, const std::string& typed) {
    return foldedLike(column, typed, true);
}

}  // namespace velmora::core
