#include "platform/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velmora {

namespace {

constexpr std::size_t kMaxLine = 4000;

// Where a cut at most `max` bytes into UTF-8 text leaves no character split.
std::size_t cutPoint(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 controls (U+0080 to U+009F): some terminals act on them.
            auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hex[d >> 4];
            out += hex[d & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string LogValue(std::string_view text, std::size_t maxBytes) {
    std::size_t n = cutPoint(text, maxBytes);
    std::string out = EscapeForLog(text.substr(0, n));
    if (n < text.size()) out += "...";
    return out;
}

void ServerLog(const std::string& line) {
    static std::mutex m;
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // One entry, one line, of a sane length.
    std::size_t n = cutPoint(line, kMaxLine);
    std::string clean = EscapeForLog(std::string_view(line).substr(0, n));
    if (n < line.size()) clean += "... (" + std::to_string(line.size() - n) + " more bytes)";
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s %s\n", stamp, clean.c_str());
    std::fflush(stderr);
}

}  // namespace velmora
