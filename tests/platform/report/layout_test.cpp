// Where bands and objects land on the page: growing text, bands continued over pages,
// clipped text, pictures that cannot be shown and reports without rows.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;
using test::ReportFolder;

namespace {

constexpr double kPt = 72.0 / 25.4;  // points per mm

// The y axis runs downwards, so y0 is the top edge and y1 the bottom edge: a word lies above
// another when its y1 is smaller than the other's y0.
struct Word {
    std::string text;
    double x0, y0, x1, y1;  // points from the page's top left corner
};

// Every word of a page with its box, as pdftotext reads it.
std::vector<Word> pageWords(const std::filesystem::path& pdf, int page) {
    auto p = std::to_string(page);
    // The same number as first and last page limits the output to one page, and the final "-"
    // sends it to standard output.
    auto html = test::RunCommand(
        {"pdftotext", "-bbox", "-enc", "UTF-8", "-f", p, "-l", p, pdf.string(), "-"});
    // The pattern depends on the order in which pdftotext writes the attributes. The raw string
    // needs its own delimiter because the pattern itself contains a closing parenthesis followed
    // by a quote.
    std::regex re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<Word> out;
    for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
        out.push_back(Word{test::WithoutDirectionMarks((*it)[5]), std::stod((*it)[1]),
                           std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return out;
}

// Returns the first word that matches as a whole, or null. The pointer leads into the caller's
// vector and is valid only while that vector lives unchanged.
const Word* find(const std::vector<Word>& words, const std::string& text) {
    for (const auto& w : words) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

// Names the rows by position from 1, so the second remark belongs to "Row2". An empty list gives a
// result with columns but no rows, which is not the same as passing render no data.
std::shared_ptr<db::Result> rowsOf(const std::vector<std::string>& remarks) {
    auto r = std::make_shared<db::Result>();
    r->columns = {db::Column{"Name"}, db::Column{"Remarks"}};
    int i = 0;
    for (const auto& s : remarks)
        r->rows.push_back({db::Value("Row" + std::to_string(++i)), db::Value(s)});
    return r;
}

// Data and variables have to be in place before prepare, and the PDF is written from the prepared
// report. With null data no data set is registered, which suits templates made of a title alone.
std::filesystem::path render(ReportFolder& f, const std::string& xml,
                             std::shared_ptr<const db::Result> data,
                             const std::map<std::string, db::Value>& variables = {}) {
    // Counts over all calls in the process, so several renders into one folder get different
    // names: layout1.pdf, layout2.pdf and so on.
    static int serial = 0;
    report::Report rep;
    rep.loadFromString(xml, "layout.xml", f.folder());
    if (data) rep.addDataSet("db", data);
    for (const auto& [k, v] : variables) rep.setVariable(k, v);
    rep.prepare();
    auto pdf = f.root() / ("layout" + std::to_string(++serial) + ".pdf");
    rep.exportPdf(pdf);
    ReportFolder::Keep(pdf);
    return pdf;
}

// "w1 w2 ... wN": every word can be looked for on its own.
std::string numberedWords(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "w" + std::to_string(i) + " ";
    return s;
}

}  // namespace

// A title laid out like a contract: a wrapped address, then a line of fields below it and
// a frame around both.
TEST(ReportLayout, GrowingTextPushesWhatLiesBelowIt) {
    ReportFolder f;
    // Positions are in millimetres from the band's corner. The address box ends at 7 mm, just
    // above the two fields at 8 mm, so any extra line of the address must push them down.
    const std::string xml = R"(<report direction="DIR"><page left="10" top="10"/>
      <variable name="Address" type="text"/>
      <title height="20" stretch="true">
        <box x="0" y="0" w="150" h="14"/>
        <text x="0" y="1" w="60" h="6">{Address}</text>
        <text x="0" y="8" w="40" h="5">Plate ABC123</text>
        <text x="100" y="8" w="40" h="5">Phone 0501234567</text>
        <text x="0" y="15" w="40" h="5">Remark TAILMARK</text>
      </title></report>)";
    struct Case {
        const char* dir;
        int words;  // of the address
    };
    // Two words fit on one line of the 60 mm box, while sixty have to wrap. Both directions must
    // give the same vertical result.
    for (const Case c : {Case{"ltr", 2}, Case{"ltr", 60}, Case{"rtl", 2}, Case{"rtl", 60}}) {
        SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.words));
        // The match is case-sensitive, so it replaces the placeholder DIR and leaves the attribute
        // name "direction" alone.
        auto pdf = render(f, std::regex_replace(xml, std::regex("DIR"), c.dir), nullptr,
                          {{"Address", db::Value(numberedWords(c.words))}});
        auto words = pageWords(pdf, 1);
        // The last numbered word marks the end of the address, wherever the line breaks fall.
        auto* last = find(words, "w" + std::to_string(c.words));
        auto* plate = find(words, "ABC123");
        auto* phone = find(words, "0501234567");
        auto* tail = find(words, "TAILMARK");
        ASSERT_TRUE(last && plate && phone && tail);
        EXPECT_LT(last->y1, plate->y0);
        // Both fields of the line below move together, and what lies below them too.
        EXPECT_NEAR(plate->y0, phone->y0, 0.5);
        EXPECT_LT(plate->y1, tail->y0);
        if (c.words == 2) {
            // The top margin of 10 mm and the field's 8 mm make 18 mm, about 51 points. With the
            // long address the field must lie below 28 mm, about 79 points, so it has moved by
            // more than 10 mm.
            EXPECT_NEAR(plate->y0, (10 + 8) * kPt, 3);  // short: nothing moves
        } else {
            EXPECT_GT(plate->y0, (10 + 8 + 10) * kPt);
        }
    }
}

// A remark too long for any page continues on the next ones, cut between lines, with the
// page header and footer on every page and what follows after its last line.
TEST(ReportLayout, ABandTallerThanAPageContinuesOnTheNextPages) {
    ReportFolder f;
    const int n = 1500;
    for (const char* dir : {"ltr", "rtl"}) {
        SCOPED_TRACE(dir);
        const std::string xml = std::string("<report direction=\"") + dir + R"(">
          <page size="A5" top="10" bottom="10"/>
          <pageHeader height="10"><text x="0" y="0" w="80" h="8">HEADMARK</text></pageHeader>
          <data source="db" height="8" stretch="true">
            <text x="0" y="0" w="30" h="6">{db.Name}</text>
            <text x="30" y="0" w="90" h="6" border="all">{db.Remarks}</text>
            <text x="0" y="7" w="60" h="5">After{db.Name}</text>
          </data>
          <summary height="8"><text x="0" y="0" w="80" h="8">ENDMARK</text></summary>
          <pageFooter height="8"><text x="0" y="0" w="80" h="8">FOOTMARK</text></pageFooter>
        </report>)";
        // Short rows before and after the long one show that normal rows still print around it.
        // The long remark is the second row, hence the search for "AfterRow2".
        auto pdf = render(f, xml, rowsOf({"short", numberedWords(n), "short"}));
        const int pages = test::PdfPageCount(pdf);
        // With three pages or more, at least one lies between the first and the last.
        ASSERT_GE(pages, 3);
        // An A5 page is 210 mm high. The margin and header end at 20 mm, about 57 points; the
        // footer begins at 192 mm, about 544 points.
        const double bodyTop = (10 + 10) * kPt, bodyBottom = (210 - 10 - 8) * kPt;
        std::map<std::string, int> seen;
        int endPage = 0;
        double lastWordBottom = 0, afterRow2Top = 0;
        for (int p = 1; p <= pages; ++p) {
            auto words = pageWords(pdf, p);
            EXPECT_TRUE(find(words, "HEADMARK")) << p;
            EXPECT_TRUE(find(words, "FOOTMARK")) << p;
            for (const auto& w : words) {
                // A small w followed by a digit occurs in the remark only, so header, footer and
                // row names are not counted.
                if (w.text.size() > 1 && w.text[0] == 'w' && std::isdigit(w.text[1])) {
                    ++seen[w.text];
                    // Whole lines only: nothing reaches into the header or footer.
                    EXPECT_GE(w.y0, bodyTop - 1) << w.text << " page " << p;
                    EXPECT_LE(w.y1, bodyBottom + 1) << w.text << " page " << p;
                    // Adding 10000 for each page makes positions on different pages comparable, as
                    // a page is only about 595 points high: 544 on page 2 becomes 20544 and stays
                    // below 57 on page 3, which becomes 30057.
                    if (w.text == "w" + std::to_string(n)) lastWordBottom = w.y1 + p * 10000;
                }
                if (w.text == "AfterRow2") afterRow2Top = w.y0 + p * 10000;
                if (w.text == "ENDMARK") endPage = p;
            }
        }
        // The number of different words shows that none was lost at a page break, and the counts
        // below show that none was printed twice.
        EXPECT_EQ(static_cast<int>(seen.size()), n);
        for (const auto& [word, count] : seen) EXPECT_EQ(count, 1) << word;
        // The summary stands on the last page, so no page follows it.
        EXPECT_EQ(endPage, pages);
        // "AfterRow2" follows the remark's last line (pages count 10000 points each here).
        EXPECT_GT(afterRow2Top, lastWordBottom);
    }
}

TEST(ReportLayout, ClippedTextKeepsItsStart) {
    ReportFolder f;
    struct Case {
        const char* dir;
        const char* align;
        const char* text;
    };
    const char* en = "FIRSTWORD and a long run of words between LASTWORD";
    const char* ar = "البداية ثم كلمات كثيرة في الوسط هنا النهاية";
    // The text is wider than its box in each case, so the alignment must not matter: "end",
    // "center" and the opposite side have to give the same position as "start".
    const Case cases[] = {
        {"ltr", "start", en}, {"ltr", "end", en}, {"ltr", "right", en}, {"ltr", "center", en},
        {"rtl", "start", ar}, {"rtl", "end", ar}, {"rtl", "left", ar},  {"rtl", "center", ar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.align);
        // The template names a font with Arabic glyphs, and wrap="false" keeps the text on one
        // line so that it overflows sideways.
        const std::string xml = std::string("<report font=\"Noto Sans Arabic 10\" direction=\"") +
                                c.dir +
                                R"("><page left="10" right="10"/><title height="10">
              <text x="20" y="0" w="30" h="6" wrap="false" align=")" +
                                c.align + "\">" + c.text + "</text></title></report>";
        auto pdf = render(f, xml, nullptr);
        auto words = pageWords(pdf, 1);
        ASSERT_FALSE(words.empty());
        // Takes the outer edges of the words together. Word order in the output doesn't matter
        // this way, which helps with right-to-left text.
        double left = words[0].x0, right = words[0].x1;
        for (const auto& w : words) {
            left = std::min(left, w.x0);
            right = std::max(right, w.x1);
        }
        // The box spans 30 to 60 mm from the page's left edge (ltr) or 150 to 180 mm (rtl).
        // Its start edge holds the text's start; the rest runs out over the end edge and is
        // cut away there.
        const bool ltr = c.dir == std::string("ltr");
        // In rtl the x of a box counts from the right: 210 - 10 - 20 = 180 mm is its right edge,
        // and 30 mm less is its left edge.
        const double boxLeft = (ltr ? 30 : 150) * kPt, boxRight = boxLeft + 30 * kPt;
        if (ltr) {
            // The text begins 1 mm inside the box, at 31 mm or about 88 points. The tolerance of 1
            // point is smaller than that inset of 2.8 points, so text set right on the edge would
            // fail.
            EXPECT_NEAR(left, boxLeft + 1 * kPt, 1);
            // Clipping hides the overflow but leaves its words in the PDF, so their boxes still
            // reach past the edge.
            EXPECT_GT(right, boxRight);
        } else {
            // The mirrored case: the start is the right edge less 1 mm, so 179 mm or about 507
            // points, and the overflow goes to the left.
            EXPECT_NEAR(right, boxRight - 1 * kPt, 1);
            EXPECT_LT(left, boxLeft);
        }
    }
}

namespace {

// Computes the CRC-32 that PNG chunks carry, bit by bit with the low bit first. It starts from all
// ones and inverts the result at the end, as the standard requires.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Builds one PNG chunk. The length counts the data alone, while the checksum covers type and data;
// an empty IEND therefore has length 0 and takes 12 bytes in all.
std::string chunk(const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG whose header claims width x height pixels; its data is a few bytes.
db::Bytes claimedPng(std::uint32_t width, std::uint32_t height) {
    // PNG stores numbers with the highest byte first: 40000 is 0x9C40 and becomes 00 00 9C 40.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The header data must be 13 bytes: two numbers of 4 and these 5. The explicit length keeps
    // the zero bytes, at which the literal would otherwise end.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // The checksums are correct, so a reader gets as far as the claimed size instead of stopping
    // at a damaged chunk.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                      chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                      chunk("IEND", "");
    return db::Bytes(png.begin(), png.end());
}

}  // namespace

// A picture that cannot be shown says why in its box; the rest of the report prints.
TEST(ReportLayout, PicturesThatCannotBeShownSayWhy) {
    ReportFolder f;
    auto documents = f.root() / "files";
    std::filesystem::create_directories(documents);
    struct Case {
        const char* what;
        db::Value value;
        const char* en;  // expected note; empty: none
        const char* ar;
    };
    // The cases separate the reasons. 40000 x 10 is just 400,000 pixels, so its long side must be
    // what is refused. The last large one holds 34,603,008 zero bytes, which are no picture
    // either, yet the note must speak of the size; the byte count has to be tested before the
    // content. Three meaningless bytes get the "not found" note instead.
    const Case cases[] = {
        {"missing file", db::Value("nowhere.png"), "Picture not found", "الصورة غير موجودة"},
        {"outside the folder", db::Value("../secret.png"), "Picture not found",
         "الصورة غير موجودة"},
        {"not a picture", db::Value(db::Bytes{1, 2, 3}), "Picture not found", "الصورة غير موجودة"},
        {"huge image", db::Value(claimedPng(40000, 40000)), "Picture too large",
         "الصورة كبيرة جدا"},
        {"one long side", db::Value(claimedPng(40000, 10)), "Picture too large",
         "الصورة كبيرة جدا"},
        {"too many bytes", db::Value(db::Bytes(33u << 20, 0)), "Picture too large",
         "الصورة كبيرة جدا"},
        {"empty field", db::Value(), "", ""},
    };
    for (const char* dir : {"ltr", "rtl"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(dir) + " " + c.what);
            auto data = std::make_shared<db::Result>();
            data->columns = {db::Column{"Photo"}};
            data->rows = {{c.value}};
            report::Report rep;
            rep.loadFromString(std::string("<report direction=\"") + dir +
                                   R"("><data source="db" height="40">
                  <picture x="0" y="0" w="30" h="30" field="db.Photo"/>
                  <text x="40" y="0" w="40" h="6">NEXTMARK</text></data></report>)",
                               "pic.xml", f.folder());
            rep.addDataSet("db", data);
            // The folders must be known before prepare. The second one is where the relative names
            // are looked up, and "../secret.png" would lead out of it.
            rep.setPictureFolders(f.root() / "program", documents);
            rep.prepare();
            // Each round overwrites the same file, which works because its text is read before the
            // next round begins.
            auto pdf = f.root() / "pic.pdf";
            rep.exportPdf(pdf);
            // Without blanks: text extraction splits Arabic words.
            auto text = test::WithoutDirectionMarks(test::PdfText(pdf));
            // The cast is needed because isspace is undefined for negative values, and the bytes
            // of Arabic letters in UTF-8 are negative where char is signed.
            std::erase_if(text,
                          [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
            EXPECT_NE(text.find("NEXTMARK"), std::string::npos);
            std::string note = dir == std::string("ltr") ? c.en : c.ar;
            // The expected note loses its blanks like the extracted text did, so "Picture not
            // found" is searched as "Picturenotfound".
            std::erase(note, ' ');
            // An empty field is no error: the box stays blank, with no note in either language.
            if (note.empty()) {
                EXPECT_EQ(text.find("Picture"), std::string::npos) << text;
                EXPECT_EQ(text.find("الصورة"), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find(note), std::string::npos) << text;
            }
        }
    }
}

TEST(ReportLayout, AReportWithoutRowsSaysSoBelowItsHeaders) {
    ReportFolder f;
    struct Case {
        const char* dir;
        const char* noRowsBand;  // the template's own band, or none
        int rows;
        const char* expected;  // empty: no line about missing rows
    };
    // Without a band of its own the report prints a standard line in the language of its
    // direction. A noRows band in the template takes the place of that line, and neither appears
    // when there are rows.
    const Case cases[] = {
        {"ltr", "", 0, "No rows"},
        {"rtl", "", 0, "لا توجد سجلات"},
        {"ltr",
         R"(<noRows height="8"><text x="0" y="0" w="90" h="8">Nothing rented today</text></noRows>)",
         0, "Nothing rented today"},
        {"ltr", "", 2, ""},
        {"rtl", "", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.noRowsBand + " " + std::to_string(c.rows));
        const std::string xml = std::string("<report direction=\"") + c.dir + R"(">
            <title height="8"><text x="0" y="0" w="90" h="8">TITLEMARK</text></title>
            <columnHeader height="8"><text x="0" y="0" w="90" h="8">COLUMNMARK</text></columnHeader>
            <data source="db" height="8"><text x="0" y="0" w="90" h="8">{db.Name}</text></data>
            )" + c.noRowsBand + R"(
            <summary height="8"><text x="0" y="0" w="90" h="8">SUMMARYMARK</text></summary>
          </report>)";
        std::vector<std::string> remarks(static_cast<std::size_t>(c.rows), "x");
        auto pdf = render(f, xml, rowsOf(remarks));
        auto text = test::WithoutDirectionMarks(test::PdfText(pdf));
        auto title = text.find("TITLEMARK"), column = text.find("COLUMNMARK"),
             summary = text.find("SUMMARYMARK");
        // These are fatal checks because the order tests below compare offsets, which mean nothing
        // for a mark that was not found.
        ASSERT_NE(title, std::string::npos);
        ASSERT_NE(column, std::string::npos);
        ASSERT_NE(summary, std::string::npos);
        // Looks for each possible line in each case, so a standard line printed along with the
        // template's own band would be noticed. An empty expectation equals none of them, and then
        // all three must be absent.
        for (const char* line : {"No rows", "لا توجد سجلات", "Nothing rented today"}) {
            auto at = text.find(line);
            if (line == std::string(c.expected)) {
                ASSERT_NE(at, std::string::npos) << line;
                // The line stands between the column header and the summary, so both still print
                // without rows.
                EXPECT_LT(column, at);
                EXPECT_LT(at, summary);
            } else {
                EXPECT_EQ(at, std::string::npos) << line;
            }
        }
    }
    // A noRows band in a template without a data band is refused on loading, before any data is
    // added.
    report::Report rep;
    EXPECT_THROW(
        rep.loadFromString(R"(<report><noRows height="8"/></report>)", "bad.xml", f.folder()),
        report::ReportError);
}
