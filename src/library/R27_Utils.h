#pragma once

// The library's text, word and Variant routines, the English amount in words, the letter
// encoding of stored account texts, Base64 and colours. Texts are UTF-8; nothing here
// depends on the process locale.

#include <bitset>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/money.h"
#include "platform/db/value.h"

namespace velmora::library {

// A set of 8-bit character codes. A character above U+00FF is never a member.
using CharSet = std::bitset<256>;
// The characters of a UTF-8 text as a set; characters above U+00FF are left out.
CharSet MakeCharSet(std::string_view chars);
bool InCharSet(char32_t c, const CharSet& set);

// ---- Variants ----
// A Boolean gives "TRUE" or "FALSE", anything else its usual text (null gives empty text).
std::string VariantToText(const db::Value& v);
template <std::same_as<bool> B>
std::string VariantToText(B b) {
    return b ? "TRUE" : "FALSE";
}
db::Value IIfVariant(bool condition, const db::Value& trueValue, const db::Value& falseValue);

// ---- words ----
// Words are maximal runs of characters not in delims.
std::int32_t WordCount(std::string_view text, const CharSet& delims);
// Removes one leading delimiter (only one), then cuts off and returns the leading word; text
// keeps the rest, starting with the delimiter that ended the word. Empty fields are kept:
// "a,,b" gives "a", "" and "b".
std::string ExtractWord(std::string& text, const CharSet& delims);
std::int32_t ExtractInt(std::string& text, const CharSet& delims);
// Whether the word is "TRUE", ignoring case.
bool ExtractBool(std::string& text, const CharSet& delims);
// As ExtractWord, but every leading delimiter is removed: "a,,b" gives "a" and "b".
std::string ExtractWordSkip(std::string& text, const CharSet& delims);
std::int32_t WordCountSkip(std::string_view text, const CharSet& delims);

// ---- texts and numbers ----
// Empty once blanks and control characters are removed from both ends.
bool IsBlank(std::string_view text);
bool IsFieldBlank(const db::Value& field);
// The decimal integer (blanks around it allowed), or 0 for anything else, an integer out of
// 32-bit range included.
std::int32_t StrToIntOrZero(std::string_view text);
// The number with "." as decimal point, or 0.
double StrToFloatOrZero(std::string_view text);
// Decimal text; a positive width pads with "0" to (width mod 16) characters, after the sign.
std::string IntToStrPad(std::int32_t value, int width);
std::string BoolToText(bool b);

enum ReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b) {
    return static_cast<ReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// The first occurrence only unless rfReplaceAll. rfIgnoreCase folds ASCII letters only.
std::string ReplaceStr(std::string_view text, std::string_view oldPattern,
                       std::string_view newPattern, ReplaceFlags flags);
// ReplaceStr with patterns[i] and data[i] in turn. Lists of unequal length: error dialog,
// then a silent abort; nothing is replaced.
std::string Replace(std::string_view text, const std::vector<std::string>& patterns,
                    const std::vector<std::string>& data, ReplaceFlags flags);
// Appends word, with one blank between when text is not blank.
void AddWord(std::string& text, std::string_view word);

// The whole part in English words ("One Million And Five Hundreds Thousands And Twenty
// Five"); the decimals are not spelled. Throws std::out_of_range outside
// 0 .. 999,999,999,999.99.
std::string AmountToWordsEn(db::Money amount);

// Each UTF-16 code unit c becomes the two characters 'A' + c mod 16 and 'A' + c div 16.
// Stored account texts are in this form, so the rule must not change.
std::string EncodeLetters(std::string_view text);
// The inverse; a last unpaired character is ignored.
std::string DecodeLetters(std::string_view text);

// Base64 (RFC 4648, "=" padding) of the text's UTF-8 bytes. Decoding throws
// std::invalid_argument "Base64: Incorrect string format" for a length that is not a
// multiple of 4 or a character outside the alphabet.
std::string Base64Encode(std::string_view text);
std::string Base64Decode(std::string_view text);

// A colour as 0x00BBGGRR.
using Color = std::uint32_t;
constexpr Color MakeColor(int red, int green, int blue) {
    return static_cast<Color>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int ColorRed(Color c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int ColorGreen(Color c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int ColorBlue(Color c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
// Adds amount to each channel, each clamped to 0..255.
Color LightenColor(Color color, int amount);

}  // namespace velmora::library
