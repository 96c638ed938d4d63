/*
 * Checks QR codes at two levels: the bitmap built straight from a text, and the object placed in a
 * report template. For the second, a fixture wraps one object tag in a tiny template, prints one
 * band per text, exports a PDF and hands back its path. The tests then decode the codes on the
 * page or measure its rastered pixels. The object type has to be registered before a template that
 * uses it is loaded, so the fixture registers it ahead of each test and removes it afterwards.
 */
#include "reports/syQRcode.h"

#include <gtest/gtest.h>

#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;
using reports::TErrorCorretion;
using reports::TQRCode;

namespace {

class QRcodeObject : public ::testing::Test {
  protected:
    void SetUp() override { reports::RegisterQRcodeObject(); }
    // ParametersAreChecked has already unregistered the type when this runs, so a second call has
    // to be accepted.
    void TearDown() override { reports::UnregisterQRcodeObject(); }

    // One band per row of "db", holding `object`.
    std::filesystem::path render(const std::string& object, const std::vector<std::string>& texts,
                                 double bandHeight = 60) {
        auto data = std::make_shared<db::Result>();
        data->columns = {db::Column{"Code"}};
        for (const auto& t : texts) data->rows.push_back({db::Value(t)});
        report::Report rep;
        rep.loadFromString("<report><data source=\"db\" height=\"" + std::to_string(bandHeight) +
                               "\">\n" + object + "</data></report>",
                           "qr.xml", folder_.folder());
        rep.addDataSet("db", data);
        rep.prepare();
        // The counter keeps a second printout in the same test from overwriting the first.
        auto pdf = folder_.root() / ("qr" + std::to_string(++n_) + ".pdf");
        rep.exportPdf(pdf);
        test::ReportFolder::Keep(pdf);
        return pdf;
    }

    test::ReportFolder folder_;
    int n_ = 0;
};

// Left and right edges of the dark pixels in a band of rows.
std::pair<int, int> darkColumns(const test::GreyImage& img, int yFrom, int yTo) {
    // Starting from the far ends, a band without dark pixels comes back as left = width and right
    // = -1.
    int left = img.width, right = -1;
    for (int y = yFrom; y < yTo && y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (img.at(x, y) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

}  // namespace

TEST(QRCodeBitmap, SizeFollowsModulesMarginAndPixelSize) {
    auto b =
        TQRCode::GetBitmapImage("https://velmora.example/1", 4, 3, TErrorCorretion::QualityLow);
    EXPECT_EQ(b.Modules, 25);  // 25 bytes need version 2 at level L
    // Four margin modules on both sides of 25 make 33, at 3 pixels each 99.
    EXPECT_EQ(b.Width(), (25 + 8) * 3);
    EXPECT_EQ(b.Height(), b.Width());
    // Finder pattern: the top left corner module is dark, the one inside its ring light.
    EXPECT_TRUE(b.IsDark(0, 0));
    // Positions count the modules of the code itself: with a margin of 4, a count from the
    // bitmap's corner would find (0, 0) light.
    EXPECT_FALSE(b.IsDark(1, 1));
    EXPECT_EQ(TQRCode::GetBitmapImage("x", 0, 1, TErrorCorretion::QualityLow).Width(), 21);

    // A higher level spends more modules on the same text.
    auto high =
        TQRCode::GetBitmapImage("https://velmora.example/1", 4, 3, TErrorCorretion::QualityHigh);
    EXPECT_GT(high.Modules, b.Modules);

    EXPECT_THROW(TQRCode::GetBitmapImage("", 4, 3, TErrorCorretion::QualityLow),
                 std::invalid_argument);
    // A QR code holds at most 2953 bytes, and that at the lowest correction level, so 3000 cannot
    // fit.
    EXPECT_THROW(TQRCode::GetBitmapImage(std::string(3000, 'a'), 4, 3, TErrorCorretion::QualityLow),
                 std::length_error);
}

TEST_F(QRcodeObject, ABoundObjectPrintsEachRowsOwnCode) {
    const std::vector<std::string> texts = {"https://velmora.example/contract/1/405", "عقد رقم 406",
                                            "<b>O'Neil & Sons</b> {Page}"};
    auto pdf = render(R"(<qrcode x="0" y="5" field="db.Code"/>)", texts);
    auto codes = test::DecodeQrCodes(pdf, 1);
    // Sorting both sides keeps the order in which the codes are found out of the comparison.
    std::sort(codes.begin(), codes.end());
    auto expected = texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

TEST_F(QRcodeObject, FixedTextAndTheSample) {
    // The row's text is not bound to anything here, but the band needs a row to print.
    auto fixed = render(R"(<qrcode x="0" y="5" text="VELMORA-CONTRACT"/>)", {"ignored"});
    EXPECT_EQ(test::DecodeQrCodes(fixed, 1), std::vector<std::string>{"VELMORA-CONTRACT"});
    auto sample = render(R"(<qrcode x="0" y="5"/>)", {"ignored"});
    EXPECT_EQ(test::DecodeQrCodes(sample, 1),
              std::vector<std::string>{reports::TfrxQRcode::SampleText});
}

TEST_F(QRcodeObject, AnEmptyTextPrintsOnlyFrameAndBackground) {
    auto pdf = render(
        R"(<qrcode x="10" y="10" w="30" h="30" field="db.Code" border="all" border-width="0.5" bg="#c0c0c0"/>)",
        {""});
    EXPECT_TRUE(test::DecodeQrCodes(pdf, 1).empty());
    const int dpi = 100;
    auto img = test::RasterPage(pdf, 1, dpi);
    auto px = [&](double mm) { return static_cast<int>(mm / 25.4 * dpi); };
    // Frame on the edge (10 mm margin + 10 mm), flat grey inside.
    EXPECT_LT(img.at(px(20), px(35)), 100);
    // The box spans 20 to 50 mm on the page, and samples from 23 to 45.5 mm stay clear of its
    // frame. #c0c0c0 is grey 192, so a dark module or a white quiet zone would fall outside 170 to
    // 210.
    for (double x = 23; x < 48; x += 2.5) {
        for (double y = 23; y < 48; y += 2.5) {
            int g = img.at(px(x), px(y));
            ASSERT_GT(g, 170);
            ASSERT_LT(g, 210);
        }
    }
}

TEST_F(QRcodeObject, DoublingThePixelSizeDoublesThePrintedCode) {
    const int dpi = 200;
    auto small = test::RasterPage(
        render(R"(<qrcode x="0" y="0" text="PIXELS" pixel-size="3"/>)", {"r"}), 1, dpi);
    auto large = test::RasterPage(
        render(R"(<qrcode x="0" y="0" text="PIXELS" pixel-size="6"/>)", {"r"}), 1, dpi);
    auto [sl, sr] = darkColumns(small, 0, small.height / 3);
    auto [ll, lr] = darkColumns(large, 0, large.height / 3);
    // Both edges are inclusive, hence the + 1. The small code should measure 21 * 3 / 96 * 200 =
    // 131.25 pixels.
    double smallWidth = sr - sl + 1, largeWidth = lr - ll + 1;
    // 21 modules of 3 pixels at 96 per inch.
    EXPECT_NEAR(smallWidth, 21 * 3 / 96.0 * dpi, 3);
    EXPECT_NEAR(largeWidth / smallWidth, 2.0, 0.05);
    // The quiet zone keeps its modules: 4 of them left of the code in both.
    const int margin = static_cast<int>(10 / 25.4 * dpi);
    // Measured from the page margin, the quiet zone is 4 * 3 / 96 * 200 = 25 pixels for the small
    // code and 50 for the large one.
    EXPECT_NEAR((ll - margin) / double(sl - margin), 2.0, 0.1);
}

TEST_F(QRcodeObject, ATextTooLongForACodeIsAClearError) {
    try {
        render(R"(<qrcode x="0" y="0" field="db.Code"/>)", {std::string(3000, 'q')});
        ADD_FAILURE() << "rendered";
    } catch (const report::ReportError& e) {
        EXPECT_NE(std::string(e.what()).find("qr.xml: line 2: QR code: the text is too long"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(QRcodeObject, ParametersAreChecked) {
    for (const char* bad :
         {R"(<qrcode x="0" y="0" pixel-size="0"/>)", R"(<qrcode x="0" y="0" margin="-1"/>)",
          R"(<qrcode x="0" y="0" level="H"/>)"}) {
        EXPECT_THROW(render(bad, {"a"}), report::ReportError) << bad;
    }
    reports::UnregisterQRcodeObject();
    try {
        render(R"(<qrcode x="0" y="0"/>)", {"a"});
        ADD_FAILURE() << "unregistered object loaded";
    } catch (const report::ReportError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown object <qrcode>"), std::string::npos)
            << e.what();
    }
}
