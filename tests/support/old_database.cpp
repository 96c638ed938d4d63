/*
 * Serves tables given as CSV text in two ways: by feeding the text to the real CSV parser in
 * memory, or by writing it to a temporary folder beside shell scripts that print it back. The
 * second way changes PATH for the whole process until the object is destroyed.
 */
#include "support/old_database.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/text/utf8.h"

namespace velmora::test {

namespace {

void writeScript(const std::filesystem::path& file, const std::string& body) {
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before it is made executable.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
}

}  // namespace

std::vector<std::string> MemoryOldDatabase::Tables() {
    std::vector<std::string> names;
    // Names come out in the map's sorted order, not the order in which a test added them.
    for (const auto& [name, csv] : tables_) names.push_back(name);
    return names;
}

bool MemoryOldDatabase::ReadTable(
    const std::string& table, const std::function<void(const std::vector<std::string>&)>& header,
    const std::function<void(const mdb::Row&)>& row) {
    for (const auto& [name, csv] : tables_) {
        if (!text::EqualsIgnoreAsciiCase(name, table)) continue;
        // The first parsed record goes to the header callback, with a null field turned into "",
        // and the others go to the row callback unchanged.
        bool first = true;
        mdb::CsvReader reader([&](mdb::Row&& r) {
            if (first) {
                first = false;
                std::vector<std::string> columns;
                for (auto& f : r) columns.push_back(f.value_or(""));
                header(columns);
            } else {
                row(r);
            }
        });
        reader.Feed(csv);
        reader.Finish();
        return true;
    }
    return false;
}

FakeMdbTools::FakeMdbTools(const OldTables& tables) {
    std::string list;
    for (const auto& [name, csv] : tables) {
        list += name + "\n";
        std::ofstream(dir_ / ("table-" + name + ".csv"), std::ios::binary) << csv;
    }
    std::ofstream(dir_ / "tables.txt") << list;
    const std::string d = dir_.path().string();
    // Both scripts run this after finding the file argument; the match is on a lower-case ".mdb"
    // ending, and the file itself need not exist.
    const std::string check =
        "case \"$file\" in *.mdb) ;; *) echo \"Couldn't open database.\" >&2; exit 1;; esac\n";
    // The empty loop leaves the last argument in $file. The export script's loop shifts instead,
    // so "-H old.mdb Items" ends with file=old.mdb and table=Items, and options are ignored.
    writeScript(dir_ / "mdb-tables",
                "for file; do :; done\n" + check + "cat '" + d + "/tables.txt'\n");
    // mdb-export [options] FILE TABLE
    writeScript(dir_ / "mdb-export",
                "file=''; table=''\n"
                "for a; do file=\"$table\"; table=\"$a\"; done\n" +
                    check + "cat \"" + d + "/table-$table.csv\"\n");
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    oldPath_ = path ? path : "";
    ::setenv("PATH", (d + ":" + oldPath_).c_str(), 1);
}

// Each object puts back the PATH it found, so objects that overlap must be destroyed in the
// reverse order of their creation.
FakeMdbTools::~FakeMdbTools() {
    ::setenv("PATH", oldPath_.c_str(), 1);
}

}  // namespace velmora::test
