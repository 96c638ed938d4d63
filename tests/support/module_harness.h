#pragma once

// Sessions of the real main module in a temporary program folder. Each page's main form has
// one button, "btnRun", that runs what the test gives it as an event of that session.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/headless_driver.h"
#include "platform/http/session.h"
#include "support/scratch.h"

namespace velmora::test {

std::string Slurp(const std::filesystem::path& file);

class ModuleHarness {
public:
    ModuleHarness();
    ~ModuleHarness();
    ModuleHarness(const ModuleHarness&) = delete;
    ModuleHarness& operator=(const ModuleHarness&) = delete;

    // Runs f in the page's session; the texts of the messages it showed.
    std::vector<std::string> Run(http::HeadlessDriver& page, std::function<void()> f);
    // The language of a client address is Arabic from its next session on.
    void MakeArabic(const std::string& address);
    // The application log of the default storage root.
    std::string AppLog() const { return Slurp(tmp / "files" / "Tavisto.LOG"); }

    TempDir tmp;
    std::unique_ptr<http::SessionManager> sessions;

private:
    std::function<void()> action_;
};

}  // namespace velmora::test
