/*
 * Checks the map of table references against the schema model, then puts the questions built on it
 * to a live database. The first test walks the map with no connection. The others share a fixture
 * that creates the schema, insert rows that hold foreign keys, and ask whether a given key is in
 * use. The rows referred to need not exist, since only the referring side is searched. Two tests
 * drop a table to prove that a failed count raises an error instead of answering no.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "core/References.h"
#include "core/schema/DbSchema.h"
#include "platform/text/utf8.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

// Ignores ASCII case, so a map entry may spell a column differently from the schema and still
// match.
bool hasColumn(const schema::TableDef& t, const std::string& name) {
    for (const auto& c : t.columns) {
        if (text::EqualsIgnoreAsciiCase(c.name, name)) return true;
    }
    return false;
}

// Every reference names tables and columns of the schema model, and holds the whole key of
// the table it refers to, column for column.
TEST(References, TheMapMatchesTheSchemaModel) {
    // Pairs the referring table and its columns with the table referred to: T with columns A and B
    // gives "T:A,B,". The columns are part of the entry because one table may refer to another
    // twice, as Contracts does to Drivers through Driver_id and Driver_2.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& r : References()) {
        const auto* from = schema::FindTable(r.from);
        const auto* to = schema::FindTable(r.to);
        // Fatal, because both pointers are dereferenced below.
        ASSERT_TRUE(from && to) << r.from << " -> " << r.to;
        ASSERT_EQ(r.columns.size(), to->key.size()) << r.from << " -> " << r.to;
        std::string cols;
        for (std::size_t i = 0; i < r.columns.size(); ++i) {
            EXPECT_TRUE(hasColumn(*from, r.columns[i])) << r.from << "." << r.columns[i];
            cols += std::string(r.columns[i]) + ",";
        }
        EXPECT_TRUE(seen.insert({std::string(r.from) + ":" + cols, r.to}).second)
            << "listed twice: " << r.from << " " << cols;
    }
    // Every table that a business row names by its key is in the map as referred.
    for (const char* t : {"Branches", "secUsers", "Contracts", "Customers", "Drivers", "Vehicles",
                          "Vehicle_models", "Owners", "Sponsors", "Company", "LStatus", "LVType",
                          "LIdType", "LNational", "LMaker", "LColor", "LRepair"}) {
        // A table with no entry counts as never in use, so one that fell out of the map would let
        // its rows be deleted without an error.
        EXPECT_FALSE(ReferencesTo(t).empty()) << t;
    }
}

class ReferencesOnEngines : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this one still runs
        // and must stop before it uses the connection.
        if (!conn_) return;  // skipped
        schema::CreateSchema(conn());
    }
    std::int64_t Count(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
};

// The numbers are chosen so that a hit can be traced to its row: customer 20 stands only in the
// contract, 21 only in the voucher. Model key {2, 4} shares its maker with the vehicle's {2, 3}
// and must still miss, which shows that the whole key is compared.
TEST_P(ReferencesOnEngines, InUseOverTheMap) {
    conn().execute(
        "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Owner_id, Status_id) "
        "VALUES ('1A', 1, 2, 3, 5, 4)");
    conn().execute(
        "INSERT INTO Car_Movements_List (Branch_id, Trans_id, Vehicle_id) VALUES (7, 1, 'M1')");
    conn().execute(
        "INSERT INTO Contracts (Branch_id, Contract_id, Vehicle_id, Cust_id, Driver_id, Driver_2) "
        "VALUES (4, 10, 'C1', 20, 30, 32)");
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id, Cust_id) VALUES "
        "(4, 9, 1, 11, 21)");
    conn().execute(
        "INSERT INTO Customers (Branch_id, Cust_id, Sponsor_id, Company_id) VALUES (6, 1, 8, 3)");
    struct Case {
        const char* what;
        const char* table;
        db::Params key;
        bool used;
    };
    const Case cases[] = {
        {"model of a vehicle", "Vehicle_models", {2, 3}, true},
        {"other model of its maker", "Vehicle_models", {2, 4}, false},
        {"maker through its vehicle", "LMaker", {2}, true},
        {"owner", "Owners", {5}, true},
        {"status item", "LStatus", {4}, true},
        {"unused status item", "LStatus", {3}, false},
        {"vehicle of a movement", "Vehicles", {"M1"}, true},
        {"vehicle of a contract", "Vehicles", {"C1"}, true},
        {"vehicle nobody names", "Vehicles", {"1A"}, false},
        {"plate written as SQL", "Vehicles", {"x' OR '1'='1"}, false},
        {"branch of a movement only", "Branches", {7}, true},
        {"branch of nothing", "Branches", {8}, false},
        {"customer of a contract", "Customers", {4, 20}, true},
        {"customer of a voucher", "Customers", {4, 21}, true},
        {"same number, other branch", "Customers", {5, 20}, false},
        {"contract of a voucher", "Contracts", {4, 11}, true},
        {"driver", "Drivers", {4, 30}, true},
        {"second driver", "Drivers", {4, 32}, true},
        {"driver of another branch", "Drivers", {5, 30}, false},
        {"sponsor", "Sponsors", {8}, true},
        {"company", "Company", {3}, true},
        {"voucher type", "LVType", {9}, true},
    };
    // The plate that holds quotes must be compared as plain text. Joined into the statement, it
    // would make the condition true for any row and report a use.
    for (const auto& c : cases) EXPECT_EQ(IsReferenced(conn(), c.table, c.key), c.used) << c.what;

    const auto* hit = FindReference(conn(), "Customers", {4, 21});
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->from, "Vouchers");
    // A table nothing refers to is never in use; a name the schema lacks is a mistake.
    EXPECT_FALSE(IsReferenced(conn(), "LMemo", {1}));
    // Settings has a key of three columns, so three values are passed. The count must match the
    // key exactly: below, two values for LMemo and one for Customers both throw.
    EXPECT_FALSE(IsReferenced(conn(), "Settings", {1, 0, 0}));
    EXPECT_THROW(IsReferenced(conn(), "LMemos", {1}), std::invalid_argument);
    EXPECT_THROW(IsReferenced(conn(), "LMemo", {1, 2}), std::invalid_argument);
    EXPECT_THROW(IsReferenced(conn(), "Customers", {4}), std::invalid_argument);
}

// A count that fails answers nothing: the check throws and the delete that asked does not
// happen. A reference found before the failing table still answers.
TEST_P(ReferencesOnEngines, AFailedCountRefusesTheDelete) {
    // Only branch 1 gets a referring row. Its check stops at Branch_user, before the dropped table
    // is reached, while branch 2 has no hit and runs into the failing count. This holds only while
    // the map lists Branch_user ahead of Car_Movements_List.
    conn().execute(
        "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'a', 'a'), (2, 'b', 'b')");
    conn().execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 1)");
    conn().execute("DROP TABLE Car_Movements_List");
    // Check and delete share one transaction. Both the early return and an exception leave before
    // commit, so the transaction ends with nothing deleted.
    auto deleteBranch = [&](int branch) {
        db::Transaction tx(conn());
        if (IsReferenced(conn(), "Branches", {branch})) return false;
        conn().execute("DELETE FROM Branches WHERE Branch_id = ?", {branch});
        tx.commit();
        return true;
    };
    EXPECT_FALSE(deleteBranch(1));
    EXPECT_THROW(deleteBranch(2), db::DbError);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Branches"), 2);
}

TEST_P(ReferencesOnEngines, ContractVouchersThatCount) {
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id, Deleted) VALUES "
        "(4, 0, 1, 11, 0), (4, 0, 2, 12, 1), (5, 0, 3, 13, 0)");
    EXPECT_TRUE(ContractHasVouchers(conn(), 4, 11));
    EXPECT_FALSE(ContractHasVouchers(conn(), 4, 12));  // only a cancelled one
    EXPECT_FALSE(ContractHasVouchers(conn(), 4, 13));  // another branch's
    // With the table gone the answer must be an error, since a plain false would read as "no
    // vouchers".
    conn().execute("DROP TABLE Vouchers");
    EXPECT_THROW(ContractHasVouchers(conn(), 4, 11), db::DbError);
}

VELMORA_ON_BOTH_ENGINES(ReferencesOnEngines);

}  // namespace
}  // namespace velmora::core
