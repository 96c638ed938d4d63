/*
 * Turns text into single log entries and writes them to standard error. ServerLog cuts the raw
 * line first and escapes the part it keeps, while LogValue does the same to one value that a
 * caller puts inside a line. Both cut through cutPoint, so the limits count bytes before escaping
 * and the written text can be longer.
 */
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
    // Backs up over UTF-8 continuation bytes (10xxxxxx) until n stands at the start of a
    // character. With "aé" (61 C3 A9) and max 2, text[2] is A9, so n drops to 1 and the whole é is
    // left out.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            continue;
        }
        // U+0080..U+009F (C2 80..C2 9F) and U+2028, U+2029 (E2 80 A8, E2 80 A9): some
        // readers take them for line breaks.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F) {
                std::snprintf(buf, sizeof buf, "\\u%04X", n);
                out += buf;
                ++i;
                continue;
            }
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            auto n = static_cast<unsigned char>(text[i + 2]);
            if (n == 0xA8 || n == 0xA9) {
                out += n == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string LogValue(std::string_view text, std::size_t maxBytes) {
    std::size_t n = cutPoint(text, maxBytes);
    std::string out = EscapeLogText(text.substr(0, n));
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
    std::string clean = EscapeLogText(std::string_view(line).substr(0, n));
    if (n < line.size()) clean += "... (" + std::to_string(line.size() - n) + " more bytes)";
    // Only the write is under the lock, so entries from several threads do not mix.
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s %s\n", stamp, clean.c_str());
    std::fflush(stderr);
}

}  // namespace velmora
