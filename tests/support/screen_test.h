#pragma once

// Where a screen's tests start: both engines, every screen registered, and a new database of
// the schema. A suite's SetUp calls ScreenTest::SetUp first and then adds its own rows.

#include "support/scratch.h"

namespace velmora::test {

class ScreenTest : public BothEngines {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
};

}  // namespace velmora::test
