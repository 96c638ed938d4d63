#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/money.h"

namespace velmora::db {

enum class ValueType { Null, Integer, Money, Float, Text, Bytes };

const char* toString(ValueType type);

using Bytes = std::vector<std::uint8_t>;

// One typed database value. Conversions between types are explicit and never depend on
// the process locale.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}  // flags are 0/1
    Value(Money v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}

    ValueType type() const { return static_cast<ValueType>(v_.index()); }
    bool isNull() const { return type() == ValueType::Null; }

    // Converting accessors. A null gives 0 / empty; text that does not parse throws
    // std::invalid_argument; bytes convert to text as they are and to nothing else.
    std::int64_t asInt() const;
    Money asMoney() const;
    double asDouble() const;
    std::string asText() const;
    bool asBool() const { return asInt() != 0; }
    const Bytes& asBytes() const;

    // Exact accessors; throw std::bad_variant_access on another type.
    std::int64_t getInt() const { return std::get<std::int64_t>(v_); }
    Money getMoney() const { return std::get<Money>(v_); }
    double getFloat() const { return std::get<double>(v_); }
    const std::string& getText() const { return std::get<std::string>(v_); }

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, std::int64_t, Money, double, std::string, Bytes> v_;
};

using Params = std::vector<Value>;

}  // namespace velmora::db
