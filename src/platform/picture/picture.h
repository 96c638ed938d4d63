#pragma once

// Pictures that arrive from outside (uploads): recognised by their content, decoded within
// fixed limits and written again in a format of our choosing. Nothing here trusts a file name
// or an extension; every routine works on bytes in memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::picture {

// The kinds a picture is written as, numbered as the callers number them.
enum class Kind { Gif = 0, Png = 1, Jpeg = 2, Bmp = 3, Tiff = 4 };

// What a picture from outside may be at most, checked before any pixel is decoded.
struct Limits {
    std::size_t maxBytes = 16 * 1024 * 1024;
    std::uint64_t maxPixels = 50'000'000;
    int maxSide = 30'000;
};

// A picture refused: not a picture, a format we do not read, above the limits, or broken.
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The format the bytes really hold (GIF, PNG, JPEG, BMP, TIFF, WebP count as pictures),
// or none. BMP is recognised so that it can be refused by name: no reader of it here is fit
// for files from outside.
enum class Format { Gif, Png, Jpeg, Bmp, Tiff, Webp };
std::optional<Format> Sniff(std::string_view bytes);

struct Size {
    int width = 0;
    int height = 0;
};
// The size the header declares, after the limits were checked. Throws Refused.
Size SizeOf(std::string_view bytes, const Limits& limits = {});

// Decodes the picture and writes it as `kind` at `quality` (1..100, for the kinds that take
// one), at its own size, turned upright as the camera recorded it. Throws Refused, also for
// Kind::Bmp, which this build cannot write.
std::string Convert(std::string_view bytes, int quality, Kind kind, const Limits& limits = {});

// Draws the picture stretched over width x height pixels (the aspect is not kept), in colour
// or one bit per pixel, and writes it as `kind`. Throws Refused.
std::string Resize(std::string_view bytes, int width, int height, bool monochrome, Kind kind,
                   const Limits& limits = {});

}  // namespace velmora::picture
