// A screen's dataset over a list of 100,000 contracts on the file engine: opening it (the
// query, the typed rows held on the server and the fields), moving through every row, and
// one edit posted back. Opening bounds the time until a long list's first rows show.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"

using namespace velmora;

namespace {

// Every row is put in branch 1, so queries with and without the branch condition both return all
// 100,000.
constexpr int kRows = 100000;

// Holds one filled database and one open session connection, which all benchmarks of this program
// share.
struct Setup {
    std::filesystem::path dir;
    db::ConnectionInfo info;
    std::unique_ptr<library::Tr27AdoConnection> conn;

    Setup() {
        dir = std::filesystem::temp_directory_path() /
              ("velmora-bench-ds-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        info = {db::Engine::File, (dir / "bench.db").string(), ""};
        auto c = db::connect(info);
        c->execute(
            "CREATE TABLE Contracts (Branch_id INTEGER NOT NULL, Contract_id INTEGER NOT NULL, "
            "Cust_id INTEGER, Vehicle_id VARCHAR(20), Out_date INTEGER, Out_time SMALLINT, "
            "In_date INTEGER, Rent NUMERIC(19,4), Debits NUMERIC(19,4), Credits NUMERIC(19,4), "
            "Notes VARCHAR(100), PRIMARY KEY (Branch_id, Contract_id))");
        // One transaction around all the inserts. Without it the file engine would commit, and
        // sync to disk, once per row.
        db::Transaction tx(*c);
        for (int i = 1; i <= kRows; ++i) {
            c->execute("INSERT INTO Contracts VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {1, i, i % 5000, "1234 ABC", 20240101 + i % 28, 930, 20240201,
                        db::Money::fromTicks(1500000), db::Money::fromTicks(i * 1234LL),
                        db::Money::fromTicks(i * 1000LL), "Contract " + std::to_string(i)});
        }
        tx.commit();
        conn = std::make_unique<library::Tr27AdoConnection>(info);
        conn->Open();
    }
    ~Setup() {
        // The session connection goes first, then the pool's idle ones, so that no handle should
        // still be on the file when its folder is removed.
        conn.reset();
        db::Pool::closeAllIdle();
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built by the first benchmark that runs, ahead of its timing loop, so filling the table is not
// measured. It is destroyed at program exit.
Setup& setup() {
    static Setup s;
    return s;
}

void OpenList(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        // The dataset is made inside the loop, so its construction and destruction count in the
        // time as well.
        library::Tr58ADODataSet ds(s.conn.get());
        ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = ? ORDER BY Contract_id";
        ds.Parameters = {1};
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}
BENCHMARK(OpenList)->Unit(benchmark::kMillisecond);

// The same query through the session connection alone: what the dataset adds is the rest.
void QueryOnly(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        // The statement must stay the same as in OpenList, or the difference between the two times
        // means nothing.
        auto r = s.conn->CheckedQuery(
            "SELECT * FROM Contracts WHERE Branch_id = ? ORDER BY Contract_id", {1});
        benchmark::DoNotOptimize(r.rows.size());
    }
}
BENCHMARK(QueryOnly)->Unit(benchmark::kMillisecond);

void WalkEveryRow(benchmark::State& state) {
    auto& s = setup();
    // Opened once, outside the timing: only the walk and the field access are measured. First()
    // rewinds the dataset for each pass.
    library::Tr58ADODataSet ds(s.conn.get());
    ds.CommandText = "SELECT * FROM Contracts ORDER BY Contract_id";
    ds.Open();
    for (auto _ : state) {
        db::Money sum;
        for (ds.First(); !ds.Eof(); ds.Next()) sum += ds.FieldByName("Debits").AsMoney();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(WalkEveryRow)->Unit(benchmark::kMillisecond);

void EditAndPost(benchmark::State& state) {
    auto& s = setup();
    library::Tr58ADODataSet ds(s.conn.get());
    ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id <= 100";
    ds.Open();
    int n = 0;
    for (auto _ : state) {
        ds.Edit();
        // The cursor never moves, so each pass edits the same row. The counter makes the text
        // differ from the pass before, so there is a change to post.
        ds.FieldByName("Notes").SetAsString("Edited " + std::to_string(++n));
        ds.Post();
    }
}
BENCHMARK(EditAndPost)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
