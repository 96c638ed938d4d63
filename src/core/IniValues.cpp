/*
 * Reads and writes integers and flags as text in a settings file, with a fallback for unusable
 * values, and reduces outside text to a plain key part.
 */
#include "core/IniValues.h"

#include <charconv>

namespace velmora::core {

std::int64_t ReadIniInteger(const settings::IniFile& ini, std::string_view section,
                            std::string_view key, std::int64_t def) {
    auto s = ini.Read(section, key);
    if (!s || s->empty()) return def;
    std::int64_t v = 0;
    // The whole text must be a number that fits: "12x", " 5" and an overflowing value all give
    // def.
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    return ec == std::errc() && p == s->data() + s->size() ? v : def;
}

void WriteIniInteger(const settings::IniFile& ini, std::string_view section, std::string_view key,
                     std::int64_t value) {
    ini.WriteString(section, key, std::to_string(value));
}

bool ReadIniBool(const settings::IniFile& ini, std::string_view section, std::string_view key,
                 bool def) {
    return ReadIniInteger(ini, section, key, def ? 1 : 0) != 0;
}

void WriteIniBool(const settings::IniFile& ini, std::string_view section, std::string_view key,
                  bool value) {
    ini.WriteString(section, key, IniBoolText(value));
}

std::string SafeKeyPart(const std::string& text) {
    std::string out;
    // Cut and replaced byte by byte: "a b" becomes "a_b", and a two-byte UTF-8 letter becomes
    // "__".
    for (char c : text.substr(0, 64)) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

}  // namespace velmora::core
