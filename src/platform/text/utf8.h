#pragma once

// Small UTF-8 helpers. Our strings are UTF-8; routines that the stored data defines on
// UTF-16 code units (letter encoding, code-unit positions) convert through these.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::text {

// Raised for text that is not valid in the encoding it is read in, or that cannot be
// written in the target encoding.
class EncodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class OnInvalid {
    Throw,    // EncodingError naming the byte offset
    Replace,  // U+FFFD (or the target's replacement) and go on
};

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at pos and advances pos past it. An invalid or truncated sequence,
// an overlong form, a surrogate or a value above U+10FFFF yields kReplacementChar and
// advances one byte. Requires pos < text.size().
char32_t NextCodePoint(std::string_view text, std::size_t& pos);
// Whether the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);
// Characters, not bytes (continuation bytes are not counted).
std::size_t CodePointCount(std::string_view text);
void AppendUtf8(std::string& out, char32_t cp);

std::u16string Utf8ToUtf16(std::string_view utf8, OnInvalid mode = OnInvalid::Throw);
// A lone surrogate is invalid.
std::string Utf16ToUtf8(std::u16string_view utf16, OnInvalid mode = OnInvalid::Throw);

// ASCII letters compare without case; every other byte as it is (UTF-8 safe).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// <0, 0, >0 as a sorts before, equal to or after b.
int CompareIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
// A name that may be written into SQL or a template as it is: ASCII letters, digits and
// underscores, not empty, not starting with a digit.
bool IsPlainIdentifier(std::string_view s);

// Removes blanks and control characters (bytes up to 0x20) at the ends.
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
inline std::string TrimCopy(std::string_view s) { return std::string(Trim(s)); }

// Every byte but the unreserved ones (letters, digits, "-", "_", ".", "~") as %XX.
std::string PercentEncode(std::string_view s);
// Each %XX back to its byte; a malformed escape stays as it is. In a query string "+" is a
// space.
std::string PercentDecode(std::string_view s, bool plusIsSpace = false);

}  // namespace velmora::text
