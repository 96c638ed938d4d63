/*
 * Turns report template XML into a Template that is constant once returned. GLib's markup parser
 * walks the XML and calls back for start tags, end tags and text; a stack of frames decides which
 * elements may stand at that point and which band or group receives them. An include runs a second
 * parser on the same Template, so its objects and expressions land in the including one. Attribute
 * readers record what they used, and each element refuses the rest once its readers are done.
 * Faults are thrown inside the callbacks, carried past the C code as a GError and rethrown as a
 * ReportError with file and line. Checks that need the whole template, and the default band for no
 * rows, come after the parse.
 */
#include "platform/report/template.h"
#include "platform/text/utf8.h"

#include <glib.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

namespace velmora::report {

namespace {

// The main template has depth 0 and each include adds one, so a file at depth 8 may not include
// another. This is what ends a chain of files that include each other.
constexpr int kMaxIncludeDepth = 8;
// Applies to the main text and to each included file separately, not to their sum.
constexpr std::size_t kMaxTemplateBytes = 4 * 1024 * 1024;

// Guards registry(): lookups share it, while registering and unregistering hold it alone.
std::shared_mutex registryMutex;
std::unordered_map<std::string, ObjectFactory>& registry() {
    static std::unordered_map<std::string, ObjectFactory> r;
    return r;
}

// Returns a copy, so the factory runs after the lock is released. It may then take its time or
// register classes itself, and unregistering the element meanwhile does not destroy the function
// being called.
std::optional<ObjectFactory> findFactory(const std::string& element) {
    std::shared_lock lock(registryMutex);
    auto it = registry().find(element);
    if (it == registry().end()) return std::nullopt;
    return it->second;
}

// A fault found while parsing; carries the template line.
struct ParseFault {
    int line;
    std::string what;
};

// Spaces at either end are dropped, then the whole rest must be a number: " 12.5 " gives 12.5,
// while "12.5mm" and "" are refused. from_chars ignores the locale, so the decimal sign is a point
// everywhere. After a false return `out` may already hold the leading number, so callers must not
// use it.
bool parseDouble(std::string_view s, double& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Copies names and values, because the parser's arrays last only for the callback while a <text>
// needs its attributes until its end tag. The expressions go to the caller's vector, which must
// outlive this object.
class Attributes : public ObjectAttributes {
  public:
    Attributes(const gchar** names, const gchar** values, int line, std::vector<Expr>& exprs)
        : line_(line), exprs_(exprs) {
        // Both arrays run in parallel and a null name ends them.
        for (int i = 0; names[i]; ++i) attrs_.emplace_back(names[i], values[i]);
    }

    int line() const override { return line_; }

    // The other getters read through this one, so an attribute counts as used as soon as it is
    // asked for, whatever its value.
    std::optional<std::string> string(const char* name) override {
        for (auto& [k, v] : attrs_) {
            if (k == name) {
                used_.insert(k);
                return v;
            }
        }
        return std::nullopt;
    }
    // The range is checked in millimetres before the conversion: 25.4 becomes 72 points. Negative
    // lengths pass here; callers that cannot take them check for themselves.
    std::optional<double> mm(const char* name) override {
        auto s = string(name);
        if (!s) return std::nullopt;
        double v = 0;
        if (!parseDouble(*s, v) || v < -10000 || v > 10000) {
            fail(std::string(name) + "=\"" + *s + "\" is not a length in millimetres");
        }
        return v * kPointsPerMm;
    }
    // Unlike a length, a whole number is not trimmed: " 5" and "5.0" are both refused.
    std::optional<int> integer(const char* name) override {
        auto s = string(name);
        if (!s) return std::nullopt;
        int v = 0;
        auto r = std::from_chars(s->data(), s->data() + s->size(), v);
        if (r.ec != std::errc() || r.ptr != s->data() + s->size() || s->empty()) {
            fail(std::string(name) + "=\"" + *s + "\" is not a whole number");
        }
        return v;
    }
    std::optional<bool> flag(const char* name) override {
        auto s = string(name);
        if (!s) return std::nullopt;
        if (*s == "true" || *s == "1" || *s == "yes") return true;
        if (*s == "false" || *s == "0" || *s == "no") return false;
        raise(std::string(name) + "=\"" + *s + "\" is not true or false");
    }
    // The text parser reports faults as std::invalid_argument without knowing the attribute; they
    // are rethrown with its name and line.
    std::optional<TextTemplate> textTemplate(const char* name) override {
        auto s = string(name);
        if (!s) return std::nullopt;
        try {
            return parseTextTemplate(*s, line_, exprs_);
        } catch (const std::invalid_argument& e) {
            raise(std::string(name) + ": " + e.what());
        }
    }
    // The result is an index, not a pointer, because the vector keeps growing while the template
    // loads. With three expressions already stored, the new one gets index 3.
    std::optional<int> expression(const char* name) override {
        auto s = string(name);
        if (!s) return std::nullopt;
        try {
            exprs_.push_back(parseExpression(*s, line_));
        } catch (const std::invalid_argument& e) {
            fail(std::string(name) + ": " + e.what());
        }
        return static_cast<int>(exprs_.size() - 1);
    }
    [[noreturn]] void fail(const std::string& what) const override { raise(what); }
    // Must be thrown only while a parser callback is running, where Parser::guard catches it.
    [[noreturn]] void raise(const std::string& what) const { throw ParseFault{line_, what}; }

    // Either throws or returns a filled optional, so callers may take value() directly.
    std::optional<double> requiredMm(const char* name) {
        auto v = mm(name);
        if (!v) fail(std::string("missing ") + name);
        return v;
    }
    std::optional<Colour> colour(const char* name) {
        auto s = string(name);
        if (!s) return std::nullopt;
        Colour c;
        if (!ParseColour(*s, c))
            fail(std::string(name) + "=\"" + *s + "\" is not a colour (#rrggbb)");
        return c;
    }
    // Call this after the last getter for the element; an attribute read later would be refused as
    // unknown.
    void refuseUnused(const std::string& element) const {
        for (auto& [k, v] : attrs_) {
            if (!used_.count(k)) fail("<" + element + "> has no attribute '" + k + "'");
        }
    }

  private:
    int line_;
    std::vector<Expr>& exprs_;
    std::vector<std::pair<std::string, std::string>> attrs_;
    std::set<std::string> used_;
};

// Words add up: "left top" sets two sides. "none" sets nothing and clears nothing, so "left none"
// still draws the left side. An empty border attribute is not a missing one: it gives no sides
// even when the default is all.
void readFrame(Attributes& a, View& v, bool defaultAll) {
    auto border = a.string("border");
    std::string spec = border ? *border : (defaultAll ? "all" : "none");
    std::istringstream words(spec);
    for (std::string w; words >> w;) {
        if (w == "all")
            v.frame.left = v.frame.top = v.frame.right = v.frame.bottom = true;
        else if (w == "none") {
        } else if (w == "left")
            v.frame.left = true;
        else if (w == "right")
            v.frame.right = true;
        else if (w == "top")
            v.frame.top = true;
        else if (w == "bottom")
            v.frame.bottom = true;
        else
            a.fail("border=\"" + spec + "\": use all, none, top, bottom, left, right");
    }
    if (auto w = a.mm("border-width")) v.frame.width = *w;
    if (auto c = a.colour("border-color")) v.frame.colour = *c;
    v.background = a.colour("bg");
}

// With `sizeRequired` false a missing w or h becomes 0. The four values replace whatever the
// view's maker had put into rect.
void readRect(Attributes& a, View& v, bool sizeRequired) {
    v.line = a.line();
    v.rect.x = a.requiredMm("x").value();
    v.rect.y = a.requiredMm("y").value();
    auto w = sizeRequired ? a.requiredMm("w") : a.mm("w");
    auto h = sizeRequired ? a.requiredMm("h") : a.mm("h");
    v.rect.w = w.value_or(0);
    v.rect.h = h.value_or(0);
    if (v.rect.w < 0 || v.rect.h < 0) a.fail("negative size");
}

struct PageSize {
    const char* name;
    double w, h;  // mm
};
// Portrait sizes; a landscape page swaps them afterwards.
constexpr PageSize kPageSizes[] = {
    {"A3", 297, 420},         {"A4", 210, 297},        {"A5", 148, 210},
    {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

// What the innermost open element accepts. Top waits for the root element, and Leaf takes neither
// child elements nor text other than white space.
enum class FrameKind { Top, Report, Group, Band, Text, Leaf };

// One open element. Its pointers own nothing: bands and groups belong to the Template, and text
// attributes to Parser::texts_.
struct Frame {
    FrameKind kind;
    std::string element;
    Band* band = nullptr;
    Group* group = nullptr;
    Attributes* textAttrs = nullptr;  // Text: kept until the content is complete
    std::string content;
    bool isInclude = false;  // Top frame of an included file: expects <fragment>
    FrameKind includeParent = FrameKind::Report;
    Band* includeBand = nullptr;
};

// Reads one file. Each successful start tag pushes exactly one frame and its end tag pops it, so a
// path that returns without pushing would make the end tag close the wrong element.
class Parser {
  public:
    Parser(Template& t, std::filesystem::path folder, std::string file, int depth,
           std::optional<Frame> includeInto)
        : t_(t), folder_(std::move(folder)), file_(std::move(file)), depth_(depth) {
        // This frame lies below the root element, so the callbacks find a frame to look at even
        // before the first tag. Only the kind and band of `includeInto` are used.
        Frame top{FrameKind::Top, ""};
        if (includeInto) {
            top.isInclude = true;
            top.includeParent = includeInto->kind;
            top.includeBand = includeInto->band;
        }
        stack_.push_back(std::move(top));
    }

    // Throws ReportError for both kinds of failure. Malformed XML is described by GLib, whose
    // message already holds the position because of the flag; faults found by the callbacks use
    // the stored line and text instead of the placeholder in the GError.
    void run(std::string_view xml) {
        static const GMarkupParser callbacks = {&Parser::onStart, &Parser::onEnd, &Parser::onText,
                                                nullptr, nullptr};
        GMarkupParseContext* ctx = g_markup_parse_context_new(
            &callbacks, static_cast<GMarkupParseFlags>(G_MARKUP_PREFIX_ERROR_POSITION), this,
            nullptr);
        ctx_ = ctx;
        GError* err = nullptr;
        bool ok =
            g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), &err) &&
            g_markup_parse_context_end_parse(ctx, &err);
        // `ctx_` is not usable after this, so currentLine() may be called only from within the
        // callbacks.
        g_markup_parse_context_free(ctx);
        if (!ok) {
            std::string msg = err ? err->message : "unreadable";
            if (err) g_error_free(err);
            if (fault_) {
                throw ReportError("Report template " + file_ + ": line " +
                                  std::to_string(fault_->line) + ": " + fault_->what);
            }
            throw ReportError("Report template " + file_ + ": " + msg);
        }
    }

  private:
    int currentLine() const {
        int line = 0, ch = 0;
        g_markup_parse_context_get_position(ctx_, &line, &ch);
        return line;
    }

    static void onStart(GMarkupParseContext*, const gchar* element, const gchar** names,
                        const gchar** values, gpointer self, GError** error) {
        static_cast<Parser*>(self)->guard(error,
                                          [&](Parser& p) { p.start(element, names, values); });
    }
    static void onEnd(GMarkupParseContext*, const gchar* element, gpointer self, GError** error) {
        static_cast<Parser*>(self)->guard(error, [&](Parser& p) { p.end(element); });
    }
    static void onText(GMarkupParseContext*, const gchar* text, gsize len, gpointer self,
                       GError** error) {
        static_cast<Parser*>(self)->guard(error,
                                          [&](Parser& p) { p.text(std::string_view(text, len)); });
    }

    // No exception may cross the C parser: faults become a GError that stops it.
    template <typename F>
    void guard(GError** error, F&& f) {
        try {
            f(*this);
        } catch (const ParseFault& fault) {
            fault_ = fault;
        } catch (const ReportError& e) {
            fault_ = ParseFault{currentLine(), e.what()};
        } catch (const std::exception& e) {
            fault_ = ParseFault{currentLine(), e.what()};
        }
        // Setting the error makes GLib stop, so no further callback works on a half-built element.
        if (fault_)
            g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "fault");
    }

    [[noreturn]] void fail(const std::string& what) { throw ParseFault{currentLine(), what}; }

    void start(const std::string& el, const gchar** names, const gchar** values) {
        // Refers into stack_, so it must not be used after a push, which may move the frames.
        Frame& top = stack_.back();
        // On the heap because a <text> hands its attributes to texts_ and keeps them beyond this
        // callback. The line is taken now, so later faults point to the start tag.
        auto attrs = std::make_unique<Attributes>(names, values, currentLine(), t_.exprs);
        switch (top.kind) {
            case FrameKind::Top:
                if (top.isInclude) {
                    if (el != "fragment")
                        fail("an included file holds one <fragment>, not <" + el + ">");
                    attrs->refuseUnused(el);
                    // The <fragment> takes on the kind and band of the place that included it, so
                    // its children are handled as if they stood there directly.
                    Frame f{top.includeParent, el};
                    f.band = top.includeBand;
                    stack_.push_back(std::move(f));
                    return;
                }
                if (el != "report") fail("the template must start with <report>, not <" + el + ">");
                startReport(*attrs);
                stack_.push_back(Frame{FrameKind::Report, el});
                return;
            case FrameKind::Report:
                startInReport(el, *attrs);
                return;
            case FrameKind::Group:
                startInGroup(el, *attrs);
                return;
            case FrameKind::Band:
                startInBand(el, std::move(attrs));
                return;
            case FrameKind::Text:
            case FrameKind::Leaf:
                fail("<" + top.element + "> holds no <" + el + ">");
        }
    }

    // A text object is built here rather than at its start tag, since its content is complete only
    // now. The attributes are released last: the view, rectangle and frame all read from them
    // before leftovers are refused.
    void end(const std::string&) {
        Frame& f = stack_.back();
        if (f.kind == FrameKind::Text) {
            auto view = MakeTextView(*f.textAttrs, normaliseContent(f.content), t_.exprs, t_.font);
            readRect(*f.textAttrs, *view, true);
            readFrame(*f.textAttrs, *view, false);
            f.textAttrs->refuseUnused("text");
            f.band->objects.push_back(std::move(view));
            texts_.pop_back();
        }
        stack_.pop_back();
    }

    void text(std::string_view s) {
        Frame& f = stack_.back();
        if (f.kind == FrameKind::Text) {
            // GLib may deliver one text in several pieces, so they are joined.
            f.content += s;
            return;
        }
        for (char c : s) {
            // Indentation between elements arrives here too and is let through. The cast is needed
            // because isspace is undefined for negative values, which bytes above 127 are where
            // char is signed.
            if (!std::isspace(static_cast<unsigned char>(c))) {
                fail("text outside a <text> object: \"" + std::string(s.substr(0, 40)) + "\"");
            }
        }
    }

    // Each line trimmed, blank lines at either end dropped: indentation in the file is not
    // part of the text.
    static std::string normaliseContent(const std::string& raw) {
        // For example, an empty line, "   Total", an empty line, "   paid " and a last line of
        // spaces become "Total", an empty line and "paid": the blank line in the middle stays.
        // Trimming the carriage return handles files with Windows line ends.
        std::vector<std::string> lines;
        std::istringstream in(raw);
        for (std::string l; std::getline(in, l);) {
            auto b = l.find_first_not_of(" \t\r");
            auto e = l.find_last_not_of(" \t\r");
            lines.push_back(b == std::string::npos ? "" : l.substr(b, e - b + 1));
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        std::size_t first = 0;
        while (first < lines.size() && lines[first].empty()) ++first;
        std::string out;
        for (std::size_t i = first; i < lines.size(); ++i) {
            if (i > first) out += '\n';
            out += lines[i];
        }
        return out;
    }

    void startReport(Attributes& a) {
        if (auto d = a.string("direction")) {
            if (*d == "rtl")
                t_.rightToLeft = true;
            else if (*d == "ltr")
                t_.rightToLeft = false;
            else
                a.fail("direction=\"" + *d + "\": use rtl or ltr");
        }
        if (auto f = a.string("font")) t_.font = *f;
        if (auto ti = a.string("title")) t_.title = *ti;
        a.refuseUnused("report");
        // Defaults until a <page> says otherwise.
        setPage(210, 297);
        // The defaults must be in place before any band is read, because makeBand measures against
        // them. A page width other than 0 also tells checkTemplate that a <report> was seen.
        t_.marginLeft = t_.marginRight = t_.marginTop = t_.marginBottom = 10 * kPointsPerMm;
    }

    void setPage(double wMm, double hMm) {
        t_.pageWidth = wMm * kPointsPerMm;
        t_.pageHeight = hMm * kPointsPerMm;
    }

    // Also receives the children of a <fragment> included at report level.
    void startInReport(const std::string& el, Attributes& a) {
        if (el == "include") return include(a, FrameKind::Report, nullptr);
        if (el == "page") {
            double w = 210, h = 297;
            if (auto s = a.string("size")) {
                bool found = false;
                for (auto& p : kPageSizes) {
                    if (g_ascii_strcasecmp(p.name, s->c_str()) == 0) {
                        w = p.w;
                        h = p.h;
                        found = true;
                    }
                }
                // A size that is no known name is split at its first small x: "100x150" gives 100
                // by 150 mm. Both sides must lie strictly between 10 and 2000.
                auto x = s->find('x');
                if (!found && x != std::string::npos && parseDouble(s->substr(0, x), w) &&
                    parseDouble(s->substr(x + 1), h) && w > 10 && h > 10 && w < 2000 && h < 2000) {
                    found = true;
                }
                if (!found)
                    a.fail("size=\"" + *s +
                           "\": use A3, A4, A5, Letter, Legal or WIDTHxHEIGHT in mm");
            }
            // Swaps any size, named or not: A4 becomes 297 by 210, and "200x100" becomes 100 by
            // 200.
            if (auto o = a.string("orientation")) {
                if (*o == "landscape")
                    std::swap(w, h);
                else if (*o != "portrait")
                    a.fail("orientation=\"" + *o + "\": use portrait or landscape");
            }
            setPage(w, h);
            // A margin left out keeps its earlier value, 10 mm unless another <page> changed it.
            if (auto v = a.mm("left")) t_.marginLeft = *v;
            if (auto v = a.mm("right")) t_.marginRight = *v;
            if (auto v = a.mm("top")) t_.marginTop = *v;
            if (auto v = a.mm("bottom")) t_.marginBottom = *v;
            a.refuseUnused(el);
            // Compared in points, and only after size and margins are both known.
            if (t_.contentWidth() < 10 || t_.contentBottom() - t_.marginTop < 10) {
                a.fail("the margins leave no room on the page");
            }
            stack_.push_back(Frame{FrameKind::Leaf, el});
            return;
        }
        if (el == "variable") {
            VariableDecl v;
            v.line = a.line();
            v.name = a.string("name").value_or("");
            if (v.name.empty()) a.fail("<variable> needs a name");
            auto type = a.string("type").value_or("text");
            static const std::pair<const char*, VarType> kTypes[] = {
                {"text", VarType::Text}, {"integer", VarType::Integer}, {"money", VarType::Money},
                {"date", VarType::Date}, {"time", VarType::Time},
            };
            bool found = false;
            for (auto& [n, ty] : kTypes) {
                if (type == n) {
                    v.type = ty;
                    found = true;
                }
            }
            if (!found) a.fail("type=\"" + type + "\": use text, integer, money, date or time");
            // Stays text here and is not checked against the type. A missing default stays
            // distinct from an empty one.
            v.defaultText = a.string("default");
            a.refuseUnused(el);
            t_.variables.push_back(std::move(v));
            stack_.push_back(Frame{FrameKind::Leaf, el});
            return;
        }
        if (el == "group") {
            if (t_.groups.size() >= 16) a.fail("too many groups");
            Group g;
            g.line = a.line();
            auto key = a.expression("expr");
            if (!key) a.fail("<group> needs expr");
            g.key = *key;
            a.refuseUnused(el);
            t_.groups.push_back(std::move(g));
            Frame f{FrameKind::Group, el};
            // Points into the list of groups and would go stale if it grew. That cannot happen
            // while this frame is open, since a <group> accepts neither another group nor an
            // include.
            f.group = &t_.groups.back();
            stack_.push_back(std::move(f));
            return;
        }
        // Ties an element name to its band kind and to the Template member that holds the band, so
        // one loop serves all the single bands.
        struct Slot {
            const char* element;
            BandKind kind;
            std::unique_ptr<Band> Template::*member;
        };
        static const Slot kSlots[] = {
            {"title", BandKind::Title, &Template::title_band},
            {"pageHeader", BandKind::PageHeader, &Template::pageHeader},
            {"columnHeader", BandKind::ColumnHeader, &Template::columnHeader},
            {"data", BandKind::Data, &Template::data},
            {"summary", BandKind::Summary, &Template::summary},
            {"pageFooter", BandKind::PageFooter, &Template::pageFooter},
            {"noRows", BandKind::NoRows, &Template::noRows},
        };
        for (auto& s : kSlots) {
            if (el != s.element) continue;
            // Included fragments fill the same Template, so a band given both there and in the
            // main file is refused as well.
            if (t_.*(s.member)) a.fail("a second <" + el + "> band");
            // The source has to be read before makeBand, which refuses every attribute not yet
            // used.
            if (s.kind == BandKind::Data) {
                t_.dataSource = a.string("source").value_or("");
                if (t_.dataSource.empty()) a.fail("<data> needs source (the data set, \"db\")");
            }
            t_.*(s.member) = makeBand(a, s.kind, el);
            Frame f{FrameKind::Band, el};
            f.band = (t_.*(s.member)).get();
            stack_.push_back(std::move(f));
            return;
        }
        fail("<report> holds no <" + el + ">");
    }

    // Reads the last attributes of a band element, so special ones must be read before the call.
    // The height is compared with the page and margins known so far, which is why <page> belongs
    // before the bands. A height of 0 is allowed.
    std::unique_ptr<Band> makeBand(Attributes& a, BandKind kind, const std::string& el) {
        auto b = std::make_unique<Band>();
        b->kind = kind;
        b->line = a.line();
        b->height = a.requiredMm("height").value();
        b->stretch = a.flag("stretch").value_or(false);
        a.refuseUnused(el);
        if (b->height < 0) a.fail("negative height");
        if (b->height > t_.contentBottom() - t_.marginTop)
            a.fail("<" + el + "> is taller than the page");
        return b;
    }

    // Header and footer are optional and may come in either order, each once. An include is not
    // accepted here, only inside the header or footer.
    void startInGroup(const std::string& el, Attributes& a) {
        Group* g = stack_.back().group;
        std::unique_ptr<Band>* slot = nullptr;
        BandKind kind{};
        if (el == "header") {
            slot = &g->header;
            kind = BandKind::GroupHeader;
        } else if (el == "footer") {
            slot = &g->footer;
            kind = BandKind::GroupFooter;
        } else {
            fail("<group> holds <header> and <footer>, not <" + el + ">");
        }
        if (*slot) a.fail("a second <" + el + "> in one group");
        *slot = makeBand(a, kind, el);
        Frame f{FrameKind::Band, el};
        f.band = slot->get();
        stack_.push_back(std::move(f));
    }

    void startInBand(const std::string& el, std::unique_ptr<Attributes> a) {
        Band* band = stack_.back().band;
        if (el == "include") return include(*a, FrameKind::Band, band);
        // Counts what the band already holds, including objects from fragments, so splitting a
        // band over several files does not raise the limit.
        if (band->objects.size() >= 2000) a->fail("too many objects in one band");
        if (el == "text") {
            // The frame keeps a plain pointer to these attributes; it stays good when texts_ grows
            // because only the owning pointers move.
            texts_.push_back(std::move(a));
            Frame f{FrameKind::Text, el};
            f.band = band;
            f.textAttrs = texts_.back().get();
            stack_.push_back(std::move(f));
            return;
        }
        std::unique_ptr<View> view;
        if (el == "line") {
            auto l = std::make_unique<LineView>();
            l->line = a->line();
            l->x1 = a->requiredMm("x1").value();
            l->y1 = a->requiredMm("y1").value();
            l->x2 = a->requiredMm("x2").value();
            l->y2 = a->requiredMm("y2").value();
            if (auto w = a->mm("width")) l->width = *w;
            if (auto c = a->colour("color")) l->colour = *c;
            // The rectangle is worked out from the end points, which may come in any order: from
            // 50,20 to 10,20 gives x 10, y 20, width 40 and height 0. A line reads no x, y, w, h
            // or border, so these are refused on it.
            l->rect = Rect{std::min(l->x1, l->x2), std::min(l->y1, l->y2), std::abs(l->x2 - l->x1),
                           std::abs(l->y2 - l->y1)};
            view = std::move(l);
        } else if (el == "box") {
            // The maker reads the attributes of its own kind first, then the common ones follow. A
            // box is framed on all sides unless told otherwise; other objects start without a
            // frame.
            view = MakeBoxView(*a);
            readRect(*a, *view, true);
            readFrame(*a, *view, true);
        } else if (el == "picture") {
            view = MakePictureView(*a, t_.font);
            readRect(*a, *view, true);
            readFrame(*a, *view, false);
        } else if (auto factory = findFactory(el)) {
            view = (*factory)(*a);
            if (!view) a->fail("<" + el + "> could not be made");
            readRect(*a, *view, false);
            readFrame(*a, *view, false);
        } else {
            a->fail("unknown object <" + el + ">");
        }
        a->refuseUnused(el);
        band->objects.push_back(std::move(view));
        stack_.push_back(Frame{FrameKind::Leaf, el});
    }

    // Runs the other file to its end within this callback, then pushes a leaf for the <include>
    // tag itself, which its end tag will pop.
    void include(Attributes& a, FrameKind parent, Band* band) {
        auto name = a.string("file").value_or("");
        a.refuseUnused("include");
        if (name.empty()) a.fail("<include> needs file");
        if (depth_ >= kMaxIncludeDepth)
            a.fail("includes nested too deep (a file includes itself?)");
        std::filesystem::path rel(name);
        for (const auto& part : rel) {
            // Refuses absolute paths and any path with a ".." part, even one that would lead back
            // into the folder.
            if (part == ".." || rel.is_absolute())
                a.fail("include file=\"" + name + "\" must lie in the template folder");
        }
        // Only the file name ignores case; folders before it are looked up as written.
        auto found = FindFileIgnoringCase(folder_ / rel.parent_path(), rel.filename().string());
        if (!found) a.fail("include file \"" + name + "\" not found in " + folder_.string());
        std::string xml = readFile(*found, a);
        Frame into{parent, "include"};
        into.band = band;
        // The included file's own folder becomes the base for its includes: a file found in
        // "parts" looks for "x.xml" in "parts".
        Parser nested(t_, found->parent_path(), found->string(), depth_ + 1, into);
        nested.run(xml);
        stack_.push_back(Frame{FrameKind::Leaf, "include"});
    }

  public:
    // The attributes serve only to report a fault at the line of the <include>. The size is
    // checked first, so a file over the limit is not loaded into memory.
    static std::string readFile(const std::filesystem::path& file, const ObjectAttributes& a) {
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        if (ec) a.fail("cannot read " + file.string() + ": " + ec.message());
        if (size > kMaxTemplateBytes) a.fail(file.string() + " is too large for a template");
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A failed open leaves the stream in a failed state and is caught here. Reading through
        // buffer iterators does not itself mark the end, so a normal read leaves the stream good.
        if (!in.good() && !in.eof()) a.fail("cannot read " + file.string());
        return data;
    }

  private:
    Template& t_;
    std::filesystem::path folder_;
    std::string file_;
    int depth_;
    GMarkupParseContext* ctx_ = nullptr;
    std::vector<Frame> stack_;
    std::vector<std::unique_ptr<Attributes>> texts_;
    std::optional<ParseFault> fault_;
};

// These rules wait for the end of the parse because elements may come in any order: a <group> may
// stand before the <data> it depends on.
void checkTemplate(const Template& t) {
    auto fault = [&](int line, const std::string& what) {
        throw ReportError("Report template " + t.name + ": line " + std::to_string(line) + ": " +
                          what);
    };
    if (t.pageWidth == 0) throw ReportError("Report template " + t.name + ": no <report> element");
    if (!t.groups.empty() && !t.data) fault(t.groups.front().line, "groups need a <data> band");
    if (t.noRows && !t.data) fault(t.noRows->line, "<noRows> needs a <data> band");
    std::set<std::string> seen;
    for (const auto& v : t.variables) {
        // Variables are set by name ignoring case, so "Total" and "TOTAL" would be the same one.
        if (!seen.insert(text::ToLowerAscii(v.name)).second)
            fault(v.line, "variable " + v.name + " declared twice");
    }
}

}  // namespace

// Accepts "#" and three pairs of hexadecimal digits: "#ff8000" gives 255, 128 and 0, stored as 1,
// about 0.502 and 0, fully opaque. `out` is left alone when false is returned.
bool ParseColour(std::string_view s, Colour& out) {
    if (s.size() != 7 || s[0] != '#') return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        auto r = std::from_chars(s.data() + 1 + 2 * i, s.data() + 3 + 2 * i, v[i], 16);
        if (r.ec != std::errc() || r.ptr != s.data() + 3 + 2 * i) return false;
    }
    out = Colour{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1};
    return true;
}

// Registering an element again replaces its factory; templates already loaded keep the views they
// have.
void RegisterObjectClass(const std::string& element, ObjectFactory factory) {
    std::unique_lock lock(registryMutex);
    registry()[element] = std::move(factory);
}

void UnregisterObjectClass(const std::string& element) {
    std::unique_lock lock(registryMutex);
    registry().erase(element);
}

std::shared_ptr<const Template> ParseTemplate(std::string_view xml, const std::string& name,
                                              const std::filesystem::path& includeFolder) {
    if (xml.size() > kMaxTemplateBytes)
        throw ReportError("Report template " + name + " is too large");
    auto t = std::make_shared<Template>();
    t->name = name;
    Parser p(*t, includeFolder, name, 0, std::nullopt);
    p.run(xml);
    checkTemplate(*t);
    // Done after the parse because direction, font and content width are final only now. A
    // template without <data> gets no such band.
    if (t->data && !t->noRows) {
        // Without a band of its own, a report with no rows says so in one line.
        auto band = std::make_unique<Band>();
        band->kind = BandKind::NoRows;
        band->height = 8 * kPointsPerMm;
        band->objects.push_back(MakeNoteView(t->rightToLeft ? "لا توجد سجلات" : "No rows",
                                             Rect{0, 0, t->contentWidth(), band->height}, t->font));
        t->noRows = std::move(band);
    }
    return t;
}

// A folder that is missing or cannot be opened gives nullopt, like a name that matches nothing.
std::optional<std::filesystem::path> FindFileIgnoringCase(const std::filesystem::path& folder,
                                                          const std::string& name) {
    std::error_code ec;
    auto exact = folder / name;
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::optional<std::filesystem::path> best;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const auto& entry : it) {
        auto candidate = entry.path().filename().string();
        if (g_ascii_strcasecmp(candidate.c_str(), name.c_str()) != 0) continue;
        if (!entry.is_regular_file(ec)) continue;
        // Folders are listed in no fixed order, so the smallest name wins to give the same answer
        // each time. Capitals sort first: for "a.xml", "A.xml" is chosen over "a.XML".
        if (!best || candidate < best->filename().string()) best = entry.path();
    }
    return best;
}

}  // namespace velmora::report
