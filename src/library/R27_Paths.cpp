/*
 * Keeps two process-wide sets of paths under one mutex and appends to the log file named by the
 * first. InitLibraryPaths derives both from the program file; SetLibraryPaths replaces only the
 * first. The getters return copies, so callers hold no lock.
 */
#include "library/R27_Paths.h"

#include <fstream>
#include <mutex>

#include "platform/log.h"

namespace velmora::library {

namespace {
std::mutex pathsMutex;
LibraryPaths paths;
LibraryPaths pathsR58;
std::mutex logMutex;
}  // namespace

void InitLibraryPaths(const std::filesystem::path& programFile) {
    LibraryPaths p;
    auto abs = std::filesystem::absolute(programFile);
    p.AppPath = abs.parent_path().string() + "/";
    p.ReportsPath = p.AppPath + "Reports/";
    p.IniFileName = std::filesystem::path(abs).replace_extension(".ini").string();
    p.AppName = abs.stem().string();
    p.LibLogFileName = std::filesystem::path(abs).replace_extension(".LOG").string();
    // Has to come before the lock below: SetLibraryPaths takes the same non-recursive mutex and
    // would deadlock.
    SetLibraryPaths(p);
    std::lock_guard lock(pathsMutex);
    pathsR58 = p;
}

void SetLibraryPaths(const LibraryPaths& p) {
    std::lock_guard lock(pathsMutex);
    paths = p;
}

LibraryPaths GetLibraryPaths() {
    std::lock_guard lock(pathsMutex);
    return paths;
}

LibraryPaths GetLibraryPathsR58() {
    std::lock_guard lock(pathsMutex);
    return pathsR58;
}

void WriteLibLog(const std::string& entry) {
    // The name is copied before logMutex is taken, so the two locks are never held together.
    auto file = GetLibraryPaths().LibLogFileName;
    if (file.empty()) return;
    // Keeps lines from concurrent sessions from mixing.
    std::lock_guard lock(logMutex);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (out) out << EscapeLogText(entry) << '\n';
}

}  // namespace velmora::library
