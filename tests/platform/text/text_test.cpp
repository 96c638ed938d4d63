/*
 * Checks the text helpers with literal input and expected output: conversion between UTF-8, UTF-16
 * and Windows-1256, ASCII-only case handling, trimming, and the test for plain identifiers.
 * Conversions throw EncodingError on bad input by default and substitute a character when asked to
 * replace. Round trips are checked in both directions, so a mistake shared by the two converters
 * would still show against the literals. The closing test repeats conversions from several threads
 * to show that they do not disturb each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/cp1256.h"
#include "platform/text/utf8.h"

using namespace velmora::text;

TEST(Utf8, ToUtf16AndBack) {
    // Characters above U+FFFF need a surrogate pair: the emoji is one code point but two UTF-16
    // units, D83D and DE00.
    struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"مرحبا", u"\u0645\u0631\u062D\u0628\u0627"},
        {"😀x", u"\xD83D\xDE00x"},
        {"\U0010FFFF", u"\xDBFF\xDFFF"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf8, InvalidInputThrowsOrIsReplaced) {
    // Bad continuation, overlong, encoded surrogate, beyond U+10FFFF, truncated.
    for (std::string bad :
         {"a\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        EXPECT_THROW(Utf8ToUtf16(bad), EncodingError) << bad;
        EXPECT_FALSE(IsValidUtf8(bad));
        auto replaced = Utf8ToUtf16(bad, OnInvalid::Replace);
        // Only the presence of U+FFFD is checked, not how many stand in for one bad sequence.
        EXPECT_NE(replaced.find(u'\xFFFD'), std::u16string::npos);
    }
    EXPECT_TRUE(IsValidUtf8("مرحبا 😀"));
    EXPECT_THROW(Utf16ToUtf8(u"a\xD800"), EncodingError);
    EXPECT_THROW(Utf16ToUtf8(u"\xDC00\xD800"), EncodingError);  // pair in the wrong order
    // EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800", OnInvalid::Replace), "a\xEF\xBF\xBD");

    std::string s = "\xC3\x28";
    std::size_t pos = 0;
    EXPECT_EQ(NextCodePoint(s, pos), kReplacementChar);
    // Only the bad lead byte is consumed. The parenthesis after it is valid by itself and must
    // come out as the next character.
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(NextCodePoint(s, pos), U'(');
}

TEST(Utf8, CaseInsensitiveCompareAndTrim) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase("Port", "PORT"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("Port", "Ports"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("É", "é"));  // only ASCII letters fold
    EXPECT_TRUE(EqualsIgnoreAsciiCase("لغة", "لغة"));
    EXPECT_LT(CompareIgnoreAsciiCase("abc", "ABD"), 0);
    EXPECT_GT(CompareIgnoreAsciiCase("b", "A"), 0);
    // When one text is a prefix of the other, the shorter sorts first.
    EXPECT_LT(CompareIgnoreAsciiCase("ab", "AB c"), 0);
    EXPECT_EQ(CompareIgnoreAsciiCase("Data Sources", "DATA sources"), 0);
    EXPECT_EQ(ToUpperAscii("abc مرحبا"), "ABC مرحبا");
    EXPECT_EQ(ToLowerAscii("ABC"), "abc");

    EXPECT_EQ(Trim("  a b \r\n"), "a b");
    EXPECT_EQ(Trim("\t"), "");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_EQ(Trim(" مرحبا "), "مرحبا");
}

// Names that are written into SQL or a template as they are: a name that passes can
// never close a quote, start a comment or reach another schema.
TEST(Identifier, OnlyPlainAsciiNamesPass) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"Cust_id", true},
        {"_hidden", true},
        {"a", true},
        {"Name2", true},
        {"", false},
        {"2Name", false},
        {"Cust id", false},
        {" Cust_id", false},
        {"Cust_id'", false},
        {"\"Cust_id\"", false},
        {"Cust_id;DROP", false},
        {"Cust_id--", false},
        {"public.Customers", false},
        {"اسم", false},
        {"Name_\xD8\xA7", false},  // an Arabic letter after plain ones
        {"caf\xC3\xA9", false},
        {"Cust-id", false},
        {"Cust_id\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainIdentifier(c.name), c.plain) << c.name;
    }
    // The length is given because a C string would end at the NUL and pass as the plain name "ab".
    EXPECT_FALSE(IsPlainIdentifier(std::string_view("ab\0c", 4)));
}

TEST(Cp1256, ArabicBothWays) {
    // One byte stands for each character, Arabic comma and question mark included. The euro case
    // splits its literal because a hex escape would otherwise take the 5 as one more digit.
    struct {
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {"مرحبا", "\xE3\xD1\xCD\xC8\xC7"},
        {"فاتورة 12، رقم؟", "\xDD\xC7\xCA\xE6\xD1\xC9 12\xA1 \xD1\xDE\xE3\xBF"},
        {"Invoice €5",
         "Invoice \x80"
         "5"},
        {"پ", "\x81"},
        {"", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1256(c.utf8), c.bytes) << c.utf8;
        EXPECT_EQ(Cp1256ToUtf8(c.bytes), c.utf8) << c.utf8;
    }

    // Every byte has a character, and converting it back gives the byte again.
    std::string all;
    // The int counter can reach 256 and end the loop; the string also holds byte 0, so lengths
    // must be honoured throughout.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    auto utf8 = Cp1256ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToCp1256(utf8), all);
}

TEST(Cp1256, UnconvertibleTextIsAnErrorUnlessReplaced) {
    try {
        Utf8ToCp1256("عميل 中 x");
        // Reached only when nothing was thrown, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE() << "converted";
    } catch (const EncodingError& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find("U+4E2D"), std::string::npos) << msg;
        // The offset counts UTF-8 bytes: four Arabic letters of two bytes each and one space put
        // the Chinese character at 8 + 1 = 9.
        EXPECT_NE(msg.find("offset 9"), std::string::npos) << msg;
    }
    EXPECT_EQ(Utf8ToCp1256("عميل 中 x", OnInvalid::Replace), "\xDA\xE3\xED\xE1 ? x");
    // The emoji takes four bytes in UTF-8 but gets one substitute, since replacement goes by
    // character.
    EXPECT_EQ(Utf8ToCp1256("a😀b", OnInvalid::Replace, '_'), "a_b");

    try {
        Utf8ToCp1256("ab\xC3");
        ADD_FAILURE() << "converted";
    } catch (const EncodingError& e) {
        // The lead byte at offset 2 has no continuation. This message names malformed input,
        // unlike the one above for a valid character the code page lacks.
        EXPECT_NE(std::string(e.what()).find("invalid UTF-8 at offset 2"), std::string::npos);
    }
    EXPECT_EQ(Utf8ToCp1256("a\xFF"
                           "b",
                           OnInvalid::Replace),
              "a?b");
    // The error does not spoil the next conversion on the same thread.
    EXPECT_EQ(Utf8ToCp1256("م"), "\xE3");
}

TEST(Cp1256, ConvertsFromManyThreadsAtOnce) {
    const std::string text = "العقد رقم 1445 للعميل محمد، Contract";
    // Made before any thread starts, so every thread compares with a single-threaded result.
    const std::string bytes = Utf8ToCp1256(text);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // A thread counts in its own slot, and the slots are read after all joins.
                if (Utf8ToCp1256(text) != bytes || Cp1256ToUtf8(bytes) != text) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}
