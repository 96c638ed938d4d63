#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The text of one log entry made safe to write as one line: control characters (C0, DEL,
// C1 and the Unicode line and paragraph separators) become \xNN or \uNNNN, so that a
// value from outside, or an engine message that echoes one, cannot forge further entries.
// Every log writer runs its entry through this.
std::string EscapeLogText(std::string_view text);

// One line to the server's own log (standard error, with a time stamp); never throws. Control
// characters are escaped and an overlong line is cut, so that no text from outside can forge
// entries or flood the log.
void ServerLog(const std::string& line);

// A value that came from outside, for a log line: at most maxBytes of it (cut on a character
// boundary, marked "..."), escaped.
std::string LogValue(std::string_view text, std::size_t maxBytes = 200);

}  // namespace velmora
