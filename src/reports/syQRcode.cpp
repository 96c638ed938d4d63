/*
 * Turns text into a QR code with libqrencode and paints it through cairo as an object of report
 * templates. The registered factory fills a TfrxQRcode from the template's attributes; at print
 * time draw takes the current text, has TQRCode::GetBitmapImage make the grid of modules, and
 * fills the dark ones as vector shapes. No pixel image is made: the pixel size only sets the
 * scale.
 */
#include "reports/syQRcode.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace velmora::reports {

namespace {

constexpr const char* kElement = "qrcode";

// The return after the switch serves a value outside the four levels, which gets the lowest one.
QRecLevel toLevel(TErrorCorretion level) {
    switch (level) {
        case TErrorCorretion::QualityLow:
            return QR_ECLEVEL_L;
        case TErrorCorretion::QualityMedium:
            return QR_ECLEVEL_M;
        case TErrorCorretion::QualityStandard:
            return QR_ECLEVEL_Q;
        case TErrorCorretion::QualityHigh:
            return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_L;
}

struct CodeDeleter {
    void operator()(QRcode* c) const { QRcode_free(c); }
};

}  // namespace

QRBitmap TQRCode::GetBitmapImage(const std::string& Text, int Margin, int PixelSize,
                                 TErrorCorretion Level) {
    if (Text.empty()) throw std::invalid_argument("no text to encode");
    // The encoder reads a C string and would stop at the first NUL, giving a code that holds only
    // part of the text.
    if (Text.find('\0') != std::string::npos)
        throw std::invalid_argument("the text holds a NUL character");
    // Cleared first, so that an ERANGE left by some earlier call is not taken for a text that is
    // too long.
    errno = 0;
    // Bytes as they are (UTF-8); case kept.
    std::unique_ptr<QRcode, CodeDeleter> code(
        QRcode_encodeString(Text.c_str(), 0, toLevel(Level), QR_MODE_8, 1));
    if (!code) {
        if (errno == ERANGE) throw std::length_error("the text is too long for a QR code");
        throw std::runtime_error("the QR code could not be made");
    }
    QRBitmap b;
    b.Modules = code->width;
    b.Margin = std::max(0, Margin);
    b.PixelSize = std::max(1, PixelSize);
    b.Dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // Only the lowest bit of a module's byte tells dark from light; the other bits carry the
    // encoder's own marks.
    for (std::size_t i = 0; i < b.Dark.size(); ++i) b.Dark[i] = code->data[i] & 1;
    return b;
}

std::string TfrxQRcode::CurrentText(report::DrawContext& ctx) const {
    // A bound field wins even when its value is empty: the fixed text does not step in, and draw
    // then leaves the row without a code.
    if (DataField) return ctx.value(*DataField).asText();
    return Text;
}

void TfrxQRcode::draw(report::DrawContext& ctx, const report::Rect& box) const {
    std::string text = CurrentText(ctx);
    if (text.empty()) return;
    QRBitmap bmp;
    try {
        bmp = TQRCode::GetBitmapImage(text, CodeParams.Margin, CodeParams.PixelSize,
                                      TErrorCorretion::QualityLow);
    } catch (const std::exception& e) {
        // The size is in bytes, which for UTF-8 can exceed the number of letters: an Arabic letter
        // counts as two.
        ctx.fail(line, std::string("QR code: ") + e.what() + " (" + std::to_string(text.size()) +
                           " bytes)");
    }
    // The object takes the code's size, anchored at its start corner.
    const double module = bmp.PixelSize * kPointsPerPixel;
    // For 21 modules, margin 4 and pixel size 3 the width is (21 + 8) * 3 = 87 pixels, or 65.25
    // points, with modules of 2.25 points. The box's own size does not scale the code; its width
    // only places the right edge in right-to-left reports.
    const double size = bmp.Width() * kPointsPerPixel;
    const double x0 = (ctx.rightToLeft() ? box.x + box.w - size : box.x) + bmp.Margin * module;
    const double y0 = box.y + bmp.Margin * module;

    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // One path of horizontal runs: no seams between neighbouring squares.
    for (int row = 0; row < bmp.Modules; ++row) {
        // The body moves `col` itself: by one over a light module, or past a whole dark run. Dark
        // columns 0 to 6 end with start 0 and col 7, one rectangle seven modules wide.
        for (int col = 0; col < bmp.Modules;) {
            if (!bmp.IsDark(col, row)) {
                ++col;
                continue;
            }
            int start = col;
            while (col < bmp.Modules && bmp.IsDark(col, row)) ++col;
            cairo_rectangle(cr, x0 + start * module, y0 + row * module, (col - start) * module,
                            module);
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

void RegisterQRcodeObject() {
    report::RegisterObjectClass(kElement,
                                [](report::ObjectAttributes& a) -> std::unique_ptr<report::View> {
                                    auto q = std::make_unique<TfrxQRcode>();
                                    // An attribute that is absent leaves the member's default, so
                                    // an object without text or field prints the sample text.
                                    if (auto t = a.string("text")) q->Text = *t;
                                    q->DataField = a.expression("field");
                                    if (auto p = a.integer("pixel-size")) {
                                        if (*p < 1 || *p > 100)
                                            a.fail("pixel-size must lie between 1 and 100");
                                        q->CodeParams.PixelSize = *p;
                                    }
                                    if (auto m = a.integer("margin")) {
                                        if (*m < 0 || *m > 100)
                                            a.fail("margin must lie between 0 and 100");
                                        q->CodeParams.Margin = *m;
                                    }
                                    return q;
                                });
}

void UnregisterQRcodeObject() {
    report::UnregisterObjectClass(kElement);
}

}  // namespace velmora::reports
