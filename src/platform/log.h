#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// One line to the server's own log (standard error, with a time stamp); never throws. Control
// characters are escaped and an overlong line is cut, so that no text from outside can forge
// entries or flood the log.
void ServerLog(const std::string& line);

// The text with every control character (C0, DEL and C1) written as an escape: "\n", "\r",
// "\t", "\\" for a back-slash, "\xNN" (or "\u00NN" for C1) for the rest.
std::string EscapeForLog(std::string_view text);

// A value that came from outside, for a log line: at most maxBytes of it (cut on a character
// boundary, marked "..."), escaped.
std::string LogValue(std::string_view text, std::size_t maxBytes = 200);

}  // namespace velmora
