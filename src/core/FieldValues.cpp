/*
 * Turns dataset fields, database values and date-times into plain numbers, text and money. Where a
 * function has a try block, an exception from the conversion becomes its neutral result, so a
 * caller cannot tell an unreadable value from a real zero or blank. The IntOrZero and MoneyOrZero
 * overloads work differently, testing for null before they read.
 */
#include "core/FieldValues.h"

#include <cmath>
#include <cstdlib>

#include "library/R27_Utils.h"

namespace velmora::core {

namespace {

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // A blank text has no first character to keep, and substr would throw if given npos as its
    // start.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The whole number a text holds, else 0.
std::int64_t textToInt(const std::string& text) {
    try {
        return db::Value(text).asInt();
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::int64_t FieldAsInt(const library::TField& field, bool useOldValue) {
    try {
        if (useOldValue) return textToInt(field.OldValue().asText());
        return field.Value().asInt();
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t VarToInt(const db::Value& value) {
    try {
        return textToInt(value.asText());
    } catch (const std::exception&) {
        return 0;  // bytes
    }
}

std::string SmallintFieldText(const library::TField& field) {
    try {
        return std::to_string(field.Value().asInt());
    } catch (const std::exception&) {
        return "0";
    }
}

std::string FieldTrimmedText(const library::TField& field) {
    try {
        return trimmed(field.AsString());
    } catch (const std::exception&) {
        return {};
    }
}

std::string FieldTextOrZero(const library::TField& field) {
    try {
        std::string text = field.AsString();
        // Trimming only decides whether the text is blank; the text itself is returned with its
        // spaces, so " 12 " stays as it is while "   " becomes "0".
        return trimmed(text).empty() ? "0" : text;
    } catch (const std::exception&) {
        return "0";
    }
}

std::string VarTextOrZero(const db::Value& value) {
    try {
        std::string text = library::VariantToText(value);
        return trimmed(text).empty() ? "0" : text;
    } catch (const std::exception&) {
        return "0";
    }
}

std::int64_t IntOrZero(const db::Value& value) {
    return value.isNull() ? 0 : value.asInt();
}

std::int64_t IntOrZero(const library::TField& field) {
    return field.IsNull() ? 0 : field.AsInteger();
}

db::Money MoneyOrZero(const db::Value& value) {
    return value.isNull() ? db::Money() : value.asMoney();
}

db::Money MoneyOrZero(const library::TField& field) {
    return field.IsNull() ? db::Money() : field.AsMoney();
}

db::Money VarToCurrency(const db::Value& value) {
    try {
        if (value.type() == db::ValueType::Text) {
            // Text that does not parse yields no value rather than an exception, hence the
            // separate fallback to zero here.
            return db::Money::parse(value.getText()).value_or(db::Money{});
        }
        return value.asMoney();
    } catch (const std::exception&) {
        return {};
    }
}

std::int32_t TimeToIntHMS(library::DateTime time) {
    // Values the date routines cannot decode are no time.
    if (library::DateToIntR58(time) == 0) return 0;
    // Rounding to whole milliseconds comes first, so a fraction stored slightly low does not lose
    // a second. The remainder then drops the whole days, and llabs keeps it from being negative.
    auto ms = std::llabs(std::llround(time * 86'400'000.0)) % 86'400'000;
    auto seconds = static_cast<std::int32_t>(ms / 1000);
    // For 14:07:09 seconds is 50829, giving 14 * 10000 + 7 * 100 + 9 = 140709.
    return seconds / 3600 * 10000 + seconds / 60 % 60 * 100 + seconds % 60;
}

int DateDay(library::DateTime date) {
    // The date integer ends in the two digits of the day, so 20240305 gives 5; a date that decodes
    // to 0 gives day 0.
    return library::DateToIntR58(date) % 100;
}

}  // namespace velmora::core
