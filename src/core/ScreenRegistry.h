#pragma once

// The process-wide list of screens that carry rights: filled while the program's units
// initialise, frozen before the server takes its first request, read-only afterwards.

#include <string>
#include <vector>

namespace velmora::core {

struct TScreen_List {
    std::string Key;
    std::string ScreenNameE;
    std::string ScreenNameA;
};

// Appends a row; throws std::logic_error once the registry is frozen.
void RegisterScreen(const std::string& key, const std::string& englishName,
                    const std::string& arabicName);
void FreezeScreenRegistry();
bool ScreenRegistryFrozen();
// The rows in registration order (only after the freeze: no lock is needed to read).
const std::vector<TScreen_List>& ScreenRegistry();

}  // namespace velmora::core
