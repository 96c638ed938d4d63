#include "platform/picture/picture.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/picture/vips_start.h"

namespace velmora::picture {

namespace {

struct Unref {
    void operator()(VipsImage* i) const { g_object_unref(i); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// The text libvips left for the failed call, then cleared so the next call starts clean.
std::string vipsError() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

[[noreturn]] void refuse(const std::string& why) {
    throw Refused(why);
}

// Takes `out` by reference: it is read only after the call that fills it has run, and left
// empty so that a later failed call cannot hand back a picture already owned.
Image checked(int rc, VipsImage*& out, const char* step) {
    Image image(std::exchange(out, nullptr));
    if (rc != 0 || !image) refuse(std::string(step) + ": " + vipsError());
    return image;
}

bool startsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

const char* formatName(Format format) {
    switch (format) {
        case Format::Gif:
            return "GIF";
        case Format::Png:
            return "PNG";
        case Format::Jpeg:
            return "JPEG";
        case Format::Bmp:
            return "BMP";
        case Format::Tiff:
            return "TIFF";
        case Format::Webp:
            return "WebP";
    }
    return "?";
}

// Only the loader of the format the bytes really hold is asked, so no other decoder ever sees
// them. Sequential access reads the header now and the pixels only when they are pulled, and a
// truncated or damaged file fails the pull instead of giving half a picture.
Image openHeader(std::string_view bytes, Format format) {
    void* data = const_cast<char*>(bytes.data());
    VipsImage* out = nullptr;
    int rc = -1;
    switch (format) {
        case Format::Gif:
            rc = vips_gifload_buffer(data, bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                     "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case Format::Png:
            rc = vips_pngload_buffer(data, bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                     "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case Format::Jpeg:
            rc = vips_jpegload_buffer(data, bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case Format::Tiff:
            rc = vips_tiffload_buffer(data, bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case Format::Webp:
            rc = vips_webpload_buffer(data, bytes.size(), &out, "access", VIPS_ACCESS_SEQUENTIAL,
                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            break;
        case Format::Bmp:
            // The only BMP reader libvips has goes through a large outside library that is
            // not fit for files from outside.
            refuse("BMP pictures are not accepted; please send a JPEG, PNG or GIF picture");
    }
    if (rc != 0 || !out) {
        if (out) g_object_unref(out);
        refuse(std::string("not a readable ") + formatName(format) + " picture: " + vipsError());
    }
    return Image(out);
}

// Rotated by a quarter turn: what a viewer shows is the header's size turned.
bool turnsSideways(VipsImage* image) {
    int orientation = vips_image_get_orientation(image);
    return orientation >= 5 && orientation <= 8;
}

void checkSize(std::int64_t width, std::int64_t height, const Limits& limits) {
    if (width < 1 || height < 1) refuse("the picture has no pixels");
    if (width > limits.maxSide || height > limits.maxSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits.maxPixels)
        refuse("the picture is too large (" + std::to_string(width) + " x " +
               std::to_string(height) + " pixels)");
}

// Every check that needs no pixels: the byte count, the content's format and the size the
// header declares. A small file that claims a huge picture stops here.
Image openChecked(std::string_view bytes, const Limits& limits) {
    StartVips();
    if (bytes.size() > limits.maxBytes)
        refuse("the picture file is too large (" + std::to_string(bytes.size()) + " bytes)");
    auto format = Sniff(bytes);
    if (!format) refuse("the file is not a picture");
    Image image = openHeader(bytes, *format);
    checkSize(vips_image_get_width(image.get()), vips_image_get_height(image.get()), limits);
    return image;
}

// Upright: turned as the camera says, since GIF keeps no orientation.
Image autorotated(Image image) {
    if (vips_image_get_orientation(image.get()) <= 1) return image;
    VipsImage* mem = vips_image_copy_memory(image.get());
    Image whole = checked(mem ? 0 : -1, mem, "decode");
    VipsImage* out = nullptr;
    return checked(vips_autorot(whole.get(), &out, nullptr), out, "rotate");
}

// 8-bit sRGB, or grey when it is grey; alpha kept.
Image inColour(Image image) {
    VipsImage* out = nullptr;
    VipsInterpretation space = vips_image_guess_interpretation(image.get());
    bool grey = space == VIPS_INTERPRETATION_B_W || space == VIPS_INTERPRETATION_GREY16;
    image = checked(
        vips_colourspace(image.get(), &out,
                         grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr),
        out, "colour");
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR)
        image = checked(vips_cast_uchar(image.get(), &out, nullptr), out, "colour");
    return image;
}

// Black and white only: alpha flattened onto white, then cut at mid-grey.
Image inOneBit(Image image) {
    VipsImage* out = nullptr;
    image = inColour(std::move(image));
    if (vips_image_hasalpha(image.get())) {
        double white[] = {255.0, 255.0, 255.0};
        VipsArrayDouble* background =
            vips_array_double_new(white, vips_image_get_bands(image.get()) - 1);
        int rc = vips_flatten(image.get(), &out, "background", background, nullptr);
        vips_area_unref(VIPS_AREA(background));
        image = checked(rc, out, "flatten");
    }
    image =
        checked(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_B_W, nullptr), out, "grey");
    return checked(vips_moreeq_const1(image.get(), &out, 128.0, nullptr), out, "threshold");
}

std::string save(VipsImage* image, int quality, Kind kind, bool oneBit) {
    void* buffer = nullptr;
    std::size_t size = 0;
    int rc = -1;
    quality = std::clamp(quality, 1, 100);
    switch (kind) {
        case Kind::Gif:
            rc = oneBit ? vips_gifsave_buffer(image, &buffer, &size, "bitdepth", 1, nullptr)
                        : vips_gifsave_buffer(image, &buffer, &size, nullptr);
            break;
        case Kind::Png:
            rc = oneBit ? vips_pngsave_buffer(image, &buffer, &size, "bitdepth", 1, nullptr)
                        : vips_pngsave_buffer(image, &buffer, &size, nullptr);
            break;
        case Kind::Jpeg:
            // JPEG has no one-bit form; the cut grey picture is written as grey.
            rc = vips_jpegsave_buffer(image, &buffer, &size, "Q", quality, nullptr);
            break;
        case Kind::Tiff:
            rc = oneBit ? vips_tiffsave_buffer(image, &buffer, &size, "bitdepth", 1, "compression",
                                               VIPS_FOREIGN_TIFF_COMPRESSION_CCITTFAX4, nullptr)
                        : vips_tiffsave_buffer(image, &buffer, &size, "compression",
                                               VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
            break;
        case Kind::Bmp:
            refuse("BMP pictures cannot be written; choose GIF, PNG, JPEG or TIFF");
    }
    std::unique_ptr<void, decltype(&g_free)> owned(buffer, &g_free);
    // The pixels are pulled here: a truncated or damaged file fails now.
    if (rc != 0 || !buffer) refuse("the picture cannot be read or written: " + vipsError());
    return std::string(static_cast<const char*>(buffer), size);
}

}  // namespace

std::optional<Format> Sniff(std::string_view bytes) {
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return Format::Gif;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return Format::Png;
    if (startsWith(bytes, "\xFF\xD8\xFF")) return Format::Jpeg;
    // Two letters are a weak mark: also ask for room for the file and info headers.
    if (startsWith(bytes, "BM") && bytes.size() >= 26) return Format::Bmp;
    if (startsWith(bytes, std::string_view("II*\0", 4)) ||
        startsWith(bytes, std::string_view("MM\0*", 4)))
        return Format::Tiff;
    if (startsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP")
        return Format::Webp;
    return std::nullopt;
}

Size SizeOf(std::string_view bytes, const Limits& limits) {
    Image image = openChecked(bytes, limits);
    Size size{vips_image_get_width(image.get()), vips_image_get_height(image.get())};
    if (turnsSideways(image.get())) std::swap(size.width, size.height);
    return size;
}

std::string Convert(std::string_view bytes, int quality, Kind kind, const Limits& limits) {
    Image image = inColour(autorotated(openChecked(bytes, limits)));
    return save(image.get(), quality, kind, false);
}

std::string Resize(std::string_view bytes, int width, int height, bool monochrome, Kind kind,
                   const Limits& limits) {
    if (width < 1 || height < 1)
        refuse("a picture cannot be made " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels");
    checkSize(width, height, limits);
    Image image = autorotated(openChecked(bytes, limits));
    VipsImage* out = nullptr;
    image = checked(vips_thumbnail_image(image.get(), &out, width, "height", height, "size",
                                         VIPS_SIZE_FORCE, nullptr),
                    out, "resize");
    image = monochrome ? inOneBit(std::move(image)) : inColour(std::move(image));
    return save(image.get(), 100, kind, monochrome);
}

}  // namespace velmora::picture
