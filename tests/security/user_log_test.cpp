/*
 * Drives the user log screen through a headless page: searching by date, showing rows, clearing a
 * range, printing, and the rights each of these needs. The fixture stores log rows for three
 * users, Open starts an admin session and shows the clerk's log, and Pick sets a date through the
 * calendar popup. Shown reads what the grid displays and Stored what the database holds, so a test
 * can compare the two after a clear. Several tests change a right or make a statement fail while
 * the screen is open, then check that secLog is unchanged.
 */
#include "security/UserLog.h"

#include <gtest/gtest.h>

#include "core/Calendar.h"
#include "core/MainModule.h"
#include "core/UserActionLog.h"
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/failing_connection.h"
#include "support/module_harness.h"
#include "support/pdf_tools.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

using test::ModuleHarness;

constexpr const char* kForm = "UserLog";
constexpr const char* kRange = "AskForRangeF";
constexpr const char* kCalendar = "TUniFormCalendar";

// The clerk (3) has five rows around the end of January 2024; the admin (2) and a user who
// is gone (9) have one each on a day inside them.
class UserLogTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
            "(1, 0, 'admins', 63), (2, 1, 'admin', 63), (3, 1, 'clerk', 0)");
        // Dates are stored as the number yyyymmdd and times as hhmmss without a leading zero, so
        // 80000 is 08:00:00 and 91530 is 09:15:30. The clerk's rows lie just before, on, inside
        // and just after the range 20240131 to 20240205, which shows whether the ends are
        // included.
        conn().execute(
            "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
            "(20240130, 100000, 3, 1, 'before'), (20240131, 80000, 3, 1, 'first day'), "
            "(20240201, 91530, 3, 1, 'inside'), (20240205, 70000, 3, 1, 'last day'), "
            "(20240206, 10000, 3, 1, 'after'), (20240201, 90000, 2, 1, 'the admin'), "
            "(20240201, 90000, 9, 1, 'gone user')");
        // Built here and not as a plain member, so a skipped test creates no harness and h stays
        // null.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void TearDown() override {
        // The harness goes before the base fixture tears down.
        h.reset();
        ScreenTest::TearDown();
    }

    // The admin's session with the log of the clerk open (when it may open).
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language, bool mayView = true,
                                               std::vector<test::TestRight> rights = {}) {
        // The user is set before the page is made, so the new session starts as the admin with the
        // rights given.
        h->user = test::TestUser{.id = 2, .name = "admin", .rights = std::move(rights)};
        auto page = h->Page(language);
        // The personal right to view logs is set on the session's module, apart from the screen
        // rights above. It has to be in place before ShowUserLog runs in the next step, whose
        // messages are kept in told.
        h->Run(*page,
               [mayView] { core::UniMainModule().UserInfo.secUser.CanViewUserLog = mayView; });
        told = h->Run(*page, [] { ShowUserLog(3); });
        return page;
    }
    static TUserLog* Form(http::HeadlessDriver& page) {
        // Gives null when the log screen is not open.
        return ModuleHarness::Module(page).Session().FindForm<TUserLog>();
    }
    // Picks a date in the calendar that a "..." button of the form opens.
    static void Pick(http::HeadlessDriver& page, const char* form, const char* button,
                     std::int32_t day) {
        page.Click(form, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        // Splits the number into its parts: 20240205 % 100 is 5, 20240205 / 100 % 100 is 2, and
        // 20240205 / 10000 is 2024. They are typed without leading zeros.
        for (auto [edit, text] : {std::pair{"edDay", std::to_string(day % 100)},
                                  {"edMonth", std::to_string(day / 100 % 100)},
                                  {"edYear", std::to_string(day / 10000)}}) {
            page.Type(kCalendar, edit, text);
            // Typing is followed by the change event, as a browser would send it when the box is
            // edited.
            page.Fire(kCalendar, edit, "change");
        }
        page.Click(kCalendar, "btnOK");
    }
    // The grid columns are date, time and remark, so the default column 2 gives the remarks.
    static std::vector<std::string> Shown(http::HeadlessDriver& page, std::size_t column = 2) {
        std::vector<std::string> out;
        auto* form = Form(page);
        for (std::size_t r = 0; r < form->grdLog.RowCount(); ++r)
            out.push_back(form->grdLog.Row(r)[column]);
        return out;
    }
    // Reads past the screen, straight from the table, with the newest row last; the clearing test
    // relies on that order to find the row of the clear.
    std::vector<std::string> Stored(int user) {
        std::vector<std::string> out;
        auto rows = conn().query(
            "SELECT OP_Remarks FROM secLog WHERE User_id = ? ORDER BY Log_date, Log_time", {user});
        for (auto& r : rows.rows) out.push_back(r[0].asText());
        return out;
    }

    std::unique_ptr<ModuleHarness> h;
    std::vector<std::string> told;
};

TEST_P(UserLogTest, SearchTakesTheDatesSet) {
    struct Case {
        const char* what;
        std::int32_t from, to;  // picked in the calendar; 0 none
        bool clearFrom;         // Backspace in the From box after the pick
        std::vector<std::string> remarks;
    };
    const Case cases[] = {
        {"no dates", 0, 0, false, {"before", "first day", "inside", "last day", "after"}},
        {"only From", 20240201, 0, false, {"inside", "last day", "after"}},
        {"only To", 0, 20240131, false, {"before", "first day"}},
        {"both, ends included", 20240131, 20240205, false, {"first day", "inside", "last day"}},
        {"From cleared again", 20240201, 20240131, true, {"before", "first day"}},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // A new page for each case, so dates picked in one do not limit the search of the
            // next.
            auto page = Open(language);
            ASSERT_NE(Form(*page), nullptr);
            EXPECT_EQ(Form(*page)->grdLog.RowCount(), 0u) << "empty until Search";
            EXPECT_EQ(page->Text(kForm, "lblUserName"), "clerk");
            if (c.from) Pick(*page, kForm, "btnDateFrom", c.from);
            if (c.to) Pick(*page, kForm, "BtnDateTo", c.to);
            // On this form the box holds the plain number, such as 20240131; the dialog for
            // clearing shows a formatted date instead.
            EXPECT_EQ(page->Text(kForm, "xDateTo"), c.to ? std::to_string(c.to) : "");
            if (c.clearFrom) {
                // The change event without any typing is enough to empty the box, and the search
                // then has no lower end.
                page->Fire(kForm, "xDateFrom", "change");
                EXPECT_EQ(page->Text(kForm, "xDateFrom"), "");
            }
            page->Click(kForm, "btnSearch");
            EXPECT_EQ(Shown(*page), c.remarks);
        }
    }
}

TEST_P(UserLogTest, RowsShowDateByDirectionAndTimeToTheSecond) {
    // Both texts are 1 February 2024, day first in English and year first in Arabic.
    for (auto [language, date] :
         {std::pair{test::English, "01/02/2024"}, std::pair{test::Arabic, "2024/02/01"}}) {
        auto page = Open(language);
        // The same day at both ends selects that whole day. The admin and user 9 have rows on it
        // too, so a single result also shows that other users' rows stay out.
        Pick(*page, kForm, "btnDateFrom", 20240201);
        Pick(*page, kForm, "BtnDateTo", 20240201);
        page->Click(kForm, "btnSearch");
        ASSERT_EQ(Form(*page)->grdLog.RowCount(), 1u);
        EXPECT_EQ(Form(*page)->grdLog.Row(0),
                  (std::vector<std::string>{date, "09:15:30", "inside"}));
    }
}

TEST_P(UserLogTest, OpeningAndSearchingNeedTheRightToViewLogs) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language, false);
        EXPECT_FALSE(page->HasForm(kForm));
        EXPECT_EQ(told, std::vector<std::string>{test::PermissionRefusal(language)});

        // The personal right is present this time, but the first flag of the User_Log screen right
        // is off, and that alone keeps the form closed.
        page = Open(language, true, {{"User_Log", false, true, true, true}});
        EXPECT_FALSE(page->HasForm(kForm));

        // Taken away while the screen is open: the next search is refused.
        page = Open(language);
        // The right is changed in the session behind an open form, so the refusal shows that it is
        // read again at the search and not just at opening.
        ModuleHarness::Module(*page).UserInfo.secUser.CanViewUserLog = false;
        page->Click(kForm, "btnSearch");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(Form(*page)->grdLog.RowCount(), 0u);
    }
}

TEST_P(UserLogTest, ClearingTakesOnlyTheUsersRangeAndRefreshes) {
    const auto admin = Stored(2);
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        auto page = Open(language);
        // Fills the list without date limits, so that the refresh after the clear can be seen to
        // drop rows.
        page->Click(kForm, "btnSearch");
        page->Click(kForm, "btnClearLog");
        ASSERT_TRUE(page->HasForm(kRange));
        const std::int32_t today = core::TodayIntDate();
        // Adding 100 and cutting the first digit pads to two places: 5 becomes 105 and then 05,
        // while 31 becomes 131 and then 31.
        const std::string day = std::to_string(today % 100 + 100).substr(1),
                          month = std::to_string(today / 100 % 100 + 100).substr(1),
                          year = std::to_string(today / 10000);
        const std::string shown = language == test::Arabic ? year + "/" + month + "/" + day
                                                           : day + "/" + month + "/" + year;
        // Both boxes of the dialog start at today, written in the order of the session's language.
        EXPECT_EQ(page->Text(kRange, "xDateFrom"), shown);
        EXPECT_EQ(page->Text(kRange, "xDateTo"), shown);

        Pick(*page, kRange, "btnDateFrom", 20240131);
        Pick(*page, kRange, "BtnDateTo", 20240205);
        EXPECT_EQ(page->Text(kRange, "xDateFrom"),
                  language == test::Arabic ? "2024/01/31" : "31/01/2024");
        page->Click(kRange, "btnOk");
        EXPECT_FALSE(page->HasForm(kRange));
        // Both ends belong to the range: the rows of 31 January, 1 February and 5 February go, and
        // the ones a day outside on either side stay.
        EXPECT_EQ(Stored(3), (std::vector<std::string>{"before", "after"}));
        EXPECT_EQ(Shown(*page), (std::vector<std::string>{"before", "after"}));
        EXPECT_EQ(Stored(9), std::vector<std::string>{"gone user"});
        // The admin's own rows stay; the clear is the newest of them.
        auto now = Stored(2);
        // Counts against the rows read before the loop, so the log row of the first language must
        // be gone before the second one gets here.
        ASSERT_EQ(now.size(), admin.size() + 1);
        EXPECT_EQ(now.back(), "Log of user 3 cleared from 20240131 to 20240205, 3 rows");
        // Puts the table back for the next language: the row written by the clear is removed and
        // the clerk's three deleted rows are stored again.
        conn().execute("DELETE FROM secLog WHERE Sec_ID = 8");
        conn().execute(
            "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES "
            "(20240131, 80000, 3, 1, 'first day'), (20240201, 91530, 3, 1, 'inside'), "
            "(20240205, 70000, 3, 1, 'last day')");
    }
}

TEST_P(UserLogTest, RefusedOrCancelledClearsDeleteNothing) {
    // Taken once for both languages, since nothing in this test may change the log.
    const auto before = h->Snapshot({"secLog"});
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        // A reversed range is refused; the dialog stays for a correction, then is cancelled.
        auto page = Open(language);
        page->Click(kForm, "btnClearLog");
        Pick(*page, kRange, "btnDateFrom", 20240205);
        Pick(*page, kRange, "BtnDateTo", 20240131);
        // Empties the message list first, so that the one message counted below comes from
        // pressing OK.
        page->TakeMessages();
        page->Click(kRange, "btnOk");
        EXPECT_EQ(page->TakeMessages().size(), 1u);
        EXPECT_TRUE(page->HasForm(kRange));
        page->Click(kRange, "btnCancel");
        EXPECT_FALSE(page->HasForm(kRange));
        // Escape (the dialog's close) is a cancel too.
        page->Click(kForm, "btnClearLog");
        page->CloseForm(kRange);
        EXPECT_FALSE(page->HasForm(kRange));
        page->Click(kForm, "btnOk");
        EXPECT_FALSE(page->HasForm(kForm));

        // No right to delete: no dialog.
        page = Open(language, true, {{"User_Log", true, true, true, false}});
        page->Click(kForm, "btnClearLog");
        EXPECT_FALSE(page->HasForm(kRange));
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});

        // The right to view logs goes while the dialog is open.
        page = Open(language);
        page->Click(kForm, "btnClearLog");
        // The dialog was opened with the right in place, so the refusal has to come from a check
        // made when OK is pressed.
        ModuleHarness::Module(*page).UserInfo.secUser.CanViewUserLog = false;
        page->Click(kRange, "btnOk");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        // One comparison covers every way tried above: reversed range, cancel, close, missing
        // right and withdrawn right.
        EXPECT_EQ(h->Snapshot({"secLog"}), before);
    }
}

// The delete, the search for the clear's second and its row are one transaction.
TEST_P(UserLogTest, AClearThatFailsAtAnyStatementDeletesNothing) {
    auto& faults = h->Faults();
    auto page = Open(test::English);
    const auto before = h->Snapshot({"secLog"});
    // The three steps are the delete, the search for the clear's second and the insert of its log
    // row. Another statement in the transaction would need a higher bound here.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        page->Click(kForm, "btnClearLog");
        Pick(*page, kRange, "btnDateFrom", 20240131);
        Pick(*page, kRange, "BtnDateTo", 20240205);
        // Set after the dates are picked, so that counting starts with what OK sends to the
        // database.
        faults.FailAt(step);
        page->Click(kRange, "btnOk");
        // Shows that the step was reached; otherwise an unchanged table would prove nothing.
        EXPECT_TRUE(faults.Fired());
        // Turns the fault off before the snapshot and the next round use the database.
        faults.FailAt(0);
        EXPECT_EQ(page->TakeMessages().size(), 1u);
        EXPECT_EQ(h->Snapshot({"secLog"}), before);
    }
}

TEST_P(UserLogTest, PrintsTheListInTheSessionLanguage) {
    // The expected texts have no spaces because the printed text is squeezed before the search:
    // first day is looked for as firstday.
    struct Case {
        test::Language language;
        std::vector<std::string> texts;
    };
    // The printout writes the date day first in both languages, unlike the grid, which puts the
    // year first in Arabic. The range picked below holds three of the clerk's rows, hence Rows:3.
    const Case cases[] = {
        {test::English,
         {"UserLog", "UserName:clerk", "31/01/2024", "08:00:00", "firstday", "Rows:3"}},
        {test::Arabic, {"سجلمستخدم", "clerk", "31/01/2024", "08:00:00", "firstday"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language == test::Arabic ? "ar" : "en");
        auto page = Open(c.language);
        // Printing needs the report templates, so they are installed for this page before the
        // print button is pressed.
        test::InstallReportTemplates(*page);
        Pick(*page, kForm, "btnDateFrom", 20240131);
        Pick(*page, kForm, "BtnDateTo", 20240205);
        page->Click(kForm, "btnSearch");
        page->Click(kForm, "btnPRint");
        ASSERT_EQ(test::PrintedCount(*page), 1);
        const std::string text = test::Squeezed(test::LastPrintedText(*page));
        for (const auto& t : c.texts)
            EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
        // The row of 30 January lies outside the search, so its remark must be missing: the print
        // follows the range and not the user's whole log.
        EXPECT_EQ(text.find("before"), std::string::npos);
    }
}

VELMORA_ON_BOTH_ENGINES(UserLogTest);

}  // namespace
}  // namespace velmora::security
