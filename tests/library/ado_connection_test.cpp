/*
 * Tests a database connection class that offers two kinds of call: the plain ones swallow a
 * failure, return a neutral value and leave the text in ErrorMessage, while the Checked ones throw
 * DbError. Around these it covers next keys, scripts of several statements, nested transaction
 * scopes, settings held in memory and the count of opens. The fixture keeps two sessions: db() is
 * the object under test, and conn() prepares tables and reads back what was really committed. The
 * tests at the end build their own connections to cover one never opened, one cut off by the
 * server and opens that fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library/R27_AdoDB.h"
#include "library/R27_Paths.h"
#include "platform/abort.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

using namespace velmora;
using library::BiDiMode;
using library::Tr27AdoConnection;
using velmora::db::DbError;
using velmora::db::Money;
using velmora::db::Value;
using velmora::test::RecordingPresenter;

namespace {

// The key spans three columns, so one Setting_id can have a row for a department beside the
// general one, where Dept_ID and User_ID default to 0. The same key makes a second insert of a
// setting fail.
const char* kSettingsDdl =
    "CREATE TABLE Settings (Setting_id INTEGER NOT NULL, Setting_name VARCHAR(50), "
    "Setting_value VARCHAR(128), Dept_ID INTEGER DEFAULT 0 NOT NULL, User_ID INTEGER DEFAULT 0 "
    "NOT NULL, PRIMARY KEY (Setting_id, Dept_ID, User_ID))";

class AdoConnectionTest : public velmora::test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function and control
        // comes back here, so it has to be asked for before a database is opened that may not
        // exist.
        if (IsSkipped() || HasFatalFailure()) return;
        db_ = std::make_unique<Tr27AdoConnection>(info());
        db_->Open();
    }
    void TearDown() override {
        // Closes the tested connection first, before the base class takes down what it is
        // connected to.
        db_.reset();
        BothEngines::TearDown();
    }
    Tr27AdoConnection& db() { return *db_; }
    std::int64_t count(const std::string& table) {
        // Counts over conn(), a different session from db(), so rows that db() has not committed
        // are not included.
        return conn().query("SELECT COUNT(*) FROM " + table).scalar().asInt();
    }
    void makeItems() {
        conn().execute(
            "CREATE TABLE Items (Item_id INTEGER NOT NULL PRIMARY KEY, Branch_id INTEGER, Name_a "
            "VARCHAR(40), Name_e VARCHAR(40), Amount NUMERIC(19,4))");
        // The rows carry the edge cases used below: a NULL name in row 2, a NULL amount in row 3,
        // and in row 3 also a name with a quote and semicolons that would do damage if it were
        // ever pasted into a statement.
        conn().execute(
            "INSERT INTO Items VALUES (1, 1, 'سيارة', 'Car', 5), (2, 1, NULL, 'Van', 7.5), "
            "(3, 2, 'شاحنة', 'O''Brien; DROP TABLE Items; --', NULL)");
    }

    std::unique_ptr<Tr27AdoConnection> db_;
};

TEST_P(AdoConnectionTest, LookupsGiveTheFirstValueOrZero) {
    makeItems();
    EXPECT_EQ(db().DLookup("Items", "Name_e", "Item_id = 2").asText(), "Van");
    EXPECT_EQ(db().DLookup("Items", "Name_a", "Item_id = 2"), Value(0)) << "null field gives 0";
    EXPECT_EQ(db().DLookup("Items", "Name_e", "Item_id = 99"), Value(0)) << "no row gives 0";
    // A user's text with quotes and semicolons travels as a bound value.
    EXPECT_EQ(
        db().DLookup("Items", "Item_id", "Name_e = ?", {"O'Brien; DROP TABLE Items; --"}).asInt(),
        3);
    // The NULL amount of row 3 does not take part, so the maximum is 7.5.
    EXPECT_EQ(db().DMax("Items", "Amount", "").asMoney(), Money::parseOrThrow("7.5"));
    EXPECT_EQ(db().DMin("Items", "Item_id", "Branch_id = ?", {2}).asInt(), 3);
    // Without a matching row the maximum is NULL, which comes back as 0 just as it does from
    // DLookup.
    EXPECT_EQ(db().DMax("Items", "Item_id", "Branch_id = 9"), Value(0));

    std::vector<Value> row(2);
    // This overload takes a whole statement and fills the caller's array, which must have one slot
    // for each selected field. It returns whether a row was found; if not, the slots stay null.
    EXPECT_TRUE(db().DLookup("SELECT Name_e, Amount FROM Items WHERE Item_id = ?", row, {1}));
    EXPECT_EQ(row[0].asText(), "Car");
    EXPECT_EQ(row[1].asMoney(), Money::fromInt(5));
    std::vector<Value> none(2);
    EXPECT_FALSE(db().DLookup("SELECT Name_e, Amount FROM Items WHERE Item_id = 99", none));
    EXPECT_TRUE(none[0].isNull());
    // The name containing DROP TABLE was only ever compared as data, so the table and its three
    // rows are still there.
    EXPECT_EQ(count("Items"), 3);
}

TEST_P(AdoConnectionTest, DLookupIntoAnArrayOfTheWrongSizeShowsTheError) {
    makeItems();
    RecordingPresenter p;
    // Three slots for two fields. The mismatch is shown to the user and nothing is filled in, not
    // even the slots that would have matched.
    std::vector<Value> three(3);
    EXPECT_FALSE(db().DLookup("SELECT Name_e, Amount FROM Items WHERE Item_id = 1", three));
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "DLookup: number of fields not the same as output array.");
    EXPECT_TRUE(three[0].isNull());
}

TEST_P(AdoConnectionTest, CountsAndSums) {
    makeItems();
    EXPECT_EQ(db().DCount("Items", "Branch_id = 7"), 0);
    EXPECT_EQ(db().DCount("Items", "   "), 3) << "a blank criteria is left out";
    EXPECT_EQ(db().DCount("Items", "Branch_id = ?", {1}), 2);
    EXPECT_EQ(db().DSum("Items", "Amount", "Branch_id = 7"), Value(0));
    // 5 plus 7.5; the NULL amount adds nothing.
    EXPECT_EQ(db().DSum("Items", "Amount", "").asMoney(), Money::parseOrThrow("12.5"));
    EXPECT_EQ(db().CheckedSum("Items", "Amount", "Branch_id = ?", {1}),
              Money::parseOrThrow("12.5"));
    // No rows add up to zero money here as well: the Checked calls throw on a failure, not on an
    // empty result.
    EXPECT_EQ(db().CheckedSum("Items", "Amount", "Branch_id = 7"), Money{});
    EXPECT_EQ(db().CheckedCount("Items", ""), 3);
    EXPECT_EQ(db().CheckedLookup("SELECT Name_e FROM Items WHERE Item_id = ?", {1}).asText(),
              "Car");
}

TEST_P(AdoConnectionTest, NameLookupFollowsTheLayoutDirection) {
    makeItems();
    // Right to left picks the first of the two name fields, left to right the second.
    EXPECT_EQ(db().NameLookup("Items", "Item_id = 1", BiDiMode::RightToLeft, "Name_a", "Name_e"),
              "سيارة");
    EXPECT_EQ(
        db().NameLookup("Items", "Item_id = ?", BiDiMode::LeftToRight, "Name_a", "Name_e", {1}),
        "Car");
    EXPECT_EQ(db().NameLookup("Items", "Item_id = 99", BiDiMode::LeftToRight, "Name_a", "Name_e"),
              "");
    for (bool rtl : {false, true}) {
        RecordingPresenter p(rtl);
        // A wrong field name is shown to the user in the language of the layout and then ends the
        // action with SilentAbort. The message must appear exactly once.
        EXPECT_THROW(
            db().NameLookup("Items", "Item_id = 1", BiDiMode::LeftToRight, "Name_a", "Title_e"),
            SilentAbort);
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(p.shown[0].text, rtl ? "ربما أحد أو كلا الحقلين [Name_a] و [Name_e] غير موجود."
                                       : "Either [Name_a] or [Name_e] field doesn't exist.");
    }
}

TEST_P(AdoConnectionTest, NextIdFollowsTheColumnType) {
    // One column for each kind of type the next key depends on: whole number, money, floating
    // point, variable text and fixed text, the last of which is not supported.
    conn().execute(
        "CREATE TABLE Keys (Num_id INTEGER, Amount NUMERIC(19,4), Ratio DOUBLE PRECISION, Code "
        "VARCHAR(10), Fixed CHAR(3), Branch_id INTEGER)");
    {
        RecordingPresenter p;
        EXPECT_EQ(db().GetNextID("Keys", "Num_id", "").asInt(), 1) << "empty integer column";
        // A text column starts with the text 1 and not the number, so the value fits the column it
        // is meant for.
        EXPECT_EQ(db().GetNextID("Keys", "Code", ""), Value("1")) << "empty text column";
        EXPECT_TRUE(db().GetNextID("Keys", "Fixed", "").isNull());
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(p.shown[0].text, "GetNextID error: Unsupported field data type.");
    }
    // The key follows the greatest code in text order, and the cases fit stepping its last
    // character alone: B9 becomes B and 10, 19 becomes 1 and 10, hence 110, and 007 becomes 00 and
    // 8. A code that ends in a letter gets a 1 appended, so C gives C1.
    struct Case {
        std::vector<const char*> codes;
        const char* next;
    } cases[] = {
        {{"A", "B9", "C"}, "C1"}, {{"A", "B9"}, "B10"},
        {{"007"}, "008"},         {{"9", "10"}, "10"},  // text order: the maximum is 9
        {{"19"}, "110"},          {{"A3"}, "A4"},
    };
    for (const auto& c : cases) {
        conn().execute("DELETE FROM Keys");
        for (const char* code : c.codes)
            conn().execute("INSERT INTO Keys (Code) VALUES (?)", {code});
        // The column is named Code in the table; asking for it in lower case must still find its
        // type.
        EXPECT_EQ(db().GetNextID("Keys", "code", ""), Value(c.next)) << c.codes.back();
    }
    conn().execute("DELETE FROM Keys");
    conn().execute(
        "INSERT INTO Keys (Num_id, Amount, Ratio, Branch_id) VALUES (41, 2.5, 0.5, 1), (7, 1, 1, "
        "2)");
    // One more than the maximum of the rows that match: 41 gives 42 overall, while branch 2 holds
    // only 7 and gives 8.
    EXPECT_EQ(db().GetNextID("Keys", "Num_id", ""), Value(42));
    EXPECT_EQ(db().GetNextID("Keys", "Num_id", "Branch_id = ?", {2}), Value(8));
    // Money and floating point columns step by a whole 1 and keep their fraction, so 2.5 gives
    // 3.5.
    EXPECT_EQ(db().GetNextID("Keys", "Amount", ""), Value(Money::parseOrThrow("3.5")));
    EXPECT_EQ(db().GetNextID("Keys", "Ratio", "").asDouble(), 2.0);

    // A maximum that cannot be read gives no key at all, not 1.
    EXPECT_TRUE(db().GetNextID("Keys", "Num_id", "No_such_col = 1").isNull());
    EXPECT_FALSE(db().ErrorMessage.empty());
    // A message stays until someone clears it. Without this line the check after the next call
    // would pass on the old text.
    db().ErrorMessage.clear();
    EXPECT_TRUE(db().GetNextID("Keys", "Missing", "").isNull());
    EXPECT_FALSE(db().ErrorMessage.empty());
}

TEST_P(AdoConnectionTest, ExecRunsStatementsUpToTheFirstFailure) {
    conn().execute("CREATE TABLE Log (Id INTEGER PRIMARY KEY, Note VARCHAR(40))");
    // The blank statement between the two semicolons is skipped and is no error.
    EXPECT_TRUE(db().Exec("INSERT INTO Log VALUES (1, 'a');  ; INSERT INTO Log VALUES (2, 'b')"));
    EXPECT_EQ(count("Log"), 2);

    // Exec opens no transaction around the script: row 3 stays, the clash on key 1 stops the run,
    // and row 4 is never tried.
    EXPECT_FALSE(db().Exec(
        "INSERT INTO Log VALUES (3, 'a'); INSERT INTO Log VALUES (1, 'clash'); INSERT INTO Log "
        "VALUES (4, 'c')"));
    EXPECT_FALSE(db().ErrorMessage.empty());
    EXPECT_EQ(count("Log"), 3) << "the first statement stays done, the last never ran";
    EXPECT_EQ(db().DCount("Log", "Id = 4"), 0);

    // Semicolons and quotes inside literals and comments do not split a statement.
    EXPECT_TRUE(
        db().Exec("INSERT INTO Log VALUES (5, 'x; y ''z'''); -- a note; still a note\n"
                  "/* ; */ INSERT INTO Log VALUES (6, ?)",
                  {"O'Brien; --"}));
    EXPECT_EQ(db().DLookup("Log", "Note", "Id = 5").asText(), "x; y 'z'");
    // The values belong to the script as a whole. The first statement has no placeholder, so the
    // one value goes to the second, and its comment mark and semicolon are not read as SQL.
    EXPECT_EQ(db().DLookup("Log", "Note", "Id = 6").asText(), "O'Brien; --");

    // Parameters that do not match the script run nothing.
    EXPECT_FALSE(db().Exec("INSERT INTO Log VALUES (7, ?); INSERT INTO Log VALUES (8, ?)", {"x"}));
    EXPECT_EQ(db().DCount("Log", "Id >= 7"), 0);
}

TEST_P(AdoConnectionTest, AtomicExecLeavesNothingHalfDone) {
    conn().execute("CREATE TABLE Log (Id INTEGER PRIMARY KEY, Note VARCHAR(40))");
    // The same kind of clash as with Exec, but here the first insert is undone too and the table
    // stays empty.
    EXPECT_FALSE(db().ExecAtomic(
        "INSERT INTO Log VALUES (1, 'a'); INSERT INTO Log VALUES (1, 'clash'); INSERT INTO Log "
        "VALUES (2, 'c')"));
    EXPECT_FALSE(db().ErrorMessage.empty());
    EXPECT_EQ(count("Log"), 0);
    EXPECT_FALSE(db().InTransaction());
    // The values are dealt out over the statements in order, a to the first and b to the second.
    EXPECT_TRUE(db().ExecAtomic("INSERT INTO Log VALUES (1, ?); INSERT INTO Log VALUES (2, ?)",
                                {"a", "b"}));
    EXPECT_EQ(count("Log"), 2);

    // Inside a scope the failure voids the whole scope.
    {
        Tr27AdoConnection::TransactionScope scope(db());
        EXPECT_TRUE(db().Exec("INSERT INTO Log VALUES (3, 'x')"));
        EXPECT_FALSE(
            db().ExecAtomic("INSERT INTO Log VALUES (4, 'y'); INSERT INTO Log VALUES (1, 'z')"));
        // ExecAtomic cannot undo just its own part here. The caller may overlook its false result,
        // so Commit refuses, and row 3, which had succeeded, goes as well.
        EXPECT_THROW(scope.Commit(), DbError);
    }
    EXPECT_EQ(count("Log"), 2);
}

TEST_P(AdoConnectionTest, AFailureInsideAScopeRollsEverythingBack) {
    conn().execute("CREATE TABLE Log (Id INTEGER PRIMARY KEY)");
    {
        // An inner scope left by an exception.
        Tr27AdoConnection::TransactionScope outer(db());
        db().CheckedExecute("INSERT INTO Log VALUES (?)", {1});
        try {
            // An inner scope joins the transaction of the outer one. Leaving it without Commit
            // dooms the whole, even though the exception is caught before it reaches the outer
            // scope.
            Tr27AdoConnection::TransactionScope inner(db());
            EXPECT_FALSE(inner.Outermost());
            db().CheckedExecute("INSERT INTO Log VALUES (?)", {2});
            throw std::runtime_error("validation failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_THROW(outer.Commit(), DbError);
    }
    EXPECT_EQ(count("Log"), 0);
    {
        // A helper that failed with a neutral value voids the scope as well.
        Tr27AdoConnection::TransactionScope scope(db());
        EXPECT_TRUE(db().Exec("INSERT INTO Log VALUES (1)"));
        // The 0 looks just like the count of an empty table, so a caller could go on unaware. The
        // scope remembers the failure and refuses at Commit.
        EXPECT_EQ(db().DCount("Missing_table", ""), 0);
        EXPECT_THROW(scope.Commit(), DbError);
    }
    EXPECT_EQ(count("Log"), 0);
    {
        Tr27AdoConnection::TransactionScope scope(db());
        EXPECT_TRUE(db().Exec("INSERT INTO Log VALUES (1)"));
        // The count runs in the same session and sees the scope's own row before it is committed.
        EXPECT_EQ(db().DCount("Log", ""), 1);
        scope.Commit();
    }
    EXPECT_EQ(count("Log"), 1);
}

TEST_P(AdoConnectionTest, ClosingInsideAScopeLeavesLaterScopesWorking) {
    conn().execute("CREATE TABLE Log (Id INTEGER PRIMARY KEY)");
    {
        Tr27AdoConnection::TransactionScope scope(db());
        db().CheckedExecute("INSERT INTO Log VALUES (?)", {1});
        // Closing drops the open transaction, so the later Commit has nothing to commit and must
        // say so by throwing.
        db().Close();
        EXPECT_THROW(scope.Commit(), DbError);
    }
    EXPECT_EQ(count("Log"), 0);
    db().Open();
    {
        Tr27AdoConnection::TransactionScope scope(db());
        // Shows that the nesting count was reset. If the broken scope still counted, this one
        // would take itself for an inner scope and its Commit would not reach the database.
        EXPECT_TRUE(scope.Outermost());
        db().CheckedExecute("INSERT INTO Log VALUES (?)", {2});
        scope.Commit();
    }
    EXPECT_EQ(count("Log"), 1);
}

TEST_P(AdoConnectionTest, AMissingTableGivesNeutralValuesAndTheMessage) {
    struct Case {
        const char* what;
        // Returns whether the call gave its neutral value, so that calls with different result
        // types fit in one table.
        std::function<bool(Tr27AdoConnection&)> neutral;
    } cases[] = {
        {"DLookup", [](auto& c) { return c.DLookup("Nope", "x", "") == Value(0); }},
        {"DCount", [](auto& c) { return c.DCount("Nope", "") == 0; }},
        {"DSum", [](auto& c) { return c.DSum("Nope", "x", "") == Value(0); }},
        {"GetNextID", [](auto& c) { return c.GetNextID("Nope", "x", "").isNull(); }},
        {"Exec", [](auto& c) { return !c.Exec("DELETE FROM Nope"); }},
        {"TableExists", [](auto& c) { return !c.TableExists("Nope"); }},
        {"FieldExists", [](auto& c) { return !c.FieldExists("Nope", "x"); }},
    };
    for (const auto& c : cases) {
        // Needed before each case, because neither a success nor a new call empties the message.
        db().ErrorMessage.clear();
        EXPECT_TRUE(c.neutral(db())) << c.what;
        // For these two a missing table is an ordinary answer and not a failure, so no message is
        // asked for.
        if (std::string(c.what) != "TableExists" && std::string(c.what) != "FieldExists") {
            EXPECT_FALSE(db().ErrorMessage.empty()) << c.what;
        }
    }
    auto rs = db().OpenRecordSet("SELECT * FROM Nope");
    EXPECT_FALSE(rs);
    // The message holds the engine's text, a line break and then the statement that failed.
    auto nl = db().ErrorMessage.find("\nSELECT * FROM Nope");
    EXPECT_NE(nl, std::string::npos) << db().ErrorMessage;
    EXPECT_GT(nl, 0u) << "the engine's message comes first";
    // A later success does not clear the message.
    EXPECT_TRUE(db().Exec("CREATE TABLE Yes_table (x INTEGER)"));
    EXPECT_FALSE(db().ErrorMessage.empty());
    // The same missing table, but the Checked calls must not hide it behind a neutral value.
    EXPECT_THROW(db().CheckedQuery("SELECT * FROM Nope"), DbError);
    EXPECT_THROW(db().CheckedCount("Nope", ""), DbError);
}

TEST_P(AdoConnectionTest, SchemaTestsIgnoreCase) {
    makeItems();
    EXPECT_TRUE(db().TableExists("ITEMS"));
    EXPECT_TRUE(db().TableExists("items"));
    // Case is ignored, but the name must match as a whole: Item is not Items, nor is Name the
    // field Name_a.
    EXPECT_FALSE(db().TableExists("Item"));
    EXPECT_TRUE(db().FieldExists("Items", "NAME_E"));
    EXPECT_TRUE(db().FieldExists("iTeMs", "name_a"));
    EXPECT_FALSE(db().FieldExists("Items", "Name"));
    auto rs = db().OpenRecordSet("SELECT Item_id, Name_e FROM Items ORDER BY Item_id", true);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->size(), 3u);
    // Rows count from 0, so this is the third, and its column is found without regard to case.
    EXPECT_EQ(rs->at(2, "name_e").asText(), "O'Brien; DROP TABLE Items; --");
}

TEST_P(AdoConnectionTest, SettingsAreReadOnceAndWrittenBack) {
    conn().execute(kSettingsDdl);
    // Row 2 has an empty value and row 4 an empty name, the two gaps that reading and saving treat
    // differently.
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (2, 'Path', ''), "
        "(3, 'Firm', 'Old'), (4, '', 'x')");
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID) VALUES (3, "
        "'Firm', 'Branch', 5)");

    // Reading can write: a setting without a row is stored with the default just given, under an
    // empty name.
    EXPECT_EQ(db().ReadSetting(1, "dflt").asText(), "dflt");
    auto row1 =
        conn().query("SELECT Setting_name, Setting_value FROM Settings WHERE Setting_id = 1");
    ASSERT_EQ(row1.size(), 1u) << "the default is stored as a new row";
    EXPECT_EQ(row1.rows[0][0].asText(), "");
    EXPECT_EQ(row1.rows[0][1].asText(), "dflt");

    EXPECT_EQ(db().ReadSetting(2, 7).asInt(), 7) << "an empty value gives the default";
    EXPECT_EQ(
        conn().query("SELECT Setting_value FROM Settings WHERE Setting_id = 2").scalar().asText(),
        "")
        << "and leaves the row alone";

    // The value column is text, so the money is stored as 12.5. The name passed along is used only
    // where the row has none, which is the case for row 4 further down.
    db().SaveSetting(3, "New name", Money::parseOrThrow("12.5"));
    auto r3 = conn().query(
        "SELECT Setting_name, Setting_value FROM Settings WHERE Setting_id = 3 ORDER BY Dept_ID");
    // Ordered by Dept_ID, so the first row is the general one and the second belongs to department
    // 5.
    EXPECT_EQ(r3.rows[0][0].asText(), "Firm") << "an existing name is kept";
    EXPECT_EQ(r3.rows[0][1].asText(), "12.5");
    EXPECT_EQ(r3.rows[1][1].asText(), "Branch") << "a branch's own row is not touched";
    db().SaveSetting(4, "Named now", "y");
    EXPECT_EQ(
        conn().query("SELECT Setting_name FROM Settings WHERE Setting_id = 4").scalar().asText(),
        "Named now");
    EXPECT_EQ(db().ReadSetting(3, "").asText(), "12.5");

    // Rows are held in memory: another session's change shows after Refresh.
    conn().execute(
        "UPDATE Settings SET Setting_value = 'Other' WHERE Setting_id = 3 AND Dept_ID = 0");
    // Still the value held in memory, although the table already says Other.
    EXPECT_EQ(db().ReadSetting(3, "").asText(), "12.5");
    db().Refresh();
    EXPECT_EQ(db().ReadSetting(3, "").asText(), "Other");

    // Two sessions inserting the same missing row: the second insert fails on the key.
    Tr27AdoConnection other(info());
    other.Open();
    EXPECT_EQ(other.ReadSetting(9, "a").asText(), "a");
    // db() loaded its rows before that insert, so it also takes setting 9 for missing and tries to
    // add it. The key refuses the second row; the caller still gets its own default b, the clash
    // shows in ErrorMessage, and the table keeps a.
    EXPECT_EQ(db().ReadSetting(9, "b").asText(), "b");
    EXPECT_FALSE(db().ErrorMessage.empty());
    EXPECT_EQ(
        conn().query("SELECT Setting_value FROM Settings WHERE Setting_id = 9").scalar().asText(),
        "a");
}

TEST_P(AdoConnectionTest, AMissingSettingsTableIsLoggedAndRaised) {
    velmora::test::TempDir dir;
    // The log path is shared by the whole library, so it is pointed at a temporary folder for the
    // two calls and put back before the log is checked. A failing expectation below then cannot
    // leave later tests logging there.
    auto saved = library::GetLibraryPaths();
    auto paths = saved;
    paths.LibLogFileName = (dir / "lib.log").string();
    library::SetLibraryPaths(paths);
    db().Name = "MainConn";
    EXPECT_THROW(db().ReadSetting(1, "x"), DbError);
    EXPECT_THROW(db().SaveSetting(1, "n", "x"), DbError);
    library::SetLibraryPaths(saved);
    std::ifstream in(dir / "lib.log");
    std::stringstream log;
    log << in.rdbuf();
    // rfind from position 0 tests whether the text starts with the prefix. The double backslash
    // stands for the four characters \x0A as written in the log, not for a line break.
    EXPECT_EQ(log.str().rfind("ERROR: MainConn.OpenSettingsTable\\x0A", 0), 0u) << log.str();
    // One entry per failed read, each one line: the engine's text follows an escaped break.
    std::string line;
    int entries = 0;
    // A raw line break in the engine's text would split an entry, and the second half would fail
    // the prefix test and raise the count above two.
    for (std::istringstream lines(log.str()); std::getline(lines, line); ++entries) {
        EXPECT_EQ(line.rfind("ERROR: MainConn.OpenSettingsTable\\x0A", 0), 0u) << line;
    }
    EXPECT_EQ(entries, 2);
}

TEST_P(AdoConnectionTest, OpensAreCounted) {
    EXPECT_EQ(db().TotalUsers(), 1);
    db().Open();
    // Setting Connected to true counts as one more open even when the connection is open already:
    // 1 from SetUp, then 2, then 3.
    db().SetConnected(true);
    EXPECT_EQ(db().TotalUsers(), 3);
    db().Close();
    // One Close disconnects at once, although two of the three opens are still counted. The count
    // does not keep the connection alive.
    EXPECT_FALSE(db().Connected());
    EXPECT_EQ(db().TotalUsers(), 2);
    db().SetConnected(false);
    EXPECT_EQ(db().TotalUsers(), 2) << "closing a closed connection counts nothing";
    db().SetConnected(true);
    EXPECT_EQ(db().TotalUsers(), 3);
}

TEST_P(AdoConnectionTest, AClosedConnectionGivesNeutralValues) {
    makeItems();
    conn().execute(kSettingsDdl);
    db().Close();
    RecordingPresenter p;
    // A closed connection gives null here, where an open one gives 0 for a missing row. The
    // neutral value of DSum is the text 0 and not the number.
    EXPECT_TRUE(db().DLookup("Items", "Name_e", "Item_id = 1").isNull());
    EXPECT_EQ(db().DCount("Items", ""), 0);
    EXPECT_EQ(db().DSum("Items", "Amount", ""), Value("0"));
    EXPECT_TRUE(db().DMax("Items", "Item_id", "").isNull());
    EXPECT_TRUE(db().GetNextID("Items", "Item_id", "").isNull());
    EXPECT_EQ(db().NameLookup("Items", "", BiDiMode::LeftToRight, "Name_a", "Name_e"), "");
    EXPECT_FALSE(db().Exec("DELETE FROM Items"));
    EXPECT_FALSE(db().OpenRecordSet("SELECT * FROM Items"));
    EXPECT_FALSE(db().TableExists("Items"));
    EXPECT_FALSE(db().FieldExists("Items", "Name_e"));
    // The default comes back but is not stored, as the empty Settings table at the end confirms.
    EXPECT_EQ(db().ReadSetting(1, "d").asText(), "d");
    EXPECT_THROW(db().CheckedCount("Items", ""), DbError);
    // None of these calls may show the user a message, not even NameLookup, which does so for a
    // wrong field on an open connection.
    EXPECT_TRUE(p.shown.empty());
    EXPECT_EQ(count("Items"), 3);
    EXPECT_EQ(count("Settings"), 0);
}

VELMORA_ON_BOTH_ENGINES(AdoConnectionTest);

TEST(AdoConnectionClosed, NothingIsTouchedBeforeOpen) {
    velmora::test::TempDir dir;
    auto file = dir / "never.db";
    // Building the object only notes where the database is. None of the calls below may open it,
    // or the file would come into being.
    Tr27AdoConnection c(db::ConnectionInfo{db::Engine::File, file.string(), ""});
    EXPECT_TRUE(c.DLookup("T", "x", "").isNull());
    EXPECT_EQ(c.DCount("T", ""), 0);
    EXPECT_FALSE(c.Exec("CREATE TABLE T (x INTEGER)"));
    EXPECT_FALSE(c.TableExists("T"));
    EXPECT_EQ(c.ReadSetting(1, 5).asInt(), 5);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(c.TotalUsers(), 0);
}

TEST(AdoConnectionServer, ALostConnectionGivesNeutralValuesAndTheNextCallReconnects) {
    if (velmora::test::serverConninfo().empty()) {
        // On a build server a missing database is a failure and not a skip, since otherwise this
        // test could stay unrun without anyone noticing.
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    }
    velmora::test::ScratchDatabase scratch(db::Engine::Server);
    auto admin = scratch.connect();
    admin->execute("CREATE TABLE T (x INTEGER)");
    admin->execute("INSERT INTO T VALUES (1)");
    Tr27AdoConnection c(scratch.info());
    c.Open();
    {
        Tr27AdoConnection::TransactionScope scope(c);
        EXPECT_TRUE(c.Exec("INSERT INTO T VALUES (2)"));
        // Asked through c itself, so the number is that of the server process serving c. The other
        // session then ends exactly that process, in the middle of the scope.
        auto pid = c.CheckedLookup("SELECT pg_backend_pid()").asInt();
        admin->execute("SELECT pg_terminate_backend(?)", {pid});
        // The neutral 0 is required here. Reconnecting unseen within the scope would count 1 and
        // let the rest run outside the lost transaction.
        EXPECT_EQ(c.DCount("T", ""), 0);
        EXPECT_FALSE(c.ErrorMessage.empty());
        EXPECT_THROW(scope.Commit(), DbError);
    }
    // The scope is over, so this call may connect again. It finds the row that admin inserted,
    // while the 2 went with the lost session.
    EXPECT_EQ(c.DCount("T", ""), 1) << "a fresh connection, and nothing of the scope kept";
}

TEST(AdoConnectionOpen, FailuresCarryTheEnginesMessage) {
    velmora::test::TempDir dir;
    {
        // The inner block closes the stream, so the junk is on disk before the file is opened as a
        // database.
        std::ofstream junk(dir / "junk.db", std::ios::binary);
        junk << std::string(4096, 'x');
    }
    struct Case {
        const char* what;
        db::ConnectionInfo info;
        const char* user;
        const char* messagePart;
    } cases[] = {
        {"not a database file",
         {db::Engine::File, (dir / "junk.db").string(), ""},
         nullptr,
         "not a database"},
        {"folder missing",
         {db::Engine::File, (dir / "no" / "x.db").string(), ""},
         nullptr,
         "unable to open"},
        {"server unreachable",
         {db::Engine::Server, "", "host=/nonexistent port=1 dbname=x connect_timeout=2"},
         nullptr,
         "/nonexistent"},
        {"unknown login",
         {db::Engine::Server, "", velmora::test::serverConninfo()},
         "no_such_login",
         "no_such_login"},
    };
    for (const auto& c : cases) {
        // Only the case with a login needs a running server; the unreachable one is meant to fail
        // and runs everywhere.
        if (c.user && velmora::test::serverConninfo().empty()) continue;
        Tr27AdoConnection conn(c.info);
        try {
            if (c.user) {
                // The quotes, the backslash and the spaces would break a connection string if
                // pasted in raw. The message must name the login, so the attempt has to get as far
                // as the server.
                conn.Open(c.user, "wrong 'pass' \\ word");
            } else {
                conn.Open();
            }
            // Reached only if the open succeeded. It records the failure and goes on, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbError::Kind::ConnectFailed) << c.what;
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos)
                << c.what << ": " << e.what();
        }
        // A failed open must leave the object as if never opened: not connected, no open counted,
        // and lookups giving the null of a closed connection.
        EXPECT_FALSE(conn.Connected());
        EXPECT_EQ(conn.TotalUsers(), 0);
        EXPECT_TRUE(conn.DLookup("T", "x", "").isNull());
    }
}

}  // namespace
