/*
 * Finds the XML template of a named report under the host's "Reports" folder, loads it and fills
 * in the firm's variables. LoadReport drives the work: it takes the language from the report host,
 * lets ReportTemplateFile pick a file and has ReportPhoneLine build the text of the phone
 * variable. An empty path stands for "no file" throughout, so a rejected name, a missing file and
 * a broken template all end in the same message and a false result.
 */
#include "core/Reports.h"

#include <algorithm>
#include <cctype>

#include "core/DataFrTools.h"
#include "core/Messages.h"
#include "library/R27_Paths.h"

namespace velmora::core {

namespace {

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::filesystem::path find(const std::filesystem::path& folder, const std::string& fileName) {
    auto found = report::FindFileIgnoringCase(folder, fileName);
    return found ? *found : std::filesystem::path();
}

// A report name is a file name stem given by the program, never a path.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path ReportTemplateFile(const std::filesystem::path& folder,
                                         const std::string& name, int kind, bool arabic) {
    // A rejected name returns before the folder is searched; LoadReport then treats it like a
    // missing file.
    if (!plainName(name)) return {};
    const std::string ext = kReportFileExt;
    std::filesystem::path chosen;
    if (kind == 1) {
        chosen = find(folder, name + ext);
    } else if (kind == 2) {
        chosen = find(folder, name + "e" + ext);
    } else if (arabic) {
        chosen = find(folder, name + ext);
    } else {
        chosen = find(folder, name + "_e" + ext);
        // "_e" wins when both spellings exist: "Sales" in English tries "Sales_e.xml", then
        // "Salese.xml", then falls back to "Sales.xml" below.
        if (chosen.empty()) chosen = find(folder, name + "e" + ext);
    }
    if (chosen.empty()) chosen = find(folder, name + ext);
    return chosen;
}

std::string ReportPhoneLine(const std::string& phone, const std::string& fax, bool arabic) {
    // In Arabic text the groups of a number would print right to left ("234 011"): each
    // number is isolated to keep its own order.
    auto number = [&](const std::string& n) { return arabic ? "\u2068" + n + "\u2069" : n; };
    std::string line;
    if (!blank(phone)) line = std::string(arabic ? "هاتف:" : "Phone:") + " " + number(phone);
    if (!blank(fax)) {
        if (!line.empty()) line += "  ";
        line += std::string(arabic ? "فاكس:" : "Fax:") + " " + number(fax);
    }
    return line;
}

bool LoadReport(report::Report& Rep, const std::string& RepName, int Kind) {
    ReportHost& host = DataFrTools().Host();
    const bool arabic = host.Arabic();
    const auto paths = library::GetLibraryPaths();
    const auto folder = host.FilesPath() / "Reports";

    auto file = ReportTemplateFile(folder, RepName, Kind, arabic);
    std::string detail;
    if (!file.empty()) {
        try {
            Rep.loadFromFile(file);
        } catch (const report::ReportError& e) {
            // The file is there but broken: say why, for whoever edits templates.
            detail = std::string("\n") + e.what();
            // Clearing the path sends a broken template into the same failure branch as a missing
            // one. Only ReportError is handled here; other exceptions go on to the caller.
            file.clear();
        }
    }
    if (file.empty()) {
        ShowMessageBox(
            std::string(arabic ? "لم يمكن تحميل ملف التقرير." : "Can't load report file.") + "\n" +
            paths.AppPath + "files/Reports/" + RepName + detail);
        return false;
    }

    Rep.setPictureFolders(paths.AppPath, host.FilesPath() / "files");

    const FirmInfo firm = host.Firm();
    Rep.setDateFormat(firm.DateFormat);
    // An ini path loses just its extension, so "/data/shop.ini" gives "/data/shop". The other form
    // is a plain concatenation, so AppPath has to end with its separator.
    std::string base = paths.IniFileName.empty()
                           ? paths.AppPath + paths.AppName
                           : std::filesystem::path(paths.IniFileName).replace_extension().string();
    const std::pair<const char*, std::string> values[] = {
        {"FirmName", firm.Name},
        {"Address", firm.Address},
        {"Phone", ReportPhoneLine(firm.Phone, firm.Fax, arabic)},
        {"AppName", base},
    };
    for (const auto& [name, value] : values) {
        // Values go in as text, never as expressions: quotes need no escaping.
        try {
            // Templates may use any of three spellings, such as "Phone", "_Phone" and "Phone_". A
            // throw skips the remaining spellings of that one value; the next value is still set
            // and the load still succeeds.
            Rep.setVariable(name, value);
            Rep.setVariable(std::string("_") + name, value);
            Rep.setVariable(std::string(name) + "_", value);
        } catch (const std::exception&) {
        }
    }
    return true;
}

}  // namespace velmora::core
