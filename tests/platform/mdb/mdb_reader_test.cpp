#include "platform/mdb/mdb_reader.h"

#include <gtest/gtest.h>

#include <map>

#include "support/old_database.h"

namespace velmora::mdb {
namespace {

// Feeds the text in pieces of the given size, which must not be zero or the loop would never
// advance. Finish comes last because a final row without a line feed is only complete once the
// input is known to have ended.
std::vector<Row> parse(const std::string& text, std::size_t chunk) {
    std::vector<Row> rows;
    CsvReader reader([&](Row&& r) { rows.push_back(std::move(r)); });
    for (std::size_t i = 0; i < text.size(); i += chunk) reader.Feed(text.substr(i, chunk));
    reader.Finish();
    return rows;
}

TEST(CsvReader, ReadsMdbExportOutputWhateverTheChunks) {
    using F = Field;
    const F null = std::nullopt;
    struct Case {
        const char* what;
        std::string text;
        std::vector<Row> rows;
    } cases[] = {
        {"numbers, text and a NULL", "1,\"Main\",\n", {{F("1"), F("Main"), null}}},
        {"an empty text is not NULL", "\"\",,\"x\"\n", {{F(""), null, F("x")}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",2\n", {{F("say \"hi\""), F("2")}}},
        {"a line feed and a comma inside quotes",
         "\"a\nb,c\",3\n4,5\n",
         {{F("a\nb,c"), F("3")}, {F("4"), F("5")}}},
        {"CR LF rows", "1,2\r\n3,4\r\n", {{F("1"), F("2")}, {F("3"), F("4")}}},
        {"no line feed at the end", "1,\"x\"", {{F("1"), F("x")}}},
        {"Arabic text", "\"الرئيسي\",-1\n", {{F("الرئيسي"), F("-1")}}},
        {"a quote closing the input", "\"a\"\"\"", {{F("a\"")}}},
        {"nothing", "", {}},
    };
    // Small pieces split doubled quotes, CR LF pairs and multi-byte letters between two Feed
    // calls, so the reader has to carry its state across them. The last size, one more than the
    // length, gives the text whole and stays above zero for the empty text.
    for (const auto& c : cases) {
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.text.size() + 1}) {
            EXPECT_EQ(parse(c.text, chunk), c.rows) << c.what << ", chunks of " << chunk;
        }
    }
}

// The tools as recorded: what each call was asked and what it printed.
struct Recorder {
    std::vector<std::vector<std::string>> calls;
    std::map<std::string, std::string> exports;  // table -> output
    // Any value but zero makes each call fail with that status and a two-line error text.
    int status = 0;
    ToolRunner runner() {
        // The runner holds a pointer to this Recorder, which therefore has to outlive the MdbFile
        // using it.
        return [this](const std::vector<std::string>& argv,
                      const std::function<void(std::string_view)>& out, std::string& err) {
            calls.push_back(argv);
            if (status != 0) {
                err = "Couldn't open database.\nmore";
                return status;
            }
            if (argv[0] == "mdb-tables") {
                out("secUsers\nBranches\nMy Table\n");
            } else {
                // The table name is taken from the last argument; at() throws for a table the test
                // did not set up.
                const std::string& text = exports.at(argv.back());
                // Output goes out one byte at a time, so the header line too has to be put
                // together from many pieces.
                for (char c : text) out(std::string_view(&c, 1));
            }
            return 0;
        };
    }
};

TEST(MdbFile, ListsTablesAndStreamsARowsTableByItsOwnName) {
    Recorder tools;
    tools.exports["Branches"] = "Branch_id,Name_e,Remarks\n1,\"Main\",\n2,\"North\",\"x\"\n";
    tools.exports["My Table"] = "A\n";
    MdbFile file("/srv/files/old one.mdb", tools.runner());
    EXPECT_EQ(file.Tables(), (std::vector<std::string>{"secUsers", "Branches", "My Table"}));

    std::vector<std::string> header;
    std::vector<Row> rows;
    // Asked for in capitals, the table must still be found as "Branches".
    ASSERT_TRUE(file.ReadTable(
        "BRANCHES", [&](const std::vector<std::string>& h) { header = h; },
        [&](const Row& r) { rows.push_back(r); }));
    EXPECT_EQ(header, (std::vector<std::string>{"Branch_id", "Name_e", "Remarks"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{"1", "Main", std::nullopt}));
    // One listing for the file; the table by the file's spelling, the path as one argument.
    ASSERT_EQ(tools.calls.size(), 2u);
    EXPECT_EQ(tools.calls[1].front(), "mdb-export");
    EXPECT_EQ(tools.calls[1][tools.calls[1].size() - 2], "/srv/files/old one.mdb");
    EXPECT_EQ(tools.calls[1].back(), "Branches");

    // A table with no rows still gives its columns; a table the file lacks gives false.
    header.clear();
    // The header was cleared first so that the columns of the earlier table cannot be mistaken for
    // this one's.
    EXPECT_TRUE(file.ReadTable(
        "My Table", [&](const std::vector<std::string>& h) { header = h; }, [](const Row&) {}));
    EXPECT_EQ(header, std::vector<std::string>{"A"});
    EXPECT_FALSE(file.ReadTable(
        "Cars", [](const std::vector<std::string>&) { FAIL(); }, [](const Row&) { FAIL(); }));
}

TEST(MdbFile, AFailingToolIsAnErrorWithItsFirstLine) {
    Recorder tools;
    tools.status = 1;
    MdbFile file("/srv/files/broken.mdb", tools.runner());
    try {
        file.Tables();
        FAIL() << "no error";
    } catch (const MdbError& e) {
        // The recorded error has two lines, and "more" stands on the second, so its absence shows
        // that the message stops at the first.
        EXPECT_NE(std::string(e.what()).find("Couldn't open database."), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("more"), std::string::npos);
    }
}

TEST(SystemToolRunner, StreamsOutputAndReportsStatusAndErrors) {
    auto run = SystemToolRunner();
    std::string out, err;
    // The script writes to both streams and exits with 3, so a mix-up of output, error text and
    // status would show.
    EXPECT_EQ(run(
                  {"sh", "-c", "printf 'a\\nb'; echo oops >&2; exit 3"},
                  [&](std::string_view s) { out += s; }, err),
              3);
    EXPECT_EQ(out, "a\nb");
    EXPECT_EQ(err, "oops\n");

    // No shell between the caller and the tool: the argument is one word.
    out.clear();
    err.clear();
    // printf puts a bar after each argument it gets. One bar at the end means one argument; words
    // split at the spaces would each have their own.
    EXPECT_EQ(
        run(
            {"printf", "%s|", "x; echo injected"}, [&](std::string_view s) { out += s; }, err),
        0);
    EXPECT_EQ(out, "x; echo injected|");

    // The old files' 8-bit text is read as Arabic.
    out.clear();
    // The child prints its own environment, which shows that the runner sets the variable for the
    // tools it starts.
    run(
        {"sh", "-c", "printf %s \"$MDB_JET3_CHARSET\""}, [&](std::string_view s) { out += s; },
        err);
    EXPECT_EQ(out, MdbFile::kOldTextCodePage);

    err.clear();
    // A program that cannot be found gives 127, the status shells use for it, and an error text
    // with its name; nothing is thrown.
    EXPECT_EQ(run(
                  {"velmora-no-such-tool"}, [](std::string_view) {}, err),
              127);
    EXPECT_NE(err.find("velmora-no-such-tool"), std::string::npos);
}

TEST(SystemToolRunner, AReaderThatGivesUpStopsTheTool) {
    auto run = SystemToolRunner();
    std::string err;
    // `yes` never ends by itself: without the kill this would not return.
    EXPECT_THROW(run(
                     {"yes"}, [](std::string_view) { throw std::runtime_error("enough"); }, err),
                 std::runtime_error);
}

TEST(FakeMdbTools, StandInToolsOnPathReadLikeTheRealOnes) {
    // Must exist before the first read and stay until the last, since the MdbFile below is given
    // no runner and finds the tools on PATH.
    test::FakeMdbTools tools(test::OneTable("Branches", "Branch_id,Name_e\n1,\"Main\"\n"));
    MdbFile file("/nowhere/old.mdb");
    EXPECT_EQ(file.Tables(), std::vector<std::string>{"Branches"});
    std::vector<Row> rows;
    ASSERT_TRUE(file.ReadTable(
        "Branches", [](const std::vector<std::string>&) {},
        [&](const Row& r) { rows.push_back(r); }));
    EXPECT_EQ(rows, (std::vector<Row>{{"1", "Main"}}));
    // A path ending in .txt ends in an MdbError, not in an empty list of tables.
    EXPECT_THROW(MdbFile("/nowhere/old.txt").Tables(), MdbError);
}

}  // namespace
}  // namespace velmora::mdb
