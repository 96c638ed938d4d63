#pragma once

// Old desktop database files (.mdb/.accdb), read through the mdbtools command-line tools:
// "mdb-tables" for the table names and "mdb-export" for the rows, as UTF-8 text. The tools
// are run with an argument list, never through a shell.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::mdb {

// The file cannot be read (missing tools, not such a file, a tool that failed).
class MdbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One value as the file holds it: nullopt for NULL (the tools print an empty string the same
// way), otherwise its text.
using Field = std::optional<std::string>;
using Row = std::vector<Field>;

// Tables with their rows: an old file, or a test's stand-in for one.
class TableSource {
  public:
    virtual ~TableSource() = default;
    // The user tables' names. Throws MdbError when the file cannot be read.
    virtual std::vector<std::string> Tables() = 0;
    // The column names, then every row, of the table of that name (case ignored). False when
    // there is no such table; throws MdbError when it cannot be read.
    virtual bool ReadTable(const std::string& table,
                           const std::function<void(const std::vector<std::string>&)>& header,
                           const std::function<void(const Row&)>& row) = 0;
};

// Runs argv[0] (found on PATH) with argv, feeding what it writes to stdout to `out` as it
// comes; returns its exit status (128 + signal when killed, 127 when it cannot be started).
// `err` gets the start of what it wrote to stderr.
using ToolRunner =
    std::function<int(const std::vector<std::string>& argv,
                      const std::function<void(std::string_view)>& out, std::string& err)>;
ToolRunner SystemToolRunner();

// The parser of mdb-export's output: comma-separated, text-like fields quoted with doubled
// quotes inside, rows ending in a line feed that may also stand inside a quoted field.
class CsvReader {
  public:
    explicit CsvReader(std::function<void(Row&&)> onRow) : onRow_(std::move(onRow)) {}
    void Feed(std::string_view chunk);
    // The last row when the input did not end with a line feed.
    void Finish();

  private:
    void endField();
    void endRow();

    std::function<void(Row&&)> onRow_;
    Row row_;
    std::string field_;
    bool quoted_ = false;        // the field started with a quote
    bool inQuotes_ = false;      // inside the quotes now
    bool quotePending_ = false;  // a quote inside quotes: the end, or the first of a pair
    bool any_ = false;           // the row has begun
};

class MdbFile : public TableSource {
  public:
    // Jet 3 files hold 8-bit text; this code page turns it into UTF-8.
    static constexpr const char* kOldTextCodePage = "CP1256";

    explicit MdbFile(std::string path, ToolRunner runner = SystemToolRunner());

    std::vector<std::string> Tables() override;
    bool ReadTable(const std::string& table,
                   const std::function<void(const std::vector<std::string>&)>& header,
                   const std::function<void(const Row&)>& row) override;

  private:
    std::string path_;
    ToolRunner runner_;
    std::optional<std::vector<std::string>> tables_;
};

}  // namespace velmora::mdb
