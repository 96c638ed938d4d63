#pragma once

// Fields, variables and aggregates inside template texts, and the value formats.
// A text such as "Total: {sum(db.Debits)|money}" is split once, at load, into literal
// pieces and expressions. Values are only ever substituted as plain text: nothing that
// comes from the data or from a variable is read again as an expression or as markup.

#include <cstdint>
#include <functional>
#include <memory>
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
    Tick,   // a flag: a check mark when not zero
    Hijri,  // a Gregorian yyyymmdd integer, shown as its Hijri twin
    Ltr,    // text kept in one left-to-right run inside right-to-left text
};

struct Format {
    FormatKind kind = FormatKind::Default;
    int decimals = 2;  // money
    std::string datePattern;  // empty: the report's date format
};

// What a format takes from the report rather than from the template text.
struct FormatContext {
    bool arabic = false;                    // month and day names
    std::string dateFormat = "dd/mm/yyyy";  // dates written without a pattern
};

// A computed expression: arithmetic, comparisons and and/or/not over literals and leaf
// expressions (fields, variables, aggregates), which sit in the template's expression list.
struct Node {
    enum class Op { Leaf, Literal, Neg, Not, Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, And, Or };
    Op op = Op::Literal;
    int leaf = -1;  // Leaf: index into the template's expressions
    db::Value literal;
    std::vector<Node> args;
};

struct Expr {
    enum class Kind { Field, Variable, Page, TotalPages, Sum, Count, Computed };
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
    std::shared_ptr<const Node> node;  // Computed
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
// One expression without braces, as in a group's key, a picture's field or an object's
// visibility: "db.Branch_id", "db.Credits - db.Debits > 0". Its leaves and then the
// expression itself are appended to `exprs`; returns the expression's index.
int parseExpressionInto(std::string_view text, int line, std::vector<Expr>& exprs);
// A single field, variable or aggregate with its format; anything computed is refused.
Expr parseExpression(std::string_view text, int line);

// Computes a node; `leaf` gives the value of a leaf expression. Null counts as 0 in
// arithmetic and as 0 or "" in comparisons; a division by zero gives null. Throws
// std::invalid_argument for a value that is not a number where one is needed and
// std::overflow_error when a result leaves the range of money.
db::Value evaluateNode(const Node& node, const std::function<db::Value(int)>& leaf);
// False for null, 0 and the empty text.
bool isTrue(const db::Value& value);

// yyyymmdd by a pattern of yyyy, yy, mmmm (month name), mm, m, dddd (day name), dd, d
// (letters ignore case) and literal characters; 0 and null give "". Names are in the
// context's language; a date of the years 1300 to 1499 is Hijri and takes Hijri month
// names and its Gregorian twin's weekday.
std::string formatDate(std::int64_t yyyymmdd, std::string_view pattern,
                       const FormatContext& context = {});
// hhmm as "hh:mm".
std::string formatTime(std::int64_t hhmm);
// Grouped thousands with a point: "-1,234.50".
std::string formatMoney(db::Money value, int decimals);
// Throws std::invalid_argument when the value cannot take the format.
std::string formatValue(const db::Value& value, const Format& format);
std::string formatValue(const db::Value& value, const Format& format, const FormatContext& context);

// Bidi isolation marks: an inserted value keeps its own direction and the order of its
// parts, whatever text surrounds it.
inline constexpr std::string_view kFirstStrongIsolate = "\u2068";
inline constexpr std::string_view kLeftToRightIsolate = "\u2066";
inline constexpr std::string_view kPopIsolate = "\u2069";

}  // namespace velmora::report
