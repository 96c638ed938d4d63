/*
 * Checks how settings and program paths are kept. The fixture redirects the library's shared paths
 * to an ini file in a scratch folder, so reads and writes by section and key go there, and puts
 * the old paths back afterwards. The last test works on the two path layers directly and shows
 * that a change to the first does not reach the second.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "library/R27_Ini.h"
#include "library/R27_Paths.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::library;

namespace {

// Points the library at a settings file in a scratch folder for one test.
class LibraryIni : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = GetLibraryPaths();
        // Starts from the current paths so that only the ini file name differs during the test.
        auto p = saved_;
        p.IniFileName = (dir_ / "Velmora.ini").string();
        SetLibraryPaths(p);
    }
    void TearDown() override { SetLibraryPaths(saved_); }

    test::TempDir dir_;
    LibraryPaths saved_;
};

}  // namespace

TEST_F(LibraryIni, MissingKeyGivesTheTextOfTheDefault) {
    // The default is converted as a stored value would be: the integer 8095 comes back as the text
    // "8095", false as "FALSE" and a null as empty text.
    auto v = IniReadValue("Port", "HTTP", db::Value(8095));
    EXPECT_EQ(v.type(), db::ValueType::Text);
    EXPECT_EQ(v.asText(), "8095");
    EXPECT_EQ(IniReadValue("Lang", "RTL_1.2.3.4_0_0_0", false).asText(), "FALSE");
    EXPECT_EQ(IniReadValue("Connection", "DataSource", db::Value()).asText(), "");
}

TEST_F(LibraryIni, WrittenValuesReadBackAsText) {
    IniWriteValue("Port", "HTTP", db::Value(8095));
    IniWriteValue("Lang", "RTL_10.0.0.5_0_0_0", true);
    IniWriteValue("Connection", "DataSource", db::Value("Main DB"));
    IniWriteValue("GenSetting", "ImageWidth", db::Value(db::Money::fromInt(800)));

    // The default 1 differs from the stored 8095, so a lookup that missed because of letter case
    // would show.
    EXPECT_EQ(IniReadValue("port", "http", db::Value(1)).asInt(), 8095);
    EXPECT_EQ(IniReadValue("LANG", "rtl_10.0.0.5_0_0_0", false).asText(), "TRUE");
    EXPECT_EQ(IniReadValue("Connection", "DataSource", db::Value()).asText(), "Main DB");
    EXPECT_EQ(IniReadValue("GenSetting", "ImageWidth", db::Value()).asText(), "800");

    std::ifstream in(dir_ / "Velmora.ini");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Port]");
}

TEST(LibraryPathsTest, SecondLayerKeepsItsStartUpCopies) {
    auto saved = GetLibraryPaths();
    // One call fills both layers, adding each file's extension to the program path.
    InitLibraryPaths("/opt/velmora/Velmora");
    EXPECT_EQ(GetLibraryPaths().IniFileName, "/opt/velmora/Velmora.ini");
    EXPECT_EQ(GetLibraryPathsR58().LibLogFileName, "/opt/velmora/Velmora.LOG");
    // A session's start sets the first layer's paths only.
    auto session = GetLibraryPaths();
    session.IniFileName = "/srv/start/Velmora.ini";
    SetLibraryPaths(session);
    EXPECT_EQ(GetLibraryPathsR58().IniFileName, "/opt/velmora/Velmora.ini");
    SetLibraryPaths(saved);
}
