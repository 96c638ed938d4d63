#include "core/DataFrTools.h"

#include <ctime>
#include <stdexcept>

namespace velmora::core {

namespace {
// Per thread: the web platform sets it each time a session's code runs.
thread_local TDataFrTools* current = nullptr;
}  // namespace

TDataFrTools::TDataFrTools(ReportHost& host)
    : host_(host), clock_([] { return std::chrono::system_clock::now(); }) {}

std::string TDataFrTools::ReportFileName(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "R-%02d%02d%02d.%03d.pdf", local.tm_hour, local.tm_min,
                  local.tm_sec, milli);
    return buf;
}

void TDataFrTools::MyFrxShow(report::Report& frxReport) {
    using namespace std::chrono;
    auto folder = host_.CacheFolder();
    if (folder.empty()) throw std::logic_error("The session has no cache folder");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    // Two reports in one millisecond, or a name from another day still in the folder,
    // must not overwrite each other: take the next free millisecond.
    auto at = time_point_cast<milliseconds>(clock_());
    if (at <= lastName_) at = time_point_cast<milliseconds>(lastName_) + milliseconds(1);
    std::string name = ReportFileName(at);
    for (int guard = 0; std::filesystem::exists(folder / name, ec) && guard < 100000; ++guard) {
        at += milliseconds(1);
        name = ReportFileName(at);
    }
    lastName_ = at;

    ReportView view;
    view.FileName = name;
    view.File = folder / name;
    frxReport.exportPdf(view.File);
    host_.ShowReport(view);
}

TDataFrTools& DataFrTools() {
    if (!current) throw std::logic_error("Report tools used outside a session");
    return *current;
}

TDataFrTools* CurrentDataFrTools() {
    return current;
}
void SetCurrentDataFrTools(TDataFrTools* tools) {
    current = tools;
}

}  // namespace velmora::core
