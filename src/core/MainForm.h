#pragma once

// The page every session shows.

#include "platform/ui/form.h"

namespace velmora::core {

class TUniMainModule;

class TMainForm : public ui::Form {
  public:
    TMainForm();
};

// What the main form's show does first: connects the session from the saved connection
// when Conn is closed, then brings the database to the current version.
void ConnectMainModule(TUniMainModule& module);

}  // namespace velmora::core
