/*
 * Checks how report values turn into text and how template text turns into expressions.
 * formatValue is compared with a table of values, formats and expected strings. parseTextTemplate
 * returns the literal parts and puts the expressions it finds into a vector owned by the caller,
 * while parseExpression handles a single expression without braces. Input that can't be parsed, or
 * text formatted as money, has to end in std::invalid_argument.
 */
#include <gtest/gtest.h>

#include "platform/report/expression.h"

using namespace velmora;
using report::Format;
using report::FormatKind;

namespace {

// Builds a format with two decimals and a day-first date pattern unless a case says otherwise. The
// fields are filled for each kind, even one that has no use for them.
Format fmt(FormatKind kind, int decimals = 2, std::string pattern = "dd/mm/yyyy") {
    Format f;
    f.kind = kind;
    f.decimals = decimals;
    f.datePattern = std::move(pattern);
    return f;
}

}  // namespace

TEST(ReportFormats, ValuesShowAsTheirFormatSays) {
    struct Case {
        db::Value value;
        Format format;
        std::string shown;
    };
    // Dates are numbers read as yyyymmdd and times as hhmm, so 905 is 09:05, while 2375 has 75
    // minutes and is shown as stored. Zero is an empty date but midnight as a time. -0.004 rounds
    // to zero at two decimals and must lose its minus sign. The value holding markup and {Page}
    // comes out unchanged, since a value is not parsed as a template.
    const Case cases[] = {
        {db::Value(20240509), fmt(FormatKind::Date), "09/05/2024"},
        {db::Value(20240509), fmt(FormatKind::Date, 2, "yyyy-mm-dd"), "2024-05-09"},
        {db::Value(14450301), fmt(FormatKind::Date, 2, "dd.mm.yy"), "01.03.45"},  // Hijri dates too
        {db::Value(0), fmt(FormatKind::Date), ""},
        {db::Value(), fmt(FormatKind::Date), ""},
        {db::Value(20241399), fmt(FormatKind::Date), "20241399"},  // not a date: shown as stored
        {db::Value("20240101"), fmt(FormatKind::Date), "01/01/2024"},
        {db::Value(905), fmt(FormatKind::Time), "09:05"},
        {db::Value(0), fmt(FormatKind::Time), "00:00"},
        {db::Value(2375), fmt(FormatKind::Time), "2375"},
        {db::Value(db::Money::parseOrThrow("1234567.5")), fmt(FormatKind::Money), "1,234,567.50"},
        {db::Value(db::Money::parseOrThrow("-1234.5")), fmt(FormatKind::Money), "-1,234.50"},
        {db::Value(db::Money::parseOrThrow("-0.004")), fmt(FormatKind::Money), "0.00"},
        {db::Value(db::Money::parseOrThrow("0.125")), fmt(FormatKind::Money),
         "0.12"},  // ties to even
        {db::Value(db::Money::parseOrThrow("999.9999")), fmt(FormatKind::Money, 4), "999.9999"},
        {db::Value(db::Money::parseOrThrow("999.9999")), fmt(FormatKind::Money, 0), "1,000"},
        {db::Value(150), fmt(FormatKind::Money), "150.00"},
        {db::Value(db::Money::parseOrThrow("12.5")), fmt(FormatKind::Default), "12.50"},
        {db::Value(1), fmt(FormatKind::Tick), "\u2713"},
        {db::Value(0), fmt(FormatKind::Tick), ""},
        {db::Value(), fmt(FormatKind::Tick), ""},
        {db::Value("<b>&amp;</b> {Page}"), fmt(FormatKind::Default), "<b>&amp;</b> {Page}"},
        {db::Value(42), fmt(FormatKind::Integer), "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::formatValue(c.value, c.format), c.shown) << c.value.asText();
    }
    // Text that is no number is refused as money, whereas an impossible date is merely shown as
    // stored.
    EXPECT_THROW(report::formatValue(db::Value("abc"), fmt(FormatKind::Money)),
                 std::invalid_argument);
}

TEST(ReportExpressions, TextsSplitIntoLiteralsAndExpressions) {
    std::vector<report::Expr> exprs;
    // Doubled braces stand for literal ones and yield no expression, so this text gives four: sum,
    // page, total pages and variable, in reading order. The 7 is the template line, which each
    // expression is expected to carry for messages.
    auto t = report::parseTextTemplate(
        "Total {{x}}: {sum(db.Debits)|money:3} on {Page} of {TotalPages}, {Firm_Name}", 7, exprs);
    ASSERT_EQ(exprs.size(), 4u);
    EXPECT_EQ(exprs[0].kind, report::Expr::Kind::Sum);
    EXPECT_EQ(exprs[0].source, "db");
    EXPECT_EQ(exprs[0].name, "Debits");
    EXPECT_EQ(exprs[0].format.kind, FormatKind::Money);
    EXPECT_EQ(exprs[0].format.decimals, 3);
    EXPECT_EQ(exprs[0].line, 7);
    EXPECT_EQ(exprs[1].kind, report::Expr::Kind::Page);
    EXPECT_EQ(exprs[2].kind, report::Expr::Kind::TotalPages);
    EXPECT_EQ(exprs[3].kind, report::Expr::Kind::Variable);
    ASSERT_FALSE(t.parts.empty());
    // The escaped braces don't split the literal: everything before the first expression is one
    // part.
    EXPECT_EQ(std::get<std::string>(t.parts[0]), "Total {x}: ");

    // Blanks around the expression and around the bar are dropped. A name with a dot is a field of
    // a data set; one without a dot, such as Firm_Name above, is a variable.
    auto field = report::parseExpression(" db.Out_date | date:yyyy/mm/dd ", 1);
    EXPECT_EQ(field.kind, report::Expr::Kind::Field);
    EXPECT_EQ(field.name, "Out_date");
    EXPECT_EQ(field.format.datePattern, "yyyy/mm/dd");
}

TEST(ReportExpressions, SyntaxErrorsAreRefusedWithAReason) {
    // Covers unbalanced braces, missing names, an aggregate with too little or too much in its
    // argument, an unknown function or format, and format arguments out of place. In "{{x}" the
    // first two braces form a literal one, which leaves the closing brace without a partner.
    for (const char* bad : {"{", "}", "{db.}", "{sum(Debits)}", "{count(db.x)}", "{avg(db.x)}",
                            "{x|money:9}", "{x|colour}", "{a b}", "{}", "{x|time:1}", "{{x}"}) {
        std::vector<report::Expr> exprs;
        EXPECT_THROW(report::parseTextTemplate(bad, 1, exprs), std::invalid_argument) << bad;
    }
}
