#pragma once

// Rendering the sample templates in tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/report/report.h"
#include "support/scratch.h"

namespace velmora::test {

inline std::filesystem::path SamplesFolder() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/platform/report/samples";
}
inline std::filesystem::path SharedReportsFolder() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "files/Reports";
}

// Vouchers of two branches: the first half branch 1, the rest branch 2. Credits are
// i * 0.1, which binary floating point would not add exactly.
inline std::shared_ptr<db::Result> Vouchers(int rows, const std::string& remark = "") {
    auto r = std::make_shared<db::Result>();
    for (const char* c : {"Branch_id", "Trans_id", "Trans_date", "Trans_time", "Cust_name",
                          "Debits", "Credits", "Check_in", "Remarks"}) {
        r->columns.push_back(db::Column{c});
    }
    static const char* names[] = {"Ahmed Saleh", "محمد عبد الله", "Sara Khalid",
                                  "شركة النور للتجارة", "John O'Neil"};
    for (int i = 0; i < rows; ++i) {
        r->rows.push_back({
            db::Value(i < (rows + 1) / 2 ? 1 : 2),
            db::Value(i + 1),
            db::Value(20240501 + i % 28),
            db::Value(800 + i % 60),
            db::Value(names[i % 5]),
            db::Value(db::Money::fromTicks(1000LL * 10000 + i)),
            db::Value(db::Money::fromTicks(1000LL * (i + 1))),
            db::Value(i % 2),
            db::Value(remark),
        });
    }
    return r;
}

// A folder laid out like the storage root's Reports/: the samples and the letterhead.
class ReportFolder {
  public:
    ReportFolder() {
        std::filesystem::create_directories(folder());
        for (const auto& e : std::filesystem::directory_iterator(SamplesFolder())) {
            std::filesystem::copy_file(e.path(), folder() / e.path().filename());
        }
        std::filesystem::copy_file(SharedReportsFolder() / "Letterhead.xml",
                                   folder() / "Letterhead.xml");
    }
    std::filesystem::path folder() const { return dir_.path() / "Reports"; }
    std::filesystem::path root() const { return dir_.path(); }

    // Loads, fills, prepares and exports a sample; returns the PDF.
    std::filesystem::path Render(const std::string& sample, std::shared_ptr<const db::Result> data,
                                 const std::map<std::string, db::Value>& variables = {}) {
        report::Report rep;
        rep.loadFromFile(folder() / sample);
        if (data) rep.addDataSet("db", data);
        for (const auto& [k, v] : variables) rep.setVariable(k, v);
        rep.prepare();
        auto pdf = dir_.path() / (sample + "." + std::to_string(++serial_) + ".pdf");
        rep.exportPdf(pdf);
        Keep(pdf);
        return pdf;
    }

    // VELMORA_KEEP_PDF=<folder> keeps every rendered PDF there, to look at.
    static void Keep(const std::filesystem::path& pdf) {
        if (const char* keep = std::getenv("VELMORA_KEEP_PDF")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(pdf, std::filesystem::path(keep) / pdf.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

  private:
    TempDir dir_;
    int serial_ = 0;
};

}  // namespace velmora::test
