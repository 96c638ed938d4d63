// The look-up's text search, run on each engine: the stored and the typed text are folded
// alike, so Arabic diacritics and tatweel never decide whether a name is found.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GeneralSearch.h"
#include "core/schema/DbSchema.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::core;

namespace {

class NameSearchTest : public test::BothEngines {
  protected:
    // The keys of the rows of the table whose Name holds the typed text, in key order.
    std::vector<std::int64_t> Found(const std::string& table, const std::string& typed) {
        auto r = conn().query("SELECT Item_id FROM " + table + " WHERE " +
                                  SearchCondition("Name_a") + " ORDER BY Item_id",
                              {db::Value(SearchPattern(typed))});
        std::vector<std::int64_t> keys;
        for (const auto& row : r.rows) keys.push_back(row[0].asInt());
        return keys;
    }
};

TEST_P(NameSearchTest, DiacriticsAndTatweelAreIgnoredOnBothSides) {
    struct Case {
        const char* stored;
        const char* typed;
        bool found;
    };
    const Case cases[] = {
        // Marks stored, typed plainly; and the other way round.
        {"السّعوديّة", "السعودية", true},
        {"السعودية", "السّعوديّة", true},
        {"مُحَمَّد", "محمد", true},
        {"محمد", "مُحَمَّد", true},
        {"شكرًا جزيلاً", "شكرا جزيلا", true},
        {"عُمَرْ", "عمر", true},
        {"كِتَابٌ", "كتاب", true},
        {"سَلامٍ", "سلام", true},
        {"الإمارات العربيّة المتحدّة", "الإمارات العربية المتّحدة", true},
        {"الإمارات العربيّة المتحدّة", "العربية", true},
        // Tatweel, stored or typed.
        {"فاطمـــة", "فاطمة", true},
        {"فاطمة", "فاطـمة", true},
        // The folds that were there before still hold with marks around them.
        {"عَبْد اللّه", "عبدالله", true},
        {"أَحْمَد", "احمد", true},
        {"Saudi Arabia", "saudi", true},
        // Letters still count: a different letter, and no folding that was never asked for.
        {"السعودية", "السودان", false},
        {"صربيا", "صربية", false},
        {"مصطفى", "مصطفي", false},
        {"مُحَمَّد", "محمود", false},
    };
    conn().execute("CREATE TABLE Names (Item_id INT, Name_a VARCHAR(60))");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
        conn().execute("DELETE FROM Names");
        conn().execute("INSERT INTO Names VALUES (1, ?)", {db::Value(std::string(c.stored))});
        EXPECT_EQ(Found("Names", c.typed),
                  c.found ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
    }
}

TEST_P(NameSearchTest, NationalitiesAreFoundAsTyped) {
    schema::CreateSchema(conn());
    struct Case {
        const char* typed;
        std::vector<std::int64_t> found;
    };
    const std::vector<Case> cases = {
        {"السعودية", {966}}, {"السّعوديّة", {966}},       {"الإمارات العربية المتحدة", {971}},
        {"صربيا", {381}},    {"المتحدة", {1, 44, 971}}, {"الروسي", {7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Found("LNational", c.typed), c.found) << c.typed;
    }
}

VELMORA_ON_BOTH_ENGINES(NameSearchTest);

}  // namespace
