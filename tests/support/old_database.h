#pragma once

// Test support: old database files as the mdbtools tools show them. The tools cannot write
// such a file, so a test gives each table as mdb-export prints it and either reads it
// through an in-memory source or puts stand-in tools first on PATH.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/mdb/mdb_reader.h"
#include "support/scratch.h"

namespace velmora::test {

// Table name -> mdb-export's output (header line, then rows).
using OldTables = std::map<std::string, std::string>;

// One table alone.
inline OldTables OneTable(const std::string& name, const std::string& csv) {
    OldTables t;
    t[name] = csv;
    return t;
}

// The tables parsed as the reader parses them; the table names as given.
class MemoryOldDatabase : public mdb::TableSource {
  public:
    explicit MemoryOldDatabase(OldTables tables) : tables_(std::move(tables)) {}
    std::vector<std::string> Tables() override;
    bool ReadTable(const std::string& table,
                   const std::function<void(const std::vector<std::string>&)>& header,
                   const std::function<void(const mdb::Row&)>& row) override;

  private:
    OldTables tables_;
};

// "mdb-tables" and "mdb-export" stand-ins first on PATH for as long as the object lives: any
// file ending in .mdb reads as `tables`, any other file fails as the real tools fail.
class FakeMdbTools {
  public:
    explicit FakeMdbTools(const OldTables& tables);
    ~FakeMdbTools();
    FakeMdbTools(const FakeMdbTools&) = delete;
    FakeMdbTools& operator=(const FakeMdbTools&) = delete;

  private:
    TempDir dir_;
    std::string oldPath_;
};

}  // namespace velmora::test
