#pragma once

// Reading PDFs back in tests with the poppler and zbar command-line tools.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// Output of a command (stdout); the exit code in `status` when given, else a failure
// throws. `quiet` drops what the command writes to stderr.
std::string RunCommand(const std::vector<std::string>& argv, int* status = nullptr,
                       bool quiet = false);

// The text of a PDF as pdftotext reads it, pages separated by form feeds.
std::string PdfText(const std::filesystem::path& pdf, bool keepLayout = false);
// Text of one page (1-based).
std::string PdfPageText(const std::filesystem::path& pdf, int page);
int PdfPageCount(const std::filesystem::path& pdf);
// Names of the fonts used and whether each is embedded ("name:yes").
std::vector<std::string> PdfFonts(const std::filesystem::path& pdf);

// A page as a grey-scale image.
struct GreyImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // row by row, 0 black .. 255 white
    unsigned char at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};
GreyImage RasterPage(const std::filesystem::path& pdf, int page, int dpi);

// Texts of every QR code zbarimg finds on a page rendered at `dpi`.
std::vector<std::string> DecodeQrCodes(const std::filesystem::path& pdf, int page, int dpi = 150);

// Drops the direction marks (U+202A..U+202E) pdftotext puts around right-to-left runs.
std::string WithoutDirectionMarks(std::string text);

}  // namespace velmora::test
