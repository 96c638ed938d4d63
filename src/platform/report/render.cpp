// Laying a template out on pages and drawing it into a PDF.

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <functional>

#include "platform/report/render_internal.h"
#include "platform/report/template.h"
#include "platform/text/utf8.h"

namespace velmora::report {

// One band, or one slice of it, at a fixed place on a page. `y` counts from the top of the page,
// while `sliceTop` and `boxes` count from the top of the band. `band` points into the loaded
// template without owning it, so placements must not outlive that template.
struct Report::Placement {
    const Band* band = nullptr;
    double y = 0;
    double height = 0;
    int row = -1;  // -1 on page bands: the page's first (header) or last (footer) row
    // Half-open: 3 and 7 mean rows 3, 4, 5 and 6.
    int scopeBegin = 0, scopeEnd = 0;  // rows that aggregates run over
    // A band continued over pages is placed once per page: the part from `sliceTop` down.
    double sliceTop = 0, fullHeight = 0;
    // Where its objects lie once grown texts pushed what is below them; null: where the
    // template puts them.
    std::shared_ptr<const std::vector<Rect>> boxes;
};

struct Report::Page {
    std::vector<Placement> bands;
    // Set from data bands only; both stay -1 on a page without a data row, such as one filled by
    // the title.
    int firstRow = -1, lastRow = -1;
};

namespace {

std::string lower(std::string s) {
    return text::ToLowerAscii(s);
}

struct PangoContextDeleter {
    void operator()(PangoContext* c) const { g_object_unref(c); }
};

// A pango context on this thread's font map: pango keeps one font map per thread, which
// makes concurrent reports on different threads safe.
std::unique_ptr<PangoContext, PangoContextDeleter> newPangoContext(bool rtl) {
    // The font map belongs to pango and must not be released here; the context created from it is
    // ours.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    std::unique_ptr<PangoContext, PangoContextDeleter> ctx(pango_font_map_create_context(map));
    pango_cairo_context_set_resolution(ctx.get(), 72);  // one unit is one point
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting fits glyphs to a pixel grid. With it off, text measured in prepare has the same
    // widths when it is drawn into the PDF.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx.get(), options);
    cairo_font_options_destroy(options);
    // Rounded glyph positions open gaps inside joined Arabic words, which text
    // extraction then reads as spaces.
    pango_context_set_round_glyph_positions(ctx.get(), FALSE);
    pango_context_set_base_dir(ctx.get(), rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_context_set_language(ctx.get(), pango_language_from_string(rtl ? "ar" : "en"));
    return ctx;
}

// A path inside `root`, each part matched ignoring case; legacy names may use '\'.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root,
                                                   std::string name) {
    if (root.empty() || name.empty()) return std::nullopt;
    for (auto& c : name) {
        if (c == '\\') c = '/';
    }
    std::filesystem::path rel(name);
    if (rel.is_absolute()) return std::nullopt;
    std::filesystem::path at = root;
    std::vector<std::string> parts;
    // The whole name is checked before the disk is touched: one ".." anywhere refuses it, while
    // "." and empty parts are dropped, so "Logos\.\a.png" becomes "Logos" and "a.png".
    for (const auto& p : rel) {
        auto s = p.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") return std::nullopt;
        parts.push_back(s);
    }
    if (parts.empty()) return std::nullopt;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::error_code ec;
        auto exact = at / parts[i];
        bool last = i + 1 == parts.size();
        // The exact spelling wins and saves a folder scan. Inner parts have to be folders and the
        // last one a regular file.
        if (last ? std::filesystem::is_regular_file(exact, ec)
                 : std::filesystem::is_directory(exact, ec)) {
            at = exact;
            continue;
        }
        // Several entries may differ only in case. The smallest name in byte order is taken, so
        // the choice does not depend on the order in which the folder lists them: "LOGO.png" wins
        // over "Logo.png".
        std::optional<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(at, ec)) {
            auto n = e.path().filename().string();
            if (g_ascii_strcasecmp(n.c_str(), parts[i].c_str()) != 0) continue;
            bool ok = last ? e.is_regular_file(ec) : e.is_directory(ec);
            if (ok && (!found || n < found->filename().string())) found = e.path();
        }
        if (!found) return std::nullopt;
        at = *found;
    }
    return at;
}

// Everything an expression can read while one band is laid out or drawn.
class RenderState : public RenderContextBase {
  public:
    // Resolves every expression of the template up front, so that an unknown data set, column or
    // variable is reported before anything is laid out or drawn. The template is kept by reference
    // and the data sets by plain pointer, so both must outlive this object.
    RenderState(const Template& t, const std::map<std::string, db::Value>& variables,
                const std::map<std::string, std::shared_ptr<const db::Result>>& dataSets,
                std::filesystem::path files, std::filesystem::path documents)
        : t_(t), files_(std::move(files)), documents_(std::move(documents)) {
        pango_ = newPangoContext(t.rightToLeft);
        auto dataSet = [&](const std::string& name) -> const db::Result* {
            auto it = dataSets.find(lower(name));
            return it == dataSets.end() ? nullptr : it->second.get();
        };
        if (t.data) {
            // The master data set is the one the data band runs over, row by row. Without a data
            // band it stays null and rowCount() gives 0.
            master_ = dataSet(t.dataSource);
            if (!master_)
                fail(t.data->line,
                     "the data set \"" + t.dataSource + "\" was not given to the report");
        }
        resolved_.resize(t.exprs.size());
        for (std::size_t i = 0; i < t.exprs.size(); ++i) {
            const Expr& e = t.exprs[i];
            Resolved& r = resolved_[i];
            if (e.kind == Expr::Kind::Field || e.kind == Expr::Kind::Sum) {
                r.data = dataSet(e.source);
                if (!r.data) fail(e.line, "{" + e.text + "}: no data set \"" + e.source + "\"");
                r.column = r.data->columnIndex(e.name);
                if (r.column < 0) {
                    fail(e.line, "{" + e.text + "}: the data set \"" + e.source +
                                     "\" has no column " + e.name);
                }
                // Compared by object, not by name: a result registered under two names follows the
                // current row under both.
                r.master = r.data == master_;
            } else if (e.kind == Expr::Kind::Variable) {
                resolveVariable(e, r, variables);
            }
        }
    }

    // ---- DrawContext ----
    cairo_t* cairo() const override { return cr_; }
    PangoContext* pango() const override { return pango_.get(); }
    bool rightToLeft() const override { return t_.rightToLeft; }

    std::string evaluate(const TextTemplate& text) const override {
        std::string out;
        for (const auto& part : text.parts) {
            if (auto* s = std::get_if<std::string>(&part)) {
                out += *s;
                continue;
            }
            int i = std::get<int>(part);
            const Expr& e = t_.exprs[static_cast<std::size_t>(i)];
            db::Value v = value(i);
            Format f = e.format;
            // A format written in the expression wins; the one derived from a variable's declared
            // type only fills the gap.
            if (f.kind == FormatKind::Default)
                f.kind = resolved_[static_cast<std::size_t>(i)].defaultFormat;
            try {
                out += formatValue(v, f);
            } catch (const std::exception& ex) {
                fail(e.line, "{" + e.text + "}: the value \"" + v.asText() +
                                 "\" cannot be shown: " + ex.what());
            }
        }
        return out;
    }

    db::Value value(int index) const override {
        const Expr& e = t_.exprs.at(static_cast<std::size_t>(index));
        const Resolved& r = resolved_[static_cast<std::size_t>(index)];
        switch (e.kind) {
            case Expr::Kind::Field: {
                // Fields of the master follow the current row; those of any other data set read
                // its first row. No current row, or a row past the end, gives a null value instead
                // of an error.
                std::size_t row = r.master ? static_cast<std::size_t>(std::max(row_, 0)) : 0;
                if (row_ < 0 && r.master) return {};
                if (row >= r.data->rows.size()) return {};
                return r.data->rows[row][static_cast<std::size_t>(r.column)];
            }
            case Expr::Kind::Variable:
                return r.variable;
            case Expr::Kind::Page:
                return db::Value(static_cast<long long>(page_));
            case Expr::Kind::TotalPages:
                return db::Value(static_cast<long long>(totalPages_));
            case Expr::Kind::Count:
                // The number of rows in the scope set by setScope: a group over rows 3 to 6 has
                // the scope 3, 7 and counts 4.
                return db::Value(static_cast<long long>(std::max(0, scopeEnd_ - scopeBegin_)));
            case Expr::Kind::Sum:
                return sum(e, r);
        }
        return {};
    }

    // A name that comes from a data field is looked up among the documents, one written in the
    // template among the report's files.
    std::optional<std::filesystem::path> resolvePicture(const std::string& name,
                                                        bool fromField) const override {
        return resolveInside(fromField ? documents_ : files_, name);
    }

    [[noreturn]] void fail(int line, const std::string& what) const override { raise(line, what); }
    [[noreturn]] void raise(int line, const std::string& what) const {
        throw ReportError("Report template " + t_.name + ": line " + std::to_string(line) + ": " +
                          what);
    }

    const DecodedPicture& picture(const std::string& file, const db::Bytes* bytes,
                                  const Rect& box) const override {
        // Enough pixels for 200 dpi at the printed size.
        int w = static_cast<int>(std::ceil(box.w / 72.0 * 200)),
            h = static_cast<int>(std::ceil(box.h / 72.0 * 200));
        // The pixel size is part of the key, because the same picture printed at another size is
        // decoded again. A box of 72 x 36 points gives "200x100", followed by the path, or for
        // bytes, which have no name, by their hash and length.
        std::string key = std::to_string(w);
        key.append("x").append(std::to_string(h));
        if (bytes) {
            std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            key.append(":b").append(std::to_string(std::hash<std::string_view>{}(data)));
            key.append("/").append(std::to_string(bytes->size()));
        } else {
            key.append(":f").append(file);
        }
        // Failures are cached too, so a bad picture repeated on many rows is tried once per size.
        // The returned reference stays valid while more pictures are added, since std::map does
        // not move its elements.
        auto it = pictures_.find(key);
        if (it == pictures_.end())
            it = pictures_.emplace(key, DecodePicture(file, bytes, w, h)).first;
        return it->second;
    }

    // ---- state for the band being handled ----
    void setScope(int row, int begin, int end) {
        // Everything evaluated afterwards reads these three, so they have to be set before a band
        // is measured, cut or drawn.
        row_ = row;
        scopeBegin_ = begin;
        scopeEnd_ = end;
    }
    void setPage(int page, int total) {
        page_ = page;
        totalPages_ = total;
    }
    void setCairo(cairo_t* cr) { cr_ = cr; }
    const db::Result* master() const { return master_; }
    std::size_t rowCount() const { return master_ ? master_->rows.size() : 0; }

  private:
    // What the constructor found for one expression; resolved_ runs parallel to the template's
    // exprs and is read by the same index.
    struct Resolved {
        const db::Result* data = nullptr;
        int column = -1;
        bool master = false;
        db::Value variable;
        FormatKind defaultFormat = FormatKind::Default;
    };

    // Looks for a declaration and for a value set by the caller; one of the two is enough. If a
    // name is declared twice, ignoring case, the later declaration counts, as the loop does not
    // stop at the first.
    void resolveVariable(const Expr& e, Resolved& r,
                         const std::map<std::string, db::Value>& variables) {
        const VariableDecl* decl = nullptr;
        for (const auto& d : t_.variables) {
            if (lower(d.name) == lower(e.name)) decl = &d;
        }
        auto set = variables.find(lower(e.name));
        if (!decl && set == variables.end()) {
            fail(e.line,
                 "{" + e.text + "}: the variable " + e.name + " is neither declared nor set");
        }
        // A value set by the caller beats the declared default, even when it is null. Defaults are
        // text and get their type in the switch below.
        db::Value v = set != variables.end()
                          ? set->second
                          : (decl->defaultText ? db::Value(*decl->defaultText) : db::Value());
        VarType type = decl ? decl->type : VarType::Any;
        try {
            // Dates and times are held as integers here; only defaultFormat, set further down,
            // makes them print as such. Null stays null for the number types. An undeclared
            // variable is Any and keeps its value as it was set.
            switch (type) {
                case VarType::Any:
                case VarType::Text:
                    r.variable = type == VarType::Text ? db::Value(v.asText()) : v;
                    break;
                case VarType::Integer:
                case VarType::Date:
                case VarType::Time:
                    r.variable =
                        v.isNull() ? db::Value() : db::Value(static_cast<long long>(v.asInt()));
                    break;
                case VarType::Money:
                    r.variable = v.isNull() ? db::Value() : db::Value(v.asMoney());
                    break;
            }
        } catch (const std::exception& ex) {
            fail(decl ? decl->line : e.line, "the variable " + e.name + " holds \"" + v.asText() +
                                                 "\", not a value of its type: " + ex.what());
        }
        if (type == VarType::Date)
            r.defaultFormat = FormatKind::Date;
        else if (type == VarType::Time)
            r.defaultFormat = FormatKind::Time;
        else if (type == VarType::Money)
            r.defaultFormat = FormatKind::Money;
    }

    // Money adds exactly; whole numbers stay whole until a money value joins them.
    db::Value sum(const Expr& e, const Resolved& r) const {
        // Only the master follows the scope; a sum over another data set takes in all its rows,
        // wherever it is printed.
        int begin = r.master ? scopeBegin_ : 0;
        int end = r.master ? scopeEnd_ : static_cast<int>(r.data->rows.size());
        std::int64_t whole = 0;
        db::Money money;
        bool anyMoney = false;
        try {
            for (int i = std::max(begin, 0); i < end && i < static_cast<int>(r.data->rows.size());
                 ++i) {
                const db::Value& v =
                    r.data->rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(r.column)];
                switch (v.type()) {
                    case db::ValueType::Null:
                        break;
                    case db::ValueType::Integer:
                        // Stops with an error that names the expression rather than printing a
                        // wrapped total.
                        if (__builtin_add_overflow(whole, v.getInt(), &whole))
                            throw std::overflow_error("sum too large");
                        break;
                    default:
                        money += v.asMoney();
                        anyMoney = true;
                }
            }
            // Integers 2 and 3 give the integer 5; adding a money value of 1.50 makes it the money
            // value 6.50. No rows, or only nulls, give the integer 0.
            if (!anyMoney) return db::Value(static_cast<long long>(whole));
            return db::Value(money + db::Money::fromInt(whole));
        } catch (const std::exception& ex) {
            raise(e.line, "{" + e.text + "}: " + ex.what());
        }
    }

    const Template& t_;
    std::filesystem::path files_, documents_;
    std::unique_ptr<PangoContext, PangoContextDeleter> pango_;
    const db::Result* master_ = nullptr;
    std::vector<Resolved> resolved_;
    cairo_t* cr_ = nullptr;
    // row_ is -1 while no row is current, and fields of the master then read as null.
    int row_ = -1, scopeBegin_ = 0, scopeEnd_ = 0, page_ = 1, totalPages_ = 1;
    mutable std::map<std::string, DecodedPicture> pictures_;
};

// The outcome of measuring a band. `boxes` has one entry per object, in the order of band.objects,
// with y counted from the top of the band.
struct BandLayout {
    double height = 0;
    std::vector<Rect> boxes;  // empty: nothing moved
};

// An object that grows pushes down every object that starts at or below its bottom edge,
// across the whole band, so that the rows of a form stay level; an object that holds a
// grown one (a frame, a vertical line) grows with it, and objects on the band's bottom edge
// follow the band.
BandLayout layoutBand(const Band& band, RenderState& state) {
    BandLayout out;
    out.height = band.height;
    // A band that may not stretch keeps its template height, and its texts are not measured at
    // all.
    if (!band.stretch) return out;
    const std::size_t n = band.objects.size();
    std::vector<double> grown(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const View& o = *band.objects[i];
        // Objects can only grow: one that needs less than its template height keeps that height.
        grown[i] = std::max(0.0, o.neededHeight(state) - o.rect.h);
        any = any || grown[i] > 0.01;
    }
    if (!any) return out;
    constexpr double eps = 0.01;
    auto top = [&](std::size_t i) { return band.objects[i]->rect.y; };
    auto bottom = [&](std::size_t i) { return top(i) + band.objects[i]->rect.h; };
    // The second test demands that j starts higher than i. Without it two flat lines at the same
    // height would each lie above the other and push each other down on every pass.
    auto above = [&](std::size_t j, std::size_t i) {
        return bottom(j) <= top(i) + eps && top(j) < top(i) - eps;
    };
    // Looks at vertical extent only, so an object beside a taller one counts as inside it. A flat
    // line on the lower edge of i is below i, not inside it, and so moves instead of stretching i.
    auto inside = [&](std::size_t j, std::size_t i) {
        return j != i && top(j) >= top(i) - eps && bottom(j) <= bottom(i) + eps && !above(j, i) &&
               !above(i, j);
    };
    // shift: how far an object moves down; drop: how far its bottom edge moves.
    std::vector<double> shift(n, 0), drop(grown);
    // Repeats until nothing moves, as a push may have to travel through several objects; values
    // only rise, and n + 1 passes are the bound. Take A at 0-10 growing by 5, B at 10-20 and a
    // frame C at 0-20. B gets shift 5 and drop 5, C gets shift 0 and drop 5, and the next pass
    // changes nothing.
    for (std::size_t pass = 0; pass <= n; ++pass) {
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (above(j, i)) s = std::max(s, drop[j]);
            }
            double d = s + grown[i];
            for (std::size_t j = 0; j < n; ++j) {
                if (inside(j, i)) d = std::max(d, drop[j]);
            }
            if (s > shift[i] + 1e-9 || d > drop[i] + 1e-9) {
                shift[i] = std::max(s, shift[i]);
                drop[i] = std::max(d, drop[i]);
                changed = true;
            }
        }
        if (!changed) break;
    }
    out.boxes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Rect r = band.objects[i]->rect;
        // In the example above A becomes 0-15, B 15-25 and C 0-25, so a band 20 high ends up 25
        // high.
        r.y += shift[i];
        r.h += drop[i] - shift[i];
        out.boxes[i] = r;
        out.height = std::max(out.height, r.y + r.h);
    }
    // Needs the final band height, hence a second loop. In a band 20 high, an object at 5-20 is
    // not pushed by a text at 0-10 that grows to 0-25, but it still has to reach the new bottom
    // edge, so its height goes from 15 to 20.
    for (std::size_t i = 0; i < n; ++i) {
        if (bottom(i) >= band.height - eps) {
            Rect& r = out.boxes[i];
            r.h = std::max(r.h, out.height - (band.height - bottom(i)) - r.y);
        }
    }
    return out;
}

// The lowest place at or above `limit` where the band may be cut without cutting a line
// of text in two; `from` when nothing fits above `limit`.
double cleanCut(const Band& band, const BandLayout& layout, RenderState& state, double from,
                double limit) {
    // All positions are measured from the top of the band. Moving the cut up to spare one object
    // may bring it into the middle of another's line, so the objects are asked again until the cut
    // holds still, for at most 8 passes.
    double cut = limit;
    for (int pass = 0; pass < 8; ++pass) {
        double before = cut;
        for (std::size_t i = 0; i < band.objects.size(); ++i) {
            const View& o = *band.objects[i];
            const Rect& r = layout.boxes.empty() ? o.rect : layout.boxes[i];
            // Only objects that the cut crosses are asked. With an object at 100 and the cut at
            // 150, breakBefore is asked about 50; if it answers 48, the cut moves to 148.
            if (r.y < cut - 0.01 && r.y + r.h > cut + 0.01)
                cut = std::min(cut, r.y + o.breakBefore(state, r.h, cut - r.y));
        }
        if (cut >= before - 1e-9) break;
    }
    // Returning `from` tells placeFlowing that this cut would make no progress.
    return cut <= from + 0.01 ? from : cut;
}

void fillRect(cairo_t* cr, const Rect& r, const Colour& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
}

// Square caps run half a line width past each end, so two edges that meet fill their corner. Save
// and restore keep the cap and width away from later drawing.
void drawFrame(cairo_t* cr, const Rect& r, const View::Frame& f) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, f.colour.r, f.colour.g, f.colour.b, f.colour.a);
    cairo_set_line_width(cr, f.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    auto edge = [&](double x1, double y1, double x2, double y2) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    };
    double l = r.x, t = r.y, rr = r.x + r.w, b = r.y + r.h;
    if (f.top) edge(l, t, rr, t);
    if (f.bottom) edge(l, b, rr, b);
    if (f.left) edge(l, t, l, b);
    if (f.right) edge(rr, t, rr, b);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

std::string PlainText(std::string text) {
    // Zero bytes go first: g_utf8_validate rejects them when it is given a length, even in text
    // that is otherwise valid.
    if (text.find('\0') != std::string::npos) std::erase(text, '\0');
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

Report::Report() = default;
Report::~Report() = default;

void Report::loadFromFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw ReportError("Report template " + file.string() + " not found");
    std::string xml;
    {
        auto size = std::filesystem::file_size(file, ec);
        if (ec || size > 4 * 1024 * 1024)
            throw ReportError("Report template " + file.string() + " cannot be read");
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) throw ReportError("Report template " + file.string() + " cannot be read");
        xml.resize(size);
        auto got = std::fread(xml.data(), 1, size, f);
        std::fclose(f);
        // Fewer bytes may arrive than the size promised; the unread tail would otherwise reach the
        // parser as zeros.
        xml.resize(got);
    }
    loadFromString(xml, file.string(), file.parent_path());
}

void Report::loadFromString(std::string_view xml, const std::string& name,
                            const std::filesystem::path& includeFolder) {
    // Parsed into a local first: if ParseTemplate throws, the earlier template and its prepared
    // pages stay usable.
    auto t = ParseTemplate(xml, name, includeFolder);
    tpl_ = std::move(t);
    // The old placements point at bands of the template just replaced.
    pages_.clear();
    prepared_ = false;
}

const std::string& Report::templateName() const {
    static const std::string none;
    return tpl_ ? tpl_->name : none;
}

void Report::setVariable(const std::string& name, db::Value value) {
    // Stored in lower case because RenderState looks names up that way; setting a name again
    // replaces its value.
    variables_[lower(name)] = std::move(value);
}

void Report::clearDataSets() {
    dataSets_.clear();
    prepared_ = false;
}

void Report::addDataSet(const std::string& name, std::shared_ptr<const db::Result> data) {
    if (!data) throw std::invalid_argument("addDataSet: no data");
    dataSets_[lower(name)] = std::move(data);
    // Prepared pages hold row numbers of the earlier data, so prepare has to run again before an
    // export.
    prepared_ = false;
}

void Report::setPictureFolders(std::filesystem::path files, std::filesystem::path documents) {
    filesFolder_ = std::move(files);
    documentsFolder_ = std::move(documents);
}

int Report::pageCount() const {
    return prepared_ ? static_cast<int>(pages_.size()) : 0;
}

void Report::prepare() {
    if (!tpl_) throw ReportError("No report template loaded");
    const Template& t = *tpl_;
    // Earlier pages are dropped first and new ones are built in a local, so a failure on the way
    // leaves the report unprepared rather than half laid out.
    pages_.clear();
    prepared_ = false;
    RenderState state(t, variables_, dataSets_, filesFolder_, documentsFolder_);
    const int rows = static_cast<int>(state.rowCount());

    std::vector<Page> pages;
    const double top = t.marginTop;
    // Every page gives up room for the page footer here. The footer itself is added by exportPdf,
    // once the number of pages is known.
    const double bottom = t.contentBottom() - (t.pageFooter ? t.pageFooter->height : 0);
    double y = top;
    bool pageHasBody = false;  // anything beyond the repeated headers
    bool inTitle = false;      // the title is still being placed: no column header yet

    auto measure = [&](const Band& band, int row, int begin, int end) {
        state.setScope(row, begin, end);
        // The total is not known while pages are still being made, so texts are measured with 0 in
        // its place.
        state.setPage(static_cast<int>(pages.size()), 0);
        return layoutBand(band, state);
    };
    // Moves the boxes out of the layout, so later steps must use the returned pointer. It is
    // shared because all slices of one band refer to the same boxes.
    auto boxesOf = [](BandLayout& layout) -> std::shared_ptr<const std::vector<Rect>> {
        if (layout.boxes.empty()) return nullptr;
        return std::make_shared<const std::vector<Rect>>(std::move(layout.boxes));
    };
    // Headers repeat whole; one too tall for its page is cut at the page's end.
    auto placeRepeated = [&](const Band& band) {
        auto layout = measure(band, -1, 0, 0);
        double h = std::min(layout.height, bottom - y);
        pages.back().bands.push_back(
            Placement{&band, y, h, -1, 0, 0, 0, layout.height, boxesOf(layout)});
        y += h;
        return h;
    };
    // What the headers take on a page after the first.
    double repeatedHeight = 0;
    // Measured before the first page exists, so that placeFlowing can tell how much room a fresh
    // page would offer.
    if (t.pageHeader) repeatedHeight += measure(*t.pageHeader, -1, 0, 0).height;
    if (t.columnHeader) repeatedHeight += measure(*t.columnHeader, -1, 0, 0).height;
    auto markRow = [&](const Band& band, int row) {
        if (band.kind != BandKind::Data) return;
        if (pages.back().firstRow < 0) pages.back().firstRow = row;
        pages.back().lastRow = row;
    };
    std::function<void(const Band&, int, int, int, double)> placeFlowing;
    auto startPage = [&]() {
        pages.emplace_back();
        y = top;
        pageHasBody = false;
        if (t.pageHeader) placeRepeated(*t.pageHeader);
        // With a title, the column header follows the title instead of preceding it. A title
        // running over two pages gives page header and title on the first, then page header, rest
        // of the title and column header on the second.
        if (t.columnHeader && !inTitle && (pages.size() > 1 || !t.title_band))
            placeRepeated(*t.columnHeader);
        // Guarantees at least one point of room on a fresh page; without it the slicing loop in
        // placeFlowing could start pages for ever.
        if (bottom - y < 1) {
            throw ReportError("Report template " + t.name +
                              ": the page header and column header leave no room on the page");
        }
    };
    // A band that does not fit in what is left of the page moves to the next one; a band
    // taller than a whole page starts where it is and continues on the following pages,
    // cut between lines of text.
    placeFlowing = [&](const Band& band, int row, int begin, int end, double extra) {
        auto layout = measure(band, row, begin, end);
        const double full = layout.height;
        double room = bottom - y;
        const double freshRoom = bottom - top - repeatedHeight;
        // A new page is started only if it helps: something is already on this one and the band
        // fits whole on the next. With 40 points left and 700 on a fresh page, a band of 50 moves
        // on, while one of 900 starts here and is sliced. `extra` is further height that should
        // still fit below the band.
        if (full + extra > room + 1e-6 && pageHasBody && full <= freshRoom + 1e-6) startPage();
        auto boxes = boxesOf(layout);
        double done = 0;
        for (;;) {
            room = bottom - y;
            // The tolerance keeps rounding errors from pushing an exactly fitting band to another
            // page.
            if (full - done <= room + 1e-6) {
                pages.back().bands.push_back(
                    Placement{&band, y, full - done, row, begin, end, done, full, boxes});
                y += full - done;
                break;
            }
            // boxesOf has emptied the layout, so the boxes are taken back from the shared copy.
            BandLayout view{full, boxes ? *boxes : std::vector<Rect>{}};
            // Set again on each round, because startPage measures the headers and leaves their
            // scope behind, and cleanCut may evaluate texts of this band.
            state.setScope(row, begin, end);
            double cut = cleanCut(band, view, state, done, done + room);
            // No clean cut above the page's end. On a page in use the band gets another try on a
            // fresh one; on a fresh page it is cut through a line, so that each slice makes
            // progress.
            if (cut <= done) {
                if (pageHasBody) {
                    startPage();
                    continue;
                }
                cut = done + room;  // not even one line fits on an empty page
            }
            // A band of 900 with 300 points left might be cut at 295: this slice has sliceTop 0
            // and height 295, and the next page takes the remaining 605 with sliceTop 295.
            pages.back().bands.push_back(
                Placement{&band, y, cut - done, row, begin, end, done, full, boxes});
            // A row split over pages belongs to each of them, so it counts in the first and last
            // row of all those pages.
            markRow(band, row);
            done = cut;
            pageHasBody = true;
            startPage();
        }
        pageHasBody = true;
        markRow(band, row);
    };

    startPage();
    if (t.title_band) {
        inTitle = true;
        // The title reads the first row, if there is one, and its aggregates run over the whole
        // report.
        placeFlowing(*t.title_band, rows > 0 ? 0 : -1, 0, rows, 0);
        inTitle = false;
        if (t.columnHeader) placeRepeated(*t.columnHeader);
    }
    if (t.data && rows == 0 && t.noRows) placeFlowing(*t.noRows, -1, 0, 0, 0);
    if (t.data && rows > 0) {
        const std::size_t levels = t.groups.size();
        // Group keys of every row, outermost level first.
        std::vector<std::vector<db::Value>> keys(static_cast<std::size_t>(rows));
        // Keys are evaluated once per row and then compared between neighbours. The data has to
        // arrive sorted by them: equal keys with other rows in between form separate groups.
        for (int r = 0; r < rows; ++r) {
            state.setScope(r, 0, rows);
            for (const auto& g : t.groups)
                keys[static_cast<std::size_t>(r)].push_back(state.value(g.key));
        }
        // The level at which row r starts new groups (levels: none start).
        auto changeLevel = [&](int r) -> std::size_t {
            // The first row opens every level. After that the outermost difference decides: with
            // keys (A,1), (A,2), (B,2), row 1 gives level 1 and row 2 gives level 0, although its
            // inner key is unchanged.
            if (r == 0) return 0;
            for (std::size_t l = 0; l < levels; ++l) {
                if (!(keys[static_cast<std::size_t>(r)][l] ==
                      keys[static_cast<std::size_t>(r - 1)][l]))
                    return l;
            }
            return levels;
        };
        std::vector<int> groupStart(levels, 0);
        // The first row after the group that begins at `start`. Changes at deeper levels do not
        // end it: with the keys above, the group from row 0 ends at 2 on level 0 and at 1 on level
        // 1.
        auto groupEnd = [&](int start, std::size_t level) {
            int r = start + 1;
            while (r < rows && changeLevel(r) > level) ++r;
            return r;
        };
        for (int r = 0; r < rows; ++r) {
            std::size_t level = changeLevel(r);
            if (r > 0) {
                // Closes the ended groups from the innermost outwards. A footer reads the last row
                // of its group, r - 1. This has to come before the headers, which overwrite
                // groupStart.
                for (std::size_t l = levels; l-- > level;) {
                    if (t.groups[l].footer)
                        placeFlowing(*t.groups[l].footer, r - 1, groupStart[l], r, 0);
                }
            }
            // Opens groups from the outermost inwards. A header's aggregates already cover its
            // whole group, since groupEnd looks ahead.
            for (std::size_t l = level; l < levels; ++l) {
                groupStart[l] = r;
                if (t.groups[l].header) {
                    // Keep a group's header with its first row.
                    placeFlowing(*t.groups[l].header, r, r, groupEnd(r, l), t.data->height);
                }
            }
            // Aggregates inside the data band run over all rows, not over the row's group.
            placeFlowing(*t.data, r, 0, rows, 0);
        }
        // No later row closes the groups still open after the last one, so all their footers are
        // placed here.
        for (std::size_t l = levels; l-- > 0;) {
            if (t.groups[l].footer)
                placeFlowing(*t.groups[l].footer, rows - 1, groupStart[l], rows, 0);
        }
    }
    // The summary reads the last row and totals the whole report; without rows it has no current
    // row.
    if (t.summary) placeFlowing(*t.summary, rows > 0 ? rows - 1 : -1, 0, rows, 0);

    pages_ = std::move(pages);
    prepared_ = true;
}

void Report::exportPdf(const std::filesystem::path& file) const {
    if (!prepared_) throw ReportError("The report was not prepared");
    const Template& t = *tpl_;
    // Built anew from the current variables and data sets, so a name that does not resolve throws
    // before a file is created.
    RenderState state(t, variables_, dataSets_, filesFolder_, documentsFolder_);
    const int rows = static_cast<int>(state.rowCount());

    // Written beside the target and renamed, so that nobody sees half a file.
    static std::atomic<unsigned> serial{0};
    // The process id keeps processes apart and the serial keeps threads and repeated exports
    // apart. Staying in the target's folder lets the final rename work within one file system.
    auto tmp = file;
    tmp += ".part" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    cairo_surface_t* surface = cairo_pdf_surface_create(tmp.c_str(), t.pageWidth, t.pageHeight);
    // Cairo returns an error surface instead of null, and that has to be destroyed as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw ReportError("Cannot write " + file.string());
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Velmora");
    if (!t.title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, t.title.c_str());
    cairo_t* cr = cairo_create(surface);
    state.setCairo(cr);
    // The order matters: finishing the surface writes what is still buffered and may fail, so the
    // status is read after that and before the surface is gone.
    auto cleanup = [&] {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        auto status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        return status;
    };

    try {
        const int total = static_cast<int>(pages_.size());
        const double footerTop = t.contentBottom() - (t.pageFooter ? t.pageFooter->height : 0);
        for (int p = 0; p < total; ++p) {
            const Page& page = pages_[static_cast<std::size_t>(p)];
            state.setPage(p + 1, total);
            // A copy, because the footer is appended below and the prepared pages must stay as
            // they are for another export.
            std::vector<Placement> bands = page.bands;
            if (t.pageFooter) {
                // The footer is not measured: it keeps its template height and boxes. Its row is
                // worked out in the loop below, so the -2 is not read.
                bands.push_back(Placement{t.pageFooter.get(), footerTop, t.pageFooter->height, -2,
                                          0, 0, 0, t.pageFooter->height, nullptr});
            }
            // A page's bands read its rows: the header its first, the footer its last.
            int pageBegin = page.firstRow < 0 ? 0 : page.firstRow;
            // Half-open like every scope: data rows 4 to 9 give 4 and 10. A page without data rows
            // gives 0 and 0, so its count is 0.
            int pageEnd = page.firstRow < 0 ? 0 : page.lastRow + 1;
            // White page first: viewers may show the page on any background.
            fillRect(cr, Rect{0, 0, t.pageWidth, t.pageHeight}, Colour{1, 1, 1, 1});
            for (const Placement& pl : bands) {
                bool pageBand = pl.band->kind == BandKind::PageHeader ||
                                pl.band->kind == BandKind::PageFooter ||
                                pl.band->kind == BandKind::ColumnHeader;
                if (pageBand) {
                    // On a page without data rows the footer falls back to the report's last row,
                    // while the headers get no row and their master fields stay empty.
                    int row = pl.band->kind == BandKind::PageFooter
                                  ? (page.lastRow >= 0 ? page.lastRow : rows - 1)
                                  : (page.firstRow >= 0 ? page.firstRow : -1);
                    if (rows == 0) row = -1;
                    state.setScope(row, pageBegin, pageEnd);
                } else {
                    state.setScope(pl.row, pl.scopeBegin, pl.scopeEnd);
                }
                // Part of a band continued over pages: only what lies in this page's part.
                const double sliceEnd = pl.sliceTop + pl.height;
                const bool sliced = pl.sliceTop > 0 || sliceEnd < pl.fullHeight - 0.01;
                if (sliced) {
                    cairo_save(cr);
                    // Half a point of slack on both sides keeps a line that lies right on the cut
                    // from losing half its width.
                    cairo_rectangle(cr, 0, pl.y - 0.5, t.pageWidth, pl.height + 1);
                    cairo_clip(cr);
                }
                for (std::size_t i = 0; i < pl.band->objects.size(); ++i) {
                    const View& o = *pl.band->objects[i];
                    Rect box = pl.boxes ? (*pl.boxes)[i] : o.rect;
                    // Skips what lies outside this slice. With a cut at 295, a text at 280-295 is
                    // left out of the second slice and one starting at 295 out of the first; a
                    // flat line at 295 is drawn in both, so that a table is closed on either page.
                    if (sliced && (box.y > sliceEnd + 0.01 || box.y + box.h < pl.sliceTop - 0.01 ||
                                   (box.h > 0.01 && (box.y >= sliceEnd - 0.01 ||
                                                     box.y + box.h <= pl.sliceTop + 0.01))))
                        continue;
                    // From band to page coordinates: an object at 320 in a slice that starts at
                    // 295 and is placed at 80 lands at 105. One that began on an earlier page
                    // starts above the slice, and the clip hides that part.
                    box.y += pl.y - pl.sliceTop;
                    // Right-to-left pages mirror the template's x: with page width 595, right
                    // margin 40, x 10 and width 100, the box starts at 445.
                    box.x = t.rightToLeft ? t.pageWidth - t.marginRight - o.rect.x - o.rect.w
                                          : t.marginLeft + o.rect.x;
                    // The order gives the layers: background, then content, then the frame on top.
                    if (o.background) fillRect(cr, box, *o.background);
                    o.draw(state, box);
                    if (o.frame.any()) drawFrame(cr, box, o.frame);
                }
                if (sliced) cairo_restore(cr);
            }
            cairo_show_page(cr);
        }
    } catch (...) {
        // The surface is closed before its partial file is removed, and the first error goes on to
        // the caller.
        cleanup();
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
    auto status = cleanup();
    std::error_code ec;
    // Cairo keeps write errors, such as a full disk, in the surface's status instead of throwing,
    // so they come to light here.
    if (status != CAIRO_STATUS_SUCCESS) {
        std::filesystem::remove(tmp, ec);
        throw ReportError("Cannot write " + file.string() + ": " + cairo_status_to_string(status));
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw ReportError("Cannot write " + file.string() + ": " + ec.message());
    }
}

}  // namespace velmora::report
