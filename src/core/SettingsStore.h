#pragma once

// Settings files ("Velmora.ini", "DatabasePath.ini"): sections of key=value lines, shared by
// every session. Reads and writes are serialised and each write replaces the file whole
// (temporary file, then rename), so a reader never sees half a file.
//
// A stand-in until the library's settings-file class takes over; callers go through this
// interface only.

#include <cstdint>
#include <string>

namespace velmora::core {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual std::string ReadString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& def) = 0;
    // Throws std::invalid_argument for a section, key or value that would change the
    // file's structure (line breaks, "=" in a key, "]" in a section, ...).
    virtual void WriteString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& value) = 0;

    std::int64_t ReadInteger(const std::string& file, const std::string& section,
                             const std::string& key, std::int64_t def);
    void WriteInteger(const std::string& file, const std::string& section, const std::string& key,
                      std::int64_t value);
    // Stored as 1 / 0; any non-zero number reads as true.
    bool ReadBool(const std::string& file, const std::string& section, const std::string& key,
                  bool def);
    void WriteBool(const std::string& file, const std::string& section, const std::string& key,
                   bool value);
};

// The process's settings-file access.
SettingsStore& Settings();

// A key that no outside text can turn into something else: only letters, digits, ".", ":"
// and "_" pass, everything else becomes "_".
std::string SafeKeyPart(const std::string& text);

}  // namespace velmora::core
