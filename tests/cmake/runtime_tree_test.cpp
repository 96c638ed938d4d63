// The build step that lays the runtime tree, run on a small source tree of its own.

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are for the comparison. A file that cannot be opened gives
// an empty string.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Unpacks a whole gzip stream in pieces of up to 16384 bytes. Anything but a complete stream gives
// "<bad>", which none of the tested files contain.
std::string gunzip(const std::string& packed) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header instead of its own.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "<bad>";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    std::array<char, 16384> buf;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = buf.size();
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this round produced.
        out.append(buf.data(), buf.size() - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<bad>";
}

// status is 0 on success and -1 if the command could not be started.
struct Run {
    int status;
    std::string output;
};

// Runs the CMake script in a process of its own. Error output is joined to the normal output, so a
// test can search the message; the quotes allow spaces in the paths.
Run layTree(const fs::path& src, const fs::path& dst) {
    std::string command = std::string("\"") + VELMORA_CMAKE_COMMAND + "\" -DSRC=\"" + src.string() +
                          "\" -DDST=\"" + dst.string() + "\" -P \"" + VELMORA_SOURCE_DIR +
                          "/cmake/runtime_tree.cmake\" 2>&1";
    Run run{-1, {}};
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) run.output.append(buf, n);
    run.status = ::pclose(p);
    return run;
}

class RuntimeTreeTest : public ::testing::Test {
  protected:
    RuntimeTreeTest() {
        fs::create_directories(src / "web" / "icons");
        fs::create_directories(src / "imgs");
        std::string script;
        for (int i = 0; i < 200; ++i) script += "export const line" + std::to_string(i) + " = 1;\n";
        std::ofstream(src / "web" / "app.js") << script;
        std::ofstream(src / "web" / "icons" / "dot.svg") << "<svg/>";
        // So uniform a file would shrink well, so a missing copy shows that pictures are passed
        // over for their kind, not their size.
        std::ofstream(src / "imgs" / "save.png") << std::string(4096, 'p');
    }
    // Kept out of the constructor so that one test can run without Bootstrap.
    void installBootstrap() {
        fs::path css = src / "node_modules" / "bootstrap" / "dist" / "css";
        fs::create_directories(css);
        std::ofstream(css / "bootstrap.min.css") << std::string(8192, 'l');
        std::ofstream(css / "bootstrap.rtl.min.css") << std::string(8192, 'r');
    }
    // Must be declared before src and dst, which are built from it.
    velmora::test::TempDir tmp;
    fs::path src = tmp / "src";
    fs::path dst = tmp / "build";
};

TEST_F(RuntimeTreeTest, WithoutBootstrapTheBuildFails) {
    auto run = layTree(src, dst);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Bootstrap is not installed"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dst / "web"));
}

TEST_F(RuntimeTreeTest, TextFilesGetAGzipCopyThatIsSmaller) {
    installBootstrap();
    auto run = layTree(src, dst);
    ASSERT_EQ(run.status, 0) << run.output;
    struct Case {
        const char* file;
        bool gzipped;
    };
    const Case cases[] = {
        {"web/app.js", true},
        {"web/vendor/bootstrap.min.css", true},
        {"web/vendor/bootstrap.rtl.min.css", true},
        {"web/icons/dot.svg", false},  // its copy would be larger
        {"imgs/save.png", false},      // pictures are compressed already
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(fs::exists(dst / c.file));
        // The copy stands beside its file, with ".gz" added to the full name.
        fs::path gz = dst / (std::string(c.file) + ".gz");
        ASSERT_EQ(fs::exists(gz), c.gzipped);
        if (c.gzipped) {
            EXPECT_EQ(gunzip(slurp(gz)), slurp(dst / c.file));
            EXPECT_LT(fs::file_size(gz), fs::file_size(dst / c.file));
        }
    }

    // A changed file gets a new copy at the next build.
    std::ofstream(src / "web" / "app.js") << std::string(5000, 'x');
    // Five seconds past the old copy's time makes the source newer even where file times are
    // coarse.
    fs::last_write_time(src / "web" / "app.js",
                        fs::last_write_time(dst / "web" / "app.js.gz") + std::chrono::seconds(5));
    ASSERT_EQ(layTree(src, dst).status, 0);
    EXPECT_EQ(gunzip(slurp(dst / "web" / "app.js.gz")), std::string(5000, 'x'));
}

// Looks at the real build directory, not a temporary tree, so it needs a finished build.
TEST(RuntimeTree, ThisBuildShipsBothStyleSheetsCompressed) {
    const fs::path vendor = fs::path(VELMORA_BINARY_DIR) / "web" / "vendor";
    for (const char* css : {"bootstrap.min.css", "bootstrap.rtl.min.css"}) {
        SCOPED_TRACE(css);
        EXPECT_TRUE(fs::exists(vendor / css));
        EXPECT_TRUE(fs::exists(vendor / (std::string(css) + ".gz")));
    }
}

}  // namespace
