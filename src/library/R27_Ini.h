#pragma once

// The library's settings-file routines on the file named by the library paths' IniFileName.
// Each call opens and closes the file; a written value is on disk when the call returns.

#include <concepts>
#include <string_view>

#include "library/R27_Utils.h"
#include "platform/db/value.h"

namespace velmora::library {

// The key's text, or the text of def when the file or the key is missing. Always text.
// Throws std::filesystem::filesystem_error when the file exists but cannot be read.
db::Value IniReadValue(std::string_view section, std::string_view ident, const db::Value& def);
template <std::same_as<bool> B>
db::Value IniReadValue(std::string_view section, std::string_view ident, B def) {
    return IniReadValue(section, ident, db::Value(VariantToText(def)));
}

// Writes the text of value (VariantToText), creating the file, section or key as needed.
// Throws std::filesystem::filesystem_error when the file cannot be written.
void IniWriteValue(std::string_view section, std::string_view ident, const db::Value& value);
template <std::same_as<bool> B>
void IniWriteValue(std::string_view section, std::string_view ident, B value) {
    IniWriteValue(section, ident, db::Value(VariantToText(value)));
}

}  // namespace velmora::library
