#pragma once

// Numbers and flags in settings files as the server and the session module keep them:
// integers in decimal, flags as 1 / 0 (any non-zero number reads as true).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/settings/ini_file.h"

namespace velmora::core {

std::int64_t ReadIniInteger(const settings::IniFile& ini, std::string_view section,
                            std::string_view key, std::int64_t def);
void WriteIniInteger(const settings::IniFile& ini, std::string_view section, std::string_view key,
                     std::int64_t value);
bool ReadIniBool(const settings::IniFile& ini, std::string_view section, std::string_view key,
                 bool def);
void WriteIniBool(const settings::IniFile& ini, std::string_view section, std::string_view key,
                  bool value);
// A flag as it is written ("1" or "0"), for writes of several keys at once.
inline std::string IniBoolText(bool value) { return value ? "1" : "0"; }

// A key part that no outside text can turn into something else: only letters, digits, ".",
// ":" and "_" pass, everything else becomes "_"; at most 64 characters.
std::string SafeKeyPart(const std::string& text);

}  // namespace velmora::core
