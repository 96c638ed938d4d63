#include "support/module_harness.h"

#include <fstream>
#include <sstream>

#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/ServerStart.h"

namespace velmora::test {

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ModuleHarness::ModuleHarness() {
    core::SetStartPaths(tmp.path());
    std::filesystem::create_directories(tmp / "files");
    sessions = std::make_unique<http::SessionManager>(
        http::SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"},
        [](http::Session& s) { return std::make_unique<core::TUniMainModule>(s); });
    core::TUniMainModule::SetMainFormOpener([this](core::TUniMainModule& m) {
        auto& f = m.Session().CreateForm<ui::Form>("MainForm");
        f.Add<ui::Button>("btnRun").OnClick = [this] { action_(); };
        f.Show();
    });
}

ModuleHarness::~ModuleHarness() {
    sessions.reset();
    core::TUniMainModule::SetMainFormOpener(nullptr);
}

std::vector<std::string> ModuleHarness::Run(http::HeadlessDriver& page, std::function<void()> f) {
    action_ = std::move(f);
    page.Click("MainForm", "btnRun");
    std::vector<std::string> texts;
    for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
    return texts;
}

void ModuleHarness::MakeArabic(const std::string& address) {
    core::WriteIniBool(settings::IniFile((tmp / "Velmora.ini").string()), "Lang",
                       "RTL_" + address + "_0_0_0", true);
}

}  // namespace velmora::test
