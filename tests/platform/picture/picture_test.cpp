/*
 * Feeds picture bytes built in memory to the picture functions and checks the format, the size or
 * the refusal that comes back. Tests of output read the result again with Sniff and SizeOf, so the
 * bytes are judged by their own content, not by what was asked for. Where those two can't tell
 * enough, the tests use libvips directly: to collect the grey levels of a result and to write an
 * orientation tag into a JPEG. Refusals are compared by exception type and, for bad sources, by a
 * part of the message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/picture/picture.h"
#include "support/pictures.h"

namespace picture = velmora::picture;
using picture::Format;
using picture::Kind;
using velmora::test::MakePicture;

namespace {

// Names a format for trace and failure messages. The switch has no default, so a compiler can warn
// when a new enumerator lacks a case; the "?" after it covers a value that matches no case.
std::string formatName(Format f) {
    switch (f) {
        case Format::Gif:
            return "Gif";
        case Format::Png:
            return "Png";
        case Format::Jpeg:
            return "Jpeg";
        case Format::Bmp:
            return "Bmp";
        case Format::Tiff:
            return "Tiff";
        case Format::Webp:
            return "Webp";
    }
    return "?";
}

// Uses non-fatal checks, so one run reports both a wrong width and a wrong height. Callers that
// loop add a SCOPED_TRACE to show which round failed.
void expectSize(const std::string& bytes, int width, int height) {
    auto size = picture::SizeOf(bytes);
    EXPECT_EQ(size.width, width);
    EXPECT_EQ(size.height, height);
}

// The distinct grey levels of a picture (a two-colour palette reads back as RGB).
std::vector<int> greyLevels(const std::string& bytes) {
    // libvips reads from this memory without taking a copy, so bytes has to outlive the image and
    // whatever is computed from it. Here that holds until the function returns.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    EXPECT_NE(image, nullptr);
    if (!image) return {};
    VipsImage* grey = nullptr;
    // The new image keeps its own reference to its source, so the source can be released right
    // after this call, whether it worked or not. On failure grey stays null and the caller gets an
    // empty list.
    EXPECT_EQ(vips_colourspace(image, &grey, VIPS_INTERPRETATION_B_W, nullptr), 0);
    g_object_unref(image);
    if (!grey) return {};
    image = grey;
    VipsImage* hist = nullptr;
    std::vector<int> levels;
    // The position in the histogram is the grey level and the value there is its pixel count,
    // which gives the levels in ascending order without duplicates.
    if (vips_hist_find(image, &hist, nullptr) == 0) {
        std::size_t size = 0;
        // The size comes back in bytes, not in entries: 256 counts of 4 bytes give 1024, and the
        // division below turns that back into 256.
        auto* counts = static_cast<unsigned*>(vips_image_write_to_memory(hist, &size));
        for (std::size_t v = 0; v < size / sizeof(unsigned); ++v)
            if (counts[v] > 0) levels.push_back(static_cast<int>(v));
        // The array comes from GLib's allocator, so it goes back through g_free and not delete or
        // free.
        g_free(counts);
        g_object_unref(hist);
    }
    g_object_unref(image);
    return levels;
}

}  // namespace

TEST(Picture, SniffGoesByContentOnly) {
    for (Format f :
         {Format::Gif, Format::Png, Format::Jpeg, Format::Bmp, Format::Tiff, Format::Webp}) {
        SCOPED_TRACE(formatName(f));
        EXPECT_EQ(picture::Sniff(MakePicture(20, 10, f)), f);
    }
    // None of these may pass for a picture. "BM" and "GIF8" are mere beginnings of signatures, and
    // a WAVE file shares its leading RIFF with WebP, so the first four bytes can't decide. The
    // explicit length 16 keeps the zero bytes inside that literal; without it the string would end
    // after five bytes.
    for (std::string notPicture :
         {std::string(), std::string("BM"), std::string("GIF8"), velmora::test::MakeTextFile(),
          velmora::test::MakeSvg(), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"),
          std::string("RIFF\x10\0\0\0WAVEfmt ", 16)}) {
        EXPECT_EQ(picture::Sniff(notPicture), std::nullopt) << notPicture;
    }
}

TEST(Picture, ConvertKeepsTheSizeAndWritesTheKindAsked) {
    // BMP is absent because Convert refuses it as a source, which
    // RefusesWhatIsNotAnAcceptablePicture checks. The five sources and four targets make 20
    // conversions, including each target format from itself.
    for (Format from : {Format::Gif, Format::Png, Format::Jpeg, Format::Tiff, Format::Webp}) {
        // The sides differ, so a result with width and height swapped would fail the size check.
        std::string source = MakePicture(321, 123, from);
        for (auto [kind, written] :
             {std::pair{Kind::Gif, Format::Gif}, std::pair{Kind::Png, Format::Png},
              std::pair{Kind::Jpeg, Format::Jpeg}, std::pair{Kind::Tiff, Format::Tiff}}) {
            SCOPED_TRACE(formatName(from) + " -> " + formatName(written));
            std::string out = picture::Convert(source, 100, kind);
            EXPECT_EQ(picture::Sniff(out), written);
            expectSize(out, 321, 123);
        }
    }
}

TEST(Picture, ContentDecidesWhateverTheBrowserCalledIt) {
    // The bytes a browser sends as "photo.gif": a PNG, read as one.
    std::string namedGif = MakePicture(40, 30, Format::Png);
    EXPECT_EQ(picture::Sniff(namedGif), Format::Png);
    // Convert is given bytes and a target kind but no name or content type, so nothing except the
    // content can tell it that the source is a PNG.
    std::string gif = picture::Convert(namedGif, 100, Kind::Gif);
    EXPECT_EQ(picture::Sniff(gif), Format::Gif);
    expectSize(gif, 40, 30);
}

TEST(Picture, CameraPictureIsStretchedToTheSizeAsked) {
    std::string camera = MakePicture(4000, 3000, Format::Jpeg);
    expectSize(camera, 4000, 3000);
    // The false asks for a normal picture; the monochrome test passes true in the same place. 4000
    // x 3000 is 12 million pixels and has to pass the default limits.
    std::string gif = picture::Resize(camera, 800, 600, false, Kind::Gif);
    EXPECT_EQ(picture::Sniff(gif), Format::Gif);
    expectSize(gif, 800, 600);

    // The aspect is not kept: a tall target from a wide source.
    std::string tall = picture::Resize(camera, 90, 300, false, Kind::Png);
    expectSize(tall, 90, 300);
}

TEST(Picture, SidewaysCameraPictureIsTurnedUpright) {
    // A phone held upright stores the picture lying down and says so in its EXIF orientation;
    // GIF keeps no orientation, so the stored picture must already stand.
    std::string flat = MakePicture(60, 20, Format::Jpeg);
    // The bytes in flat are still needed when the JPEG is saved further down, because libvips may
    // put off decoding until then.
    VipsImage* image = vips_image_new_from_buffer(flat.data(), flat.size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    VipsImage* tagged = nullptr;
    // Metadata is set on a copy because a libvips image may be shared; the copy holds a reference
    // to the original, which can then be released.
    ASSERT_EQ(vips_copy(image, &tagged, nullptr), 0);
    g_object_unref(image);
    // Orientation 6 means that the stored picture must be turned a quarter clockwise to stand
    // upright, so 60 x 20 is to be shown as 20 x 60.
    vips_image_set_int(tagged, VIPS_META_ORIENTATION, 6);
    void* buffer = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(vips_jpegsave_buffer(tagged, &buffer, &size, nullptr), 0);
    g_object_unref(tagged);
    // The string takes its own copy of the encoded JPEG, so the library's buffer can be freed at
    // once.
    std::string sideways(static_cast<const char*>(buffer), size);
    g_free(buffer);

    // SizeOf already answers with the upright size, not the stored 60 x 20. The target given to
    // Resize below is therefore meant for the upright picture as well.
    expectSize(sideways, 20, 60);
    expectSize(picture::Convert(sideways, 100, Kind::Gif), 20, 60);
    expectSize(picture::Resize(sideways, 30, 90, false, Kind::Gif), 30, 90);
}

TEST(Picture, MonochromeResizeHasOnlyBlackAndWhite) {
    std::string source = MakePicture(300, 200, Format::Png);
    // JPEG is not among these kinds: its lossy coding can bring back levels other than 0 and 255.
    for (Kind kind : {Kind::Png, Kind::Gif, Kind::Tiff}) {
        std::string out = picture::Resize(source, 150, 100, true, kind);
        expectSize(out, 150, 100);
        auto levels = greyLevels(out);
        // The subset check alone would also accept a picture that is entirely black or entirely
        // white; the count below demands both levels.
        EXPECT_THAT(levels, ::testing::IsSubsetOf({0, 255})) << static_cast<int>(kind);
        EXPECT_EQ(levels.size(), 2u) << "the ramp is cut into both halves";
    }
}

TEST(Picture, RefusesWhatIsNotAnAcceptablePicture) {
    std::string jpeg = MakePicture(400, 300, Format::Jpeg);
    std::string png = MakePicture(400, 300, Format::Png);
    // Each of the three limits changes one field and leaves the rest at their defaults, so a
    // refusal can be traced to that field. The side limit of 399 is one below the width of 400,
    // and the pixel limit of 119,999 is one below 400 x 300.
    picture::Limits small;
    small.maxBytes = 1000;
    picture::Limits narrow;
    narrow.maxSide = 399;
    picture::Limits few;
    few.maxPixels = 400 * 300 - 1;

    struct Case {
        const char* name;
        std::string bytes;
        picture::Limits limits;
        const char* why;  // part of the refusal's text
        bool headerOnly;  // refused before a pixel is decoded
    };
    // The halved files keep their beginning, so their header can still be read and the failure
    // shows up only when pixels are decoded; that is why headerOnly is false for them. The
    // signature followed by junk is recognised as PNG first and so gets another message than plain
    // text. The bombs claim 900 and 400 million pixels and must fail under the default limits.
    const std::vector<Case> cases = {
        {"text file", velmora::test::MakeTextFile(), {}, "not a picture", true},
        {"SVG", velmora::test::MakeSvg(), {}, "not a picture", true},
        {"PDF", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n", {}, "not a picture", true},
        {"BMP", MakePicture(40, 30, Format::Bmp), {}, "BMP", true},
        {"PNG signature, then junk",
         "\x89PNG\r\n\x1a\n" + std::string(200, 'x'),
         {},
         "not a readable PNG",
         true},
        {"bytes above the limit", png, small, "too large", true},
        {"side above the limit", png, narrow, "too large", true},
        {"pixels above the limit", png, few, "too large", true},
        {"PNG bomb 30000 x 30000", velmora::test::MakePngBomb(30000, 30000), {}, "too large", true},
        {"GIF bomb 20000 x 20000", velmora::test::MakeGifBomb(20000, 20000), {}, "too large", true},
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), {}, "cannot be read", false},
        {"PNG cut in half", png.substr(0, png.size() / 2), {}, "cannot be read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.headerOnly) {
            // The matcher calls the lambda itself, so the exception is caught and examined there.
            // SizeOf is asked only where the header is enough for a refusal.
            EXPECT_THAT([&] { picture::SizeOf(c.bytes, c.limits); },
                        ::testing::ThrowsMessage<picture::Refused>(::testing::HasSubstr(c.why)));
        }
        EXPECT_THAT([&] { picture::Convert(c.bytes, 100, Kind::Gif, c.limits); },
                    ::testing::ThrowsMessage<picture::Refused>(::testing::HasSubstr(c.why)));
        // The target size is an ordinary one, so the refusal has to come from the source.
        EXPECT_THAT([&] { picture::Resize(c.bytes, 80, 60, false, Kind::Gif, c.limits); },
                    ::testing::ThrowsMessage<picture::Refused>(::testing::HasSubstr(c.why)));
    }
}

TEST(Picture, RefusesSizesAndKindsItCannotWrite) {
    // The source is acceptable here, so the refusals below come from the target: a kind that can't
    // be written, a zero side, a negative side and a side that is too long.
    std::string png = MakePicture(40, 30, Format::Png);
    EXPECT_THROW(picture::Convert(png, 100, Kind::Bmp), picture::Refused);
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{40'000, 10}}) {
        EXPECT_THROW(picture::Resize(png, w, h, false, Kind::Gif), picture::Refused)
            << w << " x " << h;
    }
}
