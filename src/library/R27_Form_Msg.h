#pragma once

// The library's message dialogs. Each is shown to the user of the running session and the
// calling operation waits for the answer.

#include <string>

#include "platform/abort.h"
#include "platform/ui/dialog.h"

namespace velmora::ui {
class Component;
}  // namespace velmora::ui

namespace velmora::library {

// Icon kinds of the dialog form: 0 question, 1 error, 2 information.
ui::DialogRequest CreateFormMsg(int iconType, const std::string& msg, bool rightToLeft);

class TField;

// An error message with an OK button. Once it is closed, focus (when given) takes the
// focus, or the control bound to field does; a failure to focus is ignored.
void ShowError(const std::string& msg, ui::Component* focus = nullptr);
void ShowError(const std::string& msg, const TField& field);
[[noreturn]] void ShowErrorAbort(const std::string& msg, ui::Component* focus = nullptr);
[[noreturn]] void ShowErrorAbort(const std::string& msg, const TField& field);

// How the library finds the control bound to a field: the module that owns the data-aware
// controls installs it once at start-up. Without one a field's control is not focused.
using BoundControlFinder = ui::Component* (*)(const TField& field);
void SetBoundControlFinder(BoundControlFinder finder);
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
