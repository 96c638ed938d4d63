#pragma once

// The one-time set-up token: only a browser session that presents it may define the
// system's database. A fresh one is written at every start to a file only the server's
// own user can read; it never goes to a log.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::core {

// "setup.token" in the folder of the key file.
std::filesystem::path SetupTokenFile(const std::filesystem::path& keyFile);

// Makes a new random token (32 hex digits), writes it to file (mode 0600, atomically) and
// makes it the one sessions are checked against; the token. Throws std::runtime_error when
// the file cannot be written; no token is in force then.
std::string IssueSetupToken(const std::filesystem::path& file);

// Whether presented is the token in force, compared in constant time; false while none
// has been issued.
bool SetupTokenMatches(std::string_view presented);

}  // namespace velmora::core
