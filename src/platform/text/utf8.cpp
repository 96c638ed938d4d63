/*
 * Checks and converts text between UTF-8 and UTF-16, compares, trims and folds strings by ASCII
 * rules, and escapes bytes for URLs. Decoding rests on sequenceAt, which judges one sequence and
 * returns length 0 for a bad one; its callers then decide whether to stop, throw or put U+FFFD and
 * step one byte on. AppendUtf8 is the encoding side and relies on its caller for a valid code
 * point. No function keeps state between calls, and the trimming functions return views into the
 * caller's buffer.
 */
#include "platform/text/utf8.h"

#include <algorithm>

namespace velmora::text {

namespace {

// The offset counts units of the input: bytes when reading UTF-8, 16-bit units when reading
// UTF-16.
[[noreturn]] void invalidAt(const char* what, std::size_t offset) {
    throw EncodingError(std::string(what) + " at offset " + std::to_string(offset));
}

// Changes A to Z alone, whatever the C locale, so the bytes of multi-byte UTF-8 characters (0x80
// and above) pass through as they are.
unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
unsigned char upperAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Length and validity of the sequence at pos; 0 when it is not a valid sequence.
std::size_t sequenceAt(std::string_view s, std::size_t pos, char32_t& cp) {
    // Without the cast a signed char such as 0xE2 would be negative and pass the test for ASCII
    // below.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    auto c0 = b(0);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // The lead byte gives the length and the top bits of the value; min is the smallest value that
    // needs that length. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
    if ((c0 & 0xE0) == 0xC0) {
        len = 2, cp = c0 & 0x1F, min = 0x80;
    } else if ((c0 & 0xF0) == 0xE0) {
        len = 3, cp = c0 & 0x0F, min = 0x800;
    } else if ((c0 & 0xF8) == 0xF0) {
        len = 4, cp = c0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to len bytes from pos without a check of its own.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Catches overlong forms, since C0 AF decodes to 0x2F, which is below its min of 0x80, and
    // also surrogates and values past the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    char32_t cp;
    auto len = sequenceAt(text, pos, cp);
    if (len == 0) {
        ++pos;
        return kReplacementChar;
    }
    pos += len;
    return cp;
}

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        auto len = sequenceAt(text, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// Does not check cp: a surrogate or a value above U+10FFFF must be replaced before the call, as
// Utf16ToUtf8 does. U+0628 takes the two-byte branch and gives D8 A8.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8, OnInvalid mode) {
    std::u16string out;
    // An upper bound: one to three bytes give one unit, four bytes give two, and a bad byte gives
    // one.
    out.reserve(utf8.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto len = sequenceAt(utf8, pos, cp);
        if (len == 0) {
            if (mode == OnInvalid::Throw) invalidAt("invalid UTF-8", pos);
            cp = kReplacementChar;
            // Skips a single byte so that good text after a bad lead byte survives: C3 41 gives
            // U+FFFD and then "A".
            len = 1;
        }
        pos += len;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its top ten bits (0x3D) give D83D and its low ten
            // (0x200) give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16, OnInvalid mode) {
    std::string out;
    // A guess, not a bound: one unit can take three bytes, and the string then grows.
    out.reserve(utf16.size() * 2);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low half is used up here; otherwise the next round would take it for a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (mode == OnInvalid::Throw) invalidAt("lone UTF-16 surrogate", i);
            u = kReplacementChar;
        }
        AppendUtf8(out, u);
    }
    return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    // Folding keeps the length, so different sizes settle the answer without reading the text.
    return a.size() == b.size() && CompareIgnoreAsciiCase(a, b) == 0;
}

// Orders by unsigned byte after folding to lower case, so "_" (0x5F) sorts before the letters.
// When one text is the start of the other, the shorter comes first: "ab" before "ABC".
int CompareIgnoreAsciiCase(std::string_view a, std::string_view b) {
    auto n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int x = lowerAscii(static_cast<unsigned char>(a[i]));
        int y = lowerAscii(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
    return out;
}

bool IsPlainIdentifier(std::string_view s) {
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.empty() || !letter(s.front())) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return letter(c) || digit(c); });
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
    return out;
}

// The result points into the caller's buffer and must not outlive it. Bytes compare as unsigned,
// so those of non-ASCII characters are not mistaken for blanks.
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string PercentEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a two-byte character becomes two escapes: C3 A9 gives "%C3%A9".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Output is not scanned again: "%2541" gives "%41", and "%2B" gives a plus sign even when
        // plusIsSpace is set. The bytes produced are not checked for valid UTF-8.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::size_t CodePointCount(std::string_view text) {
    std::size_t n = 0;
    // Adds one for each byte that is not of the form 10xxxxxx. Stray continuation bytes count as
    // nothing, though NextCodePoint would return a replacement character for them.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace velmora::text
