#include <gtest/gtest.h>

#include <cstring>

#include "core/schema/SchemaFunctions.h"
#include "support/demo_forms.h"

int main(int argc, char** argv) {
    // The browser tests run this binary as a server of the demo forms.
    if (argc == 3 && std::strcmp(argv[1], "--e2e-server") == 0) {
        return velmora::test::RunE2eServer(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // As the server does at start-up, before any connection is opened.
    velmora::core::RegisterSchemaFunctions();
    return RUN_ALL_TESTS();
}
