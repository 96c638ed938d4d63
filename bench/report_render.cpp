// Report output speed: a one-page Arabic contract, a 50-page table, the program's own rental
// contract template (405) over 1,000 contracts and the daily cash book (411) of 1,000 vouchers,
// both in both languages, from template to PDF file. Budgets: the contract in under 30 ms, 20
// table pages per second per core.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "platform/report/report.h"
#include "reports/syQRcode.h"

using namespace velmora;

namespace {

// The sample templates live beside the tests; this file sits in bench/.
const std::filesystem::path kRoot = std::filesystem::path(__FILE__).parent_path().parent_path();

// Templates and the shared letterhead in one folder, as in the storage root's Reports/.
class Folder {
  public:
    // The process id in the name keeps runs side by side apart. Samples are copied first and the
    // program's templates second, so on an equal file name the program's one stays. The QR code
    // object is registered here because run asks for the folder before it loads a template.
    Folder() {
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        for (const char* f : {"contract_ar.xml", "vouchers_ar.xml", "column_header.xml"}) {
            std::filesystem::copy_file(kRoot / "tests/platform/report/samples" / f, dir_ / f,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The program's own templates, the letterhead among them.
        for (const auto& e : std::filesystem::directory_iterator(kRoot / "files/Reports")) {
            // copy_file takes regular files and throws on a directory, so files/Reports has to
            // stay flat.
            std::filesystem::copy_file(e.path(), dir_ / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        reports::RegisterQRcodeObject();
    }
    ~Folder() {
        // With an error code, remove_all reports a failure instead of throwing out of the
        // destructor. The PDFs go too, since run writes them into this folder.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// Built on the first call, which run makes before its timed loop, and removed at normal exit.
Folder& folder() {
    static Folder f;
    return f;
}

// One contract whose amounts agree: 250 a day for 3 days is 750, less 500 paid leaves 250. Dates
// are yyyymmdd and times hhmm integers.
std::shared_ptr<db::Result> contract() {
    auto r = std::make_shared<db::Result>();
    const std::pair<const char*, db::Value> cols[] = {
        {"Contract_id", 405},
        {"Cust_name", "محمد عبد الله السالم"},
        {"ID_number", "1023456789"},
        {"Mobile", "0501234567"},
        {"VchNameA", "[1234 ا ب ج] تويوتا كامري (2023)"},
        {"Out_date", 20240512},
        {"Out_Time", 930},
        {"In_date", 20240515},
        {"In_time", 1745},
        {"Out_Km", 45210},
        {"Km_Allow", 300},
        {"Rate", db::Money::fromInt(250)},
        {"Freq", 3},
        {"TotalCost", db::Money::fromInt(750)},
        {"Paid", db::Money::fromInt(500)},
        {"NetCost", db::Money::fromInt(250)},
        {"Remarks", "السيارة بحالة ممتازة بدون خدوش، مع إطار احتياطي وطفاية حريق"},
        {"User_Name", "أحمد"},
        {"QR_text", "https://velmora.example/c/1/405"},
    };
    r->rows.emplace_back();
    // Name and value are appended in the same pass, so a cell's index is its column's index.
    for (const auto& [name, value] : cols) {
        r->columns.push_back(db::Column{name});
        r->rows[0].push_back(value);
    }
    return r;
}

std::shared_ptr<db::Result> vouchers(int rows) {
    auto r = std::make_shared<db::Result>();
    for (const char* c :
         {"Branch_id", "Trans_id", "Trans_date", "Trans_time", "Cust_name", "Debits", "Credits"}) {
        r->columns.push_back(db::Column{c});
    }
    const char* names[] = {"Ahmed Saleh", "محمد عبد الله", "Sara Khalid", "شركة النور للتجارة"};
    for (int i = 0; i < rows; ++i) {
        // Cells follow the column list above by position. Rows come in runs of 400 per branch, so
        // 1,320 rows make branches 1 to 3 in full and 120 rows of branch 4, already in order for
        // grouping. The remainders keep dates within 20240501 to 20240528 and times within 800 to
        // 859.
        r->rows.push_back({db::Value(1 + i / 400), db::Value(i + 1), db::Value(20240501 + i % 28),
                           db::Value(800 + i % 60), db::Value(names[i % 4]),
                           db::Value(db::Money::fromTicks(1234567LL + i)),
                           db::Value(db::Money::fromTicks(1000LL * i))});
    }
    return r;
}

// The cash book's rows: receipts and payments of one day, by type.
std::shared_ptr<db::Result> cashBook(int rows) {
    auto r = std::make_shared<db::Result>();
    for (const char* c :
         {"Branch_id", "Trans_type", "Trans_id", "TransTypeA", "TransTypeE", "Trans_date", "Debits",
          "Credits", "Cust_name", "Cust_id", "Contract_id", "Remarks", "Deleted"}) {
        r->columns.push_back(db::Column{c});
    }
    const char* names[] = {"Ahmed Saleh", "محمد عبد الله", "Sara Khalid", "شركة النور للتجارة"};
    for (int i = 0; i < rows; ++i) {
        // Receipts fill the first half and payments the rest, so each type is one unbroken run of
        // rows. An odd count gives the extra row to payments: 5 rows make 2 receipts and 3
        // payments.
        bool in = i < rows / 2;
        // One of Debits and Credits is zero in each row, by type. Every third row, from the first,
        // carries a remark and the others an empty one.
        r->rows.push_back({db::Value(1), db::Value(in ? 0 : 1), db::Value(i + 1),
                           db::Value(in ? "سند قبض" : "سند صرف"),
                           db::Value(in ? "Collecting slip" : "Outlay slip"), db::Value(20240515),
                           db::Value(db::Money::fromTicks(in ? 0 : 1234567LL + i)),
                           db::Value(db::Money::fromTicks(in ? 2500000LL + i : 0)),
                           db::Value(names[i % 4]), db::Value(100 + i % 40), db::Value(5000 + i),
                           db::Value(i % 3 ? "" : "دفعة من حساب العقد"), db::Value(0)});
    }
    return r;
}

// Every column the program's contract templates read, filled alike for each contract: money
// columns with amounts, dates and times with theirs, the rest with text of both scripts.
std::shared_ptr<db::Result> contracts(int rows) {
    // Collects from both language versions, so one result serves either template. The set drops
    // repeated names and keeps a fixed order, which the columns and the cells of each row both
    // follow.
    std::set<std::string> names;
    // Captures the name after an opening brace and db. up to the first character that is not a
    // letter, digit or underscore: {db.Cust_name} gives Cust_name.
    const std::regex field(R"(\{db\.([A-Za-z0-9_]+))");
    for (const char* f : {"405.xml", "405_e.xml"}) {
        std::stringstream text;
        // A file that cannot be opened leaves the text empty here and adds no columns, without an
        // error at this point.
        text << std::ifstream(kRoot / "files/Reports" / f).rdbuf();
        // The regex iterators point into this string, so it needs a name and must outlive the
        // loop.
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), field), end; it != end; ++it) {
            names.insert((*it)[1]);
        }
    }
    const std::set<std::string> money = {"Rate",      "Driver_cost", "Disc_2", "Paid",
                                         "TotalCost", "NetCost",     "Km_Cost"};
    auto r = std::make_shared<db::Result>();
    for (const auto& n : names) r->columns.push_back(db::Column{n});
    for (int i = 0; i < rows; ++i) {
        std::vector<db::Value> row;
        for (const auto& n : names) {
            std::string lower = n;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The order of the tests matters. Km_Cost must be taken as money before the test for
            // names that begin with Km would give it a row number. The date and time tests use the
            // lowered name, so Out_Time and In_time both match.
            if (money.count(n)) {
                row.emplace_back(db::Money::fromTicks(2500000LL + 10000LL * (i % 50)));
            } else if (lower.find("date") != std::string::npos) {
                // Names ending in a capital H get one fixed value; the others run from 20240512 to
                // 20240528, so they stay inside the month.
                row.emplace_back(n.back() == 'H' ? 14451104 : 20240512 + i % 17);
            } else if (lower.find("time") != std::string::npos) {
                row.emplace_back(930 + i % 20);
            } else if (n == "Contract_id" || n == "Cust_id" || n == "Freq" || n.find("Km") == 0 ||
                       n.find("_Km") != std::string::npos || n == "vTransID") {
                row.emplace_back(i + 1);
            } else if (n == "Remarks" || n == "Address") {
                row.emplace_back(i % 2 ? "King Fahd Road, Riyadh, near the station"
                                       : "السيارة بحالة ممتازة مع إطار احتياطي وطفاية حريق");
            } else {
                row.emplace_back(i % 2 ? "Toyota Camry" : "محمد عبد الله السالم");
            }
        }
        r->rows.push_back(std::move(row));
    }
    return r;
}

void setFirm(report::Report& rep) {
    rep.setVariable("FirmName", "شركة فلمورا لتأجير السيارات");
    rep.setVariable("Address", "الرياض - شارع الملك فهد");
    rep.setVariable("Phone", "هاتف: 0112345678  فاكس: 0112345679");
    rep.setVariable("PrintDate", 20240515);
    rep.setVariable("_Credits", "خمسمائة ريال فقط لا غير");
}

// Template load, fill, layout and PDF, as one printout does it.
int renderOnce(const std::string& sample, std::shared_ptr<const db::Result> data,
               const std::filesystem::path& out) {
    // A new report for each printout, so loading the template is part of the measured time.
    // Variables and data are set after the load and before prepare, which lays out the pages that
    // exportPdf and pageCount then use.
    report::Report rep;
    rep.loadFromFile(folder().path() / sample);
    setFirm(rep);
    rep.addDataSet("db", std::move(data));
    rep.prepare();
    rep.exportPdf(out);
    return rep.pageCount();
}

// The library may call a benchmark several times while it settles on an iteration count. Each call
// builds its data and does one untimed render before the loop, so neither is measured.
void run(benchmark::State& state, const std::string& sample,
         std::shared_ptr<const db::Result> data) {
    auto out = folder().path() / ("out-" + sample + ".pdf");
    renderOnce(sample, data, out);  // fonts and caches of this thread warm
    std::int64_t pages = 0;
    for (auto _ : state) pages += renderOnce(sample, data, out);
    // pages is the sum over all iterations, so it is divided to give the pages of one document.
    // The rate counter takes the undivided sum, as the library divides that by the elapsed time
    // itself.
    state.counters["pages"] =
        benchmark::Counter(static_cast<double>(pages) / static_cast<double>(state.iterations()));
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void BM_ArabicContractPage(benchmark::State& state) {
    run(state, "contract_ar.xml", contract());
}

// About 50 pages: the letterhead on every page, branch groups and totals.
void BM_ArabicTable50Pages(benchmark::State& state) {
    run(state, "vouchers_ar.xml", vouchers(1320));
}

// About 50 pages of 45 rows.
void BM_EnglishTable50Pages(benchmark::State& state) {
    run(state, "column_header.xml", vouchers(2245));
}

// About 30 pages; Arabic (0) and English (1) templates.
void BM_CashBook1000Rows(benchmark::State& state) {
    // The argument picks the template only; the rows carry texts in both languages.
    run(state, state.range(0) == 0 ? "411.xml" : "411_e.xml", cashBook(1000));
}

// One page per contract.
void BM_RentalContract1000Arabic(benchmark::State& state) {
    run(state, "405.xml", contracts(1000));
}

void BM_RentalContract1000English(benchmark::State& state) {
    run(state, "405_e.xml", contracts(1000));
}

}  // namespace

// Real time makes the library report by the wall clock, so waiting on the file system while the
// PDF is written counts, in pages/s as well.
BENCHMARK(BM_CashBook1000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RentalContract1000Arabic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RentalContract1000English)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArabicContractPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArabicTable50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnglishTable50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
