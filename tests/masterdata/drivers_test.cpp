/*
 * Drives the driver edit form, the drivers list and its filter dialog through a headless page, and
 * checks the messages told, the rows written and the rows listed. Two fixtures share a base that
 * refills the tables and gives a module harness the test database and a clerk of branch 1. A test
 * opens a page, types and clicks by control name, then reads the outcome from the page, from the
 * form object behind it, or straight from the database. The table-driven tests that save or delete
 * drop their page and seed again after each case, so no case sees another's rows. Expected message
 * texts mostly come from the forms' own message holders, so separate tests check that those
 * holders are complete.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "library/R27_Dates.h"
#include "masterdata/DriverEdit.h"
#include "masterdata/DriversList.h"
#include "masterdata/DriversListFilter.h"
#include "platform/http/headless_driver.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;
using Ids = std::vector<long long>;

constexpr const char* kForm = TDriverEdit::kFormName;
constexpr const char* kList = TDriversList::kFormName;
constexpr const char* kFilter = TDriversListFilter::kFormName;
// The shared look-up, calendar and ask-for forms are known here by plain text, while the names
// above come from the form classes. A rename of one of these shows up as HasForm returning false.
constexpr const char* kSearch = "GeneralSearch";
constexpr const char* kCalendar = "TUniFormCalendar";
constexpr const char* kAskFor = "UniFormAskFor";

// Suffix for the failure trace, so that a failing case names the language it ran in.
const char* Lang(test::Language l) {
    return l == test::Arabic ? " (ar)" : " (en)";
}

// One seeded row. The defaults let a fixture stop after the ID number when phone, mobile and
// nationality do not matter to it; the edit fixture does so, the list fixture fills them all.
struct Driver {
    int branch;
    long long id;
    const char* name;
    int idType;
    const char* idNumber;
    const char* phone = "";
    const char* mobile = "";
    int national = 1;
};

// The drivers both fixtures start from, and a contract naming one of them.
class DriversTest : public test::ScreenTest {
  protected:
    // A skip or failure in the base does not end this function by itself, so it is asked for
    // before the connection is used. In that case h stays null.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        Seed();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        // No rights are listed, and with this user the tests add, edit and delete freely. Tests
        // about rights put in a user with an explicit list instead.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    // The harness goes first, in reverse order of SetUp, because it works on the database that the
    // base class provides.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }
    virtual std::vector<Driver> Drivers() const = 0;
    // Brings both tables back to the starting rows. Tests also call it between cases, after
    // dropping the page, so that no open form still holds a record of the old rows.
    void Seed() {
        for (const char* t : {"Drivers", "Contracts"})
            conn().execute(std::string("DELETE FROM ") + t);
        // Drivers() is virtual and called from SetUp or a test body, never from a constructor, so
        // the derived fixture's list is the one that gets inserted.
        for (const auto& d : Drivers()) {
            test::InsertModelRow(conn(), "Drivers",
                                 {{"Branch_id", d.branch},
                                  {"Driver_id", d.id},
                                  {"Driver_name", d.name},
                                  {"ID_type", d.idType},
                                  {"ID_number", d.idNumber},
                                  {"ID_serial", "S"},
                                  {"License_id", "L"},
                                  {"License_date", 20200101},
                                  {"License_source", "جدة"},
                                  {"Phone", d.phone},
                                  {"Mobile", d.mobile},
                                  {"National_id", d.national},
                                  {"Is_active", 1}});
        }
        // This makes driver 1 of branch 1 the one in use for both fixtures. Tests that need
        // another driver in use insert a contract of their own.
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1}, {"Contract_id", 1}, {"Driver_id", 1}});
    }
    // Returns the whole result, not a single row. Callers take scalar() or row 0, and check the
    // size first where a missing row is a possible outcome.
    db::Result Row(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params);
    }

    // Tests change or replace its user before they open a page, since the branch and rights under
    // test come from there.
    std::unique_ptr<ModuleHarness> h;
};

// ======================= the driver form =======================

// Branch 1 holds drivers 1 (a contract names it; its name stored unfolded, as older data
// may), 3 and 5; branch 2 holds 7 and 9.
class DriverEditTest : public DriversTest {
  protected:
    // Number 800 is held only in branch 2 and 909 only under ID type 2, which separates a clash
    // across branches from the same number on another kind of card. Numbers 2 and 4 are gaps in
    // branch 1, so the expected next number 6 shows that counting goes on from the highest number
    // and does not fill holes.
    std::vector<Driver> Drivers() const override {
        return {{1, 1, "أحمد عبد الله", 1, "900"},
                {1, 3, "سائق ثالث", 1, "903"},
                {1, 5, "سائق خامس", 1, "905"},
                {2, 7, "سائق فرع ثان", 1, "800"},
                {2, 9, "سائق تاسع", 2, "909"}};
    }

    // Opens the editor on a driver of the given branch, or on a new one for 0. The branch is
    // written to the harness's user and stays there after the call. Messages told while opening
    // are not returned, so tests about refused openings call EditDriver themselves.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language, std::int32_t driver,
                                               std::int32_t branch = 1,
                                               std::shared_ptr<std::pair<int, int>> done = {}) {
        h->user->branch = branch;
        auto page = h->Page(language);
        h->Run(*page, [driver, done] {
            // The callback runs when the form closes, long after this function has returned. It
            // therefore holds its own copy of the shared pointer instead of a reference to a
            // local.
            EditDriver(
                [done](TDriverEdit& f, int result) {
                    if (done) *done = {result, f.DriverID};
                },
                driver);
        });
        return page;
    }
    // Reaches the form object of the page's session, for what the page does not show, such as the
    // dataset's state or the message holder.
    static TDriverEdit& Form(http::HeadlessDriver& page) {
        return test::SessionFormOf<TDriverEdit>(page);
    }
    static library::Tr58ADODataSet& Db(http::HeadlessDriver& page) { return *Form(page).db; }
    // Types the text and then fires the edit's change event, so that whatever the form does on a
    // change has run before the next step.
    static void Enter(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
    // Opens a look-up from its button and takes a row by position, counted from 0. A failed
    // assertion leaves only this helper, not the calling test, so later checks may fail as a
    // consequence.
    static void PickRow(http::HeadlessDriver& page, const std::string& button, int row) {
        page.Click(kForm, button);
        ASSERT_TRUE(page.HasForm(kSearch));
        page.Select(kSearch, "GValueList", row);
        page.Click(kSearch, "btnOK");
    }
    // A value the page never sends: the server's lock of the control is lifted first.
    static void Craft(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        auto* control = Form(page).FindComponent(edit);
        // Leaves only this helper when the control is missing; the test then goes on without the
        // change it meant to make.
        ASSERT_NE(control, nullptr) << edit;
        core::SetEditsEnabled({control}, true);
        Enter(page, edit, text);
    }
    // Reads a message from the form's own holder, so the tests do not repeat its wording. It opens
    // a page of its own on driver 3 and drops it on return, and as a side effect sets the user's
    // branch back to 1.
    std::string Message(int id, test::Language language) {
        auto page = Open(language, 3);
        const auto& holder = Form(*page).MessageHolder("Fx");
        return language == test::Arabic ? holder.GetStrA(id) : holder.GetStrE(id);
    }
    // A new driver that passes every check.
    static void FillValid(http::HeadlessDriver& page, bool withType = true) {
        // The driver number is not touched, so the form's proposal stands. ID number 1001 belongs
        // to no seeded driver, so the card check passes until a test saves it.
        Enter(page, "xDriver_name", "سائق جديد");
        if (withType) PickRow(page, "btntype", 0);
        Enter(page, "xID_number", "1001");
        Enter(page, "xID_serial", "S-1");
        Enter(page, "xLicense_id", "L-1");
        Enter(page, "xLicense_source", "الرياض");
        Enter(page, "btn_License_date_", "5-3-2020");
    }
};

// One save attempt. The texts are entered in order on top of the opened or validly filled form, so
// a case lists only what differs from a good driver. It expects either a message or a saved
// number, not both.
struct CheckCase {
    const char* what;
    std::int32_t driver;  // opened; 0 for a new one filled valid first
    // edit, text; an edit whose name starts with "!" is one the page keeps locked
    std::vector<std::pair<const char*, const char*>> typed;
    int message;            // 0: saved
    long long savedAs = 0;  // the number of the row saved in branch 1
    bool withType = true;   // a new one gets ID type 1 from the look-up
};

// The order of the checks shows where several fields are bad at once: with serial, licence number
// and place blank, only the serial message may come. Every refusal must also leave the table as it
// was, and every success must leave exactly the expected row.
TEST_P(DriverEditTest, ChecksRunInOrderAndRefusalsWriteNothing) {
    const CheckCase cases[] = {
        {"blank name", 0, {{"xDriver_name", "  "}}, TDriverEdit::kBadName},
        {"blank name before no ID type",
         0,
         {{"xDriver_name", ""}},
         TDriverEdit::kBadName,
         0,
         false},
        {"no ID type", 0, {}, TDriverEdit::kNoIdType, 0, false},
        {"blank ID number", 0, {{"xID_number", " "}}, TDriverEdit::kBadIdNumber},
        {"serial, licence number, date and place all blank: serial first",
         0,
         {{"xID_serial", ""}, {"xLicense_id", ""}, {"xLicense_source", ""}},
         TDriverEdit::kBadIdSerial},
        {"licence number before its date and place",
         0,
         {{"xLicense_id", ""}, {"xLicense_source", ""}},
         TDriverEdit::kBadLicenseNumber},
        {"no licence date", 0, {{"btn_License_date_", ""}}, TDriverEdit::kBadLicenseDate},
        {"licence date out of range",
         0,
         {{"btn_License_date_", "1-1-2100"}},
         TDriverEdit::kBadLicenseDate},
        {"blank licence place", 0, {{"xLicense_source", " "}}, TDriverEdit::kNoLicenseSource},
        {"number taken in the branch", 0, {{"xDriver_id", "3"}}, TDriverEdit::kNumberTaken},
        {"renumbered onto another driver", 5, {{"xDriver_id", "3"}}, TDriverEdit::kNumberTaken},
        {"ID card of a driver of another branch",
         0,
         {{"xID_number", "800"}},
         TDriverEdit::kIdTaken},
        {"ID card taken onto an existing driver",
         3,
         {{"xID_number", "905"}},
         TDriverEdit::kIdTaken},
        {"new driver", 0, {}, 0, 6},
        {"number held only in another branch", 0, {{"xDriver_id", "7"}}, 0, 7},
        {"number 0 takes the next one", 0, {{"xDriver_id", "0"}}, 0, 6},
        {"negative number takes the next one", 0, {{"xDriver_id", "-4"}}, 0, 6},
        {"ID number held only under another type", 0, {{"xID_number", "909"}}, 0, 6},
        {"a driver keeps its own ID card", 3, {{"xMobile", "0550"}}, 0, 3},
        {"unused driver renumbered", 5, {{"xDriver_id", "12"}}, 0, 12},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            const std::string expected = c.message ? Message(c.message, language) : "";
            auto page = Open(language, c.driver);
            ASSERT_TRUE(page->HasForm(kForm));
            if (c.driver == 0) FillValid(*page, c.withType);
            for (const auto& [edit, text] : c.typed) {
                Enter(*page, edit, text);
                // A date edit left empty is told so before it is cleared.
                if (std::string(edit).starts_with("btn") && !*text) {
                    ASSERT_TRUE(page->Dialog().has_value()) << edit;
                    page->Answer("ok");
                }
            }
            // A message caused by the typing would fail here, so what is told after the click
            // belongs to the save alone.
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            const auto before = h->Snapshot({"Drivers"});
            page->Click(kForm, "btnSave_db");
            const auto told = page->TakeMessageTexts();
            if (c.message) {
                EXPECT_EQ(told, std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Drivers"}), before);
                // After a refusal the record is still being edited or inserted, so the user can
                // correct it and save again.
                EXPECT_NE(Db(*page).State(), library::dsBrowse);
            } else {
                // told.front() is evaluated only when the expectation fails, which is exactly when
                // there is a first message to print.
                EXPECT_TRUE(told.empty()) << told.front();
                EXPECT_EQ(Db(*page).State(), library::dsBrowse);
                // The branch is part of the search. Without it, the case that saves number 7 in
                // branch 1 would also find branch 2's driver 7.
                auto stored =
                    Row("SELECT Is_active FROM Drivers WHERE Branch_id = 1 AND Driver_id = ?",
                        {c.savedAs});
                ASSERT_EQ(stored.size(), 1u);
                EXPECT_EQ(stored.at(0, "Is_active").asInt(), 1);
                // Five drivers are seeded and a new one makes six. Renumbering 5 to 12 must leave
                // five, so a copy kept under the old number would show here.
                EXPECT_EQ(Row("SELECT COUNT(*) FROM Drivers").scalar().asInt(),
                          c.driver == 0 ? 6 : 5);
                // The form must show the number really stored. A typed 0 or -4, for instance, has
                // become 6 by now.
                EXPECT_EQ(page->Text(kForm, "xDriver_id"), std::to_string(c.savedAs));
            }
            page.reset();
            Seed();
        }
    }
}

TEST_P(DriverEditTest, MessagesCompleteInBothLanguages) {
    auto page = Open(test::English, 3);
    // The holder carries both languages side by side, so one English page is enough. Other tests
    // take their expected texts from it and would match an empty text against itself, which is why
    // completeness is checked here.
    EXPECT_TRUE(
        test::HasMessages(Form(*page).MessageHolder("Fx"), {1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
}

// The name is stored in its folded spelling, whatever the letter forms and blanks typed.
TEST_P(DriverEditTest, ANewNameIsStoredFolded) {
    auto page = Open(test::Arabic, 0);
    FillValid(*page);
    // Replaces the name from FillValid with one that needs each kind of folding seen here: blanks
    // at both ends, a run of blanks inside, an alef with hamza, and a blank after the first part
    // of a compound name.
    Enter(*page, "xDriver_name", "  إبراهيم   عبد الرحمن ");
    page->Click(kForm, "btnSave_db");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_EQ(Row("SELECT Driver_name FROM Drivers WHERE Branch_id = 1 AND Driver_id = 6")
                  .scalar()
                  .asText(),
              "ابراهيم عبدالرحمن");
}

// The next number is one above the highest of the branch: branch 1 ends at 5 and gives 6, branch 2
// ends at 9 and gives 10, and branch 3 has no drivers and starts at 1.
TEST_P(DriverEditTest, ANewDriverOpensWithTheNextNumberOfItsBranch) {
    const std::pair<std::int32_t, long long> cases[] = {{1, 6}, {2, 10}, {3, 1}};
    for (const auto& [branch, next] : cases) {
        SCOPED_TRACE(branch);
        auto page = Open(test::English, 0, branch);
        auto& ds = Db(*page);
        EXPECT_EQ(ds.State(), library::dsInsert);
        EXPECT_EQ(ds.FieldByName("Driver_id").AsInteger(), next);
        EXPECT_EQ(ds.FieldByName("Branch_id").AsInteger(), branch);
        EXPECT_TRUE(ds.FieldByName("Is_active").AsBoolean());
        EXPECT_EQ(page->LastFocus(), "xDriver_name");
    }
    // A number the branch does not have starts a new driver too.
    auto page = Open(test::English, 7);
    EXPECT_EQ(Db(*page).State(), library::dsInsert);
    // Number 7 exists only in branch 2. Asked for from branch 1 it starts a new driver, which gets
    // the branch's next number 6 and not the 7 that was asked for.
    EXPECT_EQ(Db(*page).FieldByName("Driver_id").AsInteger(), 6);
}

// Both forms open before either saves, so both propose 6. The first save takes it and the second
// must move on to 7 without a message. That differs from a taken number typed by the user, which
// ChecksRunInOrderAndRefusalsWriteNothing expects to be refused.
TEST_P(DriverEditTest, TwoSessionsAddingAtOnceBothSaveWithDistinctNumbers) {
    auto first = Open(test::English, 0);
    auto second = Open(test::Arabic, 0);
    FillValid(*first);
    FillValid(*second);
    Enter(*second, "xDriver_name", "سائق ثان");
    // With 1001 in both forms the second save would be refused for the ID card, and the test would
    // not reach the clash of numbers.
    Enter(*second, "xID_number", "1002");
    first->Click(kForm, "btnSave_db");
    second->Click(kForm, "btnSave_db");
    EXPECT_TRUE(first->TakeMessageTexts().empty());
    EXPECT_TRUE(second->TakeMessageTexts().empty());
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Drivers WHERE Branch_id = 1 AND Driver_id IN (6, 7)")
                  .scalar()
                  .asInt(),
              2);
    EXPECT_EQ(second->Text(kForm, "xDriver_id"), "7");
}

// A driver a contract names opens with number and name locked; a request that changes them
// anyway is refused by the save itself, while its other data can still change.
TEST_P(DriverEditTest, ADriverInUseKeepsItsNumberAndName) {
    struct Case {
        const char* what;
        const char* edit;
        const char* text;
        bool refused;
    };
    // Number 0 asks for the next number on a new driver, but on one in use it counts as a change
    // and is refused. The last case types a name that folds to the same spelling as the stored
    // one, so it counts as unchanged.
    const Case cases[] = {
        {"number", "xDriver_id", "50", true},
        {"number 0", "xDriver_id", "0", true},
        {"name", "xDriver_name", "اسم آخر", true},
        {"phone", "xPhone", "0551", false},
        {"name in its folded spelling", "xDriver_name", "احمد  عبدالله", false},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            const std::string expected = Message(TDriverEdit::kInUseKeepsNumberAndName, language);
            auto page = Open(language, 1);
            // The property may be absent from what the page was sent; absent counts as not locked.
            EXPECT_TRUE(page->Props(kForm, "xDriver_id").value("readOnly", false));
            EXPECT_TRUE(page->Props(kForm, "xDriver_name").value("readOnly", false));
            Craft(*page, c.edit, c.text);
            const auto before = h->Snapshot({"Drivers"});
            page->Click(kForm, "btnSave_db");
            if (c.refused) {
                EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Drivers"}), before);
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                auto stored = Row(
                    "SELECT Phone, Driver_name FROM Drivers WHERE Branch_id = 1 AND Driver_id = 1");
                // Only the phone case has a phone to compare; in the other accepted case the text
                // is a name.
                if (std::string(c.edit) == "xPhone") {
                    EXPECT_EQ(stored.at(0, "Phone").asText(), c.text);
                }
                // Checked after both accepted saves: neither a changed phone nor the folded
                // spelling typed by hand may rewrite the older, unfolded name of a driver in use.
                EXPECT_EQ(stored.at(0, "Driver_name").asText(), "أحمد عبد الله");
            }
            page.reset();
            Seed();
        }
    }
    // The counterpart: no contract names driver 3, so its number is open to change.
    auto page = Open(test::English, 3);
    EXPECT_FALSE(page->Props(kForm, "xDriver_id").value("readOnly", false));
}

TEST_P(DriverEditTest, LookUpsAndDatesFillTheirFields) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, 3);
        PickRow(*page, "btn_Nation", 1);
        // The key behind the chosen row is read from the record instead of being assumed, and
        // compared with the stored value below.
        const auto national = Db(*page).FieldByName("National_id").AsInteger();
        EXPECT_GT(national, 0);
        EXPECT_FALSE(page->Text(kForm, "xNationName").empty());
        // The licence date picked in the Hijri calendar writes its Gregorian twin too.
        page->Click(kForm, "btn_License_dateH");
        ASSERT_TRUE(page->HasForm(kCalendar));
        for (auto [edit, text] :
             {std::pair{"edDay", "01"}, {"edMonth", "01"}, {"edYear", "1440"}}) {
            page->Type(kCalendar, edit, text);
            page->Fire(kCalendar, edit, "change");
        }
        page->Click(kCalendar, "btnOK");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        auto stored =
            Row("SELECT National_id, License_date, License_dateH FROM Drivers WHERE Branch_id = 1 "
                "AND Driver_id = 3");
        EXPECT_EQ(stored.at(0, "National_id").asInt(), national);
        // Dates are stored as year, month and day digits in one integer, so day 01, month 01 and
        // year 1440 become 14400101. The expected Gregorian value is converted from that same
        // integer.
        EXPECT_EQ(stored.at(0, "License_dateH").asInt(), 14400101);
        EXPECT_EQ(stored.at(0, "License_date").asInt(), library::ConvertIntDate(14400101));
        page.reset();
        // Opening the driver afresh shows that both names are found again from the stored keys and
        // were not merely left over from the look-up.
        page = Open(language, 3);
        EXPECT_FALSE(page->Text(kForm, "xNationName").empty());
        EXPECT_FALSE(page->Text(kForm, "xIdTypeName").empty());
    }
}

TEST_P(DriverEditTest, CloseSavesAndReturnsTheNumberCancelDropsTheChanges) {
    // The values 0 and -1 mean that the callback has not run; the closing results and driver
    // numbers expected below differ from them.
    auto done = std::make_shared<std::pair<int, int>>(0, -1);
    auto page = Open(test::English, 0, 1, done);
    FillValid(*page);
    page->Click(kForm, "btnClose");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_EQ(*done, (std::pair<int, int>{ui::mrOk, 6}));

    // Runs once with a new driver and once with an existing one, since cancelling has to drop an
    // insert as well as an edit. The typed name gives both something to lose.
    for (std::int32_t driver : {0, 3}) {
        SCOPED_TRACE(driver);
        page = Open(test::English, driver, 1, done);
        Enter(*page, "xDriver_name", "لن يحفظ");
        const auto before = h->Snapshot({"Drivers"});
        page->Click(kForm, "btnCancel_db");
        EXPECT_FALSE(page->HasForm(kForm));
        EXPECT_EQ(done->first, ui::mrCancel);
        EXPECT_EQ(h->Snapshot({"Drivers"}), before);
    }

    // A failing check keeps the form open.
    page = Open(test::Arabic, 0, 1, done);
    *done = {0, -1};
    // Nothing was typed into this new driver, so the blank name is the first check to fail.
    page->Click(kForm, "btnClose");
    EXPECT_EQ(page->TakeMessageTexts(),
              std::vector<std::string>{Message(TDriverEdit::kBadName, test::Arabic)});
    EXPECT_TRUE(page->HasForm(kForm));
    // Still 0: a refused close must not report a result to the caller.
    EXPECT_EQ(done->first, 0);
}

TEST_P(DriverEditTest, WithoutABranchTheFormDoesNotOpen) {
    // Branch 0 means none is chosen. EditDriver is run directly because Open would set a branch
    // and drop the messages that are compared here.
    h->user->branch = 0;
    auto page = h->Page(test::English);
    EXPECT_EQ(h->Run(*page, [] { EditDriver({}, 0); }),
              std::vector<std::string>{"Please Select Branch"});
    EXPECT_FALSE(page->HasForm(kForm));
}

// The form checks the right it needs when it opens: "Add" for a new driver (also one asked
// for by a number the branch does not have), "Edit" for an existing one.
TEST_P(DriverEditTest, OpeningNeedsTheRightForWhatItDoes) {
    struct Case {
        const char* what;
        test::TestRight right;
        std::int32_t driver;
        bool opens;
    };
    // After the screen name the flags start with Open, Add and Edit. The refused cases withhold
    // only the right in question, and the opening cases grant only Open and that right, so no
    // other right can explain the outcome.
    const Case cases[] = {
        {"new without Add", {"Drivers_List", true, false, true, true}, 0, false},
        {"existing without Edit", {"Drivers_List", true, true, false, true}, 3, false},
        {"unknown number without Add", {"Drivers_List", true, false, true, true}, 40, false},
        {"new with Add only", {"Drivers_List", true, true, false, false}, 0, true},
        {"existing with Edit only", {"Drivers_List", true, false, true, false}, 3, true},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1, .rights = {c.right}};
            auto page = h->Page(language);
            // Run hands back the messages told while opening, so a refusal is compared as the
            // whole list: exactly one text and no form.
            const auto told = h->Run(*page, [&c] { EditDriver({}, c.driver); });
            EXPECT_EQ(page->HasForm(kForm), c.opens);
            if (c.opens) {
                EXPECT_TRUE(told.empty());
            } else {
                EXPECT_EQ(told, std::vector<std::string>{test::PermissionRefusal(language)});
            }
        }
    }
}

// Parameterized tests run only once their fixture is instantiated, which this does for both
// engines. A test added to this fixture needs no registration of its own.
VELMORA_ON_BOTH_ENGINES(DriverEditTest);

// ======================= the list and its filter =======================

// Branch 1 holds drivers 1 to 6, named and numbered so that each criterion finds some and
// misses others (3 and 6 share a name); branch 2 holds a driver 2 that matches nearly
// every criterion and must never show.
class DriversListTest : public DriversTest {
  protected:
    // ID number A100 appears under types 1 and 2, so type and number can be tested apart and
    // together. Driver 2 is stored in folded spelling, and the quote and percent sign are
    // characters with a meaning in SQL. Branch 2 reuses number 2, so a query that forgot the
    // branch could return that number for the wrong driver.
    std::vector<Driver> Drivers() const override {
        return {{1, 1, "Ahmed Ali", 1, "A100", "0555123", "0501111", 1},
                {1, 2, "احمد سالم", 2, "B200", "0123", "0502222", 2},
                {1, 3, "يحيى", 2, "A100", "0124", "0593333", 1},
                {1, 4, "O'Neil", 1, "C300", "066", "0594444", 2},
                {1, 5, "100% Motors", 1, "C400", "551", "0595555", 2},
                {1, 6, "يحيى", 1, "C500", "068", "0596666", 2},
                {2, 2, "Ahmed Other", 3, "A100", "0555", "0505555", 1}};
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The page
    // therefore comes back even if the list did not open.
    std::unique_ptr<http::HeadlessDriver> OpenList(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowDriversList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    static TDriversList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TDriversList>(page);
    }
    static TDriversListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TDriversListFilter>(page);
    }
    // Reads the keys from the form's dataset in its current order, so comparing with a list of
    // numbers checks the sort order as well as which rows are there.
    static Ids Shown(http::HeadlessDriver& page) {
        return test::ShownKeys(*List(page).db, "Driver_id");
    }
    static long long Current(http::HeadlessDriver& page) {
        return List(page).db->FieldByName("Driver_id").AsInteger();
    }
    // The list and the filter each have a holder of the same name, so the form is passed in. The
    // language follows the page: right to left means Arabic.
    static std::string Fx(core::ScreenForm& form, http::HeadlessDriver& page, int id) {
        auto& fx = form.MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // Finds the item by its key instead of its position, so the tests do not depend on the order
    // of the combo. A missing key is recorded as a failure and leaves the combo as it was.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo, int key) {
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            if (combo.KeyAt(i) == std::to_string(key)) return page.Select(kFilter, combo.Name(), i);
        }
        ADD_FAILURE() << combo.Name() << " has no item " << key;
    }
    static void SortBy(http::HeadlessDriver& page, int mode) {
        page.Put(kList, List(page).btnSort.Name(), mode);
        page.Fire(kList, List(page).btnSort.Name(), "change");
    }
    // The row sent to the grid is the driver's place in the current order: when sorted by name as
    // 5, 1, 4, 2, 3, 6, picking driver 4 sends row 2. The last assertion confirms that the cursor
    // really moved there.
    static void Pick(http::HeadlessDriver& page, long long id) {
        const Ids ids = Shown(page);
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id;
        auto& grid = List(page).grid;
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - ids.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), id);
    }
};

TEST_P(DriversListTest, MessagesCompleteInBothLanguages) {
    auto page = OpenList();
    EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {1, 2, 3, 4}));
    // The filter's own holder is reached through its form, so the dialog has to be open before its
    // messages can be checked.
    page->Click(kList, List(*page).btnFilter.Name());
    ASSERT_TRUE(page->HasForm(kFilter));
    EXPECT_TRUE(test::HasMessages(Filter(*page).MessageHolder("Fx"), {1, 2, 3, 6, 7, 8}));
}

// Every criterion, alone and together, finds the branch's drivers it names and no others,
// in both languages; "All" in a combo adds nothing.
TEST_P(DriversListTest, CriteriaFindTheirDriversOfTheBranch) {
    struct Input {
        const char* tick;
        std::string typed;  // an edit's text
        int key = -2;       // a combo's key (-1: the "All" item); -2: left as it opens
    };
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        Ids rows;
    };
    // The number list accepts commas, blanks and ranges: "1,3 5-9" gives 1, 3 and whatever exists
    // from 5 to 9, here 5 and 6. Criteria are joined by "and": names starting with 1 give driver
    // 5, phones containing 55 give 1 and 5, and together they give 5 alone.
    const Case cases[] = {
        {"number list", {{"C1", "1,3 5-9"}}, {1, 3, 5, 6}},
        {"name prefix, any case", {{"C2", "ahm"}}, {1}},
        {"name typed with a hamza finds the folded one", {{"C2", "أحمد"}}, {2}},
        {"name typed with a bare alef", {{"C2", "احمد"}}, {2}},
        {"a quote in the name", {{"C2", "O'Neil"}}, {4}},
        {"a percent sign is no wildcard", {{"C2", "100%"}}, {5}},
        {"nationality", {{"C3", "", 1}}, {1, 3}},
        {"nationality All adds nothing", {{"C3", "", -1}}, {1, 2, 3, 4, 5, 6}},
        {"ID number under All types", {{"C6", "A100", -1}}, {1, 3}},
        {"ID type without number", {{"C6", "", 2}}, {2, 3}},
        {"ID type and number", {{"C6", "A100", 2}}, {3}},
        {"ID card with All and no number adds nothing", {{"C6", ""}}, {1, 2, 3, 4, 5, 6}},
        {"mobile fragment", {{"C7", "050"}}, {1, 2}},
        {"phone fragment", {{"C8", "55"}}, {1, 5}},
        {"name and phone together", {{"C2", "1"}, {"C8", "55"}}, {5}},
        {"nothing ticked", {}, {1, 2, 3, 4, 5, 6}},
    };
    for (auto language : test::kBothLanguages) {
        // One list page serves all cases of a language, so each filter must replace the one
        // before. The last case, with nothing ticked after a narrow search, has to bring back all
        // six drivers.
        auto page = OpenList(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            auto& f = Filter(*page);
            for (const auto& in : c.inputs) {
                page->Check(kFilter, in.tick, true);
                const std::string tick = in.tick;
                if (tick == "C1") page->Type(kFilter, f.edtDriverNo.Name(), in.typed);
                if (tick == "C2") page->Type(kFilter, f.edtName.Name(), in.typed);
                if (tick == "C3" && in.key != -2) Choose(*page, f.cmbNational, in.key);
                // This tick governs two controls, a combo for the type and an edit for the number.
                // The combo is left alone for key -2, which shows that it opens on a choice that
                // adds nothing.
                if (tick == "C6") {
                    if (in.key != -2) Choose(*page, *f.cmbIDType, in.key);
                    page->Type(kFilter, f.edtIDNumber->Name(), in.typed);
                }
                if (tick == "C7") page->Type(kFilter, f.edtMobile.Name(), in.typed);
                if (tick == "C8") page->Type(kFilter, f.edtPhone.Name(), in.typed);
            }
            page->Click(kFilter, "btnOK");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
    }
}

// A ticked criterion left empty is refused with its own message; the dialog stays open.
TEST_P(DriversListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    const std::pair<const char*, int> cases[] = {
        {"C1", TDriversListFilter::kNoNumber},
        {"C2", TDriversListFilter::kNoName},
        {"C7", TDriversListFilter::kNoMobile},
        {"C8", TDriversListFilter::kNoPhone},
    };
    for (auto language : test::kBothLanguages) {
        auto page = OpenList(language);
        for (const auto& [tick, message] : cases) {
            SCOPED_TRACE(std::string(tick) + Lang(language));
            page->Click(kList, List(*page).btnFilter.Name());
            page->Check(kFilter, tick, true);
            page->Click(kFilter, "btnOK");
            // Compared as a whole list, so a second message, for instance from a tick left over
            // from the previous case, would fail too.
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{Fx(Filter(*page), *page, message)});
            ASSERT_TRUE(page->HasForm(kFilter));
            EXPECT_TRUE(Filter(*page).Tick(tick).Checked());
            page->CloseForm(kFilter);
            // Closing the dialog after a refusal must not leave a half-applied filter on the list.
            EXPECT_EQ(Shown(*page).size(), 6u);
        }
    }
}

// Equal names keep the number order, so a reopened list keeps one order.
TEST_P(DriversListTest, SortsHaveTheNumberAsTieBreaker) {
    auto page = OpenList();
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4, 5, 6}));
    SortBy(*page, TDriversList::kByName);
    // The digit sorts first, then the Latin names, then the Arabic ones. Drivers 3 and 6 have the
    // same name, and only the number puts 3 ahead of 6.
    EXPECT_EQ(Shown(*page), (Ids{5, 1, 4, 2, 3, 6}));
    SortBy(*page, TDriversList::kByNumber);
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 4, 5, 6}));
}

TEST_P(DriversListTest, GoToFindsAShownDriverOrSaysItIsNotThere) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = OpenList(language);
        page->Click(kList, List(*page).btnGoto.Name());
        ASSERT_TRUE(page->HasForm(kAskFor));
        page->Type(kAskFor, "F1", "4");
        page->Click(kAskFor, "btnOK");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), 4);

        page->Click(kList, List(*page).btnGoto.Name());
        // No driver 9 is listed, so the search fails and the cursor must stay on driver 4, found
        // just before.
        page->Type(kAskFor, "F1", "9");
        page->Click(kAskFor, "btnOK");
        auto box = page->Dialog();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ((*box)["text"], Fx(List(*page), *page, TDriversList::kNotFound));
        page->Answer("ok");
        EXPECT_EQ(Current(*page), 4);
    }
}

// A driver a contract names is refused with message 1 after the question, even when the
// contract was written while the question waited; another driver goes.
TEST_P(DriversListTest, DeleteRefusesADriverInUse) {
    // A null column means that no contract names the driver, so the delete is expected to go
    // through.
    struct Case {
        const char* what;
        long long driver;
        const char* column;  // the contract's column naming the driver; none: not in use
        bool whileAsking;
    };
    const Case cases[] = {
        {"a contract's driver", 1, "Driver_id", false},
        {"a contract's second driver", 2, "Driver_2", false},
        {"named while the question waits", 3, "Driver_id", true},
        {"nothing names it", 4, nullptr, false},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            // Writes a contract naming the case's driver. Adding 10 keeps its number clear of the
            // seeded contract 1. It is called either before the list opens or while the question
            // waits, depending on the case.
            auto refer = [&] {
                if (!c.column || c.driver == 1) return;  // the seed names driver 1
                test::InsertModelRow(
                    conn(), "Contracts",
                    {{"Branch_id", 1}, {"Contract_id", 10 + c.driver}, {c.column, c.driver}});
            };
            if (!c.whileAsking) refer();
            auto page = OpenList(language);
            Pick(*page, c.driver);
            const auto before = h->Snapshot({"Drivers"});
            page->Click(kList, List(*page).btnDel.Name());
            ASSERT_TRUE(page->Dialog());
            // The contract arrives after the click but before the answer, so the delete is refused
            // only if use is checked once more after "yes".
            if (c.whileAsking) refer();
            page->Answer("yes");
            if (c.column) {
                EXPECT_EQ(page->TakeMessageTexts(),
                          std::vector<std::string>{Fx(List(*page), *page, TDriversList::kInUse)});
                EXPECT_EQ(h->Snapshot({"Drivers"}), before);
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 5, 6}));
                // The other branch's drivers are untouched.
                EXPECT_EQ(Row("SELECT COUNT(*) FROM Drivers").scalar().asInt(), 6);
            }
            page.reset();
            Seed();
        }
    }
}

// The list's doors each need their right: without "Open" nothing opens and nothing is said;
// the others say why.
TEST_P(DriversListTest, EachDoorNeedsItsRight) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        const std::string permission = test::PermissionRefusal(language);

        h->user = test::TestUser{
            .id = 9, .name = "clerk", .branch = 1, .rights = {{"Drivers_List", false}}};
        auto closed = h->Page(language);
        EXPECT_TRUE(h->Run(*closed, ShowDriversList).empty());
        EXPECT_FALSE(closed->HasForm(kList));

        // This user has no listed rights, like the one from SetUp, so the refusal can only come
        // from the missing branch.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        EXPECT_EQ(h->Run(*noBranch, ShowDriversList).size(), 1u);
        EXPECT_FALSE(noBranch->HasForm(kList));

        h->user = test::TestUser{.id = 9,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Drivers_List", true, false, false, false}}};
        auto page = OpenList(language);
        // Both buttons lead to the same editor but need different rights, so each is tried and
        // must be refused before the form appears.
        for (auto* button : {&List(*page).btnAdd, &List(*page).btnEdit}) {
            page->Click(kList, button->Name());
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
            EXPECT_FALSE(page->HasForm(kForm));
        }
        const auto before = h->Snapshot({"Drivers"});
        Pick(*page, 4);
        page->Click(kList, List(*page).btnDel.Name());
        // The refusal may come before or after the question; the test accepts either and only
        // insists on the single message and the unchanged table.
        if (page->Dialog()) page->Answer("yes");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_EQ(h->Snapshot({"Drivers"}), before);
    }
}

// The editor opens on the current driver; when it closes the list reads the rows again and
// stays on that driver.
TEST_P(DriversListTest, AfterTheEditorClosesTheListShowsTheChangedRowSelected) {
    auto page = OpenList();
    SortBy(*page, TDriversList::kByName);
    Pick(*page, 4);
    page->Click(kList, List(*page).btnEdit.Name());
    ASSERT_TRUE(page->HasForm(kForm));
    EXPECT_EQ(test::SessionFormOf<TDriverEdit>(*page).db->FieldByName("Driver_id").AsInteger(), 4);
    // Changes the row behind the editor's back, so only a fresh read of the table can bring the
    // new name into the list.
    conn().execute(
        "UPDATE Drivers SET Driver_name = 'Aaron' WHERE Branch_id = 1 AND Driver_id = 4");
    page->CloseForm(kForm);
    // "Aaron" sorts before "Ahmed", so driver 4 moves from third place to second. A list that kept
    // the row position instead of the driver would now stand on driver 1.
    EXPECT_EQ(Shown(*page), (Ids{5, 4, 1, 2, 3, 6}));
    EXPECT_EQ(Current(*page), 4);
}

VELMORA_ON_BOTH_ENGINES(DriversListTest);

}  // namespace
}  // namespace velmora::masterdata
