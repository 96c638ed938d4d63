// A rental's operations on tables of 1,000 and 100,000 contracts with three vouchers each
// (300,000 at the larger size), as the screens run them on a session connection:
// - Rent: a new contract with a down payment saved through SaveContract.
// - CheckIn: its arrival saved late with extra kilometres and a payment (SaveCheckIn),
//   then the contract closed (CloseContract).
// The time of each must not grow with the tables.
//
// The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_engines.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/db/pool.h"
#include "rental/CheckInSave.h"
#include "rental/ContractSave.h"

using namespace velmora;

namespace {

// The insert statements in fill spell out the same 3, as (k - 1) / 3 + 1 for a voucher's contract
// and 3 * k - 2 for a contract's first voucher, so these change together.
constexpr int kVouchersPerContract = 3;
// Sizes both the customers and the vehicles of the past contracts: 1,000 contracts give 100 of
// each, 100,000 give 10,000.
constexpr int kContractsPerCustomer = 10;
constexpr int kFreeVehicles = 50;  // the vehicles the benchmark rents, in turn
// Dates are plain yyyymmdd integers, and the code below adds days to them without a calendar. From
// the 5th, + 3 gives 20260108 and + 4 gives 20260109; a day near the end of a month would run past
// it.
constexpr std::int32_t kToday = 20260105;

// Everything in one transaction, rows made by the database itself.
void fill(db::Connection& c, int contracts) {
    core::schema::CreateSchema(c);
    const int customers = contracts / kContractsPerCustomer;
    db::Transaction tx(c);
    c.execute(
        "INSERT INTO Branches (Branch_id, Name_a, Name_e, Is_active) VALUES (1, 'B', 'B', 1)");
    // Puts a recursive row source k = 1, 2, ... in front of an insert. Its limit is the first
    // placeholder of the finished statement, so the row count leads each parameter list, followed
    // by the insert's own values in the order they appear in the text.
    auto series = [](const char* insert) {
        return std::string(
                   "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE "
                   "k < ?) ") +
               insert;
    };
    c.execute(series("INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Age, "
                     "License_Exp_date, Debits, Credits, Debits_max) SELECT 1, k, 'Customer', "
                     "30, 20301231, 0, 0, 0 FROM n"),
              {customers});
    c.execute(series("INSERT INTO Vehicles (Vehicle_id, Branch_id, Status_id, Current_km, "
                     "Normal_rent, ExtraKM_Normal_rent) SELECT 'V' || k, 1, 0, 50000, 100, 0.5 "
                     "FROM n"),
              {contracts / kContractsPerCustomer});
    // The past contracts name only V vehicles, so these F ones start without a contract and are
    // left for Rent.
    c.execute(series("INSERT INTO Vehicles (Vehicle_id, Branch_id, Status_id, Current_km, "
                     "Normal_rent, ExtraKM_Normal_rent) SELECT 'F' || k, 1, 0, 12000, 100, 0.5 "
                     "FROM n"),
              {kFreeVehicles});
    // Parameters: row count, vehicles, customers. With 1,000 contracts both moduli are 100, so
    // contract 101 falls on V1 and customer 1 again. The rows agree with the vouchers inserted
    // next: Trans_id 3 * k - 2 makes contract 2 point at voucher 4, and Credits 30 is three
    // vouchers of 10.
    c.execute(
        series("INSERT INTO Contracts (Branch_id, Contract_id, Vehicle_id, Cust_id, Cust_type, "
               "Out_date, Out_Time, Out_Km, Km_Allow, Km_Cost, Rate_id, Rate, Freq, In_date, "
               "In_time, Disc_1, Disc_2, Paid, Trans_id, TransIN_id, Checkin_Paid, Out_user, "
               "Arrival_date, Arrival_time, Arrival_Km, Check_in, Deleted, Used_km, Debits, "
               "Credits) SELECT 1, k, 'V' || ((k - 1) % ? + 1), (k - 1) % ? + 1, 0, 20250101, "
               "900, 10000, 200, 0.5, 0, 100, 3, 20250104, 900, 0, 0, 10, 3 * k - 2, 0, 0, 1, "
               "20250104, 900, 10500, 1, 0, 0, 300, 30 FROM n"),
        {contracts, contracts / kContractsPerCustomer, customers});
    // Integer division puts three vouchers in a row on one contract: k = 4, 5 and 6 give contract
    // 2. The customer comes from the same quotient and modulus as in the contract's row, so
    // voucher and contract name the same customer.
    c.execute(series("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Trans_Date, "
                     "Contract_id, Cust_id, Debits, Credits, Pay_mode, User_id, Deleted) SELECT "
                     "1, 0, k, 20250101, (k - 1) / 3 + 1, ((k - 1) / 3) % ? + 1, 0, 10, 0, 1, 0 "
                     "FROM n"),
              {contracts * kVouchersPerContract, customers});
    tx.commit();
    c.execute("ANALYZE");  // plans as on a database that has been running a while
}

// One database per engine and size, filled on first use.
struct Database {
    bench::ScratchDatabase scratch;  // outlives the session
    std::unique_ptr<library::Tr27AdoConnection> session;
    int contracts;
    // Goes on counting for as long as the database is kept, across benchmark runs, so the choice
    // of customer and vehicle does not start over with each run.
    int turn = 0;

    Database(db::Engine engine, int contracts)
        : scratch(engine, "rental", contracts), contracts(contracts) {
        // The tables are filled and committed on a connection of their own before the measured
        // session opens.
        fill(*db::connect(scratch.Info()), contracts);
        session = std::make_unique<library::Tr27AdoConnection>(scratch.Info());
        session->Open();
    }

    // Rents the next free vehicle to the next customer, 100 paid down; the number.
    std::int64_t Rent() {
        // Raised before use, so the first rental takes customer 2 and vehicle F2, and turn 50
        // comes round to F1. A vehicle is due again after 50 rentals, which is why the benchmarks
        // check each contract in before the next Rent.
        ++turn;
        library::Tr58ADODataSet ds(session.get());
        // Seeded contracts are numbered from 1, so this fetches the columns without a seeded row,
        // and Insert then starts the new one.
        ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = 0";
        // Stays -1 if Post never reaches PostUnit, so a save that did not run fails the check
        // below just as a refused one does.
        int result = -1;
        const rental::ContractSaveContext context{.Today = kToday, .English = true};
        // Post runs SaveContract through this hook and hands it the row's own write as a callback.
        // The lambda holds locals by reference, so it is good only while this call lasts.
        ds.PostUnit = [&](library::DataSet& d, const std::function<void()>& write) {
            result = rental::SaveContract(*session, d, context, write);
        };
        ds.Open();
        ds.Insert();
        const std::map<std::string, db::Value> typed{
            {"Branch_id", 1},
            {"Contract_id", 0},
            {"Cust_id", turn % (contracts / kContractsPerCustomer) + 1},
            {"Cust_type", 0},
            {"Vehicle_id", "F" + std::to_string(turn % kFreeVehicles + 1)},
            {"Out_date", kToday},
            {"Out_Time", 930},
            {"Out_Km", 12000},
            {"Fuel_out", 100},
            {"Rate_id", 0},
            {"Rate", 100},
            {"Freq", 3},
            {"In_date", kToday + 3},
            {"In_time", 930},
            {"Km_Allow", 200},
            {"Km_Cost", db::Money::parseOrThrow("0.5")},
            {"Driver_id", 0},
            {"Driver_2", 0},
            {"Driver_cost", db::Money()},
            {"Disc_1", db::Money()},
            {"Disc_2", db::Money()},
            {"Closed_Disc_1", db::Money()},
            {"Closed_Disc_2", db::Money()},
            {"Paid", 100},
            {"Rent_Type", 0},
            {"Trans_id", 0},
            {"Out_user", 1},
            {"Check_in", 0},
            {"Deleted", 0},
            {"Used_km", 0},
            {"Debits", db::Money()},
            {"Credits", db::Money()}};
        // The map is ordered by name, so fields are set alphabetically and not in the order listed
        // above.
        for (const auto& [name, value] : typed) ds.FieldByName(name).SetValue(value);
        ds.Post();
        if (result != 0) throw std::runtime_error("rent refused: " + std::to_string(result));
        // Contract_id went in as 0; the number is read from the row after the save.
        return ds.FieldByName("Contract_id").AsInteger();
    }

    // Back a day and five hours late, 400 km beyond the allowance, 50 paid; then closed.
    void CheckIn(std::int64_t contract) {
        library::Tr58ADODataSet ds(session.get());
        ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = ?";
        ds.Parameters = {static_cast<long long>(contract)};
        rental::CheckInContext context;
        context.Today = kToday + 4;
        context.English = true;
        context.User = 1;
        context.Branch = 1;
        int result = -1;
        ds.PostUnit = [&](library::DataSet& d, const std::function<void()>& write) {
            result = rental::SaveCheckIn(*session, d, context, write);
        };
        ds.Open();
        ds.Edit();
        ds.FieldByName("Arrival_date").SetAsInteger(kToday + 4);
        ds.FieldByName("Arrival_time").SetAsInteger(1430);
        // 13200 less the 12000 at departure is 1,200 km. Four days at 200 km allow 800, which
        // leaves the 400 extra.
        ds.FieldByName("Arrival_Km").SetAsInteger(13200);
        ds.FieldByName("Checkin_Paid").SetAsInteger(50);
        ds.Post();
        if (result != 0) throw std::runtime_error("check-in refused: " + std::to_string(result));
        // Comes after the saved arrival and uses the same context. Any outcome but Closed stops
        // the run, so a contract left open cannot pass for a fast one.
        if (rental::CloseContract(*session, 1, contract, context).Outcome !=
            rental::CloseOutcome::Closed) {
            throw std::runtime_error("contract not closed");
        }
    }
};

// Called ahead of the timed loops, which keeps the fill out of the measurements.
Database& Data(db::Engine engine, int contracts) {
    return bench::Kept<Database>(engine, contracts);
}

void Rent(benchmark::State& state, db::Engine engine) {
    auto& d = Data(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::int64_t contract = d.Rent();
        state.PauseTiming();
        d.CheckIn(contract);  // gives the vehicle back
        state.ResumeTiming();
    }
}

void CheckIn(benchmark::State& state, db::Engine engine) {
    auto& d = Data(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A check-in needs an open contract, so one is rented with the clock stopped. Each
        // iteration therefore adds a contract to the tables in both benchmarks.
        state.PauseTiming();
        const std::int64_t contract = d.Rent();
        state.ResumeTiming();
        d.CheckIn(contract);
    }
}

void Register(const char* engineName, db::Engine engine) {
    auto reg = [&](const char* what, void (*fn)(benchmark::State&, db::Engine)) {
        benchmark::RegisterBenchmark((std::string(engineName) + "/" + what).c_str(), fn, engine)
            ->Arg(1000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond);
    };
    reg("RentWithDownPayment", Rent);
    reg("CheckInAndClose", CheckIn);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, Register);
}
