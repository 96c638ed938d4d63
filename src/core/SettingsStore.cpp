/*
 * Finds and replaces single entries in INI text, parsing the file afresh on each call, so nothing
 * is cached between calls. Reads and writes share the line parsers sectionOf and entryOf, and
 * WriteString turns away names those parsers would not give back. The integer and bool forms are
 * built on the virtual ReadString and WriteString, so another store has only those two to supply.
 * Callers share one store, and its mutex covers the whole read, change and rename of a write.
 */
#include "core/SettingsStore.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace velmora::core {

namespace {

// The end also loses a carriage return, the start only blanks and tabs: " a b \r" gives "a b".
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: std::tolower is undefined for a negative char.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

// A file that does not exist yields no lines, so a read falls back to its default and a write
// starts a new file.
std::vector<std::string> readLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "[name]" -> name, or nullopt for any other line.
std::optional<std::string> sectionOf(const std::string& line) {
    std::string t = trim(line);
    // The size test stands first because front() and back() need a non-empty string.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

// Splits at the first "=", so a value may hold more of them: "a=b=c" gives "a" and "b=c". Blanks
// around key and value are dropped.
std::optional<std::pair<std::string, std::string>> entryOf(const std::string& line) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
    auto eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return std::make_pair(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
}

class IniFileStore : public SettingsStore {
  public:
    std::string ReadString(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& def) override {
        std::lock_guard lock(mutex_);
        bool inSection = false;
        for (auto& line : readLines(file)) {
            if (auto s = sectionOf(line)) {
                // Tested at each header, so a section that occurs twice is searched in both
                // places; the first matching key wins.
                inSection = sameText(*s, section);
                continue;
            }
            if (!inSection) continue;
            if (auto e = entryOf(line); e && sameText(e->first, key)) return e->second;
        }
        return def;
    }

    void WriteString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override {
        // A name with outer blanks would never match again, since sectionOf trims what it reads:
        // each write would append another section.
        if (section.empty() || trim(section) != section || hasLineBreak(section) ||
            section.find_first_of("[]") != std::string::npos) {
            throw std::invalid_argument("Bad settings section name");
        }
        // An "=" would move the split in entryOf, and a leading ";" or "[" would make it skip the
        // line.
        if (key.empty() || trim(key) != key || hasLineBreak(key) ||
            key.find('=') != std::string::npos || key[0] == ';' || key[0] == '[') {
            throw std::invalid_argument("Bad settings key name");
        }
        if (hasLineBreak(value)) throw std::invalid_argument("A setting cannot span lines");

        // Held until the rename: two writers starting from the same lines would otherwise lose one
        // of the changes.
        std::lock_guard lock(mutex_);
        auto lines = readLines(file);
        bool inSection = false, found = false, written = false;
        std::size_t insertAt = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (auto s = sectionOf(lines[i])) {
                if (inSection) break;  // end of our section
                inSection = sameText(*s, section);
                if (inSection) {
                    found = true;
                    insertAt = i + 1;
                }
                continue;
            }
            if (!inSection) continue;
            // New keys go after the last non-blank line of the section. With "[A]", "x=1", "",
            // "[B]" insertAt becomes 1, then 2, and the blank line stays in front of "[B]".
            if (!trim(lines[i]).empty()) insertAt = i + 1;
            if (auto e = entryOf(lines[i]); e && sameText(e->first, key)) {
                lines[i] = e->first + "=" + value;  // the key keeps its spelling
                written = true;
                break;
            }
        }
        if (!written) {
            if (found) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                             key + "=" + value);
            } else {
                if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
                lines.push_back("[" + section + "]");
                lines.push_back(key + "=" + value);
            }
        }
        // In the same folder as the file, so the rename stays within one file system.
        std::string tmp = file + ".tmp" + std::to_string(::getpid());
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            for (auto& l : lines) out << l << "\r\n";
            // Buffered write errors may show only at the flush; throwing here leaves the old file
            // in place.
            out.flush();
            if (!out) throw std::runtime_error("Cannot write the settings file " + file);
        }
        std::filesystem::rename(tmp, file);
    }

  private:
    std::mutex mutex_;
};

}  // namespace

std::int64_t SettingsStore::ReadInteger(const std::string& file, const std::string& section,
                                        const std::string& key, std::int64_t def) {
    std::string s = ReadString(file, section, key, "");
    std::int64_t v = 0;
    // The whole text must be a number in range: "12x", "+5", an empty value or an overflow gives
    // def.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty() ? v : def;
}

void SettingsStore::WriteInteger(const std::string& file, const std::string& section,
                                 const std::string& key, std::int64_t value) {
    WriteString(file, section, key, std::to_string(value));
}

bool SettingsStore::ReadBool(const std::string& file, const std::string& section,
                             const std::string& key, bool def) {
    return ReadInteger(file, section, key, def ? 1 : 0) != 0;
}

void SettingsStore::WriteBool(const std::string& file, const std::string& section,
                              const std::string& key, bool value) {
    WriteString(file, section, key, value ? "1" : "0");
}

SettingsStore& Settings() {
    static IniFileStore store;
    return store;
}

// Works byte by byte on the first 64 bytes. Different texts can end up equal: "a b" and "a/b" both
// give "a_b".
std::string SafeKeyPart(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 64)) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

}  // namespace velmora::core
