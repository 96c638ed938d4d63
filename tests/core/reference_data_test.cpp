/*
 * Checks the rules shared by the screens' lists of reference rows: how a row gets its number, when
 * it may be renumbered or deleted, and what a failed save or delete leaves behind. A small list
 * type joins a dataset with these rules as a screen would, and the tests add, edit and delete
 * through it. The rows are then read over a second connection, which sees only what was committed
 * and can also play the other user who changes something meanwhile. Numbers of deleted rows are
 * remembered in Key_Marks, so several tests read that table too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/ReferenceData.h"
#include "core/References.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using library::DataSet;
using library::Tr27AdoConnection;
using library::Tr58ADODataSet;

// One screen's list of reference rows: its dataset with the shared rules installed.
struct List {
    // The handlers are set and the rules attached before Open, so no record can be touched without
    // them. The parameters have to begin with the values of the scope fields, in the same order.
    List(Tr27AdoConnection& conn, ReferenceRowsSetup setup, std::string sql, db::Params params = {})
        : rows(std::move(setup)), ds(&conn) {
        ds.CommandText = std::move(sql);
        ds.Parameters = std::move(params);
        // A copy for the handler below, so that new rows keep the scope the list was opened with
        // even if the parameters of the dataset change later.
        auto scope = ds.Parameters;
        ds.OnNewRecord = [this, scope](DataSet& d) {
            // Each scope field takes the parameter at the same place: a list opened with Maker_id
            // = 2 gives its new models maker 2. Parameters beyond the scope fields are not used.
            for (std::size_t i = 0; i < rows.Setup().scopeFields.size(); ++i) {
                d.FieldByName(rows.Setup().scopeFields[i]).SetValue(scope[i]);
            }
            // Comes after the scope fields, because the number proposed for the new row is counted
            // within that scope.
            rows.NewRecord(d);
        };
        // A row without any name is not saved. If one of the two names is filled in, it is copied
        // to the other and the save goes on.
        ds.BeforePost = [](DataSet& d) {
            if (!FillBlankNames(d)) Abort();
        };
        rows.Attach(ds);
        ds.Open();
    }
    // Adds a row with these names (and a typed number, if any); the number it was saved as.
    std::int64_t Add(const std::string& nameA, std::optional<std::int64_t> typed = {}) {
        // A typed number replaces the proposed one. Without it the save draws the number itself,
        // so the key is read only after Post, when it is final.
        ds.Append();
        if (typed) ds.FieldByName(rows.Setup().keyField).SetAsInteger(*typed);
        ds.FieldByName("Name_a").SetAsString(nameA);
        ds.Post();
        return ds.FieldByName(rows.Setup().keyField).AsInteger();
    }
    // Returns nothing because ASSERT_TRUE can only be used in a void function. A failed search
    // leaves this function, not the test that called it.
    void Delete(std::int64_t number) {
        // Moves to the row first, as Delete acts on the current record.
        ASSERT_TRUE(ds.Locate(rows.Setup().keyField, db::Value(static_cast<long long>(number))));
        ds.Delete();
    }

    // Declared before ds and so destroyed after it: the handlers of the dataset use these rules
    // for as long as the dataset lives.
    ReferenceRows rows;
    Tr58ADODataSet ds;
};

// Colours have no scope field, so all rows of the table share one series of numbers.
ReferenceRowsSetup Colours() {
    return {"LColor", "Item_id", {}, {}, {}};
}
// Models are numbered within their maker, so two makers can both have a model 1.
ReferenceRowsSetup Models() {
    return {"Vehicle_models", "Model_id", {"Maker_id"}, {}, {}};
}

// Keeps two connections to one database: session carries the lists under test, conn() prepares
// rows and checks the outcome from outside.
class ReferenceData : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // The base leaves the connection empty when the engine is not available, and nothing below
        // could run.
        if (!conn_) return;  // skipped
        schema::CreateSchema(conn());
        session = Session();
    }
    void TearDown() override {
        // The session is closed before the base cleans up the database it is connected to.
        session.reset();
        BothEngines::TearDown();
    }
    std::unique_ptr<Tr27AdoConnection> Session() {
        auto s = std::make_unique<Tr27AdoConnection>(info());
        s->Open();
        return s;
    }
    // Reads the first value of the result over the second connection, so work that the session has
    // not committed does not count.
    std::int64_t Scalar(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params).scalar().asInt();
    }
    // The list is kept behind a pointer because its handlers hold its address and it must not
    // move.
    std::unique_ptr<List> ColourList(Tr27AdoConnection& s) {
        return std::make_unique<List>(s, Colours(), "SELECT * FROM LColor ORDER BY Item_id");
    }
    std::unique_ptr<List> ModelList(Tr27AdoConnection& s, int maker) {
        return std::make_unique<List>(
            s, Models(), "SELECT * FROM Vehicle_models WHERE Maker_id = ? ORDER BY Model_id",
            db::Params{maker});
    }

    std::unique_ptr<Tr27AdoConnection> session;
};

// Each case calls FillBlankNames directly on a new record and then cancels it, so nothing is
// saved. Names are trimmed first, which makes three blanks as empty as no text: "  أزرق " with no
// second name gives "أزرق" in both.
TEST_P(ReferenceData, BlankNamesCopyTheOther) {
    auto list = ColourList(*session);
    auto& ds = list->ds;
    struct Case {
        const char* nameA;
        const char* nameE;
        bool filled;
        const char* storedA;
        const char* storedE;
    } cases[] = {
        {"أحمر", "Red", true, "أحمر", "Red"},
        {"  أزرق ", "", true, "أزرق", "أزرق"},
        {"", " Green", true, "Green", "Green"},
        {"   ", "", false, "", ""},
        {"", "", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nameA) + "|" + c.nameE);
        ds.Append();
        ds.FieldByName("Name_a").SetAsString(c.nameA);
        ds.FieldByName("Name_e").SetAsString(c.nameE);
        EXPECT_EQ(FillBlankNames(ds), c.filled);
        // When both names are blank there is nothing to copy. Only the answer false is checked
        // then, not the fields.
        if (c.filled) {
            EXPECT_EQ(ds.FieldByName("Name_a").AsString(), c.storedA);
            EXPECT_EQ(ds.FieldByName("Name_e").AsString(), c.storedE);
        }
        ds.Cancel();
    }
}

// A new number is the largest plus one within its scope and above every number deleted
// there; a number typed by the user is kept.
TEST_P(ReferenceData, NumbersAreDrawnAtSaveAndNeverReused) {
    // The lists stay open for the whole test, and every step builds on the rows and deletes of the
    // steps before it, so their order cannot be changed.
    auto colours = ColourList(*session);
    auto maker1 = ModelList(*session, 1);
    auto maker2 = ModelList(*session, 2);
    struct Step {
        const char* what;
        // A function, so that the add or delete happens when its step is reached and not while the
        // table is built.
        std::function<std::int64_t()> act;  // the number added
        std::int64_t number;
    };
    // After 1, 2 and 3 the 3 is deleted. The largest number left is 2, but the mark stands at 3,
    // so the next is 4. Deleting 2 changes nothing, as 4 is larger, and 5 follows. A typed 50 then
    // lifts the series to 51. The models of maker 1 go the same way, 1, 2 and then 3, without
    // touching maker 2.
    const Step steps[] = {
        {"first of an empty list", [&] { return colours->Add("a"); }, 1},
        {"largest plus one", [&] { return colours->Add("b"); }, 2},
        {"again", [&] { return colours->Add("c"); }, 3},
        {"after the top number was deleted",
         [&] {
             colours->Delete(3);
             return colours->Add("d");
         },
         4},
        {"after a middle number was deleted",
         [&] {
             colours->Delete(2);
             return colours->Add("e");
         },
         5},
        {"a typed number is kept", [&] { return colours->Add("f", 50); }, 50},
        {"and counts as the largest", [&] { return colours->Add("g"); }, 51},
        {"first model of maker 1", [&] { return maker1->Add("m"); }, 1},
        {"second model of maker 1", [&] { return maker1->Add("n"); }, 2},
        {"first model of maker 2", [&] { return maker2->Add("o"); }, 1},
        {"maker 1 after its top model was deleted",
         [&] {
             maker1->Delete(2);
             return maker1->Add("p");
         },
         3},
        {"maker 2 is a scope of its own", [&] { return maker2->Add("q"); }, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.act(), s.number);
    }
    // Seven colours were added and two of them deleted.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM LColor"), 5);
    // The mark holds the highest number deleted. Deleting 2 after 3 did not lower it.
    EXPECT_EQ(Scalar("SELECT Last_key FROM Key_Marks WHERE Scope_name = 'lcolor'"), 3);
    // The scope is the table's name in small letters followed by a colon and the maker, so each
    // maker has a mark of its own.
    EXPECT_EQ(Scalar("SELECT Last_key FROM Key_Marks WHERE Scope_name = 'vehicle_models:1'"), 2);
    // Maker 2 lost no model and therefore has no mark. Adding alone writes none.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Key_Marks"), 2);
    // The number shown when a row is added is the one it will most likely get.
    colours->ds.Append();
    // One above the 51 saved last. It is only a proposal; the save draws again.
    EXPECT_EQ(colours->ds.FieldByName("Item_id").AsInteger(), 52);
    colours->ds.Cancel();
}

// Two parts: a clash of two open records saved one after the other, where the outcome is exact,
// and then several threads saving at once, where only the set of numbers can be foretold.
TEST_P(ReferenceData, TwoSessionsAddingAtOnceGetDistinctNumbers) {
    auto other = Session();
    auto mine = ColourList(*session);
    auto theirs = ColourList(*other);
    // Both are shown the same provisional number; the second save draws the next one.
    mine->ds.Append();
    theirs->ds.Append();
    EXPECT_EQ(mine->ds.FieldByName("Item_id").AsInteger(), 1);
    EXPECT_EQ(theirs->ds.FieldByName("Item_id").AsInteger(), 1);
    // Both records are open before either is saved. The first save takes 1, so the second has to
    // give up the 1 it was shown and gets 2.
    for (auto* l : {mine.get(), theirs.get()}) {
        l->ds.FieldByName("Name_e").SetAsString("x");
        l->ds.Post();
    }
    EXPECT_EQ(mine->ds.FieldByName("Item_id").AsInteger(), 1);
    EXPECT_EQ(theirs->ds.FieldByName("Item_id").AsInteger(), 2);

    // Many sessions at once, each adding rows as fast as it can.
    constexpr int kSessions = 4, kEach = 8;
    std::mutex m;
    std::vector<std::int64_t> numbers;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t) {
        // Each thread opens its own session and list, so the threads compete only in the database.
        threads.emplace_back([&] {
            // An exception that left the thread function would end the whole program, so the text
            // is kept and reported after the join.
            try {
                auto s = Session();
                auto list = ColourList(*s);
                for (int i = 0; i < kEach; ++i) {
                    auto n = list->Add("c");
                    // Taken after the add, so that only the shared vector is guarded. Around the
                    // add it would make the threads wait for each other and there would be no
                    // contest.
                    std::lock_guard lock(m);
                    numbers.push_back(n);
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    // All threads have to be finished before the vectors are read without the lock.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    std::sort(numbers.begin(), numbers.end());
    // Colours 1 and 2 exist already, so the 4 * 8 = 32 sorted numbers have to run from 3 to 34. A
    // number given twice or left out shows at its place.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], static_cast<std::int64_t>(i + 3));
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM LColor"), 2 + kSessions * kEach);
}

// Every column that refers to a reference table of the screens, and what holding its
// number there does: the row is in use, and its delete is refused.
TEST_P(ReferenceData, EveryReferringColumnKeepsItsRowInUse) {
    // For each reference it stores a row and one that refers to it, expects the delete to be
    // refused, then removes the referring row and expects the delete to work.
    struct Case {
        const char* from;
        // In the order of the key of the referred table. A model is found by maker and model
        // together, so that case has two columns.
        std::vector<const char*> columns;
        const char* to;
    };
    const std::vector<Case> cases = {
        {"Settings", {"Dept_ID"}, "Branches"},
        {"Branch_user", {"Branch_id"}, "Branches"},
        {"Change_rent", {"Branch_id"}, "Branches"},
        {"Contracts", {"Branch_id"}, "Branches"},
        {"Contracts", {"In_Branch"}, "Branches"},
        {"Contracts", {"ToBranch_id"}, "Branches"},
        {"Customers", {"Branch_id"}, "Branches"},
        {"Drivers", {"Branch_id"}, "Branches"},
        {"Vehicles", {"Branch_id"}, "Branches"},
        {"Vouchers", {"Branch_id"}, "Branches"},
        {"Cash_ledger", {"Branch_id"}, "Branches"},
        {"Car_Movements_List", {"Branch_id"}, "Branches"},
        {"Customers", {"Company_id"}, "Company"},
        {"Customers", {"Sponsor_id"}, "Sponsors"},
        {"Vehicles", {"Owner_id"}, "Owners"},
        {"Vehicle_models", {"Maker_id"}, "LMaker"},
        {"Vehicles", {"Maker_id"}, "LMaker"},
        {"Vehicles", {"Maker_id", "Model_id"}, "Vehicle_models"},
        {"Vehicles", {"Vehicle_type"}, "LVehicleType"},
        {"Vehicles", {"Condition_id"}, "LCond"},
        {"Vehicles", {"Color_id"}, "LColor"},
        {"Vehicles", {"InColor_id"}, "LColor"},
        {"Vehicles", {"Fuel_type"}, "LFuelType"},
        {"Repairs", {"Item_id"}, "LRepair"},
        {"Customers", {"ID_type"}, "LIdType"},
        {"Drivers", {"ID_type"}, "LIdType"},
        {"Owners", {"ID_type"}, "LIdType"},
        {"Customers", {"Job_id"}, "LJob"},
        {"Vouchers", {"Card_type"}, "LCCard"},
        {"Customers", {"National_id"}, "LNational"},
        {"Drivers", {"National_id"}, "LNational"},
    };
    // Also names the two tables without a case, LMemo and LAdjust: a reference declared to one of
    // them would appear on one side of the comparison only.
    const std::set<std::string> referred = {
        "Branches",     "Company", "Sponsors",  "Owners",    "LMaker",  "Vehicle_models",
        "LVehicleType", "LCond",   "LColor",    "LFuelType", "LRepair", "LIdType",
        "LJob",         "LCCard",  "LNational", "LMemo",     "LAdjust"};
    // The declared map holds these and no other reference to these tables.
    std::multiset<std::string> mapped, listed;
    // Both sides are written as text, such as "Vehicles.Maker_id,Model_id,->Vehicle_models". As
    // multisets they also differ when a reference is declared twice.
    for (const auto& r : References()) {
        if (!referred.count(r.to)) continue;
        std::string cols;
        for (const auto* c : r.columns) cols += std::string(c) + ",";
        mapped.insert(std::string(r.from) + "." + cols + "->" + r.to);
    }
    for (const auto& c : cases) {
        std::string cols;
        for (const auto* col : c.columns) cols += std::string(col) + ",";
        listed.insert(std::string(c.from) + "." + cols + "->" + c.to);
    }
    // Works in both directions: a new reference needs a case here, and a case needs its reference
    // in the declared map.
    EXPECT_EQ(mapped, listed);

    for (const auto& c : cases) {
        std::string what = std::string(c.from) + "." + c.columns.back() + " -> " + c.to;
        SCOPED_TRACE(what);
        const auto* to = schema::FindTable(c.to);
        ASSERT_NE(to, nullptr);
        // The referred row: numbers no seed row uses.
        db::Params key, otherKey;
        std::map<std::string, db::Value> toRow, fromRow;
        for (std::size_t i = 0; i < to->key.size(); ++i) {
            // A key of two columns becomes 32001 and 32002, both still below the 32767 that a
            // 16-bit key can hold. The referring row gets the same values in its own columns.
            key.push_back(db::Value(32001 + static_cast<int>(i)));
            toRow[to->key[i]] = key.back();
            fromRow[c.columns[i]] = key.back();
        }
        otherKey = key;
        // Only the last part differs, so for a model this is another number of the same maker. It
        // must not count as used.
        otherKey.back() = db::Value(32010);
        test::InsertModelRow(conn(), c.to, toRow);
        test::InsertModelRow(conn(), c.from, fromRow);

        EXPECT_TRUE(ReferenceInUse(conn(), c.to, key));
        EXPECT_FALSE(ReferenceInUse(conn(), c.to, otherKey));

        ReferenceRowsSetup setup{c.to, to->key.back(), {}, {}, {}};
        // All key columns but the last are the scope, the last is the number. For a table with a
        // single key the scope is empty.
        setup.scopeFields.assign(to->key.begin(), to->key.end() - 1);
        bool told = false;
        setup.refuseInUse = [&] { told = true; };
        std::string where;
        for (const auto& k : to->key) where += (where.empty() ? "" : " AND ") + k + " = ?";
        // The whole key is passed as parameters. The scope columns come first in it, as the list
        // expects.
        List list(*session, setup, "SELECT * FROM " + to->name + " WHERE " + where, key);
        ASSERT_EQ(list.ds.RecordCount(), 1);
        EXPECT_TRUE(list.rows.InUse(list.ds));
        // The refusal is silent for the caller; the user hears of it through refuseInUse, which is
        // why told is checked as well.
        EXPECT_THROW(list.ds.Delete(), SilentAbort);
        EXPECT_TRUE(told);
        EXPECT_EQ(list.ds.RecordCount(), 1);

        // Once nothing refers to it, it goes, and its number is not handed out again.
        conn().execute("DELETE FROM " + std::string(c.from));
        // The answer follows the database at once: the same open list now finds the row free.
        EXPECT_FALSE(list.rows.InUse(list.ds));
        list.ds.Delete();
        EXPECT_EQ(list.ds.RecordCount(), 0);
        std::string countSql = "SELECT COUNT(*) FROM " + to->name + " WHERE " + where;
        EXPECT_EQ(Scalar(countSql, key), 0);
        db::Params scope(key.begin(), key.end() - 1);
        // Builds the name of the scope as the marks spell it, for a model "vehicle_models:32001",
        // where the mark has to be 32002.
        std::string scopeName = text::ToLowerAscii(to->name);
        for (const auto& v : scope) scopeName += ":" + v.asText();
        EXPECT_EQ(Scalar("SELECT Last_key FROM Key_Marks WHERE Scope_name = ?", {scopeName}),
                  key.back().asInt());
        // Several cases delete the same number from the same table. A mark left from an earlier
        // one would hide that this delete wrote none.
        conn().execute("DELETE FROM Key_Marks");
    }
    // Lists that nothing refers to are never in use.
    for (const char* t : {"LMemo", "LAdjust"}) EXPECT_FALSE(ReferenceInUse(conn(), t, {1})) << t;
}

// A count that fails never reads "not in use": the lock stays on and the delete is refused.
TEST_P(ReferenceData, AFailedCountNeverReadsNotInUse) {
    conn().execute("INSERT INTO LRepair (Item_id, Name_a, Name_e) VALUES (7, 'a', 'a')");
    auto list =
        std::make_unique<List>(*session, ReferenceRowsSetup{"LRepair", "Item_id", {}, {}, {}},
                               "SELECT * FROM LRepair WHERE Item_id = 7");
    // With the Repairs table in place the count works and finds nothing. This shows that the
    // answers below come from the failure alone.
    EXPECT_FALSE(list->rows.InUse(list->ds));
    // Takes away the table that refers to LRepair, so counting its rows fails with a database
    // error.
    conn().execute("DROP TABLE Repairs");
    EXPECT_THROW(ReferenceInUse(conn(), "LRepair", {7}), db::DbError);
    // The function above throws, but the question the screen asks to set its locks answers yes, so
    // a failure locks the row and does not free it.
    EXPECT_TRUE(list->rows.InUse(list->ds));
    // The error itself comes through and not the silent refusal, as nobody has found the row to be
    // in use. The row stays and no mark is written.
    EXPECT_THROW(list->ds.Delete(), db::DbError);
    EXPECT_EQ(list->ds.RecordCount(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM LRepair WHERE Item_id = 7"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Key_Marks"), 0);
    // A row being added is in use nowhere.
    list->ds.Append();
    // Repairs is still missing, so this no cannot come from a count that worked: a record not yet
    // saved is simply not in use.
    EXPECT_FALSE(list->rows.InUse(list->ds));
}

// The screen's checks run inside the unit and judge the number the row will have.
TEST_P(ReferenceData, TheChecksOfASaveSeeTheDrawnNumber) {
    test::RecordingPresenter p;
    conn().execute("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (1, 'a', 'a')");
    auto setup = Colours();
    std::vector<std::int64_t> judged;
    // Keeps each number it is asked about and refuses those that are taken or not above zero. It
    // queries over the connection it is handed.
    setup.checkSave = [&](db::Connection& c, DataSet& d) {
        auto n = d.FieldByName("Item_id").AsInteger();
        judged.push_back(n);
        if (n <= 0 ||
            c.query("SELECT COUNT(*) FROM LColor WHERE Item_id = ?", {n}).scalar().asInt() > 0) {
            Abort();
        }
    };
    List list(*session, setup, "SELECT * FROM LColor ORDER BY Item_id");
    list.ds.Append();
    // The proposal is 2. The row written next takes that number while the record is still open.
    ASSERT_EQ(list.ds.FieldByName("Item_id").AsInteger(), 2);
    // Another session takes the provisional number meanwhile.
    conn().execute("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (2, 'b', 'b')");
    list.ds.FieldByName("Name_e").SetAsString("c");
    list.ds.Post();
    EXPECT_EQ(list.ds.FieldByName("Item_id").AsInteger(), 3);
    // The check ran once and only with the final number. Had it seen the proposed 2, it would have
    // refused a save that is fine.
    EXPECT_EQ(judged, (std::vector<std::int64_t>{3}));
    // A typed number is judged as typed.
    for (std::int64_t typed : {1, 0, -4}) {
        EXPECT_THROW(list.Add("d", typed), SilentAbort) << typed;
        // A refused save leaves the record open, and it has to be dropped before the next one is
        // added.
        list.ds.Cancel();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM LColor"), 3);
}

// A failure at any statement of a save or a delete leaves the database as it was and the
// screen's record as the user had it.
// The number's rules judge a number typed or changed, under the unit's lock: a renumbering
// is refused when another row started to refer to the row after the screen decided its
// locks, and a number is "taken" only within its maker.
TEST_P(ReferenceData, TheNumbersRulesJudgeTypedAndChangedNumbers) {
    conn().execute(
        "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'أ', 'A'), (2, 'ب', 'B')");
    conn().execute(
        "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
        "(1, 1, 'x', 'x'), (1, 2, 'y', 'y'), (2, 3, 'z', 'z')");
    // Names the rule that refused. It is emptied before each save, so an empty text means that
    // none did.
    std::string refused;
    auto setup = Models();
    setup.refuseNumberOutOfRange = [&] { refused = "range"; };
    setup.refuseNumberTaken = [&] { refused = "taken"; };
    setup.refuseRenumberInUse = [&] { refused = "in use"; };
    struct Case {
        const char* what;
        // The models are those of maker 1, numbered 1 and 2. Number 3 belongs to maker 2 and is
        // therefore free here.
        int row;              // model of maker 1 edited; 0 adds one
        long long number;     // typed
        // Decides between a renumbering and a plain save: with a vehicle on the row, changing 1 to
        // 9 is refused, while typing 2 over 2 changes nothing and passes.
        bool vehicleUsesRow;  // written after the row was read
        const char* refusal;  // empty: saved
    } cases[] = {
        {"a free number", 1, 7, false, ""},
        {"its own number again", 2, 2, true, ""},
        {"a number of the same maker", 1, 2, false, "taken"},
        {"a number of another maker", 1, 3, false, ""},
        {"zero", 1, 0, false, "range"},
        {"beyond the 16-bit key", 1, 40000, false, "range"},
        {"renumbered while a vehicle took it", 1, 9, true, "in use"},
        {"a new row typing a taken number", 0, 2, false, "taken"},
        {"a new row typing a free number", 0, 12, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = test::Snapshot(conn(), {"Vehicle_models"});
        // An earlier case may have left its vehicle, which would put the row in use for this one.
        conn().execute("DELETE FROM Vehicles");
        auto list = std::make_unique<List>(
            *session, setup, "SELECT * FROM Vehicle_models WHERE Maker_id = ? ORDER BY Model_id",
            db::Params{1});
        auto& ds = list->ds;
        if (c.row) {
            ASSERT_TRUE(ds.Locate("Model_id", db::Value(static_cast<long long>(c.row))));
            ds.Edit();
        } else {
            ds.Append();
            ds.FieldByName("Name_a").SetAsString("جديد");
        }
        // Written over the other connection after the list was read and the edit begun, so only a
        // check made during the save can notice it.
        if (c.vehicleUsesRow) {
            conn().execute(
                "INSERT INTO Vehicles (Vehicle_id, Maker_id, Model_id) VALUES ('V1', 1, ?)",
                {c.row});
        }
        ds.FieldByName("Model_id").SetAsInteger(c.number);
        refused.clear();
        // A refusal is expected in some cases and is judged by the text in refused. Any other
        // exception is let through and fails the test.
        try {
            ds.Post();
        } catch (const SilentAbort&) {
        }
        EXPECT_EQ(refused, c.refusal);
        if (*c.refusal) {
            EXPECT_EQ(test::Snapshot(conn(), {"Vehicle_models"}), before);
        } else {
            EXPECT_EQ(
                Scalar("SELECT COUNT(*) FROM Vehicle_models WHERE Maker_id = 1 AND Model_id = ?",
                       {c.number}),
                1);
            // Back in browse state the save is complete, and the three models are written anew so
            // that the next case again finds 1 and 2 for maker 1.
            if (ds.State() == library::dsBrowse) {
                // Put the row back for the next case.
                conn().execute("DELETE FROM Vehicle_models");
                conn().execute(
                    "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
                    "(1, 1, 'x', 'x'), (1, 2, 'y', 'y'), (2, 3, 'z', 'z')");
            }
        }
    }
}

// A save and then a delete are run again and again with a failure at another statement, and after
// each failure the whole database is compared with a snapshot.
TEST_P(ReferenceData, AUnitThatFailsLeavesNothing) {
    test::FaultyDatabase faulty(info());
    auto s = Session();
    conn().execute(
        "INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (1, 'a', 'a'), "
        "(2, 'b', 'b')");
    // Colour 1 is used by a vehicle. The delete below is tried on colour 2, which nothing refers
    // to.
    conn().execute("INSERT INTO Vehicles (Vehicle_id, Color_id) VALUES ('V1', 1)");
    const auto before = test::Snapshot(conn());
    // Lives outside the two functions, so the check after a failure can still look at the record
    // the user would see.
    std::unique_ptr<List> list;
    auto save = [&] {
        // Every attempt starts with a new list, since a failed one may leave a record open. If
        // opening fails, the pointer stays empty.
        list.reset();
        list = ColourList(*s);
        list->ds.Append();
        list->ds.FieldByName("Name_e").SetAsString("new");
        list->ds.Post();
    };
    int steps =
        test::FailEachStatementInTurn(faulty.fault, db::DbError::Kind::Other, save, [&](int step) {
            EXPECT_EQ(test::Snapshot(conn()), before) << step << ": " << faulty.fault.FailedSql();
            // A transaction left open would hold its locks and draw the next attempt into it.
            EXPECT_FALSE(s->InTransaction());
            // A failed provisional number refuses the add; a failed save keeps the typing.
            if (list && list->ds.State() == library::dsInsert) {
                EXPECT_EQ(list->ds.FieldByName("Name_e").AsString(), "new") << step;
            }
        });
    // Guards the loop itself: with too few failures the checks above would have run on only part
    // of the save.
    EXPECT_GE(steps, 4);  // the list, the number, its mark, the row
    // The save that finally worked got 3, so the failed attempts used up no number.
    EXPECT_EQ(Scalar("SELECT MAX(Item_id) FROM LColor"), 3);

    // A new starting point that includes colour 3; the failed deletes are compared with this one.
    const auto saved = test::Snapshot(conn());
    auto remove = [&] {
        list.reset();
        list = ColourList(*s);
        list->Delete(2);
    };
    steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other, remove, [&](int step) {
            EXPECT_EQ(test::Snapshot(conn()), saved) << step << ": " << faulty.fault.FailedSql();
            EXPECT_FALSE(s->InTransaction());
            // The failure may have come while the list was being opened, and then there are no
            // rows to look at.
            if (list && list->ds.Active()) {
                // The row is still shown and still the current one, as if the delete had not been
                // asked for.
                EXPECT_EQ(list->ds.RecordCount(), 3) << step;
                EXPECT_EQ(list->ds.FieldByName("Item_id").AsInteger(), 2) << step;
            }
        });
    EXPECT_GE(steps, 5);  // the list, two counts, the delete, the mark
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM LColor WHERE Item_id = 2"), 0);
    // A single row with 2: the failed attempts left no marks, and the delete that worked wrote
    // one.
    EXPECT_EQ(Scalar("SELECT Last_key FROM Key_Marks"), 2);
}

}  // namespace

VELMORA_ON_BOTH_ENGINES(ReferenceData);

}  // namespace velmora::core
