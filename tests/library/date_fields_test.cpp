/*
 * Exercises the integer-backed date and time fields of the Tr27 and Tr58 layers, and the controls
 * that bind to a column by reading direction, once per database engine. The fixture creates and
 * fills Moves through conn(); the tests then open their datasets on session, a separate
 * Tr27AdoConnection. Text goes in through a field, is held as a yyyymmdd or hhmm integer, and
 * where a test posts it, the stored value is read back through conn(). Tests that provoke a dialog
 * create a RecordingPresenter first, so the message can be inspected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R27_Dates.h"
#include "library/R27_dbControls.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"
#include "platform/abort.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::library;
using velmora::test::RecordingPresenter;

namespace {

// Datasets keep the raw pointer from session.get(), so they must be gone before TearDown resets
// session. The tests keep them as locals, which ensures that.
class DateFieldTest : public velmora::test::BothEngines {
protected:
    void SetUp() override {
        BothEngines::SetUp();
        // The base SetUp returns here even when it skipped or failed, so its outcome is checked
        // before conn() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        conn().execute(
            "CREATE TABLE Moves (Trans_id INTEGER NOT NULL PRIMARY KEY, Out_date INTEGER, "
            "Out_dateH INTEGER, Out_time SMALLINT, In_time SMALLINT)");
        // Row 1 holds a Gregorian date, a Hijri date and the times 09:05 and 13:45; row 2 is null
        // in every column but the key.
        conn().execute(
            "INSERT INTO Moves VALUES (1, 20240305, 14450823, 905, 1345), (2, NULL, NULL, NULL, "
            "NULL)");
        session = std::make_unique<Tr27AdoConnection>(info());
        session->Open();
    }
    void TearDown() override {
        session.reset();
        BothEngines::TearDown();
    }
    // Opens Moves on row 1, thanks to the ORDER BY. Formats and the field classes are set before
    // Open; the FieldByName casts in the tests rely on exactly these classes.
    std::unique_ptr<Tr58ADODataSet> moves(bool arabic = false) {
        auto ds = std::make_unique<Tr58ADODataSet>(session.get());
        ds->Formats = FormatSettings::ForLanguage(arabic);
        ds->CommandText = "SELECT * FROM Moves ORDER BY Trans_id";
        ds->DefineField<Tr27DateField>("Out_date");
        ds->DefineField<Tr58DateField>("Out_dateH");
        ds->DefineField<Tr27TimeField>("Out_time");
        // The false argument selects the twelve-hour form: 1345 reads "01:45 pm" here, while
        // Out_time would show "13:45".
        ds->DefineField<Tr27TimeField>("In_time", false);
        ds->Open();
        return ds;
    }
    std::unique_ptr<Tr27AdoConnection> session;
};

// The text a field takes or the message it refuses it with.
std::string typed(TField& f, const std::string& text) {
    // Null is tested first because AsInteger gives 0 for a null field, which would look like a
    // real 0. An exception other than EDatabaseError is not turned into text and fails the test.
    try {
        f.SetAsString(text);
        return f.IsNull() ? "<null>" : std::to_string(f.AsInteger());
    } catch (const EDatabaseError& e) {
        return e.what();
    }
}

TEST_P(DateFieldTest, DatesAreTypedAsDayMonthYear) {
    auto ds = moves();
    ds->Edit();
    TField& d27 = ds->FieldByName("Out_date");
    TField& d58 = ds->FieldByName("Out_dateH");
    struct Case {
        const char* text;
        std::string tr27, tr58;
    };
    // Each row gives the typed text and the outcome for either layer. The year decides the
    // calendar: day 30 of month 2 passes for 1445 but not for 2024. The first days of 1500 and
    // 2100 are accepted, although IsValidIntDate returns false for both. The layers differ on
    // "5//3/2024", where the first meets an empty month and the second reads the doubled separator
    // as one.
    std::vector<Case> cases = {
        {"5/3/2024", "20240305", "20240305"},
        {"5.3.2024", "20240305", "20240305"},
        {"5\\3-2024", "20240305", "20240305"},
        {"29/2/2024", "20240229", "20240229"},
        {"31/2/2024", "Invalid date value.", "Invalid date value."},
        {"29/2/2023", "Invalid date value.", "Invalid date value."},
        {"30/2/1445", "14450230", "14450230"},
        {"31/2/1445", "Invalid Hijri date.", "Invalid Hijri date"},
        {"1/1/2100", "21000101", "21000101"},
        {"1/1/1500", "15000101", "15000101"},
        {"1/1/1899", "Invalid date value.", "Invalid date value."},
        {"1/1/1600", "Invalid date value.", "Invalid date value."},
        {"0/1/2024", "Invalid date value.", "Invalid date value."},
        {"1/13/2024", "Invalid date value.", "Invalid date value."},
        {"5/3", "Invalid date value.", "Invalid date value."},
        {"5//3/2024", "'' is not a valid integer value.", "20240305"},
        {"a/3/2024", "'a' is not a valid integer value.", "'a' is not a valid integer value."},
        {"", "<null>", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both fields restart from a known value, so a result cannot be a leftover of the previous
        // case.
        d27.SetAsInteger(11111111);
        d58.SetAsInteger(11111111);
        EXPECT_EQ(typed(d27, c.text), c.tr27);
        EXPECT_EQ(typed(d58, c.text), c.tr58);
        // A space marks a refusal: the messages contain one, while a stored number and "<null>" do
        // not.
        if (c.tr27.find(' ') != std::string::npos) {
            EXPECT_EQ(d27.AsInteger(), 11111111);  // a refused text leaves the value
        }
    }
    d27.SetAsString("5/3/2024");
    EXPECT_EQ(d27.AsString(), "5-3-2024");
    d58.SetAsString("1/9/1445");
    EXPECT_EQ(d58.DisplayText(), "1-9-1445");
    // Column 1 of the query is Out_dateH, so 14450901 proves that the last accepted Hijri text
    // reached the table.
    ds->Post();
    EXPECT_EQ(
        conn().query("SELECT Out_date, Out_dateH FROM Moves WHERE Trans_id = 1").rows[0][1].asInt(),
        14450901);

    // An Arabic application refuses in Arabic; the second layer's field stays English.
    auto ar = moves(true);
    ar->Edit();
    EXPECT_EQ(typed(ar->FieldByName("Out_date"), "31/2/2024"), "قيمة التاريخ غير صحيحة.");
    EXPECT_EQ(typed(ar->FieldByName("Out_date"), "31/2/1445"), "قيمة التاريخ الهجري غير صحيحة.");
    EXPECT_EQ(typed(ar->FieldByName("Out_dateH"), "31/2/2024"), "Invalid date value.");
}

TEST_P(DateFieldTest, NullDatesAndDateValues) {
    RecordingPresenter p;
    auto ds = moves();
    TField& d = ds->FieldByName("Out_date");
    // d and date name the same field object, so both follow the cursor when Next moves to the null
    // row.
    auto& date = static_cast<Tr27DateField&>(d);
    EXPECT_EQ(date.AsDateTime(), IntToDate(20240305));
    ds->Next();
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(d.AsInteger(), 0);
    EXPECT_EQ(date.AsDateTime(), 0);
    EXPECT_EQ(d.AsString(), "");
    ds->Edit();
    date.SetAsDateTime(IntToDate(20240101));
    EXPECT_EQ(d.AsInteger(), 20240101);
    auto& hijri = static_cast<Tr58DateField&>(ds->FieldByName("Out_dateH"));
    hijri.SetAsDateTime(0);  // the second layer converts even day 0
    EXPECT_EQ(hijri.AsInteger(), 18991230);

    // An edit left empty: the first layer says so and clears, the second clears quietly.
    d.SetAsWideString("");
    EXPECT_TRUE(d.IsNull());
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Incorrect number.");
    EXPECT_EQ(p.shown[0].caption, "Error");
    hijri.SetAsWideString("");
    EXPECT_TRUE(hijri.IsNull());
    EXPECT_EQ(p.shown.size(), 1u);
    d.SetAsWideString("7/3/2024");
    EXPECT_EQ(d.AsInteger(), 20240307);

    // The key filter takes ASCII digits and separators; a letter, a space, a comma and an
    // Arabic-Indic digit are turned away.
    for (char32_t ch : std::u32string(U"0123456789-./:\\")) EXPECT_TRUE(d.IsValidChar(ch));
    for (char32_t ch : std::u32string(U"a ,٣")) EXPECT_FALSE(d.IsValidChar(ch));
}

TEST_P(DateFieldTest, TimesInTwentyFourAndTwelveHourForm) {
    RecordingPresenter p;
    auto ds = moves();
    auto& t24 = static_cast<Tr27TimeField&>(ds->FieldByName("Out_time"));
    auto& t12 = static_cast<Tr27TimeField&>(ds->FieldByName("In_time"));
    EXPECT_EQ(t24.AsString(), "09:05");
    EXPECT_EQ(t12.AsString(), "01:45 pm");
    struct Shown {
        long long hhmm;
        const char* h24;
        const char* h12;
    };
    // Midnight and noon are the edges of the twelve-hour form: hour 0 shows as 12 am and hour 12
    // as 12 pm.
    for (auto s : {Shown{0, "00:00", "12:00 am"}, Shown{1200, "12:00", "12:00 pm"},
                   Shown{5, "00:05", "12:05 am"}, Shown{2359, "23:59", "11:59 pm"}}) {
        EXPECT_EQ(t24.FormatText(db::Value(s.hhmm)), s.h24);
        EXPECT_EQ(t12.FormatText(db::Value(s.hhmm)), s.h12);
    }
    // Minutes since midnight: 13 * 60 + 45 = 825.
    EXPECT_EQ(t12.AsMinIndex(), 825);
    EXPECT_EQ(t24.FormatText(db::Value()), "");

    ds->Edit();
    struct Case {
        const char* text;
        std::string h24, h12;
    };
    // The twenty-four-hour field treats all that follows the separator as the minutes, so "1:45
    // pm" fails on '45 pm'. The twelve-hour field also takes plain 24-hour text, but refuses
    // "13:45 pm", where hour and mark contradict each other. A lone "9" has no minutes for the
    // first and means 09:00 for the second; "12:05 AM" is stored as 5, that is 00:05.
    std::vector<Case> cases = {
        {"13:45", "1345", "1345"},
        {"13.45", "1345", "1345"},
        {"1:45 pm", "'45 pm' is not a valid integer value.", "1345"},
        {"12:05 AM", "'05 AM' is not a valid integer value.", "5"},
        {"25:00", "Invalid Time value.", "'25:00' is not a valid time."},
        {"10:60", "Invalid Time value.", "'10:60' is not a valid time."},
        {"13:45 pm", "'45 pm' is not a valid integer value.", "'13:45 pm' is not a valid time."},
        {"9", "'' is not a valid integer value.", "900"},
        {"", "<null>", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(typed(t24, c.text), c.h24);
        EXPECT_EQ(typed(t12, c.text), c.h12);
    }
    // What an edit does: "." is a time separator, and no time at all clears the field.
    t24.SetAsWideString("13.45");
    EXPECT_EQ(t24.AsInteger(), 1345);
    t24.SetAsWideString("abc");
    EXPECT_TRUE(t24.IsNull());
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Incorrect number.");
    // The reverse of AsMinIndex: 825 / 60 is 13, remainder 45, stored as 1345.
    t24.SetAsMinIndex(825);
    EXPECT_EQ(t24.AsInteger(), 1345);
    t24.SetAsDateTime(IntToTime(1705));
    EXPECT_EQ(t24.AsInteger(), 1705);
    EXPECT_EQ(t24.AsDateTime(), IntToTime(1705));
    ds->Post();
    EXPECT_EQ(conn().query("SELECT Out_time FROM Moves WHERE Trans_id = 1").scalar().asInt(), 1705);

    EXPECT_TRUE(t24.IsValidChar(':'));
    EXPECT_FALSE(t24.IsValidChar('p'));
    EXPECT_TRUE(t12.IsValidChar('P'));
    EXPECT_FALSE(t12.IsValidChar(U'م'));
}

TEST_P(DateFieldTest, ArabicTimesUseArabicMarks) {
    auto ds = moves(true);
    auto& t12 = static_cast<Tr27TimeField&>(ds->FieldByName("In_time"));
    EXPECT_EQ(t12.AsString(), "01:45 م");
    EXPECT_EQ(t12.FormatText(db::Value(905)), "09:05 ص");
    ds->Edit();
    // Parsing takes the Arabic and the Latin mark alike, 2 + 12 giving hour 14, although the key
    // filter below refuses a typed 'p'.
    EXPECT_EQ(typed(t12, "02:30 م"), "1430");
    EXPECT_EQ(typed(t12, "02:30 PM"), "1430");
    EXPECT_EQ(typed(ds->FieldByName("Out_time"), "24:00"), "قيمة الوقت غير صحيحة.");
    EXPECT_TRUE(t12.IsValidChar(U'ص'));
    EXPECT_FALSE(t12.IsValidChar('p'));
}

TEST_P(DateFieldTest, LabelsFollowTheirDirection) {
    // Built without moves(), because the label needs one text column per direction plus a date
    // column to rebind to.
    auto ds = std::make_unique<Tr58ADODataSet>(session.get());
    ds->CommandText =
        "SELECT 'تاريخ' AS Name_a, 'Date' AS Name_e, Out_date FROM Moves ORDER BY Trans_id";
    ds->DefineField<Tr27DateField>("Out_date");
    ds->Open();
    Tr27dbText label;
    label.SetDataField_a("Name_a");  // a left-to-right label binds only its English column
    EXPECT_EQ(label.DataField(), "");
    EXPECT_EQ(label.Text(ds.get()), "");
    label.SetDataField_e("Name_e");
    EXPECT_EQ(label.Text(ds.get()), "Date");
    label.SetRightToLeft(true);
    EXPECT_EQ(label.Text(ds.get()), "تاريخ");
    // The name is remembered without becoming active, which is why switching back to left-to-right
    // below shows the date.
    label.SetDataField_e("Out_date");  // not the right-to-left column: no change
    EXPECT_EQ(label.DataField(), "Name_a");
    label.SetDataField_a("");
    label.SetRightToLeft(false);
    EXPECT_EQ(label.Text(ds.get()), "5-3-2024");
    label.SetRightToLeft(true);  // blank Arabic column: the binding stays
    EXPECT_EQ(label.DataField(), "Out_date");
    ds->Close();
    EXPECT_EQ(label.Text(ds.get()), "");
    EXPECT_EQ(label.Text(nullptr), "");

    Tr27dbEdit edit;
    EXPECT_EQ(edit.FixedWidth(), 101);
    // FixedSize 6 gives a width of 621, while 7 yields no width at all and the result tests false.
    edit.FixedSize = 6;
    EXPECT_EQ(edit.FixedWidth(), 621);
    edit.FixedSize = 7;
    EXPECT_FALSE(edit.FixedWidth());
}

}  // namespace

// The TEST_P bodies run only through this instantiation, which supplies the engines as parameters.
VELMORA_ON_BOTH_ENGINES(DateFieldTest);
