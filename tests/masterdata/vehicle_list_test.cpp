/*
 * Drives the vehicle list and its filter dialog through a headless page and compares what the
 * list, the messages, the database and the printout hold afterwards. SetUp empties the tables and
 * writes a small fixed fleet, then creates the harness; a test may change the harness's user
 * before it opens a page, because opening is when the session begins. Helpers act through page
 * events such as clicks and selections, while results are mostly read from the form objects behind
 * the page. Expected plates are written in list order, so a comparison checks the sorting as well
 * as the selection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "masterdata/VehicleList.h"
#include "masterdata/VehicleListFilter.h"
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;
using Plates = std::vector<std::string>;

// The form names come from the classes themselves, so renaming a form there needs no change here.
constexpr const char* kList = TVehicleList::kFormName;
constexpr const char* kFilter = TVehicleListFilter::kFormName;
constexpr const char* kFilterOk = "btnOK";
constexpr const char* kAskFor = "UniFormAskFor";

// Four cars of two branches, each criterion finding two or three of them. Cars with equal
// sort keys were added in the opposite order of their plates, so only the plate puts them
// in order.
class VehicleListTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // When the base fixture has skipped or failed, nothing below may touch the connection. The
        // harness pointer then stays null, which TearDown tolerates.
        if (IsSkipped() || HasFailure()) return;
        // Rows left from elsewhere would show up in the exact plate lists the tests compare.
        // Contracts and Repairs are emptied too, since a leftover row naming a car would make its
        // deletion fail.
        for (const char* t : {"Vehicles", "Vehicle_models", "LMaker", "Branches", "Owners",
                              "Contracts", "Repairs"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        test::InsertModelRow(conn(), "Branches",
                             {{"Branch_id", 1}, {"Name_a", "العليا"}, {"Name_e", "Olaya"}});
        test::InsertModelRow(conn(), "Branches",
                             {{"Branch_id", 2}, {"Name_a", "الملز"}, {"Name_e", "Malaz"}});
        test::InsertModelRow(conn(), "Owners", {{"Owner_id", 1}, {"Name_a", "بكر"}});
        test::InsertModelRow(conn(), "Owners", {{"Owner_id", 2}, {"Name_a", "أسامة"}});
        test::InsertModelRow(conn(), "LMaker",
                             {{"Item_id", 1}, {"Name_a", "كيا"}, {"Name_e", "Kia"}});
        test::InsertModelRow(conn(), "LMaker",
                             {{"Item_id", 2}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
        // Model numbers count separately within each maker: number 1 is Sportage under maker 1 and
        // Camry under maker 2. The case that filters on a model without a maker depends on this
        // overlap.
        for (const auto& [maker, model, a, e] :
             {std::tuple{1, 1, "سبورتاج", "Sportage"}, std::tuple{1, 2, "ريو", "Rio"},
              std::tuple{2, 1, "كامري", "Camry"}}) {
            test::InsertModelRow(
                conn(), "Vehicle_models",
                {{"Maker_id", maker}, {"Model_id", model}, {"Name_a", a}, {"Name_e", e}});
        }
        struct Car {
            const char* plate;
            int branch, owner, type, engine, year, maker, model, status, cond;
        };
        // The values follow the member order of Car. The first row, for example, is plate 4444DDD
        // in branch 2, owner 1, type 2, engine 2000, year 2020, maker 1, model 1, status 4,
        // condition 1. Changing a value shifts the expected plates of several tests, so check the
        // filter, sort, delete and print cases together.
        const Car cars[] = {
            {"4444DDD", 2, 1, 2, 2000, 2020, 1, 1, 4, 1},
            {"3333CCC", 1, 2, 1, 1600, 2022, 1, 2, 0, 3},
            {"2222BBB", 2, 2, 2, 2500, 2022, 2, 1, 2, 2},
            {"1111AAA", 1, 1, 1, 1600, 2020, 1, 1, 0, 1},
        };
        for (const auto& c : cars) {
            test::InsertModelRow(conn(), "Vehicles",
                                 {{"Vehicle_id", c.plate},
                                  {"Branch_id", c.branch},
                                  {"Owner_id", c.owner},
                                  {"Vehicle_type", c.type},
                                  {"Engine", c.engine},
                                  {"Year_id", c.year},
                                  {"Maker_id", c.maker},
                                  {"Model_id", c.model},
                                  {"Status_id", c.status},
                                  {"Condition_id", c.cond}});
        }
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        // No rights are listed for this user, and tests that keep it can open, filter and delete.
        // Tests about refusals replace the user with one whose rights are spelled out.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // Released in the reverse order of SetUp, before the base fixture it was built on. After
        // an early return from SetUp the pointer is null and reset does nothing.
        h.reset();
        ScreenTest::TearDown();
    }

    // Opens the list in a new session for the harness's current user and returns its page. Run
    // gives back the messages shown, so an empty result means the user was not refused. The checks
    // are EXPECT because a fatal ASSERT cannot be used in a function that returns a value; after a
    // failure here the test carries on.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowVehicleList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    // Returns the session's own form object by reference, so tests can read its state directly and
    // also change it without sending a browser event.
    static TVehicleList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TVehicleList>(page);
    }
    static TVehicleListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TVehicleListFilter>(page);
    }
    // Reads the plates by row index in the order of the dataset. This is what the session has
    // loaded, which may differ from the database after another session's delete; Cars asks the
    // database instead.
    static Plates Shown(http::HeadlessDriver& page) {
        Plates out;
        auto& ds = *List(page).db;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            out.push_back(ds.ValueAt(r, ds.FieldByName("Vehicle_id")).asText());
        }
        return out;
    }
    static std::string Current(http::HeadlessDriver& page) {
        return List(page).db->FieldByName("Vehicle_id").AsString();
    }
    // Takes the expected text from the form's own message holder, choosing Arabic for a
    // right-to-left page and English otherwise, so the wording is not repeated in the tests.
    static std::string ListMessage(http::HeadlessDriver& page, int id) {
        auto& fx = List(page).MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    static std::string FilterMessage(http::HeadlessDriver& page, int id) {
        auto& fx = Filter(page).MessageHolder("Fx");
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // Finds the item by its key, because the page selects by position: key 2 in the maker combo is
    // position 1. It works on the filter dialog only, which must be open. A missing key is
    // recorded as a failure and the test goes on.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo, int key) {
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            if (combo.KeyAt(i) == std::to_string(key)) {
                page.Select(kFilter, combo.Name(), i);
                // A combo with a handler sends its change at once, as the browser does.
                if (combo.OnChange) page.Fire(kFilter, combo.Name(), "change");
                return;
            }
        }
        ADD_FAILURE() << combo.Name() << " has no item " << key;
    }
    // The mode itself is put as the button's value, and the change event then makes the list act
    // on it.
    static void SortBy(http::HeadlessDriver& page, int mode) {
        page.Put(kList, List(page).btnSort.Name(), mode);
        page.Fire(kList, List(page).btnSort.Name(), "change");
    }
    // Makes the car with this plate the current record by sending its position among the rows now
    // listed. With the list filtered to 1111AAA, 3333CCC, 4444DDD, picking 4444DDD sends row 2. A
    // plate the filter hides is a failure; the ASSERT leaves only this helper, not the calling
    // test.
    static void Pick(http::HeadlessDriver& page, const std::string& plate) {
        const Plates plates = Shown(page);
        const auto at = std::find(plates.begin(), plates.end(), plate);
        ASSERT_NE(at, plates.end()) << plate;
        auto& grid = List(page).grid;
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - plates.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), plate);
    }
    // The grid's rows as the browser receives them.
    static ui::Json GridRows(http::HeadlessDriver& page) {
        // Asks for up to 100 rows from the first one, well above the five cars the largest test
        // lists, so the answer holds the whole list.
        return page
            .Send({{"form", page.FormId(kList)},
                   {"component", List(page).grid.Name()},
                   {"event", "rows"},
                   {"from", 0},
                   {"count", 100}})
            .body["rows"];
    }
    // Filters on the maker, as a user would.
    static void FilterByMaker(http::HeadlessDriver& page, int maker) {
        // The filter takes effect only on OK, and the last check makes sure that it was accepted,
        // since a refused criterion would leave the dialog open over the list.
        page.Click(kList, List(page).btnFilter.Name());
        ASSERT_TRUE(page.HasForm(kFilter));
        page.Check(kFilter, "C6", true);
        Choose(page, *Filter(page).cmbMaker, maker);
        page.Click(kFilter, kFilterOk);
        ASSERT_FALSE(page.HasForm(kFilter));
    }
    std::int64_t Cars(const std::string& plate) {
        return conn()
            .query("SELECT COUNT(*) FROM Vehicles WHERE Vehicle_id = ?", {plate})
            .scalar()
            .asInt();
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(VehicleListTest, MessagesCompleteInBothLanguages) {
    auto page = Open();
    EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {1, 2, 3, 4}));
    page->Click(kList, List(*page).btnFilter.Name());
    ASSERT_TRUE(page->HasForm(kFilter));
    EXPECT_TRUE(test::HasMessages(Filter(*page).MessageHolder("Fx"), {1, 2, 3, 4, 5, 6, 7, 8}));
}

// Every criterion finds the cars it names, of every branch, in both languages.
TEST_P(VehicleListTest, CriteriaFindTheirCars) {
    struct Input {
        const char* tick;
        // Minus one stands for not given, because 0 is a real key: status 0 is one of the cases.
        int key = -1;         // a combo's key (for C6 the maker)
        std::string typed{};  // an edit's text
        int model = -1;       // C6: the model, chosen after the maker
    };
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        Plates rows;
        bool modelOnly = false;  // the maker is left unchosen after the model was
    };
    // The plates follow from the cars in SetUp. Maker 1 alone gives three cars; adding model 1
    // drops 3333CCC, which is model 2. The year typed as " 2022 " must still match, so blanks
    // around a number are ignored. Year 2020 finds 1111AAA and 4444DDD, and branch 1 then leaves
    // only 1111AAA, so ticked criteria are combined with AND.
    const Case cases[] = {
        {"branch", {{"C1", 2}}, {"2222BBB", "4444DDD"}},
        {"owner", {{"C2", 2}}, {"2222BBB", "3333CCC"}},
        {"vehicle type", {{"C3", 1}}, {"1111AAA", "3333CCC"}},
        {"engine", {{"C4", -1, "1600"}}, {"1111AAA", "3333CCC"}},
        {"model year", {{"C5", -1, " 2022 "}}, {"2222BBB", "3333CCC"}},
        {"maker only", {{"C6", 1}}, {"1111AAA", "3333CCC", "4444DDD"}},
        {"maker and model", {{"C6", 1, "", 1}}, {"1111AAA", "4444DDD"}},
        {"model only: that number of every maker",
         {{"C6", 1, "", 1}},
         {"1111AAA", "2222BBB", "4444DDD"},
         true},
        {"status", {{"C7", 0}}, {"1111AAA", "3333CCC"}},
        {"condition", {{"C8", 1}}, {"1111AAA", "4444DDD"}},
        {"year and branch together", {{"C5", -1, "2020"}, {"C1", 1}}, {"1111AAA"}},
        {"a year no car has", {{"C5", -1, "1999"}}, {}},
        {"nothing ticked", {}, {"1111AAA", "2222BBB", "3333CCC", "4444DDD"}},
    };
    for (auto language : test::kBothLanguages) {
        // One page serves the whole table, so a tick surviving from one case would spoil the next:
        // if branch 2 were still in force, the owner case would find only 2222BBB and miss
        // 3333CCC.
        auto page = Open(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            auto& f = Filter(*page);
            for (const auto& in : c.inputs) {
                page->Check(kFilter, in.tick, true);
                const std::string tick = in.tick;
                if (tick == "C1") Choose(*page, f.cmbBranch, in.key);
                if (tick == "C2") Choose(*page, f.cmbOwner, in.key);
                if (tick == "C3") Choose(*page, f.cmbType, in.key);
                if (tick == "C4") page->Type(kFilter, f.edtEngine->Name(), in.typed);
                if (tick == "C5") page->Type(kFilter, f.edtYear->Name(), in.typed);
                if (tick == "C6") {
                    Choose(*page, *f.cmbMaker, in.key);
                    if (in.model >= 0) Choose(*page, *f.cmbModel, in.model);
                    // The maker has to be chosen first, as the model combo is empty until then.
                    // Its index is then cleared on the form object without a change event, so the
                    // chosen model stays. With model 1 alone, 2222BBB of maker 2 joins the two
                    // cars of maker 1.
                    if (c.modelOnly) f.cmbMaker->SetItemIndex(-1);
                }
                if (tick == "C7") Choose(*page, f.cmbStatus, in.key);
                if (tick == "C8") Choose(*page, f.cmbCondition, in.key);
            }
            page->Click(kFilter, kFilterOk);
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
        // A cancelled filter lists every car again.
        page->Click(kList, List(*page).btnFilter.Name());
        page->CloseForm(kFilter);
        EXPECT_EQ(Shown(*page).size(), 4u);
    }
}

// The model combo holds the models of the maker chosen, without an "All" item, and follows
// the maker when it changes.
TEST_P(VehicleListTest, ModelsFollowTheMaker) {
    auto page = Open();
    page->Click(kList, List(*page).btnFilter.Name());
    auto& f = Filter(*page);
    EXPECT_TRUE(f.cmbModel->Items().empty());
    EXPECT_EQ(f.cmbMaker->Items(), (std::vector<std::string>{"1: Kia", "2: Toyota"}));
    Choose(*page, *f.cmbMaker, 1);
    EXPECT_EQ(f.cmbModel->Items(), (std::vector<std::string>{"1: Sportage", "2: Rio"}));
    // Rio is chosen before the maker changes so that the last check means something: the old
    // position 1 does not exist in Toyota's one-item list, and the selection must be dropped.
    Choose(*page, *f.cmbModel, 2);
    Choose(*page, *f.cmbMaker, 2);
    EXPECT_EQ(f.cmbModel->Items(), (std::vector<std::string>{"1: Camry"}));
    EXPECT_EQ(f.cmbModel->ItemIndex(), -1);
}

// A ticked criterion left empty, or holding a number no column holds, is refused with its
// own message and the dialog stays open.
TEST_P(VehicleListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    struct Case {
        const char* tick;
        std::string typed;
        int message;
    };
    // Text is typed for C4 and C5 only; for the other criteria the combo is simply left without a
    // choice. Two blanks as the engine count as empty, and C6 is refused when neither maker nor
    // model is chosen.
    const Case cases[] = {
        {"C1", "", TVehicleListFilter::kNoBranch},    {"C2", "", TVehicleListFilter::kNoOwner},
        {"C3", "", TVehicleListFilter::kNoType},      {"C4", "", TVehicleListFilter::kNoEngine},
        {"C4", "  ", TVehicleListFilter::kNoEngine},  {"C5", "", TVehicleListFilter::kNoYear},
        {"C5", "99999", TVehicleListFilter::kNoYear}, {"C6", "", TVehicleListFilter::kNoMakerModel},
        {"C7", "", TVehicleListFilter::kNoStatus},    {"C8", "", TVehicleListFilter::kNoCondition},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.tick) + " '" + c.typed + "'");
            page->Click(kList, List(*page).btnFilter.Name());
            auto& f = Filter(*page);
            page->Check(kFilter, c.tick, true);
            if (std::string(c.tick) == "C4") page->Type(kFilter, f.edtEngine->Name(), c.typed);
            if (std::string(c.tick) == "C5") page->Type(kFilter, f.edtYear->Name(), c.typed);
            page->Click(kFilter, kFilterOk);
            // Comparing the whole vector demands exactly one message, so a second one would fail
            // too. The expected text is read from the filter form, which must still be open at
            // this point.
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{FilterMessage(*page, c.message)});
            ASSERT_TRUE(page->HasForm(kFilter));
            EXPECT_TRUE(f.Tick(c.tick).Checked());
            // Unticked and closed so that the next case opens the filter with no criterion left
            // over from this one.
            page->Check(kFilter, c.tick, false);
            page->CloseForm(kFilter);
        }
    }
}

// Every sort mode settles equal keys by the plate; choosing one drops the filter.
TEST_P(VehicleListTest, SortsSettleTiesByThePlate) {
    // Ties are what these orders show. By year, 1111AAA and 4444DDD share 2020 and 2222BBB and
    // 3333CCC share 2022, and each pair comes in plate order. By maker and model, the two cars of
    // maker 1, model 1 precede 3333CCC with model 2, and maker 2 comes last.
    const std::pair<int, Plates> cases[] = {
        {TVehicleList::kByPlate, {"1111AAA", "2222BBB", "3333CCC", "4444DDD"}},
        {TVehicleList::kByMakerModel, {"1111AAA", "4444DDD", "3333CCC", "2222BBB"}},
        {TVehicleList::kByYear, {"1111AAA", "4444DDD", "2222BBB", "3333CCC"}},
        {TVehicleList::kByBranch, {"1111AAA", "3333CCC", "2222BBB", "4444DDD"}},
    };
    auto page = Open();
    for (const auto& [mode, plates] : cases) {
        SCOPED_TRACE(mode);
        // Maker 2 leaves only 2222BBB in the list, so seeing four plates after the sort proves
        // that the filter was dropped.
        FilterByMaker(*page, 2);
        SortBy(*page, mode);
        EXPECT_EQ(Shown(*page), plates);
        EXPECT_EQ(List(*page).SortMode(), mode);
    }
}

// The grid shows the names of the session's language; a car without maker, model, branch or
// status is listed with those cells empty. No current branch is needed.
TEST_P(VehicleListTest, ListsEveryCarWithTheNamesOfTheLanguage) {
    // The plate sorts after the other four, which puts this car at row 4 and 1111AAA at row 0. Its
    // missing status must give an empty cell, unlike status 0, which has a name of its own.
    test::InsertModelRow(conn(), "Vehicles", {{"Vehicle_id", "5555EEE"}, {"Year_id", 2021}});
    h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
    struct Case {
        test::Language language;
        std::vector<std::string> first, bare;
    };
    const Case cases[] = {
        {test::English,
         {"1111AAA", "Kia", "Sportage", "2020", "Olaya", "Available"},
         {"5555EEE", "", "", "2021", "", ""}},
        {test::Arabic,
         {"1111AAA", "كيا", "سبورتاج", "2020", "العليا", "متاح للتأجير"},
         {"5555EEE", "", "", "2021", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language == test::Arabic ? "ar" : "en");
        auto page = Open(c.language);
        EXPECT_TRUE(List(*page).Modal());
        const auto rows = GridRows(*page);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0].get<std::vector<std::string>>(), c.first);
        EXPECT_EQ(rows[4].get<std::vector<std::string>>(), c.bare);
    }
}

TEST_P(VehicleListTest, OpeningNeedsTheRightAndShowsOneList) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // The first flag after the name is the right to open the list. It has to be set before the
        // page is created, and the refusal comes back as Run's only message.
        h->user = test::TestUser{
            .id = 9, .name = "clerk", .branch = 1, .rights = {{"Vehicle_List", false}}};
        auto noRight = h->Page(language);
        EXPECT_EQ(h->Run(*noRight, ShowVehicleList),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(noRight->HasForm(kList));

        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
        auto page = Open(language);
        // The address is kept to show that a second call brings back the same form object instead
        // of creating another; the count of open forms confirms it.
        TVehicleList* first = &List(*page);
        EXPECT_TRUE(h->Run(*page, ShowVehicleList).empty());
        EXPECT_EQ(&List(*page), first);
        const auto forms = page->OpenForms();
        EXPECT_EQ(std::count(forms.begin(), forms.end(), std::string(kList)), 1);
    }
}

// Go to finds the plate exactly as typed: another letter case or blanks find nothing.
TEST_P(VehicleListTest, GoToFindsThePlateExactlyAsTyped) {
    // A leading blank is enough to miss here, unlike in the filter's year field, and the beginning
    // of a plate is no match either.
    const std::pair<const char*, bool> cases[] = {
        {"3333CCC", true}, {"3333ccc", false}, {" 3333CCC", false},
        {"3333", false},   {"9999ZZZ", false},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& [typed, found] : cases) {
            SCOPED_TRACE(typed);
            // Starting from a known car makes both outcomes visible: a hit moves the current
            // record to 3333CCC, while a miss must leave it on 1111AAA.
            Pick(*page, "1111AAA");
            page->Click(kList, List(*page).btnGoto.Name());
            ASSERT_TRUE(page->HasForm(kAskFor));
            page->Type(kAskFor, "F1", typed);
            page->Click(kAskFor, "btnOK");
            if (found) {
                EXPECT_FALSE(page->Dialog());
                EXPECT_EQ(Current(*page), typed);
            } else {
                auto box = page->Dialog();
                ASSERT_TRUE(box.has_value());
                EXPECT_EQ((*box)["text"], ListMessage(*page, TVehicleList::kNotFound));
                // The box is answered so that the next case does not begin with it still open.
                page->Answer("ok");
                EXPECT_EQ(Current(*page), "1111AAA");
            }
        }
    }
}

// Delete asks, then deletes the car asked about by its plate, in one transaction with the
// in-use test; afterwards the list shows every car again, without the filter.
TEST_P(VehicleListTest, DeleteRemovesOnlyACarNothingUses) {
    struct Case {
        const char* what;
        const char* plate;
        const char* answer;
        const char* table;  // a row naming the car, written before the question
        bool right;
        bool deleted;
    };
    // The successful delete must stay last, since the cases before it expect 3333CCC to be in the
    // list. None of the cases combines a missing right with a row that names the car, so each
    // refusal has a single cause.
    const Case cases[] = {
        {"No answered", "3333CCC", "no", nullptr, true, false},
        {"no right to delete", "3333CCC", "yes", nullptr, false, false},
        {"a contract names it", "1111AAA", "yes", "Contracts", true, false},
        {"a repair names it", "4444DDD", "yes", "Repairs", true, false},
        {"nothing names it", "3333CCC", "yes", nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.table && std::string(c.table) == "Contracts") {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", 1}, {"Contract_id", 7}, {"Vehicle_id", c.plate}});
        } else if (c.table) {
            test::InsertModelRow(conn(), "Repairs", {{"Vehicle_id", c.plate}, {"Trans_id", 1}});
        }
        // The flags after the name are open, then two for adding and editing, then delete, which
        // is the only one that varies here.
        h->user = test::TestUser{.id = 9,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Vehicle_List", true, true, true, c.right}}};
        auto page = Open();
        FilterByMaker(*page, 1);
        Pick(*page, c.plate);
        // Taken before the click, so a refused or declined delete can be shown to have left the
        // Vehicles table exactly as it was.
        const auto before = h->Snapshot({"Vehicles"});
        page->Click(kList, List(*page).btnDel.Name());
        // One question: the confirmation and whether the user is sure.
        if (auto box = page->Dialog()) {
            EXPECT_NE((*box)["text"].get<std::string>().find("This record will be deleted"),
                      std::string::npos);
            page->Answer(c.answer);
        }
        const auto told = page->TakeMessageTexts();
        if (c.deleted) {
            EXPECT_TRUE(told.empty());
            EXPECT_EQ(Cars(c.plate), 0);
            // 2222BBB belongs to maker 2, so its presence shows that the filter on maker 1 is
            // gone. After a refusal the filter stays in force and the list below lacks that plate.
            EXPECT_EQ(Shown(*page), (Plates{"1111AAA", "2222BBB", "4444DDD"}));
        } else {
            EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
            if (!c.right) {
                EXPECT_EQ(told, std::vector<std::string>{test::PermissionRefusal(test::English)});
            } else if (c.table) {
                EXPECT_EQ(told, std::vector<std::string>{ListMessage(*page, TVehicleList::kInUse)});
            } else {
                EXPECT_TRUE(told.empty());
            }
            EXPECT_EQ(Shown(*page), (Plates{"1111AAA", "3333CCC", "4444DDD"}));
        }
        // The rows that name a car are removed again, so each case starts with no car in use.
        conn().execute("DELETE FROM Contracts");
        conn().execute("DELETE FROM Repairs");
    }
}

// Two sessions delete the same car: one deletes it, the other is told it failed.
TEST_P(VehicleListTest, TheSecondOfTwoDeletesOfOneCarFails) {
    // Both sessions must load the list while the car still exists. A session opened after the
    // delete would not list 2222BBB, and Pick would fail before the conflict could arise.
    auto first = Open();
    auto second = Open();
    for (auto* page : {first.get(), second.get()}) Pick(*page, "2222BBB");
    // What the session said after the question was answered Yes.
    auto remove = [](http::HeadlessDriver& page) {
        page.Click(kList, List(page).btnDel.Name());
        page.Answer("yes");
        std::vector<std::string> told = page.TakeMessageTexts();
        if (auto box = page.Dialog()) {
            told.push_back((*box)["text"]);
            page.Answer("ok");
        }
        return told;
    };
    EXPECT_TRUE(remove(*first).empty());
    EXPECT_EQ(Cars("2222BBB"), 0);
    const auto told = remove(*second);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("another user"), std::string::npos) << told[0];
    // The failed delete does not reload the list: the second session still shows the car, though
    // Cars has found it gone from the database.
    EXPECT_EQ(Shown(*second), (Plates{"1111AAA", "2222BBB", "3333CCC", "4444DDD"}));
}

TEST_P(VehicleListTest, AddAndEditNeedTheirRights) {
    // Opening and deleting are granted while the two rights between them are not, so the refusals
    // can come only from adding and editing. The edit form must not appear even for a moment that
    // outlasts the click.
    h->user = test::TestUser{.id = 9,
                             .name = "clerk",
                             .branch = 1,
                             .rights = {{"Vehicle_List", true, false, false, true}}};
    auto page = Open();
    for (auto* button : {&List(*page).btnAdd, &List(*page).btnEdit}) {
        page->Click(kList, button->Name());
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(test::English)});
        EXPECT_FALSE(page->HasForm("VehicleEdit"));
    }
}

// Print follows the list: its sort mode and the filter in force, in both languages.
TEST_P(VehicleListTest, PrintFollowsTheSortAndTheFilterInForce) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = Open(language);
        test::InstallReportTemplates(*page);
        // Sorting comes first because choosing a sort mode drops the filter; in the other order
        // the printout would include 2222BBB. With maker 1 in force, the year order gives the two
        // cars of 2020, then 3333CCC of 2022.
        SortBy(*page, TVehicleList::kByYear);
        FilterByMaker(*page, 1);
        ASSERT_EQ(Shown(*page), (Plates{"1111AAA", "4444DDD", "3333CCC"}));
        // The count must rise by one, which ensures that the text read below comes from this click
        // and not from an earlier printout.
        const int before = test::PrintedCount(*page);
        page->Click(kList, List(*page).btnPrint.Name());
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        ASSERT_EQ(test::PrintedCount(*page), before + 1);
        const std::string text = test::LastPrintedText(*page);
        const auto at = [&text](const char* plate) { return text.find(plate); };
        EXPECT_EQ(at("2222BBB"), std::string::npos);
        // A missing plate gives npos, the largest value, so the comparison of 4444DDD with 3333CCC
        // would pass if 3333CCC were absent. Once it is known to be present, the two comparisons
        // also prove that the other two plates were printed, since npos is less than nothing.
        ASSERT_NE(at("3333CCC"), std::string::npos) << text;
        EXPECT_LT(at("1111AAA"), at("4444DDD"));
        EXPECT_LT(at("4444DDD"), at("3333CCC"));
    }
}

// Tests written with TEST_P need a set of parameter values before they can run, and this line
// supplies it for the fixture. New tests of VehicleListTest are covered without further
// registration.
VELMORA_ON_BOTH_ENGINES(VehicleListTest);

}  // namespace
}  // namespace velmora::masterdata
