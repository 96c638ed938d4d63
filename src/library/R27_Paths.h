#pragma once

// Process-wide paths of the library, fixed at start-up before the server accepts requests
// and read by every session afterwards.

#include <filesystem>
#include <string>

namespace velmora::library {

struct LibraryPaths {
    std::string AppPath;      // program folder with a trailing '/'
    std::string ReportsPath;  // AppPath + "Reports/"
    std::string IniFileName;  // the settings file
    std::string AppName;
    std::string LibLogFileName;  // the library log
};

// Fixes the paths from the program file's full name (start-up), both layers' copies ...
void InitLibraryPaths(const std::filesystem::path& programFile);
// ... or sets them as the server decides (the session start writes the same values).
void SetLibraryPaths(const LibraryPaths& paths);
LibraryPaths GetLibraryPaths();
// The second layer's own copies, fixed only at start-up; only its file-database connection
// class reads them.
LibraryPaths GetLibraryPathsR58();

// Appends one line to the library log, its control characters escaped (EscapeLogText);
// never throws.
void WriteLibLog(const std::string& entry);

}  // namespace velmora::library
