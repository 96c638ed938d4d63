// One-line look-ups through the session connection beside the same statement through the
// engine's own C API, on a table of 100,000 rows. The Layer/Raw ratio of each pair is the
// cost of the data layer (pool, SQL text, placeholder rewrite, typed result).
//
// The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/R27_AdoDB.h"

using namespace velmora;

namespace {

constexpr int kRows = 100000;
// Ids are spread by remainder, so each branch gets 100,000 / 50 = 2,000 rows, numbered 0 to 49.
constexpr int kBranches = 50;

// These two texts serve the raw file engine calls. The $1 forms further down must change with
// them, and so must the table, field and condition given to DLookup and DCount.
const char* kLookupSql = "Select Name From Bench Where (Id = ?)";
const char* kCountSql = "Select Count (*) As The_Total_Count From Bench Where (Branch_id = ?)";

// Both engines are filled through this one function, so they hold the same rows.
void fill(db::Connection& c) {
    // Id is the only indexed column: a look-up by Id goes through the key, while a count by
    // Branch_id has to read the whole table.
    c.execute(
        "CREATE TABLE Bench (Id INTEGER NOT NULL PRIMARY KEY, Branch_id INTEGER NOT NULL, Name "
        "VARCHAR(40), Amount NUMERIC(19,4))");
    db::Transaction tx(c);
    for (int i = 1; i <= kRows; ++i) {
        c.execute(
            "INSERT INTO Bench VALUES (?, ?, ?, ?)",
            {i, i % kBranches, "Vehicle " + std::to_string(i), db::Money::fromTicks(i * 1234LL)});
    }
    tx.commit();
}

// Two ways into the same database file: the engine's own handle and the session connection.
// Members are filled in the constructor in the order the steps depend on.
struct FileSetup {
    std::filesystem::path dir;
    db::ConnectionInfo info;
    sqlite3* raw = nullptr;
    std::unique_ptr<library::Tr27AdoConnection> layer;

    FileSetup() {
        dir = std::filesystem::temp_directory_path() /
              ("velmora-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        info = {db::Engine::File, (dir / "bench.db").string(), ""};
        // The table is filled and committed before either measured connection is opened.
        fill(*db::connect(info));
        // Without the create flag a wrong path fails here, instead of giving a new, empty
        // database.
        if (sqlite3_open_v2(info.path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        layer = std::make_unique<library::Tr27AdoConnection>(info);
        layer->Open();
    }
    ~FileSetup() {
        // Everything that may hold the file is let go before the folder is removed. The raw handle
        // can close because sqliteScalar finalizes each statement it prepares.
        layer.reset();
        db::Pool::closeAllIdle();
        sqlite3_close(raw);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

struct ServerSetup {
    std::string base;
    std::string schema;
    db::ConnectionInfo info;
    PGconn* raw = nullptr;
    std::unique_ptr<library::Tr27AdoConnection> layer;

    explicit ServerSetup(std::string conninfo) : base(std::move(conninfo)) {
        // The process id keeps runs at the same time apart: process 4321 works in schema
        // bench_4321.
        schema = "bench_" + std::to_string(::getpid());
        db::connect({db::Engine::Server, "", base})->execute("CREATE SCHEMA " + schema);
        // The search path travels in the connection string, so the unqualified name Bench leads to
        // this run's schema on the filling, raw and layer connections alike.
        info = {db::Engine::Server, "", base + " options='-csearch_path=" + schema + "'"};
        fill(*db::connect(info));
        raw = PQconnectdb(info.conninfo.c_str());
        // PQconnectdb returns an object even when connecting fails, so the status has to be asked
        // for.
        if (PQstatus(raw) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(raw));
        layer = std::make_unique<library::Tr27AdoConnection>(info);
        layer->Open();
    }
    // The connections into the schema are closed before a fresh one, on the base string, drops it.
    // An exception leaving a destructor would end the program, so a failed drop is ignored.
    ~ServerSetup() {
        layer.reset();
        db::Pool::closeAllIdle();
        PQfinish(raw);
        try {
            db::connect({db::Engine::Server, "", base})
                ->execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        } catch (...) {
        }
    }
};

// Globals, because the benchmark functions receive nothing but the state. main fills them before
// the run and resets them after it; serverSetup stays null when no server is given.
std::unique_ptr<FileSetup> fileSetup;
std::unique_ptr<ServerSetup> serverSetup;

// The raw form does the same work per call as the layer: prepare, bind, step, finalize.
std::string sqliteScalar(sqlite3* db, const char* sql, int param) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // Parameters count from 1, columns from 0.
    sqlite3_bind_int(st, 1, param);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // A NULL column gives a null pointer, which a std::string must not be built from. The text
        // belongs to the statement, so it is copied before the finalize. No row and NULL both come
        // back as an empty string.
        if (p) out = p;
    }
    sqlite3_finalize(st);
    return out;
}

std::string pgScalar(PGconn* c, const char* sql, int param) {
    std::string value = std::to_string(param);
    // The array only points into value, which therefore has to live until the call returns.
    const char* values[] = {value.c_str()};
    // The null types let the server infer the parameter's type from the Id or Branch_id column;
    // the final 0 asks for the result as text.
    PGresult* r = PQexecParams(c, sql, 1, nullptr, values, nullptr, nullptr, 0);
    std::string out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    // A result has to be cleared after a failed statement too; the value was copied out above.
    PQclear(r);
    return out;
}

const char* kPgLookupSql = "Select Name From Bench Where (Id = $1)";
const char* kPgCountSql = "Select Count (*) As The_Total_Count From Bench Where (Branch_id = $1)";

void File_DLookup_Layer(benchmark::State& state) {
    int id = 0;
    for (auto _ : state) {
        // Runs through 1 to 100,000 and starts over: 0 gives 1, 99,999 gives 100,000, and 100,000
        // gives 1 again. The raw twin takes the same ids in the same order.
        id = id % kRows + 1;
        benchmark::DoNotOptimize(fileSetup->layer->DLookup("Bench", "Name", "Id = ?", {id}));
    }
}
void File_DLookup_Raw(benchmark::State& state) {
    int id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        benchmark::DoNotOptimize(sqliteScalar(fileSetup->raw, kLookupSql, id));
    }
}
void File_DCount_Layer(benchmark::State& state) {
    int b = 0;
    for (auto _ : state) {
        // Goes 1, 2, up to 49, then 0, so each count finds a branch that exists.
        b = (b + 1) % kBranches;
        benchmark::DoNotOptimize(fileSetup->layer->DCount("Bench", "Branch_id = ?", {b}));
    }
}
void File_DCount_Raw(benchmark::State& state) {
    int b = 0;
    for (auto _ : state) {
        b = (b + 1) % kBranches;
        benchmark::DoNotOptimize(sqliteScalar(fileSetup->raw, kCountSql, b));
    }
}
// The server functions use serverSetup without a check; they are registered only once it has been
// filled.
void Server_DLookup_Layer(benchmark::State& state) {
    int id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        benchmark::DoNotOptimize(serverSetup->layer->DLookup("Bench", "Name", "Id = ?", {id}));
    }
}
void Server_DLookup_Raw(benchmark::State& state) {
    int id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        benchmark::DoNotOptimize(pgScalar(serverSetup->raw, kPgLookupSql, id));
    }
}
void Server_DCount_Layer(benchmark::State& state) {
    int b = 0;
    for (auto _ : state) {
        b = (b + 1) % kBranches;
        benchmark::DoNotOptimize(serverSetup->layer->DCount("Bench", "Branch_id = ?", {b}));
    }
}
void Server_DCount_Raw(benchmark::State& state) {
    int b = 0;
    for (auto _ : state) {
        b = (b + 1) % kBranches;
        benchmark::DoNotOptimize(pgScalar(serverSetup->raw, kPgCountSql, b));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Made after the arguments are checked, so a mistyped option ends the program before any
    // database is created.
    fileSetup = std::make_unique<FileSetup>();
    benchmark::RegisterBenchmark("File/DLookup/Layer", File_DLookup_Layer);
    benchmark::RegisterBenchmark("File/DLookup/Raw", File_DLookup_Raw);
    benchmark::RegisterBenchmark("File/DCount/Layer", File_DCount_Layer);
    benchmark::RegisterBenchmark("File/DCount/Raw", File_DCount_Raw);
    // A variable that is set but empty counts as not set.
    if (const char* pg = std::getenv("VELMORA_TEST_PG"); pg && *pg) {
        serverSetup = std::make_unique<ServerSetup>(pg);
        benchmark::RegisterBenchmark("Server/DLookup/Layer", Server_DLookup_Layer);
        benchmark::RegisterBenchmark("Server/DLookup/Raw", Server_DLookup_Raw);
        benchmark::RegisterBenchmark("Server/DCount/Layer", Server_DCount_Layer);
        benchmark::RegisterBenchmark("Server/DCount/Raw", Server_DCount_Raw);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reset here, after the last benchmark, so the clean-up runs inside main and not during the
    // destruction of globals.
    serverSetup.reset();
    fileSetup.reset();
    return 0;
}
