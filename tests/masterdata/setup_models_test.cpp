// The makers-and-models screen: models numbered within their maker, the model checks, and
// the locks of a model a vehicle uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "masterdata/SetupModels.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;
constexpr const char* kForm = "SetupModels";

// Starts each test with three makers: number 1 with models 1 and 2, number 2 with model 1, and
// number 3 with none. Model numbers repeat between makers on purpose, so a check that forgets the
// maker gives a wrong result. Tests work through the browser's commands and compare the data sets
// db1 (makers) and db2 (models) with the table.
class SetupModelsTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Rows can't be added without a working connection, so a skip or failure in the base
        // set-up ends it here and leaves the harness unset.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), "
            "(2, 'نيسان', 'Nissan'), (3, 'كيا', 'Kia')");
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(1, 1, 'كورولا', 'Corolla'), (1, 2, 'كامري', 'Camry'), (2, 1, 'صني', 'Sunny')");
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness is released before the base class takes the database down, as its pages may
        // still have the screen open.
        h.reset();
        ScreenTest::TearDown();
    }

    std::unique_ptr<http::HeadlessDriver> open(test::Language language = test::English) {
        auto page = h->Page(language);
        // Whether the screen opened is not checked here; the first call of screen() throws if it
        // did not.
        h->Run(*page, ShowSetupModels);
        return page;
    }
    TSetupModels& screen(http::HeadlessDriver& page) {
        auto* f = ModuleHarness::Module(page).Session().FindForm<TSetupModels>();
        if (!f) throw std::logic_error("the models screen is not open");
        return *f;
    }
    // Reduces the pending messages to their texts, in order, so that a test can compare them with
    // a plain list. An empty list means the screen said nothing.
    std::vector<std::string> said(http::HeadlessDriver& page) {
        std::vector<std::string> texts;
        for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
        return texts;
    }
    // A command of one of the screen's grids, as the browser sends it.
    http::Reply send(http::HeadlessDriver& page, const std::string& grid, const ui::Json& command) {
        page.Put(kForm, grid, command);
        return page.Fire(kForm, grid, "change");
    }
    // Choosing the row of a number in a grid.
    void choose(http::HeadlessDriver& page, const std::string& grid, library::DataSet& ds,
                const std::string& field, int number) {
        // The row is looked up by its value, so tests name makers and models by number and don't
        // depend on the order shown.
        for (int r = 0; r < ds.RecordCount(); ++r) {
            if (ds.ValueAt(r, ds.FieldByName(field)).asInt() == number) {
                // A bare row number, instead of an object with an action, is the command that
                // moves the selection.
                send(page, grid, r);
                return;
            }
        }
        throw std::logic_error("no such row shown");
    }
    void chooseMaker(http::HeadlessDriver& page, int maker) {
        choose(page, "dbgMakers", *screen(page).db1, "Item_id", maker);
    }
    void chooseModel(http::HeadlessDriver& page, int model) {
        choose(page, "dbgModels", *screen(page).db2, "Model_id", model);
    }
    // Typing into a cell of the current model's row.
    std::vector<std::string> typeCell(http::HeadlessDriver& page, const std::string& field,
                                      const std::string& text) {
        // The order must match the grid's columns, because the position found here is sent as the
        // column number: "Name_e" gives 2. A field not in the list would give 3.
        const std::vector<std::string> columns = {"Model_id", "Name_a", "Name_e"};
        const auto col = std::find(columns.begin(), columns.end(), field) - columns.begin();
        // RecNo counts from 1 and grid rows from 0, hence the minus one. The current row must be
        // the intended one before the call, through choosing it or adding it.
        send(page, "dbgModels",
             {{"action", "text"},
              {"row", screen(page).db2->RecNo() - 1},
              {"col", col},
              {"text", text}});
        return said(page);
    }
    std::vector<std::string> click(http::HeadlessDriver& page, const std::string& button) {
        page.Click(kForm, button);
        return said(page);
    }
    std::vector<std::string> models() {
        // One table is asked for, so the first element is the whole result. Its rows are texts
        // such as "1|3|'Yaris'|'Yaris'": maker, model, Arabic name, English name.
        return test::Snapshot(conn(), {"Vehicle_models"}).begin()->second;
    }
    // Reads the rows the screen holds, not the table, so it shows whether the list was reloaded
    // for the chosen maker.
    std::vector<std::int64_t> shownModels(http::HeadlessDriver& page) {
        std::vector<std::int64_t> out;
        auto& db = *screen(page).db2;
        for (int r = 0; r < db.RecordCount(); ++r) {
            out.push_back(db.ValueAt(r, db.FieldByName("Model_id")).asInt());
        }
        return out;
    }

    std::unique_ptr<ModuleHarness> h;
};

TEST_P(SetupModelsTest, EveryMessageIsInBothLanguages) {
    auto page = open();
    EXPECT_TRUE(test::HasMessages(screen(*page).Fx, {100, 101, 102, 103, 104, 105}));
}

TEST_P(SetupModelsTest, TheModelsFollowTheChosenMaker) {
    auto page = open();
    // Maker 1 is current on opening, without a choice; the save checks below rely on this when
    // they add to maker 1.
    EXPECT_EQ(shownModels(*page), (std::vector<std::int64_t>{1, 2}));
    chooseMaker(*page, 2);
    EXPECT_EQ(shownModels(*page), (std::vector<std::int64_t>{1}));
    chooseMaker(*page, 3);
    EXPECT_TRUE(shownModels(*page).empty());
}

// The checks of a model's save, in both languages: the model is added to maker 1.
TEST_P(SetupModelsTest, TheChecksOfASave) {
    struct Case {
        const char* what;
        // Without a value the number cell is left alone and the number drawn by the system is
        // expected. Typing an empty text would be a different case.
        std::optional<const char*> number;
        const char* nameA;
        const char* nameE;
        // Zero stands for a save that succeeds, with the row expected in stored; otherwise it is
        // the number of the message expected.
        int message;
        const char* stored;
    };
    // Maker 1 holds 1 and 2, so a drawn number is 3. A typed 2 clashes with its own model (104),
    // while 9 is accepted although maker 2 has it. Zero, -1 and 70000 fall outside the permitted
    // range (105).
    const std::vector<Case> cases = {
        {"both names", std::nullopt, "يارس", "Yaris", 0, "1|3|'يارس'|'Yaris'"},
        {"English only", std::nullopt, "", "Yaris", 0, "1|3|'Yaris'|'Yaris'"},
        {"Arabic only", std::nullopt, "يارس", " ", 0, "1|3|'يارس'|'يارس'"},
        {"both names blank", std::nullopt, "", "  ", 100, nullptr},
        {"a number of this maker", "2", "يارس", "Yaris", 104, nullptr},
        {"a number only another maker has", "9", "يارس", "Yaris", 0, "1|9|'يارس'|'Yaris'"},
        {"number zero", "0", "يارس", "Yaris", 105, nullptr},
        {"a negative number", "-1", "يارس", "Yaris", 105, nullptr},
        {"beyond 16 bits", "70000", "يارس", "Yaris", 105, nullptr},
    };
    conn().execute(
        "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) "
        "VALUES (2, 9, 'باترول', 'Patrol')");
    for (auto language : {test::English, test::Arabic}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language == test::Arabic ? "ar: " : "en: ") + c.what);
            const auto before = models();
            // A fresh page for each case keeps the unsaved row of a refused save out of the next
            // one.
            auto page = open(language);
            EXPECT_TRUE(click(*page, "btnAdd_db2").empty());
            if (c.number) typeCell(*page, "Model_id", *c.number);
            typeCell(*page, "Name_a", c.nameA);
            typeCell(*page, "Name_e", c.nameE);
            auto said = click(*page, "btnSave_db2");
            auto& form = screen(*page);
            if (c.message == 0) {
                EXPECT_TRUE(said.empty());
                auto after = models();
                EXPECT_EQ(after.size(), before.size() + 1);
                EXPECT_NE(std::find(after.begin(), after.end(), c.stored), after.end());
                // Puts the start back for the next case, which again expects number 3. Removing
                // the model is not enough: with its mark left in Key_Marks the next number could
                // be 4. The condition on the maker spares model 9 of maker 2.
                conn().execute("DELETE FROM Vehicle_models WHERE Maker_id = 1 AND Model_id > 2");
                conn().execute("DELETE FROM Key_Marks");
            } else {
                // The text comes from the open form's holder, so the same line checks the message
                // in the language of this pass.
                EXPECT_EQ(said, std::vector<std::string>{form.Fx.GetItem(c.message)});
                EXPECT_EQ(models(), before);
                // The row stays in insert state after a refusal, so what was typed can still be
                // corrected.
                EXPECT_EQ(form.db2->State(), library::dsInsert);
            }
        }
    }
}

TEST_P(SetupModelsTest, AModelNumberEditedInTheGridIsCheckedWithinItsMaker) {
    auto page = open();
    // Model 2 is renumbered: 1 is already taken by this maker and is refused, 5 is free. The
    // second typing goes into the same row without choosing it again, as the refused edit stays
    // current.
    chooseModel(*page, 2);
    typeCell(*page, "Model_id", "1");
    EXPECT_EQ(click(*page, "btnSave_db2"),
              std::vector<std::string>{"Model No is duplicated for this maker."});
    typeCell(*page, "Model_id", "5");
    EXPECT_TRUE(click(*page, "btnSave_db2").empty());
    // Still three rows: the number changed in place, and the names moved with it instead of a
    // second model being added.
    EXPECT_EQ(models(), (std::vector<std::string>{"1|1|'كورولا'|'Corolla'", "1|5|'كامري'|'Camry'",
                                                  "2|1|'صني'|'Sunny'"}));
}

TEST_P(SetupModelsTest, ModelsAreNumberedWithinTheirMaker) {
    auto page = open();
    // Returns the number from the data set after the save, so it is the number the model was
    // stored under. The new row must still be current then.
    auto add = [&](const char* name) {
        click(*page, "btnAdd_db2");
        typeCell(*page, "Name_e", name);
        EXPECT_TRUE(click(*page, "btnSave_db2").empty());
        return screen(*page).db2->FieldByName("Model_id").AsInteger();
    };
    chooseMaker(*page, 3);
    EXPECT_EQ(add("Rio"), 1);  // the first model of a maker
    EXPECT_EQ(add("Picanto"), 2);
    chooseMaker(*page, 1);
    EXPECT_EQ(add("Yaris"), 3);
    // The top model deleted is not handed out again within its maker.
    page->Click(kForm, "btnDel_db2");
    page->Answer("yes");
    // Three models at the start and three added make six, less the one deleted. That was Yaris,
    // number 3, still current after its save; the next model of maker 1 therefore gets 4, not 3
    // again.
    EXPECT_EQ(models().size(), 5u);
    EXPECT_EQ(add("Prius"), 4);
    chooseMaker(*page, 2);
    EXPECT_EQ(add("Patrol"), 2);
}

TEST_P(SetupModelsTest, NoModelIsAddedWithoutAMaker) {
    conn().execute("DELETE FROM Vehicle_models");
    conn().execute("DELETE FROM LMaker");
    for (auto language : {test::English, test::Arabic}) {
        auto page = open(language);
        EXPECT_EQ(click(*page, "btnAdd_db2"),
                  std::vector<std::string>{screen(*page).Fx.GetItem(103)});
        // The refusal comes before a row is opened, so there is nothing for the user to cancel.
        EXPECT_EQ(screen(*page).db2->State(), library::dsBrowse);
    }
}

TEST_P(SetupModelsTest, AModelAVehicleUsesIsLockedAndKept) {
    // The vehicle names both maker 1 and model 2; a model is identified by the pair, not by its
    // number alone.
    conn().execute(
        "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id) VALUES ('V1', 1, 1, 2)");
    auto page = open();
    auto& form = screen(*page);
    chooseModel(*page, 1);
    EXPECT_FALSE(form.Locked());
    EXPECT_TRUE(page->Props(kForm, "btnDel_db2")["enabled"].get<bool>());
    chooseModel(*page, 2);
    EXPECT_TRUE(form.Locked());
    // The lock is worked out again on each choice of a row, so the button follows the selection:
    // enabled on model 1, disabled on model 2.
    EXPECT_FALSE(page->Props(kForm, "btnDel_db2")["enabled"].get<bool>());
    const auto before = models();
    const std::vector<std::string> inUse{form.Fx.GetItem(101)};
    // Typing is tried as a raw grid command, since the lock has to hold on the server and not just
    // in what the page offers.
    EXPECT_NE(send(*page, "dbgModels",
                   {{"action", "text"}, {"row", form.db2->RecNo() - 1}, {"col", 2}, {"text", "X"}})
                  .status,
              200);
    // The data set refuses an edit started from code too, with the same message, so the lock
    // doesn't depend on the grid.
    EXPECT_EQ(h->Run(*page, [&] { form.db2->Edit(); }), inUse);
    // Sent straight to the grid, past the disabled button. Whether a question comes first is left
    // open; what counts is the message and the unchanged table.
    send(*page, "dbgModels", {{"action", "delete"}, {"row", form.db2->RecNo() - 1}});
    if (page->Dialog()) page->Answer("yes");
    EXPECT_EQ(said(*page), inUse);
    EXPECT_EQ(models(), before);
    // The same model number of another maker is free.
    chooseMaker(*page, 2);
    EXPECT_FALSE(form.Locked());
}

TEST_P(SetupModelsTest, TheOpenerNeedsTheRightAndNoBranch) {
    for (bool right : {true, false}) {
        // Branch 0 is used in both passes, so the right alone decides. Without it the opener stays
        // silent: no message and no form.
        h->user = test::TestUser{.branch = 0, .rights = {{"Setup_Models", right}}};
        auto page = h->Page();
        EXPECT_TRUE(h->Run(*page, ShowSetupModels).empty());
        EXPECT_EQ(page->HasForm(kForm), right);
    }
}

VELMORA_ON_BOTH_ENGINES(SetupModelsTest);

}  // namespace
}  // namespace velmora::masterdata
