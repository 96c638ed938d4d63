/*
 * Runs the data helpers of the real main module against a full schema, on both database engines.
 * Test data is written and checked through conn(), while the calls under test use the separate
 * connection held by the session's module, reached through M(). Module methods are called
 * directly; the free routines that need a running session go through Run, which returns the
 * messages they showed. Failures are followed in up to three places: the return value,
 * GetLastErrorText and the application log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "core/DataHelpers.h"
#include "core/FieldValues.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenRights.h"
#include "core/ServerStart.h"
#include "core/SessionRoutines.h"
#include "core/VehicleClaim.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "platform/http/headless_driver.h"
#include "platform/text/utf8.h"
#include "support/module_harness.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using db::Money;
using db::Value;

// A session of the real module on a database with the full schema. Code that needs the
// running session goes through Run, as an event of the session's page.
class SessionDataTest : public test::BothEngines {
  protected:
    // The order matters: the harness supplies the sessions for the page, and M() works only once
    // the page exists. When the base set-up skips or fails, h and page stay empty; gtest still
    // calls TearDown, where resetting an empty pointer does nothing.
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
        h = std::make_unique<test::ModuleHarness>();
        page = std::make_unique<http::HeadlessDriver>(*h->sessions, address);
        M().Conn.SetConnectionInfo(info());
        M().Conn.Open();
    }
    // Undoes SetUp backwards: the page was built on the harness's sessions, so it goes first, and
    // the base class goes last.
    void TearDown() override {
        page.reset();
        h.reset();
        BothEngines::TearDown();
    }

    // Finds the module through the page's current session at each call. The static_cast is
    // unchecked and relies on the harness creating sessions whose App is a TUniMainModule.
    TUniMainModule& M() { return static_cast<TUniMainModule&>(page->CurrentSession().App()); }
    // Runs f in the session; the texts of the messages it showed.
    std::vector<std::string> Run(std::function<void()> f) { return h->Run(*page, std::move(f)); }
    std::string Log() { return h->AppLog(); }
    // Reads through conn(), not the module's connection, so a count shows what reached the
    // database rather than the module's own view of it.
    std::int64_t Count(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    // Declared before page, so that it is also destroyed after it if TearDown did not reset them.
    std::unique_ptr<test::ModuleHarness> h;
    std::string address = "10.0.0.5";
    std::unique_ptr<http::HeadlessDriver> page;
};

TEST_P(SessionDataTest, CountsLookUpsAndSumsKeepTheirErrors) {
    auto& m = M();
    EXPECT_EQ(m.DCount("Drivers", ""), 0);
    EXPECT_EQ(m.GetLastErrorText(), "");

    // A missing table counts as 0, just like an empty one; a caller can tell them apart only by
    // the error text. The blank criteria add no Where to the SQL that ends this text.
    EXPECT_EQ(m.DCount("No_such_table", "  "), 0);
    EXPECT_NE(text::ToLowerAscii(m.GetLastErrorText()).find("no_such_table"), std::string::npos);
    const std::string sql = "Select Count (*) As The_Total_Count From No_such_table";
    EXPECT_TRUE(m.GetLastErrorText().ends_with("\r\n" + sql)) << m.GetLastErrorText();
    // The entry shows the path of the call: DCount runs through DLookup_1, which opens its query
    // with OpenQuerySet.
    EXPECT_TRUE(Log().starts_with("OpenQuerySet(DLookup_1):")) << Log();
    // One entry, one line: the SQL follows the escaped line break.
    EXPECT_TRUE(Log().ends_with("\\x0D\\x0A" + sql + "\r\n")) << Log();
    // The connection's own last failure is not disturbed by a later success.
    std::string kept = m.Conn.ErrorMessage;
    EXPECT_EQ(m.DCount("Drivers", ""), 0);
    EXPECT_EQ(m.Conn.ErrorMessage, kept);

    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Credits) VALUES (1, 1, 1, "
        "10.125), (1, 1, 2, 0.0005), (2, 1, 3, 7)");
    // Money keeps all four decimals: 10.125 + 0.0005 = 10.1255. With no matching row the sum is
    // zero, not null.
    EXPECT_EQ(m.DSum("Vouchers", "Credits", "Branch_id = ?", {1}), Money::parseOrThrow("10.1255"));
    EXPECT_EQ(m.DSum("Vouchers", "Credits", "Branch_id = 9"), Money{});
    EXPECT_EQ(m.DMax("Vouchers", "Trans_id", "Branch_id = ?", {1}), Value(2));
    EXPECT_EQ(m.DLookup_1("Vouchers", "Trans_id", "Branch_id = 9"), Value(0));

    conn().execute("INSERT INTO Customers (Branch_id, Cust_id, Cust_name) VALUES (1, 7, ?)",
                   {"O'Neil"});
    EXPECT_EQ(m.DLookup_1("Customers", "Cust_name", "Cust_name = ?", {"O'Neil"}), Value("O'Neil"));
    // A value typed to look like SQL stays a value.
    EXPECT_EQ(m.DCount("Customers", "Cust_name = ?", {"x' Or '1'='1"}), 0);

    // The session routines forward to the module; DLookup aborts on a database error.
    Value found = -1, failed = -1;
    // failed starts at -1, so the 0 found later proves that DLookup wrote its result before it
    // aborted. The abort ends the event, and ADD_FAILURE is reached only if the call returned.
    auto shown = Run([&] {
        EXPECT_EQ(DCount("Customers", "Cust_id = ?", {7}), 1);
        // Without criteria branch 2 is included: 10.1255 + 7 = 17.1255.
        EXPECT_EQ(DSum("Vouchers", "Credits", ""), Money::parseOrThrow("17.1255"));
        DLookup("Customers", "Cust_name", "Cust_id = 7", found);
        DLookup("Customers", "Nope", "", failed);
        ADD_FAILURE() << "DLookup did not abort";
    });
    EXPECT_EQ(found, Value("O'Neil"));
    EXPECT_EQ(failed, Value(0));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(text::ToLowerAscii(shown[0]).find("nope"), std::string::npos);

    m.Conn.Close();
    // On a closed connection DLookup leaves its out value as it was, whereas a database error on
    // an open one sets it to 0. A caller has to give the variable a value beforehand.
    Value untouched = 5;
    m.DLookup("Customers", "Cust_name", "", untouched);
    EXPECT_EQ(untouched, Value(5));
    EXPECT_EQ(m.DCount("Customers", ""), 0);
    EXPECT_FALSE(m.ExecScript("DELETE FROM Customers"));
}

TEST_P(SessionDataTest, NextKeysByColumnType) {
    auto& m = M();
    conn().execute("CREATE TABLE Stamps (Taken DATE, Code VARCHAR(10))");
    EXPECT_EQ(m.GetNextID("Drivers", "Driver_id", ""), Value(1));
    EXPECT_EQ(m.GetNextID("Vehicles", "Vehicle_id", ""), Value("1"));
    // The greatest stored key is the one raised. Its trailing digits count as the number and the
    // text before them is kept, so B9 becomes B10 without padding, and B, which has no digits,
    // becomes B1.
    struct Case {
        std::vector<const char*> plates;
        const char* next;
    } cases[] = {{{"B7"}, "B8"}, {{"B2", "B9"}, "B10"}, {{"B"}, "B1"}, {{"A1", "B'7"}, "B'8"}};
    for (const auto& c : cases) {
        conn().execute("DELETE FROM Vehicles");
        for (const char* p : c.plates) {
            conn().execute("INSERT INTO Vehicles (Vehicle_id) VALUES (?)", {p});
        }
        EXPECT_EQ(m.GetNextID("Vehicles", "Vehicle_id", ""), Value(c.next)) << c.plates.back();
    }
    conn().execute("INSERT INTO Drivers (Branch_id, Driver_id) VALUES (1, 4), (2, 9)");
    // The criteria limit the search for the largest key: branch 1 holds only 4, so 5 is next
    // although branch 2 already has 9.
    EXPECT_EQ(m.GetNextID("Drivers", "Driver_id", "Branch_id = ?", {1}), Value(5));

    {
        // An unsupported column type only leaves its text in the module, with no message and no
        // log entry. The missing table below is logged too, with its name at the end of the line.
        test::RecordingPresenter p;
        EXPECT_EQ(m.GetNextID("Stamps", "Taken", ""), Value(0));
        EXPECT_EQ(m.GetLastErrorText(), "GetNextID error: Unsupported field data type.");
        EXPECT_TRUE(p.shown.empty());
        EXPECT_EQ(Log(), "");
    }
    EXPECT_EQ(m.GetNextID("No_table", "Id", ""), Value(0));
    EXPECT_NE(m.GetLastErrorText(), "");
    EXPECT_TRUE(Log().starts_with("GetNextID:")) << Log();
    EXPECT_TRUE(Log().ends_with(":No_table\r\n")) << Log();

    Run([&] {
        // The session's GetNextID returns a plain number, so a text key comes out as 0, while
        // MainGetNextID hands back a Value. Over both branches the largest driver is 9, hence 10.
        EXPECT_EQ(GetNextID("Drivers", "Driver_id", ""), 10);
        EXPECT_EQ(GetNextID("Vehicles", "Vehicle_id", ""), 0);  // B'8 is no number
        EXPECT_EQ(MainGetNextID("Drivers", "Driver_id", "Branch_id = ?", {2}), Value(10));
    });
}

// Keys are 64-bit where the column is; one past the largest value of the column's type is
// an error, never a number wrapped round.
TEST_P(SessionDataTest, NextKeysNeverWrapPastTheirColumnType) {
    struct Case {
        const char* what;
        const char* insert;
        long long stored;
        const char* table;
        const char* field;
        long long next;  // 0: refused
    };
    // The column's type sets the limit, not the value: 2147483647 has no successor in an INT
    // column but goes on to 2147483648 in a BIGINT one. Each insert takes the stored value as its
    // one parameter.
    const Case cases[] = {
        {"BIGINT past 32 bits", "INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)",
         2500000000LL, "Customers", "Cust_id", 2500000001LL},
        {"BIGINT at 2^31 - 1", "INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)",
         2147483647LL, "Customers", "Cust_id", 2147483648LL},
        {"BIGINT at its largest", "INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)",
         INT64_MAX, "Customers", "Cust_id", 0},
        {"INT at 2^31 - 1",
         "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, ?)", 2147483647LL,
         "Vouchers", "Trans_id", 0},
        {"INT below its largest",
         "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (1, 0, ?)", 2147483646LL,
         "Vouchers", "Trans_id", 2147483647LL},
        {"SMALLINT at 32767", "INSERT INTO Drivers (Branch_id, Driver_id) VALUES (1, ?)", 32767,
         "Drivers", "Driver_id", 0},
    };
    auto& m = M();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conn().execute("DELETE FROM " + std::string(c.table));
        conn().execute(c.insert, {c.stored});
        // Cleared by hand, because the fifth case expects an empty error text right after the
        // fourth has left one.
        m.LastErrorText.clear();
        long long session = -1;
        Value main;
        Run([&] {
            session = GetNextID(c.table, c.field, "");
            main = MainGetNextID(c.table, c.field, "");
        });
        Value module = m.GetNextID(c.table, c.field, "");
        if (c.next != 0) {
            EXPECT_EQ(session, c.next);
            EXPECT_EQ(main, Value(c.next));
            EXPECT_EQ(module, Value(c.next));
            EXPECT_EQ(m.GetLastErrorText(), "");
        } else {
            // Refusal looks different in each layer: 0 from the session routine, a null Value from
            // MainGetNextID, and Value 0 with an error text from the module. Code that changes
            // layers must change its test for failure as well.
            EXPECT_EQ(session, 0);
            EXPECT_TRUE(main.isNull()) << main.asText();
            EXPECT_EQ(module, Value(0));
            EXPECT_NE(m.GetLastErrorText().find("largest value"), std::string::npos)
                << m.GetLastErrorText();
            EXPECT_NE(Log().find("GetNextID:"), std::string::npos);
        }
    }
}

// A typed value that holds line breaks and other control characters cannot forge entries of
// the application log or the library log, even when an engine's message quotes it.
TEST_P(SessionDataTest, LoggedValuesStayOnTheLineOfTheirEntry) {
    // Holds CR LF, a bare LF, an escape sequence, a tab and the UTF-8 bytes of U+2028, the line
    // separator. The literal is split before "end" because the hex escape would otherwise take in
    // the letter e.
    const std::string typed = "7\r\nGetNextID:forged\n\x1b[2J\t\xE2\x80\xA8" "end";
    auto& m = M();
    // The server engine quotes the value it could not read as a number.
    m.DLookup_1("Customers", "Cust_name", "Cust_id = ?", {typed});
    m.GetNextID("No_table" + typed, "Id", "");
    // The file engine logs nothing for the lookup, so only the missing table makes an entry there.
    // On the server engine the failed lookup adds a second one.
    const int entries = engine() == db::Engine::Server ? 2 : 1;

    test::TempDir dir;
    // The log path is a setting of the whole library, so it is redirected for one write only and
    // put back before an assertion can leave the test.
    auto saved = library::GetLibraryPaths();
    auto paths = saved;
    paths.LibLogFileName = (dir / "lib.log").string();
    library::SetLibraryPaths(paths);
    library::WriteLibLog("ERROR: " + typed);
    library::SetLibraryPaths(saved);

    struct Written {
        const char* what;
        std::string text;
        const char* ending;
        int entries;
    };
    const Written logs[] = {{"application", Log(), "\r\n", entries},
                            {"library", test::Slurp(dir / "lib.log"), "\n", 1}};
    for (const auto& log : logs) {
        SCOPED_TRACE(log.what);
        int lines = 0;
        // Cuts the text at each ending and steps past it. CR and LF both lie below 0x20, so a
        // stray one inside an entry fails the character check, and a text that does not finish
        // with an ending stops at the assertion.
        for (std::size_t at = 0; at < log.text.size(); ++lines) {
            auto end = log.text.find(log.ending, at);
            ASSERT_NE(end, std::string::npos) << log.text;
            std::string line = log.text.substr(at, end - at);
            for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << line;
            // The three bytes of U+2028 are all above 0x7f and pass the range check, so the
            // character has to be searched for separately.
            EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos) << line;
            EXPECT_NE(line.find("7\\x0D\\x0AGetNextID:forged\\x0A\\x1B[2J\\x09\\u2028end"),
                      std::string::npos)
                << line;
            at = end + std::string(log.ending).size();
        }
        EXPECT_EQ(lines, log.entries) << log.text;
    }
}

// A message of the session raised inside a transaction: the transaction is rolled back
// before the message is posted; a question there fails the event loudly.
TEST_P(SessionDataTest, MessagesInsideATransactionComeAfterItsRollback) {
    auto& m = M();
    // A presenter whose dialog writes to the same table over a second connection. The write
    // succeeds only if the transaction's locks are gone when the message appears, so wrote records
    // whether the rollback came first.
    struct Posted : ui::DialogPresenter {
        explicit Posted(std::unique_ptr<db::Connection> c) : other(std::move(c)), scope(this) {}
        ui::DialogButton show(const ui::DialogRequest& r) override {
            texts.push_back(r.text);
            try {
                other->execute("INSERT INTO Sponsors (Sponsor_id, Name_a) VALUES (2, 'other')");
                wrote = true;
            } catch (const db::DbError&) {
            }
            return ui::DialogButton::Ok;
        }
        bool rightToLeft() const override { return false; }
        std::unique_ptr<db::Connection> other;
        std::vector<std::string> texts;
        bool wrote = false;
        // The last member, so the presenter is installed after the others are built and removed
        // before they are destroyed.
        ui::ScopedPresenter scope;
    };
    {
        auto other = scratch_->connect();
        // Limits the wait for a lock to 200 milliseconds. The dialog runs inside the call that
        // holds the transaction open, so a longer wait could not free the lock and would only
        // stall the test.
        other->execute(engine() == db::Engine::File ? "PRAGMA busy_timeout = 200"
                                                    : "SET lock_timeout = 200");
        Posted posted(std::move(other));
        try {
            library::Tr27AdoConnection::TransactionScope tx(m.Conn);
            m.Conn.CheckedExecute("INSERT INTO Sponsors (Sponsor_id, Name_a) VALUES (1, 'mine')");
            // tx is still in scope while the message is shown, so its destructor cannot be what
            // frees the locks in time; ShowMessageAbort has to roll back before it calls the
            // presenter.
            ShowMessageAbort("Refused");
        } catch (const SilentAbort&) {
        }
        EXPECT_EQ(posted.texts, std::vector<std::string>{"Refused"});
        EXPECT_TRUE(posted.wrote) << "the transaction's locks were still held";
    }
    // The one row left is Sponsor_id 2, written by the dialog; row 1 went with the rollback.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Sponsor_id = 1"), 0);

    // In the session: the question is refused, the event ends with an error and no dialog
    // waits; nothing of the transaction stays.
    auto shown = Run([&] {
        library::Tr27AdoConnection::TransactionScope tx(m.Conn);
        m.Conn.CheckedExecute("INSERT INTO Sponsors (Sponsor_id, Name_a) VALUES (3, 'mine')");
        if (library::Sure("Save?", true)) tx.Commit();
    });
    EXPECT_FALSE(page->Dialog());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("question"), std::string::npos) << shown[0];
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Sponsor_id = 3"), 0);
    EXPECT_FALSE(m.Conn.InTransaction());
}

TEST_P(SessionDataTest, ScriptsRunUpToTheFirstFailure) {
    auto& m = M();
    // A semicolon inside quotes does not split the script, and the empty statement between two
    // semicolons is skipped. The single parameter reaches the placeholder in the second insert,
    // though the first statement has none.
    EXPECT_TRUE(m.ExecScript(
        "INSERT INTO Sponsors (Sponsor_id, Name_a) VALUES (1, 'a;b');  ; INSERT INTO Sponsors "
        "(Sponsor_id, Name_a) VALUES (2, ?)",
        {"c"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Name_a IN ('a;b', 'c')"), 2);

    // No transaction surrounds the script: row 3, inserted before the failure, stays, and row 4
    // after it is not tried. A caller that needs all or nothing has to open a transaction itself.
    EXPECT_FALSE(m.ExecScript(
        "INSERT INTO Sponsors (Sponsor_id) VALUES (3); INSERT INTO Nope VALUES (1); INSERT "
        "INTO Sponsors (Sponsor_id) VALUES (4)"));
    EXPECT_NE(text::ToLowerAscii(m.GetLastErrorText()).find("nope"), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Sponsor_id = 3"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Sponsor_id = 4"), 0);

    bool ok = true, mainOk = false;
    // ExecuteSQL shows its error and returns false without aborting, so MainExec still runs in the
    // same event.
    auto shown = Run([&] {
        ok = ExecuteSQL("DELETE FROM Nope");
        mainOk = MainExec("UPDATE Sponsors SET Name_a = ? WHERE Sponsor_id = ?", {"d", 3});
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(mainOk);
    ASSERT_EQ(shown.size(), 1u);
    // The comparison holds only because the successful MainExec after the failure leaves the
    // module's error text alone.
    EXPECT_EQ(shown[0], M().GetLastErrorText());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sponsors WHERE Name_a = 'd'"), 1);
}

TEST_P(SessionDataTest, ValidAndExistCompareFieldValuesAsParameters) {
    conn().execute(
        "INSERT INTO Customers (Branch_id, Cust_id, Cust_name) VALUES (1, 7, 'O''Neil'), (1, "
        "8, 'Sami')");
    using Check = std::function<bool(const std::string&, const FieldList&)>;
    // This list and existLayers are read with the same index, so both must keep the same order and
    // length.
    const std::vector<std::pair<const char*, Check>> layers = {
        {"session", [](auto& t, auto& f) { return DValid(t, f); }},
        {"connection", [](auto& t, auto& f) { return MainDValid(t, f); }},
    };
    const std::vector<std::pair<const char*, Check>> existLayers = {
        {"session", [](auto& t, auto& f) { return DExist(t, f); }},
        {"connection", [](auto& t, auto& f) { return MainDExist(t, f); }},
    };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(layers[i].first);
        const auto& valid = layers[i].second;
        const auto& exist = existLayers[i].second;
        auto shown = Run([&] {
            auto q = M().OpenQuerySet("q", false,
                                      "Select Branch_id, Cust_id, Cust_name From Customers "
                                      "Order By Cust_id");
            ASSERT_TRUE(q);
            auto& branch = q->FieldByName("Branch_id");
            auto& id = q->FieldByName("Cust_id");
            auto& name = q->FieldByName("Cust_name");
            EXPECT_TRUE(valid("Customers", {&name}));  // O'Neil, quote and all
            EXPECT_TRUE(valid("Customers", {&branch, &id}));
            // An unchanged record is no duplicate of itself.
            EXPECT_FALSE(exist("Customers", {&branch, &id}));

            // Values set after Insert or Edit live in the record being edited, and Cancel drops
            // them, so the checks see unsaved input and nothing is posted. Branch 1 with customer
            // 8 is already in the table, while 9 is still free.
            q->Insert();
            branch.SetValue(1);
            id.SetValue(8);
            name.SetValue("x' Or '1'='1");
            EXPECT_TRUE(exist("Customers", {&branch, &id}));
            EXPECT_FALSE(valid("Customers", {&name}));
            id.SetValue(9);
            EXPECT_FALSE(exist("Customers", {&branch, &id}));
            q->Cancel();

            // Cancel has brought back the record of customer 7. Renamed to Sami it clashes with
            // customer 8, so this time the match is another row and counts as a duplicate.
            q->Edit();
            name.SetValue("Sami");
            EXPECT_TRUE(exist("Customers", {&name}));
            q->Cancel();
            // An empty field list gives nothing to compare and is answered with a message instead
            // of a plain true or false. Both layers use the same wording.
            valid("Customers", {});
        });
        EXPECT_EQ(shown, std::vector<std::string>{"DValid error: no specified fields."});
        shown = Run([&] { exist("Customers", {}); });
        EXPECT_EQ(shown, std::vector<std::string>{"DExist error: no specified fields."});
        shown = Run([&] {
            // Table and field names cannot be bound as parameters the way values are, so they need
            // a check of their own; a table name that carries a condition is refused with a
            // message.
            auto q = M().OpenQuerySet("q", true, "Select Cust_id From Customers");
            valid("Customers Where 1=1 Or Cust_id", {&q->FieldByName("Cust_id")});
        });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with("Invalid table or field name")) << shown[0];
    }
}

TEST_P(SessionDataTest, DataSetsThatFailToOpenAreLoggedAndNotHandedBack) {
    auto& m = M();
    // An empty result is still an open data set and comes back as a valid pointer. Only the failed
    // open below yields an empty one, so callers must test the pointer before they use it.
    auto q = m.OpenQuerySet("Cars", true, "Select * From Vehicles Where Vehicle_id = ?", {"B7"});
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->Active());
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_FALSE(m.OpenRecordSet("Cars", true, "Select * From Nope"));
    EXPECT_TRUE(m.GetLastErrorText().ends_with("\r\nSelect * From Nope"));
    // The entry carries the name of the method that was called, so OpenRecordSet does not log as
    // OpenQuerySet.
    EXPECT_TRUE(Log().starts_with("OpenRecordSet(Cars):"));
    EXPECT_EQ(Log().find("OpenQuerySet"), std::string::npos);
}

TEST_P(SessionDataTest, ReferenceChecks) {
    auto& m = M();
    // The session's branch, used wherever a check is given branch 0. That is why contract 11,
    // customer 21 and driver 32 are found with 0 in the cases below.
    m.BranchID = 4;
    conn().execute(
        "INSERT INTO Vehicles (Vehicle_id, Maker_id, Model_id, Owner_id) VALUES "
        "('A''1', 2, 3, 5)");
    conn().execute("INSERT INTO Repairs (Vehicle_id, Trans_id) VALUES ('R1', 1)");
    conn().execute("INSERT INTO Customers (Branch_id, Cust_id, Sponsor_id) VALUES (1, 1, 6)");
    conn().execute(
        "INSERT INTO Contracts (Branch_id, Contract_id, Vehicle_id, Cust_id, Driver_id, Driver_2) "
        "VALUES (4, 10, 'C1', 20, 30, 32)");
    // Voucher 2 is marked as deleted and is the only one that names contract 12, so that contract
    // must count as having no vouchers.
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id, Cust_id, Deleted) "
        "VALUES (4, 1, 1, 11, 21, 0), (4, 1, 2, 12, 0, 1)");
    struct Case {
        const char* what;
        std::function<bool()> check;
        bool used;
    };
    // Used and unused cases differ in a single key, so a check that ignored it would fail: maker 2
    // is used with model 3 but not with 4, and customer 20 in branch 4 but not in 1. Driver 32
    // stands only in Driver_2, which proves that both driver columns are searched.
    const Case cases[] = {
        {"model", [&] { return m.IsVehicleModelUsed(2, 3); }, true},
        {"other model", [&] { return m.IsVehicleModelUsed(2, 4); }, false},
        {"sponsor", [&] { return m.IsSponsorUsed(6); }, true},
        {"other sponsor", [&] { return m.IsSponsorUsed(7); }, false},
        {"owner", [&] { return m.IsOwnerUsed(5); }, true},
        {"other owner", [&] { return m.IsOwnerUsed(6); }, false},
        {"vehicle with a repair", [&] { return m.IsVehicleUsed("R1"); }, true},
        {"vehicle with a contract", [&] { return m.IsVehicleUsed("C1"); }, true},
        {"vehicle unused", [&] { return m.IsVehicleUsed("A'1"); }, false},
        {"plate written as SQL", [&] { return m.IsVehicleUsed("x' Or '1'='1"); }, false},
        {"contract with a voucher", [&] { return m.ContractHasVouchers(4, 11); }, true},
        {"deleted voucher", [&] { return m.ContractHasVouchers(4, 12); }, false},
        {"voucher of another branch", [&] { return m.ContractHasVouchers(5, 11); }, false},
        {"session branch", [&] { return m.ContractHasVouchers(0, 11); }, true},
        {"customer with a contract", [&] { return m.IsCustomerUsed(4, 20); }, true},
        {"customer with a voucher", [&] { return m.IsCustomerUsed(0, 21); }, true},
        {"customer elsewhere", [&] { return m.IsCustomerUsed(1, 20); }, false},
        {"driver", [&] { return m.IsDriverUsed(4, 30); }, true},
        {"other driver", [&] { return m.IsDriverUsed(4, 31); }, false},
        {"second driver", [&] { return m.IsDriverUsed(0, 32); }, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(), c.used) << c.what;

    EXPECT_EQ(m.GetBranchCriteria("C", 0), "(C.Branch_id = 4)");
    EXPECT_EQ(m.GetBranchCriteria(" ", 7), "(Branch_id = 7)");

    m.SetVehicleStatus("A'1", 1);
    EXPECT_EQ(Count("SELECT Status_id FROM Vehicles WHERE Vehicle_id = 'A''1'"), 1);
    // An id that matches no vehicle throws, so a caller cannot take an update of nothing for
    // success.
    EXPECT_THROW(m.SetVehicleStatus("none", 1), VehicleClaimRefused);
}

TEST_P(SessionDataTest, BranchIsUsedWhileAnyTableReferencesIt) {
    auto& m = M();
    conn().execute("INSERT INTO Drivers (Branch_id, Driver_id) VALUES (3, 1)");
    conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (2, 1)");
    EXPECT_TRUE(m.IsBranchUsed(3));  // the last of the six tables
    EXPECT_TRUE(m.IsBranchUsed(2));
    EXPECT_FALSE(m.IsBranchUsed(9));
    // The first hit ends the checks: the later tables are not read.
    conn().execute("DROP TABLE Drivers");
    // Branch 2 is found in Branch_user, which is read before Drivers, so the dropped table is not
    // reached. Branch 3 was known only from Drivers, so its check now has to run into the missing
    // table.
    EXPECT_TRUE(m.IsBranchUsed(2));
    // A failed count answers nothing, never "not used".
    EXPECT_THROW(m.IsBranchUsed(3), db::DbError);
    conn().execute("DROP TABLE Vouchers");
    // DCount would turn the missing table into 0, but these checks pass the DbError on. Customer
    // 99 has no contract, so IsCustomerUsed goes on to the vouchers and meets the dropped table
    // there.
    for (auto check : std::initializer_list<std::function<bool()>>{
             [&] { return m.ContractHasVouchers(4, 11); },
             [&] { return m.IsCustomerUsed(4, 99); },
         }) {
        EXPECT_THROW(check(), db::DbError);
    }
}

TEST_P(SessionDataTest, GeneratedFileNames) {
    const std::regex guid("[0-9A-F]{32}");
    Run([&] {
        auto& m = UniMainModule();
        // Without the path flag the extension is ignored too, and only the 32 hex digits come
        // back.
        std::string bare = TempFileName(".pdf", false);
        EXPECT_TRUE(std::regex_match(bare, guid)) << bare;
        std::string full = TempFileName(".pdf", true);
        ASSERT_TRUE(full.starts_with(m.FilesPath + "temp/")) << full;
        // 36 is the 32 hex digits plus the 4 characters of ".pdf", so the substring is the part
        // directly before the extension.
        EXPECT_TRUE(std::regex_match(full.substr(full.size() - 36, 32), guid));
        EXPECT_TRUE(full.ends_with(".pdf"));
        EXPECT_TRUE(std::filesystem::is_directory(m.FilesPath + "temp"));
        EXPECT_NE(TempFileName("", false), bare);

        // The string is both input and result: its content is kept as the prefix, and the digits
        // and the extension are added to it.
        std::string name = "P_";
        NewGuidFileName(".jpg", name);
        EXPECT_TRUE(std::regex_match(name, std::regex("P_[0-9A-F]{32}\\.jpg"))) << name;
        EXPECT_EQ(CacheFileURL("R-101010.000", "pdf"), "/api/file/R-101010.000.pdf");
    });
}

TEST_P(SessionDataTest, GeneralSettingsLoadThroughTheSession) {
    auto& m = M();
    m.LoadGeneralSettings(0, 0);
    EXPECT_EQ(m.SetupData.FirmInfo_Name, "اسم المنشأة");
    auto stored = [&](int id) {
        return conn()
            .query(
                "SELECT Setting_value FROM Settings WHERE Setting_id = ? AND User_ID = 0 AND "
                "Dept_ID = 0",
                {id})
            .scalar();
    };
    EXPECT_EQ(stored(100), Value("اسم المنشأة"));
    EXPECT_EQ(stored(105), Value("رقم الفاكس"));
    EXPECT_EQ(stored(118), Value("0"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Settings WHERE Setting_id >= 100"), 41);

    // A changed row reaches the session in two steps: LoadGeneralSettings reads the table again,
    // then InitFormatSettings carries the date format and the separator into Formats. Their order
    // cannot be swapped.
    conn().execute("UPDATE Settings SET Setting_value = 'yyyy/mm/dd' WHERE Setting_id = 140");
    conn().execute("UPDATE Settings SET Setting_value = '.' WHERE Setting_id = 141");
    m.LoadGeneralSettings(0, 0);
    m.InitFormatSettings();
    EXPECT_EQ(m.Formats.ShortDateFormat, "yyyy/mm/dd");
    EXPECT_EQ(m.Formats.DateSeparator, '.');
    std::string shown;
    // Only the separator comes from the settings here. The day still stands first despite the
    // yyyy/mm/dd format, so 20240305 is shown as 05.03.2024.
    Run([&] { shown = IntDateToDisplayStr(20240305); });
    EXPECT_EQ(shown, "05.03.2024");
}

TEST_P(SessionDataTest, FieldConversionsGiveNeutralValues) {
    conn().execute(
        "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Sponsor_id) VALUES (1, 7, '  Sami "
        "', NULL)");
    auto shown = Run([&] {
        auto q = std::make_unique<library::Tr58AdoQuery>(&UniMainModule().Conn);
        q->CommandText = "Select Cust_id, Cust_name, Sponsor_id From Customers";
        // A calculated field that the Select does not supply. Its blob type serves the last call,
        // where DValid cannot turn it into a value to compare.
        q->AddCalcField("Pic", library::ftBlob);
        q->Open();
        auto& id = q->FieldByName("Cust_id");
        auto& name = q->FieldByName("Cust_name");
        auto& sponsor = q->FieldByName("Sponsor_id");
        EXPECT_EQ(FieldAsInt(id, false), 7);
        // Text that is no number and null both give 0 rather than an error, so the result cannot
        // be told from a stored zero.
        EXPECT_EQ(FieldAsInt(name, false), 0);
        EXPECT_EQ(FieldAsInt(sponsor, false), 0);
        EXPECT_EQ(SmallintFieldText(id), "7");
        EXPECT_EQ(SmallintFieldText(sponsor), "0");
        EXPECT_EQ(SmallintFieldText(name), "0");
        EXPECT_EQ(FieldTrimmedText(name), "Sami");
        EXPECT_EQ(FieldTrimmedText(sponsor), "");
        // Here the blanks round the name are kept, unlike in FieldTrimmedText, and null gives "0"
        // where the other gives an empty text.
        EXPECT_EQ(FieldTextOrZero(name), "  Sami ");
        EXPECT_EQ(FieldTextOrZero(sponsor), "0");
        q->Edit();
        id.SetValue(9);
        // The flag asks for the value from before the edit: still 7 while the record holds 9. A
        // newly inserted record has no earlier value and gives 0.
        EXPECT_EQ(FieldAsInt(id, true), 7);
        EXPECT_EQ(FieldAsInt(id, false), 9);
        q->Cancel();
        q->Insert();
        EXPECT_EQ(FieldAsInt(id, true), 0);
        q->Cancel();
        DValid("Customers", {&id, &q->FieldByName("Pic")});
    });
    EXPECT_EQ(shown, std::vector<std::string>{
                         "FieldValueAsString: Unsupported field data type for (Pic)."});
}

// Supplies the engines for the tests above; a TEST_P body has no parameter to run with until its
// suite is instantiated.
VELMORA_ON_BOTH_ENGINES(SessionDataTest);

}  // namespace
}  // namespace velmora::core
