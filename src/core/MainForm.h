#pragma once

// The page every session shows.

#include "platform/ui/form.h"

namespace velmora::core {

class TMainForm : public ui::Form {
  public:
    TMainForm();
};

}  // namespace velmora::core
