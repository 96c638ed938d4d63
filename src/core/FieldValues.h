#pragma once

// Small conversions of dataset fields, Variant values and date-time values. None of them
// raises an error: a value they cannot read gives the neutral result ("0", empty, 0).

#include <concepts>
#include <cstdint>
#include <string>

#include "library/R27_Dates.h"
#include "library/R58_Fields.h"
#include "platform/db/money.h"
#include "platform/db/value.h"

namespace velmora::core {

// The integer of the stored old value (through its text) or of the current value.
std::int64_t FieldAsInt(const library::TField& field, bool useOldValue);
// The integer of the value's trimmed text.
std::int64_t VarToInt(const db::Value& value);
std::string SmallintFieldText(const library::TField& field);
std::string FieldTrimmedText(const library::TField& field);
// The field's text, or "0" when it is blank.
std::string FieldTextOrZero(const library::TField& field);
std::string VarTextOrZero(const db::Value& value);
template <std::same_as<bool> B>
std::string VarTextOrZero(B b) {
    return b ? "TRUE" : "FALSE";
}
db::Money VarToCurrency(const db::Value& value);
// A stored number as read, null as 0 (no text parsing: the column's own type).
std::int64_t IntOrZero(const db::Value& value);
std::int64_t IntOrZero(const library::TField& field);
db::Money MoneyOrZero(const db::Value& value);
db::Money MoneyOrZero(const library::TField& field);
// hour * 10000 + minute * 100 + second of the time of day.
std::int32_t TimeToIntHMS(library::DateTime time);
// The day of the month.
int DateDay(library::DateTime date);

}  // namespace velmora::core
