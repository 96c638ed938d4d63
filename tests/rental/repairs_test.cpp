// The repair history of a vehicle: numbers per vehicle drawn at the save, exact totals, the
// ordered checks, dates picked in the grid, and the rights on its rows, in both languages.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Calendar.h"
#include "library/R27_AdoDB.h"
#include "library/R27_dbControls.h"
#include "platform/http/headless_driver.h"
#include "rental/Repairs2.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using db::Money;
using test::ModuleHarness;
using Page = http::HeadlessDriver;
using Json = ui::Json;
using enum library::TDataSetState;
constexpr const char* kForm = "Repairs2";
constexpr const char* kGrid = "dbgRepairs";
constexpr const char* kCalendar = "TUniFormCalendar";

// A-1 belongs to branch 1, the user's; D-4 to branch 2 and has had repairs 1 and 2.
class RepairsTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        test::InsertRentalVehicle(conn(), 1, "A-1");
        test::InsertRentalVehicle(conn(), 2, "D-4");
        // Has no WHERE, so both vehicles get the model whose name the caption test looks for.
        conn().execute("UPDATE Vehicles SET Maker_id = 1, Model_id = 1, Year_id = 2022");
        // D-4 starts with totals of 80 and 4 x 120 = 480. Many tests count on these two rows: the
        // next number is 3, and newest first puts repair 2 in row 0.
        conn().execute(
            "INSERT INTO Repairs (Vehicle_id, Trans_id, Trans_Date, Item_id, Qty, Cost) VALUES "
            "('D-4', 1, 20240105, 1, 1, 80), ('D-4', 2, 20240210, 2, 4, 120)");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Drops whatever messages the opening gave. Tests that expect a refusal call Run themselves
    // and read its result.
    std::unique_ptr<Page> open(const std::string& plate = "A-1",
                               test::Language language = test::English) {
        auto page = h->Page(language);
        h->Run(*page, [&] { ShowVehicleRepairs(plate); });
        return page;
    }
    static TRepairs2& screen(Page& page) {
        auto* f = ModuleHarness::Module(page).Session().FindForm<TRepairs2>();
        // Throwing makes a history that did not open a plain test failure, where using the null
        // pointer would crash the run.
        if (!f) throw std::logic_error("the repair history is not open");
        return *f;
    }
    static library::DataSet& ds(Page& page) { return *screen(page).db1; }
    static std::vector<std::string> said(Page& page) {
        std::vector<std::string> texts;
        for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
        return texts;
    }
    // A grid command travels as the control's value: it is put as JSON, then the change event
    // makes the form act on it. The messages that follow are the result.
    static std::vector<std::string> send(Page& page, const Json& command) {
        page.Put(kForm, kGrid, command);
        page.Fire(kForm, kGrid, "change");
        return said(page);
    }
    // RecNo counts from 1 and the grid's rows from 0.
    static int row(Page& page) { return ds(page).RecNo() - 1; }
    // Types into the row the dataset stands on, as text, so the grid's own parsing of numbers and
    // dates is part of what is tested.
    static void type(Page& page, TRepairs2::Column col, const std::string& text) {
        send(page, {{"action", "text"}, {"row", row(page)}, {"col", col}, {"text", text}});
    }
    // The item of that number (the seeded list: 1 and 2), or none.
    static void chooseItem(Page& page, int item) {
        // The command takes a position in the list, counted from 0, so item 1 is sent as position
        // 0.
        send(page, {{"action", "choose"},
                    {"row", row(page)},
                    {"col", TRepairs2::kCode},
                    {"item", item - 1}});
    }
    static std::vector<std::string> click(Page& page, const std::string& button) {
        page.Click(kForm, button);
        return said(page);
    }
    // Requests a single row starting at r, so the reply's rows hold it at index 0 whatever r is.
    // The column value serves directly as the index of the cell.
    static std::string cell(Page& page, int r, TRepairs2::Column col) {
        auto reply = page.Send({{"form", page.FormId(kForm)},
                                {"component", kGrid},
                                {"event", "rows"},
                                {"from", r},
                                {"count", 1}});
        return reply.body["rows"].at(0).at(col).get<std::string>();
    }
    // Adds a repair in the grid and saves it; what the save said.
    static std::vector<std::string> addRepair(Page& page, int item, const std::string& qty,
                                              const std::string& cost) {
        send(page, {{"action", "insert"}});
        if (item) chooseItem(page, item);
        type(page, TRepairs2::kQty, qty);
        type(page, TRepairs2::kCost, cost);
        return click(page, "btnSave_db1");
    }
    db::Value of(const std::string& sql) { return conn().query(sql).scalar(); }
    // Sorted by number, so the expected lists do not depend on the order in which the grid shows
    // the rows.
    std::vector<std::int64_t> numbers(const std::string& plate) {
        std::vector<std::int64_t> out;
        auto r = conn().query("SELECT Trans_id FROM Repairs WHERE Vehicle_id = ? ORDER BY Trans_id",
                              {db::Value(plate)});
        for (auto& row : r.rows) out.push_back(row[0].asInt());
        return out;
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(RepairsTest, EveryMessageIsInBothLanguages) {
    auto page = open();
    // The test of the save's checks takes its expected text from Fx itself, so a message missing
    // in one language would not stand out there.
    EXPECT_TRUE(test::HasMessages(screen(*page).Fx, {1, 2, 3, 4, 5}));
}

TEST_P(RepairsTest, TheHistoryShowsTheVehicleNewestFirst) {
    for (auto language : test::kBothLanguages) {
        auto page = open("D-4", language);
        ASSERT_TRUE(page->HasForm(kForm));
        const auto caption = page->Props(kForm, "VName")["caption"].get<std::string>();
        // The caption holds more than the model, so only the name in the page's language is looked
        // for.
        EXPECT_NE(caption.find(language == test::Arabic ? "كورولا" : "Corolla"), std::string::npos)
            << caption;
        EXPECT_EQ(cell(*page, 0, TRepairs2::kTransId), "2");
        // Day and month come without leading zeros: 20240210 is shown as 10-2-2024.
        EXPECT_EQ(cell(*page, 0, TRepairs2::kDate), "10-2-2024");
        EXPECT_EQ(cell(*page, 0, TRepairs2::kDescription),
                  language == test::Arabic ? "تغيير إطار" : "Change tire");
        // Quantity by cost, 4 x 120; the unit cost alone would be 120.
        EXPECT_EQ(cell(*page, 0, TRepairs2::kTotalCost), "480");
        EXPECT_EQ(cell(*page, 1, TRepairs2::kTransId), "1");
    }
}

// Numbers run per vehicle whatever the branch, and are drawn when the repair is saved: two
// repairs added side by side take the next two numbers.
TEST_P(RepairsTest, RepairsAreNumberedPerVehicleAcrossBranches) {
    auto page = open("A-1");
    send(*page, {{"action", "insert"}});
    auto& d = ds(*page);
    // The new row has its defaults at once, namely today's date with its Hijri twin and a quantity
    // of 1, but no number. A number given here could be taken by another session before the save.
    EXPECT_TRUE(d.FieldByName("Trans_id").IsNull());
    EXPECT_EQ(d.FieldByName("Trans_Date").AsInteger(), core::TodayIntDate());
    EXPECT_FALSE(d.FieldByName("Trans_DateH").IsNull());
    EXPECT_EQ(d.FieldByName("Qty").AsMoney(), Money::fromInt(1));
    chooseItem(*page, 1);
    type(*page, TRepairs2::kCost, "150");
    EXPECT_TRUE(click(*page, "btnSave_db1").empty());
    EXPECT_EQ(numbers("A-1"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(cell(*page, 0, TRepairs2::kTransId), "1");

    // Both pages open the same history and insert before either saves, so neither can see the
    // other's repair. The user is of branch 1 and the vehicle of branch 2; the numbers still go on
    // from 2.
    auto first = open("D-4");
    auto second = open("D-4");
    for (Page* p : {first.get(), second.get()}) {
        send(*p, {{"action", "insert"}});
        chooseItem(*p, 2);
        type(*p, TRepairs2::kCost, "10");
    }
    // The page opened second saves first and gets 3; the other gets 4. The order of the saves
    // decides, not the order in which the rows were added.
    EXPECT_TRUE(click(*second, "btnSave_db1").empty());
    EXPECT_TRUE(click(*first, "btnSave_db1").empty());
    EXPECT_EQ(numbers("D-4"), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ds(*second).FieldByName("Trans_id").AsInteger(), 3);
    EXPECT_EQ(ds(*first).FieldByName("Trans_id").AsInteger(), 4);
}

// Sessions of two branches saving repairs of one vehicle at the same moment.
TEST_P(RepairsTest, RepairsSavedAtOnceTakeDistinctNumbers) {
    constexpr int kSessions = 4;
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&] {
            try {
                // Each thread has a connection and dataset of its own, so the numbers can be kept
                // apart only through the database.
                library::Tr27AdoConnection own(info());
                own.Open();
                library::Tr58ADODataSet d(&own);
                d.CommandText = "SELECT Repairs.* FROM Repairs WHERE Vehicle_id = 'D-4'";
                d.Open();
                // Has to be attached before Post, since the number is drawn during the save. The
                // row below deliberately has no Trans_id set.
                DrawRepairNumberOnSave(d);
                d.Insert();
                d.FieldByName("Vehicle_id").SetAsString("D-4");
                d.FieldByName("Item_id").SetAsInteger(1);
                d.FieldByName("Qty").SetAsMoney(Money::fromInt(1));
                d.FieldByName("Cost").SetAsMoney(Money::fromInt(5));
                d.Post();
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    // After the joins no thread touches the list any more, so it can be read without the lock.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    // The two seeded repairs and the four new ones, without a gap or a repeat. Two sessions
    // drawing the same number would show here as a doubled entry or above as a failure.
    EXPECT_EQ(numbers("D-4"), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

// A plain TEST, because the calculation needs no database. The total keeps four decimals, and a
// product exactly halfway goes to the even last digit. Two cases together rule out simpler rules:
// rounding ties up would make 0.00025 into 0.0003, and cutting off would make 0.00035 into 0.0003.
TEST(RepairTotalCost, IsExactAndRoundsTiesToEven) {
    struct Case {
        const char* qty;
        const char* cost;
        const char* total;
    };
    const Case cases[] = {
        {"2", "150", "300"},
        {"3", "0.1", "0.3"},                  // no binary fraction creeps in
        {"0.5", "0.0001", "0"},               // 0.00005: the tie goes down to the even 0
        {"1.5", "0.0001", "0.0002"},          // 0.00015: up to the even 2
        {"0.5", "0.0005", "0.0002"},          // 0.00025: down to the even 2
        {"0.5", "0.0007", "0.0004"},          // 0.00035: up to the even 4
        {"2.5", "12345.6789", "30864.1972"},  // 30864.19725: down to the even 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qty) + " x " + c.cost);
        EXPECT_EQ(RepairTotalCost(Money::parseOrThrow(c.qty), Money::parseOrThrow(c.cost)),
                  Money::parseOrThrow(c.total));
    }
}

// Nothing is saved here: the total is worked out from the row being typed and must follow each
// change of quantity or cost. 1.5 x 0.0001 is 0.00015, a tie that goes up to the even 0.0002.
TEST_P(RepairsTest, TheGridShowsTheRowsExactTotal) {
    auto page = open();
    send(*page, {{"action", "insert"}});
    type(*page, TRepairs2::kQty, "1.5");
    type(*page, TRepairs2::kCost, "0.0001");
    EXPECT_EQ(cell(*page, 0, TRepairs2::kTotalCost), "0.0002");
    type(*page, TRepairs2::kQty, "2");
    type(*page, TRepairs2::kCost, "150");
    EXPECT_EQ(cell(*page, 0, TRepairs2::kTotalCost), "300");
}

// The checks of a save in their order, in both languages; a refused repair stays typed.
TEST_P(RepairsTest, TheChecksOfASave) {
    struct Case {
        const char* what;
        int item;
        const char* qty;
        const char* cost;
        const char* end;  // typed into the end date; none: left blank
        int message;
    };
    // The order is item, quantity, cost, dates. The cases with two faults prove it: no item with
    // quantity 0 reports the item, and cost 0 with an early end date reports the cost.
    const Case cases[] = {
        {"a whole repair", 1, "2", "150", nullptr, 0},
        {"no item", 0, "2", "150", nullptr, TRepairs2::kBadItem},
        {"no item and no quantity", 0, "0", "0", nullptr, TRepairs2::kBadItem},
        {"quantity 0", 1, "0", "150", nullptr, TRepairs2::kBadQty},
        {"a negative quantity", 1, "-1", "150", nullptr, TRepairs2::kBadQty},
        {"quantity 0 and cost 0", 2, "0", "0", nullptr, TRepairs2::kBadQty},
        {"cost 0", 1, "2", "0", nullptr, TRepairs2::kBadCost},
        {"end before start", 1, "2", "150", "1-1-2020", TRepairs2::kEndBeforeStart},
        {"ends the day it starts", 1, "2", "150", "today", 0},
        {"cost 0 and end before start", 1, "2", "0", "1-1-2020", TRepairs2::kBadCost},
    };
    const std::int32_t today = core::TodayIntDate();
    // Builds the text as the grid shows dates, without leading zeros. For 20240305 the parts are
    // 5, 3 and 2024, giving 5-3-2024.
    const std::string todayText = std::to_string(today % 100) + "-" +
                                  std::to_string(today / 100 % 100) + "-" +
                                  std::to_string(today / 10000);
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language == test::Arabic ? "ar: " : "en: ") + c.what);
            // A page of its own for each case, because a refused repair stays in the grid and
            // would meet the next case's insert.
            auto page = open("A-1", language);
            send(*page, {{"action", "insert"}});
            if (c.item) chooseItem(*page, c.item);
            type(*page, TRepairs2::kQty, c.qty);
            type(*page, TRepairs2::kCost, c.cost);
            if (c.end) {
                // The word today stands for the current date, which also is the start date a new
                // row gets. Equal dates must pass, so only an end before the start is refused.
                type(*page, TRepairs2::kEndDate,
                     std::string(c.end) == "today" ? todayText : std::string(c.end));
            }
            const auto answer = click(*page, "btnSave_db1");
            if (c.message == 0) {
                EXPECT_TRUE(answer.empty());
                EXPECT_EQ(of("SELECT COUNT(*) FROM Repairs WHERE Vehicle_id = 'A-1'").asInt(), 1);
                // Cleared for the next case, whose count of 0 or 1 assumes that the vehicle has no
                // repairs.
                conn().execute("DELETE FROM Repairs WHERE Vehicle_id = 'A-1'");
            } else {
                EXPECT_EQ(answer, std::vector<std::string>{screen(*page).Fx.GetItem(c.message)});
                EXPECT_EQ(of("SELECT COUNT(*) FROM Repairs WHERE Vehicle_id = 'A-1'").asInt(), 0);
                // Still in insert state, so the user can correct the row and save it again.
                EXPECT_EQ(ds(*page).State(), dsInsert);
            }
        }
    }
}

// The pick of a date cell opens the Gregorian calendar on the row; the Hijri twin follows.
TEST_P(RepairsTest, DatesArePickedInTheGrid) {
    auto page = open("D-4");
    for (auto [col, field, day] : {std::tuple{TRepairs2::kDate, "Trans_Date", 20240301},
                                   {TRepairs2::kEndDate, "Trans_EndDate", 20240304}}) {
        SCOPED_TRACE(field);
        // Row 1 is repair 1, since the newest stands first. Both picks go to this row and are
        // saved together, so the first date must not move the row before the second is picked.
        send(*page, {{"action", "pick"}, {"row", 1}, {"col", col}});
        ASSERT_TRUE(page->HasForm(kCalendar));
        auto* calendar = ModuleHarness::Module(*page).Session().FindForm<core::TTUniFormCalendar>();
        ASSERT_NE(calendar, nullptr);
        EXPECT_FALSE(calendar->IsHijri);
        // Splits the day into the calendar's three fields: 20240301 gives 1, 3 and 2024. Each
        // field needs its own change event, as it would get from a user typing.
        for (auto [edit, text] : {std::pair{"edDay", std::to_string(day % 100)},
                                  {"edMonth", std::to_string(day / 100 % 100)},
                                  {"edYear", std::to_string(day / 10000)}}) {
            page->Type(kCalendar, edit, text);
            page->Fire(kCalendar, edit, "change");
        }
        page->Click(kCalendar, "btnOK");
        // OK starts the edit and fills the field and the one with H at its end. The second must be
        // the same day's twin, or the two calendars would disagree in one row.
        EXPECT_EQ(ds(*page).State(), dsEdit);
        EXPECT_EQ(ds(*page).FieldByName(field).AsInteger(), day);
        EXPECT_EQ(ds(*page).FieldByName(std::string(field) + "H").AsInteger(),
                  core::DateTwins(day).second);
    }
    EXPECT_TRUE(click(*page, "btnSave_db1").empty());
    // Read back by number, to make sure that the dates landed on repair 1 and not on the other
    // row.
    auto stored = conn().query(
        "SELECT Trans_Date, Trans_DateH, Trans_EndDate FROM Repairs WHERE Vehicle_id = 'D-4' "
        "AND Trans_id = 1");
    EXPECT_EQ(stored.rows.at(0)[0].asInt(), 20240301);
    EXPECT_EQ(stored.rows.at(0)[1].asInt(), core::DateTwins(20240301).second);
    EXPECT_EQ(stored.rows.at(0)[2].asInt(), 20240304);
}

// Adding, editing and deleting rows each need their right; a refusal changes nothing.
TEST_P(RepairsTest, EveryChangeNeedsItsRight) {
    struct Case {
        const char* what;
        test::TestRight right;
        Json command;
    };
    // A text command on a browsing row is what would start an edit, so this is where the right to
    // edit has to be checked.
    const Json edit = {{"action", "text"}, {"row", 0}, {"col", TRepairs2::kCost}, {"text", "9"}};
    // Each case takes away a single right and leaves the others at their defaults, which let the
    // screen open.
    const std::vector<Case> cases = {
        {"add", {.screenKey = "Repairs_2", .add = false}, {{"action", "insert"}}},
        {"edit", {.screenKey = "Repairs_2", .edit = false}, edit},
        {"delete", {.screenKey = "Repairs_2", .del = false}, {{"action", "delete"}, {"row", 0}}},
    };
    // Covers the Repairs table alone and serves all cases, because a refused change may not alter
    // it.
    const auto before = test::Snapshot(conn(), {"Repairs"});
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language == test::Arabic ? "ar: " : "en: ") + c.what);
            // The rights have to be in place before open() creates the page for this user.
            h->user = test::TestUser{.rights = {c.right}};
            auto page = open("D-4", language);
            EXPECT_EQ(send(*page, c.command),
                      std::vector<std::string>{test::PermissionRefusal(language)});
            // A deletion without the right is refused at once; the question whether to delete must
            // not appear first.
            EXPECT_FALSE(page->Dialog());
            EXPECT_EQ(ds(*page).State(), dsBrowse);
            EXPECT_EQ(test::Snapshot(conn(), {"Repairs"}), before);
        }
    }
}

TEST_P(RepairsTest, DeleteAsksAndNoKeepsTheRow) {
    for (auto language : test::kBothLanguages) {
        auto page = open("D-4", language);
        send(*page, {{"action", "delete"}, {"row", 1}});
        ASSERT_TRUE(page->Dialog());
        EXPECT_EQ((*page->Dialog())["text"], language == test::Arabic
                                                 ? "سيتم حذف هذا السجل "
                                                 : "This record will be deleted ");
        page->Answer("no");
        // Both repairs are still there, so the pass in the second language starts from the same
        // rows.
        EXPECT_EQ(numbers("D-4"), (std::vector<std::int64_t>{1, 2}));
    }
    auto page = open("D-4");
    send(*page, {{"action", "delete"}, {"row", 1}});
    page->Answer("yes");
    // The remaining repair keeps its number 2; deleting does not renumber.
    EXPECT_EQ(numbers("D-4"), (std::vector<std::int64_t>{2}));
}

TEST_P(RepairsTest, TheOpenerChecksTheBranchTheVehicleAndTheRight) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        auto page = h->Page(language);
        // No such vehicle exists. The quote in the plate also makes sure that it is handled as a
        // value: pasted into a statement as text it would end the string early and cause an SQL
        // error, not this message.
        EXPECT_EQ(h->Run(*page, [] { ShowVehicleRepairs("Z-9'"); }),
                  std::vector<std::string>{language == test::Arabic ? "رقم السيارة غير صحيح."
                                                                    : "Incorrect vehicle ID."});
        EXPECT_FALSE(page->HasForm(kForm));

        h->user = test::TestUser{.rights = {{.screenKey = "Repairs_2", .open = false}}};
        // A new page for each user, so that the changed rights or branch apply.
        page = h->Page(language);
        EXPECT_EQ(h->Run(*page, [] { ShowVehicleRepairs("A-1"); }),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm(kForm));

        // Branch 0 means that none has been chosen; the message must ask for one although the
        // vehicle exists.
        h->user = test::TestUser{.branch = 0};
        page = h->Page(language);
        EXPECT_EQ(h->Run(*page, [] { ShowVehicleRepairs("A-1"); }),
                  std::vector<std::string>{language == test::Arabic ? "لم يتم اختيار الفرع"
                                                                    : "Please Select Branch"});
        EXPECT_FALSE(page->HasForm(kForm));
        // Gives back the ordinary user, since the next language and the check after the loop need
        // one who may open the screen.
        h->user = test::TestUser{};
    }
    // A history already shown stays on its vehicle.
    auto page = open("D-4");
    // The call ends quietly and neither switches nor reloads the form, so a repair being typed
    // there would not be lost. Plate and row count must both still be those of D-4.
    EXPECT_TRUE(h->Run(*page, [] { ShowVehicleRepairs("A-1"); }).empty());
    EXPECT_EQ(screen(*page).Vehicle(), "D-4");
    EXPECT_EQ(ds(*page).RecordCount(), 2);
}

// The printout of the history sums each row's quantity by its cost, not the unit costs.
TEST_P(RepairsTest, PrintGivesTheVehiclesRepairsWithTheirTotals) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        auto page = open("D-4", language);
        // The templates must be on the page before the button is pressed, as the printout is made
        // from them.
        test::InstallReportTemplates(*page);
        EXPECT_TRUE(page->Props(kForm, "btnPrint")["enabled"].get<bool>());
        EXPECT_TRUE(click(*page, "btnPrint").empty());
        // ASSERT, because the next line reads the last printout and needs one to exist.
        ASSERT_EQ(test::PrintedCount(*page), 1);
        const auto printed = test::Squeezed(test::LastPrintedText(*page));
        EXPECT_NE(printed.find("480.00"), std::string::npos) << printed;  // 4 x 120
        EXPECT_NE(printed.find("560.00"), std::string::npos) << printed;  // 80 + 480
        EXPECT_EQ(printed.find("200.00"), std::string::npos) << printed;  // 80 + 120
    }
    auto empty = open("A-1");
    // A-1 has no repairs, and with nothing to print the button must be disabled.
    EXPECT_FALSE(empty->Props(kForm, "btnPrint")["enabled"].get<bool>());
}

// Runs the fixture's tests on each of the two engines. The rounding test above is a plain TEST and
// runs once.
VELMORA_ON_BOTH_ENGINES(RepairsTest);

}  // namespace
}  // namespace velmora::rental
