#pragma once

// The library's message dialogs. Each is shown to the user of the running session and the
// calling operation waits for the answer.

#include <string>

#include "platform/abort.h"
#include "platform/ui/dialog.h"

namespace velmora::library {

// Icon kinds of the dialog form: 0 question, 1 error, 2 information.
ui::DialogRequest CreateFormMsg(int iconType, const std::string& msg, bool rightToLeft);

void ShowError(const std::string& msg);
[[noreturn]] void ShowErrorAbort(const std::string& msg);
bool Sure(const std::string& text, bool defaultYes);
bool SelectYes(const std::string& msg, bool defaultYes);

// Second-layer boxes: their language follows the script of the message.
bool HasArabicLetters(const std::string& utf8);
void ErrorBox(const std::string& text);
[[noreturn]] void ErrorBoxAbort(const std::string& text);
void ErrorBoxBi(const std::string& textA, const std::string& textE, bool rightToLeft);
[[noreturn]] void ErrorBoxBiAbort(const std::string& textA, const std::string& textE,
                                  bool rightToLeft);
bool ConfirmBox(const std::string& text, bool defaultYes);
bool AskBox(const std::string& text, bool defaultYes);

}  // namespace velmora::library
