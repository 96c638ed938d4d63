/*
 * Runs printouts inside a test session and gives back their text. A printout is recognised by the
 * PDF it leaves in the session's cache folder, which is read with the PDF tools after the opener
 * returns. Templates come from the source tree or are written by the test, and both land in the
 * page's own report folder before the printout runs.
 */
#include "reports/printout_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/MainModule.h"
#include "support/pdf_tools.h"

namespace velmora::test {

namespace fs = std::filesystem;

fs::path ReportFolder(http::HeadlessDriver& page) {
    return fs::path(ModuleHarness::Module(page).FilesPath) / "Reports";
}

void InstallReportTemplates(http::HeadlessDriver& page) {
    const fs::path to = ReportFolder(page);
    fs::create_directories(to);
    // Takes the folder's direct entries, which must be regular files, as copy_file throws on a
    // folder.
    for (const auto& e :
         fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "files" / "Reports")) {
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    }
}

PrintoutRun RunPrintout(ModuleHarness& h, http::HeadlessDriver& page, std::function<bool()> opener,
                        const fs::path& keepIn) {
    PrintoutRun out;
    const fs::path cache = ModuleHarness::Module(page).Session().CacheFolder();
    auto pdfs = [&cache] {
        std::vector<fs::path> found;
        if (fs::exists(cache)) {
            for (const auto& e : fs::directory_iterator(cache)) {
                if (e.path().extension() == ".pdf") found.push_back(e.path());
            }
        }
        return found;
    };
    // New files are told by path, so the folder is listed before and after the opener.
    const auto before = pdfs();
    bool shown = false;
    out.messages = h.Run(page, [&] { shown = opener(); });
    out.shown = shown;
    fs::path made;
    for (const auto& p : pdfs()) {
        if (std::find(before.begin(), before.end(), p) == before.end()) made = p;
    }
    // EXPECT, since this function returns a value and ASSERT would not compile.
    EXPECT_EQ(shown, !made.empty()) << "a PDF is written exactly when the opener says shown";
    if (made.empty()) return out;
    // Counts over the whole process, so printouts of different tests in one kept folder do not
    // overwrite each other.
    static std::atomic<int> n{0};
    // VELMORA_PRINTOUT_DIR keeps every printout of a run, to look at its pages.
    const char* kept = std::getenv("VELMORA_PRINTOUT_DIR");
    const fs::path folder = !keepIn.empty() ? keepIn
                            : kept          ? fs::path(kept)
                                            : h.tmp.path() / "printed";
    fs::create_directories(folder);
    out.pdf = folder / ("printout-" + std::to_string(++n) + ".pdf");
    fs::copy_file(made, out.pdf, fs::copy_options::overwrite_existing);
    out.text = WithoutDirectionMarks(PdfText(out.pdf));
    out.pages = PdfPageCount(out.pdf);
    return out;
}

namespace {

// Sorted by write time, so the newest is last.
std::vector<fs::path> printed(http::HeadlessDriver& page) {
    const fs::path cache = ModuleHarness::Module(page).Session().CacheFolder();
    std::vector<fs::path> found;
    if (fs::exists(cache)) {
        for (const auto& e : fs::directory_iterator(cache)) {
            if (e.path().extension() == ".pdf") found.push_back(e.path());
        }
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    return found;
}

}  // namespace

int PrintedCount(http::HeadlessDriver& page) {
    return static_cast<int>(printed(page).size());
}

std::string LastPrintedText(http::HeadlessDriver& page) {
    const auto all = printed(page);
    return all.empty() ? std::string() : WithoutDirectionMarks(PdfText(all.back()));
}

// Writes the same band under both file names. The text goes into the XML as it is, so it must
// already be valid markup.
void WriteRowTemplate(http::HeadlessDriver& page, const std::string& name,
                      const std::string& rowText) {
    fs::create_directories(ReportFolder(page));
    for (const char* suffix : {"", "_e"}) {
        std::ofstream(ReportFolder(page) / (name + suffix + ".xml"))
            << "<report><data source=\"db\" height=\"8\"><text x=\"0\" y=\"0\" w=\"190\""
            << " h=\"8\">" << rowText << "</text></data></report>";
    }
}

// Works byte by byte, which is sound for UTF-8, as the bytes of Arabic letters never equal these
// ASCII characters. The form feed is how pdftotext ends a page.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : WithoutDirectionMarks(text)) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
    }
    return out;
}

}  // namespace velmora::test
