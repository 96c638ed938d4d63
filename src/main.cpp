#include <iostream>

#include "core/schema/SchemaFunctions.h"

int main() {
    velmora::core::RegisterSchemaFunctions();
    std::cout << "Velmora server: the web platform is not built yet\n";
    return 0;
}
