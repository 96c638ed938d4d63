/*
 * Tests the upgrade of an existing database, first as UpgradeSchema on a plain connection and then
 * as UpgradeDatabase in a user's session. MakeOldest builds the current schema, takes away what
 * the upgrade adds and stores the version text a test asks for. That version selects the groups of
 * steps, and a step whose result is already there is skipped. The tests compare the reported
 * steps, the shape and the rows, and also cover a failure at each statement, two sessions at once
 * and old password values. In a session, the upgrade must also tell the user of a failure and
 * refresh cached settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "core/Criteria.h"
#include "core/DatabaseUpgrade.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/text/utf8.h"
#include "support/failing_connection.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using Outcome = UpgradeReport::Outcome;

// The names are compared with UpgradeReport::stepsRun as ordered lists, so their order is that of
// the run. By the cases below, this group runs for 4.0.0 and 4.0.2.
const std::vector<std::string> kOldestSteps = {"Vehicles.Is_VInsurForm", "Vehicles.Is_VForm",
                                               "Contracts.Photo_3",      "Contracts.ToBranch_id",
                                               "Customers.Company_id",   "Company"};
// Runs for the oldest versions and for 4.0.3 and 4.0.4, but not from 4.0.5 on; Key_Marks below
// runs up to 4.0.9.
const std::vector<std::string> kLaterSteps = {"LStatus(5)",  "Car_Movements_List", "Cust_ledger",
                                              "Cash_ledger", "LVType(9)",          "LVType(10)"};
const std::vector<std::string> kMarkSteps = {"Key_Marks"};

// Every table with its column names, in lower case: the shape of a database.
std::map<std::string, std::vector<std::string>> Shape(db::Connection& conn) {
    // Holds names only: column types, defaults and indexes are not compared. Lower case gives both
    // engines the same keys, whatever case they report.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& t : conn.tableNames()) {
        auto& cols = out[text::ToLowerAscii(t)];
        for (const auto& c : conn.tableColumns(t)) cols.push_back(text::ToLowerAscii(c.name));
    }
    return out;
}

class Upgrade : public test::BothEngines {
  protected:
    // A database as version 4.0.2 left it: the model without what the upgrade adds.
    void MakeOldest(const std::optional<std::string>& version) {
        // The tables are those of the oldest database whatever version is written into it. Stored
        // as 4.0.5 it still has no Company table, so a step missing from the report shows that the
        // version left it out, not that there was nothing to do. Whatever a new upgrade step adds
        // has to be removed here as well, or the step would find it present.
        schema::CreateSchema(conn());
        db::Transaction tx(conn());
        for (const char* t :
             {"Company", "Car_Movements_List", "Cust_ledger", "Cash_ledger", "Key_Marks"}) {
            conn().execute(std::string("DROP TABLE ") + t);
        }
        for (const char* c : {"Vehicles DROP COLUMN Is_VInsurForm", "Vehicles DROP COLUMN Is_VForm",
                              "Contracts DROP COLUMN Photo_3", "Contracts DROP COLUMN ToBranch_id",
                              "Customers DROP COLUMN Company_id"}) {
            conn().execute(std::string("ALTER TABLE ") + c);
        }
        conn().execute("DROP INDEX Vouchers_Key_5");
        conn().execute("DELETE FROM LStatus WHERE Item_id = 5");
        conn().execute("DELETE FROM LVType WHERE Item_id IN (9, 10)");
        if (version) {
            conn().execute(
                "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                "VALUES (1, 'Version', ?, 0, 0)",
                {*version});
        }
        tx.commit();
    }
    std::string Version() {
        return conn()
            .query("SELECT Setting_value FROM Settings WHERE Setting_id = 1")
            .scalar()
            .asText();
    }
    std::vector<std::string> Routines() {
        // Only the server engine reports a step for its stored functions, and it comes first in
        // the list.
        if (engine() == db::Engine::File) return {};
        return {"routines"};
    }
    static std::vector<std::string> Join(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_P(Upgrade, TheVersionDecidesTheSteps) {
    // The parts are compared as numbers: as text, 4.0.10 would sort before 4.0.2 and run the
    // oldest steps, yet it runs none of the three groups. A version above 4.0.12, such as 4.1.0,
    // counts as current and is not lowered. A text that is not three plain numbers is reported as
    // bad and kept, even if only a leading space is wrong.
    struct Case {
        std::optional<std::string> version;
        Outcome outcome;
        bool oldest, later, marks;  // which groups of steps run
        std::string after;          // the version then stored
    } cases[] = {
        {"4.0.2", Outcome::Upgraded, true, true, true, "4.0.12"},
        {"4.0.0", Outcome::Upgraded, true, true, true, "4.0.12"},
        {"4.0.3", Outcome::Upgraded, false, true, true, "4.0.12"},
        {"4.0.4", Outcome::Upgraded, false, true, true, "4.0.12"},
        {"4.0.5", Outcome::Upgraded, false, false, true, "4.0.12"},
        {"4.0.8", Outcome::Upgraded, false, false, true, "4.0.12"},
        {"4.0.9", Outcome::Upgraded, false, false, true, "4.0.12"},
        {"3.9.9", Outcome::Upgraded, false, false, false, "4.0.12"},
        {"4.0.10", Outcome::Upgraded, false, false, false, "4.0.12"},
        {"4.0.11", Outcome::Upgraded, false, false, false, "4.0.12"},
        {"4.0.12", Outcome::Current, false, false, false, "4.0.12"},
        {"4.1.0", Outcome::Current, false, false, false, "4.1.0"},
        {std::nullopt, Outcome::Recorded, false, false, false, "4.0.12"},
        {"4.0", Outcome::BadVersion, false, false, false, "4.0"},
        {"4.0.2.1", Outcome::BadVersion, false, false, false, "4.0.2.1"},
        {"4.x.2", Outcome::BadVersion, false, false, false, "4.x.2"},
        {" 4.0.2", Outcome::BadVersion, false, false, false, " 4.0.2"},
        {"4.0.-1", Outcome::BadVersion, false, false, false, "4.0.-1"},
        {"4..2", Outcome::BadVersion, false, false, false, "4..2"},
    };
    for (const auto& c : cases) {
        const std::string label = c.version.value_or("(no row)");
        scratch_ = std::make_unique<test::ScratchDatabase>(engine());
        conn_ = scratch_->connect();
        MakeOldest(c.version);
        auto shapeBefore = Shape(conn());
        auto rowsBefore = test::Snapshot(conn());

        auto report = UpgradeSchema(conn());

        EXPECT_EQ(report.outcome, c.outcome) << label;
        std::vector<std::string> expected;
        // Builds the list in the order of the run. For 4.0.4 on the server that is routines, the
        // six later steps, Key_Marks and Vouchers_Key_5, nine in all; the file engine has eight.
        if (c.outcome == Outcome::Upgraded) expected = Routines();
        if (c.oldest) expected = Join(expected, kOldestSteps);
        if (c.later) expected = Join(expected, kLaterSteps);
        if (c.marks) expected = Join(expected, kMarkSteps);
        // Each case expected to upgrade has a version, so it may be dereferenced. 3.9.9 does not
        // start with "4." and gets no index step: on the file engine its list is empty although
        // the outcome is Upgraded.
        if (c.outcome == Outcome::Upgraded && c.version->rfind("4.", 0) == 0) {
            expected.push_back("Vouchers_Key_5");
        }
        EXPECT_EQ(report.stepsRun, expected) << label;
        EXPECT_EQ(Version(), c.after) << label;
        if (c.outcome != Outcome::Upgraded) {
            EXPECT_EQ(Shape(conn()), shapeBefore) << label;
            auto rows = test::Snapshot(conn());
            // The Recorded case adds the version row, so this table is left out on both sides;
            // Version() above has checked that row.
            rows.erase("settings");
            rowsBefore.erase("settings");
            EXPECT_EQ(rows, rowsBefore) << label;
        }
    }
}

TEST_P(Upgrade, FromTheOldestVersionTheDatabaseMatchesANewOne) {
    MakeOldest("4.0.2");
    EXPECT_TRUE(SchemaUpgradeDue(conn()));
    UpgradeSchema(conn());
    EXPECT_FALSE(SchemaUpgradeDue(conn()));

    test::ScratchDatabase fresh(engine());
    auto model = fresh.connect();
    schema::CreateSchema(*model);
    auto shape = Shape(conn()), modelShape = Shape(*model);
    // Added columns come last; the order of columns is not part of the shape.
    for (auto* s : {&shape, &modelShape}) {
        for (auto& [t, cols] : *s) std::sort(cols.begin(), cols.end());
    }
    EXPECT_EQ(shape, modelShape);
    // Only the lookup tables are compared by content. The settings are bound to differ, as the
    // upgraded database has a version row and the bare schema has none.
    const std::vector<std::string> lookups{"lstatus", "lvtype"};
    EXPECT_EQ(test::Snapshot(conn(), lookups), test::Snapshot(*model, lookups));
}

TEST_P(Upgrade, WhatExistsAlreadyCountsAsDone) {
    MakeOldest("4.0.2");
    {
        // Puts in place a table, a column and a lookup row that three separate steps would add, so
        // each kind of check for existing work is exercised.
        db::Transaction tx(conn());
        for (const auto& s :
             schema::TableCreationStatements(*schema::FindTable("Company"), engine())) {
            conn().execute(s);
        }
        conn().execute("ALTER TABLE Vehicles ADD COLUMN Is_VForm SMALLINT DEFAULT 0");
        conn().execute("INSERT INTO LVType (Item_id, Name_a, Name_e) VALUES (9, 'x', 'Cheque')");
        tx.commit();
    }
    auto report = UpgradeSchema(conn());
    auto has = [&](const char* step) {
        return std::count(report.stepsRun.begin(), report.stepsRun.end(), step);
    };
    EXPECT_EQ(has("Company"), 0);
    EXPECT_EQ(has("Vehicles.Is_VForm"), 0);
    EXPECT_EQ(has("LVType(9)"), 0);
    // Finding one piece present does not end the group: the steps around it still run.
    EXPECT_EQ(has("LVType(10)"), 1);
    EXPECT_EQ(has("Cash_ledger"), 1);
    EXPECT_EQ(Version(), "4.0.12");
}

// A database of the previous version gains the text search functions lists and filters call.
// Draws written before their numbers were held over all branches may share one: the
// upgrade then leaves them and the index out rather than fail; new ones are held.
TEST_P(Upgrade, DrawNumbersAreHeldUniqueUnlessOldDrawsShareOne) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "distinct");
        scratch_ = std::make_unique<test::ScratchDatabase>(engine());
        conn_ = scratch_->connect();
        MakeOldest("4.0.11");
        // The first two rows are draws of type 9 in two branches, with numbers 1 and 1 when
        // shared, 1 and 2 when distinct. The third has number 1 under type 10, which is no clash.
        conn().execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Debits, Deleted) VALUES "
            "(1, 9, 1, 5, 0), (2, 9, ?, 5, 0), (1, 10, 1, 5, 0)",
            {shared ? 1 : 2});
        const auto report = UpgradeSchema(conn());
        EXPECT_EQ(report.stepsRun,
                  Join(Routines(), shared ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Vouchers_Key_5"}));
        // The version moves on even when the index was left out. A database at 4.0.12 counts as
        // current and runs no steps, so a later call does not try the index again.
        EXPECT_EQ(Version(), "4.0.12");
        if (shared) continue;
        EXPECT_THROW(conn().execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, "
                                    "Debits, Deleted) VALUES (3, 9, 2, 5, 0)"),
                     db::DbError);
        // Number 1 is taken under types 9 and 10, but a voucher of type 0 may still use it.
        conn().execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Credits, Deleted) VALUES "
            "(3, 0, 1, 5, 0)");
    }
}

TEST_P(Upgrade, TheLastVersionGainsTheTextSearchFunctions) {
    // Starts from the full schema, so the tables and the index are there and the server lacks only
    // the functions dropped below. Hence the routines step alone is expected, and no step on the
    // file engine.
    schema::CreateSchema(conn());
    if (engine() == db::Engine::Server) {
        conn().execute("DROP FUNCTION SortText(TEXT)");
        conn().execute("DROP FUNCTION FoldText(TEXT)");
    }
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
        "VALUES (1, 'Version', '4.0.10', 0, 0)");
    auto report = UpgradeSchema(conn());
    EXPECT_EQ(report.outcome, Outcome::Upgraded);
    EXPECT_EQ(report.stepsRun, Routines());
    const std::string name = "  Ahmad  أحمد";
    // The expected value comes from the C++ FoldText, so both have to treat outer and repeated
    // spaces, letter case and Arabic alike.
    EXPECT_EQ(conn().query("SELECT FoldText(?)", {db::Value(name)}).scalar().asText(),
              FoldText(name));
    EXPECT_EQ(Version(), "4.0.12");
}

TEST_P(Upgrade, AFailureAtAnyStepLeavesTheDatabaseAsItWas) {
    MakeOldest("4.0.2");
    auto shapeBefore = Shape(conn());
    auto rowsBefore = test::Snapshot(conn());
    auto fault = std::make_shared<test::StatementFault>();
    // The failures hit this second connection while the checks read through conn(), so what they
    // see has been committed.
    auto faulty = test::WrapConnection(scratch_->connect(), fault);
    test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other, [&] { UpgradeSchema(*faulty); },
        [&](int step) {
            EXPECT_EQ(Version(), "4.0.2") << step;
            EXPECT_EQ(Shape(conn()), shapeBefore) << step;
            EXPECT_EQ(test::Snapshot(conn()), rowsBefore) << step;
        });
    // The turns end with a pass in which no statement fails, and that one completes the upgrade.
    EXPECT_EQ(Version(), "4.0.12");
}

TEST_P(Upgrade, TwoSessionsAtOnceRunEachStepOnce) {
    MakeOldest("4.0.2");
    UpgradeReport reports[2];
    std::string errors[2];
    {
        std::vector<std::thread> sessions;
        for (int i = 0; i < 2; ++i) {
            sessions.emplace_back([&, i] {
                // An exception leaving a thread would end the whole process, so it is carried out
                // as text. Each thread writes only its own array elements, which are read after
                // the join.
                try {
                    auto own = scratch_->connect();
                    reports[i] = UpgradeSchema(*own);
                } catch (const std::exception& e) {
                    errors[i] = e.what();
                }
            });
        }
        for (auto& t : sessions) t.join();
    }
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    // A multiset keeps duplicates, so a step run by both sessions would appear twice and fail the
    // comparison. Which session comes first is open, so the outcomes are compared without order
    // too.
    std::multiset<std::string> ran;
    for (const auto& r : reports) ran.insert(r.stepsRun.begin(), r.stepsRun.end());
    auto all = Join(Join(Join(Join(Routines(), kOldestSteps), kLaterSteps), kMarkSteps),
                    {"Vouchers_Key_5"});
    EXPECT_EQ(ran, std::multiset<std::string>(all.begin(), all.end()));
    std::multiset<Outcome> outcomes{reports[0].outcome, reports[1].outcome};
    EXPECT_EQ(outcomes, (std::multiset<Outcome>{Outcome::Upgraded, Outcome::Current}));
    EXPECT_EQ(Version(), "4.0.12");
}

TEST_P(Upgrade, LegacyPasswordsAreHashedOnce) {
    schema::CreateSchema(conn());
    const std::string hashed = crypto::HashPassword("already-hashed");
    // The stored values are null, two in the old letter encoding, a finished hash and an empty
    // text. Only the two encoded ones may change; a hash hashed again would no longer accept its
    // password.
    struct User {
        int id;
        db::Value stored;
        std::string plain;  // what verifies afterwards; empty: the value stays as it was
    } users[] = {
        {1, db::Value(), ""},
        {2, library::EncodeLetters("s3cret!"), "s3cret!"},
        {3, library::EncodeLetters("كلمة السر"), "كلمة السر"},
        {4, hashed, ""},
        {5, std::string(), ""},
    };
    for (const auto& u : users) {
        conn().execute("INSERT INTO secUsers (User_id, User_name, User_pass) VALUES (?, ?, ?)",
                       {u.id, "u" + std::to_string(u.id), u.stored});
    }
    // The version is already the current one, so no schema step is due and the old passwords alone
    // make SchemaUpgradeDue true.
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'Version', ?)",
        {schema::kSchemaVersion});
    ASSERT_TRUE(SchemaUpgradeDue(conn()));

    auto report = UpgradeSchema(conn());
    EXPECT_EQ(report.outcome, Outcome::Current);
    EXPECT_EQ(report.passwordsRehashed, 2);
    for (const auto& u : users) {
        auto now =
            conn().query("SELECT User_pass FROM secUsers WHERE User_id = ?", {u.id}).scalar();
        if (u.plain.empty()) {
            EXPECT_EQ(now, u.stored) << u.id;
        } else {
            EXPECT_TRUE(crypto::IsPasswordHash(now.asText())) << u.id;
            EXPECT_TRUE(crypto::VerifyPassword(now.asText(), u.plain)) << u.id;
        }
    }
    EXPECT_FALSE(SchemaUpgradeDue(conn()));
    // A second run must recognise the hashes the first one wrote, or it would hash them again and
    // lock the users out.
    EXPECT_EQ(UpgradeSchema(conn()).passwordsRehashed, 0);
}

TEST_P(Upgrade, OnlyADatabaseWithTheSystemsTablesCountsAsOne) {
    EXPECT_FALSE(HoldsApplicationTables(conn()));
    // The two names are right but the other tables are missing, so this is still not taken for the
    // application's database.
    conn().execute("CREATE TABLE Settings (Setting_id INTEGER)");
    conn().execute("CREATE TABLE secUsers (User_id INTEGER)");
    EXPECT_FALSE(HoldsApplicationTables(conn()));
    test::ScratchDatabase full(engine());
    auto c = full.connect();
    schema::CreateSchema(*c);
    EXPECT_TRUE(HoldsApplicationTables(*c));
}

VELMORA_ON_BOTH_ENGINES(Upgrade);

// The session's upgrade: its messages, and the connection's cached settings afterwards.
class SessionUpgrade : public test::BothEngines {
  protected:
    // The text of the error box waiting on the page, answered.
    static std::string Told(http::HeadlessDriver& page) {
        // With no box open a fixed text is returned, so the caller's check fails with a readable
        // message instead of reading an empty optional.
        auto dialog = page.Dialog();
        if (!dialog) return "(no message)";
        std::string text = (*dialog)["text"];
        page.Answer("ok");
        return text;
    }
};

TEST_P(SessionUpgrade, TellsABadVersionAndUpgradesAnOldDatabase) {
    schema::CreateSchema(conn());
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'Version', ?)",
        {"4.0.x"});
    struct Case {
        test::Language language;
        const char* fragment;
    } cases[] = {{test::English, "is not valid"}, {test::Arabic, "غير صحيح"}};
    // A bad version changes nothing in the database, so both languages can use the same one.
    for (const auto& c : cases) {
        test::ModuleHarness h;
        h.database = info();
        auto page = h.Page(c.language);
        bool result = true;
        h.Run(*page, [&] { result = UpgradeDatabase(UniMainModule()); });
        std::string told = Told(*page);
        EXPECT_FALSE(result);
        EXPECT_NE(told.find(c.fragment), std::string::npos) << told;
        EXPECT_NE(told.find("4.0.x"), std::string::npos) << told;
    }

    conn().execute("UPDATE Settings SET Setting_value = '4.0.4' WHERE Setting_id = 1");
    test::ModuleHarness h;
    h.database = info();
    auto page = h.Page();
    std::string cached;
    h.Run(*page, [&] {
        auto& m = UniMainModule();
        m.Conn.ReadSetting(1, db::Value("")).asText();  // the connection now holds the rows
        EXPECT_TRUE(UpgradeDatabase(m));
        // If the upgrade left the connection's cached rows in place, this second read would still
        // give 4.0.4.
        cached = m.Conn.ReadSetting(1, db::Value("")).asText();
        // No upgrade form may be left in the session once the call has returned.
        EXPECT_EQ(m.Session().FindForm<TDBUpgrade>(), nullptr);
    });
    EXPECT_FALSE(page->Dialog().has_value());
    EXPECT_EQ(cached, "4.0.12");
    EXPECT_FALSE(conn().tableColumns("Cash_ledger").empty());
}

TEST_P(SessionUpgrade, AFailedUpgradeIsToldAndLogged) {
    schema::CreateSchema(conn());
    // The steps for 4.0.4 would bring this table back; its absence at the end shows that nothing
    // of the failed run was kept.
    conn().execute("DROP TABLE Cash_ledger");
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'Version', ?)",
        {"4.0.4"});
    test::ModuleHarness h;
    h.database = info();
    h.Faults();
    auto page = h.Page(test::Arabic);
    bool result = true;
    h.Run(*page, [&] {
        // Set right before the call, so the fourth statement from here fails and not one from
        // opening the page.
        h.Faults().FailAt(4);
        result = UpgradeDatabase(UniMainModule());
    });
    std::string told = Told(*page);
    EXPECT_FALSE(result);
    EXPECT_NE(told.find("تعذر تحديث قاعدة البيانات"), std::string::npos) << told;
    EXPECT_NE(h.AppLog().find("UpgradeDatabase(4.0.4)"), std::string::npos) << h.AppLog();
    // Read through the test's own connection, so it shows what was committed: the old version
    // stays, and the upgrade is still due.
    EXPECT_EQ(
        conn().query("SELECT Setting_value FROM Settings WHERE Setting_id = 1").scalar().asText(),
        "4.0.4");
    EXPECT_TRUE(conn().tableColumns("Cash_ledger").empty());
}

VELMORA_ON_BOTH_ENGINES(SessionUpgrade);

}  // namespace
}  // namespace velmora::core
