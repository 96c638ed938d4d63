/*
 * Converts between the integers stored for dates (yyyymmdd) and times (hhmm) and the text a user
 * sees and types, keeps Gregorian and Hijri date fields in step, and holds small rules for a label
 * and an edit. Typed text enters through SetAsString or SetAsWideString, is cut into numbers and
 * range-checked, and reaches SetAsInteger only when it passes, so refused text throws before
 * anything is stored. FormatText goes the other way. The date twins work through OnChange handlers
 * that share one flag per DefineDateTwins call, so a converted value does not start a second
 * conversion.
 */
#include "library/R27_dbControls.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "library/R58_Ado.h"

namespace velmora::library {

namespace {

const CharSet& dateDelims() {
    static const CharSet set = MakeCharSet("-./:\\");
    return set;
}

// The width counts digits only, as the sign is put in front after padding: pad(5, 2) is "05" and
// pad(-5, 2) is "-05".
std::string pad(long long n, std::size_t width) {
    std::string s = std::to_string(n < 0 ? -n : n);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return n < 0 ? "-" + s : s;
}

// A whole number as the platform converts one: blanks around it allowed, nothing else.
std::optional<long long> toNumber(const std::string& word) {
    auto b = word.find_first_not_of(" \t");
    auto e = word.find_last_not_of(" \t");
    // An empty or all-blank word has no first character, so this must come before the pointers are
    // built from b and e.
    if (b == std::string::npos) return std::nullopt;
    const char* first = word.data() + b;
    const char* last = word.data() + e + 1;
    // from_chars reads a minus sign but not a plus, so a plus is stepped over by hand.
    if (*first == '+') ++first;
    long long n = 0;
    auto [ptr, ec] = std::from_chars(first, last, n);
    // Text left over, as in "12a", is refused. The number is read in 64 bits and then held to 32,
    // so 2147483648 gives no value instead of wrapping.
    if (ec != std::errc() || ptr != last || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return n;
}

[[noreturn]] void notANumber(const std::string& word, bool arabic) {
    throw EDatabaseError(arabic ? "'" + word + "' ليس عدداً صحيحاً."
                                : "'" + word + "' is not a valid integer value.");
}

// The month must already be 1..12, because it indexes the table. February gets its extra day by
// the century rule: 29-2-2000 is real, 29-2-1900 is not.
bool gregorianDay(long long y, long long m, long long d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

namespace detail {

std::int32_t ParseDateText(const std::string& text, bool skipRuns, bool arabic,
                           const std::string& hijriError) {
    const std::string invalid = arabic ? "قيمة التاريخ غير صحيحة." : "Invalid date value.";
    const CharSet& delims = dateDelims();
    if (WordCount(text, delims) != 3) throw EDatabaseError(invalid);
    std::string rest = text;
    long long part[3];
    for (long long& p : part) {
        std::string word = skipRuns ? ExtractWordSkip(rest, delims) : ExtractWord(rest, delims);
        auto n = toNumber(word);
        if (!n) notANumber(word, arabic);
        p = *n;
    }
    long long day = part[0], month = part[1], year = part[2];
    // This check has to stand before gregorianDay, which uses the month as an index and does not
    // test for a day below 1.
    if (day < 1 || day > 31 || month < 1 || month > 12) throw EDatabaseError(invalid);
    // The year alone tells the calendar: 15-9-1445 is taken as Hijri and 15-9-2024 as Gregorian,
    // while the years 1501 to 1899 belong to neither and are refused.
    bool hijri = year >= 1300 && year <= 1500;
    if (!hijri && (year < 1900 || year > 2100)) throw EDatabaseError(invalid);
    if (hijri) {
        // After the general check only day 31 can fail here, and it gets the message the caller
        // supplied.
        if (day > 30) throw EDatabaseError(hijriError);
    } else if (!gregorianDay(year, month, day)) {
        throw EDatabaseError(invalid);
    }
    return static_cast<std::int32_t>(year * 10000 + month * 100 + day);
}

}  // namespace detail

// The parts are peeled off from the right: 20240305 gives 5, then 3, then 2024. A stored 0 is not
// null and shows as "0-0-0000".
std::string IntDateFieldText(const db::Value& value) {
    if (value.isNull()) return {};
    long long d = value.asInt();
    return std::to_string(d % 100) + "-" + std::to_string(d / 100 % 100) + "-" + pad(d / 10000, 4);
}

// ---- Tr27DateField ----

DateTime Tr27DateField::AsDateTime() const {
    return IsNull() ? 0 : IntToDate(static_cast<std::int32_t>(AsInteger()));
}

void Tr27DateField::SetAsDateTime(DateTime value) {
    SetAsInteger(DateToInt(value));
}

std::int32_t Tr27DateField::ParseText(const std::string& text, bool rightToLeft) {
    return detail::ParseDateText(
        text, false, rightToLeft,
        rightToLeft ? "قيمة التاريخ الهجري غير صحيحة." : "Invalid Hijri date.");
}

void FollowDateTwin(const TField& date, TField& twin) {
    const auto d = static_cast<std::int32_t>(date.IsNull() ? 0 : date.AsInteger());
    // A stored 0 counts as no date, just like null, so both clear the twin.
    if (d == 0) {
        twin.Clear();
    } else if (IsValidIntDate(d)) {
        twin.SetAsInteger(ConvertIntDate(d));
    }
}

void DefineDateTwins(DataSet& ds, const std::vector<std::string>& fields,
                     std::function<void(const std::string& field)> after) {
    // One guard for the dataset: the twin's own change must not convert back.
    auto following = std::make_shared<bool>(false);
    // The handlers share one callback object, so any state it keeps is common to all the pairs.
    auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(after));
    for (const auto& field : fields) {
        for (bool hijri : {false, true}) {
            ds.DefineField<Tr27DateField>(hijri ? field + "H" : field).OnChange =
                [&ds, following, shared, field, hijri](TField&) {
                    if (*following) return;
                    *following = true;
                    // The flag is lowered by a destructor so that a conversion or callback that
                    // throws cannot leave it up, which would stop the twins from following for
                    // good.
                    struct Lower {
                        bool& flag;
                        ~Lower() { flag = false; }
                    } lower{*following};
                    // Both fields are looked up by name when the handler fires, so no field
                    // pointer is kept across a reopen that builds new fields.
                    FollowDateTwin(ds.FieldByName(hijri ? field + "H" : field),
                                   ds.FieldByName(hijri ? field : field + "H"));
                    // The flag is still up here. The name passed is the one without "H", even when
                    // the Hijri field was the one changed.
                    if (*shared) (*shared)(field);
                };
        }
    }
}

void Tr27DateField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    // ParseText throws before SetAsInteger is reached, so a refused date leaves the old value in
    // the field.
    SetAsInteger(ParseText(text, Formats().rightToLeft));
}

void Tr27DateField::SetAsWideString(const std::string& text) {
    if (text.empty()) {
        ShowError(Formats().rightToLeft ? "الرقم غير صحيح." : "Incorrect number.");
        Clear();
        return;
    }
    SetAsString(text);
}

// These are the digits and the delimiters of dateDelims; a delimiter added there must be added
// here too before it can be typed.
bool Tr27DateField::IsValidChar(char32_t ch) const {
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '/' || ch == ':' ||
           ch == '\\';
}

// ---- Tr27TimeField ----

int Tr27TimeField::AsMinIndex() const {
    auto hhmm = AsInteger();
    return static_cast<int>(hhmm / 100 * 60 + hhmm % 100);
}

// The inverse of AsMinIndex: 825 becomes 1345. The caller keeps the minutes within 0..1439, as no
// range is checked here.
void Tr27TimeField::SetAsMinIndex(int minutes) {
    SetAsInteger(minutes / 60 * 100 + minutes % 60);
}

DateTime Tr27TimeField::AsDateTime() const {
    return IsNull() ? 0 : IntToTime(static_cast<std::int32_t>(AsInteger()));
}

void Tr27TimeField::SetAsDateTime(DateTime value) {
    SetAsInteger(TimeToInt(value));
}

std::string Tr27TimeField::FormatText(const db::Value& value) const {
    if (value.isNull()) return {};
    long long v = value.asInt();
    long long hour = v / 100, minute = v % 100;
    if (Format24) return pad(hour, 2) + ":" + pad(minute, 2);
    bool rtl = Formats().rightToLeft;
    // The mark is chosen while the hour is still in 24-hour form. Afterwards 13 becomes 1 and both
    // 0 and 12 show as 12, so 0005 reads "12:05 am" and 1205 reads "12:05 pm".
    std::string mark = hour > 11 ? (rtl ? " م" : " pm") : (rtl ? " ص" : " am");
    if (hour > 11) hour -= 12;
    if (hour == 0) hour = 12;
    return pad(hour, 2) + ":" + pad(minute, 2) + mark;
}

void Tr27TimeField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    bool rtl = Formats().rightToLeft;
    long long hour = 0, minute = 0;
    if (Format24) {
        static const CharSet delims = MakeCharSet(".:");
        std::string rest = text;
        std::string h = ExtractWord(rest, delims);
        std::string m = ExtractWord(rest, delims);
        auto hn = toNumber(h);
        if (!hn) notANumber(h, rtl);
        auto mn = toNumber(m);
        if (!mn) notANumber(m, rtl);
        hour = *hn;
        minute = *mn;
    } else {
        std::string t = text;
        // ParseTime knows a single separator character, so 9.05 is passed on as 9:05.
        std::replace(t.begin(), t.end(), '.', ':');
        auto hm = ParseTime(t, Formats());
        if (!hm) {
            throw EDatabaseError(rtl ? "'" + text + "' ليس وقتاً صحيحاً."
                                     : "'" + text + "' is not a valid time.");
        }
        hour = hm->first;
        minute = hm->second;
    }
    // ParseTime has already held its result to this range; the check matters for the 24-hour
    // branch, where 24:00 or a negative number can still arrive.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        throw EDatabaseError(rtl ? "قيمة الوقت غير صحيحة." : "Invalid Time value.");
    }
    SetAsInteger(hour * 100 + minute);
}

void Tr27TimeField::SetAsWideString(const std::string& text) {
    std::string t = text;
    std::replace(t.begin(), t.end(), '.', ':');
    // The result is used only as a test, and SetAsString parses the text again. Empty text fails
    // here, so it brings the message as well as clearing the field.
    if (!ParseTime(t, Formats())) {
        ShowError(Formats().rightToLeft ? "الرقم غير صحيح." : "Incorrect number.");
        Clear();
        return;
    }
    SetAsString(text);
}

bool Tr27TimeField::IsValidChar(char32_t ch) const {
    if ((ch >= '0' && ch <= '9') || ch == '.' || ch == ':') return true;
    // A blank is not accepted in either form; ParseTime does not need one before the mark, so
    // 1:45pm is enough.
    if (Format24) return false;
    if (Formats().rightToLeft) return ch == U'ص' || ch == U'م';
    return ch == 'A' || ch == 'M' || ch == 'P' || ch == 'a' || ch == 'm' || ch == 'p';
}

std::optional<std::pair<int, int>> Tr27TimeField::ParseTime(const std::string& text,
                                                            const FormatSettings& formats) {
    // The helpers below share this cursor and move it forward as they match. For "1:45 pm" the
    // hour is 1, the minute 45 and the mark adds 12, giving 13 and 45.
    std::size_t pos = 0;
    auto blanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    };
    auto word = [&](const std::string& w) {
        // An empty session mark must not match, or it would be found in front of any text.
        if (w.empty() || text.size() - pos < w.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i) {
            char a = text[pos + i], b = w[i];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
            if (a != b) return false;
        }
        pos += w.size();
        return true;
    };
    auto mark = [&]() -> int {
        if (word(formats.timeAMString) || word("AM")) return 0;
        if (word(formats.timePMString) || word("PM")) return 12;
        return -1;
    };
    auto number = [&](int& out) {
        std::size_t start = pos;
        long long n = 0;
        // Nine digits at most keep the number within an int; a tenth stays unread and makes the
        // final check refuse the text.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
            n = n * 10 + (text[pos++] - '0');
        }
        out = static_cast<int>(n);
        return pos > start;
    };
    blanks();
    int base = mark();
    blanks();
    int hour = 0, minute = 0, second = 0;
    if (!number(hour)) return std::nullopt;
    // Minutes are optional, so "9 pm" gives 21:00, but a separator must be followed by a number.
    if (pos < text.size() && text[pos] == formats.timeSeparator) {
        ++pos;
        if (!number(minute)) return std::nullopt;
        if (pos < text.size() && text[pos] == formats.timeSeparator) {
            ++pos;
            if (!number(second)) return std::nullopt;
        }
    }
    blanks();
    // A closing mark is read only when none came first, so "am 9 pm" leaves text over and is
    // refused.
    if (base < 0) base = mark();
    if (base >= 0) {
        // With a mark the hour must be 1..12. Turning 12 into 0 before adding the base makes 12 am
        // hour 0 and 12 pm hour 12.
        if (hour == 0 || hour > 12) return std::nullopt;
        if (hour == 12) hour = 0;
        hour += base;
    }
    blanks();
    // Seconds must be in range although they are then dropped from the result.
    if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return std::make_pair(hour, minute);
}

// ---- Tr27dbText, Tr27dbEdit ----

void Tr27dbText::SetDataField_a(const std::string& name) {
    fieldA_ = name;
    // A blank name is bound here as well; only SetRightToLeft skips blank names.
    if (rightToLeft_) bound_ = name;
}

void Tr27dbText::SetDataField_e(const std::string& name) {
    fieldE_ = name;
    if (!rightToLeft_) bound_ = name;
}

void Tr27dbText::SetRightToLeft(bool rightToLeft) {
    rightToLeft_ = rightToLeft;
    const std::string& name = rightToLeft ? fieldA_ : fieldE_;
    if (!IsBlank(name)) bound_ = name;
}

std::string Tr27dbText::Text(const DataSet* source) const {
    if (!source || !source->Active() || IsBlank(bound_)) return {};
    // FindField gives null for an unknown column where FieldByName would throw, so a label bound
    // to a missing column stays empty.
    const TField* f = source->FindField(bound_);
    return f ? f->DisplayText() : std::string();
}

std::optional<int> Tr27dbEdit::FixedWidth() const {
    if (FixedSize < 1 || FixedSize > 6) return std::nullopt;
    return 104 * FixedSize - 3;
}

// Integer fields are not included, so the date and time fields, which are ftInteger, fall outside
// this rule.
bool Tr27dbEdit::LatinDigits(const TField& field) {
    return field.DataType() == ftFloat || field.DataType() == ftCurrency;
}

}  // namespace velmora::library
