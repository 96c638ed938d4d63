/*
 * Reads and writes settings as text through an IniFile made for each call from the current library
 * paths, so a change by SetLibraryPaths takes effect at the next call.
 */
#include "library/R27_Ini.h"

#include "library/R27_Paths.h"
#include "platform/settings/ini_file.h"

namespace velmora::library {

db::Value IniReadValue(std::string_view section, std::string_view ident, const db::Value& def) {
    settings::IniFile ini(GetLibraryPaths().IniFileName);
    auto v = ini.Read(section, ident);
    return db::Value(v ? *v : VariantToText(def));
}

void IniWriteValue(std::string_view section, std::string_view ident, const db::Value& value) {
    settings::IniFile ini(GetLibraryPaths().IniFileName);
    ini.WriteString(section, ident, VariantToText(value));
}

}  // namespace velmora::library
