// Text in reports: directions of inserted values, computed expressions, visibility, dates.

#include <gtest/gtest.h>

#include <ctime>

#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;
using report::Expr;
using report::FormatKind;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Takes the amount as text, so 100.10 is not first rounded to the nearest binary fraction.
db::Value money(const char* text) {
    return db::Value(db::Money::parseOrThrow(text));
}

// The values of a row must stand in the order of the column names.
std::shared_ptr<db::Result> table(std::vector<std::string> columns,
                                  std::vector<std::vector<db::Value>> rows) {
    auto r = std::make_shared<db::Result>();
    for (auto& c : columns) r->columns.push_back(db::Column{c});
    r->rows = std::move(rows);
    return r;
}

// A one-band report around `objects`, filled from `data`; returns the PDF's text.
class Scratch {
  public:
    // The objects go into the XML as they are, so a comparison inside an attribute has to be
    // written with &gt; or &lt;. With the default direction x counts from the right; tests that
    // expect plain left-to-right lines pass "ltr".
    std::string render(const std::string& objects, std::shared_ptr<const db::Result> data,
                       const std::map<std::string, db::Value>& variables = {},
                       const std::string& direction = "rtl", const std::string& dateFormat = "") {
        report::Report rep;
        rep.loadFromString("<report direction=\"" + direction +
                               "\" font=\"Noto Sans Arabic 10\">\n<page size=\"A5\"/>\n"
                               "<data source=\"db\" height=\"8\" stretch=\"true\">\n" +
                               objects + "\n</data>\n</report>",
                           "scratch.xml", dir_.path());
        rep.addDataSet("db", std::move(data));
        for (const auto& [k, v] : variables) rep.setVariable(k, v);
        // Without a format the setter is not called and the report keeps its own, which prints
        // 09/05/2024.
        if (!dateFormat.empty()) rep.setDateFormat(dateFormat);
        rep.prepare();
        // Kept in a member because the report itself ends with this call; pages() therefore speaks
        // of the latest render.
        pages_ = rep.pageCount();
        auto pdf = dir_.path() / ("r" + std::to_string(++serial_) + ".pdf");
        rep.exportPdf(pdf);
        test::ReportFolder::Keep(pdf);
        return test::WithoutDirectionMarks(test::PdfText(pdf, true));
    }
    int pages() const { return pages_; }

  private:
    test::TempDir dir_;
    int serial_ = 0;
    int pages_ = 0;
};

// The value of one "{...}" over fixed leaf values: a=7, b=2, credits=100.10, debits=40.35,
// none=null, name="Sara", digits="12.5".
db::Value compute(const std::string& text) {
    // The parser puts the expressions into this vector, and the template part holds an index into
    // it. For "a + b" the index leads to a computed entry, and evaluateNode asks leaf for the
    // operands by their own indexes.
    std::vector<Expr> exprs;
    auto t = report::parseTextTemplate("{" + text + "}", 1, exprs);
    int index = std::get<int>(t.parts.at(0));
    // A std::function and not auto, because the lambda hands itself on to evaluateNode and could
    // not name itself in its own initializer.
    std::function<db::Value(int)> leaf = [&](int i) -> db::Value {
        const Expr& e = exprs.at(static_cast<std::size_t>(i));
        if (e.kind == Expr::Kind::Computed) return report::evaluateNode(*e.node, leaf);
        static const std::map<std::string, db::Value> values = {
            {"a", db::Value(7)},           {"b", db::Value(2)},        {"Credits", money("100.10")},
            {"Debits", money("40.35")},    {"none", db::Value()},      {"name", db::Value("Sara")},
            {"digits", db::Value("12.5")}, {"Net Cost", money("0.1")},
        };
        // Looked up by column or variable name alone, so db.Credits finds "Credits" and db.[Net
        // Cost] finds "Net Cost". A name outside the map throws.
        return values.at(e.name);
    };
    return leaf(index);
}

}  // namespace

TEST(ReportTextDirection, NumbersAndLatinKeepTheirOrderInsideArabic) {
    Scratch s;
    auto data = table({"Phone", "Plate", "Id_no", "Name"},
                      {{db::Value("+966 50 123 4567"), db::Value("1234 ABC"),
                        db::Value("1023456789"), db::Value("محمد عبد الله")}});
    // Without isolation the bidi algorithm orders the groups of a number right to left
    // ("4567 123 50 +966") and moves a plate's letters before its digits.
    auto text =
        s.render(R"x(<text x="0" y="0" w="120" h="7">هاتف: {db.Phone} فاكس: {db.Phone|ltr}</text>
<text x="0" y="8" w="120" h="7">اللوحة {db.Plate} الهوية {db.Id_no} للعميل {db.Name}</text>
<text x="0" y="16" w="120" h="7">الجوال {'+966 50 123 4567'} فقط</text>)x",
                 data);
    // The three text objects must come out on lines of their own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') >= 3, true);
    for (const char* run : {"+966 50 123 4567", "1234 ABC", "1023456789"})
        EXPECT_TRUE(contains(text, run)) << run << "\n" << text;
    // The phone number is printed three times, so finding it once in the right order does not
    // prove the other copies. The scrambled order must therefore appear nowhere.
    EXPECT_EQ(text.find("4567 123"), std::string::npos) << text;
    EXPECT_EQ(text.find("ABC 1234"), std::string::npos) << text;

    // An Arabic value in an English template keeps its own direction as well.
    auto english =
        s.render(R"x(<text x="0" y="0" w="120" h="7">Customer {db.Name}, plate {db.Plate}</text>)x",
                 data, {}, "ltr");
    EXPECT_TRUE(contains(english, "Customer")) << english;
    EXPECT_TRUE(contains(english, "plate 1234 ABC")) << english;
}

TEST(ReportExpressions, ComputedValuesAreExact) {
    struct Case {
        const char* expr;
        db::Value value;
    };
    // The expected types are part of the rules. Whole numbers stay whole under plus, minus and
    // times, as in 7 + 2 * 3 = 13; a division or a decimal operand gives Money, so 7 / 2 is 3.5;
    // comparisons and logic give 1 or 0.
    const Case cases[] = {
        {"db.Credits - db.Debits", money("59.75")},
        {"a + b * 3", db::Value(13)},
        {"(a + b) * 3", db::Value(27)},
        {"a - b - 1", db::Value(4)},  // left to right
        {"-a + b", db::Value(-5)},
        {"a / b", money("3.5")},
        {"db.Credits / 4", money("25.025")},
        {"db.[Net Cost] * 3 - 0.3", money("0")},  // exact: no 0.30000000000000004
        {"db.Credits / 0", db::Value()},          // nothing to show
        {"none + a", db::Value(7)},               // null counts 0
        {"digits * 2", money("25")},
        {"db.Credits > db.Debits", db::Value(1)},
        {"db.Credits - db.Debits = 59.75", db::Value(1)},
        {"a >= 7 and b < 2", db::Value(0)},
        {"a >= 7 and not b < 2", db::Value(1)},
        {"a = 1 or b = 2", db::Value(1)},
        {"not none", db::Value(1)},
        {"name = 'Sara'", db::Value(1)},
        {"name <> \"Sara\"", db::Value(0)},
        {"none = ''", db::Value(1)},
        {"none = 0", db::Value(1)},
        {"digits > 9", db::Value(1)},  // a number in text compares as a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        db::Value v;
        ASSERT_NO_THROW(v = compute(c.expr));
        // Compared besides the text, since a whole number and an amount may read alike.
        EXPECT_EQ(v.type(), c.value.type()) << v.asText();
        EXPECT_EQ(v.asText(), c.value.asText());
    }
    // "Sara" holds no number, unlike digits, whose "12.5" is accepted in a product above.
    EXPECT_THROW(compute("name * 2"), std::invalid_argument);
    // The left operand is the largest 64-bit signed integer, so adding 1 has to be reported and
    // must not wrap around.
    EXPECT_THROW(compute("9223372036854775807 + 1"), std::overflow_error);
}

TEST(ReportExpressions, BadExpressionsAreRefusedAtLoad) {
    for (const char* bad :
         {"{a +}", "{(a}", "{a)}", "{'abc}", "{a and}", "{db.[Net Cost}", "{db.[]}", "{12abc}",
          "{1.2.3}", "{a b}", "{sum(db.x) +}", "{a = = b}", "{x|hijri:}"}) {
        std::vector<Expr> exprs;
        EXPECT_THROW(report::parseTextTemplate(bad, 1, exprs), std::invalid_argument) << bad;
        // A refused template must leave nothing behind. In "{sum(db.x) +}" the sum itself is well
        // formed and the fault comes after it, yet the vector has to stay empty.
        EXPECT_TRUE(exprs.empty()) << bad;
    }
    // Braces and bars inside a quoted text belong to it.
    std::vector<Expr> exprs;
    // The bar after the closing quote is the one that starts the format, and the brace after
    // "text" is the one that ends the field.
    auto t = report::parseTextTemplate("{'a|}b'|text}", 1, exprs);
    ASSERT_EQ(exprs.size(), 1u);
    // A quoted text on its own counts as a computed expression, with its content, less the quotes,
    // as the literal of the node.
    EXPECT_EQ(exprs[0].kind, Expr::Kind::Computed);
    EXPECT_EQ(exprs[0].format.kind, FormatKind::Text);
    EXPECT_EQ(exprs[0].node->literal.asText(), "a|}b");
}

TEST(ReportExpressions, ColumnsWithBlanksAndComputedFieldsPrint) {
    Scratch s;
    auto data = table({"Net Cost", "Credits", "Debits", "Name"},
                      {{money("1200.5"), money("1500"), money("250.25"), db::Value("Ahmed")},
                       {money("99.5"), money("10"), money("40"), db::Value("Sara")}});
    // The sum spells the column in lower case with blanks inside the brackets and must still find
    // Net Cost: 1200.5 + 99.5 = 1,300.00, the same in both rows because it covers the whole data
    // set. The balances are 1500 - 250.25 = 1,249.75 and 10 - 40 = -30.00.
    auto text = s.render(
        R"x(<text x="0" y="0" w="100" h="7" align="left">{db.Name} cost {db.[Net Cost]|money} of {sum(db.[ net cost ])} balance {db.Credits - db.Debits|money}</text>)x",
        data, {}, "ltr");
    EXPECT_TRUE(contains(text, "Ahmed cost 1,200.50 of 1,300.00 balance 1,249.75")) << text;
    EXPECT_TRUE(contains(text, "Sara cost 99.50 of 1,300.00 balance -30.00")) << text;

    // A fault while computing names the template line.
    try {
        s.render("<text x=\"0\" y=\"0\" w=\"100\" h=\"7\">\n{db.Name * 2}</text>", data);
        FAIL() << "no error";
    } catch (const report::ReportError& e) {
        EXPECT_TRUE(contains(e.what(), "scratch.xml: line ")) << e.what();
        EXPECT_TRUE(contains(e.what(), "\"Ahmed\" is not a number")) << e.what();
    }
    // Blanks around the name are ignored, but those within it count: with two between the words it
    // is another column, which does not exist.
    EXPECT_THROW(s.render("<text x=\"0\" y=\"0\" w=\"100\" h=\"7\">{db.[Net  Cost]}</text>", data),
                 report::ReportError);
}

TEST(ReportVisibility, ObjectsShowWhereTheirConditionHolds) {
    Scratch s;
    // One row for each outcome: more credit, more debit, and equal amounts, where neither of the
    // two texts may print.
    auto data = table({"Name", "Credits", "Debits", "Remarks"},
                      {{db::Value("Ahmed"), money("100"), money("40"), db::Value("")},
                       {db::Value("Sara"), money("10"), money("40"), db::Value("")},
                       {db::Value("Omar"), money("40"), money("40"), db::Value("late")}});
    auto text = s.render(R"x(<text x="0" y="0" w="40" h="7" align="left">{db.Name}</text>
<text x="40" y="0" w="40" h="7" align="left" visible="db.Credits &gt; db.Debits">owes us</text>
<text x="40" y="0" w="40" h="7" align="left" visible="db.Credits &lt; db.Debits">we owe</text>
<line x1="80" y1="0" x2="90" y2="0" visible="db.Remarks"/>
<text x="90" y="0" w="40" h="7" align="left" visible="not (db.Remarks = '')">remark: {db.Remarks}</text>)x",
                         data, {}, "ltr");
    // Gives the output from the name to the end of its line, so a text printed for another
    // customer is not counted. An unknown name gives an empty string.
    auto line = [&](const std::string& name) {
        auto at = text.find(name);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_TRUE(contains(line("Ahmed"), "owes us")) << text;
    EXPECT_FALSE(contains(line("Ahmed"), "we owe")) << text;
    EXPECT_TRUE(contains(line("Sara"), "we owe")) << text;
    EXPECT_FALSE(contains(text, "Omar owes") || contains(text, "Omar we")) << text;
    EXPECT_TRUE(contains(text, "remark: late")) << text;
    // The label "remark:" brings the one colon in the output, so a hidden object must drop its
    // fixed text as well as its value.
    EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 1) << text;

    // A hidden text does not stretch its band: 20 rows with a hidden long remark fit a page.
    std::vector<std::vector<db::Value>> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back({db::Value(std::string(600, 'x') + " " + std::to_string(i))});
    // Unstretched, 20 rows of 8 mm take 160 mm and fit the 210 mm of an A5 page.
    s.render(R"x(<text x="0" y="0" w="40" h="4" visible="1 = 0">{db.Remarks}</text>)x",
             table({"Remarks"}, rows));
    EXPECT_EQ(s.pages(), 1);
    // The same rows with the text shown must need more pages; otherwise the single page above
    // would prove nothing.
    s.render(R"x(<text x="0" y="0" w="40" h="4" visible="1 = 1">{db.Remarks}</text>)x",
             table({"Remarks"}, rows));
    EXPECT_GT(s.pages(), 1);
}

TEST(ReportDates, NamesCalendarsAndTheFirmsFormat) {
    struct Case {
        db::Value value;
        const char* format;
        bool arabic;
        const char* shown;
    };
    // Dates are yyyymmdd numbers: 20240509 is 9 May 2024, or 2/11/1445 in the Hijri calendar. A
    // number with month 13 is printed as it stands, while 0 and null print nothing.
    const Case cases[] = {
        {db::Value(20240509), "date:dddd d mmmm yyyy", false, "Thu. 9 May 2024"},
        {db::Value(20240509), "date:dddd d mmmm yyyy", true, "الخميس 9 مايو 2024"},
        {db::Value(20240509), "date:DD-MM-YYYY", false, "09-05-2024"},
        {db::Value(20240509), "hijri", false, "02/11/1445"},
        {db::Value(20240509), "hijri:d mmmm yyyy", true, "2 ذوالقعدة 1445"},
        {db::Value(20240509), "hijri:d mmmm yyyy", false, "2 Dul-Quida 1445"},
        {db::Value(14451102), "date:dddd d mmmm", false, "Thu. 2 Dul-Quida"},  // a stored twin
        {db::Value(14451101), "hijri", false, "14451101"},  // already Hijri: no twin
        {db::Value(20241399), "hijri", false, "20241399"},
        {db::Value(0), "hijri", false, ""},
        {db::Value(), "hijri", false, ""},
        {db::Value(20240509), "date", false, "2024.05.09"},  // the firm's format
        {db::Value(20240509), "hijri", true, "1445.11.02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<Expr> exprs;
        // Parsed for its format alone; x is never evaluated, and the value comes straight from the
        // case.
        report::parseTextTemplate(std::string("{x|") + c.format + "}", 1, exprs);
        report::FormatContext context;
        context.arabic = c.arabic;
        // A dot in the expected text switches the firm's format on. That includes the "Thu."
        // cases, where the pattern given in the field wins over it.
        if (std::string(c.shown).find('.') != std::string::npos) context.dateFormat = "yyyy.mm.dd";
        EXPECT_EQ(report::formatValue(c.value, exprs.at(0).format, context), c.shown);
    }
}

TEST(ReportDates, DatesFollowTheReportsFormatAndThePrintDateIsToday) {
    Scratch s;
    // Writes the day as the report does under "dd-mm-yyyy", in local time.
    auto today = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char buf[16];
        std::strftime(buf, sizeof buf, "%d-%m-%Y", &local);
        return std::string(buf);
    };
    auto data = table({"Out_date"}, {{db::Value(20240509)}});
    const std::string objects =
        R"x(<text x="0" y="0" w="120" h="7" align="left">out {db.Out_date|date} printed {PrintDate} at {PrintTime}</text>)x";
    std::string before = today();
    // PrintDate and PrintTime are not set here, so the report supplies them, and the date follows
    // the format passed in although the field names none.
    auto text = s.render(objects, data, {}, "ltr", "dd-mm-yyyy");
    EXPECT_TRUE(contains(text, "out 09-05-2024 printed ")) << text;
    // Midnight may pass between reading the clock and rendering, so the day before the render and
    // the day after it are both accepted.
    EXPECT_TRUE(contains(text, "printed " + before) || contains(text, "printed " + today()))
        << text;
    // A moment the caller fixes wins over the clock.
    text = s.render(objects, data,
                    {{"PrintDate", db::Value(20240101)}, {"PrintTime", db::Value(930)}}, "ltr");
    // A new report is built for each render, so the earlier date format does not carry over. The
    // time 930 is read as hours and minutes and gains its leading zero.
    EXPECT_TRUE(contains(text, "out 09/05/2024 printed 01/01/2024 at 09:30")) << text;
}
