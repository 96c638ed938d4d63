// The balances on tables of 1,000 and 100,000 vouchers (five per contract, every voucher
// cash in branch 1):
// - UpdateContractTotals then UpdateCustomerTotals in one transaction, as a voucher save
//   runs them: the time must not grow with the table.
// - The cash balance before a date three ways: exact (whole ten-thousandths summed by the
//   database, as the routines do), the plain SUM the file engine adds up in floating point,
//   and every row fetched and added up as Money here.
//
// The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_engines.h"
#include "core/Balances.h"
#include "core/schema/DbSchema.h"
#include "platform/db/pool.h"

using namespace velmora;

namespace {

constexpr int kPerContract = 5;
constexpr int kDay = 20260101;
const char* kCashWhere =
    " FROM Vouchers WHERE Branch_id = 1 AND Trans_Date < ? AND Pay_mode = 0 AND Deleted = 0"
    " AND Trans_type IN (0, 1, 3, 4)";

void fill(db::Connection& c, int vouchers) {
    core::schema::CreateSchema(c);
    db::Transaction tx(c);
    const int contracts = vouchers / kPerContract;
    for (int k = 1; k <= contracts; ++k) {
        c.execute("INSERT INTO Customers (Branch_id, Cust_id) VALUES (1, ?)", {k});
        c.execute(
            "INSERT INTO Contracts (Branch_id, Contract_id, Cust_id, Freq, Rate, Driver_cost)"
            " VALUES (1, ?, ?, 3, 123.4567, 50)",
            {k, k});
    }
    for (int i = 1; i <= vouchers; ++i) {
        const bool receipt = i % 3 != 0;
        c.execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Trans_Date, Contract_id,"
            " Cust_id, Debits, Credits, Pay_mode, Deleted) VALUES (1, ?, ?, ?, ?, ?, ?, ?, 0, 0)",
            {receipt ? 0 : 1, i, kDay + i % 28, (i - 1) % contracts + 1, (i - 1) % contracts + 1,
             receipt ? db::Money{} : db::Money::fromTicks(i * 1234567LL),
             receipt ? db::Money::fromTicks(i * 7654321LL) : db::Money{}});
    }
    tx.commit();
    c.execute("ANALYZE");  // plans as on a database that has been running a while
}

// One database per engine and size, filled on first use.
struct Database {
    bench::ScratchDatabase scratch;
    std::unique_ptr<db::Connection> conn;

    Database(db::Engine engine, int vouchers) : scratch(engine, "balances", vouchers) {
        conn = db::connect(scratch.Info());
        fill(*conn, vouchers);
    }
};

db::Connection& Conn(db::Engine engine, int vouchers) {
    return *bench::Kept<Database>(engine, vouchers).conn;
}

void Recompute(benchmark::State& state, db::Engine engine) {
    const int vouchers = static_cast<int>(state.range(0));
    auto& c = Conn(engine, vouchers);
    const int contracts = vouchers / kPerContract;
    int k = 0;
    for (auto _ : state) {
        k = k % contracts + 1;
        db::Transaction tx(c);
        benchmark::DoNotOptimize(core::UpdateContractTotals(c, 1, k));
        benchmark::DoNotOptimize(core::UpdateCustomerTotals(c, 1, k));
        tx.commit();
    }
}

void CashExact(benchmark::State& state, db::Engine engine) {
    auto& c = Conn(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            core::VoucherBalance(c, core::PayMode::Cash, 1, kDay + 20, core::DateSpan::Before));
    }
}

void CashFloatSum(benchmark::State& state, db::Engine engine) {
    auto& c = Conn(engine, static_cast<int>(state.range(0)));
    const std::string sql = std::string("SELECT SUM(Credits) - SUM(Debits)") + kCashWhere;
    for (auto _ : state) benchmark::DoNotOptimize(c.query(sql, {kDay + 20}).scalar());
}

void CashRowsInCpp(benchmark::State& state, db::Engine engine) {
    auto& c = Conn(engine, static_cast<int>(state.range(0)));
    const std::string sql = std::string("SELECT Debits, Credits") + kCashWhere;
    for (auto _ : state) {
        db::Money sum;
        for (const auto& row : c.query(sql, {kDay + 20}).rows) {
            sum += row[1].asMoney() - row[0].asMoney();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Register(const char* engineName, db::Engine engine) {
    auto reg = [&](const char* what, void (*fn)(benchmark::State&, db::Engine)) {
        benchmark::RegisterBenchmark((std::string(engineName) + "/" + what).c_str(), fn, engine)
            ->Arg(1000)
            ->Arg(100000)
            ->Unit(benchmark::kMicrosecond);
    };
    reg("ContractAndCustomerTotals", Recompute);
    reg("CashBalance/Exact", CashExact);
    reg("CashBalance/FloatSum", CashFloatSum);
    reg("CashBalance/RowsInCpp", CashRowsInCpp);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
