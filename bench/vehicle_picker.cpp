// The vehicle picker over 100,000 cars on the file engine, driven as a browser drives it:
// opening it (the cars read and held on the server, the combos filled), a filter by plate
// typed and found, and the last window of rows fetched as the grid scrolls to the end.
// The raw query of the same rows is the floor.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/MainModule.h"
#include "core/ServerStart.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "masterdata/VehicleSelect.h"
#include "platform/db/pool.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"

using namespace velmora;

namespace {

// Fifty rows back from this count is where the last window starts, so the rows inserted and the
// scroll benchmark must use the same number.
constexpr int kCars = 100000;
constexpr const char* kForm = masterdata::TVehicle_SelecTUniForm::kFormName;

// Members are destroyed in reverse order of declaration, and the page works on the session manager
// by reference, so the manager has to be declared before it.
struct Setup {
    std::filesystem::path dir;
    db::ConnectionInfo info;
    std::unique_ptr<http::SessionManager> sessions;
    std::unique_ptr<http::HeadlessDriver> page;

    Setup() {
        dir = std::filesystem::temp_directory_path() /
              ("velmora-bench-picker-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "files");
        info = {db::Engine::File, (dir / "bench.db").string(), ""};
        {
            // The block closes the filling connection before any session opens the same file. One
            // transaction covers all the inserts, which spares a commit per row on 100,000 cars.
            auto c = db::connect(info);
            core::schema::CreateSchema(*c);
            db::Transaction tx(*c);
            for (int m = 1; m <= 20; ++m) {
                c->execute("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (?, ?, ?)",
                           {m, "مصنع " + std::to_string(m), "Maker " + std::to_string(m)});
                for (int n = 1; n <= 10; ++n) {
                    c->execute(
                        "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) "
                        "VALUES (?, ?, ?, ?)",
                        {m, n, "موديل " + std::to_string(n), "Model " + std::to_string(n)});
                }
            }
            c->execute(
                "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الرئيسي', 'Main')");
            // The remainders stay inside the rows inserted above: car 39 gets maker 1 + 39 % 20 =
            // 20 and model 1 + 39 % 10 = 10. Each maker has models 1 to 10, so the inner joins on
            // maker and model lose no car.
            for (int i = 1; i <= kCars; ++i) {
                c->execute(
                    "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, "
                    "Status_id, Current_km, Normal_rent) VALUES (?, 1, ?, ?, ?, ?, ?, 150)",
                    {std::to_string(i) + " ABC", 1 + i % 20, 1 + i % 10, 2000 + i % 25, i % 5,
                     i * 7});
            }
            tx.commit();
        }
        core::SetStartPaths(dir);
        sessions = std::make_unique<http::SessionManager>(
            http::SessionOptions{std::chrono::seconds(600), 10, dir / "temp"},
            [](http::Session& s) { return std::make_unique<core::TUniMainModule>(s); });
        // The opener captures this object, so it is valid only while the object lives; the
        // destructor takes it away again. It stands in for the login screen: it connects the
        // module, logs in, sets the branch and shows a form with the one button that opens the
        // picker.
        core::TUniMainModule::SetMainFormOpener([this](core::TUniMainModule& m) {
            m.Conn.SetConnectionInfo(info);
            m.Conn.Open();
            m.LoginUser("FALSE|1|bench|0|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE", "");
            m.BranchID = 1;
            auto& f = m.Session().CreateForm<ui::Form>("MainForm");
            f.Add<ui::Button>("btnPicker").OnClick = [] { masterdata::SelectVehicle({}); };
            f.Show();
        });
        page = std::make_unique<http::HeadlessDriver>(*sessions, "10.0.0.8");
    }
    // The page goes before the manager it refers to, and the idle pooled connections are closed
    // before their database file is deleted. The error code overload keeps a failed deletion from
    // throwing out of a destructor.
    ~Setup() {
        page.reset();
        sessions.reset();
        core::TUniMainModule::SetMainFormOpener(nullptr);
        db::Pool::closeAllIdle();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The click is skipped when the picker is already up, so a benchmark can call this on each
    // run, whatever the previous one left open.
    void open() {
        if (!page->HasForm(kForm)) page->Click("MainForm", "btnPicker");
    }
    ui::Json window(int from) {
        return page
            ->Send({{"form", page->FormId(kForm)},
                    {"component", "dbgVehicles"},
                    {"event", "rows"},
                    {"from", from},
                    {"count", 50}})
            .body["rows"];
    }
};

// Built on the first call and shared by the screen benchmarks and the raw query. They call it
// ahead of their timed loops, so filling the database is not measured.
Setup& setup() {
    static Setup s;
    return s;
}

// Each pass needs a closed picker to open, so the closing is done with the timer paused and only
// the opening is counted.
void OpenPicker(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        s.page->Click("MainForm", "btnPicker");
        state.PauseTiming();
        s.page->CloseForm(kForm);
        state.ResumeTiming();
    }
}
BENCHMARK(OpenPicker)->Unit(benchmark::kMillisecond);

// A plate prefix that leaves about one car in nine.
void FilterByPlate(benchmark::State& state) {
    auto& s = setup();
    s.open();
    int n = 0;
    for (auto _ : state) {
        // The digit runs from 1 to 9 and round again (n = 0 gives "1", n = 8 gives "9", n = 9
        // gives "1"), so two finds in a row never ask for the same prefix.
        s.page->Type(kForm, "edtPlateNo", std::to_string(1 + n++ % 9));
        s.page->Click(kForm, "btnFind");
    }
}
BENCHMARK(FilterByPlate)->Unit(benchmark::kMillisecond);

void ScrollToTheEnd(benchmark::State& state) {
    auto& s = setup();
    s.open();
    // The plate typed by the filter benchmark may still be in force on the shared page. Without
    // clearing it the list would hold about 11,000 cars and row 99,950 would lie past its end.
    s.page->Type(kForm, "edtPlateNo", "");
    s.page->Click(kForm, "btnFind");
    for (auto _ : state) benchmark::DoNotOptimize(s.window(kCars - 50).size());
}
BENCHMARK(ScrollToTheEnd)->Unit(benchmark::kMillisecond);

// The floor: the same query through a connection as the session's, without the screen.
void RawQuery(benchmark::State& state) {
    auto& s = setup();
    // Connecting happens outside the loop, so the floor measures the query and the reading of its
    // rows, not the opening of a connection.
    library::Tr27AdoConnection conn(s.info);
    conn.Open();
    for (auto _ : state) {
        // Model numbers repeat under each maker, so the join needs both columns; on the model
        // alone a car would match 20 rows and the result would grow to 2,000,000.
        auto r = conn.CheckedQuery(
            "SELECT Vehicles.Vehicle_id, Vehicles.Branch_id, LMaker.Name_a, LMaker.Name_e, "
            "Vehicle_models.Name_a, Vehicle_models.Name_e, Vehicles.Status_id, "
            "Vehicles.Maker_id, Normal_rent, Repair_Rent, ExtraKM_Repair_rent, "
            "ExtraKM_Normal_rent, Month_Normal_rent, Month_Repair_Rent, Year_Normal_rent, "
            "Year_Repair_Rent, Current_Km, Condition_id, Vehicles.Model_id, Year_id, Engine, "
            "Vehicle_type, Owner_id, LStatus.Name_a, LStatus.Name_e, Branches.Name_e, "
            "Branches.Name_a FROM Vehicles "
            "INNER JOIN LMaker ON Vehicles.Maker_id = LMaker.Item_id "
            "INNER JOIN Vehicle_models ON Vehicles.Model_id = Vehicle_models.Model_id "
            "AND Vehicles.Maker_id = Vehicle_models.Maker_id "
            "LEFT JOIN LStatus ON Vehicles.Status_id = LStatus.Item_id "
            "LEFT JOIN Branches ON Vehicles.Branch_id = Branches.Branch_id "
            "ORDER BY Vehicles.Vehicle_id");
        benchmark::DoNotOptimize(r.rows.size());
    }
}
BENCHMARK(RawQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
