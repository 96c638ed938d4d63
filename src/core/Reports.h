#pragma once

// Loading a report template by report name and language, with the variables every
// template may use.

#include <filesystem>
#include <string>

#include "platform/report/report.h"

namespace velmora::core {

// Template files: name + ".xml" (Arabic), name + "_e.xml" or name + "e.xml" (English).
inline constexpr const char* kReportFileExt = ".xml";

// The template file a load reads from `folder`: kind 1 the Arabic file, kind 2 the English
// "e" file, any other kind the file of the session language; the Arabic file when the
// chosen one is missing. Names match ignoring case. Empty when no file qualifies.
std::filesystem::path ReportTemplateFile(const std::filesystem::path& folder,
                                         const std::string& name, int kind, bool arabic);

// "Phone: p  Fax: f" in the session language; either part only when given. In Arabic each
// number is a bidi isolate, so that it prints in its own order.
std::string ReportPhoneLine(const std::string& phone, const std::string& fax, bool arabic);

// Loads the template of report `RepName` from the storage root's "Reports/" into `Rep`
// and sets the firm variables. On failure shows the load message and returns false.
bool LoadReport(report::Report& Rep, const std::string& RepName, int Kind);

}  // namespace velmora::core
