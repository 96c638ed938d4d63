#include <gtest/gtest.h>

#include "core/schema/SchemaFunctions.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the server does at start-up, before any connection is opened.
    velmora::core::RegisterSchemaFunctions();
    return RUN_ALL_TESTS();
}
