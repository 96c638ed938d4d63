// The makers, vehicle types and conditions screens, driven as a browser drives them: the
// screen's buttons, and cell edits as writes to the current record's fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/AskFor.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "masterdata/ReferenceLists.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;

// Puts the three list screens through the same checks, with a ListScreen telling a test which
// form, right, table and Vehicles column belong to the screen at hand. A test opens a screen on a
// headless page, acts through button clicks and grid commands, and compares three things: the
// messages given, the state of the form's dataset, and the rows in the table. Cell edits go to the
// current record, so a move or an Add has to come first. Reading the messages takes them off the
// page, so each check sees those of its own step.
struct ListScreen {
    const char* form;
    // The name under which a user's rights for this screen are set.
    const char* key;
    const char* table;
    const char* usingColumn;  // of Vehicles
    // Has to run inside a session, so the tests pass it to the harness's Run instead of calling
    // it.
    std::function<void()> open;
};

// Tests pick screens by position, 0 for makers, 1 for vehicle types and 2 for conditions, so the
// order matters. The list is static because test cases keep references to its elements.
const std::vector<ListScreen>& listScreens() {
    static const std::vector<ListScreen> screens = {
        {"ListMaker", "List_Maker", "LMaker", "Maker_id", ShowListMaker},
        {"ListVehicleType", "List_VehicleType", "LVehicleType", "Vehicle_type",
         ShowListVehicleType},
        {"ListCond", "List_Cond", "LCond", "Condition_id", ShowListCond},
    };
    return screens;
}

class ReferenceListsTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Every list starts with 1 and 2 (the seeded types and conditions are replaced).
        for (const auto& s : listScreens()) {
            // Emptying the table first avoids a clash with seeded numbers 1 and 2. All three lists
            // then hold the same two entries, so one set of expected rows fits every screen.
            conn().execute(std::string("DELETE FROM ") + s.table);
            conn().execute(std::string("INSERT INTO ") + s.table +
                           " (Item_id, Name_a, Name_e) VALUES (1, 'مرسيدس', 'Mercedes'), "
                           "(2, 'تويوتا', 'Toyota')");
        }
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness works on the database of the base class, so it goes before that class's own
        // teardown.
        h.reset();
        ScreenTest::TearDown();
    }

    // The three forms share TReferenceList, so one helper serves them all. A form that is closed
    // or of another type gives null from the cast and throws here. The reference is good while the
    // form stays open.
    TReferenceList& screen(http::HeadlessDriver& page, const ListScreen& s) {
        auto* f = dynamic_cast<TReferenceList*>(
            ModuleHarness::Module(page).Session().FindShownForm(s.form));
        if (!f) throw std::logic_error(std::string(s.form) + " is not open");
        return *f;
    }
    std::unique_ptr<http::HeadlessDriver> open(const ListScreen& s,
                                               test::Language language = test::English) {
        auto page = h->Page(language);
        // The messages of the opening are dropped here; a test that wants them calls Run itself.
        h->Run(*page, s.open);
        return page;
    }
    // Takes the messages off the page, so a second call returns just what was said in between.
    std::vector<std::string> said(http::HeadlessDriver& page) {
        std::vector<std::string> texts;
        for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
        return texts;
    }
    // A command of the list's grid, as the browser sends it.
    http::Reply send(http::HeadlessDriver& page, const ListScreen& s, const ui::Json& command) {
        // The command is the grid's value: a plain number chooses that row, an object with an
        // action edits, inserts or deletes. The change event makes the server carry it out, and
        // the reply shows whether the request was accepted.
        page.Put(s.form, "dbgList", command);
        return page.Fire(s.form, "dbgList", "change");
    }
    // Typing into a cell of the current row.
    std::vector<std::string> typeCell(http::HeadlessDriver& page, const ListScreen& s,
                                      const std::string& field, const std::string& text) {
        const std::vector<std::string> columns = {"Item_id", "Name_a", "Name_e"};
        // The grid wants a column number, so the field's place in the list is used: Name_e gives
        // 2. The list has to match the grid's columns.
        const auto col = std::find(columns.begin(), columns.end(), field) - columns.begin();
        // RecNo counts from 1 and the grid from 0, so the second record, RecNo 2, is sent as row
        // 1.
        send(page, s,
             {{"action", "text"},
              {"row", screen(page, s).db->RecNo() - 1},
              {"col", col},
              {"text", text}});
        return said(page);
    }
    std::vector<std::string> click(http::HeadlessDriver& page, const ListScreen& s,
                                   const std::string& button) {
        page.Click(s.form, button);
        return said(page);
    }
    // Choosing the entry's row in the grid.
    void moveTo(http::HeadlessDriver& page, const ListScreen& s, int item) {
        auto& db = *screen(page, s).db;
        // The values are read row by row without moving the dataset, so the move the form sees is
        // the one sent from the grid.
        for (int r = 0; r < db.RecordCount(); ++r) {
            if (db.ValueAt(r, db.FieldByName("Item_id")).asInt() == item) {
                send(page, s, r);
                return;
            }
        }
        // Throwing keeps a test from going on with a different current row than it asked for.
        throw std::logic_error("no such entry shown");
    }
    std::optional<std::int64_t> current(http::HeadlessDriver& page, const ListScreen& s) {
        auto& db = *screen(page, s).db;
        // An empty list has no current record to read a number from.
        if (db.IsEmpty()) return std::nullopt;
        return db.FieldByName("Item_id").AsInteger();
    }
    std::vector<std::string> rows(const std::string& table) {
        // One table is asked for, so the first entry of the snapshot is that table. A row reads
        // like 3|'Ford'|'Ford'.
        return test::Snapshot(conn(), {table}).begin()->second;
    }
    std::int64_t count(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(ReferenceListsTest, EveryMessageIsInBothLanguages) {
    for (const auto& s : listScreens()) {
        auto page = open(s);
        // The tests below meet 1 for blank names, 2 for an entry in use, 5 for not found, 8 for a
        // number taken and 9 for a number out of range.
        EXPECT_TRUE(test::HasMessages(screen(*page, s).Fx, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

// The checks of a save, in the order the screen makes them, over the three lists and in
// both languages: what the user left in the new row, and the message or the row stored.
TEST_P(ReferenceListsTest, TheChecksOfASave) {
    struct Case {
        const char* what;
        std::optional<const char*> number;  // typed over the number shown; none keeps it
        const char* nameA;
        const char* nameE;
        int message;         // 0: saved
        const char* stored;  // the row saved, as the snapshot writes it
    };
    // The list holds 1 and 2, so a row whose number is left alone is saved as 3. Blanks around a
    // name are cut and a name of blanks counts as missing, so the other name fills both. With
    // number 1 and no names the answer is message 1 and not 8, which fixes the order of the
    // checks. 40000 is above 32767, the largest signed 16-bit number.
    const std::vector<Case> cases = {
        {"both names", std::nullopt, "فورد", "Ford", 0, "3|'فورد'|'Ford'"},
        {"English only copies to Arabic", std::nullopt, "", "Ford", 0, "3|'Ford'|'Ford'"},
        {"Arabic only copies to English", std::nullopt, " فورد ", "  ", 0, "3|'فورد'|'فورد'"},
        {"both names blank", std::nullopt, " ", "", 1, nullptr},
        {"blank names come before the number", "1", "", "", 1, nullptr},
        {"a number taken", "2", "فورد", "Ford", 8, nullptr},
        {"number zero", "0", "فورد", "Ford", 9, nullptr},
        {"a negative number", "-4", "فورد", "Ford", 9, nullptr},
        {"a number beyond 16 bits", "40000", "فورد", "Ford", 9, nullptr},
        {"a free number typed", "12", "فورد", "Ford", 0, "12|'فورد'|'Ford'"},
    };
    for (const auto& s : listScreens()) {
        for (auto language : {test::English, test::Arabic}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(s.form) + (language == test::Arabic ? " ar: " : " en: ") +
                             c.what);
                auto before = rows(s.table);
                auto page = open(s, language);
                EXPECT_TRUE(click(*page, s, "btnAdd_db").empty());
                // Without a number in the case the cell is not touched, so the number offered by
                // the screen is the one saved.
                if (c.number) typeCell(*page, s, "Item_id", *c.number);
                typeCell(*page, s, "Name_a", c.nameA);
                typeCell(*page, s, "Name_e", c.nameE);
                auto said = click(*page, s, "btnSave_db");
                auto& form = screen(*page, s);
                if (c.message == 0) {
                    EXPECT_TRUE(said.empty());
                    auto after = rows(s.table);
                    EXPECT_EQ(after.size(), before.size() + 1);
                    EXPECT_NE(std::find(after.begin(), after.end(), c.stored), after.end());
                    EXPECT_EQ(form.db->State(), library::dsBrowse);
                    // Both deletes are needed to bring the next case back to number 3: numbers
                    // once drawn are not handed out again, so removing the row alone would not be
                    // enough.
                    conn().execute(std::string("DELETE FROM ") + s.table + " WHERE Item_id > 2");
                    conn().execute("DELETE FROM Key_Marks");
                } else {
                    // The text comes from the form's own message holder, so the comparison follows
                    // the session's language.
                    EXPECT_EQ(said, std::vector<std::string>{form.Fx.GetItem(c.message)});
                    EXPECT_EQ(rows(s.table), before);
                    // The row stays to be corrected.
                    EXPECT_EQ(form.db->State(), library::dsInsert);
                }
            }
        }
    }
}

// Compares with the wording itself, where the other tests ask the form for its text and would not
// notice a changed sentence.
TEST_P(ReferenceListsTest, TheMessagesReadAsTheScreenWordsThem) {
    const auto& cond = listScreens()[2];
    auto page = open(cond);
    click(*page, cond, "btnAdd_db");
    typeCell(*page, cond, "Item_id", "1");
    // One name is enough to pass the check for names, as it is copied to the other, so the number
    // is what stops this save.
    typeCell(*page, cond, "Name_e", "Fair");
    EXPECT_EQ(click(*page, cond, "btnSave_db"),
              std::vector<std::string>{"Record No is duplicated."});
    const auto& maker = listScreens()[0];
    auto arabic = open(maker, test::Arabic);
    click(*arabic, maker, "btnAdd_db");
    typeCell(*arabic, maker, "Item_id", "2");
    typeCell(*arabic, maker, "Name_e", "Fiat");
    EXPECT_EQ(click(*arabic, maker, "btnSave_db"), std::vector<std::string>{"رقم السجل مكرر."});
}

TEST_P(ReferenceListsTest, ANumberIsCheckedOnlyWhenItChanges) {
    for (const auto& s : listScreens()) {
        SCOPED_TRACE(s.form);
        auto page = open(s);
        moveTo(*page, s, 2);
        typeCell(*page, s, "Name_e", "Toyota Motors");
        // Entry 2 keeps its number, which is of course in the table already; the save must not
        // take the row for a duplicate of itself.
        EXPECT_TRUE(click(*page, s, "btnSave_db").empty());
        typeCell(*page, s, "Item_id", "1");
        EXPECT_EQ(click(*page, s, "btnSave_db"),
                  std::vector<std::string>{screen(*page, s).Fx.GetItem(8)});
        // The refused save left the row open for correction, so another number can be typed over
        // the 1 at once.
        typeCell(*page, s, "Item_id", "7");
        EXPECT_TRUE(click(*page, s, "btnSave_db").empty());
        // Entry 2 became 7 in place: there is no row 2 left and no third row.
        EXPECT_EQ(rows(s.table), (std::vector<std::string>{"1|'مرسيدس'|'Mercedes'",
                                                           "7|'تويوتا'|'Toyota Motors'"}));
    }
}

TEST_P(ReferenceListsTest, NewNumbersAreDrawnAtTheSaveAndNeverReused) {
    const auto& s = listScreens()[0];
    // With the list empty the first number drawn is 1.
    conn().execute("DELETE FROM LMaker");
    auto page = open(s);
    auto add = [&](const char* name) {
        click(*page, s, "btnAdd_db");
        typeCell(*page, s, "Name_e", name);
        EXPECT_TRUE(click(*page, s, "btnSave_db").empty());
        // The saved row is the current one after the save, so this is the number it was stored
        // under.
        return *current(*page, s);
    };
    EXPECT_EQ(add("Audi"), 1);
    conn().execute("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (12, 'كيا', 'Kia')");
    // Kia was inserted behind the screen's back; the screen reads the list again here. The next
    // number follows the highest in the table, 12, so Seat gets 13.
    h->Run(*page, [&] { screen(*page, s).OpenData(); });
    EXPECT_EQ(add("Seat"), 13);
    // The top number deleted is not handed out again.
    page->Click(s.form, "btnDel_db");
    page->Answer("yes");
    EXPECT_EQ(count("SELECT COUNT(*) FROM LMaker WHERE Item_id = 13"), 0);
    // The highest number left is 12, so counting from the table alone would give 13 a second time.
    EXPECT_EQ(add("Skoda"), 14);

    // Two sessions adding at once are shown the same number; each saves its own.
    auto other = open(s);
    click(*page, s, "btnAdd_db");
    // Both rows are begun before either is saved, so the second save finds the number it was shown
    // already taken and has to draw another, without troubling the user.
    click(*other, s, "btnAdd_db");
    typeCell(*page, s, "Name_e", "Opel");
    typeCell(*other, s, "Name_e", "Fiat");
    EXPECT_TRUE(click(*page, s, "btnSave_db").empty());
    EXPECT_TRUE(click(*other, s, "btnSave_db").empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM LMaker WHERE Name_e IN ('Opel', 'Fiat')"), 2);
    EXPECT_NE(current(*page, s), current(*other, s));
}

// An entry that a row of another table names keeps its number and names and cannot be
// deleted: a vehicle that uses it, and for a maker also its models.
TEST_P(ReferenceListsTest, EntriesInUseAreLockedAndKept) {
    // One vehicle uses entry 1 of all three lists at once, which leaves entry 2 of the types and
    // conditions free.
    conn().execute(
        "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Vehicle_type, Condition_id) "
        "VALUES ('V1', 1, 1, 1, 1)");
    conn().execute(
        "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) "
        "VALUES (2, 1, 'كورولا', 'Corolla')");
    struct Case {
        // Refers to an element of the static list, which outlives the test.
        const ListScreen& screen;
        int item;
        bool used;
    };
    const auto& l = listScreens();
    const std::vector<Case> cases = {
        {l[0], 1, true},  // a vehicle's maker
        {l[0], 2, true},  // a maker with models only
        {l[1], 1, true}, {l[1], 2, false}, {l[2], 1, true}, {l[2], 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen.form) + " " + std::to_string(c.item));
        const auto& s = c.screen;
        auto page = open(s);
        // Decided again on every move, either way.
        moveTo(*page, s, c.item == 1 ? 2 : 1);
        moveTo(*page, s, c.item);
        auto& form = screen(*page, s);
        EXPECT_EQ(form.Locked(), c.used);
        EXPECT_EQ(page->Props(s.form, "btnDel_db")["enabled"].get<bool>(), !c.used);
        for (const char* field : {"Item_id", "Name_a", "Name_e"}) {
            // The fields themselves are closed, so the lock does not depend on the grid or the
            // button.
            EXPECT_EQ(form.db->FieldByName(field).ReadOnly, c.used) << field;
        }
        if (!c.used) continue;
        auto before = rows(s.table);
        // Its cells take nothing, and a delete that gets past the disabled button is refused
        // all the same.
        EXPECT_NE(
            send(*page, s,
                 {{"action", "text"}, {"row", form.db->RecNo() - 1}, {"col", 2}, {"text", "Other"}})
                .status,
            200);
        send(*page, s, {{"action", "delete"}, {"row", form.db->RecNo() - 1}});
        // Whether the question is asked first is left open; in both cases the delete has to end
        // with message 2.
        if (page->Dialog()) page->Answer("yes");
        EXPECT_EQ(said(*page), std::vector<std::string>{form.Fx.GetItem(2)});
        EXPECT_EQ(rows(s.table), before);
    }
}

TEST_P(ReferenceListsTest, AUseThatAppearsAfterTheMoveStillStopsTheDelete) {
    for (const auto& s : listScreens()) {
        SCOPED_TRACE(s.form);
        auto page = open(s);
        moveTo(*page, s, 2);
        // The test means something only if the screen showed the entry as free before the vehicle
        // appeared.
        ASSERT_FALSE(screen(*page, s).Locked());
        // Another session puts entry 2 on a vehicle while this screen shows it free.
        conn().execute(std::string("INSERT INTO Vehicles (Vehicle_id, Branch_id, ") +
                       s.usingColumn + ") VALUES ('V2', 1, 2)");
        page->Click(s.form, "btnDel_db");
        // The lock was decided at the move, so the button still works and the question is asked;
        // the refusal has to come from a new check when the delete is carried out.
        ASSERT_TRUE(page->Dialog());
        page->Answer("yes");
        std::vector<std::string> said;
        for (auto& m : page->TakeMessages()) said.push_back(m["text"]);
        EXPECT_EQ(said, std::vector<std::string>{screen(*page, s).Fx.GetItem(2)});
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + s.table + " WHERE Item_id = 2"), 1);
        // The next screen inserts V2 again and needs its own entry 2 to start out unused.
        conn().execute("DELETE FROM Vehicles");
    }
}

TEST_P(ReferenceListsTest, GoToAndFind) {
    constexpr const char* kAsk = "UniFormAskFor";
    // Entry 7 has an Arabic name and an English name that sound nothing alike, so a search that
    // looks in the wrong column misses it.
    conn().execute(
        "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (5, 'مازدا', 'Mazda'), "
        "(6, 'ميتسوبيشي', 'Mitsubishi'), (7, 'كيا', 'Mercury')");
    const auto& s = listScreens()[0];
    struct Case {
        const char* button;
        const char* typed;
        std::optional<int> found;  // none: "not found", and the row stays
    };
    // "mer" fits Mercedes, 1, and Mercury, 7, and the lower number wins; "MERCU" leaves just 7.
    // "ota" is inside Toyota and finds nothing. Blanks around a typed number are ignored.
    const std::vector<Case> cases = {
        {"btnGoto", "6", 6},
        {"btnGoto", " 2 ", 2},
        {"btnGoto", "99", std::nullopt},
        // Latin letters: the English names that begin so, ignoring case; first by number.
        {"btnFind", "mer", 1},
        {"btnFind", "MERCU", 7},
        {"btnFind", "ota", std::nullopt},  // inside the name, not at its start
        // Arabic letters: the Arabic names.
        {"btnFind", "ميت", 6},
        {"btnFind", "كي", 7},
        {"btnFind", "%", std::nullopt},  // a wildcard is a letter like any other
    };
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.button) + " " + c.typed);
            auto page = open(s, language);
            // No case looks for entry 5, so being on 5 afterwards means that the row did not move.
            moveTo(*page, s, 5);
            page->Click(s.form, c.button);
            // Both buttons ask for their text in the same small form, whose answer starts the
            // search.
            ASSERT_TRUE(page->HasForm(kAsk));
            page->Type(kAsk, "F1", c.typed);
            page->Click(kAsk, "btnOK");
            std::vector<std::string> said;
            for (auto& m : page->TakeMessages()) said.push_back(m["text"]);
            if (c.found) {
                EXPECT_TRUE(said.empty());
                EXPECT_EQ(current(*page, s), *c.found);
            } else {
                EXPECT_EQ(said, std::vector<std::string>{screen(*page, s).Fx.GetItem(5)});
                EXPECT_EQ(current(*page, s), 5);
            }
        }
    }
}

TEST_P(ReferenceListsTest, TheOpenersNeedTheRightAndNoBranch) {
    for (const auto& s : listScreens()) {
        SCOPED_TRACE(s.form);
        for (bool right : {true, false}) {
            // Branch 0 stands for a user without a branch; the right alone decides whether the
            // screen opens.
            h->user = test::TestUser{.branch = 0, .rights = {{s.key, right}}};
            auto page = h->Page();
            auto said = h->Run(*page, s.open);
            EXPECT_EQ(page->HasForm(s.form), right);
            EXPECT_TRUE(said.empty());  // a refusal says nothing
        }
    }
}

TEST_P(ReferenceListsTest, RightsHoldOnTheGridsChanges) {
    const auto& s = listScreens()[1];
    // The first flag lets the screen open, and the other three are off, so every change has to be
    // refused while the list can still be read.
    h->user = test::TestUser{.rights = {{"List_VehicleType", true, false, false, false}}};
    auto page = open(s);
    const auto before = rows(s.table);
    const std::vector<std::string> refused{"You do not have permission to do this task"};
    send(*page, s, {{"action", "insert"}});
    EXPECT_EQ(said(*page), refused);
    EXPECT_EQ(typeCell(*page, s, "Name_e", "Van"), refused);
    send(*page, s, {{"action", "delete"}, {"row", 0}});
    // The right is checked before the question, so the user is not asked to confirm a delete that
    // would then be refused.
    EXPECT_FALSE(page->Dialog());
    EXPECT_EQ(said(*page), refused);
    // The dataset holds them too, whatever acts on it.
    EXPECT_EQ(h->Run(*page, [&] { screen(*page, s).db->Insert(); }), refused);
    EXPECT_EQ(h->Run(*page, [&] { screen(*page, s).db->Edit(); }), refused);
    EXPECT_EQ(rows(s.table), before);
    // A refused insert or edit must not leave the dataset in a half-begun state.
    EXPECT_EQ(screen(*page, s).db->State(), library::dsBrowse);
}

// Supplies the parameters without which the TEST_P cases above would not run.
VELMORA_ON_BOTH_ENGINES(ReferenceListsTest);

}  // namespace
}  // namespace velmora::masterdata
