#include "core/Reports.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <thread>

#include "core/DataFrTools.h"
#include "library/R27_Paths.h"
#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"
#include "support/recording_presenter.h"

using namespace velmora;
using namespace std::chrono_literals;
using core::DataFrTools;
using core::LoadReport;
using core::TDataFrTools;

namespace {

// Records each shown report instead of displaying it. The firm field is public so that a test can
// change the details before it loads a report.
class FakeSession : public core::ReportHost {
  public:
    // The tools keep referring to this object and call back into ShowReport, so a session must
    // stay at one address while it is used. Being declared last, tools_ is built after the root
    // and the language are set.
    explicit FakeSession(std::filesystem::path root, bool arabic = false)
        : root_(std::move(root)), arabic_(arabic), tools_(*this) {
        // Only the template folder is made here. The cache folder is left to the printing code,
        // which lets a test prove that nothing was printed by its absence.
        std::filesystem::create_directories(root_ / "Reports");
    }
    bool Arabic() const override { return arabic_; }
    std::filesystem::path FilesPath() const override { return root_; }
    core::FirmInfo Firm() const override { return firm; }
    std::filesystem::path CacheFolder() const override { return root_ / "cache" / "session"; }
    void ShowReport(const core::ReportView& view) override { shown.push_back(view); }

    std::filesystem::path reports() const { return root_ / "Reports"; }
    TDataFrTools& tools() { return tools_; }

    core::FirmInfo firm{"Velmora Rentals", "King Fahd Road", "011 234", "011 235"};
    std::vector<core::ReportView> shown;

  private:
    std::filesystem::path root_;
    bool arabic_;
    TDataFrTools tools_;
};

// Paths as the server fixes them at start.
class ReportLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = library::GetLibraryPaths();
        library::LibraryPaths p;
        // These paths are deliberately not the temporary folder: templates are read below the
        // session's FilesPath(), while message texts and the appname variable are built from the
        // paths set here.
        p.AppPath = "/opt/velmora/";
        p.AppName = "Velmora";
        p.IniFileName = "/opt/velmora/Velmora.ini";
        library::SetLibraryPaths(p);
    }
    // Runs even after a fatal assertion, so the changed paths do not leak into other tests.
    void TearDown() override { library::SetLibraryPaths(saved_); }

    // Writes a minimal template whose band reads the data set "db", so a test that prepares it
    // must add one by that name. An existing file is replaced. The folder must already exist,
    // because a stream that fails to open reports nothing here.
    static void writeTemplate(const std::filesystem::path& file, const std::string& body = "") {
        std::ofstream(file) << "<report><data source=\"db\" height=\"10\">" << body
                            << "</data></report>";
    }

    test::TempDir dir_;
    library::LibraryPaths saved_;
};

// One row makes the data band print once.
std::shared_ptr<db::Result> oneRow() {
    auto r = std::make_shared<db::Result>();
    r->columns = {db::Column{"Contract_id"}};
    r->rows = {{db::Value(405)}};
    return r;
}

// Gives a time on 15 May 2024 in the local zone. tm_mon counts from 0, so 4 is May, and tm_isdst =
// -1 lets mktime work out summer time, which keeps the hour as given. Milliseconds are added
// afterwards because std::tm has no field for them.
std::chrono::system_clock::time_point localTime(int h, int m, int s, int ms) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 15;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

}  // namespace

// With kind -1 an English session tries 405_e, then 405e, then 405, while an Arabic one takes only
// 405. Kind 2 tries 405e and then 405 in either language, and kind 1 takes only the plain name.
TEST_F(ReportLoading, TheFileFollowsLanguageKindAndWhatIsPresent) {
    struct Case {
        bool arabic;
        std::vector<std::string> present;
        int kind;
        std::string name;
        std::string loaded;  // empty: the load fails
    };
    const Case cases[] = {
        {false, {"405.xml", "405_e.xml", "405e.xml"}, -1, "405", "405_e.xml"},
        {false, {"405.xml", "405e.xml"}, -1, "405", "405e.xml"},
        {false, {"405.xml"}, -1, "405", "405.xml"},
        {false, {"405_e.xml", "405e.xml"}, -1, "405", "405_e.xml"},
        {false, {}, -1, "405", ""},
        {true, {"405.xml", "405_e.xml", "405e.xml"}, -1, "405", "405.xml"},
        {true, {"405_e.xml", "405e.xml"}, -1, "405", ""},
        {true, {"405.xml", "405e.xml"}, 2, "405", "405e.xml"},
        {false, {"405.xml", "405_e.xml"}, 2, "405", "405.xml"},  // kind 2 takes only the "e" file
        {false, {"405.xml", "405e.xml", "405_e.xml"}, 1, "405", "405.xml"},
        {false, {"405e.xml", "405_e.xml"}, 1, "405", ""},  // kind 1 never looks at English files
        {false, {"406-1.xml", "406-1_e.xml"}, 0, "406-1", "406-1_e.xml"},
        // The catalogue's keys come in upper case; the files keep their own spelling.
        {false, {"Owners.xml"}, 2, "OWNERS", "Owners.xml"},
        {false, {"Owners.xml", "Ownerse.XML"}, 2, "OWNERS", "Ownerse.XML"},
        {true, {"owners.xml", "Owners.xml"}, 1, "OWNERS", "Owners.xml"},
        {false, {"405.xml"}, 1, "../Reports/405", ""},
    };
    // In the last case the path does lead to an existing file, yet the load must fail: a report
    // name may not carry folder parts. The case with both owners.xml and Owners.xml needs a file
    // system that tells upper from lower case, or the two would be one file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " kind " + std::to_string(c.kind) +
                     (c.arabic ? " arabic" : " english"));
        // A new folder for each case, so a file written for an earlier one cannot be picked up.
        test::TempDir root;
        FakeSession session(root.path(), c.arabic);
        core::ScopedDataFrTools scope(&session.tools());
        // Never passed to anything: while it exists, it receives the messages that the load shows.
        test::RecordingPresenter presenter(c.arabic);
        for (const auto& f : c.present) writeTemplate(session.reports() / f);
        report::Report rep;
        bool ok = LoadReport(rep, c.name, c.kind);
        EXPECT_EQ(ok, !c.loaded.empty());
        if (ok) {
            // Compares the spelling on disk, so OWNERS must come back as Owners.xml.
            EXPECT_EQ(std::filesystem::path(rep.templateName()).filename(), c.loaded);
        }
        EXPECT_EQ(presenter.shown.size(), ok ? 0u : 1u);
    }
}

TEST_F(ReportLoading, AMissingTemplateShowsTheMessageAndPrintsNothing) {
    for (bool arabic : {false, true}) {
        // Separate roots keep the two languages apart, so the check for a missing cache folder
        // means something in both passes.
        FakeSession session(dir_.path() / (arabic ? "ar" : "en"), arabic);
        core::ScopedDataFrTools scope(&session.tools());
        test::RecordingPresenter presenter(arabic);
        report::Report rep;
        // The printouts' calling order: nothing is prepared or shown after a failed load.
        if (LoadReport(rep, "408", -1)) {
            rep.addDataSet("db", oneRow());
            rep.prepare();
            DataFrTools().MyFrxShow(rep);
        }
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].icon, ui::DialogIcon::Error);
        EXPECT_EQ(presenter.shown[0].text,
                  std::string(arabic ? "لم يمكن تحميل ملف التقرير." : "Can't load report file.") +
                      "\n/opt/velmora/files/Reports/408");
        EXPECT_FALSE(rep.loaded());
        // The firm's variables are filled in only once a template has loaded.
        EXPECT_TRUE(rep.variables().empty());
        EXPECT_TRUE(session.shown.empty());
        EXPECT_FALSE(std::filesystem::exists(session.CacheFolder()));
    }
}

TEST_F(ReportLoading, ABrokenTemplateSaysWhereItIsBroken) {
    FakeSession session(dir_.path());
    core::ScopedDataFrTools scope(&session.tools());
    test::RecordingPresenter presenter;
    std::ofstream(session.reports() / "416_e.xml")
        << "<report>\n<data source=\"db\" height=\"5\">\n<txt/></data></report>";
    report::Report rep;
    EXPECT_FALSE(LoadReport(rep, "416", -1));
    ASSERT_EQ(presenter.shown.size(), 1u);
    const auto& text = presenter.shown[0].text;
    // A search that may start only at position 0 is a prefix test. The general message and the
    // report's base path come first, then the parser's reason, which names the file actually
    // tried, here with its _e suffix.
    EXPECT_EQ(text.rfind("Can't load report file.\n/opt/velmora/files/Reports/416\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("416_e.xml: line 3: unknown object <txt>"), std::string::npos) << text;
}

TEST_F(ReportLoading, FirmVariablesUnderThreeNamesComeOutVerbatim) {
    FakeSession session(dir_.path());
    // Quotes, angle brackets and braces would change if an inserted value were parsed again as
    // markup or as a placeholder. The empty fax also keeps the phone line to its first half.
    session.firm = {"O'Brien \"Cars\" & <b>Sons</b>", "1 <Main> Road {Page}", "011 '234'", ""};
    core::ScopedDataFrTools scope(&session.tools());
    test::RecordingPresenter presenter;
    writeTemplate(
        session.reports() / "Firm_e.xml",
        "<text x=\"0\" y=\"0\" w=\"190\" h=\"10\">1={FirmName}|2={_FirmName}|3={FirmName_}</text>");
    report::Report rep;
    ASSERT_TRUE(LoadReport(rep, "Firm", -1));
    const auto& vars = rep.variables();
    // Variable names are stored in lower case although the template writes {FirmName}. Each value
    // is reachable plain, with a leading underscore and with a trailing one.
    for (const char* base : {"firmname", "address", "phone", "appname"}) {
        std::string b = base;
        EXPECT_EQ(vars.at(b), vars.at("_" + b)) << b;
        EXPECT_EQ(vars.at(b), vars.at(b + "_")) << b;
    }
    EXPECT_EQ(vars.at("firmname").asText(), session.firm.Name);
    EXPECT_EQ(vars.at("address_").asText(), session.firm.Address);
    // Phone holds the labelled line and not the bare number. Likewise appname is the application
    // folder and name joined: "/opt/velmora/" and "Velmora".
    EXPECT_EQ(vars.at("_phone").asText(), "Phone: 011 '234'");
    EXPECT_EQ(vars.at("appname").asText(), "/opt/velmora/Velmora");

    rep.addDataSet("db", oneRow());
    rep.prepare();
    DataFrTools().MyFrxShow(rep);
    ASSERT_EQ(session.shown.size(), 1u);
    auto text = test::PdfText(session.shown[0].File);
    const auto& n = session.firm.Name;
    EXPECT_NE(text.find("1=" + n + "|2=" + n + "|3=" + n), std::string::npos) << text;
}

TEST_F(ReportLoading, DatesPrintInTheFirmsFormat) {
    const std::pair<std::string, std::string> cases[] = {
        {"dd-MM-yyyy", "15-05-2024"},
        {"yyyy.mm.dd", "2024.05.15"},
        {"", "15/05/2024"},
    };
    // The date goes in as the number 20240515 and is formatted when printed. Month letters count
    // in either case, as MM and mm both give 05, and an empty format falls back to day/month/year
    // with slashes.
    for (const auto& [format, shown] : cases) {
        SCOPED_TRACE(format);
        // The passes share one folder, so the template is rewritten each time, but the session is
        // new and its list of shown reports starts empty.
        FakeSession session(dir_.path());
        session.firm.DateFormat = format;
        core::ScopedDataFrTools scope(&session.tools());
        writeTemplate(session.reports() / "Dates_e.xml",
                      "<text x=\"0\" y=\"0\" w=\"190\" h=\"10\">on {PrintDate}</text>");
        report::Report rep;
        ASSERT_TRUE(LoadReport(rep, "Dates", -1));
        rep.setVariable("PrintDate", db::Value(20240515));
        rep.addDataSet("db", oneRow());
        rep.prepare();
        DataFrTools().MyFrxShow(rep);
        ASSERT_EQ(session.shown.size(), 1u);
        auto text = test::PdfText(session.shown[0].File);
        EXPECT_NE(text.find("on " + shown), std::string::npos) << text;
    }
}

// A part that is empty or only spaces is dropped together with its label, and two blank parts give
// an empty line. In Arabic each number is wrapped in U+2068 and U+2069, which isolate it so that
// its digit groups keep their order inside right-to-left text.
TEST(ReportPhoneLine, PhoneAndFaxJoinAsTheyAreGiven) {
    struct Case {
        std::string phone, fax;
        bool arabic;
        std::string line;
    };
    const Case cases[] = {
        {"011 234", "011 235", false, "Phone: 011 234  Fax: 011 235"},
        {"", "011 235", false, "Fax: 011 235"},
        {"011 234", "   ", false, "Phone: 011 234"},
        {"  ", "", false, ""},
        {"011 234", "011 235", true, "هاتف: \u2068011 234\u2069  فاكس: \u2068011 235\u2069"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::ReportPhoneLine(c.phone, c.fax, c.arabic), c.line);
}

TEST_F(ReportLoading, AnArabicPhoneLinePrintsItsNumbersInTheirOrder) {
    FakeSession session(dir_.path(), true);
    // Numbers with several groups, since a single run of digits would look right even if the
    // groups were reordered.
    session.firm.Phone = "+966 11 234 5678";
    session.firm.Fax = "011 235 0000";
    core::ScopedDataFrTools scope(&session.tools());
    // Written by hand because the report element needs a direction and an Arabic font, which
    // writeTemplate does not set.
    std::ofstream(session.reports() / "Phone.xml")
        << "<report direction=\"rtl\" font=\"Noto Sans Arabic 10\"><data source=\"db\" "
           "height=\"10\"><text x=\"0\" y=\"0\" w=\"150\" h=\"10\">{Phone}</text></data></report>";
    report::Report rep;
    ASSERT_TRUE(LoadReport(rep, "Phone", -1));
    rep.addDataSet("db", oneRow());
    rep.prepare();
    DataFrTools().MyFrxShow(rep);
    ASSERT_EQ(session.shown.size(), 1u);
    auto text = test::PdfText(session.shown[0].File, true);
    for (const char* n : {"+966 11 234 5678", "011 235 0000"})
        EXPECT_NE(text.find(n), std::string::npos) << n << "\n" << text;
}

TEST_F(ReportLoading, ReportsGoToTheSessionsCacheUnderUniqueNames) {
    FakeSession session(dir_.path());
    core::ScopedDataFrTools scope(&session.tools());
    test::RecordingPresenter presenter;
    writeTemplate(session.reports() / "405_e.xml",
                  "<text x=\"0\" y=\"0\" w=\"90\" h=\"9\">{db.Contract_id}</text>");
    auto now = localTime(14, 30, 5, 127);
    // The clock reads the variable by reference, so it stands still until the test assigns a new
    // time.
    session.tools().SetClock([&] { return now; });
    // A file of an earlier day with the same time of day is left alone.
    std::filesystem::create_directories(session.CacheFolder());
    // Occupies the name that the third report would otherwise get.
    std::ofstream(session.CacheFolder() / "R-143005.129.pdf") << "older";

    for (int i = 0; i < 3; ++i) {
        report::Report rep;
        ASSERT_TRUE(LoadReport(rep, "405", -1));
        rep.addDataSet("db", oneRow());
        rep.prepare();
        DataFrTools().MyFrxShow(rep);
    }
    ASSERT_EQ(session.shown.size(), 3u);
    // With the clock fixed at 14:30:05.127, the first report takes .127 and the second moves on to
    // .128. The third finds .129 taken by the older file and goes to .130.
    const char* names[] = {"R-143005.127.pdf", "R-143005.128.pdf", "R-143005.130.pdf"};
    for (int i = 0; i < 3; ++i) {
        const auto& v = session.shown[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.FileName, names[i]);
        EXPECT_EQ(v.File, session.CacheFolder() / names[i]);
        EXPECT_EQ(v.Caption, "Report");
        // The hint on closing is Arabic even though this session is English.
        EXPECT_EQ(v.CloseHint, "خروج [ESC]");
        EXPECT_EQ(test::PdfPageCount(v.File), 1);
    }
    std::ifstream older(session.CacheFolder() / "R-143005.129.pdf");
    // The old content proves that the file was passed over and not overwritten.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");

    // Later in the day the clock moves on by itself.
    now = localTime(14, 31, 0, 5);
    report::Report rep;
    ASSERT_TRUE(LoadReport(rep, "405", -1));
    rep.addDataSet("db", oneRow());
    rep.prepare();
    DataFrTools().MyFrxShow(rep);
    // Once the clock is past the last name given out, the name is again the plain time, with no
    // step added.
    EXPECT_EQ(session.shown.back().FileName, "R-143100.005.pdf");
}

// Four sessions print at the same time, every second one Arabic. Kind 1 makes them all load the
// plain 405.xml whatever their language.
TEST_F(ReportLoading, SessionsPrintAtOnceEachIntoItsOwnFolder) {
    std::vector<std::unique_ptr<FakeSession>> sessions;
    for (int s = 0; s < 4; ++s) {
        // Held by pointer, so a session keeps its address, which its tools rely on, when the
        // vector grows.
        sessions.push_back(
            std::make_unique<FakeSession>(dir_.path() / ("s" + std::to_string(s)), s % 2 == 1));
        writeTemplate(sessions.back()->reports() / "405.xml",
                      "<text x=\"0\" y=\"0\" w=\"90\" h=\"9\">{FirmName}</text>");
        sessions.back()->firm.Name = "Firm of session " + std::to_string(s);
    }
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes to its own element and the vector never
    // reallocates under them.
    std::vector<std::string> errors(sessions.size());
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        threads.emplace_back([&, s] {
            try {
                // Opened inside the thread, because the current tools belong to the thread that
                // set them. A scope in the main thread would not serve the workers.
                core::ScopedDataFrTools scope(&sessions[s]->tools());
                test::RecordingPresenter presenter;
                for (int i = 0; i < 3; ++i) {
                    report::Report rep;
                    if (!LoadReport(rep, "405", 1)) throw std::runtime_error("not loaded");
                    rep.addDataSet("db", oneRow());
                    rep.prepare();
                    DataFrTools().MyFrxShow(rep);
                }
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole program, so its
                // text is kept and checked after the join.
                errors[s] = e.what();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        EXPECT_EQ(errors[s], "");
        const auto& session = *sessions[s];
        ASSERT_EQ(session.shown.size(), 3u);
        int files = 0;
        // The folder must hold exactly this session's three files. Looking for the firm's name in
        // each one also catches a report that landed in a neighbour's folder.
        for (const auto& e : std::filesystem::directory_iterator(session.CacheFolder())) {
            ++files;
            EXPECT_EQ(e.path().extension(), ".pdf");
            EXPECT_NE(test::PdfText(e.path()).find("Firm of session " + std::to_string(s)),
                      std::string::npos);
        }
        EXPECT_EQ(files, 3);
    }
}

TEST(ReportTools, ThereAreNoToolsOutsideASession) {
    EXPECT_THROW(DataFrTools(), std::logic_error);
    // The name is built by a static function that needs no session. Each part is padded with
    // zeros, so 9:05:07 and 3 ms become 090507.003.
    EXPECT_EQ(TDataFrTools::ReportFileName(localTime(9, 5, 7, 3)), "R-090507.003.pdf");
}
