/*
 * Tests the customer form from opening to closing: its ordered save checks, the numbering of
 * customers within a branch, the lock on customers in use, dates in two calendars, look-ups and
 * the result handed back to the opener. A test opens a page on one customer, types or picks values
 * through the helpers, clicks a button, and compares the messages and the dataset's state with
 * rows read by SQL. The expected numbers and counts rest on the four seeded customers, so loops
 * that save put them back after each case. The harness is shared by all pages of a test, and its
 * user must be set before a page is made.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "masterdata/CustEdit.h"
#include "platform/http/headless_driver.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;

// The driver addresses a control by form and name, and a single pick crosses two forms: the button
// sits on the customer form, the value is chosen on the calendar or the look-up list.
constexpr const char* kForm = "CustEdit";
constexpr const char* kCalendar = "TUniFormCalendar";
constexpr const char* kSearch = "GeneralSearch";

// Branch 1 holds customers 1 (contracts refer to it) and 3; branch 2 holds 7 and 9. As older
// data may, customer 1's name is stored unfolded and customers 3 and 9 share a name.
class CustEditTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // The one sponsor the tests add. It makes sponsor 99 a number that does not exist, and it
        // is what the first row of the sponsor look-up gives.
        conn().execute(
            "INSERT INTO Sponsors (Sponsor_id, Name_a, Computer_id) VALUES (1, 'كفيل', 'C-1')");
        SeedCustomers();
        // SeedCustomers leaves contracts alone, so this reference outlasts every reseeding and
        // customer 1 stays in use throughout a test.
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1}, {"Contract_id", 1}, {"Cust_id", 1}});
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    // Puts the table back to exactly four rows. The highest number is 3 in branch 1 and 9 in
    // branch 2, and the tests' next numbers, 4 and 10, follow from that. Licence places are stored
    // in folded spelling, which the cases with another spelling of the same place depend on.
    void SeedCustomers() {
        conn().execute("DELETE FROM Customers");
        conn().execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, ID_type, ID_number, "
            "License_source, License_id, License_date, Debits_max) VALUES "
            "(1, 1, 'أحمد عبد الله', 1, '900', 'جده', 'L-9', 20200101, 0), "
            "(1, 3, 'اسم مكرر', 1, '903', 'جده', 'L-3', 20200101, 0), "
            "(2, 7, 'عميل فرع ثان', 1, '800', 'مكه', 'L-8', 20200101, 0), "
            "(2, 9, 'اسم مكرر', 1, '909', 'مكه', 'L-7', 20200101, 0)");
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // A page logged in to branch 1 (or another), with the form opened on the customer;
    // done gets the form's result.
    std::unique_ptr<http::HeadlessDriver> Open(
        test::Language language, std::int64_t customer, std::int32_t branch = 1,
        std::shared_ptr<std::pair<int, long long>> done = {}) {
        // Replaces the harness's user before the page is made, so pages opened earlier in the same
        // test may belong to another branch.
        h->user = test::TestUser{.branch = branch};
        auto page = h->Page(language);
        // The callback runs when the form closes, long after this function has returned. It
        // therefore holds its own share of the result pair, not a reference to a local.
        h->Run(*page, [customer, done] {
            EditCustomer(
                [done](TCustEdit& f, int result) {
                    if (done) *done = {result, f.ResultCustID};
                },
                customer);
        });
        return page;
    }
    // Throws when the form is gone, so a test ends with a clear message instead of following a
    // null pointer.
    static TCustEdit& Form(http::HeadlessDriver& page) {
        auto* f = page.CurrentSession().FindForm<TCustEdit>();
        if (!f) throw std::logic_error("the customer form is not open");
        return *f;
    }
    static library::Tr58ADODataSet& Db(http::HeadlessDriver& page) { return *Form(page).db; }
    // Typing only fills the control on the page; the change event is what has the server take the
    // value, as when a user leaves the edit.
    static void Enter(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
    // Chooses the row of the look-up list that a button opens.
    static void PickRow(http::HeadlessDriver& page, const std::string& button, int row) {
        page.Click(kForm, button);
        ASSERT_TRUE(page.HasForm(kSearch));
        page.Select(kSearch, "GValueList", row);
        page.Click(kSearch, "btnOK");
    }
    // The date is a whole number, year times 10000 plus month times 100 plus day, in the calendar
    // that the button belongs to. 20300601 is split into day 01, month 06 and year 2030.
    static void PickDate(http::HeadlessDriver& page, const std::string& button, std::int32_t d) {
        page.Click(kForm, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        char buf[16];
        auto type = [&](const char* edit, const std::string& text) {
            page.Type(kCalendar, edit, text);
            page.Fire(kCalendar, edit, "change");
        };
        // The remainder by 100 is the day; dividing by 100 first brings the month into that place.
        // Both are padded to two digits, as in 01 and 06.
        std::snprintf(buf, sizeof buf, "%02d", d % 100);
        type("edDay", buf);
        std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
        type("edMonth", buf);
        type("edYear", std::to_string(d / 10000));
        page.Click(kCalendar, "btnOK");
    }
    // A value the page never sends: the server's own lock of the control is lifted (as if
    // the dispatcher let it through), then the value arrives as typed.
    static void Craft(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        auto* control = Form(page).FindComponent(edit);
        ASSERT_NE(control, nullptr) << edit;
        // The control is made visible as well as enabled, because a case may aim at an edit that
        // the form does not show at all.
        control->SetVisible(true);
        core::SetEditsEnabled({control}, true);
        Enter(page, edit, text);
    }
    // Reads the text from a page of its own, opened on customer 1, so the page under test is not
    // touched. The harness's user is set to branch 1 as a side effect.
    std::string Message(int id, test::Language language) {
        auto page = Open(language, 1);
        const auto& holder = Form(*page).MessageHolder("Fx");
        return language == test::Arabic ? holder.GetStrA(id) : holder.GetStrE(id);
    }
    db::Result Row(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params);
    }
    // A new customer that passes every check: name, ID type 1, ID number, licence number and
    // issue date.
    static void FillValid(http::HeadlessDriver& page, bool withType = true) {
        Enter(page, "xCust_name", "عميل جديد");
        // Skipped for the cases about a missing ID type; the look-up is the only place where these
        // tests set it.
        if (withType) PickRow(page, "btntype", 0);
        Enter(page, "xID_number", "1001");
        Enter(page, "xLicense_id", "L-1");
        Enter(page, "xLicense_source", "الرياض");
        // The name with the trailing underscore is the edit for a typed date. The same name
        // without it is the button that opens the calendar.
        Enter(page, "btnLicense_date_", "5-3-2020");
    }

    std::unique_ptr<ModuleHarness> h;
};

const char* Lang(test::Language l) {
    return l == test::Arabic ? " (ar)" : " (en)";
}

// ---- the ordered checks ----

struct CheckCase {
    const char* what;
    std::int64_t customer;  // opened; 0 for a new one filled valid first
    // edit, text; an edit whose name starts with "!" is one the page does not offer
    std::vector<std::pair<const char*, const char*>> typed;
    int message;            // 0: saved
    long long savedAs = 0;  // the number of the row saved in branch 1
    bool withType = true;   // a new one gets ID type 1 from the look-up
};

// Shows the order of the checks through cases with two faults, such as a blank name and no ID
// type, where just the earlier message may appear.
TEST_P(CustEditTest, ChecksRunInOrderAndRefusalsWriteNothing) {
    // Names and licences are compared across branches and in folded form: extra spaces do not hide
    // customer 7's name, and another spelling of the place still finds licence L-8. Numbers are
    // compared within the branch, so 7, held in branch 2, is free in branch 1. A typed 0 or -5 is
    // replaced by the next number, 3 + 1 = 4. Customer 3 shares its name with customer 9, yet
    // saves as long as the name is left unchanged.
    const CheckCase cases[] = {
        {"blank name", 0, {{"xCust_name", "  "}}, TCustEdit::kBadName},
        {"blank name before no ID type", 0, {{"xCust_name", ""}}, TCustEdit::kBadName, 0, false},
        {"name of a customer of another branch",
         0,
         {{"xCust_name", "عميل فرع ثان"}},
         TCustEdit::kNameRepeated},
        {"name repeated once folded",
         0,
         {{"xCust_name", "  عميل  فرع ثان"}},
         TCustEdit::kNameRepeated},
        {"no ID type", 0, {}, TCustEdit::kNoIdType, 0, false},
        {"blank ID number", 0, {{"xID_number", " "}}, TCustEdit::kBadIdNumber},
        {"sponsor that does not exist", 0, {{"!xSponsor_id", "99"}}, TCustEdit::kBadSponsor},
        {"blank licence number", 0, {{"xLicense_id", ""}}, TCustEdit::kBadLicenseNumber},
        {"no licence dates", 0, {{"btnLicense_date_", ""}}, TCustEdit::kBadLicenseDate},
        {"licence date out of range",
         0,
         {{"btnLicense_date_", "1-1-2100"}},
         TCustEdit::kBadLicenseDate},
        {"licence expiry out of range",
         0,
         {{"btnLicense_Exp_date_", "1-1-1500"}},
         TCustEdit::kBadLicenseDate},
        {"ID expiry before issue",
         0,
         {{"btnID_date_", "10-5-2020"}, {"btnID_Exp_date_", "9-5-2020"}},
         TCustEdit::kIdDatesReversed},
        {"licence expiry before issue",
         0,
         {{"btnLicense_Exp_date_", "4-3-2020"}},
         TCustEdit::kLicenseDatesReversed},
        {"number taken in the branch", 0, {{"xCust_id", "3"}}, TCustEdit::kNumberTaken},
        {"renumbered onto another customer", 3, {{"xCust_id", "1"}}, TCustEdit::kNumberTaken},
        {"licence of a customer of another branch",
         0,
         {{"xLicense_source", "مكة"}, {"xLicense_id", "L-8"}},
         TCustEdit::kLicenseTaken},
        {"ID of a customer of another branch", 0, {{"xID_number", "800"}}, TCustEdit::kIdTaken},
        {"licence checked before ID",
         0,
         {{"xLicense_source", "مكة"}, {"xLicense_id", "L-8"}, {"xID_number", "800"}},
         TCustEdit::kLicenseTaken},
        {"new customer", 0, {}, 0, 4},
        {"only a licence expiry",
         0,
         {{"btnLicense_date_", ""}, {"btnLicense_Exp_date_", "1-1-2030"}},
         0,
         4},
        {"equal ID dates", 0, {{"btnID_date_", "1-1-2020"}, {"btnID_Exp_date_", "1-1-2020"}}, 0, 4},
        {"number held only in another branch", 0, {{"xCust_id", "7"}}, 0, 7},
        {"number 0 takes the next one", 0, {{"xCust_id", "0"}}, 0, 4},
        {"negative number takes the next one", 0, {{"xCust_id", "-5"}}, 0, 4},
        {"a customer keeps its own licence and ID", 3, {{"xMobile", "0550"}}, 0, 3},
        {"unchanged repeated name is not tested", 3, {{"xEmail", "a@b.c"}}, 0, 3},
        {"unused customer renamed", 3, {{"xCust_name", "اسم جديد"}}, 0, 3},
        {"unused customer renumbered", 3, {{"xCust_id", "12"}}, 0, 12},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            // Read before the case's own page is opened. A case that saves has message 0, for
            // which no text is looked up.
            const std::string expected = c.message ? Message(c.message, language) : "";
            auto page = Open(language, c.customer);
            ASSERT_TRUE(page->HasForm(kForm));
            EXPECT_TRUE(test::HasMessages(Form(*page).MessageHolder("Fx"),
                                          {1, 2, 3, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16}));
            // An existing customer already passes the checks, so just a new one is filled in.
            if (c.customer == 0) FillValid(*page, c.withType);
            for (const auto& [edit, text] : c.typed) {
                // The mark is not part of the control's name, so it is stepped over before the
                // value is forced in.
                if (edit[0] == '!') {
                    Craft(*page, edit + 1, text);
                } else {
                    Enter(*page, edit, text);
                }
                // A date edit left empty is told so before it is cleared.
                if (std::string(edit).starts_with("btn") && !*text) {
                    ASSERT_TRUE(page->Dialog().has_value()) << edit;
                    page->Answer("ok");
                }
            }
            // Nothing may be pending from the typing, so whatever is told after the click comes
            // from the save.
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            const auto before = h->Snapshot({"Customers"});
            page->Click(kForm, "btnSave_db");
            const auto told = page->TakeMessageTexts();
            if (c.message) {
                EXPECT_EQ(told, std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Customers"}), before);
                // After a refusal the row is still being edited or inserted, so what was typed is
                // not lost.
                EXPECT_NE(Db(*page).State(), library::dsBrowse);
            } else {
                // The first message is read only if the expectation fails, so an empty list is no
                // problem here.
                EXPECT_TRUE(told.empty()) << told.front();
                EXPECT_EQ(Db(*page).State(), library::dsBrowse);
                auto stored =
                    Row("SELECT Is_active FROM Customers WHERE Branch_id = 1 AND Cust_id = ?",
                        {c.savedAs});
                ASSERT_EQ(stored.size(), 1u);
                EXPECT_EQ(stored.at(0, "Is_active").asInt(), 1);
                // Four seeded rows plus the new one make 5. An edit must keep 4, also when
                // customer 3 becomes 12: renumbering moves the row and leaves no copy behind.
                EXPECT_EQ(Row("SELECT COUNT(*) FROM Customers").scalar().asInt(),
                          c.customer == 0 ? 5 : 4);
                // The page has to show the number really given, so a typed 0 or -5 reads 4 after
                // the save.
                EXPECT_EQ(page->Text(kForm, "xCust_id"), std::to_string(c.savedAs));
            }
            // The form is closed before the rows beneath it are replaced.
            page.reset();
            SeedCustomers();
        }
    }
}

// Numbers run separately in each branch: branch 1 goes from 3 to 4, branch 2 from 9 to 10, and
// branch 3, which has no customers, starts at 1.
TEST_P(CustEditTest, ANewCustomerOpensWithTheNextNumberOfItsBranch) {
    for (std::int32_t branch : {1, 2, 3}) {
        SCOPED_TRACE(branch);
        auto page = Open(test::English, 0, branch);
        auto& ds = Db(*page);
        // The row is already being inserted when the form appears, with its defaults filled in
        // before anything is typed.
        EXPECT_EQ(ds.State(), library::dsInsert);
        EXPECT_EQ(ds.FieldByName("Cust_id").AsInteger(), branch == 1 ? 4 : branch == 2 ? 10 : 1);
        EXPECT_EQ(ds.FieldByName("Branch_id").AsInteger(), branch);
        EXPECT_TRUE(ds.FieldByName("Is_active").AsBoolean());
        EXPECT_EQ(ds.FieldByName("Debits_max").AsMoney(), db::Money());
        EXPECT_EQ(ds.FieldByName("Debits").AsMoney(), db::Money());
        EXPECT_EQ(page->LastFocus(), "xCust_name");
    }
}

// The number shown on opening is only a proposal. The first save takes 4, and the second, which
// was also shown 4, must end up with 5.
TEST_P(CustEditTest, TwoSessionsAddingAtOnceBothSaveWithDistinctNumbers) {
    auto first = Open(test::English, 0);
    auto second = Open(test::Arabic, 0);
    EXPECT_EQ(Db(*first).FieldByName("Cust_id").AsInteger(), 4);
    EXPECT_EQ(Db(*second).FieldByName("Cust_id").AsInteger(), 4);
    FillValid(*first);
    FillValid(*second);
    // FillValid gave both pages the same name, ID and licence. Left so, the second save would be
    // refused as a repeat and never reach the question of the number.
    Enter(*second, "xCust_name", "عميل ثان");
    Enter(*second, "xID_number", "1002");
    Enter(*second, "xLicense_id", "L-2");
    first->Click(kForm, "btnSave_db");
    second->Click(kForm, "btnSave_db");
    EXPECT_TRUE(first->TakeMessageTexts().empty());
    EXPECT_TRUE(second->TakeMessageTexts().empty());
    auto rows =
        Row("SELECT Cust_id, Cust_name FROM Customers WHERE Branch_id = 1 AND Cust_id > 3 "
            "ORDER BY Cust_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0, "Cust_id").asInt(), 4);
    EXPECT_EQ(rows.at(1, "Cust_id").asInt(), 5);
    // The second page must follow to its new number, or its user would go on with the number of
    // the other customer.
    EXPECT_EQ(second->Text(kForm, "xCust_id"), "5");
}

// Saves that really run at once: each takes the branch's lock in turn, so every customer is
// stored under a number of its own.
TEST_P(CustEditTest, SavesRunningAtOnceTakeDistinctNumbers) {
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<http::HeadlessDriver> pages[2];
        // Both pages are opened before either saves, so in every round they start with the same
        // proposed number and must compete for it.
        for (int i = 0; i < 2; ++i) {
            pages[i] = Open(test::English, 0);
            auto& page = *pages[i];
            // Round 1, page 0 gives the tag 1-0. With name, ID and licence different for every
            // save, the number is the one thing the customers can clash on.
            const std::string tag = std::to_string(round) + "-" + std::to_string(i);
            Enter(page, "xCust_name", "عميل " + tag);
            PickRow(page, "btntype", 0);
            Enter(page, "xID_number", "ID-" + tag);
            Enter(page, "xLicense_id", "L-" + tag);
            Enter(page, "btnLicense_date_", "5-3-2020");
        }
        // Each page is clicked by one thread alone. The join comes before any message is read, so
        // the expectations run on the test's own thread with both saves finished.
        std::thread other([&] { pages[1]->Click(kForm, "btnSave_db"); });
        pages[0]->Click(kForm, "btnSave_db");
        other.join();
        for (auto& page : pages) EXPECT_TRUE(page->TakeMessageTexts().empty());
    }
    auto numbers = Row("SELECT Cust_id FROM Customers WHERE Branch_id = 1 AND Cust_id > 3");
    std::set<long long> distinct;
    for (std::size_t r = 0; r < numbers.size(); ++r)
        distinct.insert(numbers.at(r, "Cust_id").asInt());
    // Four rounds of two saves must give 8 different numbers above 3.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(2 * kRounds));
    // With 8 different numbers above 3 and a highest of 3 + 8 = 11, they can only be 4 to 11, so
    // no number was skipped either.
    EXPECT_EQ(*distinct.rbegin(), 3 + 2 * kRounds);
}

// Whether a customer is in use cannot be told when a count fails: the form locks number and
// name, and a save that would change them stops without writing.
TEST_P(CustEditTest, AFailedInUseCountRefuses) {
    // One of the tables searched for uses of a customer is now missing, so the count on it fails
    // instead of giving 0.
    conn().execute("DROP TABLE Vouchers");
    // No seeded row refers to customer 3, so the lock found here comes from the failed count and
    // not from a real use.
    auto page = Open(test::English, 3);
    // A control without the property counts as not read-only, so this passes only if the lock was
    // really sent to the page.
    EXPECT_TRUE(page->Props(kForm, "xCust_name").value("readOnly", false));
    Craft(*page, "xCust_name", "اسم جديد");
    const auto before = h->Snapshot({"Customers"});
    page->Click(kForm, "btnSave_db");
    // The general failure text, not the one for a customer in use: the save could not find out,
    // and must not claim that it did.
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{"The data could not be saved."});
    EXPECT_EQ(h->Snapshot({"Customers"}), before);
    std::string log = h->AppLog();
    // The case of the table's name in the log may differ between the engines, so the search is
    // made in lower case. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    for (auto& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(log.find("vouchers"), std::string::npos);
}

// The edits are locked; a request that changes the number or name anyway is refused by
// the save itself.
TEST_P(CustEditTest, ACustomerInUseKeepsItsNumberAndName) {
    struct Case {
        const char* what;
        const char* edit;
        const char* text;
        bool refused;
    };
    // Number 0, which asks for the next number elsewhere, counts here as a change of number and is
    // refused. The last name differs from the stored one in its hamza and its spaces alone, so it
    // is the same name once folded and the save goes through.
    const Case cases[] = {
        {"number", "xCust_id", "50", true},
        {"number 0", "xCust_id", "0", true},
        {"name", "xCust_name", "اسم آخر", true},
        {"phone", "xMobile", "0551", false},
        {"name in its folded spelling", "xCust_name", "احمد  عبدالله", false},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            const std::string expected = Message(TCustEdit::kInUseKeepsNumberAndName, language);
            auto page = Open(language, 1);
            EXPECT_TRUE(page->Props(kForm, "xCust_id").value("readOnly", false));
            EXPECT_TRUE(page->Props(kForm, "xCust_name").value("readOnly", false));
            // Lifts the lock that was just checked, so that the value reaches the save and the
            // save has to decide by itself.
            Craft(*page, c.edit, c.text);
            const auto before = h->Snapshot({"Customers"});
            page->Click(kForm, "btnSave_db");
            if (c.refused) {
                EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Customers"}), before);
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                auto stored =
                    Row("SELECT Mobile, Cust_name FROM Customers WHERE Branch_id = 1 AND "
                        "Cust_id = 1");
                if (std::string(c.edit) == "xMobile") {
                    EXPECT_EQ(stored.at(0, "Mobile").asText(), c.text);
                }
                // Holds for both accepted cases. The name in its folded spelling does not replace
                // the stored one, which keeps the unfolded spelling of older data.
                EXPECT_EQ(stored.at(0, "Cust_name").asText(), "أحمد عبد الله");
            }
            page.reset();
            SeedCustomers();
        }
    }
    // An unused customer's edits are open.
    auto page = Open(test::English, 3);
    EXPECT_FALSE(page->Props(kForm, "xCust_id").value("readOnly", false));
}

// ---- dates and age ----

TEST_P(CustEditTest, AnAgeTypedFillsTheBirthDateAndItsTwin) {
    auto page = Open(test::Arabic, 3);
    Enter(*page, "xAge", "30");
    auto& ds = Db(*page);
    // Thirty years are taken as 30 * 12 = 360 months back from today, which keeps the day and
    // month where the calendar allows it.
    const std::int32_t born = library::IncIntDateMonths(core::TodayIntDate(), -360);
    EXPECT_EQ(ds.FieldByName("Birth_Date").AsInteger(), born);
    // The twin field holds the same day in the other calendar, so it must always be written
    // together with the first.
    EXPECT_EQ(ds.FieldByName("Birth_DateH").AsInteger(), library::ConvertIntDate(born));
    // Years of 365.25 days: thirty years back may count as 29 whole ones.
    EXPECT_GE(ds.FieldByName("Age").AsInteger(), 29);
    EXPECT_LE(ds.FieldByName("Age").AsInteger(), 30);
    page->Click(kForm, "btnSave_db");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    auto stored = Row("SELECT Birth_Date, Birth_DateH, Age FROM Customers WHERE Cust_id = 3");
    EXPECT_EQ(stored.at(0, "Birth_Date").asInt(), born);
    EXPECT_EQ(stored.at(0, "Birth_DateH").asInt(), library::ConvertIntDate(born));

    // A birth date picked replaces the typed age.
    PickDate(*page, "btnBirth_Date", 20000101);
    const std::int32_t today = core::TodayIntDate();
    // The years between, less one while this year's birthday is still to come. For 20260615 that
    // is 2026 - 2000 = 26, and 615 is not below 101, so nothing is taken off.
    const int whole = today / 10000 - 2000 - (today % 10000 < 101 ? 1 : 0);
    EXPECT_EQ(ds.FieldByName("Age").AsInteger(), whole);
    EXPECT_EQ(ds.FieldByName("Birth_DateH").AsInteger(), library::ConvertIntDate(20000101));
}

TEST_P(CustEditTest, ADatePickedInEitherCalendarFillsBothFields) {
    struct Case {
        const char* button;
        // The picked value is in the button's own calendar; the other two are what the pair of
        // fields must then hold. One of them equals the picked value and the other is its
        // conversion.
        std::int32_t picked, gregorian, hijri;
        // The Gregorian field. Its Hijri twin has the same name with an H added, which the checks
        // below build from it.
        const char* field;
    };
    const Case cases[] = {
        {"btnLicense_dateH", 14400101, library::ConvertIntDate(14400101), 14400101, "License_date"},
        {"btnID_Exp_date", 20300601, 20300601, library::ConvertIntDate(20300601), "ID_Exp_date"},
        {"btnBirth_DateH", 14100101, library::ConvertIntDate(14100101), 14100101, "Birth_Date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto page = Open(test::English, 3);
        PickDate(*page, c.button, c.picked);
        EXPECT_FALSE(page->HasForm(kCalendar));
        auto& ds = Db(*page);
        // A pick alone must put the row into edit, or the save that follows would have nothing to
        // write.
        EXPECT_EQ(ds.State(), library::dsEdit);
        EXPECT_EQ(ds.FieldByName(c.field).AsInteger(), c.gregorian);
        EXPECT_EQ(ds.FieldByName(std::string(c.field) + "H").AsInteger(), c.hijri);
        // A birth date in either calendar gives the age its years.
        if (std::string(c.field) == "Birth_Date") {
            // The first day of 1410 falls in the summer of 1989. Before that birthday in a given
            // year the age is the year less 1990, and afterwards one more, so this is the lowest
            // correct value.
            EXPECT_GE(ds.FieldByName("Age").AsInteger(), core::TodayIntDate() / 10000 - 1990);
        }
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        auto stored = Row(std::string("SELECT ") + c.field + ", " + c.field +
                          "H FROM Customers WHERE Branch_id = 1 AND Cust_id = 3");
        EXPECT_EQ(stored.at(0, c.field).asInt(), c.gregorian);
        EXPECT_EQ(stored.at(0, std::string(c.field) + "H").asInt(), c.hijri);
    }
}

// ---- look-ups ----

TEST_P(CustEditTest, LookUpsWriteTheKeyAndShowTheName) {
    // The company has a name in each language, so the text shown must follow the page. The sponsor
    // was given one name, which is expected in both languages.
    conn().execute("INSERT INTO Company (Company_id, Name_a, Name_e) VALUES (4, 'شركة', 'Firm')");
    for (auto language : {test::English, test::Arabic}) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, 3);
        // Each look-up writes just the key to the row; the name beside it is shown for the user
        // and checked separately.
        PickRow(*page, "btn_company", 0);
        PickRow(*page, "btn_Sponsor", 0);
        auto& ds = Db(*page);
        EXPECT_EQ(ds.FieldByName("Company_id").AsInteger(), 4);
        EXPECT_EQ(ds.FieldByName("Sponsor_id").AsInteger(), 1);
        EXPECT_EQ(page->Text(kForm, "xCompanyName"), language == test::Arabic ? "شركة" : "Firm");
        EXPECT_EQ(page->Text(kForm, "xSponsorName"), "كفيل");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        page.reset();
        // Shown again when the customer opens.
        page = Open(language, 3);
        EXPECT_EQ(page->Text(kForm, "xCompanyName"), language == test::Arabic ? "شركة" : "Firm");
        EXPECT_EQ(page->Text(kForm, "xIdTypeName").empty(), false);
    }
}

// ---- closing ----

TEST_P(CustEditTest, CloseStoresTheCustomerBeingTypedAndReturnsItsNumber) {
    // Neither value is one a finished form gives here, so a callback that never ran can be told
    // from one that did.
    auto done = std::make_shared<std::pair<int, long long>>(0, -1);
    auto page = Open(test::English, 0, 1, done);
    FillValid(*page);
    // A negative debit limit is not refused. The row read below must hold the same default amount
    // that a new customer starts with.
    Enter(*page, "xDebits_max", "-250");
    // No save was clicked before this, so closing has to run the checks and store the row by
    // itself before it reports the new number, 4.
    page->Click(kForm, "btnClose");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_EQ(done->first, ui::mrOk);
    EXPECT_EQ(done->second, 4);
    auto stored =
        Row("SELECT Cust_name, Debits_max FROM Customers WHERE Branch_id = 1 AND "
            "Cust_id = 4");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(0, "Debits_max").asMoney(), db::Money());
}

TEST_P(CustEditTest, CloseWithAFailingCheckStaysOpen) {
    auto done = std::make_shared<std::pair<int, long long>>(0, -1);
    auto page = Open(test::Arabic, 0, 1, done);
    // Nothing was typed, so the blank name, the first check in the order, is the one that answers.
    page->Click(kForm, "btnClose");
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{Message(TCustEdit::kBadName, test::Arabic)});
    EXPECT_TRUE(page->HasForm(kForm));
    // Still the starting value, so the opener was not told of any result while the form stays
    // open.
    EXPECT_EQ(done->first, 0);
}

TEST_P(CustEditTest, CancelDropsTheChangesAndClosesTheForm) {
    // Customer 0 cancels an insert and customer 3 an edit. Both must leave the table as it was and
    // close without a question.
    for (std::int64_t customer : {0, 3}) {
        SCOPED_TRACE(customer);
        auto done = std::make_shared<std::pair<int, long long>>(0, -1);
        auto page = Open(test::English, customer, 1, done);
        Enter(*page, "xCust_name", "لن يحفظ");
        const auto before = h->Snapshot({"Customers"});
        page->Click(kForm, "btnCancel_db");
        EXPECT_FALSE(page->HasForm(kForm));
        // The opener has to be able to tell a cancelled form from a saved one, which reports mrOk.
        EXPECT_EQ(done->first, ui::mrCancel);
        EXPECT_EQ(h->Snapshot({"Customers"}), before);
    }
}

// A customer's number is counted within a branch, so with branch 0 the opener refuses before any
// form is made or row written.
TEST_P(CustEditTest, WithoutABranchTheFormDoesNotOpen) {
    h->user = test::TestUser{.branch = 0};
    auto page = h->Page(test::English);
    // Runs the opener directly, as the fixture's Open does not return the messages told. The empty
    // callback is allowed because no form gets as far as closing.
    const auto told = h->Run(*page, [] { EditCustomer({}, 0); });
    EXPECT_EQ(told, std::vector<std::string>{"Please Select Branch"});
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Customers").scalar().asInt(), 4);
}

// Supplies the engine parameter for every TEST_P above, so all the expected numbers and texts must
// hold on both databases.
VELMORA_ON_BOTH_ENGINES(CustEditTest);

}  // namespace
}  // namespace velmora::masterdata
