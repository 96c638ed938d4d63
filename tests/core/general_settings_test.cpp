/*
 * Loads and saves the general settings against a Settings table and checks both the record in
 * memory and the rows underneath. A row is keyed by setting id, department and user, where 0 means
 * that it is not tied to a department or user. Loading adds missing rows with their defaults, a
 * full save writes the record back with its passwords sealed, and a save of changes compares two
 * records and writes what differs. The saving tests load first, which fills the record and creates
 * the rows.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/GeneralSettings.h"
#include "core/Messages.h"
#include "library/R27_AdoDB.h"
#include "platform/crypto/Secrets.h"
#include "support/failing_connection.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::core;

class GeneralSettingsTest : public velmora::test::BothEngines {
protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // The key spans the id and both scope columns, so one setting can have a separate row for
        // each user and branch.
        conn().execute(
            "CREATE TABLE Settings (Setting_id INTEGER NOT NULL, Setting_name VARCHAR(50), "
            "Setting_value VARCHAR(512), Dept_ID INTEGER DEFAULT 0 NOT NULL, User_ID INTEGER "
            "DEFAULT 0 NOT NULL, PRIMARY KEY (Setting_id, Dept_ID, User_ID))");
        // The settings code works through this session while the checks read through conn(), so
        // they see what reached the database.
        session_.SetConnectionInfo(info());
        session_.Open();
        box_ = std::make_unique<crypto::SecretBox>(dir_ / "secret.key");
    }
    // The fixture keeps ownership of the box and lends a raw pointer. A null pointer in its place
    // means that there is no key.
    SettingsContext ctx() { return {session_, box_.get(), dir_.path()}; }
    std::string stored(int id, int user, int branch) {
        auto r = conn().query(
            "SELECT Setting_value FROM Settings WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = ?",
            {id, user, branch});
        return r.empty() ? "<none>" : r.scalar().asText();
    }
    int count() { return static_cast<int>(conn().query("SELECT COUNT(*) FROM Settings").scalar().asInt()); }

    velmora::test::TempDir dir_;
    library::Tr27AdoConnection session_;
    std::unique_ptr<crypto::SecretBox> box_;
};

TEST_P(GeneralSettingsTest, ReadingANewDatabaseStoresDefaultsByScope) {
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 5, 2, data);
    // For user 5 in branch 2 these four rows cover the four scopes: user and branch, branch only,
    // shared by everyone, and user only.
    EXPECT_EQ(stored(105, 5, 2), "رقم الفاكس");
    EXPECT_EQ(stored(118, 0, 2), "0");
    EXPECT_EQ(stored(100, 0, 0), "اسم المنشأة");
    EXPECT_EQ(stored(104, 5, 0), "0");
    // The number of rows one load adds to an empty table, so a setting added to the loader changes
    // it here and below.
    EXPECT_EQ(count(), 41);
    EXPECT_EQ(data.FirmInfo_Name, "اسم المنشأة");
    EXPECT_EQ(data.Mail_Port, 587);
    EXPECT_TRUE(data.UseDayCheck);
    EXPECT_EQ(data.Calc_After_DayEnd, 4);
    EXPECT_EQ(data.DateFormat, "dd/mm/yyyy");
    EXPECT_EQ(data.DateSeparator, "-");
    LoadGeneralSettings(ctx(), 5, 2, data);
    EXPECT_EQ(count(), 41);  // a second read adds nothing
}

TEST_P(GeneralSettingsTest, EmptyValuesReadAsDefaultsAndStoredValuesWin) {
    // The values follow the column order, so the last two are Dept_ID and User_ID: this row
    // belongs to branch 2 and no user.
    conn().execute("INSERT INTO Settings VALUES (127, 'Mail_sendTime', '', 2, 0)");
    conn().execute("INSERT INTO Settings VALUES (132, 'Warningdays', '10', 0, 0)");
    conn().execute("INSERT INTO Settings VALUES (131, 'UseWarning', 'True', 0, 0)");
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 5, 2, data);
    EXPECT_EQ(data.Mail_sendTime, "00:00");
    EXPECT_EQ(stored(127, 0, 2), "");  // the row is read as its default, not rewritten
    EXPECT_TRUE(data.UseWarning);
    EXPECT_EQ(data.Warningdays, 10);
}

TEST_P(GeneralSettingsTest, SavingWritesEachRowInItsScopeAndSealsPasswords) {
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 3, 4, data);
    data.FirmInfo_Name = "Velmora Rentals";
    data.CurBranch = 4;
    data.DepartmantName = "Front desk";
    data.RentMaxDisc = 15;
    data.Mail_SenderPassword = "mail p@ss";
    data.SP_PASSWORD = "doc-lib";
    data.TimeAM_PM = true;
    SaveGeneralSettings(ctx(), 3, 4, data);
    EXPECT_EQ(stored(104, 3, 0), "4");
    EXPECT_EQ(stored(105, 3, 4), "Front desk");
    EXPECT_EQ(stored(117, 3, 4), "True");
    EXPECT_EQ(stored(116, 0, 4), "15");
    EXPECT_EQ(stored(100, 0, 0), "Velmora Rentals");
    EXPECT_TRUE(crypto::SecretBox::IsSealed(stored(121, 0, 4)));
    EXPECT_TRUE(crypto::SecretBox::IsSealed(stored(136, 0, 0)));
    // The stored name has a dot where the record's field has an underscore, so a query by the
    // field's name would not find the row.
    EXPECT_EQ(conn().query("SELECT Setting_name FROM Settings WHERE Setting_id = 121").scalar().asText(),
              "Mail.SenderPassword");

    // A new record, so its values must come from the table and cannot be left over from the one
    // just saved.
    TSetupDataRec back;
    LoadGeneralSettings(ctx(), 3, 4, back);
    EXPECT_EQ(back.Mail_SenderPassword, "mail p@ss");
    EXPECT_EQ(back.SP_PASSWORD, "doc-lib");
    EXPECT_EQ(back.RentMaxDisc, 15);
    EXPECT_TRUE(back.TimeAM_PM);

    // A password stored in the clear by an earlier version is still read.
    conn().execute("UPDATE Settings SET Setting_value = 'plain' WHERE Setting_id = 121");
    LoadGeneralSettings(ctx(), 3, 4, back);
    EXPECT_EQ(back.Mail_SenderPassword, "plain");
}

TEST_P(GeneralSettingsTest, WithoutTheKeyEverythingElseLoadsAndSavesAndPasswordsStayAsStored) {
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 3, 4, data);
    data.FirmInfo_Name = "Velmora Rentals";
    data.Mail_SenderPassword = "mail p@ss";
    SaveGeneralSettings(ctx(), 3, 4, data);
    // One password is now in the clear and the other sealed, so a single load without the key
    // shows how each is read.
    conn().execute("UPDATE Settings SET Setting_value = 'clear' WHERE Setting_id = 136");
    // The exact text is kept, so the later comparison proves that the row was left alone and not
    // merely that it is still sealed.
    const std::string sealed = stored(121, 0, 4);
    ASSERT_TRUE(crypto::SecretBox::IsSealed(sealed));

    SettingsContext noKey{session_, nullptr, dir_.path()};
    TSetupDataRec read;
    LoadGeneralSettings(noKey, 3, 4, read);
    EXPECT_EQ(read.FirmInfo_Name, "Velmora Rentals");
    EXPECT_EQ(read.DateFormat, "dd/mm/yyyy");
    EXPECT_EQ(read.Mail_Port, 587);
    EXPECT_EQ(read.Mail_SenderPassword, "");  // never the ciphertext
    EXPECT_EQ(read.SP_PASSWORD, "clear");

    read.FirmInfo_Name = "Velmora Rentals 2";
    read.SP_PASSWORD = "typed without a key";
    // A full save without a key goes on and skips the password rows. SaveChangedGeneralSettings
    // differs: it throws when a password has changed and there is no key.
    SaveGeneralSettings(noKey, 3, 4, read);
    EXPECT_EQ(stored(100, 0, 0), "Velmora Rentals 2");
    EXPECT_EQ(stored(121, 0, 4), sealed);  // not cleared by the empty value read
    EXPECT_EQ(stored(136, 0, 0), "clear");  // nor written in the clear

    TSetupDataRec back;
    LoadGeneralSettings(ctx(), 3, 4, back);
    EXPECT_EQ(back.Mail_SenderPassword, "mail p@ss");
}

TEST_P(GeneralSettingsTest, SavingChangesWritesOnlyThoseRowsAllOrNone) {
    TSetupDataRec before;
    LoadGeneralSettings(ctx(), 3, 4, before);
    conn().execute("DELETE FROM Settings WHERE Setting_id = 110");  // a row gone meanwhile
    // Both records hold the older value of this setting, so it does not count as changed and the
    // save must leave the newer value in the table.
    conn().execute("UPDATE Settings SET Setting_value = 'elsewhere' WHERE Setting_id = 101");
    TSetupDataRec after = before;
    after.FirmInfo_Name = "Velmora Rentals";
    after.Audit_1_Cr_Footer5 = "footer five";
    after.Mail_SenderPassword = "mail p@ss";
    after.Warningdays = 9;

    test::FaultyDatabase faulty(info());
    library::Tr27AdoConnection failing(info());
    failing.Open();
    const SettingsContext through{failing, box_.get(), dir_.path()};
    const auto untouched = test::Snapshot(conn(), {"Settings"});
    int written = 0;
    // Each statement of the save fails in turn, and after each failure the table must equal the
    // snapshot, so the writes have to succeed or be undone together. The rows checked below come
    // from the run that finally goes through.
    const int steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] { written = SaveChangedGeneralSettings(through, 3, 4, before, after); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn(), {"Settings"}), untouched) << step; });
    EXPECT_EQ(steps, 5);  // four updates and the insert of the missing row
    // Counts settings and not statements: the missing row 110 takes an update that finds nothing
    // and then an insert, but counts once.
    EXPECT_EQ(written, 4);
    EXPECT_EQ(stored(100, 0, 0), "Velmora Rentals");
    EXPECT_EQ(stored(110, 3, 4), "footer five");
    EXPECT_EQ(stored(132, 0, 0), "9");
    EXPECT_EQ(stored(101, 0, 0), "elsewhere");  // not put back
    EXPECT_EQ(box_->Open(stored(121, 0, 4)), "mail p@ss");
    EXPECT_EQ(SaveChangedGeneralSettings(through, 3, 4, after, after), 0);

    // A changed password with no key to seal it stops before anything is written.
    after.FirmInfo_Name = "not written";
    after.SP_PASSWORD = "doc";
    const SettingsContext noKey{session_, nullptr, dir_.path()};
    EXPECT_THROW(SaveChangedGeneralSettings(noKey, 3, 4, before, after), std::logic_error);
    // The firm name differed too, so a write made before the missing key was noticed would show
    // here.
    EXPECT_EQ(stored(100, 0, 0), "Velmora Rentals");
}

// Settings are read in a fixed order and a bad value stops the load without an exception. Fields
// read earlier keep their loaded values, and later ones keep what the record started with.
TEST_P(GeneralSettingsTest, AValueOfTheWrongTypeEndsTheLoadThere) {
    conn().execute("INSERT INTO Settings VALUES (123, 'Mail.Port', 'abc', 2, 0)");
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 1, 2, data);
    EXPECT_EQ(data.Mail_Host, "localhost");  // read before the bad row
    // The port stays at 0 and does not fall back to its default of 587.
    EXPECT_EQ(data.Mail_Port, 0);
    EXPECT_EQ(data.Mail_sendTime, "");  // never reached
}

TEST_P(GeneralSettingsTest, ClosedConnectionReadsNothingAndSavingLogs) {
    session_.Close();
    TSetupDataRec data;
    LoadGeneralSettings(ctx(), 1, 1, data);
    EXPECT_EQ(data.FirmInfo_Name, "");
    // The save does not throw on a closed connection; the failure goes to the log file in the
    // settings directory, which is read below.
    SaveGeneralSettings(ctx(), 1, 1, data);
    EXPECT_EQ(count(), 0);
    std::ifstream log(dir_ / kAppLogFileName);
    std::string first;
    std::getline(log, first);
    // Searching backwards from position 0 can match only at the start, so the first log line must
    // begin with this text.
    EXPECT_EQ(first.rfind("CopyStreamToFile1:", 0), 0u);
}

TEST(GeneralSettingsFormats, PickerAndSessionFormats) {
    TSetupDataRec data;
    data.DateFormat = "yyyy/mm/dd";
    data.DateSeparator = "-";
    // The separator replaces the slashes of the pattern, so yyyy/mm/dd becomes yyyy-mm-dd.
    EXPECT_EQ(SetupDateTimePicker(data, true).dateFormat, "yyyy-mm-dd");
    EXPECT_EQ(SetupDateTimePicker(data, false).timeFormat, "HH:mm");
    data.TimeAM_PM = true;
    EXPECT_EQ(SetupDateTimePicker(data, false).timeFormat, "HH:mm AM");
    auto f = InitFormatSettings(data);
    EXPECT_EQ(f.DateSeparator, '-');
    // Here the pattern keeps its slashes, and the separator is carried in its own field.
    EXPECT_EQ(f.ShortDateFormat, "yyyy/mm/dd");
}

// Covers the fixture's tests only; GeneralSettingsFormats needs no database and runs once.
VELMORA_ON_BOTH_ENGINES(GeneralSettingsTest);
