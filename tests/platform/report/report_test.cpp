/*
 * Renders report templates to PDF and checks what PDF tools read back from them: text, page
 * counts, fonts and pixels. The tests drive a report in one order: load a template, add data as
 * "db" and set variables, prepare, then export; an export without prepare must throw. The band
 * tests use the sample templates with generated vouchers, whose sums are known in advance, while
 * others build small templates inline to reach one rule or one fault. A ReportFolder belongs to
 * one test, so templates and PDFs written there do not meet those of another test.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>
#include <regex>
#include <thread>

#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;
using test::PdfPageText;
using test::PdfText;
using test::ReportFolder;
using test::Vouchers;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every "label <amount>" on a page, in order.
std::vector<double> amountsAfter(const std::string& text, const std::string& label) {
    std::vector<double> out;
    // The label becomes part of the pattern, so it is read as regex source and not as plain text.
    // The amount needs a decimal point: "Page total 1,234.50" matches, "Page total 12" does not.
    std::regex re(label + " ([0-9,]+\\.[0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        std::string n = (*it)[1];
        // std::stod stops at the first character it cannot read, so "1,234.50" would give 1 if the
        // commas stayed in.
        std::erase(n, ',');
        out.push_back(std::stod(n));
    }
    return out;
}

// PrintDate is fixed as a yyyymmdd number, so the expected "15/05/2024" does not depend on the
// clock. The map is const and read by several threads in the concurrency test; a test that needs
// another value changes a copy.
const std::map<std::string, db::Value> kFirm = {
    {"FirmName", db::Value("Velmora Rentals")},
    {"Address", db::Value("King Fahd Road, Riyadh")},
    {"Phone", db::Value("Phone: 011 234 5678")},
    {"PrintDate", db::Value(20240515)},
};

}  // namespace

// One sample template per band kind, 70 vouchers (two pages on every sample).
TEST(ReportBands, EachBandKindPrintsWhereItBelongs) {
    ReportFolder f;
    struct Case {
        const char* sample;
        std::vector<std::string> everyPage;  // on each page
        std::vector<std::string> firstOnly;  // on the first page, on no other
        std::vector<std::string> lastOnly;   // on the last page, on no other
    };
    // The amounts follow from Vouchers(70). Rows 0 to 34 are branch 1, with credits 0.1 + ... +
    // 3.5 = 63.00; the other 35 rows bring 185.50, together 248.50. Debits are 1000 plus i
    // ten-thousandths, so 70 * 1000 + 2415 / 10000 = 70,000.2415, which shows whether the last
    // digits survive the sum.
    const Case cases[] = {
        {"title.xml", {}, {"Vouchers of the day", "15/05/2024", "Velmora Rentals"}, {}},
        {"page_header.xml",
         {"Velmora Rentals", "King Fahd Road, Riyadh", "Phone: 011 234 5678"},
         {},
         {}},
        {"column_header.xml", {"Customer", "Credits"}, {}, {}},
        {"group.xml",
         {},
         {"Branch 1: 35 vouchers, total", "63.00"},
         {"Branch 2: 35 vouchers, total", "185.50"}},
        {"summary.xml", {}, {}, {"Total of 70 vouchers", "70,000.2415", "248.5000"}},
        {"page_footer.xml", {"Page total"}, {"Page 1 of 2"}, {"Page 2 of 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        auto pdf = f.Render(c.sample, Vouchers(70), kFirm);
        int pages = test::PdfPageCount(pdf);
        // With one page, first and last would be the same page and the comparisons below could not
        // tell them apart, so a different count ends the test here.
        ASSERT_EQ(pages, 2);
        for (int p = 1; p <= pages; ++p) {
            auto text = PdfPageText(pdf, p);
            for (const auto& s : c.everyPage)
                EXPECT_TRUE(contains(text, s)) << s << " on page " << p;
            // Comparing two truth values checks both directions: the text must be on page 1, and
            // its appearance on a later page fails as well.
            for (const auto& s : c.firstOnly)
                EXPECT_EQ(contains(text, s), p == 1) << s << " on page " << p;
            for (const auto& s : c.lastOnly)
                EXPECT_EQ(contains(text, s), p == pages) << s << " on page " << p;
        }
        auto all = PdfText(pdf);
        for (const char* name : {"Ahmed Saleh", "John O'Neil"}) EXPECT_TRUE(contains(all, name));
    }
}

TEST(ReportBands, ColumnHeaderStandsAboveTheRowsOfEveryPage) {
    ReportFolder f;
    auto pdf = f.Render("column_header.xml", Vouchers(70), kFirm);
    // Page 2 is the telling one, since a header printed once at the start of the data would be
    // found on page 1 and missing here. Offsets in the extracted text serve as the order on the
    // page.
    auto page2 = PdfPageText(pdf, 2);
    auto header = page2.find("Customer");
    ASSERT_NE(header, std::string::npos);
    EXPECT_LT(header, page2.find("Ahmed Saleh"));
    EXPECT_LT(header, page2.find("Sara Khalid"));
}

TEST(ReportBands, PageFooterTotalsAddUpToTheRowsOfTheirPages) {
    ReportFolder f;
    auto pdf = f.Render("page_footer.xml", Vouchers(70), kFirm);
    auto first = amountsAfter(PdfPageText(pdf, 1), "Page total");
    auto second = amountsAfter(PdfPageText(pdf, 2), "Page total");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GT(first[0], 0);
    // Where the page breaks is left open; what counts is that the rows are shared out without gap
    // or overlap. A row counted twice or left out would move the sum away from 248.5.
    EXPECT_DOUBLE_EQ(first[0] + second[0], 248.5);  // 0.1 + 0.2 + ... + 7.0
}

TEST(ReportBands, DataRowsShowEveryFormatAndStretchToTheirText) {
    ReportFolder f;
    auto shortRows = f.Render("data.xml", Vouchers(40, "ok"), kFirm);
    auto text = PdfText(shortRows);
    // Row 0 gives the date and 0.10, row 5 the time 805 shown as 08:05, row 39 the credit 4.00,
    // and the rows with Check_in 1 the tick.
    for (const char* s : {"01/05/2024", "08:05", "0.10", "4.00", "\u2713"})
        EXPECT_TRUE(contains(text, s)) << s;
    // The raw date number must not show up beside its formatted form.
    EXPECT_FALSE(contains(text, "20240501"));
    EXPECT_EQ(test::PdfPageCount(shortRows), 1);

    const std::string remark =
        "The customer asked for a child seat and a second key; return to the airport branch";
    // Same template and same 40 rows as before, so the longer remark is the one thing that can add
    // a page.
    auto longRows = f.Render("data.xml", Vouchers(40, remark), kFirm);
    // Taller rows need more pages, and no word of the remark is cut off.
    EXPECT_GE(test::PdfPageCount(longRows), 2);
    auto longText = PdfPageText(longRows, 1);
    // Words are looked up one by one because a wrapped remark may break between two of them, and a
    // search for the whole sentence would then fail.
    for (const char* word : {"customer", "child", "seat", "second", "airport", "branch"}) {
        EXPECT_TRUE(contains(longText, word)) << word;
    }
}

TEST(ReportBands, AnEmptyDataSetStillPrintsTitleAndSummary) {
    ReportFolder f;
    // Vouchers(0) has its columns but no rows, so the fields of the template still resolve and the
    // count in the summary comes out as 0.
    auto pdf = f.Render("summary.xml", Vouchers(0), kFirm);
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    EXPECT_TRUE(contains(PdfText(pdf), "Total of 0 vouchers"));
}

TEST(ReportText, VariablesAndValuesComeOutVerbatim) {
    ReportFolder f;
    // Both values hold things that mean something elsewhere: quotes, markup, an entity, a printf
    // code, a backslash followed by n, and placeholders such as {Page}. They must print as they
    // stand, so an inserted value is neither parsed as XML nor expanded a second time.
    const std::string firm = "O'Reilly \"Cars\" & <b>Sons</b> {Page} 'x' %s \\n";
    const std::string customer = "<i>Ali</i> &amp; {TotalPages} {db.Cust_name}";
    auto data = std::make_shared<db::Result>();
    data->columns = {db::Column{"Cust_name"}};
    data->rows = {{db::Value(customer)}};
    // Built by hand because Render loads samples from files. The second argument of loadFromString
    // is the name used in error messages, the third the folder where includes are looked up.
    report::Report rep;
    rep.loadFromString(R"(<report><data source="db" height="20">
        <text x="0" y="0" w="190" h="8">F={FirmName}</text>
        <text x="0" y="8" w="190" h="8">C={db.Cust_name}</text></data></report>)",
                       "verbatim.xml", f.folder());
    rep.setVariable("FirmName", firm);
    rep.addDataSet("db", data);
    rep.prepare();
    auto pdf = f.root() / "verbatim.pdf";
    rep.exportPdf(pdf);
    auto text = PdfText(pdf);
    // The prefixes F= and C= tie each value to its own text object, so a swap of the two would
    // fail.
    EXPECT_TRUE(contains(text, "F=" + firm)) << text;
    EXPECT_TRUE(contains(text, "C=" + customer)) << text;
}

TEST(ReportText, ArabicReadsInLogicalOrderAndColumnsRunFromTheRight) {
    ReportFolder f;
    auto vars = kFirm;
    vars["FirmName"] = db::Value("شركة فلمورا لتأجير السيارات");
    auto pdf = f.Render("vouchers_ar.xml", Vouchers(70), vars);
    EXPECT_EQ(test::PdfPageCount(pdf), 3);
    auto page1 = test::WithoutDirectionMarks(PdfPageText(pdf, 1));
    // Ligatures (lam-alef, the name of God) included.
    for (const char* line : {"شركة فلمورا لتأجير السيارات", "يومية الصندوق", "شركة النور للتجارة",
                             "محمد عبد الله", "العميل"}) {
        EXPECT_TRUE(contains(page1, line)) << line << "\n" << page1;
    }
    // Where digits meet Arabic, pdftotext places the blanks on the wrong side of the
    // number; the order of the words is what counts.
    auto squeezed = [](std::string s) {
        // UTF-8 never uses the byte of a blank inside a longer character, so removing it byte by
        // byte leaves the Arabic letters whole.
        std::erase_if(s, [](char c) { return c == ' '; });
        return s;
    };
    EXPECT_TRUE(contains(squeezed(page1), "صفحة1من3")) << page1;
    auto last = squeezed(test::WithoutDirectionMarks(PdfPageText(pdf, 3)));
    EXPECT_TRUE(contains(last, "الإجمالي(70سندات)")) << last;

    // x runs from the right margin: the date column (18 to 42 mm) lies near the right edge.
    auto boxes = test::RunCommand({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
    std::smatch m;
    // [^>]* cannot run past the end of a tag, so both edges are taken from the element whose text
    // is the date. The assertion guards m[1] and m[2], which hold nothing without a match.
    ASSERT_TRUE(std::regex_search(
        boxes, m, std::regex("xMin=\"([0-9.]+)\"[^>]*xMax=\"([0-9.]+)\"[^>]*>01/05/2024<")));
    // PDF units are 72 to the inch, so 1 mm is about 2.83 of them. On a page 595.28 wide with a 10
    // mm margin, right is about 566.9 and the date must lie between 447.9 and 515.9. A column
    // measured from the left margin would start near 79 and fail the first bound.
    const double mm = 72 / 25.4, right = 595.28 - 10 * mm;
    EXPECT_GT(std::stod(m[1]), right - 42 * mm);
    EXPECT_LT(std::stod(m[2]), right - 18 * mm);
}

TEST(ReportText, FontsAreEmbedded) {
    ReportFolder f;
    auto pdf = f.Render("vouchers_ar.xml", Vouchers(5), kFirm);
    auto fonts = test::PdfFonts(pdf);
    // An empty list would pass the loop below without a single check.
    ASSERT_FALSE(fonts.empty());
    bool arabic = false;
    for (const auto& font : fonts) {
        EXPECT_TRUE(font.ends_with(":yes")) << font;
        // The entry holds more than the font's name, at least the ":yes" at its end, so the name
        // is searched for and not compared. The Arabic names among the five vouchers are part of
        // what needs this font.
        arabic = arabic || contains(font, "NotoSansArabic");
    }
    EXPECT_TRUE(arabic);
}

TEST(ReportTemplate, FaultsNameTheTemplateAndTheLine) {
    ReportFolder f;
    {
        // The temporary stream is closed at the end of the statement, so the self-including
        // fragment is complete on disk before the "nested too deep" case loads it.
        std::ofstream(f.folder() / "Self.xml")
            << "<fragment><include file=\"Self.xml\"/></fragment>";
    }
    struct Case {
        const char* xml;
        const char* message;
    };
    // Each message is a fragment of what the error must say. The <chart> case puts its fault after
    // a line break, so a reported line that is stuck at 1 would be noticed.
    const Case cases[] = {
        {"<report><data source=\"db\" height=\"5\">", "bad.xml"},
        {"<report>\n<chart/></report>", "line 2: <report> holds no <chart>"},
        {"<report><data source=\"db\" height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"5\" "
         "colour=\"#000000\">a</text>"
         "</data></report>",
         "has no attribute 'colour'"},
        {"<report><data source=\"db\" height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" "
         "h=\"5\">{sum(X)}</text></data></report>",
         "{sum(X)}"},
        {"<report><data source=\"db\" height=\"5\"><text y=\"0\" w=\"9\" "
         "h=\"5\">a</text></data></report>",
         "missing x"},
        {"<report><data source=\"db\" height=\"5\"><sparkle x=\"0\" y=\"0\"/></data></report>",
         "unknown object <sparkle>"},
        {"<report><data source=\"db\" height=\"5\">stray</data></report>",
         "text outside a <text> object"},
        {"<report><data source=\"db\" height=\"400\"/></report>", "taller than the page"},
        {"<report><title height=\"5\"/><title height=\"5\"/></report>", "a second <title> band"},
        {"<report><pageHeader height=\"5\"><include file=\"Nowhere.xml\"/></pageHeader></report>",
         "not found"},
        {"<report><pageHeader height=\"5\"><include "
         "file=\"../Letterhead.xml\"/></pageHeader></report>",
         "must lie in the template folder"},
        {"<report><pageHeader height=\"5\"><include file=\"Self.xml\"/></pageHeader></report>",
         "nested too deep"},
        {"<report><group expr=\"db.Branch_id\"/></report>", "groups need a <data> band"},
        {"<report><page size=\"B9\"/></report>", "size=\"B9\""},
        {"<fragment/>", "must start with <report>"},
        {"", "Document was empty"},
    };
    for (const auto& c : cases) {
        // A new report for each case keeps the state of one failed load out of the next.
        report::Report rep;
        try {
            rep.loadFromString(c.xml, "bad.xml", f.folder());
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL
            // would leave the test.
            ADD_FAILURE() << "loaded: " << c.xml;
        } catch (const report::ReportError& e) {
            std::string msg = e.what();
            EXPECT_TRUE(contains(msg, "bad.xml")) << msg;
            EXPECT_TRUE(contains(msg, c.message)) << msg;
        }
        // A refused template must leave the report unloaded, not half filled.
        EXPECT_FALSE(rep.loaded());
    }
}

TEST(ReportTemplate, FillingFaultsLeaveNoFile) {
    ReportFolder f;
    auto data = Vouchers(3);
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"{db.Colour}", "line 2: {db.Colour}: the data set \"db\" has no column Colour"},
        {"{sum(other.Credits)}", "no data set \"other\""},
        {"{Discount}", "the variable Discount is neither declared nor set"},
        {"{Amount}", "the variable Amount holds \"lots\""},
        {"{db.Cust_name|money}", "cannot be shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        report::Report rep;
        rep.loadFromString(std::string("<report><variable name=\"Amount\" type=\"money\"/><data "
                                       "source=\"db\" height=\"5\">\n"
                                       "<text x=\"0\" y=\"0\" w=\"90\" h=\"5\">") +
                               c.body + "</text></data></report>",
                           "fill.xml", f.folder());
        rep.addDataSet("db", data);
        // Set in all cases though "lots" is no amount. The others still expect their own message,
        // so a bad value may raise its error only where the template uses the variable.
        rep.setVariable("Amount", "lots");
        auto pdf = f.root() / "out.pdf";
        // Prepare and export share one try block, so the test does not fix which of the two
        // reports the fault.
        try {
            rep.prepare();
            rep.exportPdf(pdf);
            ADD_FAILURE() << "rendered";
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(contains(e.what(), "fill.xml")) << e.what();
            EXPECT_TRUE(contains(e.what(), c.message)) << e.what();
        }
        // Looks for a finished PDF and also for a partial one with ".part" in its name. The cases
        // share the folder, so a leftover from one would show up in the later ones too.
        for (const auto& entry : std::filesystem::directory_iterator(f.root())) {
            EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
            EXPECT_FALSE(contains(entry.path().filename().string(), ".part")) << entry.path();
        }
    }
    // Loaded but never prepared: export must refuse and must not create the file.
    report::Report unprepared;
    unprepared.loadFromFile(f.folder() / "data.xml");
    EXPECT_THROW(unprepared.exportPdf(f.root() / "x.pdf"), report::ReportError);
    EXPECT_FALSE(std::filesystem::exists(f.root() / "x.pdf"));
}

namespace {

// A 40 x 40 pixel black square as PNG bytes.
db::Bytes blackSquarePng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    db::Bytes out;
    // cairo delivers the PNG in pieces, so the callback appends. It is a plain C function pointer
    // and cannot capture, which is why the target travels through the closure argument.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int len) {
            auto* b = static_cast<db::Bytes*>(closure);
            b->insert(b->end(), data, data + len);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// Mean grey of a rectangle given in millimetres from the page's top left corner.
double meanGrey(const test::GreyImage& img, int dpi, double x, double y, double w, double h) {
    // Cuts off to whole pixels: at 50 dpi, 12 mm is 23.6 and becomes 23, 32 mm becomes 62, so a 20
    // mm side covers pixels 23 to 61.
    auto px = [&](double mm) { return static_cast<int>(mm / 25.4 * dpi); };
    double sum = 0;
    int n = 0;
    for (int yy = px(y); yy < px(y + h); ++yy) {
        for (int xx = px(x); xx < px(x + w); ++xx) {
            sum += img.at(xx, yy);
            ++n;
        }
    }
    // A rectangle without pixels counts as white instead of dividing by zero.
    return n ? sum / n : 255;
}

}  // namespace

TEST(ReportPictures, PicturesComeFromTheirFoldersOnly) {
    ReportFolder f;
    auto files = f.root() / "program";
    auto documents = f.root() / "storage" / "files";
    std::filesystem::create_directories(files / "imgs");
    std::filesystem::create_directories(documents);
    auto png = blackSquarePng();
    auto write = [&](const std::filesystem::path& p) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    };
    write(files / "imgs" / "LOGO.png");
    write(documents / "A1B2_photo.png");
    // A real black picture one level above the documents folder. If "../secret.png" were followed,
    // row 2 would turn dark and the check would fail.
    write(f.root() / "storage" / "secret.png");

    auto data = std::make_shared<db::Result>();
    data->columns = {db::Column{"Photo"}, db::Column{"Blob"}};
    data->rows = {
        {db::Value("a1b2_PHOTO.png"), db::Value(png)},
        {db::Value("../secret.png"), db::Value()},
        {db::Value("/etc/passwd"), db::Value(db::Bytes{1, 2, 3})},
    };
    report::Report rep;
    // Legacy names with backslashes and another case still find their file.
    rep.loadFromString(R"(<report><data source="db" height="40">
        <picture x="0" y="0" w="30" h="30" file="Imgs\logo.PNG"/>
        <picture x="40" y="0" w="30" h="30" field="db.Photo"/>
        <picture x="80" y="0" w="30" h="30" field="db.Blob" fit="stretch"/>
      </data></report>)",
                       "pictures.xml", f.folder());
    rep.addDataSet("db", data);
    // The first folder serves the file attribute of a picture, the second the file names that come
    // from a field.
    rep.setPictureFolders(files, documents);
    rep.prepare();
    auto pdf = f.root() / "pictures.pdf";
    rep.exportPdf(pdf);

    const int dpi = 50;
    // With a 10 mm margin the pictures start at 10, 50 and 90 mm across, and the 40 mm rows at 10,
    // 50 and 90 mm down. The samples begin 2 mm inside, at 12, 52 and 92, to stay clear of the
    // edges. Black is near 0, white 255.
    auto img = test::RasterPage(pdf, 1, dpi);
    // Row 1 at 10 mm from the top: all three pictures.
    EXPECT_LT(meanGrey(img, dpi, 12, 12, 20, 20), 60);
    EXPECT_LT(meanGrey(img, dpi, 52, 12, 20, 20), 60);
    EXPECT_LT(meanGrey(img, dpi, 92, 12, 20, 20), 60);
    // Row 2: the logo; the name leading out of the documents folder and the empty field show
    // no picture (the first a small note only).
    EXPECT_LT(meanGrey(img, dpi, 12, 52, 20, 20), 60);
    EXPECT_GT(meanGrey(img, dpi, 52, 52, 20, 20), 250);
    EXPECT_GT(meanGrey(img, dpi, 92, 52, 20, 20), 250);
    // Row 3: an absolute name and bytes that are no picture show none either.
    EXPECT_GT(meanGrey(img, dpi, 52, 92, 20, 20), 250);
    EXPECT_GT(meanGrey(img, dpi, 92, 92, 20, 20), 250);
}

TEST(ReportConcurrency, ReportsRenderOnSeveralThreadsAtOnce) {
    ReportFolder f;
    const char* samples[] = {"vouchers_ar.xml", "page_footer.xml", "group.xml", "summary.xml"};
    // Sized before the threads start. Each thread writes its own element and nothing resizes the
    // vectors, so no lock is needed.
    std::vector<std::filesystem::path> results(8);
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is copied because the loop changes it while the thread runs; the rest is taken by
        // reference and lives until after the joins. With i % 4, two threads work on each sample.
        threads.emplace_back([&, i] {
            try {
                report::Report rep;
                rep.loadFromFile(f.folder() / samples[i % 4]);
                rep.addDataSet("db", Vouchers(60 + i));
                for (const auto& [k, v] : kFirm) rep.setVariable(k, v);
                rep.prepare();
                results[static_cast<std::size_t>(i)] =
                    f.root() / ("t" + std::to_string(i) + ".pdf");
                rep.exportPdf(results[static_cast<std::size_t>(i)]);
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole program, so its
                // text is kept and checked after the join.
                errors[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    // The results may be read only after the joins.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(errors[static_cast<std::size_t>(i)], "");
        auto text = test::WithoutDirectionMarks(PdfText(results[static_cast<std::size_t>(i)]));
        // The last voucher of each thread's own data set.
        EXPECT_TRUE(contains(text, std::to_string(60 + i))) << i;
    }
}
