#pragma once

// The QR-code object of report templates: <qrcode x=".." y=".." text=".." field="db.Col"
// pixel-size="3" margin="4"/>. The code is drawn as vector squares and sizes itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/report.h"

namespace velmora::reports {

// Error-correction levels L, M, Q and H of the QR code standard, in that order.
enum class TErrorCorretion { QualityLow, QualityMedium, QualityStandard, QualityHigh };

class TQRcodeParams {
  public:
    std::int32_t PixelSize = 3;  // pixels per module
    std::int32_t Margin = 4;     // quiet zone, in modules
};

// A code as a picture: `Modules` squares a side, a quiet zone of `Margin` modules around
// them, each module `PixelSize` pixels wide.
struct QRBitmap {
    int Modules = 0;
    int Margin = 0;
    int PixelSize = 0;
    std::vector<std::uint8_t> Dark;  // Modules * Modules, row by row

    int Width() const { return (Modules + 2 * Margin) * PixelSize; }
    int Height() const { return Width(); }
    bool IsDark(int column, int row) const {
        return Dark[static_cast<std::size_t>(row) * static_cast<std::size_t>(Modules) +
                    static_cast<std::size_t>(column)] != 0;
    }
};

class TQRCode {
  public:
    // Throws std::invalid_argument for an empty text and std::length_error for a text
    // longer than a QR code holds at that level.
    static QRBitmap GetBitmapImage(const std::string& Text, int Margin, int PixelSize,
                                   TErrorCorretion Level);
};

class TfrxQRcode : public report::View {
  public:
    static constexpr const char* Description = "QR code";
    static constexpr const char* SampleText = "https://www.example.com/";
    // Pixels are screen pixels of 1/96 inch, as the template's sizes were drawn.
    static constexpr double kPointsPerPixel = 72.0 / 96.0;

    std::string Text = SampleText;
    TQRcodeParams CodeParams;
    std::optional<int> DataField;  // when bound, the text comes from this field, row by row

    void draw(report::DrawContext& ctx, const report::Rect& box) const override;
    // The text printed for the current row.
    std::string CurrentText(report::DrawContext& ctx) const;
};

// Adds <qrcode> to the objects templates may hold; call at start-up, before any template
// loads. The unregister call undoes it at shutdown.
void RegisterQRcodeObject();
void UnregisterQRcodeObject();

}  // namespace velmora::reports
