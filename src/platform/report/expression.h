#pragma once

// Fields, variables and aggregates inside template texts, and the value formats.
// A text such as "Total: {sum(db.Debits)|money}" is split once, at load, into literal
// pieces and expressions. Values are only ever substituted as plain text: nothing that
// comes from the data or from a variable is read again as an expression or as markup.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/value.h"

namespace velmora::report {

enum class FormatKind {
    Default,  // by the value's type: money values as money, everything else as text
    Text,
    Integer,
    Date,  // yyyymmdd integer
    Time,  // hhmm integer
    Money,
    Tick,  // a flag: a check mark when not zero
};

struct Format {
    FormatKind kind = FormatKind::Default;
    int decimals = 2;  // money
    std::string datePattern = "dd/mm/yyyy";
};

struct Expr {
    enum class Kind { Field, Variable, Page, TotalPages, Sum, Count };
    Kind kind = Kind::Variable;
    // Sum: the rows of the band's group, page or data set; or, running, those from the first
    // through the band's row; or, carried, those before it (before the page in page headers).
    enum class Span { Scope, Running, Carried };
    Span span = Span::Scope;
    std::string source;  // Field, Sum: the data set ("db")
    std::string name;    // Field, Sum: the column; Variable: its name
    Format format;
    int line = 0;      // template line, for messages
    std::string text;  // as written, for messages
};

// A template text: literal pieces and indexes into the template's expression list.
struct TextTemplate {
    std::vector<std::variant<std::string, int>> parts;
    bool empty() const { return parts.empty(); }
    bool isLiteral() const;
};

// Parses "{expr}" / "{expr|format}" pieces; "{{" and "}}" stand for single braces.
// New expressions are appended to `exprs`. Throws std::invalid_argument with a short
// reason on a syntax error.
TextTemplate parseTextTemplate(std::string_view text, int line, std::vector<Expr>& exprs);
// One bare expression, as in a group's key or a picture's field: "db.Branch_id".
Expr parseExpression(std::string_view text, int line);

// yyyymmdd by a pattern of dd, mm, yyyy, yy and literal characters; 0 and null give "".
std::string formatDate(std::int64_t yyyymmdd, std::string_view pattern);
// hhmm as "hh:mm".
std::string formatTime(std::int64_t hhmm);
// Grouped thousands with a point: "-1,234.50".
std::string formatMoney(db::Money value, int decimals);
// Throws std::invalid_argument when the value cannot take the format.
std::string formatValue(const db::Value& value, const Format& format);

}  // namespace velmora::report
