/*
 * Free functions without shared mutable state for words, numbers, replacement, amounts, encodings
 * and colours. The word routines decode one UTF-8 character at a time through isDelim, and the
 * Extract functions consume the caller's string from the front, so repeated calls walk along a
 * list. The number parsers answer bad input with 0, while Base64Decode and AmountToWordsEn throw.
 * AmountToWordsEn turns the amount into fixed-width digits and spells them in groups of three
 * through groupWords.
 */
#include "library/R27_Utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "library/R27_Form_Msg.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

// Tests the character at pos and sets next just past it whatever the answer, so callers advance by
// whole characters. Callers make sure that pos lies inside the text.
bool isDelim(std::string_view text, std::size_t pos, const CharSet& delims, std::size_t& next) {
    next = pos;
    return InCharSet(text::NextCodePoint(text, next), delims);
}

// End of the run of non-delimiters starting at pos.
std::size_t wordEnd(std::string_view text, std::size_t pos, const CharSet& delims) {
    std::size_t next;
    while (pos < text.size() && !isDelim(text, pos, delims, next)) pos = next;
    return pos;
}

// Erases from 0, not from start, so delimiters skipped by the caller go too. The delimiter that
// ended the word stays for the next call to remove.
std::string cutWord(std::string& text, std::size_t start, const CharSet& delims) {
    auto end = wordEnd(text, start, delims);
    std::string word = text.substr(start, end - start);
    text.erase(0, end);
    return word;
}

}  // namespace

CharSet MakeCharSet(std::string_view chars) {
    CharSet set;
    for (std::size_t pos = 0; pos < chars.size();) {
        auto c = text::NextCodePoint(chars, pos);
        // bitset::set throws for a position of 256 or more.
        if (c < 256) set.set(c);
    }
    return set;
}

bool InCharSet(char32_t c, const CharSet& set) {
    // The range check comes first because bitset::test throws beyond the last bit.
    return c < 256 && set.test(c);
}

std::string VariantToText(const db::Value& v) {
    return v.asText();
}

db::Value IIfVariant(bool condition, const db::Value& trueValue, const db::Value& falseValue) {
    return condition ? trueValue : falseValue;
}

// Counts the changes from delimiter to word, so "a,,b" with a comma gives 2, although ExtractWord
// yields three fields from it.
std::int32_t WordCount(std::string_view text, const CharSet& delims) {
    std::int32_t count = 0;
    bool inWord = false;
    for (std::size_t pos = 0, next; pos < text.size(); pos = next) {
        bool d = isDelim(text, pos, delims, next);
        if (!d && !inWord) ++count;
        inWord = !d;
    }
    return count;
}

std::string ExtractWord(std::string& text, const CharSet& delims) {
    std::size_t start = 0, next;
    // Traced on "a,,b": the first call returns "a" and leaves ",,b"; the second skips one comma,
    // stops at once on the other, returns "" and leaves ",b"; the third returns "b". A leading
    // delimiter is skipped on the first call too, so ",a" gives "a" straight away.
    if (!text.empty() && isDelim(text, 0, delims, next)) start = next;
    return cutWord(text, start, delims);
}

std::int32_t ExtractInt(std::string& text, const CharSet& delims) {
    return StrToIntOrZero(ExtractWord(text, delims));
}

bool ExtractBool(std::string& text, const CharSet& delims) {
    return text::EqualsIgnoreAsciiCase(ExtractWord(text, delims), "TRUE");
}

std::string ExtractWordSkip(std::string& text, const CharSet& delims) {
    std::size_t start = 0, next;
    while (start < text.size() && isDelim(text, start, delims, next)) start = next;
    return cutWord(text, start, delims);
}

std::int32_t WordCountSkip(std::string_view text, const CharSet& delims) {
    // The plain count already treats a run of delimiters as one break, so both variants agree.
    return WordCount(text, delims);
}

bool IsBlank(std::string_view text) {
    return text::Trim(text).empty();
}

bool IsFieldBlank(const db::Value& field) {
    return IsBlank(field.asText());
}

std::int32_t StrToIntOrZero(std::string_view text) {
    auto t = text::Trim(text);
    // from_chars does not accept a leading plus sign, so one is removed here; a second one makes
    // the result 0.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return 0;
    std::int32_t out = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), out);
    // The end check rejects trailing characters: "12a" parses as 12 but stops early, so the result
    // is 0.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return 0;
    return out;
}

double StrToFloatOrZero(std::string_view text) {
    auto t = text::Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return 0;
    double out = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars also reads "inf" and "nan" successfully; the isfinite test turns those into 0.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(out)) {
        return 0;
    }
    return out;
}

std::string IntToStrPad(std::int32_t value, int width) {
    std::string sign = value < 0 ? "-" : "";
    // Widened to 64 bits before negating, because the negative of -2147483648 does not fit in 32
    // bits.
    std::string digits = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
    if (width > 0) {
        // The sign counts towards the total: -7 with width 4 gives "-007". Width 16 leaves a total
        // of 0 and so no padding, and longer numbers are never cut.
        auto total = static_cast<std::size_t>(width % 16);
        if (sign.size() + digits.size() < total) {
            digits.insert(0, total - sign.size() - digits.size(), '0');
        }
    }
    return sign + digits;
}

std::string BoolToText(bool b) {
    return b ? "True" : "False";
}

std::string ReplaceStr(std::string_view text, std::string_view oldPattern,
                       std::string_view newPattern, ReplaceFlags flags) {
    // An empty pattern matches everywhere without moving pos, so rfReplaceAll would loop forever.
    if (oldPattern.empty()) return std::string(text);
    std::string hay, needle;
    std::string_view h = text, n = oldPattern;
    if (flags & rfIgnoreCase) {
        // Only ASCII letters are folded, so byte positions in hay are valid in text too. The
        // output is copied from text and keeps its original case.
        hay = text::ToUpperAscii(text);
        needle = text::ToUpperAscii(oldPattern);
        h = hay;
        n = needle;
    }
    std::string out;
    std::size_t pos = 0;
    while (true) {
        auto found = h.find(n, pos);
        if (found == std::string_view::npos) break;
        out.append(text.substr(pos, found - pos));
        out.append(newPattern);
        // The search resumes after the match in the source, so inserted text is not searched again
        // and replacing "a" with "aa" ends.
        pos = found + n.size();
        if (!(flags & rfReplaceAll)) break;
    }
    out.append(text.substr(pos));
    return out;
}

std::string Replace(std::string_view text, const std::vector<std::string>& patterns,
                    const std::vector<std::string>& data, ReplaceFlags flags) {
    if (patterns.size() != data.size()) {
        ShowErrorAbort("Replace: number of patterns doesn't match number of data elements.");
    }
    std::string out(text);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // Each pair works on the result of the one before, so order matters: patterns a, b with
        // data b, c turn "a" into "c".
        out = ReplaceStr(out, patterns[i], data[i], flags);
    }
    return out;
}

void AddWord(std::string& text, std::string_view word) {
    // groupWords relies on this: the empty entries for zero units and for the lowest scale add
    // neither a word nor a blank.
    if (word.empty()) return;
    if (!IsBlank(text)) text += ' ';
    text.append(word);
}

namespace {

constexpr std::array<const char*, 20> kUnits = {
    "",         "One",     "Two",     "Three",     "Four",     "Five",    "Six",
    "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
    "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<const char*, 10> kTens = {"",      "",      "Twenty",  "Thirty", "Fourty",
                                               "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
constexpr std::array<const char*, 4> kScales = {"", "Thousand", "Million", "Billion"};

// Spells exactly three digits; scale indexes kScales. "215" at scale 1 gives "Two Hundreds And
// Fifteen Thousands". An all-zero group gives nothing, not even its scale.
std::string groupWords(std::string_view group, int scale) {
    if (group == "000") return {};
    int h = group[0] - '0', t = group[1] - '0', u = group[2] - '0';
    std::string words;
    if (h > 0) {
        words = std::string(kUnits[h]) + " Hundred";
        if (h > 1) words += "s";
        if (t != 0 || u != 0) words += " And";
    }
    if (t == 0) {
        AddWord(words, kUnits[u]);
    } else if (t == 1) {
        AddWord(words, kUnits[10 + u]);
    } else {
        AddWord(words, kTens[t]);
        AddWord(words, kUnits[u]);
    }
    AddWord(words, kScales[scale]);
    if (scale > 0 && h * 100 + t * 10 + u > 1) words += "s";
    return words;
}

}  // namespace

std::string AmountToWordsEn(db::Money amount) {
    // Only the whole part is spelled; rounding to two decimals can carry into it (x.995).
    auto text = amount.format(2);
    // Fifteen characters are twelve digits, the point and two decimals. Checking the formatted
    // text also catches an amount that rounding lifts to thirteen digits, and keeps the
    // subtraction below from wrapping.
    if (amount < db::Money{} || text.size() > 15) {
        throw std::out_of_range("AmountToWordsEn: amount " + amount.toString() + " out of range");
    }
    // Zeros in front fix the layout: "1234.50" becomes "000000001234.50", whose first twelve
    // characters split into 000, 000, 001 and 234.
    text.insert(0, 15 - text.size(), '0');
    std::string_view digits(text.data(), 12);
    std::string result;
    for (int g = 0; g < 4; ++g) {
        auto group = digits.substr(static_cast<std::size_t>(g) * 3, 3);
        // "And" joins two neighbouring groups only when both are non-zero: 1,000,025 gives "One
        // Million Twenty Five". An amount with no whole part gives empty text.
        if (g > 0 && group != "000" &&
            digits.substr(static_cast<std::size_t>(g - 1) * 3, 3) != "000") {
            result += " And";
        }
        AddWord(result, groupWords(group, 3 - g));
    }
    return result;
}

std::string EncodeLetters(std::string_view text) {
    auto units = text::Utf8ToUtf16(text);
    std::u16string out;
    out.reserve(units.size() * 2);
    for (char16_t c : units) {
        // The low part comes first: 'a' is 97, so 1 and 6 give "BG". The high part is at most
        // 4095, so the output stays below the surrogate range.
        out += static_cast<char16_t>(u'A' + c % 16);
        out += static_cast<char16_t>(u'A' + c / 16);
    }
    return text::Utf16ToUtf8(out);
}

std::string DecodeLetters(std::string_view text) {
    auto units = text::Utf8ToUtf16(text);
    std::u16string out;
    out.reserve(units.size() / 2);
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        // Code units wrap to 16 bits, as the texts were made on 16-bit characters.
        out += static_cast<char16_t>(units[i] + 16 * units[i + 1] - 1105);
    }
    // A decoded lone surrogate (only from a text that was not encoded) becomes U+FFFD.
    return text::Utf16ToUtf8(out, text::OnInvalid::Replace);
}

namespace {
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void badBase64() {
    throw std::invalid_argument("Base64: Incorrect string format");
}
}  // namespace

std::string Base64Encode(std::string_view text) {
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // Three bytes form a 24-bit number that is read as four 6-bit indexes. Missing bytes count
        // as zero and their places become "=": "A" gives "QQ==".
        std::uint32_t n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < text.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) badBase64();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            std::uint32_t v = 0;
            // Padding counts only in the last two places of the final group. Elsewhere "=" falls
            // through to the alphabet search, which does not find it.
            if (c == '=' && last && k >= 2) {
                ++pad;
            } else {
                auto p = kBase64.find(c);
                // The pad test rejects a letter after padding, as in "QQ=A".
                if (p == std::string_view::npos || pad > 0) badBase64();
                v = static_cast<std::uint32_t>(p);
            }
            n = (n << 6) | v;
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        // Each "=" drops one byte from the end, so "QQ==" yields the single byte "A".
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

Color LightenColor(Color color, int amount) {
    auto channel = [amount](int c) {
        // The sum is made in 64 bits so that an extreme amount cannot overflow before the clamp.
        // 250 plus 10 gives 255; a negative amount darkens.
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{c} + amount, 0, 255));
    };
    return MakeColor(channel(ColorRed(color)), channel(ColorGreen(color)),
                     channel(ColorBlue(color)));
}

}  // namespace velmora::library
