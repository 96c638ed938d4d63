#include "platform/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velmora {

void ServerLog(const std::string& line) {
    static std::mutex m;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // One entry, one line: a text from outside cannot forge further entries.
    std::string clean;
    clean.reserve(line.size());
    for (char c : line) {
        if (c == '\n')
            clean += "\\n";
        else if (c == '\r')
            clean += "\\r";
        else
            clean += c;
    }
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s %s\n", stamp, clean.c_str());
    std::fflush(stderr);
}

}  // namespace velmora
