// The vehicles list on 100,000 cars of five branches, driven as a browser drives it:
// opening the list, filtering it by model year, and asking the grid for its last window of
// rows. Each step is the server's handling of the events, beside a raw query of the same
// rows on a connection of its own (the floor the list stands on). Budget: each step under
// 300 ms.
//
// The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/ServerStart.h"
#include "core/schema/DbSchema.h"
#include "core/schema/SchemaFunctions.h"
#include "list_session.h"
#include "list_steps.h"
#include "masterdata/VehicleList.h"
#include "masterdata/VehicleListFilter.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"

using namespace velmora;

namespace {

constexpr int kRows = 100000;
constexpr int kWindow = 50;
constexpr int kMakers = 20;
constexpr int kModels = 5;
constexpr int kYears = 25;  // a year finds a twenty-fifth of the cars
constexpr const char* kYear = "2012";
constexpr const char* kList = masterdata::TVehicleList::kFormName;
constexpr const char* kFilter = masterdata::TVehicleListFilter::kFormName;
constexpr const char* kFilterOk = "btnOK";

void fill(db::Connection& c, db::Engine engine) {
    core::schema::CreateSchema(c);
    for (const auto& s : core::schema::RoutineStatements(engine)) c.execute(s);
    db::Transaction tx(c);
    for (int b = 1; b <= 5; ++b) {
        const std::string n = std::to_string(b);
        c.execute("INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (?, ?, ?)",
                  {b, "فرع " + n, "Branch " + n});
    }
    for (int m = 1; m <= kMakers; ++m) {
        const std::string n = std::to_string(m);
        c.execute("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (?, ?, ?)",
                  {m, "مصنع " + n, "Maker " + n});
        for (int k = 1; k <= kModels; ++k) {
            const std::string mk = n + "-" + std::to_string(k);
            c.execute(
                "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES (?, ?, "
                "?, ?)",
                {m, k, "موديل " + mk, "Model " + mk});
        }
    }
    for (int i = 1; i <= kRows; ++i) {
        c.execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id, "
            "Status_id) VALUES (?, ?, ?, ?, ?, ?)",
            {std::to_string(1000000 + i) + "ABC", 1 + i % 5, 1 + i % kMakers, 1 + i % kModels,
             2000 + i % kYears, i % 6});
    }
    tx.commit();
}

// The list's session, and what the steps click on it.
struct Bench : bench::ListSession {
    explicit Bench(const char* server)
        : ListSession(server, "vehicles", fill, [this](ui::Form& f) {
              f.Add<ui::Button>("btnList").OnClick = masterdata::ShowVehicleList;
          }) {}

    masterdata::TVehicleList& list() const {
        auto* l = page->CurrentSession().FindForm<masterdata::TVehicleList>();
        if (!l) throw std::runtime_error("the vehicles list did not open");
        return *l;
    }
    void open() const {
        page->Click("MainForm", "btnList");
        if (!page->HasForm(kList)) throw std::runtime_error("the vehicles list did not open");
    }
    void close() const { page->CloseForm(kList); }
    void filter() const {
        page->Click(kList, list().btnFilter.Name());
        auto* f = page->CurrentSession().FindForm<masterdata::TVehicleListFilter>();
        if (!f) throw std::runtime_error("the vehicles filter did not open");
        page->Check(kFilter, "C5", true);
        page->Type(kFilter, f->edtYear->Name(), kYear);
        page->Click(kFilter, kFilterOk);
    }
    int shown() const { return list().db->RecordCount(); }
    static constexpr int window = kWindow;
    void refresh() { page->Click(kList, list().btnRefresh.Name()); }
    // What the browser sends when it scrolls to the end of the grid.
    void lastWindow() const {
        const int rows = shown();
        page->Send({{"form", page->FormId(kList)},
                    {"component", list().grid.Name()},
                    {"event", "rows"},
                    {"from", rows > kWindow ? rows - kWindow : 0},
                    {"count", kWindow}});
    }
    // The rows the list shows now, read straight: its query without the list around it (the
    // list has no branch condition, so nothing of it needs the session's module).
    std::pair<std::string, db::Params> listQuery() const {
        const auto& l = list();
        return {l.Setup().baseSelect + l.ListCondition().WhereSql() + " Order By " + l.OrderBy(),
                l.ListCondition().Params()};
    }
    std::size_t rawRows(const std::string& sql, const db::Params& params) const {
        return raw->query(sql, params).rows.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::ListBenchMain<Bench>(argc, argv);
}
