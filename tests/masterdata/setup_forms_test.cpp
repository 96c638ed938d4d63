/*
 * Drives the look-up lists screen through a headless page against a real database, and checks both
 * what the user is told and what the tables hold. A test sets the user's rights, opens the screen,
 * sends grid commands and button clicks, then reads the rows back over the fixture's own
 * connection. The list index ties it together: it picks the table, the grid and button names, the
 * data set and, in the deletion test, the row that refers to the list. Rights must be set before
 * the page is made, and typed text reaches the table only after a click on the save button.
 */
#include <gtest/gtest.h>

#include "core/schema/DbSchema.h"
#include "masterdata/SetupForms.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"

namespace velmora::masterdata {
namespace {

using Json = ui::Json;
using Page = http::HeadlessDriver;
constexpr const char* kForm = TSetupForms::kFormName;

// Rows and columns count from 0. In these grids column 0 is the entry's number, 1 the Arabic name
// and 2 the English name.
Json text(int row, int col, const std::string& t) {
    return {{"action", "text"}, {"row", row}, {"col", col}, {"text", t}};
}
Json act(const std::string& action, int row = 0) {
    return {{"action", action}, {"row", row}};
}

// The messages of the screen in each language.
struct Texts {
    std::string noName, inUse, noRight;
};
// These are written out instead of read from the screen's message holder, so a change of wording
// on the screen fails the tests until it is made here too.
const Texts kEnglish{"You Must enter Name of Item",
                     "This item is used by other records and cannot be deleted.",
                     "You do not have permission to do this task"};
const Texts kArabic{"يجب ادخال اسم البند", "هذا البند مستخدم في بيانات أخرى ولا يمكن حذفه.",
                    "ليس لديك الصلاحية لعمل هذه الوظيفة"};

class SetupFormsTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skipped or failed base set-up must stop here, because the next lines already need a
        // working connection.
        if (IsSkipped() || HasFatalFailure()) return;
        core::schema::CreateSchema(conn());
        h.MakeArabic(test::ModuleHarness::kArabicAddress);
        h.database = info();
        h.user = test::TestUser{};
    }
    void TearDown() override {
        // The sessions go first, so that no open screen outlives the database the base class takes
        // down next.
        h.sessions.reset();
        BothEngines::TearDown();
    }

    std::unique_ptr<Page> open(test::Language language = test::English) {
        auto page = h.Page(language);
        h.Run(*page, [] { ShowSetupForms(); });
        // Failing here gives a clear cause instead of a later failure on a missing grid. A test
        // that expects the screen to stay closed therefore has to call the harness directly.
        if (!page->HasForm(kForm)) throw std::logic_error("the look-up lists did not open");
        return page;
    }
    TSetupForms& form(Page& page) {
        auto* f = page.CurrentSession().FindForm<TSetupForms>();
        if (!f) throw std::logic_error("the look-up lists are not open");
        return *f;
    }
    static std::string grid(std::size_t list) {
        return std::string("grd") + TSetupForms::kLists[list].table;
    }
    // The prefix carries its own underscores, as the two in use differ: "btn_Save_" and
    // "btnCancel_". Buttons are named after the data set, while grids are named after the table.
    static std::string button(const char* prefix, std::size_t list) {
        return prefix + std::string(TSetupForms::kLists[list].dataSet);
    }
    // The command is put in place as the grid's value before the event fires, since the event
    // itself carries no data. The reply is returned for tests that check a refusal by its status.
    http::Reply send(Page& page, std::size_t list, const Json& command) {
        page.Put(kForm, grid(list), command);
        return page.Fire(kForm, grid(list), "change");
    }
    // Adds a row in the grid and types its names there; the save is the caller's.
    void type(Page& page, std::size_t list, const std::string& nameA, const std::string& nameE) {
        send(page, list, act("insert"));
        // The grid is asked where the new row landed, so the helper doesn't depend on where an
        // insert puts it.
        const int row = form(page).GridOf(list).SelectedRow();
        // An empty Arabic name is not sent at all, while the English one is sent even when empty.
        // The cases thus cover both an untouched cell and a cleared one.
        if (!nameA.empty()) send(page, list, text(row, 1, nameA));
        send(page, list, text(row, 2, nameE));
    }
    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto v = conn().query(sql, params).scalar();
        // MAX over an empty table is NULL and comes back as -1, which can't be mistaken for an
        // entry number. COUNT gives 0 there, not NULL.
        return v.isNull() ? -1 : v.asInt();
    }
    std::int64_t count(std::size_t list) {
        return scalar(std::string("SELECT COUNT(*) FROM ") + TSetupForms::kLists[list].table);
    }
    std::int64_t largest(std::size_t list) {
        return scalar(std::string("SELECT MAX(Item_id) FROM ") + TSetupForms::kLists[list].table);
    }
    std::vector<std::string> names(std::size_t list, std::int64_t item) {
        auto r = conn().query(std::string("SELECT Name_a, Name_e FROM ") +
                                  TSetupForms::kLists[list].table + " WHERE Item_id = ?",
                              {db::Value(static_cast<long long>(item))});
        // No such entry gives an empty vector, so a comparison with an empty vector proves that a
        // row is gone.
        if (r.empty()) return {};
        return {r.rows[0][0].asText(), r.rows[0][1].asText()};
    }

    test::ModuleHarness h;
};

// Every list, in both languages: the names rule, the number drawn at save, the number column
// that cannot be typed in.
TEST_P(SetupFormsTest, EveryListChecksItsNamesAndNumbersItsEntries) {
    struct Case {
        const char* what;
        const char* nameA;
        const char* nameE;
        bool saved;
        const char* storedA;
        const char* storedE;
    };
    // One name is enough and fills the other column as well. Outer blanks don't count: "White " is
    // stored as "White" in both columns, and two blanks are the same as no name.
    const Case cases[] = {
        {"both names", "أخضر", "Green", true, "أخضر", "Green"},
        {"an Arabic name only", "أسود", "", true, "أسود", "أسود"},
        {"an English name only", "", "White ", true, "White", "White"},
        {"no name", "", "  ", false, nullptr, nullptr},
    };
    for (auto language : {test::English, test::Arabic}) {
        const Texts& t = language == test::Arabic ? kArabic : kEnglish;
        auto page = open(language);
        EXPECT_TRUE(test::HasMessages(form(*page).MessageHolder("Fx"),
                                      {TSetupForms::kNoName, TSetupForms::kInUse}));
        for (std::size_t list = 0; list < TSetupForms::kLists.size(); ++list) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(TSetupForms::kLists[list].table) + ": " + c.what +
                             (language == test::Arabic ? " (Arabic)" : ""));
                // Key_Marks is compared along with the list, so a refused save must leave it
                // unchanged as well as adding no entry.
                const std::vector<std::string> tables{TSetupForms::kLists[list].table, "Key_Marks"};
                const auto before = h.Snapshot(tables);
                // Nothing is deleted in this test, so the next number is one above the largest, or
                // 1 for an empty list. The first list gets 1, 2 and 3 in the English pass and 4, 5
                // and 6 in the Arabic one; the refused case uses up no number.
                const std::int64_t next = largest(list) < 0 ? 1 : largest(list) + 1;
                type(*page, list, c.nameA, c.nameE);
                page->Click(kForm, button("btn_Save_", list));
                auto& ds = *form(*page).DataSetOf(list);
                if (c.saved) {
                    EXPECT_TRUE(page->TakeMessageTexts().empty());
                    EXPECT_EQ(names(list, next), (std::vector<std::string>{c.storedA, c.storedE}));
                    EXPECT_EQ(ds.State(), library::dsBrowse);
                    EXPECT_EQ(ds.FieldByName("Item_id").AsInteger(), next);
                } else {
                    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{t.noName});
                    EXPECT_EQ(h.Snapshot(tables), before);
                    // A refused save leaves the new row open for correction. It has to be
                    // cancelled, or the next step would start on a data set still in insert state.
                    EXPECT_EQ(ds.State(), library::dsInsert);
                    page->Click(kForm, button("btnCancel_", list));
                    EXPECT_EQ(ds.State(), library::dsBrowse);
                }
            }
            // The number is the system's: its column takes no typing.
            const std::vector<std::string> tables{TSetupForms::kLists[list].table};
            const auto before = h.Snapshot(tables);
            // The typing is refused with 403 at once. The save that follows shows that the 77 was
            // not kept aside to be written later.
            EXPECT_EQ(send(*page, list, text(0, 0, "77")).status, 403);
            page->Click(kForm, button("btn_Save_", list));
            EXPECT_EQ(h.Snapshot(tables), before) << TSetupForms::kLists[list].table;
        }
    }
    // The first colour ever added was number 1.
    EXPECT_EQ(names(0, 1), (std::vector<std::string>{"أخضر", "Green"}));
}

TEST_P(SetupFormsTest, RightsDecideWhatTheUserMayDo) {
    // No "Open": nothing happens, and nothing is said.
    h.user = test::TestUser{.rights = {{TSetupForms::kScreenKey, false, true, true, true}}};
    auto closed = h.Page();
    EXPECT_TRUE(h.Run(*closed, [] { EXPECT_EQ(ShowSetupForms(), nullptr); }).empty());
    EXPECT_FALSE(closed->HasForm(kForm));

    // "Add" without "Edit": new entries are saved, existing ones stay as they are.
    h.user = test::TestUser{.rights = {{TSetupForms::kScreenKey, true, true, false, false}}};
    auto page = open();
    // Index of the list in kLists. The new entry below gets number 7 and brings the count to 7, so
    // the list must start with entries 1 to 6.
    const std::size_t jobs = 4;
    const auto names0 = names(jobs, 1);
    send(*page, jobs, text(0, 2, "Changed"));
    // The refusal comes while typing, before any save. The click that follows must then find
    // nothing to write.
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{kEnglish.noRight});
    page->Click(kForm, button("btn_Save_", jobs));
    EXPECT_EQ(names(jobs, 1), names0);
    EXPECT_EQ(form(*page).DataSetOf(jobs)->State(), library::dsBrowse);

    type(*page, jobs, "", "Pilot");
    page->Click(kForm, button("btn_Save_", jobs));
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_EQ(names(jobs, 7), (std::vector<std::string>{"Pilot", "Pilot"}));

    // Nor may it delete.
    send(*page, jobs, act("delete", 0));
    // The right is checked before the question is asked, so a user without it sees the refusal and
    // no confirmation.
    EXPECT_FALSE(page->Dialog());
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{kEnglish.noRight});
    EXPECT_EQ(count(jobs), 7);
}

// An entry that a row of another table names is not deleted, on every list; one that nothing
// names is, and its number is not given to the next entry.
TEST_P(SetupFormsTest, EntriesInUseAreNotDeletedAndNumbersAreNotReused) {
    // How a row of another table names entry 1 of each list (none for the lists nothing
    // refers to).
    const char* referring[] = {
        "INSERT INTO Vehicles (Vehicle_id, Color_id) VALUES ('V1', 1)",
        "INSERT INTO Vehicles (Vehicle_id, Fuel_type) VALUES ('V2', 1)",
        "INSERT INTO Repairs (Vehicle_id, Trans_id, Item_id) VALUES ('V1', 1, 1)",
        "INSERT INTO Owners (Owner_id, ID_type) VALUES (1, 1)",
        "INSERT INTO Customers (Branch_id, Cust_id, Job_id) VALUES (1, 1, 1)",
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Card_type) VALUES (1, 0, 1, 1)",
        nullptr,
        nullptr,
        "INSERT INTO Drivers (Branch_id, Driver_id, National_id) VALUES (1, 1, 1)",
    };
    for (std::size_t list = 0; list < TSetupForms::kLists.size(); ++list) {
        std::string table = TSetupForms::kLists[list].table;
        // Any entries already there are replaced by 1, 2 and 3, so that row 0 is the entry the
        // referring rows name.
        conn().execute("DELETE FROM " + table);
        conn().execute(
            "INSERT INTO " + table +
            " (Item_id, Name_a, Name_e) VALUES (1, 'a', 'a'), (2, 'b', 'b'), (3, 'c', 'c')");
        if (referring[list]) conn().execute(referring[list]);
    }
    for (auto language : {test::English, test::Arabic}) {
        const Texts& t = language == test::Arabic ? kArabic : kEnglish;
        auto page = open(language);
        for (std::size_t list = 0; list < TSetupForms::kLists.size(); ++list) {
            SCOPED_TRACE(std::string(TSetupForms::kLists[list].table) +
                         (language == test::Arabic ? " (Arabic)" : ""));
            // Counted afresh in each pass, because lists without a reference shrink: 3 to 2 in
            // English, then 2 to 1 in Arabic.
            const std::int64_t rows = count(list);
            send(*page, list, act("delete", 0));
            // Use is checked only after the user confirms, so the question appears for entries in
            // use too. The assertion stops the test before it answers a dialog that isn't there.
            ASSERT_TRUE(page->Dialog());
            page->Answer("yes");
            if (referring[list]) {
                EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{t.inUse});
                EXPECT_EQ(count(list), rows);
                // The screen must keep showing the row as well; a row dropped from the data set
                // but not from the table would pass the count above.
                EXPECT_EQ(form(*page).DataSetOf(list)->RecordCount(), rows);
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                EXPECT_EQ(count(list), rows - 1);
            }
        }
    }
    // The top entry goes; the next entry takes the number after it.
    auto page = open();
    for (std::size_t list = 0; list < TSetupForms::kLists.size(); ++list) {
        SCOPED_TRACE(TSetupForms::kLists[list].table);
        // The top is 3 in every list by now. Lists in use still hold 1 and 2 below it, the others
        // hold nothing else. After the deletion the largest number left would suggest 3 or 1, yet
        // the new entry must get 4, so numbering can't rest on the remaining rows alone.
        const std::int64_t top = largest(list);
        auto& ds = *form(*page).DataSetOf(list);
        send(*page, list, act("delete", ds.RecordCount() - 1));
        page->Answer("yes");
        EXPECT_EQ(names(list, top), std::vector<std::string>{});
        type(*page, list, "", "New");
        page->Click(kForm, button("btn_Save_", list));
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(names(list, top + 1), (std::vector<std::string>{"New", "New"}));
        EXPECT_EQ(names(list, top), std::vector<std::string>{});
    }
}

}  // namespace

// TEST_P only defines the tests; they need an instantiation to run with actual parameters.
VELMORA_ON_BOTH_ENGINES(SetupFormsTest);

}  // namespace velmora::masterdata
