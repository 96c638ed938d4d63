/*
 * Pins how text is made fit for a single log line: control characters come out as visible escapes
 * while Arabic and other letters pass unchanged, and an overlong value is cut and marked with
 * three dots.
 */
#include <gtest/gtest.h>

#include "platform/log.h"

namespace velmora {
namespace {

TEST(ServerLog, EveryControlCharacterIsEscaped) {
    struct Case {
        std::string text, logged;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"line\nforged 2026-01-01 admin logged in", "line\\nforged 2026-01-01 admin logged in"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2Jescape", "\\x1b[2Jescape"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85next", "c1\\u0085next"},
        {"a\\nb", "a\\\\nb"},
        {"عربي", "عربي"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(EscapeForLog(c.text), c.logged);
    }
}

TEST(ServerLog, ValuesFromOutsideAreCutOnACharacter) {
    EXPECT_EQ(LogValue("short"), "short");
    // 200 kept characters plus the three dots make 203.
    EXPECT_EQ(LogValue(std::string(5000, 'x')).size(), 203u);
    EXPECT_EQ(LogValue("abcdef", 4), "abcd...");
    // "ع" is two bytes: a cut inside it drops the whole character.
    EXPECT_EQ(LogValue("abعب", 3), "ab...");
    // The limit counts the text before escaping: a, the line feed and b fill the 3.
    EXPECT_EQ(LogValue("a\nb\nc", 3), "a\\nb...");
}

}  // namespace
}  // namespace velmora
