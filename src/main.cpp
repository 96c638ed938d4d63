#include <iostream>

int main() {
    std::cout << "Velmora server: the web platform is not built yet\n";
    return 0;
}
