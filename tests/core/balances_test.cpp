/*
 * Checks the totals kept on contracts and customers, the cash, cheque and card balances, and the
 * texts and look-ups built on them. The fixture creates the schema, and its helpers insert rows
 * and read stored totals back through one connection; Module adds a logged-in session on the same
 * database when a test asks for it. Contract totals come from vouchers, extensions and changes,
 * and customer totals from the contracts, so a contract is always recomputed before its customer
 * here. Further tests make statements fail, post from two threads at once and roll a session's
 * scope back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/Balances.h"
#include "core/MainModule.h"
#include "core/schema/DbSchema.h"
#include "platform/http/headless_driver.h"
#include "platform/text/utf8.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::db {
// Internal linkage: found by the printer through the argument's namespace, and no clash
// with another file's.
static void PrintTo(const Money& m, std::ostream* os) {
    *os << m.toString();
}
}  // namespace velmora::db

namespace velmora::core {

// These printers sit outside the unnamed namespace below because the lookup goes through the
// namespace of the argument's type and would not find them inside it.
static void PrintTo(const ContractTotals& t, std::ostream* os) {
    *os << "{" << t.Debits.toString() << ", " << t.Credits.toString() << ", " << t.Used_km << "}";
}
static void PrintTo(const CustomerTotals& t, std::ostream* os) {
    *os << "{" << t.Debits.toString() << ", " << t.Credits.toString() << "}";
}
static void PrintTo(const DayTotals& t, std::ostream* os) {
    *os << "{" << t.Debits.toString() << ", " << t.Credits.toString() << "}";
}

namespace {

using db::Money;
using Row = std::map<std::string, db::Value>;

// Exact amounts written as text, so an expected value never passes through floating point. Text
// that is not an amount throws and fails the test.
Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Starts each test on an empty schema and tops it up with helpers. Inserts and checks go through
// conn(), while the session from Module has a connection of its own.
class BalancesTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A base SetUp that skipped or failed does not stop this one by itself, and creating the
        // schema needs the connection.
        if (IsSkipped() || HasFailure()) return;
        schema::CreateSchema(conn());
    }
    void TearDown() override {
        // The page was built on the harness's sessions, so it has to go first.
        page_.reset();
        harness_.reset();
        BothEngines::TearDown();
    }

    void Insert(const char* table, const Row& row) { test::InsertModelRow(conn(), table, row); }
    // The row is taken by value, so the branch and number can be filled in without changing the
    // caller's copy; they replace any such columns already in it.
    void Contract(int branch, std::int64_t id, Row more = {}) {
        more["Branch_id"] = branch;
        more["Contract_id"] = id;
        Insert("Contracts", more);
    }
    // A voucher numbered by its branch and type: Trans_id is taken from a counter.
    void Voucher(int branch, int type, Row more) {
        more["Branch_id"] = branch;
        more["Trans_type"] = type;
        // One counter serves all branches and types, so no two vouchers of a test share a number,
        // whatever order they are added in.
        more["Trans_id"] = ++voucherNo_;
        Insert("Vouchers", more);
    }

    // Reads the columns as stored, so a test can compare them with what a recompute returned. A
    // missing row makes at(0) throw.
    ContractTotals StoredContract(int branch, std::int64_t id) {
        auto r = conn().query(
            "SELECT Debits, Credits, Used_km FROM Contracts WHERE Branch_id = ? AND Contract_id = "
            "?",
            {branch, id});
        return {r.rows.at(0)[0].asMoney(), r.rows.at(0)[1].asMoney(), r.rows.at(0)[2].asInt()};
    }
    CustomerTotals StoredCustomer(int branch, std::int64_t id) {
        auto r = conn().query(
            "SELECT Debits, Credits FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
            {branch, id});
        return {r.rows.at(0)[0].asMoney(), r.rows.at(0)[1].asMoney()};
    }

    // The session module on this database, logged into branch 1.
    TUniMainModule& Module() {
        // Built on the first call and kept for the rest of the test, so tests without a session do
        // not pay for one. Later calls return the same module with its connection still open.
        if (!page_) {
            harness_ = std::make_unique<test::ModuleHarness>();
            page_ = std::make_unique<http::HeadlessDriver>(*harness_->sessions, "10.0.0.5");
            auto& m = static_cast<TUniMainModule&>(page_->CurrentSession().App());
            m.Conn.SetConnectionInfo(info());
            m.Conn.Open();
            // Routines that are given branch 0 use this one.
            m.BranchID = 1;
        }
        return static_cast<TUniMainModule&>(page_->CurrentSession().App());
    }

    int voucherNo_ = 0;
    std::unique_ptr<test::ModuleHarness> harness_;
    std::unique_ptr<http::HeadlessDriver> page_;
};

// ---- contract and customer totals ----

TEST_P(BalancesTest, ContractTotalsSumWhatFeedsTheContract) {
    // The rows that feed one contract, with the totals they must lead to. An empty expected means
    // that nothing is returned and the stored totals stay.
    struct Case {
        const char* what;
        Row contract;
        std::vector<std::pair<int, Row>> vouchers;  // type, columns
        std::vector<Row> extensions, changes;
        std::optional<ContractTotals> expected;  // none: left as stored
    };
    // With the extension and changes below, debits are 3 * 100 rent + 50 driver + 2 * 100
    // extension - 20 change = 530. Credits are the receipt's 400 + 30 from Disc_2 = 430, and the
    // distance is 120 + 30 = 150.
    const Row example = {{"Freq", 3}, {"Rate", 100}, {"Driver_cost", 50}, {"Disc_2", 30}};
    const std::vector<Row> exampleExtension = {{{"Freq", 2}, {"Rate", 100}}};
    const std::vector<Row> exampleChanges = {{{"Change_cost", -20}, {"Used_km", 120}},
                                             {{"Change_cost", 0}, {"Used_km", 30}}};
    // Further sums: the advices and settlements add 70 + 5 to the 530 and 15 to the 430. The extra
    // costs are 10 + 1 + 2 + 3 + 4.5 = 20.5. In the missing amounts case only the receipt's debit
    // of 5 is left. The large one is 9 * 987654321.1234 = 8888888890.1106, plus 300 *
    // 1234567890.1234 = 370370367037.02.
    std::vector<Case> cases = {
        {"rent, driver, extension, change, receipt, discount",
         example,
         {{0, {{"Credits", 400}}}},
         exampleExtension,
         exampleChanges,
         ContractTotals{M("530"), M("430"), 150}},
        {"a cancelled receipt no longer counts",
         example,
         {{0, {{"Credits", 400}, {"Deleted", 1}}}},
         exampleExtension,
         exampleChanges,
         ContractTotals{M("530"), M("30"), 150}},
        {"debit advices and settlements count on their side",
         example,
         {{0, {{"Credits", 400}}},
          {1, {{"Debits", 70}}},
          {2, {{"Credits", 15}}},
          {2, {{"Debits", 5}}}},
         exampleExtension,
         exampleChanges,
         ContractTotals{M("605"), M("445"), 150}},
        {"the extra costs",
         {{"Freq", 1},
          {"Rate", 10},
          {"Extra_cost", 1},
          {"Extra_days_cost", 2},
          {"Extra_time_cost", 3},
          {"Extra_Km_cost", M("4.5")}},
         {},
         {},
         {},
         ContractTotals{M("20.5"), M("0"), 0}},
        {"missing amounts count as 0",
         {{"Freq", 2},
          {"Rate", db::Value()},
          {"Driver_cost", db::Value()},
          {"Disc_2", db::Value()},
          {"Extra_cost", db::Value()}},
         {{0, {{"Credits", db::Value()}, {"Debits", 5}}}, {1, {{"Debits", db::Value()}}}},
         {{{"Freq", 4}, {"Rate", db::Value()}}, {{"Freq", db::Value()}, {"Rate", 9}}},
         {{{"Change_cost", db::Value()}, {"Used_km", db::Value()}}},
         ContractTotals{M("5"), M("0"), 0}},
        // Floating-point sums drift at these sizes; the totals must not.
        {"exact money",
         {{"Freq", 3}, {"Rate", M("0.3333")}},
         std::vector(10, std::pair<int, Row>{0, {{"Credits", M("0.1")}}}),
         {},
         {},
         ContractTotals{M("0.9999"), M("1"), 0}},
        {"large amounts",
         {{"Freq", 9}, {"Rate", M("987654321.1234")}},
         std::vector(300, std::pair<int, Row>{1, {{"Debits", M("1234567890.1234")}}}),
         {},
         {},
         ContractTotals{M("379259255927.1306"), M("0"), 0}},
        {"a deleted contract is left as it is",
         {{"Freq", 1}, {"Rate", 100}, {"Deleted", 1}, {"Debits", 999}, {"Credits", 1}},
         {{0, {{"Credits", 400}}}},
         {},
         {},
         std::nullopt},
    };
    std::int64_t id = 0;
    // All cases are inserted before the first recompute, so each contract is summed while the rows
    // of the others lie in the same tables.
    for (const auto& c : cases) {
        ++id;
        Contract(1, id, c.contract);
        for (const auto& [type, v] : c.vouchers) {
            // Copied because the case is const and is needed again for the checks; the copy
            // receives the contract's number.
            Row row = v;
            row["Contract_id"] = id;
            Voucher(1, type, row);
        }
        // Numbers the extensions and then the changes of one contract without starting again.
        // insert leaves a column alone if the case has set it already.
        int n = 0;
        for (auto row : c.extensions) {
            row.insert({{"Branch_id", 1}, {"Contract_id", id}, {"Trans_id", ++n}});
            Insert("Extend_rent", row);
        }
        for (auto row : c.changes) {
            row.insert({{"Branch_id", 1}, {"Contract_id", id}, {"Trans_id", ++n}});
            Insert("Change_rent", row);
        }
        // The same number in another branch, with everything that could be counted wrongly.
        Contract(2, id, {{"Freq", 1}, {"Rate", 1000}});
        Voucher(2, 0, {{"Contract_id", id}, {"Credits", 1000}});
        Insert(
            "Extend_rent",
            {{"Branch_id", 2}, {"Contract_id", id}, {"Trans_id", 1}, {"Freq", 1}, {"Rate", 1000}});
        Insert("Change_rent", {{"Branch_id", 2},
                               {"Contract_id", id},
                               {"Trans_id", 1},
                               {"Change_cost", 1000},
                               {"Used_km", 1000}});
        // A voucher of the right branch for another contract: it would add 1000 to the credits if
        // the contract's number were not compared.
        Voucher(1, 0, {{"Contract_id", id + 100}, {"Credits", 1000}});
    }
    // Counting restarts at 1 so that the numbers meet the same cases as in the first loop.
    id = 0;
    for (const auto& c : cases) {
        ++id;
        // Read before the recompute for the deleted contract, whose stored 999 and 1 must still be
        // there afterwards.
        const auto before = StoredContract(1, id);
        // The returned totals and the stored ones are checked apart, since either could be right
        // without the other.
        EXPECT_EQ(UpdateContractTotals(conn(), 1, id), c.expected) << c.what;
        EXPECT_EQ(StoredContract(1, id), c.expected.value_or(before)) << c.what;
    }
    EXPECT_EQ(UpdateContractTotals(conn(), 1, 999), std::nullopt) << "no such contract";
}

TEST_P(BalancesTest, CustomerTotalsKeepTheNetSideOfLiveContracts) {
    // Each tuple is one contract's stored debits, credits and deleted flag. They are set directly,
    // so this test does not depend on the contract recompute.
    struct Case {
        const char* what;
        std::vector<std::tuple<const char*, const char*, bool>>
            contracts;  // debits, credits, deleted
        CustomerTotals expected;
    };
    // The contracts are added up first and only the difference is kept, on one side. Debits of 500
    // against credits of 800 give credits of 300; 800 against 500 gives debits of 300; 250.5 on
    // both sides gives two zeros.
    const Case cases[] = {
        {"owes less than paid", {{"300", "500", false}, {"200", "300", false}}, {M("0"), M("300")}},
        {"owes more than paid", {{"800", "100", false}, {"0", "400", false}}, {M("300"), M("0")}},
        {"even", {{"250.5", "100", false}, {"0", "150.5", false}}, {M("0"), M("0")}},
        {"a deleted contract does not count",
         {{"100", "0", false}, {"500", "0", true}},
         {M("100"), M("0")}},
        {"no contracts", {}, {M("0"), M("0")}},
    };
    // The contract counter runs on across customers and branches, so a number is never used twice,
    // while the customer counter starts again for the checks.
    std::int64_t cust = 0, contract = 0;
    for (const auto& c : cases) {
        ++cust;
        // Stale totals that must be overwritten.
        Insert("Customers", {{"Branch_id", 1}, {"Cust_id", cust}, {"Debits", 7}, {"Credits", 9}});
        for (const auto& [d, cr, deleted] : c.contracts) {
            Contract(
                1, ++contract,
                {{"Cust_id", cust}, {"Debits", M(d)}, {"Credits", M(cr)}, {"Deleted", deleted}});
        }
        // The same number in another branch is another customer.
        Contract(2, ++contract, {{"Cust_id", cust}, {"Debits", 1000}});
    }
    cust = 0;
    for (const auto& c : cases) {
        ++cust;
        EXPECT_EQ(UpdateCustomerTotals(conn(), 1, cust), c.expected) << c.what;
        EXPECT_EQ(StoredCustomer(1, cust), c.expected) << c.what;
    }
    // A customer that does not exist gives an empty result and not a pair of zeros.
    EXPECT_EQ(UpdateCustomerTotals(conn(), 1, 999), std::nullopt) << "no such customer";
}

// Every statement of a recompute failing in turn: each failure throws and leaves every table
// as it was, whether the recompute runs in the caller's transaction or in its own.
TEST_P(BalancesTest, AFailedRecomputeWritesNothing) {
    Insert("Customers", {{"Branch_id", 1}, {"Cust_id", 5}});
    // One row in each table that feeds the totals, so a recompute that stopped halfway would leave
    // figures that differ from both the old and the finished ones.
    Contract(1, 1,
             {{"Cust_id", 5}, {"Freq", 3}, {"Rate", 100}, {"Driver_cost", 50}, {"Disc_2", 30}});
    Voucher(1, 0, {{"Contract_id", 1}, {"Credits", 400}});
    Insert("Extend_rent",
           {{"Branch_id", 1}, {"Contract_id", 1}, {"Trans_id", 1}, {"Freq", 2}, {"Rate", 100}});
    Insert("Change_rent", {{"Branch_id", 1},
                           {"Contract_id", 1},
                           {"Trans_id", 2},
                           {"Change_cost", -20},
                           {"Used_km", 40}});
    test::FaultyDatabase faulty(info());
    auto pool = db::Pool::forDatabase(info());
    // One way of calling the two recomputes. contractCommitted is the last step at which a failure
    // must still leave everything as it was.
    struct Way {
        const char* what;
        std::function<void(db::Connection&)> run;
        // Statements after which the contract's totals stand on their own (none: never).
        int contractCommitted;
    };
    // 3 * 100 + 50 + 2 * 100 - 20 = 530 in debits, 400 + 30 = 430 in credits, 40 km.
    const ContractTotals contractDone{M("530"), M("430"), 40};
    // In one transaction no step is above 9, the number of statements, so a failure always undoes
    // both. With separate ones the first six steps belong to the contract, and a failure at 7 to 9
    // hits only the customer.
    const Way ways[] = {
        {"in the caller's transaction",
         [](db::Connection& c) {
             db::Transaction tx(c);
             UpdateContractTotals(c, 1, 1);
             UpdateCustomerTotals(c, 1, 5);
             tx.commit();
         },
         9},
        {"each in its own",
         [](db::Connection& c) {
             UpdateContractTotals(c, 1, 1);
             UpdateCustomerTotals(c, 1, 5);
         },
         6},
    };
    for (const auto& way : ways) {
        // The previous way ended with correct totals. They go back to 0 so that a write which
        // should not have happened becomes visible in the snapshot.
        conn().execute("UPDATE Contracts SET Debits = 0, Credits = 0, Used_km = 0");
        conn().execute("UPDATE Customers SET Debits = 0, Credits = 0");
        const auto before = test::Snapshot(conn());
        // Set when the error passes through the caller and cleared after each step, so every
        // failed statement has to prove anew that it threw.
        bool threw = false;
        int statements = test::FailEachStatementInTurn(
            faulty.fault, db::DbError::Kind::Other,
            [&] {
                auto lease = pool->acquire();
                try {
                    way.run(*lease);
                } catch (const db::DbError&) {
                    threw = true;
                    // Passed on after it is noted, so that FailEachStatementInTurn sees the
                    // failure as well.
                    throw;
                }
            },
            [&](int step) {
                EXPECT_TRUE(threw) << way.what << ", step " << step;
                threw = false;
                if (step > way.contractCommitted) {
                    // The contract's own transaction committed before the customer's failed.
                    EXPECT_EQ(StoredContract(1, 1), contractDone) << way.what << ", step " << step;
                    EXPECT_EQ(StoredCustomer(1, 5), CustomerTotals{})
                        << way.what << ", step " << step;
                } else {
                    EXPECT_EQ(test::Snapshot(conn()), before) << way.what << ", step " << step;
                }
            });
        // Pins the number that the limits 9 and 6 above are built on. A recompute with more or
        // fewer statements fails here first, and both limits then have to be reconsidered.
        EXPECT_EQ(statements, 9) << way.what;
        EXPECT_EQ(StoredContract(1, 1), contractDone) << way.what;
        // A run without a failure has gone through by now: 530 - 430 leaves the customer owing
        // 100.
        EXPECT_EQ(StoredCustomer(1, 5), (CustomerTotals{M("100"), M("0")})) << way.what;
    }
}

// Passes everything to the real connection; after the first read of a contract's vouchers
// it calls `onVoucherRead` once, so a test can hold one recompute between its reads and
// its write.
class PausingConnection : public db::Connection {
  public:
    // Takes over the inner connection. The callback runs on the thread that makes the query, which
    // is how it can hold that thread still.
    PausingConnection(std::unique_ptr<db::Connection> inner, std::function<void()> onVoucherRead)
        : inner_(std::move(inner)), onVoucherRead_(std::move(onVoucherRead)) {}
    db::Engine engine() const override { return inner_->engine(); }
    db::Result query(std::string_view sql, const db::Params& params) override {
        // The rows are fetched before the callback runs, so whatever happens during the pause is
        // not in this result.
        auto r = inner_->query(sql, params);
        // Looks for the table in the SQL text. The insert of a voucher does not trigger it,
        // because it goes through execute. The first test is needed because calling an empty
        // function would throw.
        if (onVoucherRead_ && sql.find("FROM Vouchers") != std::string_view::npos) {
            // exchange empties the member before the call, so a later read of the vouchers passes
            // straight through.
            std::exchange(onVoucherRead_, {})();
        }
        return r;
    }
    std::int64_t execute(std::string_view sql, const db::Params& params) override {
        return inner_->execute(sql, params);
    }
    // Transactions and locks are handed to the real connection unchanged, so the locking under
    // test is the engine's own.
    void begin(db::TxMode mode) override { inner_->begin(mode); }
    void commit() override { inner_->commit(); }
    void rollback() override { inner_->rollback(); }
    bool inTransaction() const override { return inner_->inTransaction(); }
    void lockScope(std::string_view scope) override { inner_->lockScope(scope); }
    std::vector<std::string> tableNames() override { return inner_->tableNames(); }
    std::vector<db::Column> tableColumns(std::string_view table) override {
        return inner_->tableColumns(table);
    }
    bool healthy() override { return inner_->healthy(); }

  private:
    std::unique_ptr<db::Connection> inner_;
    std::function<void()> onVoucherRead_;
};

// Two sessions post a receipt to one contract at once, each recomputing in its own
// transaction. The first holds still after reading the vouchers until the second has read
// them too (or half a second has passed): without the row lock both would write totals
// that miss the other's receipt, and the last write would stand.
TEST_P(BalancesTest, TwoPostsAtOnceAreBothCounted) {
    Insert("Customers", {{"Branch_id", 1}, {"Cust_id", 5}});
    // Debits are 1 * 1000, so the two receipts of 100 and 200 must leave credits of 300 and a
    // customer who owes 700.
    Contract(1, 1, {{"Cust_id", 5}, {"Freq", 1}, {"Rate", 1000}});

    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are read and written from two threads, so they are touched only under the mutex,
    // inside signal and await.
    bool firstRead = false, secondRead = false;
    auto signal = [&](bool& flag) {
        std::lock_guard lock(mutex);
        flag = true;
        cv.notify_all();
    };
    // Returns when the flag is set or the limit has passed, without telling which. The predicate
    // covers a signal given before the wait began as well as a false wake-up.
    auto await = [&](bool& flag, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, limit, [&] { return flag; });
    };
    // The voucher and both recomputes form one transaction, the contract before the customer that
    // depends on it. If anything throws, the commit is not reached.
    auto post = [&](db::Connection& c, int transId, int amount) {
        db::Transaction tx(c);
        c.execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id, Cust_id, Credits)"
            " VALUES (1, 0, ?, 1, 5, ?)",
            {transId, amount});
        UpdateContractTotals(c, 1, 1);
        UpdateCustomerTotals(c, 1, 5);
        tx.commit();
    };
    // Announces its read first and then waits. If the second session is kept out until the first
    // commits, its flag cannot come and the limit ends the wait; without a limit the two would
    // block each other for good.
    PausingConnection first(scratch_->connect(), [&] {
        signal(firstRead);
        await(secondRead, std::chrono::milliseconds(500));
    });
    PausingConnection second(scratch_->connect(), [&] { signal(secondRead); });
    // An exception that left the thread's function would end the whole program, so it is carried
    // to the main thread and thrown there after the join.
    std::exception_ptr failed;
    std::thread a([&] {
        try {
            post(first, 1, 100);
        } catch (...) {
            failed = std::current_exception();
            // If the first post fails before its read, this releases the main thread, which would
            // otherwise wait its full ten seconds.
            signal(firstRead);
        }
    });
    // The second post starts only when the first has read the vouchers, so the two recomputes
    // really overlap.
    await(firstRead, std::chrono::seconds(10));
    // Caught here so that the join below is reached: destroying a thread that is still joinable
    // ends the program.
    try {
        post(second, 2, 200);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    a.join();
    // Read without the mutex, which is fine after the join because the other thread has finished.
    if (failed) std::rethrow_exception(failed);
    EXPECT_EQ(StoredContract(1, 1), (ContractTotals{M("1000"), M("300"), 0}));
    EXPECT_EQ(StoredCustomer(1, 5), (CustomerTotals{M("700"), M("0")}));
}

// ---- cash, cheque and card balances ----

// One table of vouchers of every type, method, state, date and user in two branches, and
// every routine of the session checked against what it must count.
TEST_P(BalancesTest, VoucherBalancesCountTheirOwnMethodTypesAndDates) {
    constexpr int kDay = 20260315;
    // Mirrors one stored voucher, so that the expected balances can be worked out in memory from
    // the same data.
    struct V {
        int branch, type, mode;
        bool deleted;
        int date, user;
        Money debits, credits;
    };
    std::vector<V> vouchers;
    // Counts the vouchers, 2 * 7 * 3 * 2 * 3 * 2 = 504 in all, and makes each amount a different
    // multiple of 10001 ticks.
    std::int64_t n = 0;
    for (int branch : {1, 2}) {
        for (int type : {0, 1, 2, 3, 4, 9, 10}) {
            for (int mode : {0, 1, 2}) {
                for (bool deleted : {false, true}) {
                    for (int date : {kDay - 1, kDay, kDay + 1}) {
                        for (int user : {7, 8}) {
                            ++n;
                            // Amounts all different, so a voucher counted wrongly shows.
                            Money amount = Money::fromTicks(n * 10001);
                            // Types 0 and 3 are credits and the rest are debits, except type 2,
                            // which takes both sides: user 7 gets the odd numbers and so a debit,
                            // user 8 the even ones and a credit. It must stay out of all the
                            // balances either way.
                            const bool credit = type == 0 || type == 3 || (type == 2 && n % 2 == 0);
                            vouchers.push_back({branch, type, mode, deleted, date, user,
                                                credit ? Money{} : amount,
                                                credit ? amount : Money{}});
                        }
                    }
                }
            }
        }
    }
    {
        // One transaction for all the inserts saves a commit for each voucher.
        db::Transaction tx(conn());
        for (const auto& v : vouchers) {
            // The side a voucher does not use is missing in half of them.
            auto side = [&](Money m) { return m == Money{} && voucherNo_ % 2 ? db::Value() : m; };
            // side reads voucherNo_ before Voucher raises it. The first voucher therefore stores
            // its unused side as zero and the second leaves it null; both must count as nothing.
            Voucher(v.branch, v.type,
                    {{"Pay_mode", v.mode},
                     {"Deleted", v.deleted},
                     {"Trans_Date", v.date},
                     {"User_id", v.user},
                     {"Debits", side(v.debits)},
                     {"Credits", side(v.credits)}});
        }
        tx.commit();
    }

    // Before leaves the given day out, Through includes it, and On takes that day alone.
    enum Span { Before, Through, On };
    // What each method counts, as the voucher model states it.
    auto counts = [](int mode, int type) {
        // Types 0, 1, 3 and 4 count for every method. Type 9 counts only for cheques and type 10
        // only for cards, so neither may reach the cash balance.
        if (type == 0 || type == 1 || type == 3 || type == 4) return true;
        return (mode == 1 && type == 9) || (mode == 2 && type == 10);
    };
    // Works the answer out in plain code, without SQL, as an independent measure for the session's
    // routines. Cancelled vouchers are left out, and an empty user means all users.
    auto expected = [&](int branch, int mode, Span span, int date, std::optional<int> user) {
        DayTotals t;
        for (const auto& v : vouchers) {
            const bool inSpan = span == Before    ? v.date < date
                                : span == Through ? v.date <= date
                                                  : v.date == date;
            if (v.branch == branch && v.mode == mode && !v.deleted && counts(mode, v.type) &&
                inSpan && (!user || v.user == *user)) {
                t.Debits += v.debits;
                t.Credits += v.credits;
            }
        }
        return t;
    };
    auto& m = Module();
    using Balance = std::function<Money(int date)>;
    using Day = std::function<DayTotals(int date)>;
    // Span decides which function is filled: balance for Before and Through, day for On. The other
    // one is empty and must not be called. CashBalance is called once with user 0 and once with
    // -1, and both times the vouchers of all users are expected.
    struct Routine {
        const char* name;
        int branch, mode;
        Span span;
        std::optional<int> user;
        Balance balance;  // for Before and Through
        Day day;          // for On
    };
    // Branch 0 is the session's (1).
    const Routine routines[] = {
        {"CashBalance", 1, 0, Before, {}, [&](int d) { return m.CashBalance(0, 0, d, false); }},
        {"CashBalance inclusive",
         1,
         0,
         Through,
         {},
         [&](int d) { return m.CashBalance(1, -1, d, true); }},
        {"CashBalance of a user", 2, 0, Through, 8,
         [&](int d) { return m.CashBalance(2, 8, d, true); }},
        {"CashBalanceBefore", 1, 0, Before, {}, [&](int d) { return m.CashBalanceBefore(0, d); }},
        {"CashBalanceBefore branch 2",
         2,
         0,
         Before,
         {},
         [&](int d) { return m.CashBalanceBefore(2, d); }},
        {"CashBalanceBeforeUser", 1, 0, Before, 7,
         [&](int d) { return m.CashBalanceBeforeUser(0, 7, d); }},
        {"CashBalanceOn", 1, 0, On, {}, {}, [&](int d) { return m.CashBalanceOn(0, d); }},
        {"CashBalanceOnUser", 1, 0, On, 8, {}, [&](int d) { return m.CashBalanceOnUser(1, 8, d); }},
        {"ChequeBalanceBefore",
         1,
         1,
         Before,
         {},
         [&](int d) { return m.ChequeBalanceBefore(0, d); }},
        {"ChequeBalanceBeforeUser", 1, 1, Before, 7,
         [&](int d) { return m.ChequeBalanceBeforeUser(0, 7, d); }},
        {"ChequeBalanceThroughUser", 1, 1, Through, 8,
         [&](int d) { return m.ChequeBalanceThroughUser(0, 8, d); }},
        {"ChequeBalanceOn", 1, 1, On, {}, {}, [&](int d) { return m.ChequeBalanceOn(0, d); }},
        {"ChequeBalanceOnUser",
         2,
         1,
         On,
         7,
         {},
         [&](int d) { return m.ChequeBalanceOnUser(2, 7, d); }},
        {"CardBalanceBefore", 1, 2, Before, {}, [&](int d) { return m.CardBalanceBefore(0, d); }},
        {"CardBalanceBeforeUser", 1, 2, Before, 8,
         [&](int d) { return m.CardBalanceBeforeUser(0, 8, d); }},
        {"CardBalanceThroughUser", 1, 2, Through, 7,
         [&](int d) { return m.CardBalanceThroughUser(0, 7, d); }},
        {"CardBalanceOn", 1, 2, On, {}, {}, [&](int d) { return m.CardBalanceOn(0, d); }},
        {"CardBalanceOnUser", 1, 2, On, 7, {}, [&](int d) { return m.CardBalanceOnUser(0, 7, d); }},
    };
    for (const auto& r : routines) {
        // The dates reach past both ends of the table: nothing lies before the first one, and
        // nothing lies on the last one, so zero results are checked too.
        for (int date : {kDay - 1, kDay, kDay + 1, kDay + 2}) {
            const auto want = expected(r.branch, r.mode, r.span, date, r.user);
            if (r.span == On) {
                EXPECT_EQ(r.day(date), want) << r.name << " " << date;
            } else {
                // A balance is credits minus debits, money in less money out, while the day
                // routines return the two sides apart.
                EXPECT_EQ(r.balance(date), want.Credits - want.Debits) << r.name << " " << date;
            }
        }
    }
    // The table itself holds what is asked of it: a before-balance that counts something,
    // and days that do.
    EXPECT_NE(expected(1, 1, Before, kDay, 7).Debits, Money{});
    EXPECT_NE(expected(1, 2, On, kDay, {}).Credits, Money{});
}

// ---- balance texts and look-ups ----

TEST(BalanceTexts, AmountAndSide) {
    struct Case {
        const char* balance;
        bool english;
        const char* customer;
        const char* contract;
    };
    // The same sign names opposite sides: 250 makes the customer a debtor but the contract a
    // creditor, and -250 the reverse. The sign itself is never shown, trailing zeros are dropped,
    // and zero gives an empty text.
    const Case cases[] = {
        {"250", true, "250 Debitor", "250 Creditor"},
        {"-250", true, "250 Creditor", "250 Debitor"},
        {"250", false, "250 مدين", "250 دائن"},
        {"-250", false, "250 دائن", "250 مدين"},
        {"0", true, "", ""},
        {"0", false, "", ""},
        {"1234567.5", true, "1234567.5 Debitor", "1234567.5 Creditor"},
        {"-0.0001", true, "0.0001 Creditor", "0.0001 Debitor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomerBalanceText(M(c.balance), c.english), c.customer) << c.balance;
        EXPECT_EQ(ContractBalanceText(M(c.balance), c.english), c.contract) << c.balance;
    }
}

TEST_P(BalancesTest, LookUpsByKey) {
    Insert("LMaker", {{"Item_id", 3}, {"Name_a", "تويوتا"}, {"Name_e", "Toyota"}});
    Insert("Vehicle_models",
           {{"Maker_id", 3}, {"Model_id", 4}, {"Name_a", "كامري"}, {"Name_e", "Camry"}});
    // Rates all different, so one read from another's column shows.
    Insert("Vehicles", {{"Vehicle_id", "12'AB"},
                        {"Branch_id", 9},
                        {"Maker_id", 3},
                        {"Model_id", 4},
                        {"Year_id", 2024},
                        {"Repair_Rent", 1},
                        {"Normal_rent", 2},
                        {"ExtraKM_Normal_rent", M("3.25")},
                        {"ExtraKM_Repair_rent", 4},
                        {"Month_Normal_rent", 5},
                        {"Month_Repair_Rent", 6},
                        {"Year_Normal_rent", 7},
                        {"Year_Repair_Rent", 8}});
    // Model 77 has no row, which makes this the vehicle whose names cannot be found.
    Insert("Vehicles", {{"Vehicle_id", "99ZZ"}, {"Maker_id", 3}, {"Model_id", 77}});
    // The quotes in this name and in the plate would break a statement that pasted them in as
    // text.
    Insert("Customers", {{"Branch_id", 1},
                         {"Cust_id", 5},
                         {"Cust_name", "O'Neil"},
                         {"Debits", 0},
                         {"Credits", 250}});
    Contract(1, 10,
             {{"Cust_id", 5},
              {"Vehicle_id", "12'AB"},
              {"In_date", 20260320},
              {"Debits", 250},
              {"Credits", 0}});
    // Credits of 40 against no debits give a balance of -40, which the contract's text shows as 40
    // on the debtor's side.
    Contract(1, 11, {{"Cust_id", 5}, {"Vehicle_id", "99ZZ"}, {"Debits", 0}, {"Credits", 40}});

    // The vehicle's own branch (9) plays no part: the plate is the key.
    auto names = GetVehicleNames(conn(), "12'AB");
    // ASSERT and not EXPECT, because the next lines read through the result and it may be empty.
    ASSERT_TRUE(names);
    EXPECT_EQ(names->NameA, "تويوتا - كامري(2024)");
    EXPECT_EQ(names->NameE, "Toyota - Camry(2024)");
    EXPECT_FALSE(GetVehicleNames(conn(), "99ZZ")) << "a model that is not there";
    // Compared as a plate it matches nothing; read as a condition it would match every vehicle.
    EXPECT_FALSE(GetVehicleNames(conn(), "x' OR '1'='1"));

    // Eight different values in the order of the set's members, which also pins the two extra
    // kilometre rates in third and fourth place.
    EXPECT_EQ(GetVehicleRates(conn(), "12'AB"),
              (RateSet{M("1"), M("2"), M("3.25"), M("4"), M("5"), M("6"), M("7"), M("8")}));
    // An unknown plate gives a set of zeros here, where the names give an empty result.
    EXPECT_EQ(GetVehicleRates(conn(), "none"), RateSet{});

    ContractInfo info;
    // The customer's balance is 0 - 250 and the contract's is 250 - 0. Because the two texts name
    // opposite sides, both read "250 Creditor".
    GetContractInfo(conn(), 1, 10, true, info);
    EXPECT_EQ(info.InDate, 20260320);
    EXPECT_EQ(info.CustBalanceText, "250 Creditor");
    EXPECT_EQ(info.ContractBalanceText, "250 Creditor");
    EXPECT_EQ(info.VNameE, "[12'AB] Toyota - Camry(2024)");
    EXPECT_EQ(info.VNameA, "[12'AB] تويوتا - كامري(2024)");
    EXPECT_EQ(info.VehicleId, "12'AB");
    EXPECT_EQ(info.CustName, "O'Neil");
    EXPECT_EQ(info.CustId, 5);
    // Without its vehicle's model only the contract's balance is known.
    GetContractInfo(conn(), 1, 11, false, info);
    EXPECT_EQ(info.ContractBalanceText, "40 مدين");
    // info still held O'Neil and number 5 from the first call, so these empty values show that a
    // look-up clears what it cannot fill.
    EXPECT_EQ(info.CustName, "");
    EXPECT_EQ(info.CustId, 0);
    EXPECT_EQ(info.CustBalanceText, "");

    // The session's forms: branch 0 is the session's, and a failed display look-up keeps
    // its error and returns what it had.
    auto& m = Module();
    EXPECT_EQ(m.CustomerBalanceText(0, true, 5), "250 Creditor");
    EXPECT_EQ(m.ContractBalanceText(10, 0, false), "250 دائن");
    // Debits minus credits, so a customer who is owed 250 has a negative balance.
    EXPECT_EQ(m.CustomerBalance(1, 5), M("-250"));
    EXPECT_EQ(m.GetContractInfo(0, 10, true).CustName, "O'Neil");
    // With the makers gone, the query for the vehicle's and customer's details fails, while the
    // contract's own balance can still be read.
    conn().execute("DROP TABLE LMaker");
    const auto failed = m.GetContractInfo(0, 10, true);
    EXPECT_EQ(failed.ContractBalanceText, "250 Creditor");
    EXPECT_EQ(failed.CustName, "");
    // Lowered first because engines may report the table's name in a different case.
    EXPECT_NE(text::ToLowerAscii(m.LastErrorText).find("lmaker"), std::string::npos)
        << m.LastErrorText;
    // Cleared so that the check below can only see the error of the next look-up.
    m.LastErrorText.clear();
    EXPECT_EQ(m.GetVehicleNames("12'AB").NameE, "");
    EXPECT_NE(m.LastErrorText, "");

    const auto now = m.GetCurrentDateTime();
    EXPECT_GE(now.Date, 20260101);
    // The time is one number, hours * 100 + minutes, so 14:05 is 1405. The check on the last two
    // digits rules out values such as 1475, which the upper limit alone would let pass.
    EXPECT_LE(now.Time, 2359);
    EXPECT_LE(now.Time % 100, 59);
}

// The session's recomputes join its open transaction scope and void it when they fail.
TEST_P(BalancesTest, SessionRecomputesJoinTheOpenScope) {
    auto& m = Module();
    Insert("Customers", {{"Branch_id", 1}, {"Cust_id", 5}});
    Contract(1, 1, {{"Cust_id", 5}, {"Freq", 1}, {"Rate", 100}});
    using Scope = library::Tr27AdoConnection::TransactionScope;
    {
        // Never committed, so leaving this block rolls back everything done through the session's
        // connection.
        Scope scope(m.Conn);
        m.Conn.CheckedExecute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Contract_id,"
            " Credits) VALUES (1, 0, 1, 1, 40)");
        // The recompute sees the voucher of the open scope: 100 in debits, 40 in credits. The
        // customer's 60 is in turn built on the contract totals just written in the same scope.
        EXPECT_EQ(m.UpdateContractTotals(0, 1), (ContractTotals{M("100"), M("40"), 0}));
        EXPECT_EQ(m.UpdateCustomerTotals(0, 5), (CustomerTotals{M("60"), M("0")}));
        // Not committed: nothing is seen from outside yet.
        EXPECT_EQ(StoredContract(1, 1), ContractTotals{});
    }
    EXPECT_EQ(StoredContract(1, 1), ContractTotals{}) << "rolled back with the scope";
    EXPECT_EQ(StoredCustomer(1, 5), CustomerTotals{}) << "rolled back with the scope";
    // Outside a scope it commits by itself; the voucher went with the scope.
    EXPECT_EQ(m.UpdateContractTotals(0, 1), (ContractTotals{M("100"), M("0"), 0}));
    // Credits are back to 0 because the voucher of 40 is gone. This time the stored row does
    // change, since no scope was open to hold the write back.
    EXPECT_EQ(StoredContract(1, 1), (ContractTotals{M("100"), M("0"), 0}));

    // Takes away a table that the contract's recompute reads, so that the recompute fails inside
    // the new scope.
    conn().execute("DROP TABLE Change_rent");
    Scope scope(m.Conn);
    // A write that succeeds before the failure; it serves as the trace that must not be left
    // behind.
    m.Conn.CheckedExecute("UPDATE Customers SET Remarks = 'x'");
    EXPECT_THROW(m.UpdateContractTotals(0, 1), db::DbError);
    // The error was caught by the check above, but the scope remembers it. If the commit went
    // through, the caller would keep half of its work.
    EXPECT_THROW(scope.Commit(), db::DbError);
    EXPECT_EQ(conn().query("SELECT Remarks FROM Customers").scalar(), db::Value());
}

// Runs the parameterized tests on both engines; the plain TEST on the balance texts needs no
// database and runs once.
VELMORA_ON_BOTH_ENGINES(BalancesTest);

}  // namespace
}  // namespace velmora::core
