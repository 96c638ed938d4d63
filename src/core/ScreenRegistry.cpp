/*
 * Collects screen rows under a mutex while the program starts, then refuses further rows; readers
 * get the list without locking, and only once the freeze has stopped changes.
 */
#include "core/ScreenRegistry.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace velmora::core {

namespace {

std::mutex registerMutex;
std::atomic<bool> frozen{false};

// Built on first use, so a registration during static initialisation finds a constructed vector.
std::vector<TScreen_List>& rows() {
    static std::vector<TScreen_List> r;
    return r;
}

}  // namespace

void RegisterScreen(const std::string& key, const std::string& englishName,
                    const std::string& arabicName) {
    std::lock_guard lock(registerMutex);
    if (frozen) throw std::logic_error("Screens register only while the program starts");
    rows().push_back({key, englishName, arabicName});
}

void FreezeScreenRegistry() {
    std::lock_guard lock(registerMutex);
    frozen = true;
}

bool ScreenRegistryFrozen() {
    return frozen;
}

const std::vector<TScreen_List>& ScreenRegistry() {
    if (!frozen) throw std::logic_error("The screen registry is read after start-up");
    return rows();
}

}  // namespace velmora::core
