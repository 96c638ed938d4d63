/*
 * Turns the text between braces in a report template into expression trees, evaluates those trees
 * and formats the resulting values for print. A template is split into literal text and indexes
 * into a shared list of expressions; parsing appends field, variable and aggregate leaves to that
 * list, and a computed expression follows the leaves it refers to by index. Evaluation walks a
 * tree and asks a callback for the value of a leaf, so no data source is touched here. Formatting
 * is a separate last step driven by the format after the bar. Parse errors are thrown as
 * std::invalid_argument quoting the offending text.
 */
#include "platform/report/expression.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace velmora::report {

namespace {

std::string_view trim(std::string_view s) {
    return text::Trim(s);
}

// The text goes back into braces so that the message shows the expression as the template has it.
// Callers count on this not returning and have no fallback after it.
[[noreturn]] void bad(std::string_view text, const std::string& why) {
    throw std::invalid_argument("{" + std::string(text) + "}: " + why);
}

// The number must fill the whole argument: "2x" stops before the x and is refused, and so is an
// empty argument, which from_chars reports as an error. "-1" does parse, and the range test
// refuses it.
int parseDecimals(std::string_view arg, std::string_view whole) {
    int d = -1;
    auto r = std::from_chars(arg.data(), arg.data() + arg.size(), d);
    if (r.ec != std::errc() || r.ptr != arg.data() + arg.size() || d < 0 || d > 4) {
        bad(whole, "money takes 0 to 4 decimals");
    }
    return d;
}

// Reads what follows the bar, as "name" or "name:argument". The first colon splits the two, so a
// date pattern may hold more colons. "money:3" gives the name "money" and the argument "3";
// without a colon the format keeps its defaults.
Format parseFormat(std::string_view spec, std::string_view whole) {
    Format f;
    auto colon = spec.find(':');
    auto name = trim(spec.substr(0, colon));
    std::string_view arg;
    bool hasArg = colon != std::string_view::npos;
    if (hasArg) arg = trim(spec.substr(colon + 1));
    bool hijri = text::EqualsIgnoreAsciiCase(name, "hijri");
    if (hijri || text::EqualsIgnoreAsciiCase(name, "date")) {
        f.kind = hijri ? FormatKind::Hijri : FormatKind::Date;
        if (hasArg) {
            if (arg.empty()) bad(whole, "empty date pattern");
            f.datePattern = arg;
        }
        return f;
    }
    if (text::EqualsIgnoreAsciiCase(name, "money")) {
        f.kind = FormatKind::Money;
        if (hasArg) f.decimals = parseDecimals(arg, whole);
        return f;
    }
    // Date, hijri and money have returned by now, so a colon after one of the remaining names is
    // an error, even with nothing behind it.
    if (hasArg) bad(whole, "format '" + std::string(name) + "' takes no argument");
    if (text::EqualsIgnoreAsciiCase(name, "time"))
        f.kind = FormatKind::Time;
    else if (text::EqualsIgnoreAsciiCase(name, "tick"))
        f.kind = FormatKind::Tick;
    else if (text::EqualsIgnoreAsciiCase(name, "text"))
        f.kind = FormatKind::Text;
    else if (text::EqualsIgnoreAsciiCase(name, "int"))
        f.kind = FormatKind::Integer;
    else if (text::EqualsIgnoreAsciiCase(name, "ltr"))
        f.kind = FormatKind::Ltr;
    else
        bad(whole, "unknown format '" + std::string(name) + "'");
    return f;
}

// Pads to at least two digits and does not cut longer numbers: 5 gives "05", 123 stays "123".
std::string twoDigits(std::int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// A part is either plain text or, as an int, the index of an expression. A template with no parts
// counts as literal too.
bool TextTemplate::isLiteral() const {
    for (const auto& p : parts) {
        if (std::holds_alternative<int>(p)) return false;
    }
    return true;
}

namespace {

// The bar that starts a format, outside quoted texts.
std::size_t findFormatBar(std::string_view text) {
    // Holds the quote character that is open, or 0 outside quotes. In "db.Name + ' | ' | text" the
    // first bar is skipped as quoted and the second is returned. The other kind of quote inside a
    // quoted text is an ordinary character.
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '|') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool identStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool identChar(char c) {
    return identStart(c) || (c >= '0' && c <= '9');
}

// Recursive descent over one expression; leaves go to the template's list as they appear.
class ExprParser {
  public:
    // The parser keeps views of both texts and a reference to the list, so they must outlive it.
    // The body is what gets parsed; the whole text, format included, is there for error messages.
    ExprParser(std::string_view body, std::string_view whole, int line, std::vector<Expr>& exprs)
        : s_(body), whole_(whole), line_(line), exprs_(exprs) {}

    // The grammar stops quietly at the first thing it cannot continue with, so leftovers have to
    // be refused here; otherwise "a b" would pass as plain "a".
    Node parseAll() {
        Node n = parseOr();
        skip();
        if (pos_ < s_.size()) fault("unexpected '" + std::string(s_.substr(pos_, 12)) + "'");
        return n;
    }

  private:
    [[noreturn]] void fault(const std::string& why) const { bad(whole_, why); }

    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n'))
            ++pos_;
    }
    // Skips blanks before looking, and those stay skipped when the operator is not found. A failed
    // try can therefore leave the position past trailing blanks, which is why leaf() trims the
    // text it records.
    bool eat(std::string_view op) {
        skip();
        if (!s_.substr(pos_).starts_with(op)) return false;
        pos_ += op.size();
        return true;
    }
    // A keyword followed by something that cannot continue a name.
    bool eatWord(std::string_view word) {
        skip();
        auto rest = s_.substr(pos_);
        if (rest.size() < word.size() ||
            !text::EqualsIgnoreAsciiCase(rest.substr(0, word.size()), word))
            return false;
        // Without this test a variable such as "notes" would be read as the operator "not"
        // followed by "es".
        if (rest.size() > word.size() && identChar(rest[word.size()])) return false;
        pos_ += word.size();
        return true;
    }

    // Takes both operands by value. The callers move the left one in while parsing the right one
    // in the same call; the order of the two does not matter, because parsing the right side does
    // not touch the left node.
    static Node binary(Node::Op op, Node a, Node b) {
        Node n;
        n.op = op;
        n.args.push_back(std::move(a));
        n.args.push_back(std::move(b));
        return n;
    }

    // The lowest precedence level. Each level calls the next tighter one for its operands: or,
    // and, not, comparison, sum, product, unary, primary. The loops build trees that lean left, so
    // 10 - 4 - 3 is (10 - 4) - 3, which is 3.
    Node parseOr() {
        Node n = parseAnd();
        while (eatWord("or")) n = binary(Node::Op::Or, std::move(n), parseAnd());
        return n;
    }
    Node parseAnd() {
        Node n = parseNot();
        while (eatWord("and")) n = binary(Node::Op::And, std::move(n), parseNot());
        return n;
    }
    // Binds looser than a comparison, so "not a = b" means not (a = b). Calling itself for the
    // operand allows "not not a".
    Node parseNot() {
        if (eatWord("not")) {
            Node n;
            n.op = Node::Op::Not;
            n.args.push_back(parseNot());
            return n;
        }
        return parseComparison();
    }
    Node parseComparison() {
        Node n = parseSum();
        // The order matters: the first match wins, so "<=", "<>" and "==" must stand before "<"
        // and "=". With "<" first, "a <= b" would lose its "<" and then fail on "= b".
        static const std::pair<std::string_view, Node::Op> kOps[] = {
            {"<=", Node::Op::Le}, {">=", Node::Op::Ge}, {"<>", Node::Op::Ne}, {"!=", Node::Op::Ne},
            {"==", Node::Op::Eq}, {"=", Node::Op::Eq},  {"<", Node::Op::Lt},  {">", Node::Op::Gt},
        };
        // One comparison per level: in "a < b < c" the second "<" is left over and parseAll()
        // refuses it. Parentheses are needed to compare a comparison's result.
        for (auto& [text, op] : kOps) {
            if (eat(text)) return binary(op, std::move(n), parseSum());
        }
        return n;
    }
    Node parseSum() {
        Node n = parseProduct();
        for (;;) {
            if (eat("+"))
                n = binary(Node::Op::Add, std::move(n), parseProduct());
            else if (eat("-"))
                n = binary(Node::Op::Sub, std::move(n), parseProduct());
            else
                return n;
        }
    }
    Node parseProduct() {
        Node n = parseUnary();
        for (;;) {
            if (eat("*"))
                n = binary(Node::Op::Mul, std::move(n), parseUnary());
            else if (eat("/"))
                n = binary(Node::Op::Div, std::move(n), parseUnary());
            else
                return n;
        }
    }
    // Binds tighter than * and /, so "-2 * 3" is (-2) * 3. A leading plus leaves no node behind,
    // so "+db.Total" is still a plain leaf.
    Node parseUnary() {
        if (eat("-")) {
            Node n;
            n.op = Node::Op::Neg;
            n.args.push_back(parseUnary());
            return n;
        }
        if (eat("+")) return parseUnary();
        return parsePrimary();
    }

    Node parsePrimary() {
        skip();
        if (pos_ >= s_.size()) fault(pos_ == 0 ? "empty expression" : "an operand is missing");
        char c = s_[pos_];
        if (eat("(")) {
            // Counts the parentheses open at this point, so the 33rd nested one is refused. The
            // count drops again after the closing one, and groups standing side by side do not add
            // up.
            if (++depth_ > 32) fault("too deeply nested");
            Node n = parseOr();
            if (!eat(")")) fault("missing ')'");
            --depth_;
            return n;
        }
        if (c == '\'' || c == '"') return literal(quoted());
        if (c >= '0' && c <= '9') return number();
        if (identStart(c)) return reference();
        fault("unexpected '" + std::string(s_.substr(pos_, 12)) + "'");
    }

    static Node literal(db::Value v) {
        Node n;
        n.op = Node::Op::Literal;
        n.literal = std::move(v);
        return n;
    }

    // There is no escape for the quote character; a text holding one kind of quote is written
    // inside the other kind. The scans for the format bar and for the closing brace follow the
    // same rule and must stay in step with this one.
    std::string quoted() {
        char q = s_[pos_++];
        auto close = s_.find(q, pos_);
        if (close == std::string_view::npos) fault("a quoted text is not closed");
        std::string out(s_.substr(pos_, close - pos_));
        pos_ = close + 1;
        return out;
    }

    // Takes digits and points together first, then decides: without a point the number is an
    // integer, with one it is money. "12abc" and "1e5" are refused because a letter follows the
    // digits, and an integer too large for long long ends in the last fault.
    Node number() {
        std::size_t b = pos_;
        while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.'))
            ++pos_;
        auto digits = s_.substr(b, pos_ - b);
        if (pos_ < s_.size() && identChar(s_[pos_]))
            fault("'" + std::string(digits) + "...' is not a number");
        if (digits.find('.') == std::string_view::npos) {
            long long v = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec == std::errc() && r.ptr == digits.data() + digits.size())
                return literal(db::Value(v));
        } else if (auto m = db::Money::parse(digits)) {
            return literal(db::Value(*m));
        }
        fault("'" + std::string(digits) + "' is not a number");
    }

    // Returns an empty view and moves nothing when no name character stands here; callers test for
    // that. It accepts a leading digit, so "db.2nd" is a valid column, while reference() has
    // already checked the first character of its own names.
    std::string_view name() {
        std::size_t b = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
        return s_.substr(b, pos_ - b);
    }

    // "db.Column" or "db.[Column name]".
    void field(std::string_view source, Expr& e) {
        e.source = source;
        skip();
        // Brackets allow blanks and other characters that a bare name cannot hold. The name runs
        // to the next ']' and blanks at its ends are dropped.
        if (pos_ < s_.size() && s_[pos_] == '[') {
            auto close = s_.find(']', pos_);
            if (close == std::string_view::npos) fault("'[' without ']'");
            auto column = trim(s_.substr(pos_ + 1, close - pos_ - 1));
            if (column.empty()) fault("expected a data set and a column");
            e.name = column;
            pos_ = close + 1;
            return;
        }
        auto column = name();
        if (column.empty()) fault("expected a data set and a column");
        e.name = column;
    }

    // The node keeps an index rather than a pointer because the list may move its elements as it
    // grows. The index counts from the start of the shared list, which may already hold
    // expressions from earlier in the template.
    Node leaf(Expr e, std::size_t begin) {
        e.line = line_;
        e.text = trim(s_.substr(begin, pos_ - begin));
        exprs_.push_back(std::move(e));
        Node n;
        n.op = Node::Op::Leaf;
        n.leaf = static_cast<int>(exprs_.size() - 1);
        return n;
    }

    // What follows the first name decides its meaning: "(" makes it an aggregate, "." a data set
    // with a column, and anything else a page number, page total or variable. Blanks may stand
    // before either sign.
    Node reference() {
        std::size_t begin = pos_;
        auto first = name();
        Expr e;
        if (eat("(")) {
            const bool running = text::EqualsIgnoreAsciiCase(first, "runningSum");
            const bool carried = text::EqualsIgnoreAsciiCase(first, "carriedSum");
            if (text::EqualsIgnoreAsciiCase(first, "sum") || running || carried) {
                e.kind = Expr::Kind::Sum;
                e.span = running ? Expr::Span::Running
                                 : (carried ? Expr::Span::Carried : Expr::Span::Scope);
                skip();
                std::size_t at = pos_;
                auto source = name();
                if (source.empty() || !eat(".")) {
                    pos_ = at;
                    fault("expected a data set and a column");
                }
                field(source, e);
            } else if (text::EqualsIgnoreAsciiCase(first, "count")) {
                e.kind = Expr::Kind::Count;
            } else {
                fault("unknown aggregate '" + std::string(first) + "'");
            }
            if (!eat(")"))
                fault(e.kind == Expr::Kind::Count ? "count() takes no argument" : "missing ')'");
            return leaf(std::move(e), begin);
        }
        if (eat(".")) {
            e.kind = Expr::Kind::Field;
            field(first, e);
            return leaf(std::move(e), begin);
        }
        if (text::EqualsIgnoreAsciiCase(first, "Page"))
            e.kind = Expr::Kind::Page;
        else if (text::EqualsIgnoreAsciiCase(first, "TotalPages"))
            e.kind = Expr::Kind::TotalPages;
        else
            e.kind = Expr::Kind::Variable;
        // The name is kept as written, also for the page kinds, which are recognised in any letter
        // case.
        e.name = first;
        return leaf(std::move(e), begin);
    }

    std::string_view s_, whole_;
    int line_;
    std::vector<Expr>& exprs_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Returns the index of the expression that stands for the whole text. With an empty list, "db.A +
// db.B | money" puts the two leaves at 0 and 1 and the computed entry at 2, and returns 2. The
// format belongs to the returned entry; the leaves inside a computation keep the default one.
int parseExpressionInto(std::string_view text, int line, std::vector<Expr>& exprs) {
    auto bar = findFormatBar(text);
    auto body = trim(text.substr(0, bar));
    Format format;
    if (bar != std::string_view::npos) format = parseFormat(text.substr(bar + 1), text);
    if (body.empty()) bad(text, "empty expression");
    const std::size_t before = exprs.size();
    Node node;
    try {
        node = ExprParser(body, text, line, exprs).parseAll();
    } catch (...) {
        // Leaves read before the error are already in the list; they are dropped so that a failed
        // parse leaves it as it was.
        exprs.resize(before);
        throw;
    }
    if (node.op == Node::Op::Leaf) {
        // A plain field, variable or aggregate stays itself: group keys and pictures read it.
        Expr& e = exprs[static_cast<std::size_t>(node.leaf)];
        // Replaces the leaf's own text with the full one, format included. Parentheses around a
        // lone leaf add no node, so "(db.A)" ends up here as well.
        e.text = text;
        e.format = format;
        return node.leaf;
    }
    Expr e;
    e.kind = Expr::Kind::Computed;
    e.line = line;
    e.text = text;
    e.format = format;
    // Shared and constant, so copies of the expression can use one tree. Its leaf indexes hold for
    // this list alone: entries must not be reordered or removed afterwards.
    e.node = std::make_shared<const Node>(std::move(node));
    exprs.push_back(std::move(e));
    return static_cast<int>(exprs.size() - 1);
}

Expr parseExpression(std::string_view text, int line) {
    std::vector<Expr> exprs;
    parseExpressionInto(text, line, exprs);
    // A computation over a leaf adds that leaf and the computed entry, so it leaves more than one
    // expression and is refused here.
    if (exprs.size() != 1) bad(text, "not a field, variable or aggregate");
    return exprs.front();
}

// Doubled braces stand for one brace and are tested before single ones. "{{{a}}}" therefore gives
// the text "{", the expression a and the text "}".
TextTemplate parseTextTemplate(std::string_view text, int line, std::vector<Expr>& exprs) {
    TextTemplate t;
    std::string literal;
    auto flush = [&] {
        // Empty text adds no part, so two expressions side by side have nothing between them. The
        // clear() afterwards is needed because a moved-from string has no guaranteed content.
        if (!literal.empty()) t.parts.emplace_back(std::move(literal));
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '{') {
            // The closing brace, past any quoted text inside.
            std::size_t close = std::string_view::npos;
            char quote = 0;
            // A brace inside quotes does not count, so {'}'} is one expression. An unquoted
            // opening brace is reported at once, which points at a forgotten closing brace instead
            // of swallowing the next expression.
            for (std::size_t k = i + 1; k < text.size(); ++k) {
                char d = text[k];
                if (quote) {
                    if (d == quote) quote = 0;
                } else if (d == '\'' || d == '"') {
                    quote = d;
                } else if (d == '{') {
                    throw std::invalid_argument("'{' inside {" +
                                                std::string(text.substr(i + 1, k - i - 1)) + "}");
                } else if (d == '}') {
                    close = k;
                    break;
                }
            }
            if (close == std::string_view::npos) {
                throw std::invalid_argument("'{' without '}' (write {{ for a brace)");
            }
            auto inner = text.substr(i + 1, close - i - 1);
            // The text collected so far must become a part before the expression does, or the two
            // would change places in the output.
            flush();
            t.parts.emplace_back(parseExpressionInto(inner, line, exprs));
            i = close;
        } else if (c == '}') {
            throw std::invalid_argument("'}' without '{' (write }} for a brace)");
        } else {
            literal += c;
        }
    }
    flush();
    return t;
}

// Takes a date packed as yyyymmdd: 20240305 splits into year 2024, month 3 and day 5. Zero is a
// blank date and prints nothing; a number outside the ranges prints unchanged, so odd data stays
// visible. The month check also keeps the index into the month names within bounds.
std::string formatDate(std::int64_t v, std::string_view pattern, const FormatContext& context) {
    if (v == 0) return {};
    std::int64_t y = v / 10000, m = v / 100 % 100, d = v % 100;
    if (v < 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::to_string(v);
    const auto date = static_cast<std::int32_t>(v);
    const bool hijri = library::IsHijriIntDate(date);
    auto dayName = [&]() -> std::string {
        std::int32_t gregorian = hijri ? library::ConvertIntDate(date) : date;
        double days = library::IntToDate(gregorian);
        // A count of zero or less gives no name, which also keeps the remainder below from
        // becoming a negative index. Serial day 2, 1900-01-01, gives index 2, Monday.
        if (days <= 0) return {};
        // Day 0 of the serial count, 1899-12-30, was a Saturday: the names' first day.
        auto index = static_cast<std::size_t>(static_cast<std::int64_t>(days) % 7);
        return std::string(library::DayNames(context.arabic)[index]);
    };
    auto starts = [&](std::size_t i, std::string_view token) {
        return pattern.size() - i >= token.size() &&
               text::EqualsIgnoreAsciiCase(pattern.substr(i, token.size()), token);
    };
    std::string out;
    // Longer tokens are tried before shorter ones, or "mmmm" would be read as "mm" twice. Letter
    // case is ignored, and a character that starts no token is copied, so "dd/mm/yyyy" turns
    // 20240305 into "05/03/2024".
    for (std::size_t i = 0; i < pattern.size();) {
        if (starts(i, "yyyy")) {
            auto s = std::to_string(y);
            out += std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
            i += 4;
        } else if (starts(i, "yy")) {
            out += twoDigits(y % 100);
            i += 2;
        } else if (starts(i, "mmmm")) {
            out += library::MonthNames(hijri, context.arabic)[static_cast<std::size_t>(m - 1)];
            i += 4;
        } else if (starts(i, "mm")) {
            out += twoDigits(m);
            i += 2;
        } else if (starts(i, "m")) {
            out += std::to_string(m);
            i += 1;
        } else if (starts(i, "dddd")) {
            out += dayName();
            i += 4;
        } else if (starts(i, "dd")) {
            out += twoDigits(d);
            i += 2;
        } else if (starts(i, "d")) {
            out += std::to_string(d);
            i += 1;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

// Takes a time packed as hhmm: 905 gives "09:05". A value that is no time of day, such as 1275
// with its 75 minutes, prints as the plain number.
std::string formatTime(std::int64_t v) {
    std::int64_t h = v / 100, m = v % 100;
    if (v < 0 || h > 23 || m > 59) return std::to_string(v);
    return twoDigits(h) + ":" + twoDigits(m);
}

std::string formatMoney(db::Money value, int decimals) {
    std::string s = value.format(decimals);
    std::string sign;
    // The sign is set aside so that the grouping counts digits alone; left in, "-123456" would
    // become "-,123,456"-like text for some lengths.
    if (!s.empty() && s.front() == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    auto point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 1234567 that
        // is before the 2, with six left, and before the 5, with three left, giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    if (sign == "-" && grouped.find_first_not_of("0") == std::string::npos &&
        frac.find_first_not_of(".0") == std::string::npos) {
        sign.clear();  // a sum rounded to zero is not negative
    }
    return sign + grouped + frac;
}

std::string formatValue(const db::Value& v, const Format& f) {
    return formatValue(v, f, FormatContext{});
}

std::string formatValue(const db::Value& v, const Format& f, const FormatContext& context) {
    // A pattern written in the template wins over the report's own date format.
    const std::string_view pattern =
        f.datePattern.empty() ? std::string_view(context.dateFormat) : f.datePattern;
    switch (f.kind) {
        case FormatKind::Default:
            if (v.type() == db::ValueType::Money) return formatMoney(v.getMoney(), 2);
            return v.asText();
        case FormatKind::Text:
        case FormatKind::Ltr:
            return v.asText();
        case FormatKind::Integer:
            return v.isNull() ? std::string() : std::to_string(v.asInt());
        case FormatKind::Date:
            return v.isNull() ? std::string() : formatDate(v.asInt(), pattern, context);
        case FormatKind::Hijri: {
            if (v.isNull() || v.asInt() == 0) return {};
            auto d = v.asInt();
            // Narrowed for the date functions; the comparison with the wide value below catches a
            // number that does not fit in 32 bits.
            auto date = static_cast<std::int32_t>(d);
            // Only a valid Gregorian date has a twin; anything else shows as stored.
            if (d != date || !library::IsValidIntDate(date) || library::IsHijriIntDate(date) ||
                library::IntToDate(date) <= 0)
                return std::to_string(d);
            return formatDate(library::ConvertIntDate(date), pattern, context);
        }
        case FormatKind::Time:
            return v.isNull() ? std::string() : formatTime(v.asInt());
        case FormatKind::Money:
            return v.isNull() ? std::string() : formatMoney(v.asMoney(), f.decimals);
        case FormatKind::Tick:
            return v.asInt() != 0 ? "\u2713" : "";
    }
    return v.asText();
}

// Decides the outcome of not, and, or. Null is false and numbers are true unless zero, but text is
// true whenever it is not empty, so the text "0" is true.
bool isTrue(const db::Value& v) {
    switch (v.type()) {
        case db::ValueType::Null:
            return false;
        case db::ValueType::Integer:
            return v.getInt() != 0;
        case db::ValueType::Money:
            return v.getMoney() != db::Money{};
        case db::ValueType::Float:
            return v.asDouble() != 0;
        case db::ValueType::Text:
            return !v.asText().empty();
        case db::ValueType::Bytes:
            return !v.asBytes().empty();
    }
    return false;
}

namespace {

bool isNumber(const db::Value& v) {
    auto t = v.type();
    return t == db::ValueType::Integer || t == db::ValueType::Money || t == db::ValueType::Float;
}

// Null counts as zero. Text must parse as a number, and the error names the text that did not.
db::Money toMoney(const db::Value& v) {
    if (v.isNull()) return {};
    if (v.type() == db::ValueType::Text) {
        auto m = db::Money::parse(v.asText());
        if (!m) throw std::invalid_argument("\"" + v.asText() + "\" is not a number");
        return *m;
    }
    if (v.type() == db::ValueType::Bytes) throw std::invalid_argument("bytes are not a number");
    return v.asMoney();
}

// Whole numbers stay whole through + - * while they fit; anything else is exact money.
db::Value arithmetic(Node::Op op, const db::Value& a, const db::Value& b) {
    bool whole = (a.isNull() || a.type() == db::ValueType::Integer) &&
                 (b.isNull() || b.type() == db::ValueType::Integer);
    // Division skips the whole-number path, so 6 / 2 comes out as money and no remainder is
    // silently cut off. A sum, difference or product that overflows 64 bits falls through to the
    // money calculation below.
    if (whole && op != Node::Op::Div) {
        std::int64_t x = a.isNull() ? 0 : a.getInt(), y = b.isNull() ? 0 : b.getInt(), r = 0;
        bool overflow = op == Node::Op::Add   ? __builtin_add_overflow(x, y, &r)
                        : op == Node::Op::Sub ? __builtin_sub_overflow(x, y, &r)
                                              : __builtin_mul_overflow(x, y, &r);
        if (!overflow) return db::Value(static_cast<long long>(r));
    }
    db::Money x = toMoney(a), y = toMoney(b);
    switch (op) {
        case Node::Op::Add:
            return db::Value(x + y);
        case Node::Op::Sub:
            return db::Value(x - y);
        case Node::Op::Mul:
            return db::Value(x * y);
        default:
            // Dividing by zero, or by null, which counts as zero, gives null instead of an error,
            // so one empty divisor does not stop the report.
            if (y == db::Money{}) return {};
            return db::Value(x / y);
    }
}

int compare(const db::Value& a, const db::Value& b) {
    auto numeric = [](const db::Value& v) {
        return isNumber(v) ||
               (v.type() == db::ValueType::Text && db::Money::parse(v.asText()).has_value());
    };
    // Compares as numbers when at least one side has a numeric type and the other is null or reads
    // as a number. The integer 10 is thus above the text "9", but the two texts "10" and "9"
    // compare as text, which puts "10" first. Null equals the number 0.
    bool numbers =
        (isNumber(a) || isNumber(b)) && (a.isNull() || numeric(a)) && (b.isNull() || numeric(b));
    if (numbers) {
        auto x = toMoney(a), y = toMoney(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    int c = a.asText().compare(b.asText());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// The callback receives the index stored in the leaf. Both operands of arithmetic and comparisons
// are evaluated, in an order C++ leaves open for function arguments, so the callback must not
// depend on which is asked first.
db::Value evaluateNode(const Node& n, const std::function<db::Value(int)>& leaf) {
    auto arg = [&](std::size_t i) { return evaluateNode(n.args.at(i), leaf); };
    auto flag = [](bool b) { return db::Value(static_cast<long long>(b ? 1 : 0)); };
    switch (n.op) {
        case Node::Op::Leaf:
            return leaf(n.leaf);
        case Node::Op::Literal:
            return n.literal;
        case Node::Op::Neg: {
            db::Value v = arg(0);
            // Null stays null here, whereas the subtraction below would turn it into 0.
            if (v.isNull()) return v;
            return arithmetic(Node::Op::Sub, db::Value(0LL), v);
        }
        case Node::Op::Not:
            return flag(!isTrue(arg(0)));
        case Node::Op::Add:
        case Node::Op::Sub:
        case Node::Op::Mul:
        case Node::Op::Div:
            return arithmetic(n.op, arg(0), arg(1));
        // The right side is not evaluated when the left one settles the result, so "db.A <> 0 and
        // ..." can guard what follows. The result is the integer 1 or 0, not an operand's own
        // value.
        case Node::Op::And:
            return flag(isTrue(arg(0)) && isTrue(arg(1)));
        case Node::Op::Or:
            return flag(isTrue(arg(0)) || isTrue(arg(1)));
        default:
            break;
    }
    // The operators left at this point are comparisons; they share one three-way result, which the
    // second switch turns into 1 or 0.
    int c = compare(arg(0), arg(1));
    switch (n.op) {
        case Node::Op::Eq:
            return flag(c == 0);
        case Node::Op::Ne:
            return flag(c != 0);
        case Node::Op::Lt:
            return flag(c < 0);
        case Node::Op::Le:
            return flag(c <= 0);
        case Node::Op::Gt:
            return flag(c > 0);
        default:
            return flag(c >= 0);
    }
}

}  // namespace velmora::report
