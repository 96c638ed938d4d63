/*
 * Tests the contract export from its query up to the printed PDF. The first fixture seeds one
 * fixed set of contracts through the test connection, then builds filters, turns them into a query
 * and compares the contract numbers and amounts that come back. The second fixture inherits that
 * seed and drives the same filters through a headless page, reading the result from the PDF the
 * viewer shows. Expected lists and totals are worked out from the seeded rows, so a change to the
 * seed means reworking them too. A separate test checks the day count without a database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FieldValues.h"
#include "library/R27_Dates.h"
#include "platform/http/headless_driver.h"
#include "reports/RepExportToExcel.h"
#include "reports/printout_run.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/pdf_tools.h"
#include "support/screen_test.h"

namespace velmora::reports {
namespace {

using test::ModuleHarness;
using Keys = std::vector<std::string>;

constexpr const char* kForm = TRepExportToExcel::kFormName;

// The range 2024-03-01 .. 2024-03-10 against contracts of branch 1:
//   1 out 02-25, back 03-05, ended        2 out 02-25, back 03-15, ended
//   3 out 03-01 (first day), open         4 out 03-10 (last day), open
//   5 out 02-20, back 03-01, ended        6 out 03-11, open
//   7 out 03-05, deleted                  8 out 03-05 on branch 2's vehicle, ended
class ExportContractsTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A return inside the base SetUp only leaves that function, so a skip or failure there has
        // to be checked here before rows are written.
        if (IsSkipped() || HasFailure()) return;
        Seed();
    }

    void row(const char* table, std::map<std::string, db::Value> values) {
        test::InsertModelRow(conn(), table, values);
    }
    // Amounts come in as text, so a value such as 300.10 never passes through binary floating
    // point on its way into a row or an expectation.
    static db::Money money(const char* text) { return db::Money::parseOrThrow(text); }

    void Seed() {
        row("Branches", {{"Branch_id", 1}, {"Name_a", "الرئيسي"}, {"Name_e", "Main"}});
        row("Branches", {{"Branch_id", 2}, {"Name_a", "الشمال"}, {"Name_e", "North"}});
        row("LMaker", {{"Item_id", 1}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 1}, {"Name_a", "كورولا"}, {"Name_e", "Corolla"}});
        // The first element is spelled std::pair because it fixes the element type; the bare
        // braces after it could not be deduced on their own.
        for (auto [plate, branch] : {std::pair{"111AAA", 1}, {"999ZZZ", 2}}) {
            row("Vehicles", {{"Vehicle_id", std::string(plate)},
                             {"Branch_id", branch},
                             {"Maker_id", 1},
                             {"Model_id", 1}});
        }
        row("Customers", {{"Branch_id", 1}, {"Cust_id", 3}, {"Cust_name", "Zaid"}});
        // Dates are yyyymmdd integers, and an arrival of 0 marks a vehicle that is still out. It
        // becomes null in the row, as does the arrival reading.
        struct Contract {
            int id;
            const char* plate;
            int out, arrival, checkIn, deleted;
        };
        for (const Contract& c :
             {Contract{1, "111AAA", 20240225, 20240305, 1, 0},
              Contract{2, "111AAA", 20240225, 20240315, 1, 0},
              Contract{3, "111AAA", 20240301, 0, 0, 0}, Contract{4, "111AAA", 20240310, 0, 0, 0},
              Contract{5, "111AAA", 20240220, 20240301, 1, 0},
              Contract{6, "111AAA", 20240311, 0, 0, 0}, Contract{7, "111AAA", 20240305, 0, 0, 1},
              Contract{8, "999ZZZ", 20240305, 20240306, 1, 0}}) {
            // Branch_id is 1 even for contract 8, whose vehicle belongs to branch 2; that mismatch
            // is what lets a test tell the vehicle's branch from the contract's. In_date repeats
            // the out date, so reading it in place of Arrival_date would lose contracts 1 and 5,
            // which fall in the range only by coming back. Every row has the same amounts, which
            // makes a printed total the row amount times the number of rows.
            row("Contracts", {{"Branch_id", 1},
                              {"Contract_id", c.id},
                              {"Cust_id", 3},
                              {"Vehicle_id", std::string(c.plate)},
                              {"Rent_Type", 1},
                              {"Out_date", c.out},
                              {"In_date", c.out},
                              {"Arrival_date", c.arrival ? db::Value(c.arrival) : db::Value()},
                              {"Out_Km", 1000},
                              {"Arrival_Km", c.arrival ? db::Value(1250) : db::Value()},
                              {"Rate_id", 0},
                              {"Freq", 2},
                              {"Extra_days", 1},
                              {"Check_in", c.checkIn},
                              {"Deleted", c.deleted},
                              {"Debits", money("300.10")},
                              {"Disc_2", money("20.05")},
                              {"Credits", money("100.00")}});
        }
    }

    // State and branch stay at their defaults, which the cases below expect to mean all contracts
    // of all branches.
    static ExportFilters Range(std::int32_t from = 20240301, std::int32_t to = 20240310) {
        ExportFilters f;
        f.from = from;
        f.to = to;
        return f;
    }
    db::Result Run(const ExportFilters& f) {
        const auto q = BuildExportQuery(f);
        // Message 0 means the filters were accepted. This is EXPECT rather than ASSERT because a
        // fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(q.message, 0);
        return RunExportQuery(conn(), q);
    }
    // Sorting makes the comparison independent of the row order of the query. The numbers are
    // sorted as text, which matches numeric order only while they have one digit: "10" would come
    // before "2".
    static Keys Numbers(const db::Result& r) {
        Keys out;
        for (std::size_t i = 0; i < r.size(); ++i)
            out.push_back(r.at(i, "ContractNumber").asText());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(ExportContractsTest, ContractsGoingOutOrComingBackInTheRangeAreListed) {
    ExportFilters ended = Range(), open = Range(), branch2 = Range(), noBranch = Range();
    ended.state = ContractState::Ended;
    open.state = ContractState::Open;
    branch2.branch = true;
    branch2.branchId = 2;
    noBranch.branch = true;  // ticked with nothing chosen: every branch
    ExportFilters unticked = Range();
    unticked.branchId = 2;  // chosen but not ticked: every branch
    struct Case {
        const char* what;
        ExportFilters filters;
        Keys rows;
    };
    // Contract 2 spans the whole range without touching it, so it is never listed. For the single
    // day 2024-03-01, contract 3 matches by going out and contract 5 by coming back. Of the five
    // in the full range, 1, 5 and 8 are checked in and 3 and 4 are not, so the two states split
    // the list between them.
    const Case cases[] = {
        {"both ends included; out before and back after is not; deleted left out",
         Range(),
         {"1", "3", "4", "5", "8"}},
        {"one day", Range(20240301, 20240301), {"3", "5"}},
        {"ended", ended, {"1", "5", "8"}},
        {"open", open, {"3", "4"}},
        {"the vehicle's branch decides", branch2, {"8"}},
        {"ticked without a branch", noBranch, {"1", "3", "4", "5", "8"}},
        {"a branch without the tick", unticked, {"1", "3", "4", "5", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Numbers(Run(c.filters)), c.rows);
    }
}

TEST_P(ExportContractsTest, MissingOrReversedDatesAreRefused) {
    // 0 stands for a date that was not given. A refusal is message 1 together with empty SQL, so
    // there is nothing to run; equal dates are not refused, as the one-day case above shows.
    for (auto [from, to] : {std::pair{0, 20240310}, {20240301, 0}, {0, 0}, {20240311, 20240310}}) {
        const auto q = BuildExportQuery(Range(from, to));
        EXPECT_EQ(q.message, 1) << from << ".." << to;
        EXPECT_TRUE(q.sql.empty());
    }
}

// From the seeded row: Freq 2 at a daily rate gives 2 days, and Extra_days 1 makes 3 in total. Net
// cost is 300.10 - 20.05 = 280.05. Due is 300.10 - 100.00 = 200.10, so the discount does not lower
// it.
TEST_P(ExportContractsTest, DaysAndMoneyOfEachRow) {
    const db::Result r = Run(Range(20240301, 20240301));
    // Fatal on purpose: the lines below index rows 0 and 1 and find the second contract as 1 -
    // five, which only works with exactly two rows.
    ASSERT_EQ(r.size(), 2u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r.at(i, "ContractDays").asInt(), 2);
        EXPECT_EQ(r.at(i, "TotalDays").asInt(), 3);
        EXPECT_EQ(core::MoneyOrZero(r.at(i, "Net Cost")), money("280.05"));
        EXPECT_EQ(core::MoneyOrZero(r.at(i, "Due")), money("200.10"));
        EXPECT_EQ(core::MoneyOrZero(r.at(i, "TotalAmount")), money("300.10"));
    }
    // Contract 5 came back; contract 3 is still out.
    const auto five = r.at(0, "ContractNumber").asInt() == 5 ? 0u : 1u;
    // 1250 - 1000 = 250 for the returned vehicle. Without an arrival reading the difference is
    // null, not 0 or a negative number.
    EXPECT_EQ(r.at(five, "KMDiffernce").asInt(), 250);
    EXPECT_TRUE(r.at(1 - five, "KMDiffernce").isNull());

    // A rent period outside day, month and year counts no days at all.
    conn().execute("Update Contracts Set Rate_id = 3 Where Contract_id = 5");
    const db::Result other = Run(Range(20240301, 20240301));
    // The total falls to 0 as well, although the row still has Extra_days 1: extra days are not
    // counted without a valid period.
    EXPECT_EQ(other.at(five, "ContractDays").asInt(), 0);
    EXPECT_EQ(other.at(five, "TotalDays").asInt(), 0);
}

TEST(ExportContractDays, MonthsAndYearsAreCalendarOnes) {
    struct Case {
        std::int32_t out, rate, freq;
        std::int64_t days;
    };
    // Rate 0 counts days, 1 months and 2 years, multiplied by freq. Two months from 2024-03-01 end
    // on 2024-05-01, so 31 + 30 = 61. One month from 2024-01-31 is cut to 2024-02-29, which gives
    // 29. A year from 2023-03-01 crosses 2024-02-29 and gives 366. An unknown rate or a missing
    // out date gives 0.
    for (const Case& c :
         {Case{20240301, 0, 5, 5}, Case{20240201, 1, 1, 29},    // a leap February
          Case{20230201, 1, 1, 28}, Case{20240131, 1, 1, 29},   // to the month's last day
          Case{20240301, 1, 2, 61}, Case{20240101, 2, 1, 366},  // over a leap day
          Case{20230301, 2, 1, 366}, Case{20230101, 2, 1, 365}, Case{20240301, 3, 2, 0},
          Case{0, 0, 2, 0}}) {
        EXPECT_EQ(ContractDays(c.out, c.rate, c.freq), c.days)
            << c.out << " rate " << c.rate << " x" << c.freq;
    }
}

// ---- the screen, through a session ----

class ExportContractsScreenTest : public ExportContractsTest {
  protected:
    void SetUp() override {
        ExportContractsTest::SetUp();
        // The parent's early return does not stop this function, so the check is repeated; it also
        // covers a failure while seeding.
        if (IsSkipped() || HasFailure()) return;
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // The harness was built after the base set-up, so it is released before the base fixture
        // is torn down. Resetting is harmless when SetUp returned early and h is still null.
        h.reset();
        ExportContractsTest::TearDown();
    }

    std::unique_ptr<http::HeadlessDriver> Open(test::Language language) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, [] { ShowExportToExcel(); }).empty());
        EXPECT_TRUE(page->HasForm(kForm));
        return page;
    }
    // Gives the form object behind the page's session, so a test can set dates and read the
    // resulting filters directly. The form must already be open.
    static TRepExportToExcel& Form(http::HeadlessDriver& page) {
        return test::SessionFormOf<TRepExportToExcel>(page);
    }
    // Returns the text of the PDF in the viewer, or an empty string when no viewer is open. keepAs
    // only names the optional copy.
    static std::string ShownPdf(http::HeadlessDriver& page, const std::string& keepAs) {
        if (!page.HasForm("FormUrlView")) return {};
        const std::string file = page.Props("FormUrlView", "URLFrame").value("file", "");
        const auto pdf = ModuleHarness::Module(page).Session().CacheFolder() / file;
        // VELMORA_PRINTOUT_DIR keeps each printout, to look at its pages.
        if (const char* kept = std::getenv("VELMORA_PRINTOUT_DIR")) {
            // Names repeat between engines, and none.pdf between languages, so a later run
            // replaces the earlier copy; without the overwrite option copy_file would report an
            // error.
            std::filesystem::copy_file(pdf, std::filesystem::path(kept) / keepAs,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::string text = test::WithoutDirectionMarks(test::PdfText(pdf));
        // Closing the viewer means that the next call finds one only if a new printout opened it.
        page.CloseForm("FormUrlView");
        return text;
    }
    // Copies the report templates from the source tree into the harness's own files folder, which
    // has to happen before anything is printed. The source folder is expected to be flat, as
    // copy_file does not copy directories.
    void InstallTemplates() {
        const auto to = h->tmp.path() / "files" / "Reports";
        std::filesystem::create_directories(to);
        for (const auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(VELMORA_SOURCE_DIR) / "files" / "Reports")) {
            std::filesystem::copy_file(e.path(), to / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(ExportContractsScreenTest, PrintsTheRangeInTheSessionLanguage) {
    InstallTemplates();
    for (auto language : test::kBothLanguages) {
        const bool arabic = language == test::Arabic;
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        auto page = Open(language);
        // The first branch is chosen; all contracts to start with.
        EXPECT_EQ(page->Props(kForm, "cmbBranch").value("index", -1), 0);
        EXPECT_TRUE(page->Props(kForm, "xAllcontracts").value("checked", false));

        // Nothing picked, then only From, then From after To.
        page->Click(kForm, "ExportToExcel");
        const std::string refusal = arabic ? "مجال التاريخ غير صحيح" : "Invalid date range";
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refusal});
        h->Run(*page, [&] { Form(*page).SetFromDate(20240311); });
        page->Click(kForm, "ExportToExcel");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refusal});
        // This To date stays for the rest of the loop, so correcting From alone is enough to make
        // the range valid.
        h->Run(*page, [&] { Form(*page).SetToDate(20240310); });
        page->Click(kForm, "ExportToExcel");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refusal});
        EXPECT_FALSE(page->HasForm("FormUrlView"));

        // The Arabic session picks From on the Hijri calendar: its Gregorian twin filters.
        h->Run(*page, [&] {
            Form(*page).SetFromDate(arabic ? library::ConvertIntDate(20240301) : 20240301);
        });
        EXPECT_EQ(Form(*page).Filters().from, 20240301);
        EXPECT_FALSE(page->Text(kForm, "XFromH").empty());
        page->Click(kForm, "ExportToExcel");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        const std::string text = ShownPdf(
            *page, std::string("ContractListExcel_inPeriodRep") + (arabic ? "" : "_e") + ".pdf");
        const std::string title = arabic ? "العقود خلال فترة" : "Contracts in a Period";
        EXPECT_NE(test::Squeezed(text).find(test::Squeezed(title)), std::string::npos) << text;
        for (const char* value : {"Zaid", "Corolla", "CS", "999ZZZ", "280.05", "200.10"}) {
            EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
        }
        // Five contracts: the totals of the money columns.
        for (const char* total : {"1,400.25", "1,000.50", "1,500.50"}) {
            EXPECT_NE(text.find(total), std::string::npos) << total << "\n" << text;
        }

        // Open contracts of branch 2's vehicles: none; ticking a state unticks the others.
        page->Check(kForm, "xopencontracts", true);
        page->Fire(kForm, "xopencontracts", "change");
        EXPECT_FALSE(page->Props(kForm, "xAllcontracts").value("checked", true));
        // Unticking the chosen state keeps it chosen.
        page->Check(kForm, "xopencontracts", false);
        page->Fire(kForm, "xopencontracts", "change");
        EXPECT_TRUE(page->Props(kForm, "xopencontracts").value("checked", false));
        page->Check(kForm, "CBranch", true);
        page->Select(kForm, "cmbBranch", 1);
        page->Click(kForm, "ExportToExcel");
        // Index 1 is the second branch in the list, whose id is 2.
        EXPECT_EQ(Form(*page).Filters().branchId, 2);
        EXPECT_EQ(Form(*page).Filters().state, ContractState::Open);
        const std::string none = ShownPdf(*page, "none.pdf");
        // The only contract on a branch 2 vehicle is number 8, and it has ended, so the customer's
        // name must not appear.
        EXPECT_EQ(none.find("Zaid"), std::string::npos) << none;
    }
}

TEST_P(ExportContractsScreenTest, WithoutTheRightNothingOpens) {
    // The rights are set before a page is opened, and the entry for this screen has all its flags
    // off.
    h->user->rights = {{kRepExportToExcelKey, false, false, false, false}};
    for (auto language : test::kBothLanguages) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, [] { ShowExportToExcel(); }).empty());
        EXPECT_FALSE(page->HasForm(kForm));
    }
}

// The TEST_P cases run only through these lines, so a new parameterised fixture needs one of its
// own. The plain TEST for the day count does not.
VELMORA_ON_BOTH_ENGINES(ExportContractsTest);
VELMORA_ON_BOTH_ENGINES(ExportContractsScreenTest);

}  // namespace
}  // namespace velmora::reports
