// Text searches and name order, run on each engine: the database's FoldText and SortText
// must give what the C++ fold gives, whatever the engine, locale or collation.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/Criteria.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::core;

namespace {

class TextSearchTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or fatal failure in the base setup merely returns from it, so both are checked
        // before conn() is used.
        if (IsSkipped() || HasFailure()) return;
        conn().execute("CREATE TABLE Names (Id INTEGER PRIMARY KEY, Name VARCHAR(60))");
    }
    void Insert(const std::vector<std::string>& names) {
        // Ids restart at 1 on each call, so a second Insert in one test would clash with the
        // primary key.
        int id = 0;
        for (const auto& n : names) {
            conn().execute("INSERT INTO Names VALUES (?, ?)", {db::Value(++id), db::Value(n)});
        }
    }
    // WhereSql() is joined straight onto the table name, so it has to bring its own WHERE and
    // leading space. A set fits because the query asks for no order.
    std::set<std::string> Found(const Condition& c) {
        std::set<std::string> out;
        for (auto& r : conn().query("SELECT Name FROM Names" + c.WhereSql(), c.Params()).rows) {
            out.insert(r[0].asText());
        }
        return out;
    }
};

TEST_P(TextSearchTest, TheDatabaseFoldsAsTheProgramDoes) {
    const std::vector<std::string> texts = {
        "  Ahmed   Ali ", "\tTabbed\t\tName\t",
        "عَبْد  اللّه",      "عبد الرحمن",
        "فاطمـــة",       "أحمد إبراهيم آمنة",
        "O'Neil",         "MIXED Case 123",
        "ÉCOLE Ä",  // only ASCII letters are lowered
        "100%_!",         "",
        "\x01start",
    };
    for (const auto& t : texts) {
        auto r = conn().query("SELECT FoldText(?)", {db::Value(t)});
        EXPECT_EQ(r.scalar().asText(), FoldText(t)) << "[" << t << "]";
    }
    // NULL must stay NULL and not become the empty text, which is tested as an entry of its own
    // above.
    EXPECT_TRUE(conn().query("SELECT FoldText(NULL)").scalar().isNull());
}

TEST_P(TextSearchTest, StartsWithAndContainsMatchFoldedTextOnly) {
    // Names come in near pairs: were % taken as a wildcard, typing 100% would also find 1000
    // Nights, and A_ would also find AxB.
    Insert({"Ahmed Ali", "ahmad", "أحمد سالم", "احمد", "محمد", "O'Neil", "100% Cotton",
            "1000 Nights", "A_B", "AxB", "50!%", "50!x", "عبد الله"});
    struct Case {
        const char* typed;
        bool contains;
        std::set<std::string> found;
    };
    // Ahm finds both spellings, while AHMED differs from ahmad at the fourth letter. The Arabic
    // name typed without its space must find the one stored with it.
    const Case cases[] = {
        {"Ahm", false, {"Ahmed Ali", "ahmad"}},
        {"AHMED", false, {"Ahmed Ali"}},
        {"  ahmed  ", false, {"Ahmed Ali"}},
        // Another form of the first letter, typed or stored.
        {"احمد", false, {"أحمد سالم", "احمد"}},
        {"أحمد", false, {"أحمد سالم", "احمد"}},
        {"عبدالله", false, {"عبد الله"}},
        {"O'Neil", false, {"O'Neil"}},
        // The signs of a pattern typed by the user match only themselves.
        {"100%", false, {"100% Cotton"}},
        {"A_", false, {"A_B"}},
        {"50!%", false, {"50!%"}},
        {"50!", false, {"50!%", "50!x"}},
        {"med", true, {"Ahmed Ali"}},
        {"حمد", true, {"أحمد سالم", "احمد", "محمد"}},
        {"%", true, {"100% Cotton", "50!%"}},
        {"_", true, {"A_B"}},
    };
    for (const auto& c : cases) {
        auto cond = c.contains ? TextContains("Name", c.typed) : TextStartsWith("Name", c.typed);
        EXPECT_EQ(Found(cond), c.found) << c.typed;
    }
    // Blank text leaves the condition empty instead of making a pattern that every name would
    // match.
    EXPECT_TRUE(TextStartsWith("Name", "   ").Empty());
    EXPECT_TRUE(TextContains("Name", "").Empty());
}

// Alef forms count as one letter, so the second letter decides among the first three Arabic names.
// The space in عبد الله is ignored too: if it counted, that name would come before عبدالرحمن.
TEST_P(TextSearchTest, NamesSortInArabicOrderWhateverTheCollation) {
    // In the order expected; stored in another.
    const std::vector<std::string> ordered = {
        "adam", "Zed",  "إبراهيم", "آدم",       "أمل",      "بدر",  "تامر", "ثابت", "جميل",
        "حسن",  "خالد", "داود",    "ذكي",       "رامي",     "زياد", "سالم", "شادي", "صالح",
        "ضياء", "طارق", "ظافر",    "عبدالرحمن", "عبد الله", "عمر",  "غسان", "فهد",  "قاسم",
        "كريم", "لؤي",  "محمد",    "نادر",      "هشام",     "وليد", "ياسر"};
    std::vector<std::string> stored = ordered;
    std::reverse(stored.begin(), stored.end());
    // Id 1 goes to عبد الله and Id 2 to عبدالرحمن, so equal sort keys for these two would fall
    // back on Id and show them the wrong way round.
    std::rotate(stored.begin(), stored.begin() + 11, stored.end());
    Insert(stored);
    std::vector<std::string> got;
    for (auto& r : conn().query("SELECT Name FROM Names ORDER BY SortText(Name), Id").rows) {
        got.push_back(r[0].asText());
    }
    EXPECT_EQ(got, ordered);
}

VELMORA_ON_BOTH_ENGINES(TextSearchTest);

}  // namespace
