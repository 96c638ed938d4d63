/*
 * Converts a stored Value to the type a caller asks for. Each accessor switches on type(), which
 * is the index of the variant's active member, so ValueType and the variant's alternatives must
 * keep the same order. Numeric text is parsed in full or refused.
 */
#include "platform/db/value.h"
#include "platform/text/utf8.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velmora::db {

const char* toString(ValueType type) {
    switch (type) {
        case ValueType::Null: return "null";
        case ValueType::Integer: return "integer";
        case ValueType::Money: return "money";
        case ValueType::Float: return "float";
        case ValueType::Text: return "text";
        case ValueType::Bytes: return "bytes";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

namespace {

[[noreturn]] void notA(const char* what, std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not " + what);
}

std::string floatText(double d) {
    // Shortest text that reads back as the same double, locale-free.
    char buf[64];
    // The shortest form of a double takes far fewer than 64 characters, so the result needs no
    // error check.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

}  // namespace

std::int64_t Value::asInt() const {
    switch (type()) {
        case ValueType::Null: return 0;
        case ValueType::Integer: return std::get<std::int64_t>(v_);
        // Rounds to a whole amount before dropping the fraction, where whole() alone would not
        // round.
        case ValueType::Money: return std::get<Money>(v_).round(0).whole();
        case ValueType::Float: {
            // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
            // gives 4.
            double d = std::nearbyint(std::get<double>(v_));
            // The bounds lie just inside the 64-bit range, about 9.22e18, since casting a double
            // beyond it is undefined. The negated test also refuses NaN, which fails every
            // comparison.
            if (!(d < 9.2e18 && d > -9.2e18)) throw std::overflow_error("value out of integer range");
            return static_cast<std::int64_t>(d);
        }
        case ValueType::Text: {
            auto t = text::Trim(std::get<std::string>(v_));
            // std::from_chars accepts a leading minus but no plus.
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            std::int64_t out = 0;
            auto res = std::from_chars(t.data(), t.data() + t.size(), out);
            // For "12abc" from_chars succeeds and stops after 12, so the end pointer must be
            // checked too. A number too large for 64 bits sets ec and is reported the same way.
            if (res.ec != std::errc() || res.ptr != t.data() + t.size() || t.empty()) {
                notA("a whole number", std::get<std::string>(v_));
            }
            return out;
        }
        case ValueType::Bytes: break;
    }
    throw std::invalid_argument("bytes are not a number");
}

Money Value::asMoney() const {
    switch (type()) {
        case ValueType::Null: return Money{};
        case ValueType::Integer: return Money::fromInt(std::get<std::int64_t>(v_));
        case ValueType::Money: return std::get<Money>(v_);
        case ValueType::Float: return Money::fromDouble(std::get<double>(v_));
        case ValueType::Text: return Money::parseOrThrow(std::get<std::string>(v_));
        case ValueType::Bytes: break;
    }
    throw std::invalid_argument("bytes are not an amount");
}

double Value::asDouble() const {
    switch (type()) {
        case ValueType::Null: return 0;
        case ValueType::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
        case ValueType::Money: return std::get<Money>(v_).toDouble();
        case ValueType::Float: return std::get<double>(v_);
        case ValueType::Text: {
            auto t = text::Trim(std::get<std::string>(v_));
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            double out = 0;
            auto res = std::from_chars(t.data(), t.data() + t.size(), out);
            // The same full-match rule as in asInt(), but fractions and exponents are allowed:
            // "1e3" gives 1000.
            if (res.ec != std::errc() || res.ptr != t.data() + t.size() || t.empty()) {
                notA("a number", std::get<std::string>(v_));
            }
            return out;
        }
        case ValueType::Bytes: break;
    }
    throw std::invalid_argument("bytes are not a number");
}

std::string Value::asText() const {
    switch (type()) {
        case ValueType::Null: return {};
        case ValueType::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case ValueType::Money: return std::get<Money>(v_).toString();
        case ValueType::Float: return floatText(std::get<double>(v_));
        case ValueType::Text: return std::get<std::string>(v_);
        case ValueType::Bytes: {
            const auto& b = std::get<Bytes>(v_);
            // The bytes are copied unchanged, with no check that they form valid UTF-8.
            return std::string(b.begin(), b.end());
        }
    }
    return {};
}

// Converts nothing, so even a null throws. The reference points into this Value and is valid only
// while it lives and is not assigned to.
const Bytes& Value::asBytes() const {
    if (type() != ValueType::Bytes) throw std::invalid_argument("value is not bytes");
    return std::get<Bytes>(v_);
}

}  // namespace velmora::db
