/*
 * Opens the general options screen through a headless page as user 3 of branch 4, changes boxes,
 * ticks and the logo, and checks what Ok, Cancel and the buttons leave behind. The results live in
 * four places: the Settings table, the ini file, the folder of stored logos and the session's
 * SetupData. Most tests copy the state first, act, and then compare it as a whole, so a stray
 * write shows as well as a missing one. The connection button is tested against small HTTP servers
 * that run on threads of their own.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "core/MainModule.h"
#include "platform/crypto/Secrets.h"
#include "platform/http/headless_driver.h"
#include "platform/picture/picture.h"
#include "platform/settings/ini_file.h"
#include "security/GeneralOptions.h"
#include "support/loopback.h"
#include "support/module_harness.h"
#include "support/pictures.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::security {
namespace {

namespace fs = std::filesystem;
using test::ModuleHarness;

using SettingsRows = std::map<std::tuple<int, int, int>, std::string>;

constexpr const char* kForm = "GeneralOptions";

// User 3 works in branch 4; branch 7 and the unscoped rows hold values of their own, and the
// two passwords are stored sealed.
class GeneralOptionsTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // The two passwords below are sealed with this key, so the test stops here if there is
        // none.
        auto key = core::ServerSecretBox();
        ASSERT_NE(key, nullptr);
        // A row's scope lies in its last two columns: 0, 0 holds for everybody, 4, 0 for branch 4
        // and 4, 3 for user 3 in branch 4. The rows for branch 7 share ids with those of branch 4,
        // so a write without the right scope would hit both or the wrong one.
        conn().execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (100, 'FirmInfo_Name', 'Old firm', 0, 0), "
            "(106, 'Audit_1_Cr_Footer1', 'footer of 4', 4, 3), "
            "(106, 'Audit_1_Cr_Footer1', 'footer of 7', 7, 3), "
            "(123, 'Mail.Port', '25', 4, 0), (123, 'Mail.Port', '2525', 7, 0), "
            "(119, 'AllowMailSender', 'False', 4, 0), (134, 'SP_MainSiteUrl', 'http://x', 0, 0), "
            "(135, 'SP_USERNAME', 'docs', 0, 0)");
        conn().execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (121, 'Mail.SenderPassword', ?, 4, 0), (136, 'SP_PASSWORD', ?, 0, 0)",
            {key->Seal(kMailSecret), key->Seal(kDocSecret)});
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void TearDown() override {
        // The harness uses the base class's database, so it is released before the base takes that
        // down.
        h.reset();
        ScreenTest::TearDown();
    }
    // Makes a new page on each call and opens the screen on it, so the boxes are filled from the
    // table as it is now. An empty rights list restricts nothing, as the tests that pass none do
    // get the form.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language,
                                               std::vector<test::TestRight> rights = {}) {
        h->user = test::TestUser{.id = 3, .name = "admin", .branch = 4, .rights = rights};
        auto page = h->Page(language);
        h->Run(*page, [] { ShowGeneralOptions(); });
        return page;
    }
    TGeneralOptions& Form(http::HeadlessDriver& page) {
        return *ModuleHarness::Module(page).Session().FindForm<TGeneralOptions>();
    }
    // The key is id, user, branch, while the inserts name the branch before the user: the footer
    // inserted with 4, 3 is found at {106, 3, 4}. A null value reads as empty text, and two rows
    // with the same key would show as one.
    SettingsRows Rows() {
        SettingsRows out;
        for (auto& r : conn()
                           .query("SELECT Setting_id, User_ID, Dept_ID, Setting_value FROM "
                                  "Settings")
                           .rows) {
            out[{static_cast<int>(r[0].asInt()), static_cast<int>(r[1].asInt()),
                 static_cast<int>(r[2].asInt())}] = r[3].isNull() ? "" : r[3].asText();
        }
        return out;
    }
    // A missing file reads as empty text, so states before and after the first save can be
    // compared without a special case.
    std::string Ini() const {
        const auto file = h->tmp / "Velmora.ini";
        return fs::exists(file) ? test::Slurp(file) : "";
    }
    std::string IniValue(const std::string& key) const {
        return settings::IniFile(h->tmp / "Velmora.ini").ReadString("GenSetting", key, "<none>");
    }
    // The document store of the storage root, where logos go.
    fs::path Store() const { return h->tmp / "files" / "files"; }
    std::vector<std::string> StoredFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        // The error code form of the iterator yields no entries when the folder does not exist,
        // where the plain one would throw. The names are sorted because a directory is listed in
        // no fixed order.
        for (const auto& e : fs::directory_iterator(Store(), ec)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The clear texts of the sealed rows, used to search the answers for leaks and to build the
    // expected login.
    static constexpr const char* kMailSecret = "mail-s3cret";
    static constexpr const char* kDocSecret = "doc-s3cret";
    std::unique_ptr<ModuleHarness> h;
};

TEST_P(GeneralOptionsTest, OkWritesOnlyTheChangedRowsEachInItsScope) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        // The first language's round saved new values in these rows. They are removed and the old
        // ones put back, so the second round again has changes to save.
        conn().execute(
            "DELETE FROM Settings WHERE Setting_id IN (100, 117, 132) OR "
            "(Setting_id = 106 AND Dept_ID = 4) OR (Setting_id = 123 AND Dept_ID = 4)");
        conn().execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (100, 'FirmInfo_Name', 'Old firm', 0, 0), "
            "(106, 'Audit_1_Cr_Footer1', 'footer of 4', 4, 3), (123, 'Mail.Port', '25', 4, 0)");
        // Without the file, Ok has to write its keys anew in each round.
        fs::remove(h->tmp / "Velmora.ini");
        auto page = Open(language);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "Audit_11"), "footer of 4");
        EXPECT_EQ(page->Text(kForm, "edtPort"), "25");
        // Taken after opening and then edited entry by entry into the full table expected after
        // Ok. Any row that is not named below has to stay as it was.
        auto expected = Rows();
        // Another session changes the address and branch 7's footer while the screen is open.
        conn().execute(
            "UPDATE Settings SET Setting_value = 'changed elsewhere' WHERE "
            "(Setting_id = 101 AND Dept_ID = 0) OR (Setting_id = 106 AND Dept_ID = 7)");
        // The screen was filled before this update, so an Ok that wrote back every box would undo
        // it.
        expected[{101, 0, 0}] = expected[{106, 3, 7}] = "changed elsewhere";

        page->Type(kForm, "FirmName", "Velmora Rentals");
        page->Type(kForm, "Audit_11", "paid with thanks");
        // The spaces are part of the test: the table must get "10" and the session the number 10.
        page->Type(kForm, "xWarningDays", " 10 ");
        page->Check(kForm, "TimeAM_PM", true);
        page->Check(kForm, "cAllowMailSender", true);
        // The tick and its change event are sent separately. The event is what enables the mail
        // panel, as the panel test below shows.
        page->Fire(kForm, "cAllowMailSender", "change");
        page->Type(kForm, "edtPort", "2526");
        page->Click(kForm, "btnOk");
        EXPECT_TRUE(page->TakeMessages().empty());
        EXPECT_FALSE(page->HasForm(kForm));

        // The keys show the scope of each setting: 100 and 132 belong to everybody, 106 and 117 to
        // user 3 in branch 4, and 119 and 123 to the whole branch.
        expected[{100, 0, 0}] = "Velmora Rentals";
        expected[{106, 3, 4}] = "paid with thanks";
        expected[{132, 0, 0}] = "10";
        expected[{117, 3, 4}] = "True";
        expected[{119, 0, 4}] = "True";
        expected[{123, 0, 4}] = "2526";
        EXPECT_EQ(Rows(), expected);
        const auto& m = ModuleHarness::Module(*page);
        EXPECT_EQ(m.SetupData.FirmInfo_Name, "Velmora Rentals");
        EXPECT_EQ(m.SetupData.Warningdays, 10);
        // The password box was left empty, yet the session holds the stored password in clear
        // after Ok.
        EXPECT_EQ(m.SetupData.Mail_SenderPassword, kMailSecret);

        // No printer on this machine and no scanner: the first Ok writes all four keys.
        EXPECT_EQ(IniValue("DPrinter"), "");
        EXPECT_EQ(IniValue("DPrinterIndex"), "-1");
        EXPECT_EQ(IniValue("Scanner"), "");
        EXPECT_EQ(IniValue("ScannerIndex"), "-1");
    }
}

TEST_P(GeneralOptionsTest, OkWithoutChangesWritesNothingAndKeepsOtherScopes) {
    auto page = Open(test::English);
    page->Click(kForm, "btnOk");  // writes the missing file keys once
    page = Open(test::English);
    const auto rows = Rows();
    // Written after the screen was opened, so the form still holds the older value. Only an Ok
    // that compares with what it loaded can leave this key alone.
    settings::IniFile(h->tmp / "Velmora.ini").WriteString("GenSetting", "Scanner", "elsewhere");
    const auto ini = Ini();
    page->Click(kForm, "btnOk");
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Ini(), ini) << "a key another server session changed stays";
}

// One bad number must stop the whole save, so each case also changes fields that would be
// accepted.
TEST_P(GeneralOptionsTest, ABadNumberNamesItsFieldAndWritesNothing) {
    struct Case {
        const char* box;
        const char* typed;
        const char* english;  // the start of the message
        const char* arabic;
    };
    // Port 0 and 65536 lie just outside the range 1 to 65535. 9999999999 is more than a 32-bit
    // integer can hold, 4.5 is not whole, and "1O" ends in the letter O and not a zero.
    const Case cases[] = {
        {"edtPort", "abc", "Port:", "المنفذ:"},
        {"edtPort", "0", "Port:", "المنفذ:"},
        {"edtPort", "65536", "Port:", "المنفذ:"},
        {"edtPort", "", "Port:", "المنفذ:"},
        {"xAllowedExtraHour", "-1", "Allowed Extra Hour:", "الساعات الإضافية"},
        {"xAllowedExtraHour", "4.5", "Allowed Extra Hour:", "الساعات الإضافية"},
        {"xWarningDays", "9999999999", "Days before", "أيام التنبيه"},
        {"xWarningDays", "1O", "Days before", "أيام التنبيه"},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.box) + " '" + c.typed + "'" +
                         (language == test::Arabic ? " (ar)" : " (en)"));
            auto page = Open(language);
            const auto rows = Rows();
            const auto ini = Ini();
            page->Check(kForm, "cAllowMailSender", true);
            page->Fire(kForm, "cAllowMailSender", "change");
            // The firm name goes to the table and the scanner to the ini file, so a save that
            // stopped halfway would show in one of them.
            page->Type(kForm, "FirmName", "Not saved");
            page->Type(kForm, "cbScanner", "Not saved either");
            page->Type(kForm, c.box, c.typed);
            page->Click(kForm, "btnOk");
            auto told = page->TakeMessageTexts();
            ASSERT_EQ(told.size(), 1u);
            // rfind at position 0 checks only the start of the message, where the field is named
            // in the page's language.
            EXPECT_EQ(told[0].rfind(language == test::Arabic ? c.arabic : c.english, 0), 0u)
                << told[0];
            EXPECT_TRUE(page->HasForm(kForm));
            EXPECT_EQ(Rows(), rows);
            EXPECT_EQ(Ini(), ini);
            // The session, too, must keep the old name. A refused save may not change it in memory
            // only.
            EXPECT_EQ(ModuleHarness::Module(*page).SetupData.FirmInfo_Name, "Old firm");
            page->Click(kForm, "btnCancel");
        }
    }
}

TEST_P(GeneralOptionsTest, StoredPasswordsNeverReachTheBrowser) {
    std::vector<std::string> answers;
    auto page = Open(test::English);
    // Three answers are kept as whole text: the one that opened the form, the one to the change
    // event and the one to a reload. Searching the text finds a password in any field, however
    // deep.
    answers.push_back(page->Last().body.dump());
    page->Select(kForm, "pcMain", 5);
    page->Check(kForm, "chAllowSharePoint", true);
    answers.push_back(page->Fire(kForm, "chAllowSharePoint", "change").body.dump());
    answers.push_back(page->Reload().body.dump());
    for (const char* box : {"edtPassword", "txtSP_PASSWORD"}) {
        SCOPED_TRACE(box);
        auto props = page->Props(kForm, box);
        // The box is sent empty and only the placeholder says that a password is stored.
        EXPECT_EQ(props.value("text", ""), "");
        EXPECT_EQ(props.value("placeholder", ""), "Stored; leave empty to keep it");
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.find(kMailSecret), std::string::npos);
        EXPECT_EQ(answer.find(kDocSecret), std::string::npos);
        // The sealed form carries this prefix and may not go out either.
        EXPECT_EQ(answer.find("enc1:"), std::string::npos);
    }

    // Empty boxes keep the stored values; a typed one replaces its own, sealed.
    auto rows = Rows();
    page->Click(kForm, "btnOk");
    // The tick for SharePoint is the only change made, so both password rows have to equal their
    // old sealed text.
    rows[{133, 0, 0}] = "True";
    EXPECT_EQ(Rows(), rows);
    page = Open(test::English);
    page->Check(kForm, "cAllowMailSender", true);
    page->Fire(kForm, "cAllowMailSender", "change");
    page->Type(kForm, "edtPassword", "new mail secret");
    page->Click(kForm, "btnOk");
    EXPECT_FALSE(page->HasForm(kForm));
    const auto after = Rows();
    // Compared as sealed text, so writing the same password again under another seal would count
    // as a change.
    EXPECT_EQ(after.at({136, 0, 0}), rows.at({136, 0, 0}));
    EXPECT_TRUE(crypto::SecretBox::IsSealed(after.at({121, 0, 4})));
    // Opening the seal shows that the typed text was stored, which the check for a sealed form
    // alone would not.
    EXPECT_EQ(core::ServerSecretBox()->Open(after.at({121, 0, 4})), "new mail secret");
}

// The panels follow the change event without waiting for Ok. Mail starts as 'False' and SharePoint
// has no row, so both begin disabled.
TEST_P(GeneralOptionsTest, EachAllowTickEnablesItsOwnPanelAtOnce) {
    auto page = Open(test::Arabic);
    auto enabled = [&](const char* panel) {
        return page->Props(kForm, panel)["enabled"].get<bool>();
    };
    EXPECT_FALSE(enabled("pnlMail"));
    EXPECT_FALSE(enabled("pnlSharePoint"));
    page->Check(kForm, "cAllowMailSender", true);
    page->Fire(kForm, "cAllowMailSender", "change");
    EXPECT_TRUE(enabled("pnlMail"));
    EXPECT_FALSE(enabled("pnlSharePoint"));
    page->Check(kForm, "chAllowSharePoint", true);
    page->Fire(kForm, "chAllowSharePoint", "change");
    EXPECT_TRUE(enabled("pnlSharePoint"));
    page->Check(kForm, "cAllowMailSender", false);
    page->Fire(kForm, "cAllowMailSender", "change");
    EXPECT_FALSE(enabled("pnlMail"));
}

TEST_P(GeneralOptionsTest, TheScreenAndEachActionNeedTheRight) {
    const test::TestRight none{kGeneralOptionsKey, false, false, false, false};
    // With this entry the form does not open at all, while the page opened below without a rights
    // list gets it.
    auto refused = Open(test::English, {none});
    EXPECT_FALSE(refused->HasForm(kForm));

    auto page = Open(test::English);
    const auto rows = Rows();
    const auto files = StoredFiles();
    // The right is taken away while the screen is open (its modal state holds other events).
    const test::TestUser without{.id = 3, .name = "admin", .branch = 4, .rights = {none}};
    core::TzSecUserInfo user;
    // Parses the new rights straight into the module's Rights, which takes effect in the open
    // session. The parsed user is not needed.
    core::TextToUserInfo(without.UserText(), without.RightsText(), user,
                         ModuleHarness::Module(*page).Rights);
    page->Type(kForm, "FirmName", "Not saved");
    page->Click(kForm, "btnOk");
    EXPECT_EQ(page->TakeMessageTexts(), std::vector{test::PermissionRefusal(test::English)});
    // An upload stores its file before Ok, so it needs its own check of the right. Guarding Ok
    // alone would still let files in.
    page->Upload(kForm, "btn_Img1", "logo.png", test::MakePicture(8, 8, picture::Format::Png));
    EXPECT_EQ(page->TakeMessageTexts().size(), 1u);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(StoredFiles(), files);
}

// The format comes from the content and not from the name: a PNG sent as "logo.jpg" is stored as
// ".png", and a JPEG sent as ".jpeg" gets ".jpg". Refused files must leave folder, screen and
// table as they were.
TEST_P(GeneralOptionsTest, TheLogoIsStoredByItsRealFormatUnderANewName) {
    struct Case {
        const char* what;
        const char* uploadedAs;
        std::string bytes;
        const char* extension;  // nullptr: refused
    };
    const Case cases[] = {
        {"a PNG", "logo.png", test::MakePicture(40, 20, picture::Format::Png), ".png"},
        {"a PNG named .jpg", "logo.jpg", test::MakePicture(40, 20, picture::Format::Png), ".png"},
        {"a JPEG", "logo.jpeg", test::MakePicture(40, 20, picture::Format::Jpeg), ".jpg"},
        {"a GIF", "logo.gif", test::MakePicture(40, 20, picture::Format::Gif), ".gif"},
        {"a text file", "logo.png", test::MakeTextFile(), nullptr},
        {"an SVG", "logo.svg", test::MakeSvg(), nullptr},
        {"an HTML file", "logo.gif", "<!DOCTYPE html><html><script>alert(1)</script></html>",
         nullptr},
        {"a bomb", "logo.png", test::MakePngBomb(60000, 60000), nullptr},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            auto page = Open(language);
            const auto before = StoredFiles();
            // The logo row belongs to branch 4 and no user. A missing row reads as empty text,
            // since operator[] adds an entry to the copy that Rows returns.
            const auto logoBefore = Rows()[{128, 0, 4}];
            const std::string shownBefore = page->Props(kForm, "Img").value("stored", "");
            page->Upload(kForm, "btn_Img1", c.uploadedAs, c.bytes);
            auto told = page->TakeMessageTexts();
            auto files = StoredFiles();
            const std::string shown = page->Props(kForm, "Img").value("stored", "");
            if (!c.extension) {
                EXPECT_EQ(told.size(), 1u);
                EXPECT_EQ(files, before) << "nothing is left behind";
                EXPECT_EQ(shown, shownBefore) << "the logo shown stays";
                // Ok after a refused upload still saves the form and must leave the logo row
                // alone.
                page->Click(kForm, "btnOk");
                EXPECT_EQ((Rows()[{128, 0, 4}]), logoBefore);
                continue;
            }
            EXPECT_TRUE(told.empty());
            ASSERT_EQ(files.size(), before.size() + 1);
            std::string name;
            for (const auto& f : files) {
                // The stored name is made up on the server, so it is found as the one file that
                // was not there before.
                if (std::find(before.begin(), before.end(), f) == before.end()) name = f;
            }
            // The added backslash escapes the dot of the extension: ".png" gives the pattern
            // [0-9A-F]{32}\.png, which is 32 upper-case hex digits and the ending.
            EXPECT_TRUE(
                std::regex_match(name, std::regex("[0-9A-F]{32}\\" + std::string(c.extension))))
                << name;
            const auto stored = test::Slurp(Store() / name);
            // Compares the formats and not the bytes, so the stored picture may be encoded anew.
            EXPECT_EQ(picture::Sniff(stored), picture::Sniff(c.bytes));
            EXPECT_EQ(shown.rfind("/api/picture/", 0), 0u) << shown;
            // The session keeps its logo until Ok saves the new one.
            EXPECT_EQ(ModuleHarness::Module(*page).SetupData.LogoPath, logoBefore);
            page->Click(kForm, "btnOk");
            EXPECT_EQ((Rows()[{128, 0, 4}]), name);
            EXPECT_EQ(ModuleHarness::Module(*page).SetupData.LogoPath, name);
        }
    }
    // An upload replaced, cleared or cancelled before Ok leaves no file; the saved one stays.
    auto page = Open(test::English);
    const auto saved = StoredFiles();
    // Cancel comes last because it closes the screen, which the other two rounds still need.
    for (const char* then : {"btn_Img1", "btn_Clear1", "btnCancel"}) {
        SCOPED_TRACE(then);
        page->Upload(kForm, "btn_Img1", "a.png", test::MakePicture(8, 8, picture::Format::Png));
        ASSERT_EQ(StoredFiles().size(), saved.size() + 1);
        if (std::string(then) == "btn_Img1") {
            // The second upload takes the place of the first, so there is still one extra file and
            // not two. Clear then removes that one as well.
            page->Upload(kForm, then, "b.gif", test::MakePicture(8, 8, picture::Format::Gif));
            EXPECT_EQ(StoredFiles().size(), saved.size() + 1);
            page->Click(kForm, "btn_Clear1");
        } else {
            page->Click(kForm, then);
        }
        EXPECT_EQ(StoredFiles(), saved);
    }

    // Clear empties the logo when Ok saves.
    page = Open(test::English);
    // The clears above were never saved, so the reopened screen shows the last saved logo again.
    EXPECT_NE(page->Props(kForm, "Img").value("stored", ""), "");
    page->Click(kForm, "btn_Clear1");
    EXPECT_EQ(page->Props(kForm, "Img").value("stored", ""), "");
    page->Click(kForm, "btnOk");
    EXPECT_EQ((Rows()[{128, 0, 4}]), "");
}

// A small HTTP responder on 127.0.0.1: one request per connection. "/ok" answers 200 to the
// expected credentials and asks for them otherwise; "/same" redirects to "/ok" on itself,
// "/away" to another responder; anything else is 404. Every request's headers are kept.
class Responder {
  public:
    explicit Responder(std::string expectedAuthorization = {})
        : auth_(std::move(expectedAuthorization)) {
        // ListenOnLoopback stores the port it got in port_. The thread starts last, when all
        // members are built, because serve uses them at once.
        fd_ = test::ListenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder() {
        // The order matters: the flag ends the loop, the shutdown wakes a thread that is waiting
        // in accept, and the join lets it finish before the members it uses are destroyed.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
        return "http://" + std::string(host) + ":" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, as the server thread may be adding to the list.
        return requests_;
    }
    // Set it before the first request, because the server thread reads it without the lock.
    std::string away;  // where "/away" sends

  private:
    // Answers one connection at a time until accept fails, which is how the destructor ends it.
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string req;
            char buf[4096];
            // A request may arrive in pieces, so reading goes on to the blank line that ends the
            // headers. If the client closes earlier, what has come so far is kept.
            while (req.find("\r\n\r\n") == std::string::npos) {
                auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            // The path starts after "GET " and ends at the next space: in "GET /ok HTTP/1.1" that
            // space is at 7, so 3 characters from position 4 give "/ok".
            const std::string path = req.substr(4, req.find(' ', 4) - 4);
            std::string head;
            if (path == "/ok") {
                // The line end is part of the search, so a longer value that merely starts with
                // the expected one does not match.
                head = req.find("Authorization: " + auth_ + "\r\n") != std::string::npos
                           ? "200 OK\r\n"
                           : "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"docs\"\r\n";
            } else if (path == "/same") {
                head = "302 Found\r\nLocation: /ok\r\n";
            } else if (path == "/away") {
                head = "302 Found\r\nLocation: " + away + "\r\n";
            } else {
                head = "404 Not Found\r\n";
            }
            // Zero length and "close" tell the client that the answer is complete. MSG_NOSIGNAL on
            // the send keeps a client that has already hung up from ending the test process with
            // SIGPIPE.
            const std::string answer =
                "HTTP/1.1 " + head + "Content-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    std::string auth_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on one thread while serve reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Turns three bytes into four characters of six bits each and fills a short end with "=". For "pw"
// the bytes 0x70 and 0x77 give the indexes 28, 7 and 28, so the result is "cHc=".
std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round to a huge number for inputs
    // shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts keep bytes from 0x80 up from turning negative and spilling ones into the
        // higher bits. Shifts bind tighter than & and |, so no further brackets are needed.
        unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], t[v & 63]};
    }
    // One byte left gives two characters and "==", two bytes give three and "=". With nothing left
    // i equals the size and neither branch runs, so empty input gives empty text.
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], '='};
    }
    return out;
}

TEST(DocLibraryConnection, HttpOnlyCredentialsStayWithTheFirstHost) {
    const std::string auth = "Basic " + Base64("CORP\\docs:pw");
    // Both servers accept the same login, so a client that followed the redirect with its
    // credentials would succeed. Only the refusal itself can make the "/away" case fail.
    Responder site(auth), other(auth);
    site.away = other.Url("/ok", "localhost");
    struct Case {
        std::string url;
        bool ok;
        const char* reason;
    };
    // A redirect within the site is followed and ends in success, so the login is sent there
    // again. The last three never lead to a request: other schemes and text that is no address get
    // the same reason.
    const Case cases[] = {
        {site.Url("/ok"), true, ""},
        {site.Url("/same"), true, ""},
        {site.Url("/away"), false, "redirected to another address"},
        {site.Url("/missing"), false, "HTTP 404"},
        {"ftp://127.0.0.1/ok", false, "only http and https addresses are accepted"},
        {"file:///etc/passwd", false, "only http and https addresses are accepted"},
        {"not a url", false, "only http and https addresses are accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The user is sent as domain, backslash and name, which is why the expected login above
        // starts with "CORP\docs".
        auto r = TestDocLibraryConnection({c.url, "docs", "pw", "CORP"});
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_TRUE(other.Requests().empty()) << "nothing reached the other host";
    // A wrong password is refused by the site.
    auto wrong = TestDocLibraryConnection({site.Url("/ok"), "docs", "nope", "CORP"});
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.reason, "HTTP 401");
    // The reason is shown to the user, so it may not repeat the password that was tried.
    EXPECT_EQ(wrong.reason.find("nope"), std::string::npos);
}

TEST_P(GeneralOptionsTest, TestConnectionUsesTheStoredPasswordWhenTheBoxIsEmpty) {
    // The login has no domain part, because the fixture stores none.
    Responder site("Basic " + Base64(std::string("docs:") + kDocSecret));
    // The responder's port is known only once it listens, so the stored address is set here and
    // not in SetUp.
    conn().execute("UPDATE Settings SET Setting_value = ? WHERE Setting_id = 134",
                   {site.Url("/ok")});
    // With this row the screen opens with SharePoint allowed, so no tick is needed before the
    // button is pressed.
    conn().execute(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
        "VALUES (133, 'AllowSharePoint', 'True', 0, 0)");
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language == test::Arabic ? "ar" : "en");
        auto page = Open(language);
        const auto rows = Rows();
        page->Click(kForm, "btnTestConn");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{language == test::Arabic ? "تم الاتصال بنجاح"
                                                                    : "Connection Successed"});
        // A typed password takes precedence over the stored one: the stored one has just succeeded
        // against the same site, so the 401 can only come from this text.
        page->Type(kForm, "txtSP_PASSWORD", "typed wrong");
        page->Click(kForm, "btnTestConn");
        EXPECT_EQ(
            page->TakeMessageTexts(),
            std::vector<std::string>{language == test::Arabic ? "خطأ فى الاتصال HTTP 401"
                                                              : "Error in connection HTTP 401"});
        EXPECT_EQ(Rows(), rows) << "a test changes nothing";
        EXPECT_TRUE(page->HasForm(kForm));
    }
}

// Parameterised tests run only when they are instantiated, which this line does for the whole
// fixture. The connection test against the responders is a plain TEST and runs once by itself.
VELMORA_ON_BOTH_ENGINES(GeneralOptionsTest);

}  // namespace
}  // namespace velmora::security
