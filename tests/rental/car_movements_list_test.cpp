/*
 * Drives the car movements list and its filter form through a headless page, then checks the rows
 * shown, the messages given and what is left in the database. The fixture refills the tables and
 * builds a new harness before each test; the harness's user carries the branch and rights, so a
 * test that needs another user sets it before making the page. Helpers act on controls by form and
 * control name, and read results back from the session's own form objects. The failing-statement
 * test goes round the screen and calls the delete on a pooled connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "platform/db/pool.h"
#include "platform/http/headless_driver.h"
#include "rental/CarMoveListFilter.h"
#include "rental/CarMovementsList.h"
#include "support/failing_connection.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Ids = std::vector<long long>;

// The driver addresses a control by form name plus control name, so these constants are passed to
// nearly every page call below.
constexpr const char* kList = TCarMovementsList::kFormName;
constexpr const char* kFilter = TCarMoveListFilter::kFormName;
constexpr const char* kAskFor = "UniFormAskFor";

// Branch 1: vehicles 111AAA (maker 1, model 1, out on movement 1), 222BBB (maker 1, model 2,
// rented to a contract since its movements came back), 333CCC (maker 2, available);
// drivers 1 Basem and 2 Adam.
//   movement 1:  111AAA, driver 1, out 2024-02-28, not back
//   movement 2:  222BBB, driver 2, out 2024-03-01, back 2024-03-05
//   movement 3:  333CCC, no driver, out 2024-01-15, back 2024-03-01
//   movement 12: 222BBB, driver 1, out 2024-03-01, back 2024-03-10
// Branch 2 numbers a driver and a movement 1 too (its car 999ZZZ out on it) and has a driver
// 3: none of them may show, and its driver 1 must not double branch 1's rows.
class CarMovementsListTest : public test::ScreenTest {
  protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before Seed uses the connection. When this returns early, h stays null.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        Seed();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    // The harness goes first because it was set up on the database that the base fixture provides.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Clears the tables before filling them, so it can be called again in the middle of a test;
    // the delete test does so for each case to get its removed rows and changed car states back.
    void Seed() {
        // There is no WHERE clause: rows of both branches go, so the counts taken later depend on
        // nothing but the rows inserted here.
        for (const char* t :
             {"Car_Movements_List", "Vehicles", "Drivers", "LMaker", "Vehicle_models"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        auto row = [this](const char* table, std::map<std::string, db::Value> values) {
            test::InsertModelRow(conn(), table, values);
        };
        // The Arabic and English names differ, which lets a test tell from a caption which
        // language it was built in.
        row("LMaker", {{"Item_id", 1}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
        row("LMaker", {{"Item_id", 2}, {"Name_a", "نيسان"}, {"Name_e", "Nissan"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 1}, {"Name_a", "كورولا"}, {"Name_e", "Corolla"}});
        row("Vehicle_models",
            {{"Maker_id", 1}, {"Model_id", 2}, {"Name_a", "كامري"}, {"Name_e", "Camry"}});
        row("Vehicle_models",
            {{"Maker_id", 2}, {"Model_id", 1}, {"Name_a", "صني"}, {"Name_e", "Sunny"}});
        struct Vehicle {
            const char* plate;
            int branch, maker, model, status;
        };
        // The last number is the car's state: 5 for a car out on a movement, 1 for a rented one, 0
        // for an available one. The delete tests expect 111AAA to go from 5 to 0.
        for (const Vehicle& v : {Vehicle{"111AAA", 1, 1, 1, 5}, Vehicle{"222BBB", 1, 1, 2, 1},
                                 Vehicle{"333CCC", 1, 2, 1, 0}, Vehicle{"999ZZZ", 2, 1, 1, 5}}) {
            row("Vehicles", {{"Vehicle_id", v.plate},
                             {"Branch_id", v.branch},
                             {"Maker_id", v.maker},
                             {"Model_id", v.model},
                             {"Year_id", 2020},
                             {"Status_id", v.status}});
        }
        struct Driver {
            int branch, id;
            const char* name;
        };
        for (const Driver& d : {Driver{1, 1, "Basem"}, Driver{1, 2, "Adam"}, Driver{2, 1, "Other"},
                                Driver{2, 3, "Zed"}}) {
            // The number is built from branch and driver, giving 11, 12, 21 and 23, so it differs
            // between drivers even where two branches share a driver number.
            row("Drivers", {{"Branch_id", d.branch},
                            {"Driver_id", d.id},
                            {"Driver_name", d.name},
                            {"ID_number", std::to_string(d.branch * 10 + d.id)}});
        }
        // Dates are whole numbers in year, month, day order, so 20240228 is 28 February 2024. A 0
        // in driver means no driver and is stored as 0; a 0 in in means not back and is not
        // stored.
        struct Movement {
            int branch, id;
            const char* plate;
            int driver, out, in, checkIn;
        };
        for (const Movement& m : {Movement{1, 1, "111AAA", 1, 20240228, 0, 0},
                                  Movement{1, 2, "222BBB", 2, 20240301, 20240305, 1},
                                  Movement{1, 3, "333CCC", 0, 20240115, 20240301, 1},
                                  Movement{1, 12, "222BBB", 1, 20240301, 20240310, 1},
                                  Movement{2, 1, "999ZZZ", 1, 20240301, 0, 0}}) {
            // Time out and kilometres are the same in each row, so no expected order or filter
            // result can come from them.
            std::map<std::string, db::Value> values = {
                {"Branch_id", m.branch}, {"Trans_id", m.id},     {"Vehicle_id", m.plate},
                {"Driver_id", m.driver}, {"Date_Out", m.out},    {"Out_Time", 900},
                {"Out_km", 15000},       {"Check_in", m.checkIn}};
            // A movement not back yet has no return date at all.
            if (m.in != 0) values["Date_In"] = m.in;
            row("Car_Movements_List", values);
        }
    }
    long long Scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
    int Status(const std::string& plate) {
        return static_cast<int>(
            Scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '" + plate + "'"));
    }

    // Run returns the messages the opener gave, so an empty result means it opened without
    // complaint. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowCarMovementsList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    static TCarMovementsList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TCarMovementsList>(page);
    }
    static TCarMoveListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TCarMoveListFilter>(page);
    }
    // Gives the movement numbers in the order of the list's dataset, so comparing with an Ids
    // value checks the order as well as which rows are there.
    static Ids Shown(http::HeadlessDriver& page) {
        return test::ShownKeys(*List(page).db, "Trans_id");
    }
    // Reads the number of the record the dataset stands on, which is how the tests see where a
    // selection or a search has landed.
    static long long Current(http::HeadlessDriver& page) {
        return List(page).db->FieldByName("Trans_id").AsInteger();
    }
    // The page's direction picks the text: a right-to-left page is compared with the Arabic
    // string, any other with the English one.
    static std::string Message(http::HeadlessDriver& page, library::Tr58MsgHolder& fx, int id) {
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // An item without a key comes out as "?", so it shows up as a mismatch in the comparison
    // instead of being passed over.
    static std::vector<std::string> Keys(const ui::ComboBox& combo) {
        std::vector<std::string> out;
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            out.push_back(combo.KeyAt(i).value_or("?"));
        }
        return out;
    }
    // Turns a key into the item index that Select needs; with keys 2 and 1, key 1 is index 1. A
    // missing key fails here with the combo's name, but the assertion leaves only this helper and
    // the calling test goes on.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo,
                       const std::string& key) {
        const auto keys = Keys(combo);
        const auto at = std::find(keys.begin(), keys.end(), key);
        ASSERT_NE(at, keys.end()) << combo.Name() << " has no item " << key;
        page.Select(kFilter, combo.Name(), static_cast<int>(at - keys.begin()));
        // The change event is fired only for a combo that has a handler for it.
        if (combo.OnChange) page.Fire(kFilter, combo.Name(), "change");
    }
    // Picks the date in the calendar that the filter's button opens.
    static void PickDate(http::HeadlessDriver& page, const std::string& button, std::int32_t d) {
        constexpr const char* kCalendar = "TUniFormCalendar";
        page.Click(kFilter, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        // Each edit gets its own change event after the text, so the calendar handles the three
        // parts one by one.
        auto type = [&](const char* edit, const std::string& text) {
            page.Type(kCalendar, edit, text);
            page.Fire(kCalendar, edit, "change");
        };
        // Splits the number into its parts: 20240301 gives day "01" from the last two digits,
        // month "03" from the two before them and year "2024" from the rest. A Hijri date is laid
        // out the same way and is split alike.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", d % 100);
        type("edDay", buf);
        std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
        type("edMonth", buf);
        type("edYear", std::to_string(d / 10000));
        page.Click(kCalendar, "btnOK");
        // The calendar closing on OK is the sign that it accepted the date.
        ASSERT_FALSE(page.HasForm(kCalendar));
    }
    static void SortBy(http::HeadlessDriver& page, int mode) {
        page.Put(kList, List(page).btnSort.Name(), mode);
        page.Fire(kList, List(page).btnSort.Name(), "change");
    }
    // The grid selects by row position, not by number: movement 12 in the list 1, 2, 3, 12 is row
    // 3. The closing check makes sure the dataset followed, since the deletes in these tests are
    // meant for the current movement.
    static void Pick(http::HeadlessDriver& page, long long id) {
        const Ids ids = Shown(page);
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id;
        auto& grid = List(page).grid;
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - ids.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), id);
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(CarMovementsListTest, MessagesCompleteAndTheBranchsRowsOnly) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {4, 5, 6}));
        EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 12}));
        // The driver is the one of the movement's own branch; no driver, no name.
        std::vector<std::string> drivers;
        auto& ds = *List(*page).db;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            // Movement 3 has driver 0, which matches no driver row, so its name is null and is
            // compared as an empty text.
            const auto v = ds.ValueAt(r, ds.FieldByName("Driver_name"));
            drivers.push_back(v.isNull() ? "" : v.asText());
        }
        EXPECT_EQ(drivers, (std::vector<std::string>{"Basem", "Adam", "", "Basem"}));

        page->Click(kList, List(*page).btnFilter.Name());
        ASSERT_TRUE(page->HasForm(kFilter));
        auto& f = Filter(*page);
        EXPECT_TRUE(test::HasMessages(f.MessageHolder("Fx"), {2, 3, 4, 5, 7}));
        // The branch's cars and drivers only, and no "All" item anywhere.
        EXPECT_EQ(Keys(*f.cmbVehicle), (std::vector<std::string>{"222BBB", "111AAA", "333CCC"}));
        // The expected order follows the names, Adam before Basem, and not the driver numbers.
        EXPECT_EQ(Keys(*f.cmbDriver), (std::vector<std::string>{"2", "1"}));
        EXPECT_EQ(Keys(*f.cmbMaker), (std::vector<std::string>{"1", "2"}));
        // The caption is plate, maker, model and year, with maker and model in the page's
        // language. Camry is model 2 of maker 1, the model of 222BBB.
        EXPECT_EQ(f.cmbVehicle->Items()[0], language == test::Arabic
                                                ? "222BBB: تويوتا - كامري (2020)"
                                                : "222BBB: Toyota - Camry (2020)");
        page->CloseForm(kFilter);
    }
}

// Every criterion, alone and together, finds the branch's movements it names; another
// branch's movements never show, whatever the filter.
TEST_P(CarMovementsListTest, CriteriaFindTheirMovements) {
    // fill ticks boxes and sets values in the open filter form; rows is what the list must show
    // after OK, in number order.
    struct Case {
        const char* what;
        std::function<void(http::HeadlessDriver&, TCarMoveListFilter&)> fill;
        Ids rows;
    };
    auto tick = [](http::HeadlessDriver& p, const char* box) { p.Check(kFilter, box, true); };
    // The Hijri date is computed from the Gregorian one, so both cases on the out date aim at the
    // same day and must find the same movements.
    const std::int32_t hijriOut = library::ConvertIntDate(20240301);
    const Case cases[] = {
        {"vehicle",
         [&](auto& p, auto& f) {
             tick(p, "C2");
             Choose(p, *f.cmbVehicle, "222BBB");
         },
         {2, 12}},
        {"out date",
         [&](auto& p, auto& f) {
             tick(p, "C3");
             PickDate(p, f.btnOutDate->Name(), 20240301);
         },
         {2, 12}},
        {"out date picked in the Hijri calendar",
         [&](auto& p, auto& f) {
             tick(p, "C3");
             PickDate(p, f.btnOutDateH->Name(), hijriOut);
             // A date picked through the Hijri button has to set both fields, the Gregorian one
             // included.
             EXPECT_EQ(f.OutDate, 20240301);
             EXPECT_EQ(f.OutDateH, hijriOut);
         },
         {2, 12}},
        {"in date",
         [&](auto& p, auto& f) {
             // The same day is the out date of movements 2 and 12, so finding movement 3 alone
             // shows that the return date is the one compared.
             tick(p, "C4");
             PickDate(p, f.btnInDate->Name(), 20240301);
         },
         {3}},
        {"maker, every model",
         [&](auto& p, auto& f) {
             // With no model chosen the maker alone decides: 111AAA and 222BBB are both maker 1,
             // which gives movements 1, 2 and 12.
             tick(p, "C5");
             Choose(p, *f.cmbMaker, "1");
         },
         {1, 2, 12}},
        {"maker and model",
         [&](auto& p, auto& f) {
             tick(p, "C5");
             // The maker is chosen first because a model number has meaning only within its maker:
             // model 1 is Corolla for maker 1 and Sunny for maker 2.
             Choose(p, *f.cmbMaker, "1");
             Choose(p, *f.cmbModel, "2");
         },
         {2, 12}},
        {"driver",
         [&](auto& p, auto& f) {
             // Branch 2 also has a movement with a driver 1, so this case would show an extra row
             // if the branch were not part of the condition.
             tick(p, "C7");
             Choose(p, *f.cmbDriver, "1");
         },
         {1, 12}},
        {"out date and driver",
         [&](auto& p, auto& f) {
             // The criteria narrow each other: the date alone gives 2 and 12, and of these only
             // movement 2 has driver 2.
             tick(p, "C3");
             PickDate(p, f.btnOutDate->Name(), 20240301);
             tick(p, "C7");
             Choose(p, *f.cmbDriver, "2");
         },
         {2}},
        {"nothing ticked", [](auto&, auto&) {}, {1, 2, 3, 12}},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        // The cases share one page, so each filter must replace the one before it. The return date
        // case shows this: movement 3 went out in January and could not appear if the preceding
        // out date still applied.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            c.fill(*page, Filter(*page));
            page->Click(kFilter, "btnOK");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
        // Closing the filter without OK must leave the rows as they are.
        page->Click(kList, List(*page).btnFilter.Name());
        page->CloseForm(kFilter);
        EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 12}));
    }
}

TEST_P(CarMovementsListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    // Pairs each tick box with the message expected when it is ticked and nothing is chosen for
    // it.
    const std::pair<const char*, int> cases[] = {
        {"C2", TCarMoveListFilter::kNoVehicle}, {"C3", TCarMoveListFilter::kNoOutDate},
        {"C4", TCarMoveListFilter::kNoInDate},  {"C5", TCarMoveListFilter::kNoMaker},
        {"C7", TCarMoveListFilter::kNoDriver},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& [tick, message] : cases) {
            SCOPED_TRACE(tick);
            page->Click(kList, List(*page).btnFilter.Name());
            page->Check(kFilter, tick, true);
            page->Click(kFilter, "btnOK");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{
                          Message(*page, Filter(*page).MessageHolder("Fx"), message)});
            // The refused filter stays open so the user can complete it. It is closed here so that
            // the next case begins with a new one and only its own box ticked.
            ASSERT_TRUE(page->HasForm(kFilter));
            page->CloseForm(kFilter);
            EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 12}));
        }
    }
}

// Each mode orders as its caption says and ticks its item; choosing one drops the filter.
// A movement not back yet counts as the earliest return on both engines.
TEST_P(CarMovementsListTest, SortModesOrderTheRows) {
    // Rows that tie follow the number: by driver, the movement without one comes first, then
    // Adam's 2, then Basem's 1 and 12. By maker and model the codes count, not the names, so
    // Toyota (1) precedes Nissan (2). The descending out date turns the tie round as well, 12
    // before 2. Number order is tried last, after a different order, so it cannot pass merely
    // because the list opened that way.
    const std::pair<int, Ids> cases[] = {
        {TCarMovementsList::kByDriver, {3, 2, 1, 12}},
        {TCarMovementsList::kByMakerModel, {1, 2, 12, 3}},
        {TCarMovementsList::kByOutDate, {3, 1, 2, 12}},
        {TCarMovementsList::kByInDate, {1, 3, 2, 12}},
        {TCarMovementsList::kByNumberDesc, {12, 3, 2, 1}},
        {TCarMovementsList::kByOutDateDesc, {12, 2, 1, 3}},
        {TCarMovementsList::kByInDateDesc, {12, 2, 3, 1}},
        {TCarMovementsList::kByNumber, {1, 2, 3, 12}},
    };
    auto page = Open();
    for (const auto& [mode, rows] : cases) {
        SCOPED_TRACE(mode);
        // Filters on driver 1 before each sort. The list must first shrink to two rows, otherwise
        // the full set after sorting would not prove that the sort dropped the filter.
        page->Click(kList, List(*page).btnFilter.Name());
        page->Check(kFilter, "C7", true);
        Choose(*page, *Filter(*page).cmbDriver, "1");
        page->Click(kFilter, "btnOK");
        ASSERT_EQ(Shown(*page).size(), 2u);
        SortBy(*page, mode);
        EXPECT_EQ(Shown(*page), rows);
        // The tick is read from the button's JSON properties, where menuChecked holds the chosen
        // mode.
        EXPECT_EQ(List(*page).btnSort.ToJson()["props"]["menuChecked"], mode);
    }
}

TEST_P(CarMovementsListTest, GoToFindsAShownMovementOrSaysItIsNotThere) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        page->Click(kList, List(*page).btnGoto.Name());
        ASSERT_TRUE(page->HasForm(kAskFor));
        page->Type(kAskFor, "F1", "12");
        page->Click(kAskFor, "btnOK");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), 12);

        // Number 9 does not exist, so the search must answer with a dialog and leave the list on
        // movement 12, where the first search put it.
        page->Click(kList, List(*page).btnGoto.Name());
        page->Type(kAskFor, "F1", "9");
        page->Click(kAskFor, "btnOK");
        auto box = page->Dialog();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ((*box)["text"],
                  Message(*page, List(*page).MessageHolder("Fx"), TCarMovementsList::kNotFound));
        page->Answer("ok");
        EXPECT_EQ(Current(*page), 12);
    }
}

// The delete removes this branch's movement of that number only; an open movement gives its
// car back unless the car's state changed meanwhile, a checked-in one leaves the car alone.
TEST_P(CarMovementsListTest, DeleteRemovesTheMovementAndFreesAnOpenOnesCar) {
    // An empty before or asking means there is nothing to do at that point, and both are tested
    // before being called. statuses maps a plate to the state its car must have after the delete.
    struct Case {
        const char* what;
        int movement;
        std::function<void()> before;  // before the list opens
        std::function<void()> asking;  // while the question waits
        Ids rows;
        std::map<std::string, int> statuses;
    };
    const Case cases[] = {
        {"open movement", 1, {}, {}, {2, 3, 12}, {{"111AAA", 0}}},
        {"checked-in movement", 2, {}, {}, {1, 3, 12}, {{"222BBB", 1}, {"111AAA", 5}}},
        {"open movement whose car went to maintenance",
         1,
         [&] { conn().execute("UPDATE Vehicles SET Status_id = 2 WHERE Vehicle_id = '111AAA'"); },
         {},
         {2, 3, 12},
         {{"111AAA", 2}}},
        {"deleted by another session while the question waits",
         1,
         {},
         [&] {
             // The row is already gone when "yes" arrives. The delete must then end without a
             // message and leave 111AAA at 5, since this session removed no movement.
             conn().execute("DELETE FROM Car_Movements_List WHERE Branch_id = 1 AND Trans_id = 1");
         },
         {2, 3, 12},
         {{"111AAA", 5}}},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // The case before deleted a movement and may have changed a car, so the data is
            // restored first. The before step follows at once, so that the list opens on the
            // changed state.
            Seed();
            if (c.before) c.before();
            auto page = Open(language);
            Pick(*page, c.movement);
            page->Click(kList, List(*page).btnDel.Name());
            auto box = page->Dialog();
            ASSERT_TRUE(box.has_value());
            // Runs between the question and its answer, as a change from another session would.
            if (c.asking) c.asking();
            page->Answer("yes");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_EQ(Shown(*page), c.rows);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Car_Movements_List WHERE Branch_id = 1 AND "
                             "Trans_id = " +
                             std::to_string(c.movement)),
                      0);
            for (const auto& [plate, status] : c.statuses)
                EXPECT_EQ(Status(plate), status) << plate;
            // Branch 2's movement of the same number, and its car, are never touched.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Car_Movements_List WHERE Branch_id = 2"), 1);
            EXPECT_EQ(Status("999ZZZ"), 5);
        }
    }
}

// The delete keeps the filter in force.
TEST_P(CarMovementsListTest, DeleteKeepsTheFilter) {
    // Driver 1 gives movements 1 and 12, so 1 alone must remain after 12 is deleted. A dropped
    // filter would show 1, 2 and 3.
    auto page = Open();
    page->Click(kList, List(*page).btnFilter.Name());
    page->Check(kFilter, "C7", true);
    Choose(*page, *Filter(*page).cmbDriver, "1");
    page->Click(kFilter, "btnOK");
    Pick(*page, 12);
    page->Click(kList, List(*page).btnDel.Name());
    page->Answer("yes");
    EXPECT_EQ(Shown(*page), (Ids{1}));
}

TEST_P(CarMovementsListTest, NoAnswerYesNoDelete) {
    auto page = Open();
    Pick(*page, 1);
    // Taken just before the delete button is pressed, so the comparison covers what the question
    // and the answer "no" do to the data.
    const auto before = h->Snapshot();
    page->Click(kList, List(*page).btnDel.Name());
    ASSERT_TRUE(page->Dialog());
    page->Answer("no");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_EQ(h->Snapshot(), before);
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 12}));
}

// A failure at any statement of the delete leaves the movement and its car as they were.
TEST_P(CarMovementsListTest, FailedDeleteLeavesNothingBehind) {
    test::FaultyDatabase faulty(info());
    auto pool = db::Pool::forDatabase(info());
    const auto before = test::Snapshot(conn());
    bool result = false;
    // The delete is run again with a different statement failing each time, and after each failure
    // the data must equal the first snapshot. The checks below describe the final run, which goes
    // through.
    const int statements = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] {
            auto lease = pool->acquire();
            // Calls the delete directly for branch 1 and movement 1, within the key scope of that
            // branch's movements. Movement 1 is still open, so the statement that changes the car
            // is among those made to fail.
            result = library::RunWithNewKey(
                *lease, library::KeyScope("Car_Movements_List", {1}),
                [](db::Connection& c) { return DeleteCarMovement(c, 1, 1); });
        },
        [&](int step) {
            EXPECT_EQ(test::Snapshot(conn()), before) << step << ": " << faulty.fault.FailedSql();
        });
    EXPECT_GE(statements, 4);  // lock, read, delete, car
    EXPECT_TRUE(result);
    // Three of the branch's four movements are left, and the car of the deleted one has gone from
    // 5 to 0.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Car_Movements_List WHERE Branch_id = 1"), 3);
    EXPECT_EQ(Status("111AAA"), 0);
}

TEST_P(CarMovementsListTest, RightsAndBranchAreChecked) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const std::string permission = test::PermissionRefusal(language);
        // Without a branch the opener says so; without the right it does nothing silently.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        // The single entry is the message about the missing branch; the refusal for a missing
        // right further down returns none.
        EXPECT_EQ(h->Run(*noBranch, ShowCarMovementsList).size(), 1u);
        EXPECT_FALSE(noBranch->HasForm(kList));

        h->user = test::TestUser{
            .id = 9, .name = "clerk", .branch = 1, .rights = {{"Car_Movements_List", false}}};
        auto noRight = h->Page(language);
        EXPECT_TRUE(h->Run(*noRight, ShowCarMovementsList).empty());
        EXPECT_FALSE(noRight->HasForm(kList));

        // The first flag lets the list open and the other three are off, so adding, editing and
        // deleting must each be refused.
        h->user = test::TestUser{.id = 9,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Car_Movements_List", true, false, false, false}}};
        auto page = Open(language);
        for (auto* button : {&List(*page).btnAdd, &List(*page).btnEdit}) {
            page->Click(kList, button->Name());
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        }
        Pick(*page, 1);
        const auto before = h->Snapshot();
        page->Click(kList, List(*page).btnDel.Name());
        // The right is checked before the question is asked: no dialog appears, only the refusal.
        EXPECT_FALSE(page->Dialog().has_value());
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_EQ(h->Snapshot(), before);

        // Opened again, the open list comes to the front.
        TCarMovementsList* first = &List(*page);
        EXPECT_TRUE(h->Run(*page, ShowCarMovementsList).empty());
        EXPECT_EQ(&List(*page), first);
    }
}

// Only the list's own buttons reopen it.
TEST_P(CarMovementsListTest, RefreshReadsTheRowsAgainAndDropsTheFilter) {
    auto page = Open();
    page->Click(kList, List(*page).btnFilter.Name());
    page->Check(kFilter, "C2", true);
    Choose(*page, *Filter(*page).cmbVehicle, "333CCC");
    page->Click(kFilter, "btnOK");
    ASSERT_EQ(Shown(*page), (Ids{3}));
    // Written straight to the table, behind the open list. The car is 333CCC, so the new movement
    // would also match the filter in force.
    test::InsertModelRow(conn(), "Car_Movements_List",
                         {{"Branch_id", 1},
                          {"Trans_id", 13},
                          {"Vehicle_id", "333CCC"},
                          {"Date_Out", 20240401},
                          {"Check_in", 0}});
    // The list holds the rows it has read, so movement 13 stays out until the refresh. The refresh
    // then shows all five, which proves both the new reading and the dropped filter.
    EXPECT_EQ(Shown(*page), (Ids{3}));
    page->Click(kList, List(*page).btnRefresh.Name());
    EXPECT_EQ(Shown(*page), (Ids{1, 2, 3, 12, 13}));
}

// Tests written with TEST_P run only once their suite is instantiated; this does it for both
// database engines.
VELMORA_ON_BOTH_ENGINES(CarMovementsListTest);

}  // namespace
}  // namespace velmora::rental
