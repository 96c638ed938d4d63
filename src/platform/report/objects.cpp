// The built-in objects: text, line, box and picture.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/report/render_internal.h"
#include "platform/report/template.h"

namespace velmora::report {

namespace {

// Lets a unique_ptr own a font description. A view keeps one for its whole life; pango copies it
// into each layout, so layouts can be freed before or after it.
struct FontDeleter {
    void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};

// Pango draws each cluster with the text it stands for, which becomes the PDF's text. PDF
// readers such as poppler take the characters of a cluster to lie left to right and then
// put right-to-left runs into logical order, which turns a lam-alef ligature around. So
// within right-to-left runs each cluster's characters are handed over in visual order;
// the shaping and the order of the glyphs stay pango's.
void reverseClusters(std::string& copy, const PangoGlyphItem* run) {
    // Cluster positions are byte offsets from the start of the run's item, so item->offset must be
    // added to reach the layout's text.
    const PangoItem* item = run->item;
    const PangoGlyphString* glyphs = run->glyphs;
    std::vector<int> starts;
    starts.reserve(static_cast<std::size_t>(glyphs->num_glyphs) + 1);
    for (int i = 0; i < glyphs->num_glyphs; ++i) starts.push_back(glyphs->log_clusters[i]);
    starts.push_back(item->length);
    // In a right-to-left run the clusters come in descending order, and several glyphs can share
    // one. Sorted and made unique, with the item's length as the last bound, they become byte
    // ranges: 4, 2, 2, 0 in an item of 6 bytes gives 0-2, 2-4 and 4-6.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::pair<std::size_t, std::size_t>> points;  // offset, length
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        auto b = static_cast<std::size_t>(item->offset + starts[k]);
        auto e = static_cast<std::size_t>(item->offset + starts[k + 1]);
        if (e > copy.size()) return;
        points.clear();
        for (std::size_t p = b; p < e;) {
            // Steps by whole UTF-8 characters, as reversing single bytes would break them.
            auto n = static_cast<std::size_t>(g_utf8_next_char(copy.data() + p) - copy.data());
            points.emplace_back(p, n - p);
            p = n;
        }
        // A cluster of one character reads the same both ways.
        if (points.size() < 2) continue;
        std::string reversed;
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            reversed.append(copy, it->first, it->second);
        // The reversed text has the same byte length, so the offsets of later clusters and runs
        // still hold. Lam and alef, two bytes each, become alef and lam in the same four bytes.
        copy.replace(b, e - b, reversed);
    }
}

// Takes x and y as the top left corner of the layout, in points. Colour and clip are the caller's
// to set. It draws run by run, because each right-to-left run needs its own text passed along with
// its glyphs.
void ShowLayout(cairo_t* cr, PangoLayout* layout, double x, double y) {
    const char* text = pango_layout_get_text(layout);
    // Copied from the layout's text at the first right-to-left run and shared by the later ones.
    // Each run must be reversed just once, since a second pass would put its clusters back.
    std::string visual;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        // Pango gives a null run at the end of each line. In a do-while, continue still goes
        // through the loop condition, so the iterator moves on.
        if (!run) continue;
        const char* drawn = text;
        // Odd bidi levels are right-to-left; left-to-right runs keep the layout's own text.
        if (run->item->analysis.level & 1) {
            if (visual.empty()) visual = text;
            reverseClusters(visual, run);
            drawn = visual.c_str();
        }
        PangoRectangle logical;
        // The run's x already includes the alignment pango applied within the layout's width.
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        cairo_move_to(cr, x + logical.x / double(PANGO_SCALE), y + baseline);
        pango_cairo_show_glyph_item(cr, drawn, run);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
}

enum class Align { Start, End, Left, Right, Center, Justify };
enum class VAlign { Top, Middle, Bottom };

// Measuring, page breaking and drawing each build a fresh layout from the evaluated text. The
// first two wrap at the template rect's width and draw at the box's, so their lines agree only
// while both widths are equal.
class TextView : public View {
  public:
    TextTemplate text;
    std::unique_ptr<PangoFontDescription, FontDeleter> font;
    Colour colour;
    Align align = Align::Start;
    VAlign valign = VAlign::Top;
    bool wrap = true;
    double padding = 1.0 * kPointsPerMm;  // left and right
    // Kept above the text at the top and below it at the bottom; neededHeight adds it on both
    // sides.
    static constexpr double kVerticalPadding = 0.5 * kPointsPerMm;

    // The result never drops below the template's height, so text can only make the object grow.
    // With a rect 20 points high and text of 30, it is 30 points plus 1 mm. Unwrapped text never
    // asks for more height.
    double neededHeight(DrawContext& ctx) const override {
        if (!wrap) return rect.h;
        auto layout = makeLayout(ctx, innerWidth());
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        return std::max(rect.h, logical.height / double(PANGO_SCALE) + 2 * kVerticalPadding);
    }

    void draw(DrawContext& ctx, const Rect& box) const override {
        cairo_t* cr = ctx.cairo();
        // Padding wider than the box must not give a negative width, which makeLayout takes to
        // mean no wrapping.
        double avail = std::max(0.0, box.w - 2 * padding);
        auto layout = makeLayout(ctx, wrap ? avail : -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        double lw = logical.width / double(PANGO_SCALE);
        double lh = logical.height / double(PANGO_SCALE);
        bool rtl = ctx.rightToLeft();
        double x = box.x + padding;
        if (!wrap) {
            // The layout has no width yet, so lw is the text's natural width. The width set next
            // is rounded up, or text that only just fits could be broken. When too wide, as with
            // text of 120, a box of 100 and padding of 3, a right-to-left x is box.x - 23, which
            // leaves the text's right edge at the padding.
            if (lw <= avail) {
                // Fits: let pango align each line within the box.
                pango_layout_set_width(layout.get(),
                                       static_cast<int>(std::ceil(avail * PANGO_SCALE)));
                pango_layout_set_alignment(layout.get(), pangoAlign(rtl));
            } else if (rtl) {
                // Too wide: whatever the alignment, the start of the text stays in view and
                // its end is cut, at the left in a right-to-left template.
                x = box.x + box.w - padding - lw;
            }
        }
        double y = box.y + textTop(box.h, lh);

        // Save and restore keep the clip and colour from reaching the objects drawn after this
        // one.
        cairo_save(cr);
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_clip(cr);
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
        ShowLayout(cr, layout.get(), x, y);
        cairo_restore(cr);
    }

    // Moves a proposed cut, at points below the object's top, up to a line boundary so that no
    // line is sliced. If every line fits, or the text does not wrap, the cut stays where it was.
    double breakBefore(DrawContext& ctx, double height, double at) const override {
        if (!wrap) return at;
        auto layout = makeLayout(ctx, innerWidth());
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        // Must be the same offset that draw uses, or the cut would miss the drawn lines.
        double origin = textTop(height, logical.height / double(PANGO_SCALE));
        double cut = at;
        PangoLayoutIter* it = pango_layout_get_iter(layout.get());
        bool first = true;
        do {
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            double top = origin + y0 / double(PANGO_SCALE), end = origin + y1 / double(PANGO_SCALE);
            // The tolerance absorbs rounding. With lines of 12 points from origin 1.4 and a cut at
            // 30, the third line ends at 37.4, so the cut moves to its top, 25.4. If even the
            // first line does not fit, the cut is 0 and nothing stays behind. The minimum keeps a
            // line accepted by the tolerance from pushing the cut past the proposed one.
            if (end > at + 0.01) {
                // The first line that does not fit moves on, with all below it.
                cut = first ? 0 : std::min(at, top);
                break;
            }
            first = false;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        return cut;
    }

  private:
    double innerWidth() const { return std::max(0.0, rect.w - 2 * padding); }

    // The top of the text's first line in a box `height` tall.
    double textTop(double height, double textHeight) const {
        // Text taller than the box gives a negative top: height 20 and text of 30 give -5, so the
        // clip cuts both ends equally. Bottom alignment then loses the first lines instead.
        if (valign == VAlign::Middle) return (height - textHeight) / 2;
        if (valign == VAlign::Bottom) return height - textHeight - kVerticalPadding;
        return kVerticalPadding;
    }

    // Start and end follow the template's direction: end is the left side in a right-to-left
    // template. Justify falls to the default, so a paragraph's last, unstretched line sits on the
    // side where reading starts.
    bool startsRight(bool rtl) const {
        switch (align) {
            case Align::Right:
                return true;
            case Align::Left:
                return false;
            case Align::End:
                return !rtl;
            default:
                return rtl;
        }
    }

    PangoAlignment pangoAlign(bool rtl) const {
        if (align == Align::Center) return PANGO_ALIGN_CENTER;
        // These are the real sides of the box only because makeLayout turns auto_dir off; with it
        // on, pango swaps left and right for right-to-left paragraphs.
        return startsRight(rtl) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    }

    // A negative width leaves the layout unbounded, so only line breaks in the text itself start
    // new lines.
    LayoutPtr makeLayout(DrawContext& ctx, double width) const {
        LayoutPtr layout(pango_layout_new(ctx.pango()));
        PangoLayout* l = layout.get();
        // The paragraph direction is the template's, whatever script the value starts with,
        // so that alignment and the order of mixed runs never depend on the data.
        pango_layout_set_auto_dir(l, FALSE);
        pango_layout_set_font_description(l, font.get());
        std::string value = PlainText(ctx.evaluate(text));
        // Set as plain text and not as markup, so tags in a value are printed as they stand.
        pango_layout_set_text(l, value.data(), static_cast<int>(value.size()));
        if (width >= 0) {
            pango_layout_set_width(l, static_cast<int>(std::floor(width * PANGO_SCALE)));
            // Breaks between words first, and inside a word only when it is wider than the line.
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(l, pangoAlign(ctx.rightToLeft()));
            if (align == Align::Justify) pango_layout_set_justify(l, TRUE);
        }
        return layout;
    }
};

class BoxView : public View {
  public:
    void draw(DrawContext&, const Rect&) const override {}
};

// The picture comes from a file named in the template or from a field, which holds either the
// image bytes or a file name. MakePictureView sees to it that just one of the two is set.
class PictureView : public View {
  public:
    std::optional<std::string> file;
    std::optional<int> field;
    bool stretch = false;
    std::unique_ptr<PangoFontDescription, FontDeleter> font;  // of the notes in the box

    void draw(DrawContext& ctx, const Rect& box) const override {
        // An unchecked cast: each context passed to draw has to be a RenderContextBase.
        auto& rc = static_cast<const RenderContextBase&>(ctx);
        const DecodedPicture* pic = nullptr;
        bool named = false;  // an empty field asks for no picture and prints nothing
        if (file) {
            named = true;
            if (auto path = ctx.resolvePicture(*file, false))
                pic = &rc.picture(path->string(), nullptr, box);
        } else if (field) {
            db::Value v = ctx.value(*field);
            // Bytes are the image itself, and any other value that is not null is read as a name.
            // Null leaves named false, so the box stays blank.
            if (v.type() == db::ValueType::Bytes) {
                named = !v.asBytes().empty();
                if (named) pic = &rc.picture({}, &v.asBytes(), box);
            } else if (!v.isNull()) {
                // A name from the data is resolved with true and the template's own with false;
                // keep the two apart.
                auto name = v.asText();
                named = !name.empty();
                if (named) {
                    if (auto path = ctx.resolvePicture(name, true))
                        pic = &rc.picture(path->string(), nullptr, box);
                }
            }
        }
        // A name that does not resolve and a picture without a surface both end here. The note
        // says "not found" unless the picture is marked as too large.
        if (!pic || !pic->surface) {
            if (named) note(ctx, box, pic && pic->tooLarge);
            return;
        }
        cairo_surface_t* img = pic->surface.get();
        double iw = cairo_image_surface_get_width(img);
        double ih = cairo_image_surface_get_height(img);
        // Guards the divisions below and skips boxes with no area.
        if (iw <= 0 || ih <= 0 || box.w <= 0 || box.h <= 0) return;
        double sx = box.w / iw, sy = box.h / ih;
        double x = box.x, y = box.y;
        if (!stretch) {
            // The smaller factor keeps the proportions and fits both ways. An image of 100 by 200
            // in a box of 100 by 100 is scaled by 0.5 to 50 by 100 and starts 25 from the left.
            double s = std::min(sx, sy);
            sx = sy = s;
            // Centred across, at the top.
            x = box.x + (box.w - iw * s) / 2;
        }
        cairo_t* cr = ctx.cairo();
        cairo_save(cr);
        // The clip is given in page coordinates, so it has to come before the translate and scale.
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, img, 0, 0);
        // The filter belongs to the current source pattern, so it can only be set once the surface
        // is the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

  private:
    // Says in the box why the picture is not there, in the report's language.
    void note(DrawContext& ctx, const Rect& box, bool tooLarge) const {
        bool rtl = ctx.rightToLeft();
        const char* word = tooLarge ? (rtl ? "الصورة كبيرة جدا" : "Picture too large")
                                    : (rtl ? "الصورة غير موجودة" : "Picture not found");
        LayoutPtr layout(pango_layout_new(ctx.pango()));
        pango_layout_set_auto_dir(layout.get(), FALSE);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_text(layout.get(), word, -1);
        // At least one point wide, even in a box without width.
        pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, box.w) * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        double lh = logical.height / double(PANGO_SCALE);
        cairo_t* cr = ctx.cairo();
        cairo_save(cr);
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        // A note taller than its box starts at the top, so its first line is the part that stays
        // visible.
        ShowLayout(cr, layout.get(), box.x, box.y + std::max(0.0, (box.h - lh) / 2));
        cairo_restore(cr);
    }
};

}  // namespace

// The font text comes first, then size, bold and italic change it, so those attributes win over
// what the font text says.
std::unique_ptr<View> MakeTextView(ObjectAttributes& a, std::string content,
                                   std::vector<Expr>& exprs, const std::string& defaultFont) {
    auto v = std::make_unique<TextView>();
    try {
        v->text = parseTextTemplate(content, a.line(), exprs);
    } catch (const std::invalid_argument& e) {
        a.fail(e.what());
    }
    v->font.reset(
        pango_font_description_from_string(a.string("font").value_or(defaultFont).c_str()));
    if (auto size = a.string("size")) {
        char* end = nullptr;
        double pt = g_ascii_strtod(size->c_str(), &end);
        // The number is read with a decimal point in any locale. Trailing characters are refused,
        // so "10.5" passes and "12pt" does not; the negated range test also refuses NaN.
        if (end == size->c_str() || *end || !(pt >= 1 && pt <= 200)) {
            a.fail("size=\"" + *size + "\" is not a font size in points");
        }
        pango_font_description_set_size(v->font.get(), static_cast<int>(pt * PANGO_SCALE));
    }
    if (a.flag("bold").value_or(false))
        pango_font_description_set_weight(v->font.get(), PANGO_WEIGHT_BOLD);
    if (a.flag("italic").value_or(false))
        pango_font_description_set_style(v->font.get(), PANGO_STYLE_ITALIC);
    // Read after the size attribute, so 10 points apply only when neither it nor the font text
    // gave a size. The upper limit is tested again because a size inside the font text has not
    // been checked yet.
    int size = pango_font_description_get_size(v->font.get());
    if (size <= 0) pango_font_description_set_size(v->font.get(), 10 * PANGO_SCALE);
    if (size > 200 * PANGO_SCALE) a.fail("font sizes go up to 200 points");
    if (auto c = a.string("color")) {
        if (!ParseColour(*c, v->colour)) a.fail("color=\"" + *c + "\" is not a colour (#rrggbb)");
    }
    if (auto al = a.string("align")) {
        static const std::pair<const char*, Align> kAligns[] = {
            {"start", Align::Start}, {"end", Align::End},       {"left", Align::Left},
            {"right", Align::Right}, {"center", Align::Center}, {"justify", Align::Justify},
        };
        // Names must match exactly, case included.
        bool found = false;
        for (auto& [n, k] : kAligns) {
            if (*al == n) {
                v->align = k;
                found = true;
            }
        }
        if (!found) a.fail("align=\"" + *al + "\": use start, end, left, right, center or justify");
    }
    if (auto va = a.string("valign")) {
        if (*va == "top")
            v->valign = VAlign::Top;
        else if (*va == "middle")
            v->valign = VAlign::Middle;
        else if (*va == "bottom")
            v->valign = VAlign::Bottom;
        else
            a.fail("valign=\"" + *va + "\": use top, middle or bottom");
    }
    v->wrap = a.flag("wrap").value_or(true);
    // A negative padding counts as 0; without the attribute the default of 1 mm stays.
    if (auto p = a.mm("padding")) v->padding = std::max(0.0, *p);
    return v;
}

std::unique_ptr<View> MakeNoteView(std::string text, Rect rect, const std::string& font) {
    auto v = std::make_unique<TextView>();
    // Added as a finished literal piece without parsing, so braces in the text print as they are
    // and no expression list is needed.
    v->text.parts.emplace_back(std::move(text));
    v->font.reset(pango_font_description_from_string(font.c_str()));
    if (pango_font_description_get_size(v->font.get()) <= 0)
        pango_font_description_set_size(v->font.get(), 10 * PANGO_SCALE);
    v->align = Align::Center;
    v->valign = VAlign::Middle;
    v->rect = rect;
    return v;
}

std::unique_ptr<View> MakeBoxView(ObjectAttributes&) {
    return std::make_unique<BoxView>();
}

std::unique_ptr<View> MakePictureView(ObjectAttributes& a, const std::string& defaultFont) {
    auto v = std::make_unique<PictureView>();
    v->font.reset(pango_font_description_from_string(defaultFont.c_str()));
    // Notes are set at 8 points whatever size the default font carries.
    pango_font_description_set_size(v->font.get(), 8 * PANGO_SCALE);
    v->file = a.string("file");
    v->field = a.expression("field");
    // Equal means both given or both missing, and either is an error.
    if (v->file.has_value() == v->field.has_value()) a.fail("<picture> takes either file or field");
    if (auto fit = a.string("fit")) {
        if (*fit == "stretch")
            v->stretch = true;
        else if (*fit != "contain")
            a.fail("fit=\"" + *fit + "\": use contain or stretch");
    }
    return v;
}

// The end points share the template rect's coordinates and are moved into the box actually given.
void LineView::draw(DrawContext& ctx, const Rect& box) const {
    bool rtl = ctx.rightToLeft();
    auto px = [&](double xv) {
        // Right-to-left templates mirror the line: a point 20 from the rect's left edge lands 20
        // from the right edge of the box.
        return rtl ? box.x + box.w - (xv - rect.x) : box.x + (xv - rect.x);
    };
    // An end on the object's bottom edge follows the band when it stretches.
    auto py = [&](double yv) {
        // With a rect 20 high and a box of 50, an end at the bottom moves from 20 to 50 while one
        // at the top stays at 0. In a rect without height both ends count as bottom, so a
        // horizontal line moves down whole and stays level.
        bool onBottom = std::abs(yv - (rect.y + rect.h)) < 0.01;
        return box.y + (yv - rect.y) + (onBottom ? box.h - rect.h : 0);
    };
    cairo_t* cr = ctx.cairo();
    // No clip is set here, since half the stroke of a line along the box's edge lies outside the
    // box.
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, px(x1), py(y1));
    cairo_line_to(cr, px(x2), py(y2));
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace velmora::report
