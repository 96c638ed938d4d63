/*
 * Builds encoded images in memory for tests, either by running a libvips pipeline or by assembling
 * the file format by hand. MakePicture draws a colour ramp step by step, passing each result
 * through must, and then encodes it with a libvips saver or with bmpOf. The two bomb makers append
 * headers and data through the small put helpers, little-endian for GIF and big-endian for PNG.
 * Results are strings used as byte containers, so zero bytes inside them count.
 */
#include "support/pictures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/picture/vips_start.h"

namespace velmora::test {

namespace {

struct Unref {
    void operator()(VipsImage* i) const { g_object_unref(i); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Takes over the image a libvips call left in out, or throws with the library's error text. Since
// out is a reference, it is read only after the call in the first argument has filled it. The
// exchange sets it back to null, so one variable can serve each step of a pipeline.
Image must(int rc, VipsImage*& out) {
    Image image(std::exchange(out, nullptr));
    if (rc != 0 || !image) {
        // Copied before the clear, which empties the buffer this text comes from.
        std::string text = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error("making a test picture: " + text);
    }
    return image;
}

// Low byte first: 0x0102 becomes 02 01. Bits above the sixteenth are dropped, so a GIF side must
// not exceed 65535.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put32be(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. An empty IEND
// therefore has length 0 but still a checksum over its four letters. The type must have at least
// four characters.
void pngChunk(std::string& out, const char* type, const std::string& data) {
    put32be(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32be(out, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// libvips writes no BMP without a library we keep away from outside files, so tests write it.
std::string bmpOf(VipsImage* rgb) {
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> mem(vips_image_write_to_memory(rgb, &size), &g_free);
    int w = vips_image_get_width(rgb), h = vips_image_get_height(rgb);
    auto* pixels = static_cast<const std::uint8_t*>(mem.get());
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, so the stride is
    // 16.
    int stride = (w * 3 + 3) / 4 * 4;
    std::string out = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so a 5 x 2 picture gives 54 + 16
    // * 2 = 86.
    put32le(out, 54 + static_cast<std::uint32_t>(stride) * h);
    put32le(out, 0);
    put32le(out, 54);
    put32le(out, 40);
    put32le(out, static_cast<std::uint32_t>(w));
    put32le(out, static_cast<std::uint32_t>(h));
    put16(out, 1);
    put16(out, 24);
    for (int i = 0; i < 6; ++i) put32le(out, 0);
    // A positive height in the header means the bottom row is stored first.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * w + x) * 3;
            // BMP wants blue, green, red, where libvips gives red, green, blue.
            row[x * 3] = static_cast<char>(p[2]);
            row[x * 3 + 1] = static_cast<char>(p[1]);
            row[x * 3 + 2] = static_cast<char>(p[0]);
        }
        out += row;
    }
    return out;
}

}  // namespace

std::string MakePicture(int width, int height, picture::Format format) {
    picture::StartVips();
    VipsImage* out = nullptr;
    Image xy = must(vips_xyz(&out, width, height, nullptr), out);
    // vips_xyz gives two bands, x and y, and each gets its own factor. At width 100 the last
    // column is 99 * 2.55 = 252.45, so the ramp stays within a byte.
    double scale[] = {255.0 / width, 255.0 / height};
    double offset[] = {0.0, 0.0};
    Image ramp = must(vips_linear(xy.get(), &out, scale, offset, 2, nullptr), out);
    // A constant third band makes the two ramps a three-band picture, which bmpOf relies on when
    // it steps three bytes a pixel.
    Image three = must(vips_bandjoin_const1(ramp.get(), &out, 128.0, nullptr), out);
    Image bytes = must(vips_cast_uchar(three.get(), &out, nullptr), out);
    Image rgb = must(
        vips_copy(bytes.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), out);
    if (format == picture::Format::Bmp) return bmpOf(rgb.get());

    void* buffer = nullptr;
    std::size_t size = 0;
    int rc = -1;
    switch (format) {
        case picture::Format::Gif:
            rc = vips_gifsave_buffer(rgb.get(), &buffer, &size, nullptr);
            break;
        case picture::Format::Png:
            rc = vips_pngsave_buffer(rgb.get(), &buffer, &size, nullptr);
            break;
        case picture::Format::Jpeg:
            rc = vips_jpegsave_buffer(rgb.get(), &buffer, &size, "Q", 85, nullptr);
            break;
        case picture::Format::Tiff:
            rc = vips_tiffsave_buffer(rgb.get(), &buffer, &size, nullptr);
            break;
        case picture::Format::Webp:
            rc = vips_webpsave_buffer(rgb.get(), &buffer, &size, nullptr);
            break;
        // Not reached, as Bmp has returned above; rc would stay -1 and lead to the throw below.
        case picture::Format::Bmp:
            break;
    }
    // Owned before rc is looked at, so the buffer is freed on the throwing path too.
    std::unique_ptr<void, decltype(&g_free)> owned(buffer, &g_free);
    VipsImage* none = nullptr;
    if (rc != 0) must(rc, none);
    return std::string(static_cast<const char*>(buffer), size);
}

std::string MakePngBomb(int width, int height) {
    std::string ihdr;
    put32be(ihdr, static_cast<std::uint32_t>(width));
    put32be(ihdr, static_cast<std::uint32_t>(height));
    ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // one-bit grey, no interlace

    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // Pixels are packed eight to a byte and rounded up: width 10 needs 2 bytes, plus 1 for the
    // filter. The same zero row is fed for every line.
    std::vector<Bytef> row(static_cast<std::size_t>((width + 7) / 8) + 1, 0);  // filter byte too
    std::string idat;
    std::vector<Bytef> chunk(1 << 16);
    // One pass more than there are rows: the last gives no input and only finishes the stream.
    for (int y = 0; y <= height; ++y) {
        bool last = y == height;
        z.next_in = row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output chunk may mean more is waiting, so deflate runs again until it leaves
        // room.
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    std::string out = "\x89PNG\r\n\x1a\n";
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IDAT", idat);
    pngChunk(out, "IEND", "");
    return out;
}

std::string MakeGifBomb(int width, int height) {
    std::string out = "GIF89a";
    put16(out, static_cast<unsigned>(width));
    put16(out, static_cast<unsigned>(height));
    out += std::string("\x80\x00\x00", 3);              // a two-colour table follows
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
    out += std::string("\x2C\x00\x00\x00\x00", 5);      // the image, at 0, 0
    put16(out, static_cast<unsigned>(width));
    put16(out, static_cast<unsigned>(height));
    out += '\0';
    // Codes are three bits wide, lowest bits first: 0x44 0x01 holds 4 (clear), 0 (the pixel), then
    // 5 (end) across the byte border.
    out += std::string("\x02\x02\x44\x01\x00", 5);  // one pixel: clear, 0, end
    out += ";";
    return out;
}

std::string MakeTextFile() {
    return "Plate,Rate\n1234ABC,150\n";
}

std::string MakeSvg() {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
           "height=\"100000\"><rect width=\"10\" height=\"10\"/></svg>\n";
}

}  // namespace velmora::test
