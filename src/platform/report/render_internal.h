#pragma once

// Shared between the report engine's source files only.

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <string>

#include "platform/report/report.h"

namespace velmora::report {

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Text as pango takes it: valid UTF-8 without NUL characters.
std::string PlainText(std::string text);

// Pictures larger than these are refused before they are decoded: a small file can claim a
// huge image, and decoding one takes seconds and hundreds of megabytes.
constexpr std::size_t kMaxPictureBytes = 32u << 20;
constexpr long long kMaxPicturePixels = 50'000'000;
constexpr int kMaxPictureSide = 30'000;

struct DecodedPicture {
    SurfacePtr surface;     // null when the picture cannot be shown
    bool tooLarge = false;  // refused by the limits above
};

class RenderContextBase : public DrawContext {
  public:
    // A decoded picture sized for `box`, cached for the rest of the export.
    virtual const DecodedPicture& picture(const std::string& file, const db::Bytes* bytes,
                                          const Rect& box) const = 0;
};

// Decodes a picture file or the bytes of one (any format libvips reads), scaled down to fit
// maxWidth x maxHeight pixels.
DecodedPicture DecodePicture(const std::string& file, const db::Bytes* bytes, int maxWidth,
                             int maxHeight);

}  // namespace velmora::report
