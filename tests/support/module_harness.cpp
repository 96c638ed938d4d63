/*
 * Wires real sessions to a temporary folder. The constructor registers a static opener that reads
 * the harness fields each time a session's main form is made, so changing them affects later pages
 * only. Code for a session is stored in one shared member and started by clicking that form's
 * button, which makes it run as an event of the session.
 */
#include "support/module_harness.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/IniValues.h"
#include "core/ServerStart.h"

namespace velmora::test {

// Binary mode keeps line ends as stored, so a CR LF pair is read back as both characters. A file
// that can't be opened gives "".
std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string PermissionRefusal(Language language) {
    return language == Arabic ? "ليس لديك الصلاحية لعمل هذه الوظيفة"
                              : "You do not have permission to do this task";
}

namespace {
const char* flag(bool b) {
    return b ? "TRUE" : "FALSE";
}
}  // namespace

std::string TestUser::UserText() const {
    return std::string("FALSE|") + std::to_string(id) + "|" + name + "|0|" +
           "FALSE|FALSE|FALSE|FALSE|FALSE|FALSE";
}

std::string TestUser::RightsText() const {
    std::string out;
    for (const auto& r : rights) {
        // An entry Cust_List with open and edit only gives "Cust_List|TRUE|FALSE|TRUE|FALSE"; the
        // next entry follows after one more bar.
        out += (out.empty() ? "" : "|") + r.screenKey + "|" + flag(r.open) + "|" + flag(r.add) +
               "|" + flag(r.edit) + "|" + flag(r.del);
    }
    return out;
}

ModuleHarness::ModuleHarness() {
    core::SetStartPaths(tmp.path());
    std::filesystem::create_directories(tmp / "files");
    sessions = std::make_unique<http::SessionManager>(
        http::SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"},
        [](http::Session& s) { return std::make_unique<core::TUniMainModule>(s); });
    // The opener is static but captures this harness, so the destructor has to take it out again,
    // and two harnesses alive at once would share the later one's opener.
    core::TUniMainModule::SetMainFormOpener([this](core::TUniMainModule& m) {
        if (database) {
            m.Conn.SetConnectionInfo(*database);
            m.Conn.Open();
        }
        if (user) {
            m.LoginUser(user->UserText(), user->RightsText());
            m.BranchID = user->branch;
        }
        auto& f = mainForm ? mainForm(m) : m.Session().CreateForm<ui::Form>("MainForm");
        f.Add<ui::Button>("btnRun").OnClick = [this] { action_(); };
        f.Show();
    });
}

ModuleHarness::~ModuleHarness() {
    // Sessions go first, while the opener and the fault database that their connections may have
    // been opened through still exist.
    sessions.reset();
    core::TUniMainModule::SetMainFormOpener(nullptr);
    faulty_.reset();
}

std::unique_ptr<http::HeadlessDriver> ModuleHarness::Page(Language language) {
    // Stored before the driver is built, since a session takes its language from the settings when
    // it starts.
    if (language == Arabic) MakeArabic(kArabicAddress);
    return std::make_unique<http::HeadlessDriver>(
        *sessions, language == Arabic ? kArabicAddress : kEnglishAddress, setupToken);
}

std::vector<std::string> ModuleHarness::Run(http::HeadlessDriver& page, std::function<void()> f) {
    // The button's handler reads this member at the click, so it must be set first; one button
    // thus serves any number of calls.
    action_ = std::move(f);
    page.Click("MainForm", "btnRun");
    std::vector<std::string> texts;
    for (auto& m : page.TakeMessages()) texts.push_back(m["text"]);
    return texts;
}

core::TUniMainModule& ModuleHarness::Module(http::HeadlessDriver& page) {
    // The cast holds because the session factory in the constructor makes this type for every
    // session.
    return static_cast<core::TUniMainModule&>(page.CurrentSession().App());
}

void ModuleHarness::LogIn(http::HeadlessDriver& page, const TestUser& who) {
    Run(page, [&who] {
        auto& m = core::UniMainModule();
        m.LoginUser(who.UserText(), who.RightsText());
        m.BranchID = who.branch;
    });
}

void ModuleHarness::MakeArabic(const std::string& address) {
    core::WriteIniBool(settings::IniFile((tmp / "Velmora.ini").string()), "Lang",
                       "RTL_" + address + "_0_0_0", true);
}

TableSnapshot ModuleHarness::Snapshot(const std::vector<std::string>& tables) const {
    if (!database) throw std::logic_error("the harness has no database");
    auto conn = db::connect(*database);
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return test::Snapshot(*conn, tables);
}

StatementFault& ModuleHarness::Faults() {
    if (!database) throw std::logic_error("the harness has no database");
    // Made on the first call and kept, so later calls return the same fault object and references
    // to it last as long as the harness.
    if (!faulty_) faulty_ = std::make_unique<FaultyDatabase>(*database);
    return faulty_->fault;
}

}  // namespace velmora::test
