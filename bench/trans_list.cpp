// The transaction list on 100,000 vouchers of one branch (every type and method, over
// two years), driven as a browser drives it: opening the list, filtering it to one type and
// method, and asking the grid for its last window of rows. Each step is the server's
// handling of the events, beside a raw query of the same rows on a connection of its own
// (the floor the list stands on). Budget: each step under 300 ms.
//
// The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "accounts/TransList.h"
#include "accounts/TransListFilter.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/ServerStart.h"
#include "core/schema/DbSchema.h"
#include "core/schema/SchemaFunctions.h"
#include "list_session.h"
#include "list_steps.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"

using namespace velmora;

namespace {

constexpr int kRows = 100000;
constexpr int kWindow = 50;
constexpr const char* kList = accounts::TTransList::kFormName;
constexpr const char* kFilter = accounts::TTransListFilter::kFormName;
constexpr const char* kFilterOk = "btnOK";

void fill(db::Connection& c, db::Engine engine) {
    core::schema::CreateSchema(c);
    // The routines the list's queries call (FoldText, SortText), as a new database gets them.
    for (const auto& s : core::schema::RoutineStatements(engine)) c.execute(s);
    db::Transaction tx(c);
    for (int i = 1; i <= 1000; ++i) {
        c.execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, ID_number, License_id)"
            " VALUES (1, ?, ?, ?, ?)",
            {static_cast<long long>(i), "Customer " + std::to_string(i), "N" + std::to_string(i),
             "L" + std::to_string(i)});
    }
    // Types 0 to 4 with their methods (receipts by any), a date a day of two years.
    for (int i = 1; i <= kRows; ++i) {
        const int type = i % 5;
        const int mode = type == 0 ? i / 5 % 3 : 0;
        const int date = 20230101 + (i % 24 / 2) * 100 + i % 28;
        const bool customer = type < 3;
        c.execute(
            "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Trans_Date, Cust_id,"
            " Contract_id, Debits, Credits, Pay_mode, Deleted) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?,"
            " ?)",
            {type, static_cast<long long>(i), date, customer ? i % 1000 + 1 : 0,
             customer ? i % 5000 + 1 : 0,
             type == 1 || type == 4 ? db::Value(db::Money::fromInt(i)) : db::Value(),
             type == 1 || type == 4 ? db::Value() : db::Value(db::Money::fromInt(i)), mode,
             i % 50 == 0 ? 1 : 0});
    }
    tx.commit();
}

// The list's session, and what the steps click on it.
struct Bench : bench::ListSession {
    explicit Bench(const char* server)
        : ListSession(server, "trans", fill, [this](ui::Form& f) {
              f.Add<ui::Button>("btnList").OnClick = accounts::ShowTransList;
          }) {}

    accounts::TTransList& list() const {
        auto* l = page->CurrentSession().FindForm<accounts::TTransList>();
        if (!l) throw std::runtime_error("the transaction list did not open");
        return *l;
    }
    void open() const {
        page->Click("MainForm", "btnList");
        if (!page->HasForm(kList)) throw std::runtime_error("the transaction list did not open");
    }
    void close() const { page->CloseForm(kList); }
    void filter() const {
        page->Click(kList, list().btnFilter.Name());
        auto* f = page->CurrentSession().FindForm<accounts::TTransListFilter>();
        if (!f) throw std::runtime_error("the transaction filter did not open");
        page->Check(kFilter, "C2", true);
        page->Select(kFilter, f->lstTransType->Name(), 0);
        page->Check(kFilter, "C5", true);
        page->Select(kFilter, f->lstPayMethod->Name(), 1);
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
    // (The list is modal: its query is put together here as the list does it.)
    std::pair<std::string, db::Params> listQuery() {
        const auto& l = list();
        const auto where = core::And(core::Condition("Vouchers.Branch_id = ?", {1}), l.Filter());
        return {l.Setup().baseSelect + where.WhereSql() + " Order By " + l.OrderBy(),
                where.Params()};
    }
    std::size_t rawRows(const std::string& sql, const db::Params& params) const {
        return raw->query(sql, params).rows.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    return bench::ListBenchMain<Bench>(argc, argv);
}
