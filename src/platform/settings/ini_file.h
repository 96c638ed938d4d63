#pragma once

// A Windows-style settings file: "[Section]" header lines, each followed by "Key=Value"
// lines. Section and key names compare ignoring ASCII case; names and values are trimmed of
// blanks, and one pair of matching quotes around a value is removed, as Windows does.
//
// Every call opens the file and closes it again. Writes within one process are serialised
// by one mutex per file; each write goes to a temporary file in the same folder, is flushed
// to disk and renamed over the file, so a reader (in any process) sees the old or the new
// file, never a half-written one, and the value is on disk when the call returns. Lines the
// write does not touch (comments, other sections, their order, the line ends) stay as they
// are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::settings {

class IniFile {
  public:
    explicit IniFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& FileName() const { return file_; }

    // The value, or nullopt when the file, the section or the key is missing. The first
    // section and the first key of a name count. Throws std::filesystem::filesystem_error
    // when the file exists but cannot be read.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    bool SectionExists(std::string_view section) const;

    // Creates the file, the section or the key when missing. A value with blanks at either
    // end, or wrapped in a pair of quotes, is written inside quotes so that it reads back as
    // it was. Throws std::invalid_argument for a name or value that cannot stand on one line
    // (a line break, NUL, "]" in a section, "=" in a key, an empty key), and
    // std::filesystem::filesystem_error when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    // Several keys in one replacement of the file: a reader sees all of them or none.
    // Refuses as WriteString does, before anything is written.
    void WriteValues(const std::vector<Entry>& entries) const;

  private:
    std::filesystem::path file_;
};

}  // namespace velmora::settings
