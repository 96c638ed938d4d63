/*
 * Checks how text is made fit for a log: EscapeLogText writes control characters and Unicode line
 * separators as visible escapes and keeps the rest, while LogValue also cuts long values and marks
 * the cut with three dots.
 */
#include <gtest/gtest.h>

#include "platform/log.h"

namespace velmora {
namespace {

TEST(LogText, EveryControlCharacterIsEscapedAndTheRestKept) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"line breaks", "a\r\nb\nc\rd", "a\\x0D\\x0Ab\\x0Ac\\x0Dd"},
        {"tab, escape, NUL, DEL", std::string("t\tx\x1b[31m\0z\x7f", 11),
         "t\\x09x\\x1B[31m\\x00z\\x7F"},
        {"next line and C1", "a\xC2\x85" "b\xC2\x9F", "a\\u0085b\\u009F"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"Arabic, accents and symbols stay", "محمد é € \\n", "محمد é € \\n"},
        {"a cut sequence at the end stays", "a\xC2", "a\xC2"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeLogText(c.in), c.out) << c.what;
}

TEST(LogText, ValuesFromOutsideAreCutOnACharacter) {
    EXPECT_EQ(LogValue("short"), "short");
    // The default limit is 200 bytes, and the dots make 203.
    EXPECT_EQ(LogValue(std::string(5000, 'x')).size(), 203u);
    EXPECT_EQ(LogValue("abcdef", 4), "abcd...");
    // "ع" is two bytes: a cut inside it drops the whole character.
    EXPECT_EQ(LogValue("abعب", 3), "ab...");
    // The limit counts input bytes, not escaped ones: a, the line feed and b use up the three, and
    // the escape then lengthens the result.
    EXPECT_EQ(LogValue("a\nb\nc", 3), "a\\x0Ab...");
}

}  // namespace
}  // namespace velmora
