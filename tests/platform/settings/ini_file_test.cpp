/*
 * Exercises IniFile on real files in a scratch directory, comparing both what it reads back and
 * the exact bytes it leaves on disk. Names match without regard to ASCII letter case, and an
 * absent file, section or key reads as no value. A write updates a line in place or adds one and
 * leaves the others as they were; input that could not be read back from one line is refused
 * before the file changes. The last test runs writers and a reader at once, to show that no update
 * is lost and no half-written file is seen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/ini_file.h"
#include "support/scratch.h"

using velmora::settings::IniFile;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps \r\n as it is on disk, so line ends can be compared. A file that cannot be
// opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the content is in the file before
// the caller's next line. Earlier content is replaced.
void spit(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

}  // namespace

TEST(IniFile, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    TempDir dir;
    IniFile ini(dir / "Velmora.ini");
    EXPECT_EQ(ini.Read("Port", "HTTP"), std::nullopt);
    EXPECT_EQ(ini.ReadString("Port", "HTTP", "8095"), "8095");
    EXPECT_FALSE(ini.SectionExists("Port"));
    // Reading must leave the disk alone: the file appears with the first write.
    EXPECT_FALSE(fs::exists(ini.FileName()));

    ini.WriteString("Port", "HTTP", "8095");
    EXPECT_EQ(slurp(ini.FileName()), "[Port]\nHTTP=8095\n");
    EXPECT_EQ(ini.Read("port", "http"), "8095");
    EXPECT_TRUE(ini.SectionExists("PORT"));
}

TEST(IniFile, ReadsLikeWindows) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    // The byte order mark must not become part of the first section's name. The second DataSource
    // and the second [connection] show that the first of each is the one used.
    spit(ini.FileName(),
         "\xEF\xBB\xBF"
         "[Connection]\r\n"
         "DataSource=Main DB\r\n"
         "  Host  =  srv01  \r\n"
         "Empty=\r\n"
         "Quoted=\"  padded  \"\r\n"
         "Single='x'\r\n"
         "Half=\"x\r\n"
         "Formula=a=b\r\n"
         "; note=not special\r\n"
         "DataSource=second wins not\r\n"
         "[ Data Sources ]\r\n"
         "Main DB=0\r\n"
         "[connection]\r\n"
         "Later=ignored, the first section counts\r\n");
    // An empty optional means the key was not found, while "" means it was found with nothing
    // after the equals sign. Half keeps its quote because quotes come off only as a pair.
    struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"CONNECTION", "datasource", "Main DB"},
        {"Connection", "Host", "srv01"},  // blanks around names and values go
        {"Connection", "Empty", ""},      // present but empty is not missing
        {"Connection", "Quoted", "  padded  "},
        {"Connection", "Single", "x"},
        {"Connection", "Half", "\"x"},
        {"Connection", "Formula", "a=b"},  // the first "=" ends the key
        {"Connection", "; note", "not special"},
        {"Data Sources", "main db", "0"},
        {"Connection", "Later", std::nullopt},
        {"Connection", "Missing", std::nullopt},
        {"Missing", "DataSource", std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ini.Read(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.SectionExists("data sources"));
}

TEST(IniFile, WritesKeepEverythingElse) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    const std::string original =
        "; settings\n"
        "[A]\n"
        "x=1\n"
        "\n"
        "[PORT]\n"
        "http=80\n"
        "y = 2\n";
    // Updated lines keep the file's own spelling, so writing Port/HTTP changes http under [PORT].
    // The rest of the line is written anew: "y = 2" becomes "y=" and loses its blanks.
    struct {
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        // A section name with different case: the existing section and key are updated.
        {"Port", "HTTP", "8095", "; settings\n[A]\nx=1\n\n[PORT]\nhttp=8095\ny = 2\n"},
        // A new key goes after the section's last line, before the blank line.
        {"a", "z", "3", "; settings\n[A]\nx=1\nz=3\n\n[PORT]\nhttp=80\ny = 2\n"},
        // A key written into a new section.
        {"Lang", "RTL_10.0.0.5_0_0_0", "TRUE", original + "[Lang]\nRTL_10.0.0.5_0_0_0=TRUE\n"},
        {"PORT", "y", "", "; settings\n[A]\nx=1\n\n[PORT]\nhttp=80\ny=\n"},
    };
    for (auto& c : cases) {
        // Each case starts from the same text, so its expected result depends on one write alone.
        spit(ini.FileName(), original);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(slurp(ini.FileName()), c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(ini.Read(c.section, c.key), c.value);
    }
}

TEST(IniFile, WritesKeepLineEndsAndEndTheLastLine) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    // The last line has no line end. Adding m to [B] must first finish k=v with \r\n, or the two
    // would run together as k=vm=n.
    spit(ini.FileName(), "[A]\r\nx=1\r\n[B]\r\nk=v");
    ini.WriteString("A", "y", "2");
    ini.WriteString("B", "m", "n");
    ini.WriteString("C", "p", "q");
    EXPECT_EQ(slurp(ini.FileName()), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nk=v\r\nm=n\r\n[C]\r\np=q\r\n");
}

TEST(IniFile, ValuesComeBackAsWritten) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    // A plain read trims outer blanks and strips paired quotes, so these values come back whole
    // only if the write protects them.
    for (std::string value : {"a=b", "  leading=blanks", "trailing ", "\"quoted\"", "'q'", "\"",
                              "x = y = z", "مسار\\الملفات", ""}) {
        ini.WriteString("S", "K", value);
        EXPECT_EQ(ini.Read("S", "K"), value) << value;
    }
    ini.WriteString("S", "K", "  a=b");
    // The value begins with blanks, so it is stored in quotes; the equals sign inside needs no
    // escape because the first one on the line ends the key.
    EXPECT_EQ(slurp(ini.FileName()), "[S]\nK=\"  a=b\"\n");
}

TEST(IniFile, RefusesWhatCannotStandOnOneLine) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    ini.WriteString("S", "K", "1");
    const std::string before = slurp(ini.FileName());
    // Each entry would be read back as something else: a line break starts a new line, an equals
    // sign ends the key early, [T] looks like a section header, and a closing bracket ends the
    // section name.
    struct {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"S", "K", "a\nb"},
        {"S", "K", "a\r[Connection]"},
        {"S", "K", std::string("a\0b", 3)},
        {"S", "a=b", "x"},
        {"S", "", "x"},
        {"S", "  ", "x"},
        {"S", "[T]", "x"},
        {"a]b", "K", "x"},
        {"a\nb", "K", "x"},
    };
    for (auto& c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
            << c.section << "/" << c.key;
        // Among good ones, one bad entry keeps all of them out.
        EXPECT_THROW(
            ini.WriteValues({{"S", "K", "2"}, {c.section, c.key, c.value}, {"T", "X", "3"}}),
            std::invalid_argument)
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(slurp(ini.FileName()), before);
}

TEST(IniFile, SeveralValuesGoInOneWrite) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    ini.WriteString("Keep", "A", "1");
    // Keep/A is updated where it stands. New sections are appended in the order they are first
    // named, and the second rent entry joins the section made by the first.
    ini.WriteValues({{"Data Sources", "rent", "0"},
                     {"rent", "Engine", "2"},
                     {"Keep", "A", "9"},
                     {"rent", "Description", " spaced "}});
    EXPECT_EQ(slurp(ini.FileName()),
              "[Keep]\nA=9\n[Data Sources]\nrent=0\n[rent]\nEngine=2\nDescription=\" spaced \"\n");
    EXPECT_EQ(ini.ReadString("rent", "Description", ""), " spaced ");
}

TEST(IniFile, FileSystemErrorsReachTheCaller) {
    TempDir dir;
    // A directory at the path is an error and must not pass for an absent file, which would read
    // as no value.
    fs::create_directory(dir / "folder.ini");
    IniFile notAFile(dir / "folder.ini");
    EXPECT_THROW(notAFile.Read("S", "K"), fs::filesystem_error);
    EXPECT_THROW(notAFile.WriteString("S", "K", "v"), fs::filesystem_error);

    // With no parent folder a read still finds nothing, but a write fails: the folder is not
    // created on the way.
    IniFile noFolder(dir / "missing" / "a.ini");
    EXPECT_EQ(noFolder.Read("S", "K"), std::nullopt);
    EXPECT_THROW(noFolder.WriteString("S", "K", "v"), fs::filesystem_error);
}

TEST(IniFile, ReplacingKeepsModeAndLeavesNoTemporaryFiles) {
    TempDir dir;
    IniFile ini(dir / "a.ini");
    ini.WriteString("S", "K", "1");
    ::chmod(ini.FileName().c_str(), 0600);
    // The new content must keep the 0600 set above instead of taking the default mode of a newly
    // created file.
    ini.WriteString("S", "K", "2");
    struct stat st {};
    ASSERT_EQ(::stat(ini.FileName().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Through a link, the file it names is updated and the link stays.
    fs::create_symlink(ini.FileName(), dir / "link.ini");
    IniFile(dir / "link.ini").WriteString("S", "L", "3");
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ini.Read("S", "L"), "3");

    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.ini", "link.ini"}));
}

// Eight sessions write their own keys at once while another reads: every key arrives, and
// every version of the file a reader sees is whole.
TEST(IniFile, ConcurrentWritersLoseNothing) {
    TempDir dir;
    IniFile ini(dir / "Velmora.ini");
    // 8 threads with 25 keys each make 200 keys in the end.
    constexpr int kThreads = 8, kKeys = 25;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0}, readerPasses{0};

    std::thread reader([&] {
        // Keys are only ever added, so a pass that counts fewer than the pass before has seen a
        // lost update or a partial file.
        std::size_t lastCount = 0;
        while (!done) {
            // Opened afresh on every pass and read without IniFile, so the check sees the raw
            // lines of the current file. Before the first write there is no file, which counts as
            // zero keys.
            std::ifstream in(ini.FileName());
            std::string line;
            std::size_t keys = 0;
            bool whole = true;
            while (std::getline(in, line)) {
                if (line.starts_with("[S") && line.ends_with("]")) continue;
                // A key line cut off before its value lacks "=v" and falls through to the
                // not-whole case.
                if (line.starts_with("T") && line.find("=v") != std::string::npos) {
                    ++keys;
                    continue;
                }
                whole = false;
            }
            if (!whole || keys < lastCount) ++badReads;
            lastCount = keys;
            ++readerPasses;
        }
    });

    std::vector<std::thread> writers;
    std::vector<int> lost(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Threads 0, 3 and 6 share S0, threads 1, 4 and 7 share S1, and 2 and 5 share S2, so
            // writers compete inside a section as well as for the file.
            std::string section = "S" + std::to_string(t % 3);
            for (int i = 0; i < kKeys; ++i) {
                auto key = "T" + std::to_string(t) + "_" + std::to_string(i);
                ini.WriteString(section, key, "v" + std::to_string(i));
                // The thread's earlier keys are all still there.
                for (int j = 0; j <= i; j += 7) {
                    if (ini.Read(section, "T" + std::to_string(t) + "_" + std::to_string(j)) !=
                        "v" + std::to_string(j)) {
                        // Each thread touches its own element, so no lock is needed; the main
                        // thread reads them after the joins.
                        ++lost[t];
                    }
                }
            }
        });
    }
    for (auto& w : writers) w.join();
    // Set after the writers finish, so the reader covers their whole run, and before its join,
    // which would otherwise never return.
    done = true;
    reader.join();

    EXPECT_EQ(lost, std::vector<int>(kThreads, 0));
    EXPECT_EQ(badReads, 0);
    // Without a single pass, zero bad reads would prove nothing.
    EXPECT_GT(readerPasses, 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeys; ++i) {
            EXPECT_EQ(ini.Read("s" + std::to_string(t % 3),
                               "t" + std::to_string(t) + "_" + std::to_string(i)),
                      "v" + std::to_string(i));
        }
    }
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
    // Neither temporary nor lock files may stay beside the ini file.
    EXPECT_EQ(files, 1u);
}
