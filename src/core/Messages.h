#pragma once

// Messages in the browser for the running session. The language comes from the session's
// presenter.

#include <string>

#include "platform/abort.h"

namespace velmora::core {

bool SessionRtl();
// Arabic text first, as everywhere in the system.
std::string BiText(const std::string& arabicText, const std::string& englishText);

// An error message with an OK button; the caller is not held.
void ShowMessageBox(const std::string& text);
// The same, as information.
void ShowInfoBox(const std::string& text);
[[noreturn]] void ShowMessageAbort(const std::string& text);
[[noreturn]] void ShowInfoAbort(const std::string& text);
// Known English texts are shown in Arabic in an Arabic session; others as they are.
[[noreturn]] void ShowMessageAbortBi(const std::string& text);

}  // namespace velmora::core

#include <filesystem>

namespace velmora::core {

// The application log's file name in the storage root; stored installations keep it.
inline constexpr const char* kAppLogFileName = "Tavisto.LOG";

// Appends one line (CR LF) to the application log in the storage root, its control characters
// escaped (EscapeLogText). Appends of all sessions are serialised; every failure is
// swallowed.
void WriteAppLog(const std::filesystem::path& storageRoot, const std::string& line);
// A name typed by a user, made safe to log: control characters become \xNN so that a
// name can never forge a line of its own.
std::string EscapeForLog(const std::string& text);

}  // namespace velmora::core
