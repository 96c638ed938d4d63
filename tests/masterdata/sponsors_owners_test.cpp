/*
 * Drives the sponsor and owner screens through a headless page and compares what they say, show
 * and store with rows read straight from the database. The fixture writes three sponsors and three
 * owners, with one reference to the first of each; a test then opens a screen, chooses or adds a
 * row, types, clicks, and takes the messages shown. Test and screens work on the same database, so
 * SQL run between two clicks stands for another user's change. The tests walk tables of cases, and
 * those that need untouched rows in a later round call SeedRows before it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "masterdata/OwnerListEdit.h"
#include "masterdata/SponsorsEdit.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;

// Case tables hold these very pointers. Where a screen is a const char*, "== kSponsors" compares
// addresses, not text, so a case spelled with its own equal literal could miss the match and be
// treated as the owner screen.
constexpr const char* kSponsors = "SponsorsEdit";
constexpr const char* kOwners = "OwnerList";

// Sponsors 1 to 3 (a customer refers to 1) and owners 1 to 3 (a vehicle refers to 1; 3 is
// inactive).
class SponsorsOwnersTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // GoogleTest's skip and failure macros return only from the function they stand in, so a
        // skipped or failed base SetUp comes back here and has to be tested for before the
        // connection is used.
        if (IsSkipped() || HasFailure()) return;
        SeedRows();
        // This customer and the vehicle below are written once, outside SeedRows. Reseeding
        // rewrites sponsor 1 and owner 1 under the same numbers, so the first row of either screen
        // is in use in every round.
        conn().execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Sponsor_id) "
            "VALUES (1, 1, 'عميل', 1)");
        conn().execute("INSERT INTO Vehicles (Vehicle_id, Owner_id) VALUES ('V-1', 1)");
        h = std::make_unique<ModuleHarness>();
        // The screens get the database that conn() writes to; otherwise they would not see the
        // seeded rows, nor the test their saves.
        h->database = info();
    }
    // The three sponsors and owners every test starts from, written again between cases.
    void SeedRows() {
        // The inserts below use fixed numbers, so the old rows must go first or the second call
        // would write the same numbers twice.
        conn().execute("DELETE FROM Sponsors");
        conn().execute("DELETE FROM Owners");
        // Numbers run from 1 without a gap, so grid row n shows number n + 1 and the next free
        // number is 4. Types 2 and 0 are in the type list and -1 is not, which the type label test
        // relies on.
        conn().execute(
            "INSERT INTO Sponsors (Sponsor_id, Name_a, Computer_id, Phone, Address, Type_id) "
            "VALUES (1, 'الكفيل الأول', 'C-1', '111', 'جدة', 2), "
            "(2, 'الكفيل الثاني', 'C-2', '222', 'مكة', 0), "
            "(3, 'الكفيل الثالث', 'C-3', '333', 'الطائف', -1)");
        conn().execute(
            "INSERT INTO Owners (Owner_id, Name_a, ID_type, ID_number, Is_active) "
            "VALUES (1, 'المالك الاول', 1, '1001', 1), (2, 'المالك الثاني', 5, 'P-2', 1), "
            "(3, 'المالك الثالث', 4, 'R-3', 0)");
        // The next number must be 4 again in every round. SponsorChecksInOrder saves a sponsor 40
        // in English and still expects 4 for a new one in Arabic, so what numbering remembers has
        // to go together with the rows.
        conn().execute("DELETE FROM Key_Marks");
    }
    void TearDown() override {
        // The reverse of SetUp: the harness was given the base class's database, so it goes before
        // the base class cleans up.
        h.reset();
        ScreenTest::TearDown();
    }

    std::unique_ptr<http::HeadlessDriver> Page(test::Language language,
                                               std::vector<test::TestRight> rights = {}) {
        // The user is set on the harness before the page is made from it, so a later call with
        // other rights needs a new page. With an empty list the tests here can add, edit and
        // delete; EveryChangeNeedsItsRight passes lists that withhold one right at a time.
        h->user = test::TestUser{.rights = std::move(rights)};
        return h->Page(language);
    }
    // Opens the screen (SponsorsEdit or OwnerList) on the page; the messages its opening
    // showed.
    std::vector<std::string> Open(http::HeadlessDriver& page, const std::string& screen) {
        return h->Run(page, [screen] {
            if (screen == kSponsors) {
                ShowSponsorsEdit();
            } else {
                ShowOwnerList();
            }
        });
    }
    static core::ScreenForm& Form(http::HeadlessDriver& page, const std::string& screen) {
        auto& s = page.CurrentSession();
        // The casts to the common base give both branches of the conditional one type; two
        // unrelated pointer types would not compile.
        core::ScreenForm* f = screen == kSponsors
                                  ? static_cast<core::ScreenForm*>(s.FindForm<TSponsorsEdit>())
                                  : static_cast<core::ScreenForm*>(s.FindForm<TOwnerList>());
        // Throwing ends the test with a readable reason where going on would dereference null. The
        // form is looked up again at each call, so a test does not hold on to one that has been
        // closed.
        if (!f) throw std::logic_error("the screen is not open");
        return *f;
    }
    // Its State() tells whether the screen is browsing, editing or inserting, which the tests use
    // to see whether a save went through. The reference is good only while the form is open.
    static library::Tr58ADODataSet& Db(http::HeadlessDriver& page, const std::string& screen) {
        return *Form(page, screen).NamedDataSet("db");
    }
    // Makes the grid's row (0-based) the current one, as choosing it in the grid does.
    void MoveTo(http::HeadlessDriver& page, const std::string& screen, int row) {
        const char* grid = screen == kSponsors ? "grdSponsors" : "grdOwners";
        page.Select(screen, grid, row);
        // The event follows the selection, because its handler must find the new row already
        // chosen.
        page.Fire(screen, grid, "change");
    }
    // Types into an edit and leaves it, as the browser reports it.
    static void Enter(http::HeadlessDriver& page, const std::string& screen, const char* edit,
                      const std::string& text) {
        page.Type(screen, edit, text);
        page.Fire(screen, edit, "change");
    }
    // Expected texts come from the screen's own message table, so a case checks which message is
    // shown and does not break when the wording is changed.
    static std::string InLanguage(const library::Tr58MsgHolder& holder, int id,
                                  test::Language language) {
        return language == test::Arabic ? holder.GetStrA(id) : holder.GetStrE(id);
    }
    // Reads through the test's own connection and not through the screen's data set, so it shows
    // what was stored, not what the screen still holds unsaved.
    db::Result Row(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params);
    }

    // Empty when SetUp returned early; TearDown's reset() then does nothing.
    std::unique_ptr<ModuleHarness> h;
};

// Returns a std::string so that "c.what + Language(language)" joins a plain C string with it; two
// C strings could not be added.
std::string Language(test::Language l) {
    return l == test::Arabic ? " (ar)" : " (en)";
}

// ---- the ordered checks ----

struct CheckCase {
    // Names the case in failure traces. OwnerChecksInOrder also reads it: the case whose label
    // starts with "new owner" has its stored name compared, so rewording that label would silently
    // drop the check.
    const char* what;
    int row;                                                 // the grid row edited; -1 adds a row
    // Entered in this order after the row is chosen or added. An edit left out keeps what the row
    // had, or what a new row starts with.
    std::vector<std::pair<const char*, const char*>> typed;  // edit, text
    int message;  // of the screen's table; 0: saved; -1: the fixed computer-number message
    long long savedAs = 0;  // the number the row is stored under when saved
};

// The order of the checks shows where a case breaks two rules at once: a new row with nothing
// typed lacks both name and computer number, and the name message is expected. After these two
// come a number not above zero and then a number already taken.
TEST_P(SponsorsOwnersTest, SponsorChecksInOrder) {
    // Grid row 1 is sponsor 2, which no customer refers to, so it may be renumbered to 20 but not
    // to 3, which sponsor 3 holds. A number left alone on a new row means "take the next one",
    // while a number blanked on a saved row is refused as not above zero.
    const CheckCase cases[] = {
        {"blank name", -1, {{"edtComputer_id", "C-9"}}, TSponsorsEdit::kBadName},
        {"name before computer number", -1, {}, TSponsorsEdit::kBadName},
        {"blank computer number", -1, {{"edtSP_Name_a", "كفيل"}}, -1},
        {"computer number of blanks", 1, {{"edtComputer_id", "  "}}, -1},
        {"number 0",
         -1,
         {{"edtSP_Name_a", "كفيل"}, {"edtComputer_id", "C-9"}, {"edtSponsor_id", "0"}},
         TSponsorsEdit::kNumberNotAboveZero},
        {"negative number", 1, {{"edtSponsor_id", "-4"}}, TSponsorsEdit::kNumberNotAboveZero},
        {"blank number of a saved sponsor",
         1,
         {{"edtSponsor_id", ""}},
         TSponsorsEdit::kNumberNotAboveZero},
        {"number of another sponsor",
         -1,
         {{"edtSP_Name_a", "كفيل"}, {"edtComputer_id", "C-9"}, {"edtSponsor_id", "2"}},
         TSponsorsEdit::kDuplicateNumber},
        {"renumbered onto another", 1, {{"edtSponsor_id", "3"}}, TSponsorsEdit::kDuplicateNumber},
        {"new sponsor takes the next number",
         -1,
         {{"edtSP_Name_a", "كفيل جديد"}, {"edtComputer_id", "C-9"}, {"edtType_id", "3"}},
         0,
         4},
        {"a free number typed is kept",
         -1,
         {{"edtSP_Name_a", "كفيل جديد"}, {"edtComputer_id", "C-9"}, {"edtSponsor_id", "40"}},
         0,
         40},
        {"unused sponsor renumbered", 1, {{"edtSponsor_id", "20"}}, 0, 20},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + Language(language));
            auto page = Page(language);
            Open(*page, kSponsors);
            ASSERT_TRUE(page->HasForm(kSponsors));
            auto& form = Form(*page, kSponsors);
            EXPECT_TRUE(test::HasMessages(form.MessageHolder("Msg"), {100, 101, 102, 103}));
            if (c.row >= 0) MoveTo(*page, kSponsors, c.row);
            if (c.row < 0) page->Click(kSponsors, "btnAdd_db");
            for (const auto& [edit, text] : c.typed) Enter(*page, kSponsors, edit, text);
            // Taken after the typing and just before the click, so a difference can come only from
            // the save. Customers is included because its rows refer to sponsors by number.
            const auto before = h->Snapshot({"Sponsors", "Customers"});
            page->Click(kSponsors, "btn_Save_db");
            const auto told = page->TakeMessageTexts();
            if (c.message == 0) {
                EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told[0]);
                // Looked up by the expected number: for the renumbered sponsor, finding 20 shows
                // that the key itself was changed.
                auto stored = Row("SELECT Name_a, Computer_id FROM Sponsors WHERE Sponsor_id = ?",
                                  {c.savedAs});
                ASSERT_EQ(stored.size(), 1u);
                EXPECT_EQ(Db(*page, kSponsors).State(), library::dsBrowse);
                // The edit must show the number the row was really stored under, also when the
                // save assigned it.
                EXPECT_EQ(page->Text(kSponsors, "edtSponsor_id"), std::to_string(c.savedAs));
            } else {
                // The computer-number message is not in the table, so its texts stand here. The
                // comparison is exact, and the blank at the end of the English one is part of it.
                const std::string expected =
                    c.message < 0 ? (language == test::Arabic ? "رقم الحاسب الالى غير صحيح"
                                                              : "Invalid computer Id ")
                                  : InLanguage(form.MessageHolder("Msg"), c.message, language);
                // Exactly one message: the checks stop at the first that fails instead of listing
                // them all.
                EXPECT_EQ(told, std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Sponsors", "Customers"}), before);
                // The row stays in edit or insert, so what was typed is still there to be
                // corrected.
                EXPECT_NE(Db(*page, kSponsors).State(), library::dsBrowse);
            }
            SeedRows();  // each case starts from the same rows
        }
    }
}

// The expected order is name, ID type, ID number, ID already taken, owner number not above zero,
// owner number taken. "ID before number" breaks two rules, since ID 1001 of type 1 belongs to
// owner 1 and the owner number is 0, and expects the ID message.
TEST_P(SponsorsOwnersTest, OwnerChecksInOrder) {
    // An identity is the pair of type and number: 1001 with type 1 is refused, 1001 with type 2 is
    // saved as owner 4. A name of tatweel, the stretching stroke, is not blank but holds no
    // letter, so it gets a message of its own. Saving owner 3 with just a new phone shows that a
    // row is not counted as a duplicate of itself.
    const CheckCase cases[] = {
        {"blank name", -1, {{"xID_type", "1"}, {"xID_number", "9"}}, TOwnerList::kMsgBadName},
        {"a name of tatweel only",
         -1,
         {{"xName_a", "ـــ"}, {"xID_type", "1"}, {"xID_number", "9"}},
         TOwnerList::kBadName},
        {"ID type 0",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "0"}, {"xID_number", "9"}},
         TOwnerList::kNoIdType},
        {"no ID type", -1, {{"xName_a", "مالك"}, {"xID_number", "9"}}, TOwnerList::kNoIdType},
        {"blank ID number",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", " "}},
         TOwnerList::kBadIdNumber},
        {"ID of another owner",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", "1001"}},
         TOwnerList::kDuplicateId},
        {"changed to the ID of another",
         1,
         {{"xID_type", "1"}, {"xID_number", "1001"}},
         TOwnerList::kDuplicateId},
        {"ID before number",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", "1001"}, {"xOwner_id", "0"}},
         TOwnerList::kDuplicateId},
        {"number 0",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", "9"}, {"xOwner_id", "0"}},
         TOwnerList::kNumberNotAboveZero},
        {"number of another owner",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", "9"}, {"xOwner_id", "3"}},
         TOwnerList::kDuplicateNumber},
        {"renumbered onto another", 1, {{"xOwner_id", "3"}}, TOwnerList::kDuplicateNumber},
        {"new owner takes the next number, named as stored names are",
         -1,
         {{"xName_a", "  أحمد   عبد الله "}, {"xID_type", "1"}, {"xID_number", "9"}},
         0,
         4},
        {"the same ID number of another type",
         -1,
         {{"xName_a", "مالك"}, {"xID_type", "2"}, {"xID_number", "1001"}},
         0,
         4},
        {"its own ID kept, inactive owner saved active", 2, {{"xPhone", "555"}}, 0, 3},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + Language(language));
            auto page = Page(language);
            Open(*page, kOwners);
            ASSERT_TRUE(page->HasForm(kOwners));
            auto& form = Form(*page, kOwners);
            EXPECT_TRUE(test::HasMessages(form.MessageHolder("Fx"), {1, 2, 3, 5, 6, 7, 8, 9}));
            EXPECT_TRUE(test::HasMessages(form.MessageHolder("Msg"), {100}));
            if (c.row >= 0) MoveTo(*page, kOwners, c.row);
            if (c.row < 0) page->Click(kOwners, "btnAdd_db");
            for (const auto& [edit, text] : c.typed) Enter(*page, kOwners, edit, text);
            const auto before = h->Snapshot({"Owners", "Vehicles"});
            page->Click(kOwners, "btn_Save_db");
            const auto told = page->TakeMessageTexts();
            if (c.message == 0) {
                EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told[0]);
                auto stored =
                    Row("SELECT Name_a, Is_active FROM Owners WHERE Owner_id = ?", {c.savedAs});
                ASSERT_EQ(stored.size(), 1u);
                // Holds for new owners and also for owner 3, which is seeded with 0: saving an
                // inactive owner makes it active.
                EXPECT_TRUE(stored.at(0, "Is_active").asBool());
                // Two cases are saved under number 4, so the number alone does not single out the
                // one whose name is compared.
                if (c.savedAs == 4 && std::string(c.what).starts_with("new owner")) {
                    // From the typed text the outer blanks are dropped, the inner run of blanks
                    // shrinks to one, the hamza is taken off the first alef, and the two words of
                    // the second name are joined.
                    EXPECT_EQ(stored.at(0, "Name_a").asText(), "احمد عبدالله");
                }
                EXPECT_EQ(Db(*page, kOwners).State(), library::dsBrowse);
            } else {
                // The screen keeps two message tables, and a message id means something only
                // together with its table. The blank-name message is in "Msg", the other refusals
                // used here are in "Fx".
                const auto& holder = c.message == TOwnerList::kMsgBadName
                                         ? form.MessageHolder("Msg")
                                         : form.MessageHolder("Fx");
                EXPECT_EQ(told, std::vector<std::string>{InLanguage(holder, c.message, language)});
                EXPECT_EQ(h->Snapshot({"Owners", "Vehicles"}), before);
                EXPECT_NE(Db(*page, kOwners).State(), library::dsBrowse);
            }
            SeedRows();
        }
    }
}

// ---- in use: locks and refused deletes ----

struct ScreenCase {
    const char* screen;
    // The first entry must be the number edit: the test types 77 into it and expects the number
    // messages.
    std::vector<const char*> locked;  // edits locked while the row is in use
    const char* stillFree;            // an edit that stays editable
    // Run in the middle of an edit of the second row, so it must refer to number 2 and be a row
    // the fixture does not already hold.
    const char* referToSecond;        // SQL: a row now refers to the second row
    const char* table;
    // The referring table uses the same column name, Customers.Sponsor_id or Vehicles.Owner_id, so
    // the test builds its UPDATE statements from this one field.
    const char* key;
    const char* holder;
    int numberInUse;  // the message for a number changed while a reference was written
};

// The two screens lock differently: a sponsor in use keeps its number only, an owner in use keeps
// number and name, while the ID number can still be changed.
const ScreenCase kScreens[] = {
    {kSponsors,
     {"edtSponsor_id"},
     "edtSP_Name_a",
     "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Sponsor_id) VALUES (1, 2, 'ب', 2)",
     "Sponsors",
     "Sponsor_id",
     "Msg",
     TSponsorsEdit::kNumberInUse},
    {kOwners,
     {"xOwner_id", "xName_a"},
     "xID_number",
     "INSERT INTO Vehicles (Vehicle_id, Owner_id) VALUES ('V-2', 2)",
     "Owners",
     "Owner_id",
     "Fx",
     TOwnerList::kNumberInUse},
};

// Takes the second row from free to in use, then moves its reference to the third row and finally
// clears it. References are written by SQL behind the screen's back, so the save and the delete
// have to ask the database themselves instead of trusting the locks they set earlier.
TEST_P(SponsorsOwnersTest, RowsInUseKeepTheirNumberAndAreNotDeleted) {
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& s : kScreens) {
            SCOPED_TRACE(s.screen + Language(language));
            auto page = Page(language);
            Open(*page, s.screen);
            // Reads the property as the page received it, which is what a user would meet.
            auto readOnly = [&](const char* edit) {
                return page->Props(s.screen, edit)["readOnly"].get<bool>();
            };
            // Row 1 is in use, row 2 not yet.
            for (const char* e : s.locked) EXPECT_TRUE(readOnly(e)) << e;
            EXPECT_FALSE(readOnly(s.stillFree));
            MoveTo(*page, s.screen, 1);
            for (const char* e : s.locked) EXPECT_FALSE(readOnly(e)) << e;
            // A reference written while the number is being changed refuses the save; it
            // locks the row at the next move to it.
            Enter(*page, s.screen, s.locked[0], "77");
            conn().execute(s.referToSecond);
            const auto before = h->Snapshot({s.table});
            page->Click(s.screen, "btn_Save_db");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{InLanguage(
                          Form(*page, s.screen).MessageHolder(s.holder), s.numberInUse, language)});
            EXPECT_EQ(h->Snapshot({s.table}), before);
            // Leaves the refused edit, so that the moves below start from a row in browse state.
            page->Click(s.screen, "btnCancel_db");
            // The second row is still current after the cancel; going to the first and back makes
            // a real move, at which the lock is worked out again.
            MoveTo(*page, s.screen, 0);
            MoveTo(*page, s.screen, 1);
            for (const char* e : s.locked) EXPECT_TRUE(readOnly(e)) << e;
            // A number sent for a locked edit is refused, and nothing changes.
            page->Type(s.screen, s.locked[0], "77");
            // No change event was fired, so the typed number travels with this click, and the
            // whole request is turned down instead of being answered with a message.
            EXPECT_NE(page->Click(s.screen, "btn_Save_db").status, 200);
            // A new row is never locked.
            page->Click(s.screen, "btnAdd_db");
            for (const char* e : s.locked) EXPECT_FALSE(readOnly(e)) << e;
            // Drops the new row, so the three seeded rows are what the deletes below and the count
            // of 3 are about.
            page->Click(s.screen, "btnCancel_db");

            // Deleting a row in use is refused with the screen's message, inside the delete.
            const std::string inUse = language == test::Arabic
                                          ? "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى."
                                          : "Record already used. Can't delete.";
            // The first row is referred to since SetUp, the second since s.referToSecond ran
            // above.
            for (int row : {0, 1}) {
                MoveTo(*page, s.screen, row);
                page->Click(s.screen, "btn_Del_db");
                // The question comes before the refusal: the user agrees to the delete and is told
                // about the use afterwards.
                page->Answer("yes");
                EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{inUse});
            }
            const std::string count = std::string("SELECT COUNT(*) FROM ") + s.table;
            EXPECT_EQ(Row(count).scalar().asInt(), 3);
            // A reference written after the screen last looked still refuses the delete.
            MoveTo(*page, s.screen, 2);
            // For sponsors this reads UPDATE Customers SET Sponsor_id = 3 WHERE Sponsor_id = 2. It
            // moves the one reference just written; the fixture's own customer holds 1 and is not
            // touched. The third row was free when the screen moved to it.
            conn().execute(std::string("UPDATE ") +
                           (s.screen == kSponsors ? "Customers" : "Vehicles") + " SET " + s.key +
                           " = 3 WHERE " + s.key + " = 2");
            page->Click(s.screen, "btn_Del_db");
            page->Answer("yes");
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{inUse});
            EXPECT_EQ(Row(count).scalar().asInt(), 3);
            // Freed again, the row goes.
            conn().execute(std::string("UPDATE ") +
                           (s.screen == kSponsors ? "Customers" : "Vehicles") + " SET " + s.key +
                           " = NULL WHERE " + s.key + " = 3");
            // The screen has not moved since the refusal, so the delete succeeds only if it looks
            // for references anew.
            page->Click(s.screen, "btn_Del_db");
            page->Answer("yes");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_EQ(Row(count).scalar().asInt(), 2);

            // Put the rows back for the next round.
            conn().execute("DELETE FROM Customers WHERE Cust_id = 2");
            // Both deletes run for either screen, and the one that does not apply matches nothing.
            // Left in place, the row would meet the same insert again in the other language.
            conn().execute("DELETE FROM Vehicles WHERE Vehicle_id = 'V-2'");
            SeedRows();
        }
    }
}

// ---- numbers ----

TEST_P(SponsorsOwnersTest, ADeletedTopNumberIsNotHandedOutAgain) {
    // What it takes to add a row on one screen, with the query and the edit in which the number
    // given to it can be seen.
    struct Fill {
        const char* screen;
        std::vector<std::pair<const char*, const char*>> typed;
        const char* number;
        const char* edit;
    };
    const Fill fills[] = {
        {kSponsors,
         {{"edtSP_Name_a", "كفيل"}, {"edtComputer_id", "C-9"}},
         "SELECT MAX(Sponsor_id) FROM Sponsors",
         "edtSponsor_id"},
        {kOwners,
         {{"xName_a", "مالك"}, {"xID_type", "1"}, {"xID_number", "9"}},
         "SELECT MAX(Owner_id) FROM Owners",
         "xOwner_id"},
    };
    for (const auto& f : fills) {
        SCOPED_TRACE(f.screen);
        auto page = Page(test::English);
        Open(*page, f.screen);
        // The third row has the highest number and no reference, so the delete goes through.
        MoveTo(*page, f.screen, 2);
        page->Click(f.screen, "btn_Del_db");
        page->Answer("yes");
        // Shows that the delete took place. If 3 were still stored, getting 4 below would prove
        // nothing.
        ASSERT_EQ(Row(f.number).scalar().asInt(), 2);
        page->Click(f.screen, "btnAdd_db");
        for (const auto& [edit, text] : f.typed) Enter(*page, f.screen, edit, text);
        page->Click(f.screen, "btn_Save_db");
        // Covers the delete as well, since no messages have been taken since the screen was
        // opened.
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Counting from the highest stored number would give 2 + 1 = 3, the number just deleted; 4
        // shows that it is remembered as used.
        EXPECT_EQ(Row(f.number).scalar().asInt(), 4);
        EXPECT_EQ(page->Text(f.screen, f.edit), "4");
    }
}

TEST_P(SponsorsOwnersTest, TwoSessionsAddingAtOnceGetDistinctNumbers) {
    struct Fill {
        const char* screen;
        std::vector<std::pair<const char*, const char*>> first, second;
        const char* numbers;
    };
    // The queries skip the seeded rows with "> 3" and sort by a value typed by the sessions, 8 for
    // the first and 9 for the second, so the first result row belongs to the session that saved
    // first.
    const Fill fills[] = {
        {kSponsors,
         {{"edtSP_Name_a", "كفيل أ"}, {"edtComputer_id", "C-8"}},
         {{"edtSP_Name_a", "كفيل ب"}, {"edtComputer_id", "C-9"}},
         "SELECT Sponsor_id FROM Sponsors WHERE Sponsor_id > 3 ORDER BY Computer_id"},
        {kOwners,
         {{"xName_a", "مالك أ"}, {"xID_type", "1"}, {"xID_number", "8"}},
         {{"xName_a", "مالك ب"}, {"xID_type", "1"}, {"xID_number", "9"}},
         "SELECT Owner_id FROM Owners WHERE Owner_id > 3 ORDER BY ID_number"},
    };
    for (const auto& f : fills) {
        SCOPED_TRACE(f.screen);
        auto one = Page(test::English);
        auto two = Page(test::Arabic);
        Open(*one, f.screen);
        Open(*two, f.screen);
        // Both rows are opened, and shown the same provisional number, before either saves.
        one->Click(f.screen, "btnAdd_db");
        two->Click(f.screen, "btnAdd_db");
        for (const auto& [edit, text] : f.first) Enter(*one, f.screen, edit, text);
        for (const auto& [edit, text] : f.second) Enter(*two, f.screen, edit, text);
        one->Click(f.screen, "btn_Save_db");
        two->Click(f.screen, "btn_Save_db");
        EXPECT_TRUE(one->TakeMessageTexts().empty());
        // The second session did not type its number, so finding it taken must lead to another
        // number and not to the duplicate message that a typed number gets.
        EXPECT_TRUE(two->TakeMessageTexts().empty());
        auto numbers = Row(f.numbers);
        ASSERT_EQ(numbers.size(), 2u);
        EXPECT_EQ(numbers.rows[0][0].asInt(), 4);
        EXPECT_EQ(numbers.rows[1][0].asInt(), 5);
    }
}

// ---- types and dates ----

TEST_P(SponsorsOwnersTest, TheTypeLabelNamesTheRowsTypeOrNothing) {
    // These become grid rows 3 and 4, holding no type and a type that is not in the list. The
    // owners below add rows 3 to 5 in the same way, with 0 as a further value.
    conn().execute(
        "INSERT INTO Sponsors (Sponsor_id, Name_a, Computer_id, Type_id) VALUES "
        "(4, 'ك', 'C-4', NULL), (5, 'ك', 'C-5', 9)");
    conn().execute(
        "INSERT INTO Owners (Owner_id, Name_a, ID_type, ID_number) VALUES "
        "(4, 'م', NULL, '4'), (5, 'م', 0, '5'), (6, 'م', 44, '6')");
    struct Case {
        const char* screen;
        int row;
        const char* english;
        const char* arabic;
    };
    // Type 0 is treated differently by the two screens: for a sponsor it is an entry of the list,
    // for an owner it means that there is none.
    const Case cases[] = {
        {kSponsors, 0, "Company", "شركة"},
        {kSponsors, 1, "Government", "جهة حكومية"},  // type 0 is a type
        {kSponsors, 2, "", ""},                      // below 0
        {kSponsors, 3, "", ""},                      // none
        {kSponsors, 4, "", ""},                      // not in the list
        {kOwners, 0, "National ID", "بطاقة احوال"},
        {kOwners, 1, "Passport", "جواز سفر"},
        {kOwners, 3, "", ""},  // none
        {kOwners, 4, "", ""},  // 0 is no ID type
        {kOwners, 5, "", ""},  // not in the list
    };
    for (auto language : {test::English, test::Arabic}) {
        auto page = Page(language);
        Open(*page, kSponsors);
        Open(*page, kOwners);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.screen + std::to_string(c.row) + Language(language));
            MoveTo(*page, c.screen, c.row);
            EXPECT_EQ(page->Text(c.screen, "xTypeName"),
                      language == test::Arabic ? c.arabic : c.english);
        }
        EXPECT_TRUE(page->TakeMessageTexts().empty());
    }
    // A blank label alone could also come from a failed look-up, so the log must not mention that
    // list either.
    EXPECT_EQ(h->AppLog().find("LSpType"), std::string::npos);
}

TEST_P(SponsorsOwnersTest, TheTypeButtonWritesTheChosenType) {
    struct Case {
        const char* screen;
        const char* field;
        // The position in the list, counted from 0, is not always the value: sponsor types start
        // at 0, so row 3 is type 3, while row 4 of the ID types is type 5.
        int listRow;  // of the look-up list
        long long type;
        const char* english;
        const char* arabic;
    };
    const Case cases[] = {
        {kSponsors, "Type_id", 3, 3, "Personal", "فرد"},
        {kSponsors, "Type_id", 0, 0, "Government", "جهة حكومية"},
        {kOwners, "ID_type", 4, 5, "Passport", "جواز سفر"},
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.screen + std::to_string(c.listRow) + Language(language));
            auto page = Page(language);
            Open(*page, c.screen);
            MoveTo(*page, c.screen, 1);
            page->Click(c.screen, "btntype");
            ASSERT_TRUE(page->HasForm("GeneralSearch"));
            page->Select("GeneralSearch", "GValueList", c.listRow);
            page->Click("GeneralSearch", "btnOK");
            auto& ds = Db(*page, c.screen);
            // Choosing puts the row into edit even when the value stays the same, as for owner 2,
            // whose stored type is already 5.
            EXPECT_EQ(ds.State(), library::dsEdit);
            EXPECT_EQ(ds.FieldByName(c.field).AsInteger(), c.type);
            EXPECT_EQ(page->Text(c.screen, "xTypeName"),
                      language == test::Arabic ? c.arabic : c.english);
            page->Click(c.screen, "btn_Save_db");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            // The data set was checked before the save; this checks the table after it. The rows
            // are not reseeded, so each sponsor case starts from the type the one before it wrote.
            EXPECT_EQ(Row(std::string("SELECT ") + c.field + " FROM " +
                          (c.screen == kSponsors ? "Sponsors WHERE Sponsor_id = 2"
                                                 : "Owners WHERE Owner_id = 2"))
                          .scalar()
                          .asInt(),
                      c.type);
        }
    }
}

// Takes a date as one number, year, month and day in that order, and splits it: 20240305 gives day
// 20240305 % 100 = 05, month 202403 % 100 = 03 and year 2024. The same split serves Hijri dates
// such as 14450101.
void TypeCalendarDate(http::HeadlessDriver& page, std::int32_t d) {
    constexpr const char* kCalendar = "TUniFormCalendar";
    char buf[16];
    auto type = [&](const char* edit, const std::string& text) {
        page.Type(kCalendar, edit, text);
        page.Fire(kCalendar, edit, "change");
    };
    std::snprintf(buf, sizeof buf, "%02d", d % 100);
    type("edDay", buf);
    std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
    type("edMonth", buf);
    type("edYear", std::to_string(d / 10000));
}

TEST_P(SponsorsOwnersTest, AnIssueDatePickedInEitherCalendarFillsBothTwins) {
    struct Case {
        const char* button;
        std::int32_t picked;
        std::int32_t gregorian, hijri;
    };
    // ConvertIntDate turns a date of either calendar into the other, so the expected twins come
    // from the library. The test proves that the screen fills both fields consistently, not that
    // the conversion is right.
    const Case cases[] = {
        {"btnID_dateH", 14450101, library::ConvertIntDate(14450101), 14450101},
        {"btnID_date", 20240305, 20240305, library::ConvertIntDate(20240305)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Guards the case itself: if the conversion gave the date back unchanged, both twins would
        // be equal and the checks below could not tell them apart.
        ASSERT_NE(c.gregorian / 10000, c.hijri / 10000);
        auto page = Page(test::Arabic);
        Open(*page, kOwners);
        MoveTo(*page, kOwners, 1);
        page->Click(kOwners, c.button);
        ASSERT_TRUE(page->HasForm("TUniFormCalendar"));
        TypeCalendarDate(*page, c.picked);
        page->Click("TUniFormCalendar", "btnOK");
        EXPECT_FALSE(page->HasForm("TUniFormCalendar"));
        auto& ds = Db(*page, kOwners);
        EXPECT_EQ(ds.State(), library::dsEdit);
        EXPECT_EQ(page->Text(kOwners, "btnID_date_"), std::to_string(c.gregorian));
        EXPECT_EQ(page->Text(kOwners, "btnID_dateH_"), std::to_string(c.hijri));
        page->Click(kOwners, "btn_Save_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Both cases write to owner 2 without reseeding, so the second has to replace both dates
        // left by the first.
        auto stored = Row("SELECT ID_date, ID_dateH FROM Owners WHERE Owner_id = 2");
        EXPECT_EQ(stored.at(0, "ID_date").asInt(), c.gregorian);
        EXPECT_EQ(stored.at(0, "ID_dateH").asInt(), c.hijri);
    }
}

// ---- rights ----

TEST_P(SponsorsOwnersTest, EveryChangeNeedsItsRight) {
    struct Case {
        const char* what;
        test::TestRight sponsors, owners;
        const char* button;  // clicked after typing into the second row's phone
        bool typed;
        int changed;  // rows of the table added (+) or removed (-) or changed (2)
    };
    // The flags after the right's name stand for open, add, edit and delete in that order, and a
    // case stops at the flag it withholds. Both screens' rights go to the same user, so one case
    // serves either screen.
    const Case cases[] = {
        {"no Add",
         {"Sponsors_Edit", true, false},
         {"OwnerList_Edit", true, false},
         "btnAdd_db",
         false,
         0},
        {"no Edit",
         {"Sponsors_Edit", true, true, false},
         {"OwnerList_Edit", true, true, false},
         "btn_Save_db",
         true,
         0},
        {"no Delete",
         {"Sponsors_Edit", true, true, true, false},
         {"OwnerList_Edit", true, true, true, false},
         "btn_Del_db",
         false,
         0},
    };
    const std::string refused = "You do not have permission to do this task";
    for (const auto& c : cases) {
        for (const char* screen : {kSponsors, kOwners}) {
            SCOPED_TRACE(std::string(c.what) + " " + screen);
            auto page = Page(test::English, {c.sponsors, c.owners});
            Open(*page, screen);
            ASSERT_TRUE(page->HasForm(screen));
            MoveTo(*page, screen, 1);
            const auto before = h->Snapshot({"Sponsors", "Owners"});
            // Typing may already be refused or the save may be; the test accepts either, as long
            // as one refusal is shown in total and nothing is stored.
            if (c.typed) Enter(*page, screen, screen == kSponsors ? "edtPhone" : "xPhone", "999");
            page->Click(screen, c.button);
            // A click may lead to a question first. Answering yes makes sure that a missing right,
            // not an unanswered question, keeps the row.
            if (page->Dialog()) page->Answer("yes");
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refused});
            EXPECT_EQ(h->Snapshot({"Sponsors", "Owners"}), before);
        }
    }
    // Without "Open" the screens do not open, and say why.
    auto page = Page(test::English, {{"Sponsors_Edit", false}, {"OwnerList_Edit", false}});
    for (const char* screen : {kSponsors, kOwners}) {
        // Open returns the messages shown while opening, so the refusal has to come at that point.
        EXPECT_EQ(Open(*page, screen), std::vector<std::string>{refused});
        EXPECT_FALSE(page->HasForm(screen));
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with; without this line the
// tests above would not run.
VELMORA_ON_BOTH_ENGINES(SponsorsOwnersTest);

}  // namespace
}  // namespace velmora::masterdata
