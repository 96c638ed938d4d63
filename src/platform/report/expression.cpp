#include "platform/report/expression.h"
#include "platform/text/utf8.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace velmora::report {

namespace {

std::string_view trim(std::string_view s) {
    return text::Trim(s);
}

[[noreturn]] void bad(std::string_view text, const std::string& why) {
    throw std::invalid_argument("{" + std::string(text) + "}: " + why);
}

// "source.column"
void splitField(std::string_view text, std::string_view whole, Expr& e) {
    auto dot = text.find('.');
    auto source = trim(text.substr(0, dot));
    auto column = dot == std::string_view::npos ? std::string_view{} : trim(text.substr(dot + 1));
    if (!text::IsPlainIdentifier(source) || !text::IsPlainIdentifier(column))
        bad(whole, "expected a data set and a column");
    e.source = source;
    e.name = column;
}

int parseDecimals(std::string_view arg, std::string_view whole) {
    int d = -1;
    auto r = std::from_chars(arg.data(), arg.data() + arg.size(), d);
    if (r.ec != std::errc() || r.ptr != arg.data() + arg.size() || d < 0 || d > 4) {
        bad(whole, "money takes 0 to 4 decimals");
    }
    return d;
}

Format parseFormat(std::string_view spec, std::string_view whole) {
    Format f;
    auto colon = spec.find(':');
    auto name = trim(spec.substr(0, colon));
    std::string_view arg;
    bool hasArg = colon != std::string_view::npos;
    if (hasArg) arg = trim(spec.substr(colon + 1));
    if (text::EqualsIgnoreAsciiCase(name, "date")) {
        f.kind = FormatKind::Date;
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
    if (hasArg) bad(whole, "format '" + std::string(name) + "' takes no argument");
    if (text::EqualsIgnoreAsciiCase(name, "time"))
        f.kind = FormatKind::Time;
    else if (text::EqualsIgnoreAsciiCase(name, "tick"))
        f.kind = FormatKind::Tick;
    else if (text::EqualsIgnoreAsciiCase(name, "text"))
        f.kind = FormatKind::Text;
    else if (text::EqualsIgnoreAsciiCase(name, "int"))
        f.kind = FormatKind::Integer;
    else
        bad(whole, "unknown format '" + std::string(name) + "'");
    return f;
}

std::string twoDigits(std::int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

bool TextTemplate::isLiteral() const {
    for (const auto& p : parts) {
        if (std::holds_alternative<int>(p)) return false;
    }
    return true;
}

Expr parseExpression(std::string_view text, int line) {
    Expr e;
    e.line = line;
    e.text = text;
    auto bar = text.find('|');
    auto body = trim(text.substr(0, bar));
    if (bar != std::string_view::npos) e.format = parseFormat(text.substr(bar + 1), text);
    if (body.empty()) bad(text, "empty expression");

    auto paren = body.find('(');
    if (paren != std::string_view::npos) {
        if (body.back() != ')') bad(text, "missing ')'");
        auto fn = trim(body.substr(0, paren));
        auto arg = trim(body.substr(paren + 1, body.size() - paren - 2));
        if (text::EqualsIgnoreAsciiCase(fn, "sum")) {
            e.kind = Expr::Kind::Sum;
            splitField(arg, text, e);
        } else if (text::EqualsIgnoreAsciiCase(fn, "runningSum") ||
                   text::EqualsIgnoreAsciiCase(fn, "carriedSum")) {
            e.kind = Expr::Kind::Sum;
            e.span = text::EqualsIgnoreAsciiCase(fn, "runningSum") ? Expr::Span::Running
                                                                   : Expr::Span::Carried;
            splitField(arg, text, e);
        } else if (text::EqualsIgnoreAsciiCase(fn, "count")) {
            if (!arg.empty()) bad(text, "count() takes no argument");
            e.kind = Expr::Kind::Count;
        } else {
            bad(text, "unknown aggregate '" + std::string(fn) + "'");
        }
        return e;
    }
    if (body.find('.') != std::string_view::npos) {
        e.kind = Expr::Kind::Field;
        splitField(body, text, e);
        return e;
    }
    if (!text::IsPlainIdentifier(body)) bad(text, "not a field, variable or aggregate");
    if (text::EqualsIgnoreAsciiCase(body, "Page"))
        e.kind = Expr::Kind::Page;
    else if (text::EqualsIgnoreAsciiCase(body, "TotalPages"))
        e.kind = Expr::Kind::TotalPages;
    else
        e.kind = Expr::Kind::Variable;
    e.name = body;
    return e;
}

TextTemplate parseTextTemplate(std::string_view text, int line, std::vector<Expr>& exprs) {
    TextTemplate t;
    std::string literal;
    auto flush = [&] {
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
            auto close = text.find('}', i + 1);
            if (close == std::string_view::npos) {
                throw std::invalid_argument("'{' without '}' (write {{ for a brace)");
            }
            auto inner = text.substr(i + 1, close - i - 1);
            if (inner.find('{') != std::string_view::npos) {
                throw std::invalid_argument("'{' inside {" + std::string(inner) + "}");
            }
            Expr e = parseExpression(inner, line);
            flush();
            exprs.push_back(std::move(e));
            t.parts.emplace_back(static_cast<int>(exprs.size() - 1));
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

std::string formatDate(std::int64_t v, std::string_view pattern) {
    if (v == 0) return {};
    std::int64_t y = v / 10000, m = v / 100 % 100, d = v % 100;
    if (v < 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::to_string(v);
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        auto rest = pattern.substr(i);
        if (rest.starts_with("yyyy")) {
            auto s = std::to_string(y);
            out += std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
            i += 4;
        } else if (rest.starts_with("yy")) {
            out += twoDigits(y % 100);
            i += 2;
        } else if (rest.starts_with("mm")) {
            out += twoDigits(m);
            i += 2;
        } else if (rest.starts_with("dd")) {
            out += twoDigits(d);
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

std::string formatTime(std::int64_t v) {
    std::int64_t h = v / 100, m = v % 100;
    if (v < 0 || h > 23 || m > 59) return std::to_string(v);
    return twoDigits(h) + ":" + twoDigits(m);
}

std::string formatMoney(db::Money value, int decimals) {
    std::string s = value.format(decimals);
    std::string sign;
    if (!s.empty() && s.front() == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    auto point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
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
    switch (f.kind) {
        case FormatKind::Default:
            if (v.type() == db::ValueType::Money) return formatMoney(v.getMoney(), 2);
            return v.asText();
        case FormatKind::Text:
            return v.asText();
        case FormatKind::Integer:
            return v.isNull() ? std::string() : std::to_string(v.asInt());
        case FormatKind::Date:
            return v.isNull() ? std::string() : formatDate(v.asInt(), f.datePattern);
        case FormatKind::Time:
            return v.isNull() ? std::string() : formatTime(v.asInt());
        case FormatKind::Money:
            return v.isNull() ? std::string() : formatMoney(v.asMoney(), f.decimals);
        case FormatKind::Tick:
            return v.asInt() != 0 ? "\u2713" : "";
    }
    return v.asText();
}

}  // namespace velmora::report
