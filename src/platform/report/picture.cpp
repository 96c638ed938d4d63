/*
 * Turns a picture, from a file or from bytes in memory, into a cairo surface that fits the size
 * asked for. DecodePicture starts libvips, then checks the byte count and the header's dimensions
 * before any pixel is decoded. A picture over the limits comes back with tooLarge set; one that
 * passes is shrunk, brought to four 8-bit sRGB bands and copied into cairo's layout. An unreadable
 * one gives a null surface without setting tooLarge, so the caller can tell the two cases apart.
 */
#include <vips/vips.h>

#include <cstring>
#include <filesystem>

#include "platform/picture/vips_start.h"
#include "platform/report/render_internal.h"

namespace velmora::report {

namespace {

struct ImageDeleter {
    void operator()(VipsImage* i) const { g_object_unref(i); }
};
using ImagePtr = std::unique_ptr<VipsImage, ImageDeleter>;

ImagePtr take(VipsImage* i) {
    return ImagePtr(i);
}

}  // namespace

namespace {

// Reads only the header: the loaders decode pixels on demand.
bool withinLimits(const std::string& file, const db::Bytes* bytes) {
    std::size_t size = 0;
    if (bytes) {
        size = bytes->size();
    } else {
        std::error_code ec;
        auto s = std::filesystem::file_size(file, ec);
        if (ec) return true;  // the decoder reports it as unreadable
        size = static_cast<std::size_t>(s);
    }
    if (size > kMaxPictureBytes) return false;
    VipsImage* header =
        bytes ? vips_image_new_from_buffer(bytes->data(), bytes->size(), "", "access",
                                           VIPS_ACCESS_SEQUENTIAL, nullptr)
              : vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    // A broken header counts as within the limits, so that decode fails on it and the result is
    // unreadable rather than too large.
    if (!header) {
        vips_error_clear();
        return true;
    }
    ImagePtr img = take(header);
    // Held as long long so that the product cannot overflow: 50000 x 50000 is 2500000000, beyond a
    // 32-bit int.
    long long w = vips_image_get_width(header), h = vips_image_get_height(header);
    return w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

SurfacePtr decode(const std::string& file, const db::Bytes* bytes, int maxWidth, int maxHeight) {
    VipsImage* raw = nullptr;
    // VIPS_SIZE_DOWN shrinks but never enlarges, and the proportions stay: 2000 x 1000 into 500 x
    // 500 gives 500 x 250.
    int rc = bytes ? vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes->data()), bytes->size(),
                                           &raw, maxWidth, "height", maxHeight, "size",
                                           VIPS_SIZE_DOWN, nullptr)
                   : vips_thumbnail(file.c_str(), &raw, maxWidth, "height", maxHeight, "size",
                                    VIPS_SIZE_DOWN, nullptr);
    ImagePtr img = take(raw);
    if (rc != 0 || !img) {
        vips_error_clear();
        return nullptr;
    }
    VipsImage* out = nullptr;
    if (vips_colourspace(img.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        return nullptr;
    }
    // Assigning drops our reference to the previous step's image; the new image holds its own
    // reference to its input.
    img = take(out);
    if (!vips_image_hasalpha(img.get())) {
        if (vips_addalpha(img.get(), &out, nullptr) != 0) {
            vips_error_clear();
            return nullptr;
        }
        img = take(out);
    }
    if (vips_cast_uchar(img.get(), &out, nullptr) != 0) {
        vips_error_clear();
        return nullptr;
    }
    img = take(out);
    if (vips_image_get_bands(img.get()) != 4) return nullptr;

    std::size_t size = 0;
    // The buffer comes from GLib's allocator, so every exit below has to release it with g_free.
    void* mem = vips_image_write_to_memory(img.get(), &size);
    if (!mem) {
        vips_error_clear();
        return nullptr;
    }
    int w = vips_image_get_width(img.get()), h = vips_image_get_height(img.get());
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        size != static_cast<std::size_t>(w) * h * 4) {
        g_free(mem);
        return nullptr;
    }
    cairo_surface_flush(surface.get());
    auto* dst = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    const auto* src = static_cast<const std::uint8_t*>(mem);
    for (int y = 0; y < h; ++y) {
        // Cairo may pad its rows, so the target steps by stride while the source is packed at w *
        // 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = src + (static_cast<std::size_t>(y) * w + x) * 4;
            std::uint32_t a = p[3];
            // cairo wants premultiplied ARGB in native byte order.
            std::uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            // For p = {200, 100, 0, 128} this gives a = 128, r = 100, g = 50, b = 0, stored as
            // 0x80643200.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    g_free(mem);
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

DecodedPicture DecodePicture(const std::string& file, const db::Bytes* bytes, int maxWidth,
                             int maxHeight) {
    picture::StartVips();
    DecodedPicture out;
    if (!withinLimits(file, bytes)) {
        out.tooLarge = true;
        return out;
    }
    out.surface = decode(file, bytes, std::max(1, maxWidth), std::max(1, maxHeight));
    return out;
}

}  // namespace velmora::report
