/*
 * Registers the screens once per suite and creates the schema anew for each test that runs.
 */
#include "support/screen_test.h"

#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"

namespace velmora::test {

void ScreenTest::SetUpTestSuite() {
    core::RegisterAllScreens();
}

void ScreenTest::SetUp() {
    BothEngines::SetUp();
    // A skip in the base SetUp returns only from there, and conn() would have no connection.
    if (IsSkipped() || HasFailure()) return;
    core::schema::CreateSchema(conn());
}

}  // namespace velmora::test
