/*
 * Drives the database grid through a headless browser page, on a scratch database that holds three
 * rows at the start of a test. A test sends JSON commands with send() and checks the outcome on up
 * to three levels: the rows and properties the page receives, the state of the form's data set,
 * and what the test's own connection finds in Grid_Lines. An edit sits in the data set until the
 * grid leaves the row, so the last two levels differ while a row is being edited. Rows count from
 * 0, while RecNo() counts from 1.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/DbGrid.h"
#include "core/MainModule.h"
#include "core/ScreenFrame.h"
#include "platform/http/headless_driver.h"
#include "support/frame_forms.h"
#include "support/grid_forms.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using test::TGridDemo;
using Json = ui::Json;
using Page = http::HeadlessDriver;
using enum library::TDataSetState;

// The exact text a refused right must show; the rights test compares the whole message list with
// it.
const std::string kNoRight = "You do not have permission to do this task";

Json text(int row, int col, const std::string& t) {
    return {{"action", "text"}, {"row", row}, {"col", col}, {"text", t}};
}
// The item is a position in the column's list, not the key that gets stored; -1 means no item.
Json choose(int row, int col, int item) {
    return {{"action", "choose"}, {"row", row}, {"col", col}, {"item", item}};
}
Json pick(int row, int col) {
    return {{"action", "pick"}, {"row", row}, {"col", col}};
}
// The row defaults to 0, but insert and cancel work on the grid's current row: after moving to row
// 1, act("insert") opens the new row at 1.
Json act(const std::string& action, int row = 0) {
    return {{"action", action}, {"row", row}};
}

// Sessions of the real module on a scratch database with the grid demo's tables.
class DbGridTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so without
        // this check the code below would go on to use a connection that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        test::CreateFrameDemoTables(conn());
        test::CreateGridDemoTables(conn());
        h.MakeArabic(test::ModuleHarness::kArabicAddress);
        h.database = info();
        h.user = test::TestUser{};
        // The main form carries just the button that open() clicks to reach the grid demo.
        // CreateForm makes the form within the session, so returning a reference to it is valid
        // after the lambda ends.
        h.mainForm = [](TUniMainModule& m) -> ui::Form& {
            auto& f = m.Session().CreateForm<ui::Form>("MainForm");
            f.SetFillsPage(true);
            f.Add<ui::Button>("btnLines").OnClick = [] { test::ShowGridDemo(); };
            return f;
        };
    }
    void TearDown() override {
        // The sessions work on the scratch database, so they end before the base class tears down.
        h.sessions.reset();
        BothEngines::TearDown();
    }

    // Logs in with the current h.user and opens the grid demo. It throws instead of using
    // ASSERT_*, because fatal assertions work only in functions that return void.
    std::unique_ptr<Page> open(test::Language language = test::English) {
        auto page = h.Page(language);
        page->Click("MainForm", "btnLines");
        if (!page->HasForm("GridDemo")) throw std::logic_error("the grid demo did not open");
        return page;
    }
    TGridDemo& demo(Page& page) {
        auto* d = page.CurrentSession().FindForm<TGridDemo>();
        if (!d) throw std::logic_error("the grid demo is not open");
        return *d;
    }
    // The data set of the open demo form, reached directly so that a test can compare it with what
    // the page shows.
    library::DataSet& ds(Page& page) { return *demo(page).db; }
    // A command of the grid, as the browser sends it.
    http::Reply send(Page& page, const Json& command) {
        page.Put("GridDemo", "grdLines", command);
        return page.Fire("GridDemo", "grdLines", "change");
    }
    // Asks for a window of rows as the browser does when it draws them. Each row comes back as an
    // array of texts in column order, so rows(page, 1, 1)[0] is the grid's second row.
    Json rows(Page& page, int from, int count) {
        auto r = page.Send({{"form", page.FormId("GridDemo")},
                            {"component", "grdLines"},
                            {"event", "rows"},
                            {"from", from},
                            {"count", count}});
        return r.body["rows"];
    }
    Json props(Page& page) { return page.Props("GridDemo", "grdLines"); }
    // Counts on the test's own connection, so a row that is inserted but not yet posted is not
    // included.
    std::int64_t count(const std::string& where = "1=1") {
        return conn().query("SELECT COUNT(*) FROM Grid_Lines WHERE " + where).scalar().asInt();
    }
    // The column name is joined into the SQL because a parameter can stand only for a value. NULL
    // reads as an empty text, which keeps it apart from "(none)", the answer when the line does
    // not exist.
    std::string stored(const std::string& column, int line) {
        auto v = conn().query("SELECT " + column + " FROM Grid_Lines WHERE Line_id = ?",
                              {db::Value(static_cast<long long>(line))});
        return v.size() == 1 ? v.scalar().asText() : "(none)";
    }
    long long currentLine(Page& page) { return ds(page).FieldByName("Line_id").AsInteger(); }

    test::ModuleHarness h;
};

// ---- rows ----

TEST_P(DbGridTest, RowsComeFromTheDataSetInBothLanguages) {
    auto page = open();
    EXPECT_EQ(props(*page)["rowCount"], 3);
    EXPECT_EQ(demo(*page).Lines.SelectedRow(), 0);
    EXPECT_EQ(props(*page)["editable"], true);
    // The sixth value is quantity times price, 2 * 15 = 30 for the first row. An empty kind or
    // date arrives as an empty text.
    const Json all = rows(*page, 0, 100);
    EXPECT_EQ(all, Json::parse(R"([["1","Oil","Car","2","15","30","20240305"],
                                    ["2","Tyre","Bus","4","100","400",""],
                                    ["3","Wiper","","1","7","7",""]])"));
    // A window is the rows asked for, no more; past the end there are none.
    EXPECT_EQ(rows(*page, 1, 1), Json::array({all[1]}));
    EXPECT_EQ(rows(*page, 3, 10), Json::array());
    // The look-up list reaches the browser in the session's language, for choosing.
    EXPECT_EQ(props(*page)["columns"][TGridDemo::kKind]["items"],
              Json::parse(R"(["Car","Bus","Main branch"])"));
    EXPECT_EQ(props(*page)["columns"][TGridDemo::kTotal]["readOnly"], true);
    EXPECT_EQ(props(*page)["columns"][TGridDemo::kDate]["pick"], true);

    // A second session, opened while the English one is still there; each answers in its own
    // language.
    auto arabic = open(test::Arabic);
    EXPECT_EQ(rows(*arabic, 0, 2)[1][TGridDemo::kKind], "حافلة");
    EXPECT_EQ(props(*arabic)["columns"][TGridDemo::kKind]["caption"], "النوع");
}

TEST_P(DbGridTest, ManyRowsAreReadOnlyAsTheBrowserAsksForThem) {
    conn().execute("DELETE FROM Grid_Lines");
    // All 3000 rows go into one INSERT. Quantity equals the line number and the price is 2, so a
    // row's total is twice its number.
    std::string values;
    for (int i = 1; i <= 3000; ++i) {
        values +=
            (values.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", 'L" + std::to_string(i) +
                                            "', NULL, " + std::to_string(i) + ", 2, NULL)");
    }
    conn().execute("INSERT INTO Grid_Lines VALUES " + values);
    auto page = open();
    EXPECT_EQ(props(*page)["rowCount"], 3000);
    // Moving and editing redraw the current row only until the browser asks for a window.
    const int before = demo(*page).Calculations;
    send(*page, 2500);
    send(*page, text(2500, TGridDemo::kQty, "5"));
    send(*page, 10);
    EXPECT_EQ(stored("Qty", 2501), "5");
    EXPECT_LT(demo(*page).Calculations - before, 20);
    const Json window = rows(*page, 2990, 100);
    ASSERT_EQ(window.size(), 10u);
    EXPECT_EQ(window[9][TGridDemo::kTotal], "6000");
    // The browser drops what it holds whenever the rows it was drawn from change.
    const int version = props(*page)["rowsVersion"];
    // Nothing was typed here: a plain move from row 10 to row 11 raises the version as well.
    send(*page, 11);
    EXPECT_GT(props(*page)["rowsVersion"].get<int>(), version);
}

// A filter may show as many rows as before, beginning with the same one, and still show
// others: the browser must not keep the rows it holds.
TEST_P(DbGridTest, AnotherFilterRedrawsTheRowsEvenWhenAsManyAreShown) {
    auto page = open();
    // Sets the filter inside the page's session. The other line is captured by value, because the
    // data set goes on calling the filter after this function has returned.
    auto lineOneAnd = [&](long long other) {
        h.Run(*page, [&] {
            ds(*page).SetFilter([other](library::DataSet& d) {
                const auto line = d.FieldByName("Line_id").AsInteger();
                return line == 1 || line == other;
            });
            ds(*page).SetFiltered(true);
        });
    };
    lineOneAnd(2);
    EXPECT_EQ(rows(*page, 0, 10)[1][TGridDemo::kName], "Tyre");
    const int version = props(*page)["rowsVersion"];
    lineOneAnd(3);
    EXPECT_GT(props(*page)["rowsVersion"].get<int>(), version);
    EXPECT_EQ(rows(*page, 0, 10)[1][TGridDemo::kName], "Wiper");
}

// ---- moving and editing ----

TEST_P(DbGridTest, ChoosingARowMovesTheDataSetAndEditsGoThroughItsFields) {
    auto page = open();
    // A bare number is the short form of the select command below. Row 2 becomes record 3.
    send(*page, 2);
    EXPECT_EQ(ds(*page).RecNo(), 3);
    send(*page, act("select", 1));
    EXPECT_EQ(ds(*page).RecNo(), 2);
    EXPECT_EQ(demo(*page).Lines.SelectedRow(), 1);

    // Typing into a cell of another row moves there and edits that row; the row shows the
    // record being edited, its calculated column included.
    send(*page, text(0, TGridDemo::kQty, "3"));
    EXPECT_EQ(ds(*page).State(), dsEdit);
    EXPECT_EQ(currentLine(*page), 1);
    // The new total, 3 * 15 = 45, already shows on the page while the table still holds the old
    // quantity of 2.
    EXPECT_EQ(props(*page)["editing"], true);
    EXPECT_EQ(rows(*page, 0, 1)[0][TGridDemo::kTotal], "45");
    EXPECT_EQ(stored("Qty", 1), "2");
    // Row 0 is already being edited, so this joins the same edit, and both changes are posted
    // together.
    send(*page, text(0, TGridDemo::kName, "Oil filter"));
    // Leaving the row posts it.
    send(*page, 2);
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(currentLine(*page), 3);
    EXPECT_EQ(stored("Qty", 1), "3");
    EXPECT_EQ(stored("Name_e", 1), "Oil filter");
    EXPECT_TRUE(page->TakeMessageTexts().empty());

    // A value the field refuses is told; the row is as it was and not being edited.
    send(*page, text(1, TGridDemo::kQty, "many"));
    EXPECT_EQ(page->TakeMessageTexts().size(), 1u);
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(rows(*page, 1, 1)[0][TGridDemo::kQty], "4");

    // Escape drops what was typed.
    send(*page, text(1, TGridDemo::kName, "Typo"));
    // This carries row 0, yet the edit it drops is the one on row 1, the current row.
    send(*page, act("cancel"));
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(rows(*page, 1, 1)[0][TGridDemo::kName], "Tyre");
    EXPECT_EQ(stored("Name_e", 2), "Tyre");
}

TEST_P(DbGridTest, ALookupColumnWritesTheKeyOfTheItemChosen) {
    auto page = open();
    // Item 1 is "Bus", whose key is 2. Item 2 below is "Main branch" with key 12, which shows that
    // the key is looked up and not worked out from the position.
    send(*page, choose(2, TGridDemo::kKind, 1));
    EXPECT_EQ(ds(*page).FieldByName("Kind_id").AsInteger(), 2);
    EXPECT_EQ(rows(*page, 2, 1)[0][TGridDemo::kKind], "Bus");
    send(*page, choose(2, TGridDemo::kKind, 2));
    EXPECT_EQ(rows(*page, 2, 1)[0][TGridDemo::kKind], "Main branch");
    send(*page, 0);
    EXPECT_EQ(stored("Kind_id", 3), "12");
    // No item clears the key.
    send(*page, choose(0, TGridDemo::kKind, -1));
    // Leaving the row posts the cleared key as NULL, which stored() reads as an empty text.
    send(*page, 1);
    EXPECT_EQ(stored("Kind_id", 1), "");
    EXPECT_EQ(rows(*page, 0, 1)[0][TGridDemo::kKind], "");
}

TEST_P(DbGridTest, NewRowsAreKeptOrDroppedWhenTheGridLeavesThem) {
    auto page = open();
    send(*page, 1);
    send(*page, act("insert"));
    EXPECT_EQ(ds(*page).State(), dsInsert);
    EXPECT_EQ(props(*page)["rowCount"], 4);
    EXPECT_EQ(demo(*page).Lines.SelectedRow(), 1);
    EXPECT_EQ(rows(*page, 1, 1)[0], Json::parse(R"(["","","","","","",""])"));
    // Nothing typed: leaving drops it, and the row chosen is the one the browser showed.
    send(*page, 3);
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(props(*page)["rowCount"], 3);
    EXPECT_EQ(currentLine(*page), 3);
    EXPECT_EQ(count(), 3);

    send(*page, 1);
    send(*page, act("insert"));
    send(*page, text(1, TGridDemo::kLineId, "7"));
    send(*page, text(1, TGridDemo::kName, "Bulb"));
    send(*page, choose(1, TGridDemo::kKind, 0));
    send(*page, 2);
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(currentLine(*page), 2);
    EXPECT_EQ(stored("Name_e", 7), "Bulb");
    EXPECT_EQ(stored("Kind_id", 7), "1");
    EXPECT_EQ(props(*page)["rowCount"], 4);
}

TEST_P(DbGridTest, DeleteAsksTheFramesQuestion) {
    auto page = open();
    // The command only raises the question; the row goes when the answer is yes. The expected text
    // ends in a space, which the comparison includes.
    send(*page, act("delete", 1));
    ASSERT_TRUE(page->Dialog());
    EXPECT_EQ((*page->Dialog())["text"], "This record will be deleted ");
    page->Answer("no");
    EXPECT_EQ(count(), 3);
    // After a "no" the row is still there, and the same command has to ask again.
    send(*page, act("delete", 1));
    page->Answer("yes");
    EXPECT_EQ(count("Line_id = 2"), 0);
    EXPECT_EQ(props(*page)["rowCount"], 2);
}

TEST_P(DbGridTest, ThePickKeyRunsOnTheCellsRow) {
    auto page = open();
    send(*page, pick(2, TGridDemo::kDate));
    EXPECT_EQ(demo(*page).PickedOn, 3);
    EXPECT_EQ(ds(*page).State(), dsEdit);
    EXPECT_EQ(rows(*page, 2, 1)[0][TGridDemo::kDate], "20250101");
    send(*page, 0);
    EXPECT_EQ(stored("Line_date", 3), "20250101");
}

// ---- rights and refusals ----

TEST_P(DbGridTest, TheGridActsOnlyWithTheRightsOfItsScreen) {
    // One session's rights, the commands sent in order, and what must hold after the last of them.
    // The rows and the first name are read from the table, so they leave out edits that were not
    // posted.
    struct Case {
        const char* what;
        bool add, edit, del;
        std::vector<Json> commands;
        bool refused;
        library::TDataSetState state;
        std::int64_t rows;
        const char* firstName;  // stored for line 1
    };
    // Rights taken away while the screen is open, as another login of the user leaves them.
    auto revoke = Json{{"revoke", true}};
    // When a right is lost halfway, leaving the row is refused and the row stays in dsEdit or
    // dsInsert, so the typed text is kept but not stored. In the new-row case that must succeed,
    // the cells are typed at row 0, where the insert opened, and moving to row 2 posts the fourth
    // row.
    const std::vector<Case> cases = {
        {"insert", 1, 0, 0, {act("insert")}, false, dsInsert, 3, "Oil"},
        {"insert refused", 0, 1, 1, {act("insert")}, true, dsBrowse, 3, "Oil"},
        {"edit a cell", 0, 1, 0, {text(0, 1, "Changed")}, false, dsEdit, 3, "Oil"},
        {"edit a cell refused", 1, 0, 1, {text(0, 1, "Changed")}, true, dsBrowse, 3, "Oil"},
        {"choose refused", 1, 0, 1, {choose(0, 2, 1)}, true, dsBrowse, 3, "Oil"},
        {"pick refused", 1, 0, 1, {pick(0, 6)}, true, dsBrowse, 3, "Oil"},
        {"cells of a new row need no Edit",
         1,
         0,
         0,
         {act("insert"), text(0, 0, "9"), text(0, 1, "Nine"), 2},
         false,
         dsBrowse,
         4,
         "Oil"},
        {"leaving an edited row posts it",
         0,
         1,
         0,
         {text(0, 1, "Changed"), 1},
         false,
         dsBrowse,
         3,
         "Changed"},
        {"leaving an edited row, Edit taken away",
         1,
         1,
         1,
         {text(0, 1, "Changed"), revoke, 1},
         true,
         dsEdit,
         3,
         "Oil"},
        {"leaving a new row, Add taken away",
         1,
         1,
         1,
         {act("insert"), text(0, 0, "9"), text(0, 1, "Nine"), revoke, 2},
         true,
         dsInsert,
         3,
         "Oil"},
        {"moving without typing needs no right", 0, 0, 0, {2, 0}, false, dsBrowse, 3, "Oil"},
        {"delete", 0, 0, 1, {act("delete", 0)}, false, dsBrowse, 2, nullptr},
        {"delete refused before the question",
         1,
         1,
         0,
         {act("delete", 0)},
         true,
         dsBrowse,
         3,
         "Oil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before open(), so that this case's session logs in with these rights.
        h.user = test::TestUser{.rights = {{TGridDemo::kScreenKey, true, c.add, c.edit, c.del}}};
        auto page = open();
        for (const auto& command : c.commands) {
            if (command == revoke) {
                // The user has one right, so entry 0 is the demo screen's. Add, Edit and Delete
                // are all cleared, while the screen stays open.
                test::ModuleHarness::Module(*page).Rights[0] = {
                    TGridDemo::kScreenKey, "", "", true, false, false, false};
                continue;
            }
            // A missing right is still answered with 200 and explained by a message, unlike the
            // commands in the next test, which get 403 and no message.
            EXPECT_EQ(send(*page, command).status, 200);
            if (page->Dialog()) page->Answer("yes");
        }
        // The whole list is compared, so a refusal must be told exactly once, however many
        // commands the case sends.
        EXPECT_EQ(page->TakeMessageTexts(),
                  c.refused ? std::vector<std::string>{kNoRight} : std::vector<std::string>{});
        EXPECT_EQ(ds(*page).State(), c.state);
        EXPECT_EQ(count(), c.rows);
        if (c.firstName) {
            EXPECT_EQ(stored("Name_e", 1), c.firstName);
        }
        // Puts the starting rows back, since a case may have added, changed or deleted some.
        conn().execute("DELETE FROM Grid_Lines");
        test::CreateGridDemoRows(conn());
    }
}

TEST_P(DbGridTest, CommandsTheGridDoesNotTakeAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        Json command;
        bool readOnlyGrid = false;
    };
    // The limits are tested one step outside: valid rows are 0 to 2, columns 0 to 6 and items 0 to
    // 2. The command "1" is a JSON string, not the number that would choose a row.
    const std::vector<Case> cases = {
        {"a row past the end", 3},
        {"a row before the first", act("select", -1)},
        {"an unknown action", act("explode")},
        {"not a command", "1"},
        {"a column past the end", text(0, 7, "x")},
        {"a read-only column: the calculated one", text(0, TGridDemo::kTotal, "1")},
        {"text into a look-up column", text(0, TGridDemo::kKind, "Car")},
        {"an item past the list", choose(0, TGridDemo::kKind, 3)},
        {"an item of a column without a list", choose(0, TGridDemo::kName, 0)},
        {"the pick key of a column without one", pick(0, TGridDemo::kName)},
        {"a number that is not text",
         Json{{"action", "text"}, {"row", 0}, {"col", 1}, {"text", 5}}},
        {"the number of a row in use", text(1, TGridDemo::kLineId, "8")},
        {"text too long", text(0, TGridDemo::kName, std::string(20000, 'x'))},
        {"a read-only grid: edit", text(0, TGridDemo::kName, "x"), true},
        {"a read-only grid: choose", choose(0, TGridDemo::kKind, 0), true},
        {"a read-only grid: insert", act("insert"), true},
        {"a read-only grid: delete", act("delete", 0), true},
        {"a read-only grid: cancel", act("cancel"), true},
        {"a read-only grid: pick", pick(0, TGridDemo::kDate), true},
    };
    auto page = open();
    const auto before = h.Snapshot({"Grid_Lines"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One page serves all the cases, so the flag is set each time; otherwise a read-only case
        // would affect those after it.
        demo(*page).Lines.SetReadOnly(c.readOnlyGrid);
        // Row 1 holds a number in use: its number is locked while it is the current row.
        send(*page, 1);
        EXPECT_EQ(props(*page)["locked"], Json::array({TGridDemo::kLineId}));
        EXPECT_EQ(send(*page, c.command).status, 403);
        EXPECT_FALSE(page->Dialog());
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(ds(*page).State(), dsBrowse);
        // Most commands aim at row 0 while row 1 is current. Still being on record 2 shows that a
        // refused command does not even move the grid.
        EXPECT_EQ(ds(*page).RecNo(), 2);
    }
    EXPECT_EQ(h.Snapshot({"Grid_Lines"}), before);
    // A read-only grid still chooses rows.
    demo(*page).Lines.SetReadOnly(true);
    EXPECT_EQ(send(*page, 2).status, 200);
    EXPECT_EQ(ds(*page).RecNo(), 3);
}

TEST_P(DbGridTest, ALockIsDecidedOnTheRowTheGridMovesTo) {
    auto page = open();
    EXPECT_EQ(props(*page)["locked"], Json::array());
    // Typing into the locked number of another row moves there and writes nothing.
    send(*page, text(1, TGridDemo::kLineId, "8"));
    EXPECT_EQ(ds(*page).RecNo(), 2);
    EXPECT_EQ(ds(*page).State(), dsBrowse);
    EXPECT_EQ(props(*page)["locked"], Json::array({TGridDemo::kLineId}));
    // The other cells of that row stay open, and other rows' numbers too.
    send(*page, text(1, TGridDemo::kName, "Tyre 2"));
    send(*page, text(2, TGridDemo::kLineId, "8"));
    send(*page, 0);
    EXPECT_EQ(stored("Name_e", 2), "Tyre 2");
    EXPECT_EQ(stored("Name_e", 8), "Wiper");
}

// GoogleTest runs none of the TEST_P tests above unless their suite is instantiated.
VELMORA_ON_BOTH_ENGINES(DbGridTest);

}  // namespace
}  // namespace velmora::core
