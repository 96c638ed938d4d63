/*
 * Pins down the results of the library's small helper routines for text, numbers, amounts in
 * words, encodings and colours. Most tests run a table of inputs and expected results through one
 * routine and print the failing input. The tables concentrate on edges: empty and blank text,
 * overflow, non-Latin letters and malformed input. Nearly all routines are pure; the exceptions
 * are the locale test, which changes and restores a process-wide setting, and the mismatch test
 * for Replace, which needs a recording presenter for its message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <string>
#include <vector>

#include "library/R27_Utils.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"
#include "support/recording_presenter.h"

using namespace velmora;
using namespace velmora::library;
using db::Money;
using db::Value;

namespace {

// Splits the whole text with the given extractor.
template <typename Extract>
std::vector<std::string> splitAll(std::string text, const CharSet& delims, Extract extract) {
    std::vector<std::string> words;
    // The extractor has to shorten the text on each call. The guard ends the loop after 100 words
    // if it ever does not, so the test fails instead of hanging.
    for (int guard = 0; !text.empty() && guard < 100; ++guard) {
        words.push_back(extract(text, delims));
    }
    return words;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(Words, ExtractWordKeepsEmptyFieldsAndSkipDoesNot) {
    auto slash = MakeCharSet("/"), comma = MakeCharSet(","), pipe = MakeCharSet("|");
    struct {
        const char* text;
        CharSet delims;
        Words extractWord, extractWordSkip;
    } cases[] = {
        {"12/05/1440", slash, {"12", "05", "1440"}, {"12", "05", "1440"}},
        {",a", comma, {"a"}, {"a"}},
        {",,a", comma, {"", "a"}, {"a"}},
        {"a,,b", comma, {"a", "", "b"}, {"a", "b"}},
        {"a,", comma, {"a", ""}, {"a", ""}},
        {"محمد|علي||١٢", pipe, {"محمد", "علي", "", "١٢"}, {"محمد", "علي", "١٢"}},
    };
    for (auto& c : cases) {
        // ExtractWord drops at most one leading delimiter and reads up to the next. For ",,a" the
        // first call drops one comma and returns an empty word, leaving ",a"; the second returns
        // "a".
        EXPECT_EQ(splitAll(c.text, c.delims, ExtractWord), c.extractWord) << c.text;
        // The skipping form drops the whole run of leading delimiters, so ",,a" gives "a" at once.
        // A trailing delimiter still yields one last empty word, as "a," shows.
        EXPECT_EQ(splitAll(c.text, c.delims, ExtractWordSkip), c.extractWordSkip) << c.text;
    }

    // One call leaves the rest starting with the delimiter that ended the word.
    std::string text = ",,a";
    EXPECT_EQ(ExtractWord(text, comma), "");
    EXPECT_EQ(text, ",a");
    text = "12/05/1440";
    EXPECT_EQ(ExtractWord(text, slash), "12");
    EXPECT_EQ(text, "/05/1440");
}

TEST(Words, CountAndCharacterSets) {
    auto comma = MakeCharSet(",");
    struct {
        const char* text;
        const char* delims;
        int count;
    } cases[] = {
        {",,a,,b,", ",", 2},  {"", ",", 0},    {",,,", ",", 0}, {"abc", ",", 1},
        {"a b\tc", " \t", 3}, {"aéb", "é", 2},  // Latin-1 letters can be delimiters
        {"a،b", "،", 1},                        // the Arabic comma is above U+00FF: never in a set
    };
    for (auto& c : cases) {
        // Both counters ignore empty fields, so ",,a,,b," counts 2. The count is therefore not the
        // number of words that ExtractWord would return.
        EXPECT_EQ(WordCount(c.text, MakeCharSet(c.delims)), c.count) << c.text;
        EXPECT_EQ(WordCountSkip(c.text, MakeCharSet(c.delims)), c.count) << c.text;
    }
    EXPECT_FALSE(InCharSet(U'،', MakeCharSet("،")));
    EXPECT_TRUE(InCharSet(U',', comma));

    // Each call takes one field off the front of rec, so the order of calls matters: "12" gives
    // 12, "True" gives true, "x" gives false, and the empty field gives 0.
    std::string rec = "12,True,x,,";
    EXPECT_EQ(ExtractInt(rec, comma), 12);
    EXPECT_TRUE(ExtractBool(rec, comma));
    EXPECT_FALSE(ExtractBool(rec, comma));
    EXPECT_EQ(ExtractInt(rec, comma), 0);
}

TEST(Variants, TextAndChoice) {
    EXPECT_EQ(VariantToText(false), "FALSE");
    EXPECT_EQ(VariantToText(true), "TRUE");
    EXPECT_EQ(VariantToText(Value(5)), "5");
    EXPECT_EQ(VariantToText(Value()), "");
    // 125000 ticks print as 12.5, so one unit is 10000 ticks, and trailing zeros are dropped.
    EXPECT_EQ(VariantToText(Value(Money::fromTicks(125000))), "12.5");
    EXPECT_EQ(VariantToText(Value(2.5)), "2.5");
    // A string literal must not decay to a Boolean.
    EXPECT_EQ(VariantToText("abc"), "abc");
    EXPECT_EQ(IIfVariant(true, Value(1), Value("x")), Value(1));
    EXPECT_EQ(IIfVariant(false, Value(1), Value("x")), Value("x"));
}

TEST(TextRoutines, BlankAndNumbers) {
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t\r\n"));
    EXPECT_FALSE(IsBlank(" a "));
    EXPECT_FALSE(IsBlank("م"));
    // Only a missing value is blank here; a stored 0 is a value.
    EXPECT_TRUE(IsFieldBlank(Value()));
    EXPECT_FALSE(IsFieldBlank(Value(0)));

    struct {
        const char* text;
        std::int32_t value;
    } ints[] = {
        {"12", 12},
        {" 12 ", 12},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"12a", 0},
        {"", 0},
        {"  ", 0},
        {"1.5", 0},
        {"0x10", 0},
        {"$10", 0},
        {"++1", 0},
        {"2147483647", INT_MAX},
        {"2147483648", 0},
        {"-2147483648", INT_MIN},
        {"١٢", 0},
    };
    for (auto& c : ints) {
        // Anything that is not a whole decimal number in 32-bit range gives 0, so a caller cannot
        // tell bad text from a real zero. 2147483648 is one past the maximum and gives 0 instead
        // of wrapping.
        EXPECT_EQ(StrToIntOrZero(c.text), c.value) << c.text;
    }

    struct {
        const char* text;
        double value;
    } floats[] = {
        {"1.5", 1.5}, {" -0.25 ", -0.25}, {"+3", 3},  {"1e3", 1000}, {"1,5", 0}, {"abc", 0},
        {"", 0},      {"inf", 0},         {"nan", 0}, {"1e999", 0},
    };
    for (auto& c : floats) {
        // Text that a general parser might accept, such as "inf" and "nan", also gives 0, as does
        // 1e999, which is beyond the range of a double.
        EXPECT_EQ(StrToFloatOrZero(c.text), c.value) << c.text;
    }

    struct {
        std::int32_t value;
        int width;
        const char* text;
    } pads[] = {
        {7, 2, "07"},  {4567, 2, "4567"}, {5, 0, "5"},    {5, -3, "5"},
        {5, 18, "05"},  // width counts mod 16
        {5, 16, "5"},  {0, 3, "000"},     {-5, 3, "-05"}, {INT_MIN, 2, "-2147483648"},
    };
    for (auto& c : pads) {
        // A width of 18 acts as 2 and 16 as 0, while a negative width pads nothing. The sign
        // counts towards the width, so -5 at width 3 is "-05". INT_MIN is included because its
        // positive counterpart does not fit 32 bits.
        EXPECT_EQ(IntToStrPad(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
    // The spelling differs from VariantToText, which gives "TRUE" and "FALSE".
    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
}

namespace {
// A decimal comma in the program's global locale must not change any routine.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST(TextRoutines, NumbersIgnoreTheProcessLocale) {
    // The new locale owns the facet and frees it, so there is no delete. The previous locale is
    // kept because the setting is global and would otherwise affect later tests.
    auto previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    EXPECT_EQ(StrToFloatOrZero("1.5"), 1.5);
    EXPECT_EQ(StrToFloatOrZero("1,5"), 0);
    EXPECT_EQ(VariantToText(Value(2.5)), "2.5");
    std::locale::global(previous);
}

TEST(TextRoutines, ReplaceStrAndReplace) {
    struct {
        const char* text;
        const char* oldPattern;
        const char* newPattern;
        ReplaceFlags flags;
        const char* result;
    } cases[] = {
        {"aXbXc", "X", "-", rfNone, "a-bXc"},
        {"aXbXc", "X", "-", rfReplaceAll, "a-b-c"},
        {"axbXc", "X", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
        {"axbXc", "X", "-", rfReplaceAll, "axb-c"},
        {"Hello World", "WORLD", "There", rfIgnoreCase, "Hello There"},
        {"aaa", "aa", "b", rfReplaceAll, "ba"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"العميل @ غير موجود", "@", "محمد", rfNone, "العميل محمد غير موجود"},
    };
    for (auto& c : cases) {
        // The search goes on after each replacement and does not look at it again: in "aaa" the
        // first "aa" becomes "b" and the single "a" left over stays. An empty pattern matches
        // nothing, so the text is unchanged.
        EXPECT_EQ(ReplaceStr(c.text, c.oldPattern, c.newPattern, c.flags), c.result) << c.text;
    }

    // Each pair works on the result of the one before.
    EXPECT_EQ(Replace("@ and $", {"@", "$"}, {"1", "2"}, rfReplaceAll), "1 and 2");
    // The first pair turns "a" into "b", and the second then turns that "b" into "c".
    EXPECT_EQ(Replace("a", {"a", "b"}, {"b", "c"}, rfNone), "c");

    test::RecordingPresenter p;
    // Two patterns with one replacement cannot be paired, so the call shows an error and aborts.
    EXPECT_THROW(Replace("a", {"a", "b"}, {"b"}, rfNone), SilentAbort);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text,
              "Replace: number of patterns doesn't match number of data elements.");
    EXPECT_EQ(p.shown[0].icon, ui::DialogIcon::Error);
}

TEST(TextRoutines, AddWord) {
    struct {
        const char* text;
        const char* word;
        const char* result;
    } cases[] = {
        {"", "x", "x"}, {"a", "b", "a b"}, {"a", "", "a"}, {"  ", "x", "  x"}, {"", "", ""},
    };
    for (auto& c : cases) {
        std::string t = c.text;
        // AddWord changes its argument in place. It puts a space between two parts only when the
        // text is not blank and the word is not empty, so two spaces plus "x" gain no third space.
        AddWord(t, c.word);
        EXPECT_EQ(t, c.result) << "'" << c.text << "' + '" << c.word << "'";
    }
}

TEST(AmountToWords, SpellsTheWholePart) {
    struct {
        const char* amount;
        const char* words;
    } cases[] = {
        {"1500025.00", "One Million And Five Hundreds Thousands And Twenty Five"},
        {"0", ""},
        {"100", "One Hundred"},
        {"12.99", "Twelve"},
        {"2000", "Two Thousands"},
        {"115", "One Hundred And Fifteen"},
        {"20", "Twenty"},
        {"40", "Fourty"},
        {"1", "One"},
        {"1000", "One Thousand"},
        {"213", "Two Hundreds And Thirteen"},
        {"1000025", "One Million Twenty Five"},  // no " And" next to an empty group
        {"0.995", "One"},                        // two decimals first: 1.00
        {"999999999999.99",
         "Nine Hundreds And Ninety Nine Billions And Nine Hundreds And Ninety Nine Millions And "
         "Nine Hundreds And Ninety Nine Thousands And Nine Hundreds And Ninety Nine"},
        {"1000000001", "One Billion One"},
    };
    for (auto& c : cases) {
        // The amount is spelled in groups of three digits. 1500025 splits into 1 million, 500
        // thousand and 25, joined by " And ". In 1000025 the thousands group is empty, so a plain
        // space joins its neighbours. After rounding to two decimals the fraction is dropped:
        // 12.99 is "Twelve".
        EXPECT_EQ(AmountToWordsEn(Money::parseOrThrow(c.amount)), c.words) << c.amount;
    }
    EXPECT_THROW(AmountToWordsEn(Money::parseOrThrow("-1")), std::out_of_range);
    // This rounds up to 1000000000000.00, which needs a group above billions, so it is refused
    // like a negative amount.
    EXPECT_THROW(AmountToWordsEn(Money::parseOrThrow("999999999999.995")), std::out_of_range);
}

TEST(LetterEncoding, MatchesStoredFormAndRoundTrips) {
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"abc", "BGCGDG"},
        {"", ""},
        {"ا", "H\u00A3"},         // U+0627
        {"😀", "N\u0DC4A\u0E21"},  // the surrogate pair D83D DE00, unit by unit
    };
    for (auto& c : cases) {
        // Each UTF-16 unit becomes two characters: its low four bits plus 'A', then the remaining
        // bits plus 'A'. For "a", 0x61, that is 1 and 6, giving "BG". For U+0627 it is 7, giving
        // "H", and 0x62 + 0x41 = 0xA3.
        EXPECT_EQ(EncodeLetters(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(DecodeLetters(c.encoded), c.plain) << c.plain;
    }
    EXPECT_EQ(DecodeLetters("BGC"), "a");  // a last unpaired character is ignored

    // Every character of the Basic Multilingual Plane, and characters beyond it at a stride
    // that meets every high and every low surrogate value.
    std::string all;
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        // Surrogate values are not characters by themselves and have no valid UTF-8 form, so they
        // are left out.
        if (cp < 0xD800 || cp > 0xDFFF) text::AppendUtf8(all, cp);
    }
    // 61 is odd, so the steps run through all 1024 low surrogates, and it is smaller than 1024, so
    // no high surrogate is jumped over.
    for (char32_t cp = 0x10000; cp <= 0x10FFFF; cp += 61) text::AppendUtf8(all, cp);
    // The stride stops 46 short of the last code point, so that one is added by hand.
    text::AppendUtf8(all, 0x10FFFF);
    auto encoded = EncodeLetters(all);
    EXPECT_EQ(text::Utf8ToUtf16(encoded).size(), 2 * text::Utf8ToUtf16(all).size());
    // Compared inside EXPECT_TRUE so that a failure does not print both very long texts.
    EXPECT_TRUE(DecodeLetters(encoded) == all);
}

TEST(Base64, StandardVectorsAndErrors) {
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE", "//4="},
        {"مرحبا", "2YXYsdit2KjYpw=="},
    };
    for (auto& c : cases) {
        // The input is treated as plain bytes: "\xFF\xFE" is not valid UTF-8 and still encodes.
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
    }
    // The bad inputs cover a length that is not a multiple of four, a character outside the
    // alphabet, padding before or between letters, and data after a padded group.
    for (const char* bad : {"abc", "Zm9vY", "Zm9*", "Zg=a", "=Zg=", "Zg==Zm8="}) {
        // Caught by hand and not with EXPECT_THROW, because the exact message is checked too.
        try {
            Base64Decode(bad);
            ADD_FAILURE() << bad << " decoded";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << bad;
        }
    }
}

TEST(Colors, LightenClampsEachChannel) {
    // Red is already at 255 and stays there, while green and blue rise from 0 to 30.
    auto c = LightenColor(MakeColor(255, 0, 0), 30);
    EXPECT_EQ(ColorRed(c), 255);
    EXPECT_EQ(ColorGreen(c), 30);
    EXPECT_EQ(ColorBlue(c), 30);
    // A negative amount darkens: 10 - 30 stops at 0, 100 becomes 70 and 250 becomes 220.
    EXPECT_EQ(LightenColor(MakeColor(10, 100, 250), -30), MakeColor(0, 70, 220));
    // Adding INT_MAX to a channel would overflow an int, so the extremes check that the result is
    // still clamped and does not wrap.
    EXPECT_EQ(LightenColor(MakeColor(1, 2, 3), INT_MAX), MakeColor(255, 255, 255));
    EXPECT_EQ(LightenColor(MakeColor(1, 2, 3), INT_MIN), MakeColor(0, 0, 0));
}
