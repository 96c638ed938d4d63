#pragma once

// The loaded form of a template (internal to the report engine).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/report.h"

namespace velmora::report {

enum class BandKind {
    Title,
    PageHeader,
    ColumnHeader,
    Data,
    GroupHeader,
    GroupFooter,
    Summary,
    PageFooter,
    NoRows
};

struct Band {
    BandKind kind = BandKind::Data;
    double height = 0;  // points
    bool stretch = false;
    int line = 0;
    std::vector<std::unique_ptr<View>> objects;
};

struct Group {
    int key = -1;  // expression index
    int line = 0;
    std::unique_ptr<Band> header, footer;
};

enum class VarType { Any, Text, Integer, Money, Date, Time };

struct VariableDecl {
    std::string name;
    VarType type = VarType::Any;
    std::optional<std::string> defaultText;
    int line = 0;
};

struct Template {
    std::string name;                      // the file, for messages
    double pageWidth = 0, pageHeight = 0;  // points
    double marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    bool rightToLeft = false;
    std::string font = "DejaVu Sans 10";
    std::string title;

    std::vector<Expr> exprs;
    std::vector<VariableDecl> variables;

    std::unique_ptr<Band> title_band, pageHeader, columnHeader, data, summary, pageFooter;
    // Printed in place of the rows when there are none.
    std::unique_ptr<Band> noRows;
    std::string dataSource;     // the data band's source
    std::vector<Group> groups;  // outermost first

    double contentWidth() const { return pageWidth - marginLeft - marginRight; }
    double contentBottom() const { return pageHeight - marginBottom; }
};

// Throws ReportError.
std::shared_ptr<const Template> ParseTemplate(std::string_view xml, const std::string& name,
                                              const std::filesystem::path& includeFolder);

// Built-in objects.
std::unique_ptr<View> MakeTextView(ObjectAttributes& a, std::string content,
                                   std::vector<Expr>& exprs, const std::string& defaultFont);
std::unique_ptr<View> MakeBoxView(ObjectAttributes& a);
// A fixed text centred in `rect`, in the template's font.
std::unique_ptr<View> MakeNoteView(std::string text, Rect rect, const std::string& font);
std::unique_ptr<View> MakePictureView(ObjectAttributes& a, const std::string& defaultFont);

// Lines keep their own geometry: two end points.
class LineView : public View {
  public:
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0.2 * kPointsPerMm;
    Colour colour;
    void draw(DrawContext& ctx, const Rect& box) const override;
};

bool ParseColour(std::string_view text, Colour& out);

}  // namespace velmora::report
