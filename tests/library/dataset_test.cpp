/*
 * Runs the library dataset against real tables on both engines and compares, after each operation,
 * the dataset's state and position, the events or dialogs it raised and the rows really stored.
 * Datasets work through session, while conn() is a separate connection that plays the other users
 * and reads back what was committed. The usual path is open, move, Edit or Insert, set fields,
 * then Post or Delete, where before events, library checks, conflicts or a surrounding transaction
 * can stop the write. The transaction tests rely on a TransactionScope rolling back when it is
 * left without Commit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R27_Form_Msg.h"
#include "library/R58_Ado.h"
#include "platform/abort.h"
#include "support/recording_presenter.h"
#include "platform/text/utf8.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::library;
using velmora::test::RecordingPresenter;

namespace {

// Fixture with four customers in two branches. (1, 1) and (2, 1) share a Cust_id, so a write that
// used half of the key would hit two rows. Customer (1, 2) is both the posted record and the one
// with a contract, and (2, 1) is the one without an Id_type.
class DataSetTest : public velmora::test::BothEngines {
protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so this
        // one has to stop by itself before it touches a connection.
        if (IsSkipped() || HasFatalFailure()) return;
        conn().execute(
            "CREATE TABLE Customers (Branch_id INTEGER NOT NULL, Cust_id INTEGER NOT NULL, "
            "Name_a VARCHAR(20), Name_e VARCHAR(20), Id_type SMALLINT, "
            "Balance NUMERIC(19,4) DEFAULT 0 NOT NULL, Posted SMALLINT DEFAULT 0 NOT NULL, "
            "PRIMARY KEY (Branch_id, Cust_id))");
        conn().execute(
            "CREATE TABLE LIdType (Item_id SMALLINT NOT NULL PRIMARY KEY, Name_a VARCHAR(50), "
            "Name_e VARCHAR(50))");
        conn().execute(
            "CREATE TABLE Contracts (Branch_id INTEGER NOT NULL, Contract_id INTEGER NOT NULL, "
            "Cust_id INTEGER NOT NULL, Amount NUMERIC(19,4), PRIMARY KEY (Branch_id, "
            "Contract_id))");
        // Journal plays the side effect of a screen: tests write to it in the same transaction as
        // a post and then look whether both were kept or both dropped.
        conn().execute(
            "CREATE TABLE Journal (Line_id INTEGER NOT NULL PRIMARY KEY, Note VARCHAR(40))");
        conn().execute(
            "INSERT INTO LIdType VALUES (1, 'هوية', 'Identity card'), (2, 'جواز', 'Passport')");
        conn().execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Name_a, Name_e, Id_type, Balance, Posted) "
            "VALUES "
            "(1, 1, 'أحمد', 'Ahmad', 1, 10.1, 0), (1, 2, 'سعيد', 'Saeed', 2, 20.2, 1), "
            "(1, 3, 'ليلى', 'Laila', 1, 30.3, 0), (2, 1, 'منى', 'Mona', NULL, 0.1, 0)");
        conn().execute("INSERT INTO Contracts VALUES (1, 100, 2, 500)");
        session = std::make_unique<Tr27AdoConnection>(info());
        session->Open();
    }
    void TearDown() override {
        // The session is open on the database that the base class provides, so it is closed before
        // the base class tears down.
        session.reset();
        BothEngines::TearDown();
    }

    // Opens a dataset on the given connection, or on the fixture's session when it is null. The
    // parameters have to be in place before Open, because the query with its question marks runs
    // there.
    std::unique_ptr<Tr58ADODataSet> open(const std::string& sql, Tr27AdoConnection* c = nullptr,
                                         db::Params params = {}) {
        auto ds = std::make_unique<Tr58ADODataSet>(c ? c : session.get());
        ds->CommandText = sql;
        ds->Parameters = std::move(params);
        ds->Open();
        return ds;
    }
    // The fixed order gives the record numbers their meaning: 1 is Ahmad (1, 1), 2 is Saeed (1,
    // 2), 3 is Laila (1, 3) and 4 is Mona (2, 1).
    std::unique_ptr<Tr58ADODataSet> customers(Tr27AdoConnection* c = nullptr) {
        return open("SELECT * FROM Customers ORDER BY Branch_id, Cust_id", c);
    }
    // The stored rows as one text, to prove that nothing was written.
    std::string snapshot() {
        std::string out;
        // Read through conn(), so the text holds what has been committed and nothing of an edit or
        // transaction still open. A null gets its own mark, otherwise a column changed from null
        // to an empty text would look the same.
        for (auto& row : conn().query("SELECT * FROM Customers ORDER BY Branch_id, Cust_id").rows) {
            for (auto& v : row) out += (v.isNull() ? "<null>" : v.asText()) + "|";
            out += "\n";
        }
        return out;
    }
    // Also reads through conn(), so a write of the session shows here once it has been committed.
    db::Value stored(const std::string& sql) { return conn().query(sql).scalar(); }

    std::unique_ptr<Tr27AdoConnection> session;
};

// Every event of a dataset, in the order they fire.
struct EventLog {
    std::vector<std::string> seen;
    // Assigning replaces a handler that was set before. Field events and OnCalcFields are not
    // recorded.
    void attach(DataSet& ds) {
        // rec turns a name into a handler that appends it to seen. The handler copies the pointer,
        // which stays valid because the names passed are string literals.
        auto rec = [this](const char* name) {
            return [this, name](DataSet&) { seen.push_back(name); };
        };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.AfterInsert = rec("AfterInsert");
        ds.OnNewRecord = rec("OnNewRecord");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
    }
};

using Seq = std::vector<std::string>;

// Each case opens a dataset of its own, but all of them share the stored rows, so what one case
// posts the next one reads. The delete comes last because the record numbers expected before it,
// such as 5 for the append, count on four stored rows.
TEST_P(DataSetTest, StatesAndEventsFollowEachOperation) {
    struct Case {
        const char* name;
        std::function<void(DataSet&)> act;
        TDataSetState state;
        Seq events;
        int recNo;
    };
    auto setName = [](DataSet& ds) { ds.FieldByName("name_e").SetAsString("Changed"); };
    std::vector<Case> cases = {
        {"edit", [](DataSet& ds) { ds.Edit(); }, dsEdit, {"BeforeEdit", "AfterEdit"}, 1},
        {"edit twice is one edit",
         [](DataSet& ds) {
             ds.Edit();
             ds.Edit();
         },
         dsEdit,
         {"BeforeEdit", "AfterEdit"},
         1},
        {"cancel an edit",
         [](DataSet& ds) {
             ds.Edit();
             ds.Cancel();
         },
         dsBrowse,
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"},
         1},
        {"post an edit",
         [&](DataSet& ds) {
             ds.Edit();
             setName(ds);
             ds.Post();
         },
         dsBrowse,
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"},
         1},
        {"insert",
         [](DataSet& ds) {
             // Next makes row 2 current and gives the first pair of scroll events. The new record
             // is placed before that row and takes number 2 itself; moving onto it gives the
             // second pair, wrapped around OnNewRecord and AfterInsert.
             ds.Next();
             ds.Insert();
         },
         dsInsert,
         {"BeforeScroll", "AfterScroll", "BeforeInsert", "BeforeScroll", "OnNewRecord",
          "AfterInsert", "AfterScroll"},
         2},
        {"cancel an insert",
         [](DataSet& ds) {
             // Cancelling drops the new record and the position returns to the old row 2. That is
             // a move as well, so BeforeScroll fires ahead of AfterCancel and AfterScroll follows
             // it.
             ds.Next();
             ds.Insert();
             ds.Cancel();
         },
         dsBrowse,
         {"BeforeScroll", "AfterScroll", "BeforeInsert", "BeforeScroll", "OnNewRecord",
          "AfterInsert", "AfterScroll", "BeforeCancel", "BeforeScroll", "AfterCancel",
          "AfterScroll"},
         2},
        {"append",
         [](DataSet& ds) { ds.Append(); },
         dsInsert,
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"},
         5},
        {"delete while inserting cancels",
         [](DataSet& ds) {
             // A record that was never stored has no row to remove, so Delete ends the insert with
             // the events of a cancel, and BeforeDelete does not fire.
             ds.Insert();
             ds.Delete();
         },
         dsBrowse,
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
          "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"},
         1},
        {"an unmodified edit is cancelled by a move",
         [](DataSet& ds) {
             // No field was set, so there is nothing to save: the move ends the edit with the
             // cancel events and then scrolls.
             ds.Edit();
             ds.Next();
         },
         dsBrowse,
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"},
         2},
        {"a modified edit is posted by a move",
         [&](DataSet& ds) {
             // A field was set, so Last saves first. The post events come before BeforeScroll, and
             // a failing post would therefore happen while the edited row is still current.
             ds.Edit();
             setName(ds);
             ds.Last();
         },
         dsBrowse,
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"},
         4},
        {"next at the end",
         [](DataSet& ds) {
             // Three calls give only two pairs of scroll events: one for SetRecNo, one for the
             // Next that runs into the end. A Next that is already at the end fires nothing, and
             // the record stays on row 4.
             ds.SetRecNo(4);
             ds.Next();
             ds.Next();
         },
         dsBrowse,
         {"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"},
         4},
        {"delete",
         [](DataSet& ds) { ds.Delete(); },
         dsBrowse,
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = customers();
        EventLog log;
        // Attached after the open, so the log holds the events of the action alone.
        log.attach(*ds);
        c.act(*ds);
        EXPECT_EQ(ds->State(), c.state);
        EXPECT_EQ(log.seen, c.events);
        EXPECT_EQ(ds->RecNo(), c.recNo);
    }
    // Opening: the open events, then the first scroll.
    Tr58ADODataSet ds(session.get());
    EventLog log;
    log.attach(ds);
    ds.CommandText = "SELECT * FROM Customers";
    ds.Open();
    // BeforeScroll is absent: before the open there was no record to move away from.
    EXPECT_EQ(log.seen, (Seq{"BeforeOpen", "AfterOpen", "AfterScroll"}));
}

// A before handler that calls Abort raises SilentAbort, which stops the operation and reaches the
// caller without a dialog. State, position, record count and stored rows must then be what they
// were before the call, and text typed into an open edit must still be there.
TEST_P(DataSetTest, SilentAbortInABeforeEventLeavesStateAndData) {
    RecordingPresenter p;
    auto abort = [](DataSet&) { Abort(); };
    struct Case {
        const char* name;
        std::function<void(DataSet&)> prepare;  // runs before the event is armed
        // A pointer to the event member, so that one loop can arm a different event in each case.
        DataSet::Event DataSet::*event;
        std::function<void(DataSet&)> act;
        TDataSetState state;
        int recNo;
        int recordCount;
    };
    auto editName = [](DataSet& ds) {
        ds.Edit();
        ds.FieldByName("Name_e").SetAsString("Typed");
    };
    std::vector<Case> cases = {
        {"insert", nullptr, &DataSet::BeforeInsert, [](DataSet& ds) { ds.Insert(); }, dsBrowse, 1,
         4},
        {"edit", nullptr, &DataSet::BeforeEdit, [](DataSet& ds) { ds.Edit(); }, dsBrowse, 1, 4},
        {"post", editName, &DataSet::BeforePost, [](DataSet& ds) { ds.Post(); }, dsEdit, 1, 4},
        {"cancel", editName, &DataSet::BeforeCancel, [](DataSet& ds) { ds.Cancel(); }, dsEdit, 1,
         4},
        {"delete", nullptr, &DataSet::BeforeDelete, [](DataSet& ds) { ds.Delete(); }, dsBrowse, 1,
         4},
        {"scroll", nullptr, &DataSet::BeforeScroll, [](DataSet& ds) { ds.Next(); }, dsBrowse, 1, 4},
        {"scroll of an insert", nullptr, &DataSet::BeforeScroll, [](DataSet& ds) { ds.Append(); },
         dsBrowse, 1, 4},
        {"new record", nullptr, &DataSet::OnNewRecord, [](DataSet& ds) { ds.Insert(); }, dsBrowse,
         1, 4},
    };
    std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = customers();
        if (c.prepare) c.prepare(*ds);
        (*ds).*(c.event) = abort;
        EXPECT_THROW(c.act(*ds), SilentAbort);
        EXPECT_EQ(ds->State(), c.state);
        EXPECT_EQ(ds->RecNo(), c.recNo);
        // In the insert cases the abort can come late, from BeforeScroll or OnNewRecord, when a
        // new record is already being set up. It has to be taken back, so that the dataset browses
        // its four rows again.
        EXPECT_EQ(ds->RecordCount(), c.recordCount);
        // These are the stopped post and the stopped cancel. Neither may lose what the user typed.
        if (c.state == dsEdit) {
            EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Typed");
        }
        EXPECT_EQ(snapshot(), before);
    }
    {
        SCOPED_TRACE("open");
        Tr58ADODataSet ds(session.get());
        ds.CommandText = "SELECT * FROM Customers";
        ds.BeforeOpen = abort;
        EXPECT_THROW(ds.Open(), SilentAbort);
        EXPECT_EQ(ds.State(), dsInactive);
    }
    {
        SCOPED_TRACE("field validation");
        Tr58ADODataSet ds(session.get());
        ds.CommandText = "SELECT * FROM Customers ORDER BY Branch_id, Cust_id";
        // A field can be given handlers by name before the open. The later lookup as NAME_E
        // reaches the same field, because names are compared without case.
        ds.DefineField("Name_e").OnValidate = [](TField& f) {
            if (f.AsString() == "bad") Abort();
        };
        ds.Open();
        ds.Edit();
        // OnValidate already sees the new text, and its abort puts the old value back. The record
        // also stays unmodified, so the Post below ends the edit and leaves the stored rows alone.
        EXPECT_THROW(ds.FieldByName("NAME_E").SetAsString("bad"), SilentAbort);
        EXPECT_EQ(ds.FieldByName("Name_e").AsString(), "Ahmad");
        EXPECT_FALSE(ds.Modified());
        ds.Post();
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_TRUE(p.shown.empty());
}

// A grid reads rows in place: the current record, its edit and the events stay untouched.
TEST_P(DataSetTest, ARowReadInPlaceMovesNothingAndTakesNoWrite) {
    Tr58ADODataSet ds(session.get());
    ds.CommandText = "SELECT Branch_id, Cust_id, Name_e FROM Customers ORDER BY Branch_id, Cust_id";
    // Label is computed from Cust_id, so reading it for another row shows whether the calculation
    // follows the row being read or the current one.
    ds.AddCalcField("Label", ftString);
    ds.OnCalcFields = [](DataSet& d) {
        d.FieldByName("Label").SetAsString("#" + d.FieldByName("Cust_id").AsString());
    };
    int scrolls = 0;
    ds.AfterScroll = [&](DataSet&) { ++scrolls; };
    ds.Open();
    ds.Next();
    ds.Edit();
    ds.FieldByName("Name_e").SetAsString("Typed");
    // Next has scrolled once already; counting starts again so that the number speaks of ReadRow
    // alone.
    scrolls = 0;
    std::string read;
    // ReadRow counts from 0 while RecNo counts from 1: index 2 is Laila with Cust_id 3, and the
    // current record stays number 2. During the call the fields give the values of that other row,
    // and a write is refused even though the dataset is in an edit.
    ds.ReadRow(2, [&] {
        read = ds.FieldByName("Name_e").AsString() + " " + ds.FieldByName("Label").AsString();
        EXPECT_THROW(ds.FieldByName("Name_e").SetAsString("x"), EDatabaseError);
    });
    EXPECT_EQ(read, "Laila #3");
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("Name_e").AsString(), "Typed");
    // A reader that fails leaves the record as it was too.
    EXPECT_THROW(ds.ReadRow(0, [] { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(ds.FieldByName("Name_e").AsString(), "Typed");
    // The post has to land on Saeed's row (1, 2), which shows that the edit got its own row back
    // after both reads.
    ds.Post();
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 2").asText(),
              "Typed");
}

TEST_P(DataSetTest, FieldEventsSeeTheNewValueAndCalculatedFieldsFollow) {
    Tr58ADODataSet ds(session.get());
    ds.CommandText =
        "SELECT Branch_id, Cust_id, Name_e, Balance FROM Customers ORDER BY Branch_id, Cust_id";
    std::vector<std::string> seen;
    // The two DefineField calls spell the name differently but reach one field, so the handlers
    // add up instead of belonging to two fields.
    ds.DefineField("name_e").OnValidate = [&](TField& f) {
        seen.push_back("validate " + f.AsString() + " old " + f.OldValue().asText());
    };
    ds.DefineField("Name_e").OnChange = [&](TField& f) {
        seen.push_back("change " + f.AsString());
    };
    ds.AddCalcField("Label", ftString);
    ds.AddCalcField("Twice", ftCurrency);
    // The calculation has to follow edits as well as rows: Label turns into 1:Ahmed as soon as
    // Name_e is set, before any post.
    ds.OnCalcFields = [](DataSet& d) {
        d.FieldByName("Label").SetAsString(d.FieldByName("Cust_id").AsString() + ":" +
                                           d.FieldByName("Name_e").AsString());
        d.FieldByName("Twice").SetAsMoney(d.FieldByName("Balance").AsMoney() * 2);
    };
    ds.Open();
    EXPECT_EQ(ds.FieldByName("label").AsString(), "1:Ahmad");
    // ValueAt counts rows from 0, so 2 is the third row. The current record does not move for it:
    // Twice below is still that of the first row, 10.1 * 2 = 20.2.
    EXPECT_EQ(ds.ValueAt(2, ds.FieldByName("Label")).asText(), "3:Laila");
    EXPECT_EQ(ds.FieldByName("Twice").AsMoney(), db::Money::parseOrThrow("20.2"));
    EXPECT_THROW(ds.FieldByName("Label").SetAsString("x"), EDatabaseError);
    ds.Edit();
    ds.FieldByName("Name_e").SetAsString("Ahmed");
    // Validation comes first, then the change event. At validation the field already reads as the
    // new text while OldValue still gives the one that was loaded.
    EXPECT_EQ(seen, (std::vector<std::string>{"validate Ahmed old Ahmad", "change Ahmed"}));
    EXPECT_EQ(ds.FieldByName("Label").AsString(), "1:Ahmed");
    EXPECT_EQ(ds.FieldByName("Name_e").OldValue().asText(), "Ahmad");
    EXPECT_EQ(ds.FieldByName("Name_e").NewValue().asText(), "Ahmed");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Label").AsString(), "1:Ahmed");
    // The posted text becomes the old value. If Ahmad stayed there, the next edit would compare
    // the stored row with a value that is gone and take its own earlier post for another user's
    // change.
    EXPECT_EQ(ds.FieldByName("Name_e").OldValue().asText(), "Ahmed");
}

TEST_P(DataSetTest, FieldsAreFoundIgnoringCaseAndConvertTheirValues) {
    auto ds = customers();
    // Both lookups give the same object whatever the case of the name. For an unknown name
    // FindField returns null and FieldByName throws, so only the result of FindField needs a null
    // check.
    EXPECT_EQ(ds->FindField("NAME_A"), &ds->FieldByName("name_a"));
    EXPECT_EQ(ds->FindField("missing"), nullptr);
    EXPECT_THROW(ds->FieldByName("missing"), EDatabaseError);
    TField& balance = ds->FieldByName("Balance");
    EXPECT_EQ(balance.DataType(), ftCurrency);
    EXPECT_EQ(balance.AsCurrency(), db::Money::parseOrThrow("10.1"));
    EXPECT_DOUBLE_EQ(balance.AsFloat(), 10.1);
    EXPECT_EQ(ds->FieldByName("Cust_id").AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("Cust_id").AsString(), "1");
    EXPECT_FALSE(ds->FieldByName("Posted").AsBoolean());
    ds->Last();
    EXPECT_TRUE(ds->FieldByName("Id_type").IsNull());
    // A null converts to 0 or to an empty text, so IsNull is needed wherever a missing value
    // differs from a real zero.
    EXPECT_EQ(ds->FieldByName("Id_type").AsInteger(), 0);
    EXPECT_EQ(ds->FieldByName("Id_type").AsString(), "");
    // Writing needs an edit; a wrong value is refused where it is set.
    EXPECT_THROW(ds->FieldByName("Name_e").SetAsString("x"), EDatabaseError);
    ds->Edit();
    try {
        ds->FieldByName("Id_type").SetAsString("abc");
        FAIL();
    } catch (const EDatabaseError& e) {
        // Compared in lower case, so the case in which an engine reports the column name does not
        // matter.
        EXPECT_EQ(text::ToLowerAscii(e.what()),
                  "'abc' is not a valid value for field 'id_type': an integer is expected.");
    }
    EXPECT_TRUE(ds->FieldByName("Id_type").IsNull());
    // The refused text above left the null in place. Here the blanks around the number are ignored
    // and the field becomes 2.
    ds->FieldByName("Id_type").SetAsString(" 2 ");
    ds->FieldByName("Posted").SetAsBoolean(true);
    // What follows the fourth decimal is 0.67 of a unit, more than half, so the amount goes up to
    // 12.3457 and is not a tie.
    ds->FieldByName("Balance").SetAsString("12.34567");  // four decimals, ties to even
    EXPECT_EQ(ds->FieldByName("Balance").AsString(), "12.3457");
    ds->FieldByName("Name_a").Clear();
    ds->Post();
    auto row =
        conn().query("SELECT Id_type, Posted, Balance, Name_a FROM Customers WHERE Branch_id = 2");
    EXPECT_EQ(row.rows[0][0].asInt(), 2);
    EXPECT_EQ(row.rows[0][1].asInt(), 1);
    EXPECT_EQ(row.rows[0][2].asMoney(), db::Money::parseOrThrow("12.3457"));
    EXPECT_TRUE(row.rows[0][3].isNull());
}

TEST_P(DataSetTest, NavigationLocateFilterAndParameters) {
    auto ds = customers();
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecordCount(), 4);
    std::vector<std::string> names;
    // The loop ends when a Next finds no further row: Eof turns true while the record stays on row
    // 4. That is why one Prior afterwards leads to 3 and not back to 4.
    for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("Name_e").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Ahmad", "Saeed", "Laila", "Mona"}));
    EXPECT_EQ(ds->RecNo(), 4);
    ds->Prior();
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_FALSE(ds->Bof());
    ds->First();
    ds->Prior();
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(3);
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Laila");

    // Several key fields are joined with semicolons, and the values are given in the same order.
    EXPECT_TRUE(ds->Locate("Branch_id;Cust_id", {2, 1}));
    EXPECT_EQ(ds->RecNo(), 4);
    // With both options SAE matches the start of Saeed in any case. Without them the whole text
    // must match exactly, and a Locate that finds nothing leaves the position where it was.
    EXPECT_TRUE(ds->Locate("Name_e", db::Value("SAE"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_FALSE(ds->Locate("Name_e", db::Value("SAE")));
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_TRUE(ds->Locate("cust_id", db::Value("3")));  // a typed number finds a numeric key
    EXPECT_EQ(ds->RecNo(), 3);
    // A text that is no number simply matches no row of a numeric column; the search returns false
    // and raises no error.
    EXPECT_FALSE(ds->Locate("Cust_id", db::Value("three")));
    // A null searches for a null, unlike an SQL comparison with =, and finds Mona, the row without
    // an Id_type.
    EXPECT_TRUE(ds->Locate("Id_type", db::Value()));
    EXPECT_EQ(ds->RecNo(), 4);

    ds->SetFilter([](DataSet& d) { return d.FieldByName("Branch_id").AsInteger() == 1; });
    // The current row, Mona of branch 2, is hidden by the filter, so the position goes back to 1
    // and only the three rows of branch 1 are counted.
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->RecNo(), 1);
    ds->Last();
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Laila");
    // The sum takes every row the dataset holds, not only those the filter shows.
    EXPECT_NEAR(ds->CalcFieldSum("Balance"), 60.7, 1e-9);
    // Mona's hidden balance makes the difference: 10.1 + 20.2 + 30.3 + 0.1 = 60.7, against 60.6
    // for the rows on show. Walking through the rows must not move the current record, which is
    // still Laila.
    EXPECT_EQ(ds->CalcFieldSumMoney("Balance"), db::Money::parseOrThrow("60.7"));
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Laila");
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 4);

    // User values travel as parameters, never inside the SQL text.
    auto q = open("SELECT Name_e FROM Customers WHERE Name_e = ? OR Branch_id = ?", nullptr,
                  {db::Value("x' OR '1'='1"), db::Value(2)});
    // The first value is compared as a plain text and matches no name, so the one row comes from
    // Branch_id = 2. Pasted into the statement, the same text would have made the condition true
    // for all four rows.
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("Name_e").AsString(), "Mona");
}

TEST_P(DataSetTest, UpdateWritesOnlyTheChangedColumnsByTheOldKey) {
    auto ds = customers();
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("Ahmed");
    // Another session changes a column this edit did not touch.
    conn().execute("UPDATE Customers SET Name_a = 'أحمد علي' WHERE Branch_id = 1 AND Cust_id = 1");
    ds->Post();
    // Both changes are kept. The update covers Name_e alone, so it neither writes the old Name_a
    // back over the other session's text nor treats that text as a conflict.
    auto row =
        conn().query("SELECT Name_a, Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1");
    EXPECT_EQ(row.rows[0][0].asText(), "أحمد علي");
    EXPECT_EQ(row.rows[0][1].asText(), "Ahmed");

    // Rows that differ only in the first key column are told apart.
    conn().execute("UPDATE Customers SET Name_e = 'Twin', Balance = 1 WHERE Cust_id = 1");
    // (1, 1) and (2, 1) now both hold Twin and a balance of 1. The dataset has to read this first:
    // with Mona still as its old Name_e, the post below would be refused as a conflict.
    ds->Refresh();
    ds->Locate("Branch_id;Cust_id", {2, 1});
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("Mona");
    ds->Post();
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "Twin");
    // The delete has to use both key columns as well: of the two rows with Cust_id 1, one is left.
    ds->Delete();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Cust_id = 1").asInt(), 1);

    // A changed key is written, the row found by its old key.
    ds->Locate("Branch_id;Cust_id", {1, 3});
    ds->Edit();
    // The row is looked for with Cust_id 3 and given 30; a search for 30 would find nothing. The
    // count of three afterwards shows that the row was changed and no second one was added.
    ds->FieldByName("Cust_id").SetAsInteger(30);
    ds->Post();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 3);
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Cust_id = 30").asText(), "Laila");
    // The posted values are the new old values: a second edit finds its row.
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("Layla");
    ds->Post();
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Cust_id = 30").asText(), "Layla");
}

TEST_P(DataSetTest, TwoSessionsEditingOneRowTheSecondPostIsRefused) {
    Tr27AdoConnection second(info());
    second.Open();
    // Both datasets read row 1 while it holds Ahmad. After the first post the stored name is no
    // longer the one the second edit started from, so the second post is refused and cannot
    // silently replace First.
    auto mine = customers();
    auto theirs = customers(&second);
    // The language of the message comes from the dataset's own setting and not from the session:
    // Arabic for this post, English for the delete further down.
    theirs->OwnerRightToLeft = true;
    mine->Edit();
    theirs->Edit();
    mine->FieldByName("Name_e").SetAsString("First");
    theirs->FieldByName("Name_e").SetAsString("Second");
    mine->Post();
    RecordingPresenter p;
    EXPECT_THROW(theirs->Post(), SilentAbort);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_NE(p.shown[0].text.find("من قبل مستخدم آخر"), std::string::npos);
    EXPECT_EQ(p.shown[0].icon, ui::DialogIcon::Error);
    // The refusal leaves the edit open with its text, so the user can still see what was typed
    // before giving it up.
    EXPECT_EQ(theirs->State(), dsEdit);
    EXPECT_EQ(theirs->FieldByName("Name_e").AsString(), "Second");
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "First");
    // Cancel ends the edit with the values read earlier, and Refresh then brings in the other
    // session's name. Refresh alone would meet an edit that is still open.
    theirs->Cancel();
    theirs->Refresh();
    EXPECT_EQ(theirs->FieldByName("Name_e").AsString(), "First");

    // An amount stored by the other session counts as a change too, and so does a delete.
    mine->Locate("Branch_id;Cust_id", {2, 1});
    theirs->Locate("Branch_id;Cust_id", {2, 1});
    mine->Edit();
    mine->FieldByName("Balance").SetAsString("0.2");
    mine->Post();
    theirs->OwnerRightToLeft = false;
    // The key (2, 1) still exists; only its balance went from 0.1 to 0.2. A delete therefore
    // compares more than the key, so that a record the user has not seen in its present form is
    // not removed.
    EXPECT_THROW(theirs->Delete(), SilentAbort);
    EXPECT_NE(p.shown.back().text.find("changed or deleted by another user"), std::string::npos);
    EXPECT_EQ(theirs->RecordCount(), 4);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 4);
    // This dataset posted the new balance itself, so its old values agree with the stored row and
    // its delete goes through.
    mine->Delete();
    theirs->Refresh();
    EXPECT_EQ(theirs->RecordCount(), 3);
}

TEST_P(DataSetTest, AmountsWithFractionsDoNotLookChangedByOthers) {
    auto ds = customers();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        // The old balance is compared on a later save or delete, so amounts must come back exactly
        // as written. A binary float cannot hold 10.1 + 123456789.0001 = 123456799.1001 exactly,
        // and a comparison through one could fail to recognise the session's own row.
        ds->FieldByName("Balance").SetAsMoney(ds->FieldByName("Balance").AsMoney() +
                                              db::Money::parseOrThrow("123456789.0001"));
        ds->Post();
    }
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        ds->FieldByName("Name_e").SetAsString("Again");
        ds->Post();
    }
    // The delete compares the stored values too, amount included. One of the four renamed rows
    // goes, which leaves three.
    ds->Last();
    ds->Delete();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Name_e = 'Again'").asInt(), 3);
}

TEST_P(DataSetTest, DeleteFindsTheRowByItsOldKey) {
    auto ds = customers();
    ds->Locate("Branch_id;Cust_id", {1, 2});
    ds->Edit();
    ds->FieldByName("Cust_id").SetAsInteger(1);  // the key as typed, not yet saved
    // The row is found by the key as it was read, (1, 2). The typed key would have removed (1, 1),
    // a different customer. The open edit is dropped along the way and the dataset returns to
    // browsing.
    ds->Delete();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Branch_id = 1 AND Cust_id = 2").asInt(),
              0);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asInt(),
              1);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->FieldByName("Cust_id").AsInteger(), 3);  // the next row becomes current
    ds->Last();
    ds->Delete();
    EXPECT_EQ(ds->RecNo(), 2);  // the last row was deleted: the one before it
}

TEST_P(DataSetTest, RefusedPostsWriteNothingAndKeepTheEdit) {
    RecordingPresenter p;
    std::string before = snapshot();
    auto ds = customers();
    // Posting without an open edit is a mistake in the calling code, so it throws an
    // EDatabaseError and shows nothing. The cases below are mistakes in the typed data: there the
    // user gets a dialog and the caller a SilentAbort.
    try {
        ds->Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Nothing to save: the record is not being edited or added.");
    }
    struct Case {
        const char* name;
        std::function<void(DataSet&)> act;
        const char* message;
        TDataSetState state;
    };
    std::vector<Case> cases = {
        {"text too long",
         [](DataSet& ds) {
             ds.Edit();
             ds.FieldByName("Name_e").SetAsString("A name far longer than twenty");
         },
         "The text of field 'Name_e' is too long: it may hold at most 20 characters.", dsEdit},
        {"arabic text counts characters, not bytes",
         [](DataSet& ds) {
             // Arabic letters take two bytes each in UTF-8, so a limit counted in bytes would
             // already refuse a name of 11 letters in this column of 20.
             ds.Edit();
             ds.FieldByName("Name_a").SetAsString("عبدالرحمن بن عبدالعزيز");  // 22 letters
         },
         "The text of field 'Name_a' is too long: it may hold at most 20 characters.", dsEdit},
        {"a null key",
         [](DataSet& ds) {
             ds.Insert();
             ds.FieldByName("Branch_id").SetAsInteger(1);
             ds.FieldByName("Name_e").SetAsString("New");
         },
         "Field 'Cust_id' must have a value.", dsInsert},
        {"a key cleared in an edit",
         [](DataSet& ds) {
             ds.Edit();
             ds.FieldByName("Branch_id").Clear();
         },
         "Field 'Branch_id' must have a value.", dsEdit},
        {"a flag out of its column's range",
         [](DataSet& ds) {
             ds.Edit();
             // Posted is a SMALLINT, which ends at 32767. Setting the field accepts 70000; the
             // range is checked at the post, before anything is written.
             ds.FieldByName("Posted").SetAsInteger(70000);
         },
         "The value 70000 of field 'Posted' is out of range.", dsEdit},
        {"a required column emptied",
         [](DataSet& ds) {
             ds.Edit();
             // The column has a default, but a default only fills a column that an insert leaves
             // out. An edit that clears it would store a null, which NOT NULL forbids.
             ds.FieldByName("Balance").Clear();
         },
         "Field 'Balance' must have a value.", dsEdit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = customers();
        c.act(*d);
        // The presenter is shared by all cases, so it is emptied here to count the message of this
        // post alone.
        p.shown.clear();
        EXPECT_THROW(d->Post(), SilentAbort);
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(text::ToLowerAscii(p.shown[0].text), text::ToLowerAscii(c.message));
        EXPECT_EQ(d->State(), c.state);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_P(DataSetTest, InsertWritesTheSetColumnsAndReadsDefaultsBack) {
    auto ds = customers();
    ds->Locate("Branch_id;Cust_id", {1, 2});
    ds->Insert();
    ds->FieldByName("Branch_id").SetAsInteger(1);
    ds->FieldByName("Cust_id").SetAsInteger(9);
    ds->FieldByName("Name_e").SetAsString("O'Neil");
    // Balance and Posted were never set and have to stay out of the INSERT: a null sent for them
    // would break their NOT NULL, while leaving them out lets the defaults apply. The quote in the
    // name must arrive unchanged.
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 2);  // inserted before the row that was current
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(ds->FieldByName("Balance").AsMoney(), db::Money());  // the column's default
    EXPECT_FALSE(ds->FieldByName("Balance").IsNull());
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Cust_id = 9").asText(), "O'Neil");
    // Later edits compare with what was stored, defaults included.
    ds->Edit();
    ds->FieldByName("Balance").SetAsString("5");
    ds->Post();
    EXPECT_EQ(stored("SELECT Balance FROM Customers WHERE Cust_id = 9").asMoney(),
              db::Money::fromInt(5));
    ds->Append();
    ds->FieldByName("Branch_id").SetAsInteger(3);
    ds->FieldByName("Cust_id").SetAsInteger(1);
    ds->Post();
    // Append puts the record behind the last one, unlike Insert: with five rows present it becomes
    // number 6.
    EXPECT_EQ(ds->RecNo(), 6);
    // A key that exists already is the engine's refusal; the insert stays open.
    ds->Insert();
    ds->FieldByName("Branch_id").SetAsInteger(3);
    ds->FieldByName("Cust_id").SetAsInteger(1);
    // A duplicate key is noticed by the database, not by the dataset's own checks, so the caller
    // gets a DbError and not a SilentAbort. Cancel then removes the open record and six rows
    // remain stored.
    EXPECT_THROW(ds->Post(), db::DbError);
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 6);
}

TEST_P(DataSetTest, JoinedAndComputedColumnsAreNotWritten) {
    // The query returns two columns called Name_e; the second one is reached as Name_e_1. Joined
    // and computed fields accept a value in the edit but are left out of the update, which goes to
    // Customers alone.
    auto ds = open(
        "SELECT c.Branch_id, c.Cust_id, c.Name_e, t.Name_e, t.Name_a AS TypeName, c.Balance * 2 AS "
        "Twice "
        "FROM Customers c LEFT JOIN LIdType t ON t.Item_id = c.Id_type ORDER BY c.Branch_id, "
        "c.Cust_id");
    EXPECT_EQ(ds->FieldByName("Name_e_1").AsString(), "Identity card");
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("Ahmed");
    ds->FieldByName("Name_e_1").SetAsString("Card");
    ds->FieldByName("TypeName").SetAsString("بطاقة");
    ds->FieldByName("Twice").SetAsFloat(1);
    ds->Post();
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "Ahmed");
    EXPECT_EQ(stored("SELECT Name_e FROM LIdType WHERE Item_id = 1").asText(), "Identity card");
    EXPECT_EQ(stored("SELECT Name_a FROM LIdType WHERE Item_id = 1").asText(), "هوية");
    // Nothing of the base table changed: no statement at all, and no conflict either.
    conn().execute("UPDATE Customers SET Name_e = 'Other' WHERE Branch_id = 1 AND Cust_id = 2");
    ds->Next();
    ds->Edit();
    ds->FieldByName("Name_e_1").SetAsString("Pass");
    ds->Post();
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 2").asText(),
              "Other");
}

TEST_P(DataSetTest, KeyColumnsCanBeNamedAndAQueryWithoutATableCannotBeSaved) {
    RecordingPresenter p;
    // Loose has no primary key, so nothing tells its rows apart and the post is refused. Naming a
    // column in KeyFields supplies that key: only the row with Code a is changed afterwards.
    conn().execute("CREATE TABLE Loose (Code VARCHAR(5), Name VARCHAR(10))");
    conn().execute("INSERT INTO Loose VALUES ('a', 'one'), ('b', 'two')");
    auto ds = open("SELECT * FROM Loose ORDER BY Code");
    ds->Edit();
    ds->FieldByName("Name").SetAsString("uno");
    EXPECT_THROW(ds->Post(), SilentAbort);
    EXPECT_EQ(text::ToLowerAscii(p.shown.back().text), "the record cannot be saved: table loose has no key.");
    ds->Cancel();
    ds->KeyFields = "Code";
    ds->Edit();
    ds->FieldByName("Name").SetAsString("uno");
    ds->Post();
    EXPECT_EQ(stored("SELECT Name FROM Loose WHERE Code = 'a'").asText(), "uno");
    EXPECT_EQ(stored("SELECT Name FROM Loose WHERE Code = 'b'").asText(), "two");

    // A count has no table column behind it. The edit is still allowed in memory, and the refusal
    // comes at the post.
    auto sum = open("SELECT COUNT(*) AS N FROM Customers");
    sum->Edit();
    sum->FieldByName("N").SetAsInteger(1);
    EXPECT_THROW(sum->Post(), SilentAbort);
    EXPECT_EQ(p.shown.back().text,
              "The record cannot be saved: the data has no table to write to.");
}

TEST_P(DataSetTest, APostJoinsTheScreensTransaction) {
    auto ds = customers();
    // The handler writes through session, the connection the post itself uses, so the journal row
    // and the customer stand or fall together in the surrounding transaction.
    ds->AfterPost = [this](DataSet& d) {
        session->WithConnection([&](db::Connection& c) {
            c.execute("INSERT INTO Journal VALUES (?, ?)",
                      {d.FieldByName("Cust_id").AsInteger(), d.FieldByName("Name_e").AsString()});
        });
    };
    {
        // The screen's side effect fails after the post: nothing of either is kept, and the
        // user's typing is still in the edit.
        Tr27AdoConnection::TransactionScope tx(*session);
        ds->Edit();
        ds->FieldByName("Name_e").SetAsString("Typed");
        ds->Post();
        // The dataset counts as posted until the scope closes. Leaving it without Commit undoes
        // more than the database: the dataset also goes back to the state before the post.
        EXPECT_EQ(ds->State(), dsBrowse);
    }
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Journal").asInt(), 0);
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "Ahmad");
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Typed");
    // The old value has to go back to Ahmad as well, because the stored row holds that again and
    // the repeated post is compared with it.
    EXPECT_EQ(ds->FieldByName("Name_e").OldValue().asText(), "Ahmad");
    {
        Tr27AdoConnection::TransactionScope tx(*session);
        // The restored edit can be posted again as it is; another Edit or retyping is not needed.
        ds->Post();
        tx.Commit();
    }
    EXPECT_EQ(stored("SELECT Note FROM Journal WHERE Line_id = 1").asText(), "Typed");
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "Typed");
    EXPECT_EQ(ds->State(), dsBrowse);

    // Inserts and deletes rolled back come back too.
    ds->AfterPost = nullptr;
    {
        Tr27AdoConnection::TransactionScope tx(*session);
        ds->Delete();
        ds->Append();
        ds->FieldByName("Branch_id").SetAsInteger(5);
        ds->FieldByName("Cust_id").SetAsInteger(5);
        ds->Post();
        // Four rows less the deleted one plus the posted one. After the rollback the count is four
        // again for another reason: the deleted row is back, and the insert that is open again
        // does not count.
        EXPECT_EQ(ds->RecordCount(), 4);
    }
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(ds->FieldByName("Branch_id").AsInteger(), 5);
    EXPECT_EQ(ds->RecordCount(), 4);
    // The open insert has to be dropped before Locate, because moving away from a changed record
    // would post it.
    ds->Cancel();
    ASSERT_TRUE(ds->Locate("Branch_id;Cust_id", {1, 1}));
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Typed");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 4);
}

// Stands for the other sessions while a dialog is up: each dialog shown makes another
// connection write a row that the screen's transaction has written too, waiting for its
// locks at most a moment, and records whether it could.
class OthersWriteWhileShown : public ui::DialogPresenter {
public:
    OthersWriteWhileShown(const velmora::test::ScratchDatabase& db, db::Engine engine)
        : other_(db.connect()), scope_(this) {
        // Both limits are 200 milliseconds. The lock would be held by the same thread that is
        // showing the dialog, so a wait without a limit could never end.
        other_->execute(engine == db::Engine::File ? "PRAGMA busy_timeout = 200"
                                                   : "SET lock_timeout = 200");
    }
    ui::DialogButton show(const ui::DialogRequest& r) override {
        shown.push_back(r.text);
        try {
            // This is the row that the screen's transactions write too. The number of the dialog
            // goes into the name, so the stored text tells which dialog the write belongs to.
            other_->execute("UPDATE Customers SET Name_e = ? WHERE Branch_id = 1 AND Cust_id = 1",
                            {"Other " + std::to_string(shown.size())});
            wrote.push_back("written");
        } catch (const db::DbError& e) {
            // The failure is recorded and not thrown on, so the dialog still ends normally and a
            // failing test shows the engine's own text.
            wrote.push_back(e.what());
        }
        // Answers with the default button of the request, or with Ok when the request names no
        // buttons.
        return r.buttons.empty() ? ui::DialogButton::Ok
                                 : r.buttons[static_cast<std::size_t>(r.defaultButton)];
    }
    bool rightToLeft() const override { return false; }

    std::vector<std::string> shown, wrote;

private:
    std::unique_ptr<db::Connection> other_;
    // Declared after other_, so it is built last and destroyed first: while this presenter is
    // registered, its connection exists.
    ui::ScopedPresenter scope_;
};

// A message raised inside a transaction is shown only after the transaction is rolled back,
// so that no other session waits for its locks while the user reads it.
TEST_P(DataSetTest, ARefusedPostInsideAScopeRollsItBackBeforeItsMessageShows) {
    OthersWriteWhileShown others(*scratch_, engine());
    auto ds = customers();
    bool committed = true;
    try {
        Tr27AdoConnection::TransactionScope tx(*session);
        ds->Edit();
        ds->FieldByName("Name_e").SetAsString("Scoped");
        ds->Post();  // holds the row's lock (the file engine: the database's)
        ds->Next();
        ds->Edit();
        ds->FieldByName("Name_e").SetAsString("A name far longer than twenty");
        try {
            // This post fails the length check. The transaction is rolled back first, which also
            // undoes the post of row 1 and frees its lock; then the message is shown, and
            // SilentAbort comes last.
            ds->Post();
        } catch (const SilentAbort&) {
            // A screen that goes on regardless cannot commit a void transaction, nor write
            // outside it.
            EXPECT_THROW(session->CheckedExecute("DELETE FROM Journal"), db::DbError);
            EXPECT_THROW(tx.Commit(), db::DbError);
            committed = false;
            // Thrown on so that the scope is left by the exception, as it is when a screen does
            // not catch the abort.
            throw;
        }
    } catch (const SilentAbort&) {
    }
    EXPECT_FALSE(committed);
    ASSERT_EQ(others.shown.size(), 1u);
    EXPECT_NE(others.shown[0].find("too long"), std::string::npos);
    EXPECT_EQ(others.wrote, std::vector<std::string>{"written"});
    // The other session got the lock during the dialog, and nothing of the scope overwrote its
    // text later.
    EXPECT_EQ(stored("SELECT Name_e FROM Customers WHERE Branch_id = 1 AND Cust_id = 1").asText(),
              "Other 1");
    // The refused record keeps what was typed; the rolled back one shows what it held.
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "A name far longer than twenty");
    ds->Cancel();
    ASSERT_TRUE(ds->Locate("Branch_id;Cust_id", {1, 1}));
    // The dataset shows the name it held before the scope. The stored row says Other 1 by now, but
    // nothing has refreshed the dataset since.
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Ahmad");
    // The connection is whole again: the next unit commits.
    {
        Tr27AdoConnection::TransactionScope tx(*session);
        session->CheckedExecute("INSERT INTO Journal VALUES (1, 'after')");
        tx.Commit();
    }
    EXPECT_EQ(stored("SELECT Note FROM Journal").asText(), "after");
}

// Every dialog of the library inside a transaction: messages roll it back and then show;
// questions are a programming error that fails loudly, and roll it back all the same.
TEST_P(DataSetTest, NoDialogWaitsInsideATransaction) {
    struct Case {
        const char* what;
        std::function<void()> dialog;
        // True for dialogs whose answer the code inside the transaction depends on. Such a dialog
        // cannot be put off until after the rollback, so it throws DialogInTransaction and is not
        // shown at all.
        bool question;
    };
    const Case cases[] = {
        {"ShowError", [] { ShowError("Stop"); }, false},
        {"ShowErrorAbort", [] { ShowErrorAbort("Stop"); }, false},
        {"ErrorBox", [] { ErrorBox("Stop"); }, false},
        {"ErrorBoxBiAbort", [] { ErrorBoxBiAbort("قف", "Stop", false); }, false},
        {"Sure", [] { Sure("Delete?", false); }, true},
        {"SelectYes", [] { SelectYes("Go on?", true); }, true},
        {"ConfirmBox", [] { ConfirmBox("Delete?", false); }, true},
        {"AskBox", [] { AskBox("Go on?", true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The journal starts empty in each case, so the row with key 1 can be inserted again and
        // the count of 0 at the end speaks of this case.
        conn().execute("DELETE FROM Journal");
        OthersWriteWhileShown others(*scratch_, engine());
        bool thrown = false;
        try {
            Tr27AdoConnection::TransactionScope tx(*session);
            session->CheckedExecute(
                "UPDATE Customers SET Name_e = 'Scoped' WHERE Branch_id = 1 AND Cust_id = 1");
            session->CheckedExecute("INSERT INTO Journal VALUES (1, 'inside')");
            c.dialog();
            // Reached when a message returns normally and does not abort. The message has already
            // rolled the transaction back, so this commit throws a DbError.
            tx.Commit();
        } catch (const DialogInTransaction&) {
            thrown = true;
        } catch (const SilentAbort&) {
        } catch (const db::DbError&) {
            // the commit of a rolled back transaction
        }
        EXPECT_EQ(thrown, c.question);
        EXPECT_EQ(others.shown.size(), c.question ? 0u : 1u);
        EXPECT_EQ(others.wrote.size(), others.shown.size());
        // The other session's update of (1, 1) went through within its short wait, so the scope's
        // own lock on that row was gone before the dialog appeared.
        for (const auto& w : others.wrote) EXPECT_EQ(w, "written");
        EXPECT_EQ(stored("SELECT COUNT(*) FROM Journal").asInt(), 0);
        EXPECT_FALSE(session->InTransaction());
    }
    // Outside a transaction a question is asked as ever.
    OthersWriteWhileShown others(*scratch_, engine());
    // The presenter picks the default button, which counts as a no for this question.
    EXPECT_FALSE(Sure("Delete?", false));
    EXPECT_EQ(others.shown.size(), 1u);
}

TEST_P(DataSetTest, RefreshKeepsThePositionAndTheConnectionRefreshesItsDataSets) {
    auto ds = customers();
    ds->Locate("Branch_id;Cust_id", {1, 3});
    // Customer (1, 0) sorts ahead of all others and pushes Laila from 3 to 4. Refresh has to
    // follow the record and not its number, or the screen would jump to another customer.
    conn().execute("INSERT INTO Customers (Branch_id, Cust_id, Name_e) VALUES (1, 0, 'Zero')");
    conn().execute("UPDATE Customers SET Name_e = 'Leila' WHERE Cust_id = 3");
    ds->Refresh();
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Leila");

    auto editing = customers();
    editing->Edit();
    editing->FieldByName("Name_e").SetAsString("Typed");
    conn().execute("DELETE FROM Customers WHERE Cust_id = 0");
    // Both datasets belong to this session. The browsing one reads again and falls from five rows
    // to four; the one being edited keeps its five, because reading again would lose the typed
    // text.
    session->Refresh();
    EXPECT_EQ(ds->RecordCount(), 4);
    EXPECT_EQ(ds->FieldByName("Name_e").AsString(), "Leila");
    EXPECT_EQ(editing->State(), dsEdit);  // a dataset being edited is left alone
    EXPECT_EQ(editing->RecordCount(), 5);
}

TEST_P(DataSetTest, ReadOnlyAndClosedDataSetsRefuseChanges) {
    auto ds = customers();
    // ReadOnly refuses with an EDatabaseError, an error the caller is meant to notice. The
    // AllowAdd, AllowEdit and AllowDel flags refuse with a SilentAbort.
    ds->ReadOnly = true;
    EXPECT_THROW(ds->Edit(), EDatabaseError);
    EXPECT_THROW(ds->Insert(), EDatabaseError);
    EXPECT_THROW(ds->Delete(), EDatabaseError);
    ds->Close();
    EXPECT_FALSE(ds->Active());
    EXPECT_THROW(ds->Edit(), EDatabaseError);
    // A closed dataset offers no fields, so a lookup by name gives null even for a column that the
    // query had.
    EXPECT_EQ(ds->FindField("Name_e"), nullptr);
    auto empty = open("SELECT * FROM Customers WHERE Branch_id = 99");
    // Without rows both ends are true at once and the record number is 0, so a loop from First to
    // Eof runs no times.
    EXPECT_TRUE(empty->Bof());
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(empty->RecNo(), 0);
    EXPECT_THROW(empty->Delete(), EDatabaseError);
    empty->Edit();  // an edit of nothing is an insert
    EXPECT_EQ(empty->State(), dsInsert);
}

// ---- the library dataset's own checks ----

TEST_P(DataSetTest, AReadOnlyListRefusesSilently) {
    RecordingPresenter p;
    auto makers = customers();
    // All three are switched off together. The refusal is a bare SilentAbort without any message,
    // which suits lists that are only there to be looked at.
    makers->AllowAdd = makers->AllowEdit = makers->AllowDel = false;
    std::string before = snapshot();
    EXPECT_THROW(makers->Insert(), SilentAbort);
    EXPECT_THROW(makers->Edit(), SilentAbort);
    EXPECT_THROW(makers->Delete(), SilentAbort);
    EXPECT_EQ(makers->State(), dsBrowse);
    EXPECT_EQ(makers->RecordCount(), 4);
    EXPECT_TRUE(p.shown.empty());
    EXPECT_EQ(snapshot(), before);
}

TEST_P(DataSetTest, PostedRecordsAreLocked) {
    struct Case {
        bool rtl;
        std::string msgA, msgE;
        std::string shown;
    };
    std::vector<Case> cases = {
        {false, "", "", "Can't edit or delete record because it is posted."},
        {true, "", "", "لايمكن إلغاء أو تعديل بيانات السجل الحالي لأنه مرحل."},
        {true, "السند مرحل", "Voucher is posted", "السند مرحل"},
        {false, "السند مرحل", "Voucher is posted", "Voucher is posted"},
    };
    for (const auto& c : cases) {
        RecordingPresenter p;
        auto ds = customers();
        ds->OwnerRightToLeft = c.rtl;
        // PostedField names the column to examine: row 1 holds 0 and may be edited, row 2 holds 1
        // and refuses both Edit and Delete. Each refusal shows a message, hence two. The language
        // follows OwnerRightToLeft, and the built-in text is used when the dataset has none of its
        // own.
        ds->PostedField = "Posted";
        ds->PostedMsg_a = c.msgA;
        ds->PostedMsg_e = c.msgE;
        ds->Edit();  // row 1 is not posted
        ds->Cancel();
        ds->Next();
        EXPECT_THROW(ds->Edit(), SilentAbort);
        EXPECT_THROW(ds->Delete(), SilentAbort);
        EXPECT_EQ(ds->State(), dsBrowse);
        ASSERT_EQ(p.shown.size(), 2u);
        EXPECT_EQ(p.shown[0].text, c.shown);
        EXPECT_EQ(p.shown[0].icon, ui::DialogIcon::Error);
    }
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 4);
}

TEST_P(DataSetTest, DeleteAsksFirstWhenConfirmationIsOn) {
    RecordingPresenter p;
    auto ds = customers();
    ds->ConfirmDel = true;
    ds->ConfirmFieldA = "Name_a";
    ds->ConfirmFieldE = "Name_e";
    ds->OwnerRightToLeft = false;
    // The queued answer is given to the next question. No ends the delete as a SilentAbort, before
    // any row is touched.
    p.answers.push_back(ui::DialogButton::No);
    EXPECT_THROW(ds->Delete(), SilentAbort);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Current record will be deleted: Ahmad\nAre you sure ?");
    const auto& r = p.shown[0];
    // No is the default, so pressing Enter without reading does not delete the record.
    EXPECT_EQ(r.buttons[static_cast<std::size_t>(r.defaultButton)], ui::DialogButton::No);
    EXPECT_EQ(ds->RecordCount(), 4);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 4);

    ds->OwnerRightToLeft = true;
    // With no Arabic field named, the place of the name stays blank. The question does not fall
    // back to ConfirmFieldE, although that one is still set.
    ds->ConfirmFieldA = "";
    p.answers.push_back(ui::DialogButton::Yes);
    ds->Delete();
    EXPECT_EQ(p.shown[1].text, "سيتم إلغاء بيانات السجل الحالي: \nهل أنت متأكد ؟");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 3);
}

TEST_P(DataSetTest, RecordsWithRelatedDataAreRefused) {
    RecordingPresenter p;
    auto ds = customers();
    // These two names are put in front of the messages about a wrong set-up, as in
    // CustEdit.db1.CheckSQL.
    ds->Name = "db1";
    ds->OwnerName = "CustEdit";
    ds->CheckMode = cm_Delete;
    ds->CheckTable = "Customers";
    ds->CheckFields = "Branch_id;Cust_id";
    // The condition uses Customers without listing it in its own FROM, so it works only inside a
    // query over CheckTable, narrowed to the current record by CheckFields. A row found means that
    // related data exists: (1, 2) has contract 100 and is refused, (1, 3) has none and passes.
    ds->CheckSQL =
        "SELECT 1 FROM Contracts k WHERE k.Branch_id = Customers.Branch_id AND k.Cust_id = "
        "Customers.Cust_id";
    ds->Edit();  // the check is for deletes only
    ds->Cancel();
    ds->Next();  // customer (1, 2) has a contract
    EXPECT_THROW(ds->Delete(), SilentAbort);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text,
              "Can't edit or delete current record because there is related data exists.");
    // The same record that could still be edited under cm_Delete is now refused for edits too.
    ds->CheckMode = cm_All;
    EXPECT_THROW(ds->Edit(), SilentAbort);
    EXPECT_EQ(ds->State(), dsBrowse);
    ds->Next();
    ds->Edit();  // (1, 3) has none
    ds->Cancel();
    ds->Delete();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers").asInt(), 3);

    // A configuration error is shown and does not stop the operation.
    p.shown.clear();
    ds->First();
    ds->CheckSQL = " ";
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Cancel();
    ds->CheckSQL = "SELECT 1 FROM Contracts";
    // The list consists of separators and names no field, so this time the message is about
    // CheckFields and not about CheckSQL.
    ds->CheckFields = ";;";
    ds->Edit();
    ds->Cancel();
    ASSERT_EQ(p.shown.size(), 2u);
    EXPECT_EQ(p.shown[0].text, "CustEdit.db1.CheckSQL : not specified !.");
    EXPECT_EQ(p.shown[1].text, "CustEdit.db1.CheckFields : incorrect fields.");

    // The record's values are bound: a quote in a name is only a quote.
    p.shown.clear();
    // The check is off while the name with the quotes is stored. Once it is on again, that name
    // becomes the value being checked.
    ds->CheckMode = cm_None;
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("x' OR '1'='1");
    ds->Post();
    ds->CheckMode = cm_All;
    ds->CheckTable = "LIdType.Name_e";
    ds->CheckFields = "Name_e";
    // By itself this finds a contract, so the outcome rests on the name alone. Bound as a value it
    // matches no item of LIdType and the edit goes ahead; as part of the statement it would match
    // all of them and block the edit.
    ds->CheckSQL = "SELECT 1 FROM Contracts";
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Cancel();
    ds->CheckFields = "Id_type";
    ds->Last();  // a blank value ends the check without a message
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(p.shown.empty());
}

TEST_P(DataSetTest, BuildSqlAndSums) {
    Tr58ADODataSet ds(session.get());
    ds.CommandText = "SELECT 1";
    ds.BuildSQL();
    EXPECT_EQ(ds.CommandText, "SELECT 1");  // blank select: unchanged
    ds.SQLSelect = "Select * From Customers";
    ds.SQLWhere = "Branch_id = 1";
    ds.BuildSQL();
    EXPECT_EQ(ds.CommandText, "Select * From Customers Where Branch_id = 1");
    ds.SQLOrder = "Cust_id";
    // CommandText is put together from the parts on each call and not extended, so calling it
    // again does not repeat the Where. A part that is empty leaves out its keyword as well.
    ds.BuildSQL();
    EXPECT_EQ(ds.CommandText, "Select * From Customers Where Branch_id = 1 Order By Cust_id");
    ds.Open();
    // An unknown column sums to 0, where FieldByName would throw for the same name.
    EXPECT_EQ(ds.CalcFieldSum("No_such_column"), 0);
    EXPECT_EQ(ds.CalcFieldSumMoney("Balance"), db::Money::parseOrThrow("60.6"));
    EXPECT_DOUBLE_EQ(ds.CalcFieldSum("Balance"), 60.6);
    // The three rows of branch 1 have the types 1, 2 and 1. Mona's row is left out by the query
    // itself here, so the balances above give 60.6.
    EXPECT_EQ(ds.CalcFieldSum("Id_type"), 4);
    ds.SetRecNo(2);
    ds.CalcFieldSum("Balance");
    EXPECT_EQ(ds.RecNo(), 2);  // the sum does not move the record
    // A record being edited counts as it was read until it is posted.
    ds.Edit();
    // If the typed amount counted, the sum would be 10.1 + 1000 + 30.3 = 1040.4.
    ds.FieldByName("Balance").SetAsFloat(1000);
    EXPECT_EQ(ds.CalcFieldSumMoney("Balance"), db::Money::parseOrThrow("60.6"));
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();

    // The query class builds its text the same way; without a Where part the order follows the
    // select directly.
    Tr58AdoQuery q(session.get());
    q.SQLSelect = "Select Balance From Customers";
    q.SQLOrder = "Balance";
    q.BuildSQL();
    EXPECT_EQ(q.CommandText, "Select Balance From Customers Order By Balance");
    q.Open();
    // Tenths that a binary sum would not keep exact.
    EXPECT_EQ(q.CalcFieldSumMoney("balance"), db::Money::parseOrThrow("60.7"));
}

// The screen's unit of work around a post or delete: the write runs inside it, and a unit
// that fails after the write leaves the record as the user had it, ready to post again.
TEST_P(DataSetTest, WriteUnitsRunTheWriteInsideTheScreensTransaction) {
    RecordingPresenter p;
    auto ds = customers();
    EventLog log;
    log.attach(*ds);
    // fail: where the unit throws (0 none, 1 before the write, 2 after it); runs: the write
    // runs this many times, each attempt but the last failing after it (a retried unit).
    int fail = 0, runs = 1, calls = 0;
    // The dataset hands its write over as a function, and the unit decides whether, when and how
    // often it runs. calls counts the attempts, including those that fail.
    auto unit = [&](DataSet&, const std::function<void()>& write) {
        for (int attempt = 1; attempt <= runs; ++attempt) {
            // The scope is opened inside the loop, so each attempt is a transaction of its own. A
            // throw or the continue below leaves it without Commit and takes back what the attempt
            // wrote.
            Tr27AdoConnection::TransactionScope tx(*session);
            ++calls;
            if (fail == 1) throw SilentAbort();
            write();
            if (fail == 2) {
                // Written after the record and before the throw, so the test can see both writes
                // disappear together.
                session->CheckedExecute("INSERT INTO Journal VALUES (1, 'side')");
                throw SilentAbort();
            }
            if (attempt < runs) continue;  // left without Commit: rolled back
            session->CheckedExecute("INSERT INTO Journal VALUES (?, 'side')", {attempt});
            tx.Commit();
        }
    };
    // The unit refers to fail, runs and calls, so the cases below steer it by changing those and
    // need not assign it again.
    ds->PostUnit = unit;
    ds->DeleteUnit = unit;
    std::string before = snapshot();

    struct Case {
        const char* what;
        std::function<void()> act;
        TDataSetState state;  // after the failed unit
        const char* nameE;    // of the current record then
        int records;
    };
    const Case cases[] = {
        {"edit",
         [&] {
             ds->First();
             ds->Edit();
             ds->FieldByName("Name_e").SetAsString("Typed");
             ds->Post();
         },
         dsEdit, "Typed", 4},
        {"insert",
         [&] {
             ds->Append();
             ds->FieldByName("Branch_id").SetAsInteger(3);
             ds->FieldByName("Cust_id").SetAsInteger(9);
             ds->FieldByName("Name_e").SetAsString("New");
             ds->Post();
         },
         dsInsert, "New", 4},
        {"delete of the last row",
         [&] {
             // A delete of the last row moves the position to the row before it. When the unit
             // fails, the dataset has to be back on Mona with four records.
             ds->Last();
             ds->Delete();
         },
         dsBrowse, "Mona", 4},
    };
    for (int where : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (where == 1 ? " before" : " after") + " the write");
            fail = where;
            log.seen.clear();
            EXPECT_THROW(c.act(), SilentAbort);
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(stored("SELECT COUNT(*) FROM Journal").asInt(), 0);
            EXPECT_EQ(ds->State(), c.state);
            EXPECT_EQ(ds->FieldByName("Name_e").AsString(), c.nameE);
            EXPECT_EQ(ds->RecordCount(), c.records);
            // These two events report a write that was kept, so they must stay silent even when
            // the write itself went through and the unit failed only afterwards.
            EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "AfterPost") +
                          std::count(log.seen.begin(), log.seen.end(), "AfterDelete"),
                      0);
            // A failed edit or insert is still open. Without the cancel, the First, Append or Last
            // of the next case would try to post it.
            if (ds->State() != dsBrowse) ds->Cancel();
        }
    }

    // A unit that runs the write again after a rollback writes once and reports once.
    fail = 0;
    runs = 2;
    calls = 0;
    log.seen.clear();
    ds->Append();
    ds->FieldByName("Branch_id").SetAsInteger(3);
    ds->FieldByName("Cust_id").SetAsInteger(9);
    ds->Post();
    // The first attempt ends in continue and is rolled back, the second commits: the unit ran
    // twice, yet one row is stored and AfterPost fired once.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Branch_id = 3").asInt(), 1);
    EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "AfterPost"), 1);
    EXPECT_EQ(ds->State(), dsBrowse);
    // The delete below also takes two attempts and writes the journal key 2 again, which would
    // clash with the row left by the insert.
    session->CheckedExecute("DELETE FROM Journal");
    // The retried delete takes the same row, not its neighbour.
    ds->Last();
    // Ends the test if the last row is not the added one (3, 9), because the delete would then
    // remove one of the rows that the comparison needs.
    ASSERT_EQ(ds->FieldByName("Cust_id").AsInteger(), 9);
    ds->Delete();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Customers WHERE Branch_id = 3").asInt(), 0);
    // A second attempt that started from the position left by the first would have removed Mona as
    // well, and the rows would differ from those at the start.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ds->RecordCount(), 4);

    // A unit that leaves without writing has posted nothing.
    ds->PostUnit = [](DataSet&, const std::function<void()>&) {};
    log.seen.clear();
    ds->First();
    ds->Edit();
    ds->FieldByName("Name_e").SetAsString("Kept");
    ds->Post();
    // What counts is whether the write ran, not that the unit returned normally: the edit stays
    // open and can still be posted or cancelled.
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "AfterPost"), 0);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace

// TEST_P only defines the tests; they run once they are instantiated with parameters, which
// happens here for both engines.
VELMORA_ON_BOTH_ENGINES(DataSetTest);
