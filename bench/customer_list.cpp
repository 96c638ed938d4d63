// The customers list on 100,000 customers of one branch, driven as a browser drives it:
// opening the list, filtering it by a name prefix, and asking the grid for its last window
// of rows. Each step is the server's handling of the events, beside a raw query of the same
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
#include "masterdata/CustList.h"
#include "masterdata/CustListFilter.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"

using namespace velmora;

namespace {

constexpr int kRows = 100000;
constexpr int kWindow = 50;
constexpr const char* kPrefix = "Ahm";
constexpr const char* kList = masterdata::TCustList::kFormName;
constexpr const char* kFilter = masterdata::TCustListFilter::kFormName;
constexpr const char* kFilterOk = "btnOK";

// Twenty first names, half Arabic: a prefix of one finds a twentieth of the branch.
const char* const kNames[] = {"Ahmed",  "Mohammed", "Khalid", "Omar", "Saleh",   "Ali",  "Hassan",
                              "Yousef", "Ibrahim",  "Fahad",  "أحمد", "محمد",    "خالد", "عمر",
                              "صالح",   "علي",      "حسن",    "يوسف", "إبراهيم", "فهد"};

void fill(db::Connection& c, db::Engine engine) {
    core::schema::CreateSchema(c);
    // The routines the list's queries call (FoldText, SortText), as a new database gets them.
    for (const auto& s : core::schema::RoutineStatements(engine)) c.execute(s);
    db::Transaction tx(c);
    for (int i = 1; i <= kRows; ++i) {
        const std::string n = std::to_string(i);
        c.execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, Phone, Mobile, ID_type, "
            "ID_number, License_source, License_id, Is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?)",
            {1, static_cast<long long>(i), std::string(kNames[i % 20]) + " " + n, "05" + n,
             "9665" + n, 1, "N" + n, "L", "L" + n, i % 7 == 0 ? 0 : 1});
    }
    tx.commit();
}

// The list's session, and what the steps click on it.
struct Bench : bench::ListSession {
    std::string querySql;
    db::Params queryParams;

    explicit Bench(const char* server)
        : ListSession(server, "cust", fill, [this](ui::Form& f) {
              f.Add<ui::Button>("btnList").OnClick = masterdata::ShowCustList;
              // The list's query as it stands, read in the session as everything of it is.
              f.Add<ui::Button>("btnQuery").OnClick = [this] {
                  const auto& l = list();
                  querySql = l.Setup().baseSelect + l.ListCondition().WhereSql() + " Order By " +
                             l.OrderBy();
                  queryParams = l.ListCondition().Params();
              };
          }) {}

    masterdata::TCustList& list() const {
        auto* l = page->CurrentSession().FindForm<masterdata::TCustList>();
        if (!l) throw std::runtime_error("the customers list did not open");
        return *l;
    }
    void open() const {
        page->Click("MainForm", "btnList");
        if (!page->HasForm(kList)) throw std::runtime_error("the customers list did not open");
    }
    void close() const { page->CloseForm(kList); }
    void filter() const {
        page->Click(kList, list().btnFilter.Name());
        auto* f = page->CurrentSession().FindForm<masterdata::TCustListFilter>();
        if (!f) throw std::runtime_error("the customers filter did not open");
        page->Check(kFilter, "C2", true);
        page->Type(kFilter, f->edtName.Name(), kPrefix);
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
    // The rows the list shows now, read straight: its query without the list around it.
    std::pair<std::string, db::Params> listQuery() {
        page->Click("MainForm", "btnQuery");
        return {querySql, queryParams};
    }
    std::size_t rawRows(const std::string& sql, const db::Params& params) const {
        return raw->query(sql, params).rows.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::ListBenchMain<Bench>(argc, argv);
}
