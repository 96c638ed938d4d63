#pragma once

// The session's report tools: a prepared report becomes a PDF file in the session's own
// cache folder and is shown in the browser.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/report/report.h"

namespace velmora::core {

// The firm lines of the general settings.
struct FirmInfo {
    std::string Name;     // FirmInfo_Name
    std::string Address;  // FirmInfo_Address
    std::string Phone;    // FirmInfo_Phone
    std::string Fax;      // FirmInfo_Fax
    // The session's date pattern with its separator ("dd/mm/yyyy"); empty for the default.
    std::string DateFormat;
};

// The view form of a finished report, as the web platform is to show it.
struct ReportView {
    std::string Caption = "Report";
    std::string CloseHint = "خروج [ESC]";
    std::string FileName;  // "R-143005.127.pdf": its address is the session's cache address + this
    std::filesystem::path File;  // the file, inside the session's cache folder
};

// What report output needs from the browser session it runs in.
class ReportHost {
  public:
    virtual ~ReportHost() = default;
    virtual bool Arabic() const = 0;                      // the session language
    virtual std::filesystem::path FilesPath() const = 0;  // the storage root
    virtual FirmInfo Firm() const = 0;                    // from the general settings
    // This session's own cache folder: served to this session only, removed with it.
    virtual std::filesystem::path CacheFolder() const = 0;
    // Opens the view form on the file (a form of the session, not modal).
    virtual void ShowReport(const ReportView& view) = 0;
};

class TDataFrTools {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit TDataFrTools(ReportHost& host);
    TDataFrTools(const TDataFrTools&) = delete;
    TDataFrTools& operator=(const TDataFrTools&) = delete;

    ReportHost& Host() const { return host_; }

    // Writes the prepared report to the session's cache folder as "R-hhmmss.zzz.pdf" and
    // shows it. Errors of the export reach the caller.
    void MyFrxShow(report::Report& frxReport);

    // "R-" + the local time as hhmmss.zzz + ".pdf".
    static std::string ReportFileName(std::chrono::system_clock::time_point at);

    void SetClock(Clock clock) { clock_ = std::move(clock); }

  private:
    ReportHost& host_;
    Clock clock_;
    std::chrono::system_clock::time_point lastName_{};
};

// The running session's tools; throws std::logic_error outside a session.
TDataFrTools& DataFrTools();
TDataFrTools* CurrentDataFrTools();
void SetCurrentDataFrTools(TDataFrTools* tools);

// Makes a session's tools current for a scope (the web platform, around each event of
// that session; tests).
class ScopedDataFrTools {
  public:
    explicit ScopedDataFrTools(TDataFrTools* tools) : previous_(CurrentDataFrTools()) {
        SetCurrentDataFrTools(tools);
    }
    ~ScopedDataFrTools() { SetCurrentDataFrTools(previous_); }
    ScopedDataFrTools(const ScopedDataFrTools&) = delete;
    ScopedDataFrTools& operator=(const ScopedDataFrTools&) = delete;

  private:
    TDataFrTools* previous_;
};

}  // namespace velmora::core
