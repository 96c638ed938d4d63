#pragma once

// Buttons that open the shared dialogs from a demo main form, for the browser tests.

#include "platform/ui/component.h"

namespace velmora::test {

// Adds a row of buttons to the form; each answer is written into the label as
// "kind:modal result:value".
void AddSharedDialogDemo(ui::Component& parent, ui::Label& result);

}  // namespace velmora::test
