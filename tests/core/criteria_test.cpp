/*
 * Pins the exact texts made by the criteria, text-format and message helpers: SQL conditions from
 * typed numbers, dates, branches and vehicles, Arabic amounts and names, date texts and log lines.
 * The tests call free functions directly and need no database. Where a helper refuses its input, a
 * RecordingPresenter on the stack records what would have been a dialog, so a test can check both
 * the SilentAbort and the text shown.
 */
#include <gtest/gtest.h>

#include "core/Criteria.h"
#include "core/Messages.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

#include <fstream>
#include <thread>

using namespace velmora;
using namespace velmora::core;
using velmora::test::RecordingPresenter;

// The same string is carried through every call. A blank condition leaves it unchanged, and the
// first real one gets no joiner although the flag is true. No outer parentheses are added, so SQL,
// which binds And tighter than Or, reads the last text as A = 1 Or (B = 2 And C = 3).
TEST(Criteria, AddCriteriaJoinsParenthesisedConditions) {
    std::string c;
    AddCriteria("  ", c, true);
    EXPECT_EQ(c, "");
    AddCriteria("A = 1", c, true);
    EXPECT_EQ(c, "(A = 1)");
    AddCriteria("B = 2", c, false);
    EXPECT_EQ(c, "(A = 1) Or (B = 2)");
    AddCriteria("C = 3", c, true);
    EXPECT_EQ(c, "(A = 1) Or (B = 2) And (C = 3)");
}

TEST(Criteria, NumbersBecomeWholeNumbersOrAreRefused) {
    RecordingPresenter p;
    EXPECT_EQ(NumbersToCriteria("7", "F", false), "(F = 7)");
    // Commas and blanks both separate entries and a dash makes a range, so this text yields two
    // equalities and one Between, joined by Or.
    EXPECT_EQ(NumbersToCriteria("1,3 5-9", "Cust_id", false),
              "(Cust_id = 1) Or (Cust_id = 3) Or (Cust_id Between 5 And 9)");
    EXPECT_EQ(NumbersToCriteria(" 007 , ,12", "F", false), "(F = 7) Or (F = 12)");
    // One bad piece refuses the whole text. Clearing the recorded messages first lets the size
    // check prove that each refusal shows exactly one.
    for (const char* bad : {"", "  ", "1;DROP TABLE x", "1 or 1=1", "3-", "a-b", "1.5", "-5"}) {
        p.shown.clear();
        EXPECT_THROW(NumbersToCriteria(bad, "F", false), SilentAbort) << bad;
        ASSERT_EQ(p.shown.size(), 1u) << bad;
        EXPECT_EQ(p.shown[0].text, "No numbers.");
    }
    EXPECT_THROW(NumbersToCriteria("", "F", true), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "لاتوجد أرقام.");
}

TEST(Criteria, DatesAreReadDayFirstOrYearFirstNeverMisread) {
    RecordingPresenter p;
    // Dates become yyyymmdd integers, so 1/2/2020 is 1 February, 20200201. One date gives an
    // equality, two give a Between and three are refused.
    EXPECT_EQ(DatesToCriteria("1/2/2020   5/2/2020", "F", false), "F Between 20200201 And 20200205");
    EXPECT_EQ(DatesToCriteria("01-02-2020", "F", false), "F = 20200201");
    // An Arabic session shows dates year first; typed back they keep their meaning.
    EXPECT_EQ(DatesToCriteria("2020/02/05", "F", true), "F = 20200205");
    EXPECT_THROW(DatesToCriteria("1/1/2020 2/1/2020 3/1/2020", "F", false), SilentAbort);
    EXPECT_EQ(p.shown.back().text.rfind("Incorrect date range.", 0), 0u);
    EXPECT_THROW(DatesToCriteria(" ", "F", false), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "No date(s) enetered.");

    struct Case {
        const char* text;
        std::int32_t value;
    };
    // DateTextToInt does not throw on these texts: an unreadable part counts as zero. x/2/2020
    // gives 20200200, and 5.2 gives 205, month 2 and day 5 without a year. A result other than
    // zero is therefore no proof of a real date.
    const Case cases[] = {{"5/2/2020", 20200205}, {"2020/2/5", 20200205}, {"5\\2\\1441", 14410205},
                          {"5.2", 205},           {"x/2/2020", 20200200}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(DateTextToInt(c.text), c.value) << c.text;
}

TEST(Criteria, BranchAndVehicleConditions) {
    // The second argument is the wanted branch and the third the fallback when it is 0. A blank
    // alias drops the prefix together with its dot.
    EXPECT_EQ(BranchCriteria("C", 0, 4), "(C.Branch_id = 4)");
    EXPECT_EQ(BranchCriteria(" ", 7, 4), "(Branch_id = 7)");
    EXPECT_EQ(VehicleCriteria("123ABC", ""), "(Vehicle_id = '123ABC')");
    EXPECT_EQ(VehicleCriteria("O'Neil", "v"), "(v.Vehicle_id = 'O''Neil')");
}

TEST(Criteria, SafeSqlText) {
    struct Case {
        const char* text;
        bool safe;
    };
    // Sendai, an ordinary name, is refused, so a refusal does not prove that the text was SQL.
    // Doubling the quote first does not help: o''brien is refused too.
    const Case cases[] = {{"Sami", true},     {"Sendai", false},     {"admin'--", false},
                          {"a;b", false},     {"x@y.com", false},    {"SELECT", false},
                          {"محمد", true},     {"o''brien", false},   {"Ahmed 2", true}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeSQLText(c.text), c.safe) << c.text;
}

TEST(TextFormats, AmountToWordsAr) {
    struct Case {
        const char* amount;
        std::string words;
    };
    // The form of the currency word follows the last part of the number, not its size: 5 and 105
    // share one form, 11 and 25 another. The double blank after the teens belongs to the expected
    // text.
    const Case cases[] = {
        {"0.75", ""},
        {"1", "ريال واحد"},
        {"2", "ريالان"},
        {"5", "خمسة ريالات"},
        {"10", "عشرة ريالات"},
        {"11", "أحد عشر  ريالاً"},
        {"20", "عشرون ريالاً"},
        {"25", "خمسة وعشرون ريالاً"},
        {"105", "مائة وخمسة ريالات"},
        {"100", "مائة ريال"},
        {"1000", "ألف ريال"},
        {"2000", "ألفان ريال"},
        {"1005", "ألف وخمسة ريالات"},
        {"15000", "خمسة عشر  ألف ريالاً"},
        {"15005", "خمسة عشر  ألفاً وخمسة ريالات"},
        {"1000000", "مليون ريال"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AmountToWordsAr(db::Money::parseOrThrow(c.amount)), c.words) << c.amount;
    }
    // A negative amount and 10^12 both throw, while 999999999999.99, one cent below that limit,
    // still passes.
    EXPECT_THROW(AmountToWordsAr(db::Money::fromInt(-5)), std::out_of_range);
    EXPECT_THROW(AmountToWordsAr(db::Money::fromInt(1'000'000'000'000LL)), std::out_of_range);
    EXPECT_NO_THROW(AmountToWordsAr(db::Money::parseOrThrow("999999999999.99")));
}

TEST(TextFormats, ArabicNamesAndLetters) {
    // Folding makes different spellings of a name equal: alef loses its hamza or madda, final ta
    // marbuta becomes ha, runs of blanks shrink to one, and عبد joins the الله after it.
    EXPECT_EQ(NormalizeArabicName("  عبد الله   أحمد "), "عبدالله احمد");
    EXPECT_EQ(NormalizeArabicName("فاطمـة آل إبراهيم"), "فاطمه ال ابراهيم");
    EXPECT_EQ(NormalizeArabicName("   "), "");
    // Tashkeel and tatweel are removed before the other folds look at the letters.
    EXPECT_EQ(NormalizeArabicName("السَّعُودِيَّةُ"), "السعوديه");
    EXPECT_EQ(NormalizeArabicName("عَبْـد اللّه"), "عبدالله");
    EXPECT_FALSE(HasArabicAnsiChars("Latin only é"));
    EXPECT_TRUE(HasArabicAnsiChars("x م"));
    // The multiplication sign is reported although it is no letter, so a true result does not
    // prove Arabic text.
    EXPECT_TRUE(HasArabicAnsiChars("2×3"));
    EXPECT_FALSE(HasArabicAnsiChars("٣"));  // Arabic-Indic digit: not in the letter range
}

TEST(TextFormats, DateTexts) {
    EXPECT_EQ(IntDateToDisplayStr(0, false), "");
    EXPECT_EQ(IntDateToDisplayStr(20200205, false), "05/02/2020");
    EXPECT_EQ(IntDateToDisplayStr(20200205, true, '-'), "2020-02-05");
    EXPECT_EQ(IntDateToStrBi(14410205, true), "1441/02/05");
    EXPECT_EQ(IntToStrZero(2, 7), "07");
    EXPECT_EQ(IntDateToStrDash(20200205), "05-02-2020");
    EXPECT_EQ(LongDateText(20200205, true, false), "Wed. 5 February, 2020");
    // With the weekday switched off, the blank that would follow it stays, so the text starts with
    // a space.
    EXPECT_EQ(LongDateText(20200205, false, true), " 5 فبراير, 2020");
    // A Hijri date: Hijri month names, weekday of its Gregorian twin.
    auto hijri = LongDateText(14410310, true, false);
    EXPECT_NE(hijri.find(" 10 Rabei 1st, 1441"), std::string::npos) << hijri;
    EXPECT_EQ(hijri.rfind("Thu.", 0), 0u) << hijri;
    EXPECT_EQ(IntToStrZero(18, 7), "07");
    EXPECT_EQ(IntToStrZero(2, 4567), "4567");
}

TEST(Messages, BiTextAndAbortsFollowTheSessionLanguage) {
    {
        RecordingPresenter ar(true);
        EXPECT_EQ(BiText("عربي", "English"), "عربي");
        EXPECT_THROW(ShowMessageAbortBi("You do not have permission to do this task"), SilentAbort);
        EXPECT_EQ(ar.shown.back().text, "ليس لديك الصلاحية لعمل هذه الوظيفة");
        // A message without an Arabic form is shown as it was given, even in an Arabic session.
        EXPECT_THROW(ShowMessageAbortBi("Something else"), SilentAbort);
        EXPECT_EQ(ar.shown.back().text, "Something else");
        EXPECT_THROW(ShowInfoAbort("done"), SilentAbort);
        EXPECT_EQ(ar.shown.back().icon, ui::DialogIcon::Information);
    }
    RecordingPresenter en(false);
    EXPECT_EQ(BiText("عربي", "English"), "English");
    EXPECT_THROW(ShowMessageAbortBi("You do not have permission to do this task"), SilentAbort);
    EXPECT_EQ(en.shown.back().text, "You do not have permission to do this task");
    EXPECT_EQ(en.shown.back().icon, ui::DialogIcon::Error);
}

TEST(Messages, AppLogLinesAreWholeAndFailuresSilent) {
    velmora::test::TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads write 200 lines each, 1600 in all. A torn or mixed line fails the shape
        // check below, a lost one the count.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) WriteAppLog(dir.path(), "line " + std::to_string(t));
        });
    }
    for (auto& th : threads) th.join();
    std::ifstream in(dir / kAppLogFileName);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // getline strips only the line feed, so a whole line is "line ", one digit and the
        // carriage return: 5 + 1 + 1 = 7 characters.
        EXPECT_TRUE(line.size() == 7 && line.rfind("line ", 0) == 0 && line.back() == '\r') << line;
    }
    EXPECT_EQ(count, 1600);
    WriteAppLog(dir / "missing" / "folder", "lost");  // no throw
    EXPECT_EQ(EscapeForLog("bob\r\nLogin: Emp ID: admin"), "bob\\x0D\\x0ALogin: Emp ID: admin");
}
