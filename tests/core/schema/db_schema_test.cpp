/*
 * Checks the database schema at three levels: the script text built from the table model, a
 * database created from it on each engine, and the two engines' own catalogues set side by side.
 * The text tests need no database. The engine tests start from a scratch database, create the
 * schema, then write through plain SQL and read back, so that limits, defaults, keys and seed rows
 * are proved by the engine and not by the model. The parity test reads both catalogues into one
 * common form and compares them. Names are compared in lower case throughout, because unquoted
 * names may come back in a different case from each engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/schema/DbSchema.h"
#include "platform/crypto/Secrets.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::core::schema;
using db::DbError;
using db::Money;
using db::Params;
using db::Value;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Arabic letters count as one character each, whatever their bytes.
std::string Repeat(const std::string& piece, int times) {
    // Whole pieces are appended, so a letter of several bytes is never split. Repeat("ب", 50)
    // gives 50 characters in 100 bytes, and zero times gives an empty string.
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// ---- the script text, without a database ----

TEST(SchemaScript, RunnerSplitsTheScriptBackIntoItsStatements) {
    // A round trip: the script is joined from the statements and split again. A statement cut in
    // the middle, or glued to its neighbour, changes the list and fails the comparison.
    for (auto engine : {db::Engine::File, db::Engine::Server}) {
        auto expected = CreationStatements(engine);
        auto routines = RoutineStatements(engine);
        // Vector equality depends on order, so this also fixes that the routines follow the tables
        // in the script.
        expected.insert(expected.end(), routines.begin(), routines.end());
        EXPECT_EQ(ScriptStatements(ReadSQL(engine)), expected) << db::engineName(engine);
        EXPECT_EQ(ReadSQL(engine, false), ReadSQL(engine, true));
    }
    // The file engine gets no routines from the script, although the same function names are
    // called on it in the function tests. There they have to be supplied by something other than
    // these statements.
    EXPECT_TRUE(RoutineStatements(db::Engine::File).empty());
    EXPECT_EQ(RoutineStatements(db::Engine::Server).size(), 6u);
}

// The search covers the whole text of a statement, seed values included, so a bracket or a double
// quote inside a literal would fail here as well as a quoted name.
TEST(SchemaScript, OneDialectWithUnquotedNames) {
    for (auto engine : {db::Engine::File, db::Engine::Server}) {
        for (const auto& s : CreationStatements(engine)) {
            EXPECT_EQ(s.find_first_of("[]\""), std::string::npos) << s;
        }
    }
}

TEST(SchemaScript, KeysAndIndexesNameColumnsOfTheirTable) {
    // Declared outside the table loop on purpose: index names share one namespace across the
    // tables of a schema, so two tables may not use the same index name.
    std::set<std::string> indexNames;
    for (const auto& t : Tables()) {
        // Built anew for each table, as it captures the current one. Case is ignored because the
        // names are written unquoted, where Branch_id and Branch_ID are the same column.
        auto has = [&](const std::string& name) {
            return std::any_of(t.columns.begin(), t.columns.end(),
                               [&](const ColumnDef& c) { return Lower(c.name) == Lower(name); });
        };
        ASSERT_FALSE(t.key.empty()) << t.name;
        for (const auto& k : t.key) EXPECT_TRUE(has(k)) << t.name << "." << k;
        for (const auto& ix : t.indexes) {
            // The second member of insert's result is false when the name was already in the set,
            // which is how a duplicate shows.
            EXPECT_TRUE(indexNames.insert(Lower(ix.name)).second) << ix.name;
            for (const auto& c : ix.columns) EXPECT_TRUE(has(c)) << ix.name << "." << c;
        }
        for (const auto& c : t.columns) {
            // A length matters for VarChar alone. Other types may leave the size at its default,
            // as the probe columns further down do.
            if (c.type == ColType::VarChar) {
                EXPECT_GT(c.size, 0) << t.name << "." << c.name;
            }
        }
    }
}

TEST(SchemaScript, NationalityNamesAreWrittenAsUsersTypeThem) {
    // Tashkeel and tatweel in UTF-8: D9 8B .. D9 92, D9 80.
    for (const auto& r : LNationalRows()) {
        // Both names are checked because some rows carry Arabic text in the second one too, such
        // as item 245. The rule is for nationalities: the payment method "نقداً" keeps its
        // tashkeel.
        for (std::string_view name : {r.Name_a, r.Name_e}) {
            // Written as i + 1 < size so that an empty name runs no step; size() - 1 would wrap
            // round to a huge unsigned number.
            for (std::size_t i = 0; i + 1 < name.size(); ++i) {
                // Moving byte by byte cannot give a false match, since D9 is a lead byte in UTF-8
                // and cannot occur as the second byte of a letter. The pair D9 80 is caught, while
                // D9 84, the letter lam, passes.
                auto b0 = static_cast<unsigned char>(name[i]);
                auto b1 = static_cast<unsigned char>(name[i + 1]);
                EXPECT_FALSE(b0 == 0xD9 && ((b1 >= 0x8B && b1 <= 0x92) || b1 == 0x80))
                    << r.Item_id << " " << name;
            }
        }
    }
}

// ---- the created database, on each engine ----

class SchemaTest : public test::BothEngines {
  protected:
    // A skip raised in the base SetUp returns from that function alone, so this one goes on
    // running and has to test for the connection itself before using it.
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        CreateSchema(conn());
    }
    // A table name cannot be bound as a parameter, so it is joined into the text. Pass names from
    // the catalogue or literals of the test.
    std::int64_t Count(const std::string& table) {
        return conn().query("SELECT COUNT(*) FROM " + table).scalar().asInt();
    }
    // Accepts a DbError of any kind. Tests that care which kind was raised catch the error
    // themselves.
    void ExpectRefused(const std::string& sql, const Params& params) {
        EXPECT_THROW(conn().execute(sql, params), DbError) << sql;
    }
};

TEST_P(SchemaTest, CreatesEveryTableWithItsSeedRows) {
    auto names = conn().tableNames();
    EXPECT_EQ(names.size(), 43u);
    // Lists the tables that start with rows; a table not named here must be empty. The keys are in
    // lower case to match Lower(name), so a new entry has to be written that way too.
    const std::map<std::string, int> seeded = {
        {"lmonth", 12},   {"lidtype", 9}, {"lvtype", 7},       {"lpaymethod", 3},
        {"lrenttype", 2}, {"lsptype", 4}, {"lvehicletype", 2}, {"lfueltype", 2},
        {"ljob", 6},      {"lmemo", 3},   {"lrepair", 2},      {"lccard", 2},
        {"lcond", 4},     {"lstatus", 6}, {"lratetype", 3},    {"lnational", 184}};
    std::int64_t total = 0;
    for (const auto& name : names) {
        // The reverse direction: a table found in the database must be known to the model. It
        // stops the test, as the counts below would mean little otherwise.
        ASSERT_NE(FindTable(name), nullptr) << name;
        auto it = seeded.find(Lower(name));
        std::int64_t n = Count(name);
        EXPECT_EQ(n, it == seeded.end() ? 0 : it->second) << name;
        total += n;
    }
    // The sum of the map above: 67 rows in the fifteen small lists and 184 nationalities. The loop
    // visits tables that exist, so this total is what notices a seeded table that was never
    // created.
    EXPECT_EQ(total, 251);
}

TEST_P(SchemaTest, SeedRowsReadBackByteForByte) {
    struct Case {
        const char* table;
        int id;
        const char* nameA;
        const char* nameE;
    };
    // Picked to cover an id of 0, gaps in the numbering, names with spaces and an ampersand, and
    // rows whose two names are the same Arabic text.
    const Case cases[] = {
        {"LVType", 10, "سحب كارت إئتمان", "Credit Card Draw"},
        {"LPayMethod", 0, "نقداً", "Cash"},
        {"LStatus", 5, "تحركات", "Movement"},
        {"LRentType", 1, "ضمان", "CS"},
        {"LMonth", 12, "ديسمبر", "December"},
        {"LIdType", 4, "اقامة", "Residence permit"},
        {"LNational", 245, "غينيا بيساو", "غينيا بيساو"},
        {"LNational", 18096, "تريندا وتوباجو", "تريندا وتوباجو"},
        {"LNational", 262, "ري يونيون", "Reunion"},
        {"LNational", 1242, "جزر البهاما", "Bahamas"},
        {"LNational", 46, "السويد", "Sweeden"},
        {"LNational", 966, "السعودية", "Saudi Arabia"},
        {"LNational", 1, "كندا و الولايات المتحدة", "Canada & USA"},
        {"LNational", 971, "الإمارات العربية المتحدة", "UAE"},
        {"LNational", 381, "صربيا", "Serbia"},
    };
    for (const auto& c : cases) {
        auto r = conn().query(
            std::string("SELECT Name_a, Name_e FROM ") + c.table + " WHERE Item_id = ?", {c.id});
        // Must stop the test when it fails, because the next lines index the first row.
        ASSERT_EQ(r.size(), 1u) << c.table << " " << c.id;
        EXPECT_EQ(r.rows[0][0].asText(), c.nameA) << c.table << " " << c.id;
        EXPECT_EQ(r.rows[0][1].asText(), c.nameE) << c.table << " " << c.id;
    }
    // Every seeded row comes back exactly as written, through the engine's literals.
    for (const auto& t : Tables()) {
        // Skipped before the query, since a table without seed rows need not have the three
        // columns it selects.
        if (t.seed.empty()) continue;
        auto r =
            conn().query("SELECT Item_id, Name_a, Name_e FROM " + t.name + " ORDER BY Item_id");
        // A copy, so that sorting leaves the model's own order alone. Rows are paired by position
        // below, which works once both sides are ordered by Item_id.
        auto seed = t.seed;
        std::sort(seed.begin(), seed.end(),
                  [](const LookupRow& a, const LookupRow& b) { return a.Item_id < b.Item_id; });
        ASSERT_EQ(r.size(), seed.size()) << t.name;
        for (std::size_t i = 0; i < seed.size(); ++i) {
            EXPECT_EQ(r.rows[i][0].asInt(), seed[i].Item_id) << t.name;
            EXPECT_EQ(r.rows[i][1].asText(), seed[i].Name_a) << t.name;
            EXPECT_EQ(r.rows[i][2].asText(), seed[i].Name_e) << t.name;
        }
    }
}

TEST_P(SchemaTest, MoneyKeepsFourDecimalsExactly) {
    const char* insert = "INSERT INTO Contracts (Branch_id, Contract_id, Paid) VALUES (1, ?, ?)";
    // One unit of the fourth decimal is one tick, so 0.0001 must come back as fromTicks(1). The
    // negative value next to it needs thirteen digits in all, enough to show rounding in a
    // narrower type.
    conn().execute(insert, {1, Money::parseOrThrow("0.0001")});
    conn().execute(insert, {2, Money::parseOrThrow("-123456789.1235")});
    auto r = conn().query("SELECT Paid FROM Contracts ORDER BY Contract_id");
    ASSERT_EQ(r.size(), 2u);
    // The column has to announce itself as money, not merely hold a number that converts to it.
    EXPECT_EQ(r.columns[0].type, db::ValueType::Money);
    EXPECT_EQ(r.rows[0][0].asMoney(), Money::fromTicks(1));
    EXPECT_EQ(r.rows[1][0].asMoney(), Money::parseOrThrow("-123456789.1235"));

    // One transaction for the ten thousand inserts, as a commit for each row would make the test
    // slow.
    db::Transaction tx(conn());
    for (int i = 1; i <= 10000; ++i) {
        conn().execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Credits) "
            "VALUES (1, 0, ?, ?)",
            {i, Money::parseOrThrow("0.1")});
    }
    tx.commit();
    // Each 0.1 is 1000 ticks, so the sum is 10,000,000 ticks, exactly 1000. Added up as binary
    // fractions, 0.1 would drift away from the whole number.
    EXPECT_EQ(conn().query("SELECT SUM(Credits) FROM Vouchers").scalar().asMoney(),
              Money::fromInt(1000));
}

TEST_P(SchemaTest, ColumnsRefuseWhatTheirTypeCannotHold) {
    // Fifty letters take 100 bytes here, so a limit counted in bytes would wrongly refuse the row
    // that follows.
    const std::string fifty = Repeat("ب", 50);
    // Accepted at the limits; lengths count characters, not bytes.
    conn().execute(
        "INSERT INTO Branches (Branch_id, Name_a, Name_e, Is_active) VALUES (?, ?, ?, ?)",
        {1, fifty, "B", 1});
    // This row is also the ground for later cases: the updates of user 1 act on it, and the
    // duplicate key and duplicate name clash with it.
    conn().execute("INSERT INTO secUsers (User_id, User_name, Expires) VALUES (?, ?, ?)",
                   {1, "admin", 255});

    using K = DbError::Kind;
    struct Case {
        const char* why;
        const char* sql;
        Params params;
        K kind;
    };
    // Each case breaks one rule. The NULL keys deserve their own cases because SQLite by itself
    // fills in a number for a NULL integer primary key and lets NULL into other primary keys.
    // Duplicates must be reported as UniqueViolation, apart from the other refusals.
    const Case refused[] = {
        {"text over its length",
         "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (?, ?, ?)",
         {2, fifty + "ب", "B"},
         K::ConstraintViolation},
        {"plate over 10",
         "INSERT INTO Vehicles (Vehicle_id) VALUES (?)",
         {"12345678901"},
         K::ConstraintViolation},
        {"flag of 2",
         "INSERT INTO Branches (Branch_id, Name_a, Name_e, Is_active) VALUES (?, ?, ?, ?)",
         {3, "a", "b", 2},
         K::ConstraintViolation},
        {"flag of -1",
         "UPDATE Branches SET Is_active = ? WHERE Branch_id = 1",
         {-1},
         K::ConstraintViolation},
        {"tinyint over 255",
         "UPDATE secUsers SET Expires = ? WHERE User_id = 1",
         {256},
         K::ConstraintViolation},
        {"tinyint below 0",
         "UPDATE secUsers SET Expired = ? WHERE User_id = 1",
         {-1},
         K::ConstraintViolation},
        {"NULL single key",
         "INSERT INTO secUsers (User_id, User_name) VALUES (?, ?)",
         {nullptr, "x"},
         K::ConstraintViolation},
        {"NULL list key",
         "INSERT INTO List_Names (List_Id, Name_a) VALUES (?, ?)",
         {nullptr, "x"},
         K::ConstraintViolation},
        {"NULL key part",
         "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id) VALUES (?, ?, ?)",
         {1, 0, nullptr},
         K::ConstraintViolation},
        {"NULL scope of a setting",
         "INSERT INTO Settings (Setting_id, Setting_name, Dept_ID) VALUES (?, ?, ?)",
         {7, "x", nullptr},
         K::ConstraintViolation},
        {"missing NOT NULL name",
         "INSERT INTO LMaker (Item_id, Name_e) VALUES (?, ?)",
         {1, "x"},
         K::ConstraintViolation},
        {"duplicate key",
         "INSERT INTO secUsers (User_id, User_name) VALUES (?, ?)",
         {1, "other"},
         K::UniqueViolation},
        {"duplicate user name",
         "INSERT INTO secUsers (User_id, User_name) VALUES (?, ?)",
         {2, "admin"},
         K::UniqueViolation},
    };
    for (const auto& c : refused) {
        // Caught by hand rather than with EXPECT_THROW, because the kind of the error is part of
        // what is checked. An accepted statement is recorded as a failure and the remaining cases
        // still run.
        try {
            conn().execute(c.sql, c.params);
            ADD_FAILURE() << "accepted: " << c.why;
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.why << ": " << e.what();
        }
    }
    // The refusals must leave nothing behind: the branch and the user accepted at the start are
    // still the single rows, and the flag is still 1.
    EXPECT_EQ(Count("Branches"), 1);
    EXPECT_EQ(conn().query("SELECT Is_active FROM Branches").scalar().asInt(), 1);
    EXPECT_EQ(Count("secUsers"), 1);
}

// Each column type of the model, one value at a time: both engines take or refuse it alike,
// and a refusal is a constraint violation on both.
TEST_P(SchemaTest, BothEnginesTakeExactlyTheSameValues) {
    // One nullable column for each type, so that a case can fill one and leave the rest out. The
    // text column holds five characters.
    const std::vector<ColumnDef> columns = {
        {"I", ColType::Integer}, {"S", ColType::Smallint}, {"T", ColType::Tinyint},
        {"B", ColType::BigInt},  {"M", ColType::Money},    {"V", ColType::VarChar, 5},
        {"F", ColType::Bit},     {"X", ColType::Text},
    };
    // The column definitions come from ColumnSql, the model's own generator, so any checks it
    // writes for an engine are the ones being probed.
    std::string ddl = "CREATE TABLE Probe (Id INT NOT NULL PRIMARY KEY";
    for (const auto& c : columns) ddl += ", " + ColumnSql(c, engine());
    conn().execute(ddl + ")");

    struct Case {
        const char* column;
        Value value;
        bool accepted;
    };
    // Values sit on both sides of each limit. An integer column takes "12" and 12.0 but refuses
    // 12.5 instead of rounding it, and takes no empty text. Money takes whole amounts up to
    // fifteen digits. The number 12345 fits the five-character column, 123456 does not.
    const Case cases[] = {
        {"I", 2147483647, true},
        {"I", -2147483648LL, true},
        {"I", 2147483648LL, false},
        {"I", -2147483649LL, false},
        {"I", 9999999999LL, false},
        {"I", "12", true},
        {"I", "abc", false},
        {"I", "", false},
        {"I", 12.0, true},
        {"I", 12.5, false},
        {"I", Money::fromInt(12), true},
        {"I", Money::parseOrThrow("12.5"), false},
        {"S", 32767, true},
        {"S", -32768, true},
        {"S", 32768, false},
        {"S", 40000, false},
        {"S", -32769, false},
        {"S", "abc", false},
        {"S", 1.5, false},
        {"T", 255, true},
        {"T", 256, false},
        {"T", "x", false},
        {"B", 9999999999LL, true},
        {"B", INT64_MAX, true},
        {"B", "abc", false},
        {"B", 1.5, false},
        {"B", 1e20, false},
        {"M", Money::parseOrThrow("12.5"), true},
        {"M", "12.5", true},
        {"M", 999999999999999LL, true},
        {"M", 1000000000000000LL, false},
        {"M", -1000000000000000LL, false},
        {"M", "abc", false},
        {"V", "abcde", true},
        {"V", "abcdef", false},
        {"V", 12345, true},
        {"V", 123456, false},
        {"F", 1, true},
        {"F", "0", true},
        {"F", 2, false},
        {"F", "abc", false},
        {"X", "any length of text", true},
    };
    // Counts up before each insert, so every attempt has a fresh key, even after a refusal. Each
    // case uses two: the first for the insert, the second for the blank row that is then updated.
    int id = 0;
    for (const auto& c : cases) {
        std::string what = std::string(c.column) + " = " + c.value.asText();
        bool accepted = true;
        try {
            conn().execute("INSERT INTO Probe (Id, " + std::string(c.column) + ") VALUES (?, ?)",
                           {++id, c.value});
        } catch (const DbError& e) {
            accepted = false;
            // The kind is checked for the insert; for the update below, being taken or refused is
            // enough.
            EXPECT_EQ(e.kind(), DbError::Kind::ConstraintViolation) << what << ": " << e.what();
        }
        EXPECT_EQ(accepted, c.accepted) << what;
        // An update is held to the same rules as an insert.
        conn().execute("INSERT INTO Probe (Id) VALUES (?)", {++id});
        bool updated = true;
        try {
            // Here id still names the blank row inserted just above, so the update always has one
            // row to act on.
            conn().execute("UPDATE Probe SET " + std::string(c.column) + " = ? WHERE Id = ?",
                           {c.value, id});
        } catch (const DbError&) {
            updated = false;
        }
        EXPECT_EQ(updated, c.accepted) << "update " << what;
    }
    // What was taken reads back as the type of its column.
    auto r = conn().query("SELECT I, M FROM Probe WHERE I = 12 OR M = 12.5 ORDER BY Id");
    // Ten rows match: three cases store I = 12 and two store M = 12.5, each once by insert and
    // once by update. The money rows have a NULL in I, which is why the loop tests for it.
    ASSERT_FALSE(r.empty());
    for (const auto& row : r.rows) {
        if (!row[0].isNull()) {
            EXPECT_EQ(row[0].type(), db::ValueType::Integer);
        }
    }
}

TEST_P(SchemaTest, WidenedColumnsHoldWhatRealUseNeeds) {
    // A real hash rather than a made-up string, so the test fails if the hash ever outgrows its
    // column.
    const std::string hash = crypto::HashPassword("a long pass phrase");
    const std::string sealed(512, 'S');
    conn().execute("INSERT INTO secUsers (User_id, User_name, User_pass) VALUES (?, ?, ?)",
                   {1, "u", hash});
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (?, ?, ?)",
        {121, "Mail_SenderPassword", sealed});
    // 512 characters fit and one more is refused, which pins the limit exactly.
    ExpectRefused("UPDATE Settings SET Setting_value = ? WHERE Setting_id = 121", {sealed + "S"});
    // 70000 does not fit in 16 bits and 123456789012 does not fit in 32, so a column narrowed to
    // either would refuse this row. The same kind of values follow for the other tables.
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Cust_id) VALUES "
        "(1, 0, ?, ?)",
        {70000, 123456789012LL});
    conn().execute("INSERT INTO Car_Movements_List (Branch_id, Trans_id, Used_km) VALUES (1, ?, ?)",
                   {40000, 250000});
    conn().execute(
        "INSERT INTO Contracts (Branch_id, Contract_id, Used_km, Extra_Km, Extra_days, "
        "Cust_id) VALUES (1, 1, ?, ?, ?, ?)",
        {150000, 90000, 40000, 123456789012LL});
    conn().execute(
        "INSERT INTO Change_rent (Branch_id, Contract_id, Trans_id, Used_km) VALUES "
        "(1, 1, 1, ?)",
        {150000});
    conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, ?)", {40000});
    conn().execute("INSERT INTO Vehicles (Vehicle_id, Plat_NoPart2) VALUES (?, ?)",
                   {"9999ABC", 9999});
    conn().execute("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id) VALUES (?, 2024, 1)",
                   {123456789012LL});

    EXPECT_EQ(conn().query("SELECT User_pass FROM secUsers").scalar().asText(), hash);
    EXPECT_EQ(conn().query("SELECT Setting_value FROM Settings").scalar().asText(), sealed);
    auto v = conn().query("SELECT Trans_id, Cust_id FROM Vouchers");
    EXPECT_EQ(v.rows[0][0].asInt(), 70000);
    // A number this large must still arrive as an integer and not as text or a fraction.
    EXPECT_EQ(v.rows[0][1].type(), db::ValueType::Integer);
    EXPECT_EQ(v.rows[0][1].asInt(), 123456789012LL);
    auto c = conn().query("SELECT Used_km, Extra_Km, Extra_days, Cust_id FROM Contracts");
    EXPECT_EQ(c.rows[0][0].asInt(), 150000);
    EXPECT_EQ(c.rows[0][3].asInt(), 123456789012LL);
    EXPECT_EQ(conn().query("SELECT Plat_NoPart2 FROM Vehicles").scalar().type(),
              db::ValueType::Integer);
}

TEST_P(SchemaTest, DefaultsFillWhatAnInsertLeavesOut) {
    // Names the key columns alone, so whatever else is read below was put there by the schema.
    conn().execute("INSERT INTO Contracts (Branch_id, Contract_id) VALUES (1, 1)");
    auto r =
        conn().query("SELECT Cust_id, Freq, Rate, Deleted, Check_in, Vehicle_id FROM Contracts");
    EXPECT_EQ(r.rows[0][0].asInt(), 0);
    EXPECT_EQ(r.rows[0][1].asInt(), 1);
    EXPECT_EQ(r.rows[0][2].asMoney(), Money{});
    EXPECT_EQ(r.rows[0][3].asInt(), 0);
    EXPECT_EQ(r.rows[0][4].asInt(), 0);
    // No default applies here: a contract without a vehicle holds NULL, not an empty text or a
    // zero.
    EXPECT_TRUE(r.rows[0][5].isNull());
    conn().execute("INSERT INTO secUsers (User_id, User_name) VALUES (1, 'g')");
    auto u = conn().query("SELECT Parent_id, Features, Expires FROM secUsers");
    EXPECT_EQ(u.rows[0][0].asInt(), 0);
    // Not every default is zero; a user starts with Features at 4095, as a contract starts with
    // Freq at 1.
    EXPECT_EQ(u.rows[0][1].asInt(), 4095);
    EXPECT_EQ(u.rows[0][2].asInt(), 0);
}

TEST_P(SchemaTest, SchemaVersionRowAsANewDatabaseRecordsIt) {
    // Written the way new databases record their version: row 1, unscoped.
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (?, ?, ?)",
        {1, "Version", kSchemaVersion});
    // The insert left out Dept_ID and User_ID, so finding the row under 0 and 0 shows that
    // "unscoped" is stored as zeros and not as NULL.
    auto r = conn().query(
        "SELECT Setting_value FROM Settings WHERE Setting_id = ? AND Dept_ID = ? "
        "AND User_ID = ?",
        {1, 0, 0});
    ASSERT_EQ(r.size(), 1u);
    // Spelled out beside the constant on purpose: a change of kSchemaVersion has to be made here
    // too.
    EXPECT_EQ(r.rows[0][0].asText(), "4.0.12");
    // The value differs but the key is the same, so a second version row cannot slip in.
    ExpectRefused("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (?, ?, ?)",
                  {1, "Version", "4.0.8"});
    // The same setting scoped to a branch is a row of its own.
    conn().execute("INSERT INTO Settings (Setting_id, Setting_value, Dept_ID) VALUES (1, 'x', 2)");
    EXPECT_EQ(Count("Settings"), 2);
}

TEST_P(SchemaTest, CustomerIdentityIsUniqueAcrossBranches) {
    const char* insert =
        "INSERT INTO Customers (Branch_id, Cust_id, ID_type, ID_number, License_source, "
        "License_id) VALUES (?, ?, ?, ?, ?, ?)";
    conn().execute(insert, {1, 1, 1, "1000", "Riyadh", "L1"});
    // The branch and the licence differ from the first customer, so the refusal can come only from
    // the repeated ID type and number.
    EXPECT_THROW(conn().execute(insert, {2, 1, 1, "1000", "Jeddah", "L2"}), DbError);
    // The other half: a new ID type and number, but the licence source and number of the first
    // customer.
    EXPECT_THROW(conn().execute(insert, {2, 1, 2, "2000", "Riyadh", "L1"}), DbError);
    // Accepted, since each pair counts as a whole. The number 1000 comes with another ID type, and
    // Riyadh with another licence number. Cust_id 1 may repeat because the branch differs.
    conn().execute(insert, {2, 1, 2, "1000", "Riyadh", "L2"});
    // Customers without identity papers do not clash with each other.
    conn().execute(insert, {1, 2, nullptr, nullptr, nullptr, nullptr});
    // A unique index treats NULLs as different from each other, so two rows without papers can
    // stand side by side.
    conn().execute(insert, {1, 3, nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(Count("Customers"), 4);
}

// GoogleTest runs a TEST_P suite only when it is instantiated, so each fixture of this kind needs
// a line like this.
VELMORA_ON_BOTH_ENGINES(SchemaTest);

// Adds no SetUp, unlike SchemaTest, so its tests meet a database without the schema and call
// CreateSchema themselves.
class SchemaCreationTest : public test::BothEngines {};

TEST_P(SchemaCreationTest, AFailedCreationLeavesNothing) {
    // Plants a table under a name the schema needs, so that creation fails on that statement.
    conn().execute("CREATE TABLE Vouchers (x INTEGER)");
    try {
        CreateSchema(conn());
        FAIL() << "created over an existing table";
    } catch (const DbError& e) {
        // The message names the statement that failed.
        EXPECT_NE(std::string(e.what()).find("CREATE TABLE Vouchers"), std::string::npos);
    }
    auto names = conn().tableNames();
    // The planted table alone is left, so whatever had been created before the failure was rolled
    // back.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Lower(names[0]), "vouchers");
    // The connection must be usable afterwards, not left inside the failed transaction.
    EXPECT_FALSE(conn().inTransaction());
}

TEST_P(SchemaCreationTest, RefusesToJoinAnOpenTransaction) {
    db::Transaction tx(conn());
    // A logic_error and not a DbError: the caller broke the rule, and the database refused
    // nothing. Creation needs a transaction of its own to be able to undo itself.
    EXPECT_THROW(CreateSchema(conn()), std::logic_error);
}

VELMORA_ON_BOTH_ENGINES(SchemaCreationTest);

// ---- both engines' own catalogues agree ----

namespace {

// One column as both engines can describe it. The defaulted equality compares each field, so a
// field added here takes part in the parity check at once.
struct CatalogueColumn {
    std::string name;
    bool notNull;
    db::ValueType type;
    bool operator==(const CatalogueColumn&) const = default;
};

// GoogleTest finds this by its name and argument type, and prints readable columns instead of raw
// bytes when a comparison fails.
void PrintTo(const CatalogueColumn& c, std::ostream* os) {
    *os << c.name << (c.notNull ? " not null " : " ") << db::toString(c.type);
}

struct Catalogue {
    std::map<std::string, std::vector<CatalogueColumn>> columns;
    std::map<std::string, std::map<std::string, bool>> indexes;  // name -> unique
};

// Fills the common form from either engine. Types come from the connection, while nullability and
// indexes come from each engine's catalogue, which needs a query of its own per engine.
Catalogue Read(db::Connection& conn) {
    Catalogue cat;
    const bool file = conn.engine() == db::Engine::File;
    for (const auto& table : conn.tableNames()) {
        auto typed = conn.tableColumns(table);
        // Ordered by column position, because the rows are matched by index with the typed columns
        // read above.
        db::Result nulls =
            file ? conn.query("SELECT name, \"notnull\" FROM pragma_table_info(?) ORDER BY cid",
                              {table})
                 : conn.query(
                       "SELECT column_name, CASE WHEN is_nullable = 'NO' THEN 1 ELSE 0 END "
                       "FROM information_schema.columns WHERE table_schema = "
                       "current_schema() AND table_name = ? ORDER BY ordinal_position",
                       {table});
        auto& cols = cat.columns[Lower(table)];
        EXPECT_EQ(typed.size(), nulls.size()) << table;
        // Bounded by both lists, as the size check above reports a difference without stopping.
        for (std::size_t i = 0; i < nulls.size() && i < typed.size(); ++i) {
            cols.push_back(
                {Lower(nulls.rows[i][0].asText()), nulls.rows[i][1].asInt() != 0, typed[i].type});
        }
        // Indexes behind primary keys are left out on both sides. The file query keeps those made
        // by CREATE INDEX, while the server query would also list one made for a UNIQUE
        // constraint, so unique rules have to be written as indexes to compare equal.
        db::Result ix = file ? conn.query(
                                   "SELECT name, \"unique\" FROM pragma_index_list(?) "
                                   "WHERE origin = 'c'",
                                   {table})
                             : conn.query(
                                   "SELECT i.relname, x.indisunique::int FROM pg_index x "
                                   "JOIN pg_class i ON i.oid = x.indexrelid "
                                   "JOIN pg_class t ON t.oid = x.indrelid "
                                   "WHERE t.relname = ? AND t.relnamespace = "
                                   "current_schema()::regnamespace AND NOT x.indisprimary",
                                   {table});
        for (const auto& row : ix.rows) {
            cat.indexes[Lower(table)][Lower(row[0].asText())] = row[1].asInt() != 0;
        }
    }
    return cat;
}

}  // namespace

TEST(SchemaParity, BothEnginesCatalogueTheSameSchema) {
    if (test::serverConninfo().empty()) GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    // Declared before the connections, so these are destroyed after them and no scratch database
    // goes away while in use.
    test::ScratchDatabase fileDb(db::Engine::File), serverDb(db::Engine::Server);
    auto fileConn = fileDb.connect();
    auto serverConn = serverDb.connect();
    CreateSchema(*fileConn);
    CreateSchema(*serverConn);
    Catalogue f = Read(*fileConn), s = Read(*serverConn);

    ASSERT_EQ(f.columns.size(), 43u);
    for (const auto& [table, cols] : f.columns) {
        ASSERT_TRUE(s.columns.count(table)) << table;
        EXPECT_EQ(cols, s.columns.at(table)) << table;
        // Indexing with brackets gives an empty map for a table without indexes, so two such
        // tables compare equal instead of raising an error.
        EXPECT_EQ(f.indexes[table], s.indexes[table]) << table;
    }
    // The loop walks the file engine's tables, so this count is what notices a table that exists
    // on the server alone.
    EXPECT_EQ(f.columns.size(), s.columns.size());
    // Spot checks against the catalogue itself, not the model.
    const auto& cash = f.columns.at("cash_ledger");
    // Column order is part of the schema, and the first and last names would show a shift.
    EXPECT_EQ(cash.front().name, "year_id");
    EXPECT_EQ(cash.back().name, "branch_id");
    EXPECT_TRUE(f.columns.at("settings")[3].notNull);  // Dept_ID, part of the key
    EXPECT_EQ(f.indexes.at("customers").at("customers_key_1"), true);
    EXPECT_EQ(f.indexes.at("vouchers").size(), 5u);
    EXPECT_EQ(f.indexes.at("vouchers").at("vouchers_key_5"), true);
}
