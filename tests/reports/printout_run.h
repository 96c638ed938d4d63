#pragma once

// Running a printout in a test session and reading back what it printed.
//
//     test::ModuleHarness h;  h.database = info();  h.user = test::TestUser{};
//     auto page = h.Page(test::Arabic);
//     test::InstallReportTemplates(*page);
//     auto out = test::RunPrintout(h, *page, [] { return reports::PrintRentalContract(1, 50); });
//     EXPECT_NE(test::Squeezed(out.text).find(test::Squeezed("عقد تأجير")), std::string::npos);

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/http/headless_driver.h"
#include "support/module_harness.h"

namespace velmora::test {

struct PrintoutRun {
    bool shown = false;  // a PDF view was opened
    std::string text;    // its text (pdftotext), empty when none
    int pages = 0;
    std::filesystem::path pdf;          // a copy that outlives the session, when shown
    std::vector<std::string> messages;  // what the session said meanwhile
};

// Copies the program's templates (files/Reports of the source tree) into the page's storage
// root, replacing what is there.
void InstallReportTemplates(http::HeadlessDriver& page);
// The storage root's template folder of the page's session.
std::filesystem::path ReportFolder(http::HeadlessDriver& page);

// Runs the opener as an event of the page's session; the PDF it showed, if any, is read and
// copied to keepIn (default: VELMORA_PRINTOUT_DIR when set, else the harness's temporary
// folder).
PrintoutRun RunPrintout(ModuleHarness& h, http::HeadlessDriver& page, std::function<bool()> opener,
                        const std::filesystem::path& keepIn = {});

// For printouts a button click starts: how many PDFs the page's session has written, and
// the text of the newest (empty when none).
int PrintedCount(http::HeadlessDriver& page);
std::string LastPrintedText(http::HeadlessDriver& page);
// A template of both languages whose data band prints one line per row.
void WriteRowTemplate(http::HeadlessDriver& page, const std::string& name,
                      const std::string& rowText);

// The text without blanks, line breaks and direction marks: Arabic runs come out of PDFs
// with their spaces moved.
std::string Squeezed(const std::string& text);

}  // namespace velmora::test
