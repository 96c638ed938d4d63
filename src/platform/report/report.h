#pragma once

// Report templates filled from a data set and written as PDF. The template format is
// described in docs/report-templates.md. Text is shaped and ordered by pango (HarfBuzz and
// FriBidi), drawn on a cairo PDF surface with the fonts embedded.
//
// A Report belongs to one caller at a time; different Reports may be prepared and exported
// on different threads at once. Loaded templates are never changed afterwards.

#include <cairo.h>
#include <pango/pango.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/report/expression.h"

namespace velmora::report {

// Any fault of a template or of filling it. The message names the template (and the line
// of the template where it applies).
class ReportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr double kPointsPerMm = 72.0 / 25.4;

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;  // points
};

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

class DrawContext;

// An object on a band. Geometry is in points relative to the band; `rect.x` runs from
// the band's start edge, which is the right edge in a right-to-left template.
class View {
  public:
    virtual ~View() = default;

    struct Frame {
        bool left = false, top = false, right = false, bottom = false;
        double width = 0.2 * kPointsPerMm;
        Colour colour;
        bool any() const { return left || top || right || bottom; }
    };

    Rect rect;
    int line = 0;  // template line, for messages
    Frame frame;
    std::optional<Colour> background;

    // Height the object needs for the current row; a stretching band grows to fit.
    virtual double neededHeight(DrawContext&) const { return rect.h; }
    // Where, at or above `at` (from the object's top, `height` tall), the object may be cut
    // when its band continues on the next page. 0 moves the whole object on.
    virtual double breakBefore(DrawContext&, double /*height*/, double at) const { return at; }
    // Draws the content into `box` (page coordinates, already placed for the direction).
    // Background and frame are drawn by the engine around this call.
    virtual void draw(DrawContext& ctx, const Rect& box) const = 0;
};

// What drawing and measuring objects may use.
class DrawContext {
  public:
    virtual ~DrawContext() = default;
    // Null while a band is only being measured.
    virtual cairo_t* cairo() const = 0;
    virtual PangoContext* pango() const = 0;
    virtual bool rightToLeft() const = 0;
    // The text with its fields replaced; values are inserted as plain text.
    virtual std::string evaluate(const TextTemplate& text) const = 0;
    // The raw value of one expression of the template.
    virtual db::Value value(int expr) const = 0;
    // A picture file resolved inside the folders the report was given, or nullopt.
    virtual std::optional<std::filesystem::path> resolvePicture(const std::string& name,
                                                                bool fromField) const = 0;
    [[noreturn]] virtual void fail(int line, const std::string& what) const = 0;
};

// Attributes of one object element while its template loads. Every getter marks its
// attribute as used; an attribute left unused is refused as unknown.
class ObjectAttributes {
  public:
    virtual ~ObjectAttributes() = default;
    virtual int line() const = 0;
    virtual std::optional<std::string> string(const char* name) = 0;
    virtual std::optional<double> mm(const char* name) = 0;  // in points
    virtual std::optional<int> integer(const char* name) = 0;
    virtual std::optional<bool> flag(const char* name) = 0;
    // A text with fields; its expressions join the template.
    virtual std::optional<TextTemplate> textTemplate(const char* name) = 0;
    // One bare expression ("db.Column"); returns its index for DrawContext::value.
    virtual std::optional<int> expression(const char* name) = 0;
    [[noreturn]] virtual void fail(const std::string& what) const = 0;
};

// Further object kinds, by element name. Register at start-up, before templates load.
// The engine reads x, y, w, h, bg and the border attributes of every such object itself.
using ObjectFactory = std::function<std::unique_ptr<View>(ObjectAttributes&)>;
void RegisterObjectClass(const std::string& element, ObjectFactory factory);
void UnregisterObjectClass(const std::string& element);

struct Template;

class Report {
  public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Throws ReportError naming the file. Includes are read from the file's folder.
    void loadFromFile(const std::filesystem::path& file);
    void loadFromString(std::string_view xml, const std::string& name,
                        const std::filesystem::path& includeFolder);
    bool loaded() const { return tpl_ != nullptr; }
    const std::string& templateName() const;

    // Values the template reads by name (ignoring case). A variable the template declares
    // with a type takes the value in that type.
    void setVariable(const std::string& name, db::Value value);
    const std::map<std::string, db::Value>& variables() const { return variables_; }

    void clearDataSets();
    void addDataSet(const std::string& name, std::shared_ptr<const db::Result> data);

    // Where pictures come from: `file` pictures relative to `files`, pictures named by a
    // field relative to `documents`. Neither can reach outside its folder.
    void setPictureFolders(std::filesystem::path files, std::filesystem::path documents);

    // Lays the bands out on pages. Throws ReportError.
    void prepare();
    bool prepared() const { return prepared_; }
    int pageCount() const;
    // Writes the prepared report; the file appears complete or not at all.
    void exportPdf(const std::filesystem::path& file) const;

    struct Placement;
    struct Page;

  private:
    std::shared_ptr<const Template> tpl_;
    std::map<std::string, db::Value> variables_;                         // key: lower-case name
    std::map<std::string, std::shared_ptr<const db::Result>> dataSets_;  // key: lower case
    std::filesystem::path filesFolder_, documentsFolder_;
    std::vector<Page> pages_;
    bool prepared_ = false;
};

// The file in `folder` whose name equals `name` ignoring ASCII case: the exact name when it
// exists, otherwise the first match in name order. Nullopt when none.
std::optional<std::filesystem::path> FindFileIgnoringCase(const std::filesystem::path& folder,
                                                          const std::string& name);

}  // namespace velmora::report
