/*
 * Checks how stored documents get their names, how a name is resolved to a path, and how bytes are
 * written and read back. A stored name is 32 hex digits, optionally led by a cleaned prefix and an
 * underscore. The tests build up from the digits to the prefix, then to the name check and path
 * lookup, and last to whole writes. The writing tests work in a temporary directory and list the
 * folder afterwards, so a leftover or misplaced file shows up as a wrong listing.
 */
#include "core/DocumentStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/DGCompressor.h"
#include "support/module_harness.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;

// The prefix group needs at least one character before its underscore, so a prefix that cleans to
// nothing must leave the bare digits: "_" and 32 digits do not match.
const std::regex kStoredName("^([A-Za-z0-9_=-]{1,64}_)?[0-9A-F]{32}$");

// The order of a directory listing is unspecified, so callers compare only the count or a listing
// of one entry.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

TEST(DocumentStore, NewNamesAreThirtyTwoUpperCaseHexDigitsAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto name = NewDocName();
        ASSERT_TRUE(std::regex_match(name, std::regex("^[0-9A-F]{32}$"))) << name;
        seen.insert(name);
    }
    // The set drops duplicates, so 200 entries mean that no two of the names were equal.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(DocumentStore, PrefixesKeepOnlySafeMarks) {
    struct Case {
        std::string prefix, clean;
    };
    // The embedded NUL needs the constructor that takes a length, since a plain literal would end
    // at "a" and test nothing.
    const Case cases[] = {
        {"Contract_id='12' ", "Contract_id=12"},
        {"Vehicle_id='1234ABC' ", "Vehicle_id=1234ABC"},
        {"../x", "x"},
        {"a/b", "ab"},
        {"..", ""},
        {"Vehicle_id='..\\..\\etc' ", "Vehicle_id=etc"},
        {"Vehicle_id='١٢٣ أبج' ", "Vehicle_id="},
        {std::string("a\0b", 3), "ab"},
        {std::string(100, 'x'), std::string(kMaxDocPrefix, 'x')},
        {"", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(CleanDocPrefix(c.prefix), c.clean);
    }
}

TEST(DocumentStore, OnlyStoredNamesPassAndStayInTheFolder) {
    test::TempDir tmp;
    const fs::path folder = tmp / "files";
    fs::create_directories(folder);
    const std::string hex = "0123456789ABCDEF0123456789ABCDEF";
    std::ofstream(tmp / "secret") << "outside";
    const std::string link = "X_" + hex;
    // The link has a well-formed name but its target lies outside the folder, so the name check
    // accepts it and only resolving the path can refuse it. This is the case where stored and
    // confined differ.
    fs::create_symlink(tmp / "secret", folder / link);
    struct Case {
        std::string name;
        bool stored;    // has the shape of a stored name
        bool confined;  // resolves inside the folder
    };
    const Case cases[] = {
        {hex, true, true},
        {"Contract_id=12_" + hex, true, true},
        {"0123456789abcdef0123456789abcdef", false, false},
        {hex.substr(1), false, false},
        {"_" + hex, false, false},
        {"../" + hex, false, false},
        {"a/b_" + hex, false, false},
        {"..", false, false},
        {"", false, false},
        {"0", false, false},
        {hex + ".gif", false, false},
        {std::string(kMaxDocPrefix + 1, 'x') + "_" + hex, false, false},
        {link, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsStoredDocName(c.name), c.stored);
        auto path = ConfinedDocPath(folder, c.name);
        EXPECT_EQ(path.has_value(), c.confined);
        if (path) {
            EXPECT_EQ(path->parent_path(), fs::canonical(folder));
        }
    }
}

TEST(DocumentStore, AHostilePrefixStoresInsideTheFolderAndLeavesNoPart) {
    test::TempDir tmp;
    const fs::path folder = tmp / "root" / "files";
    for (const std::string prefix : {"../x", "a/b", "..", "/etc/passwd", "Vehicle_id='../../x' "}) {
        SCOPED_TRACE(prefix);
        auto name = WriteStoredDoc(folder, prefix, "GIF89a", false);
        EXPECT_TRUE(std::regex_match(name, kStoredName)) << name;
        ASSERT_TRUE(ConfinedDocPath(folder, name));
        EXPECT_EQ(test::Slurp(folder / name), "GIF89a");
    }
    EXPECT_EQ(filesIn(folder).size(), 5u);
    // Taken literally, "../x" would land in root beside files, so root may hold nothing else.
    EXPECT_EQ(filesIn(tmp / "root"), std::vector<std::string>{"files"});
}

TEST(DocumentStore, ACompressedDocumentReadsBackWhole) {
    test::TempDir tmp;
    const fs::path folder = tmp / "files";
    std::string bytes;
    // The byte values repeat every 251 positions, so the data includes zero bytes and bytes above
    // 127 as well as plain text.
    for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>(i * 7 % 251);
    auto name = WriteStoredDoc(folder, "Contract_id='7' ", bytes, true);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{name});
    ASSERT_TRUE(DecompressDocFile(folder / name, tmp / "out"));
    EXPECT_EQ(test::Slurp(tmp / "out"), bytes);
}

}  // namespace
}  // namespace velmora::core
