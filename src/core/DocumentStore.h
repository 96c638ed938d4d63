#pragma once

// The document store: one folder under the storage root holding pictures and documents under
// generated names. A record keeps only the stored name, so every name that comes back from a
// database is treated as outside input: it must have the shape of a stored name and resolve
// inside the folder, or nothing is read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// The store's folder under a storage root (which ends in "/").
std::filesystem::path DocFolder(const std::string& storageRoot);

// 32 upper-case hexadecimal digits from a fresh random 128-bit value.
std::string NewDocName();

// What is left of a name prefix for a stored file: ASCII letters, digits, "_", "-" and "="
// only, everything else dropped, at most kMaxDocPrefix characters.
inline constexpr std::size_t kMaxDocPrefix = 64;
std::string CleanDocPrefix(std::string_view prefix);

// Whether name has the shape of a stored name: 32 upper-case hexadecimal digits, optionally
// after a cleaned prefix and "_".
bool IsStoredDocName(std::string_view name);

// The file a stored name denotes inside folder; none when the name does not have the shape
// or the path (through links) leaves the folder. The file need not exist.
std::optional<std::filesystem::path> ConfinedDocPath(const std::filesystem::path& folder,
                                                     std::string_view name);

// The columns that find one row of a table whose rows hold stored names (Vehicles,
// Contracts), in order; empty for any other table. With DocField, the only names a store
// query may carry.
const std::vector<std::string>& DocKeyColumns(std::string_view table);
// The picture column as the store spells it (Photo_1 .. Photo_3), or "" for any other.
std::string DocField(std::string_view field);

// Writes bytes as a new stored file (compressed in blocks when asked) under
// [cleaned prefix + "_"] + NewDocName(), complete or not at all, and returns its name.
// Throws std::runtime_error (std::filesystem::filesystem_error among them) on failure.
std::string WriteStoredDoc(const std::filesystem::path& folder, std::string_view prefix,
                           std::string_view bytes, bool compress);

}  // namespace velmora::core
