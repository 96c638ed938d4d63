#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::db {

// Fixed-point currency with four decimals, held as ten-thousandths. All arithmetic is
// exact; multiplication and division go through 128-bit intermediates and round ties to
// even. Parsing and formatting never consult the process locale.
class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money fromTicks(std::int64_t ticks) {
        Money m;
        m.ticks_ = ticks;
        return m;
    }
    static Money fromInt(std::int64_t units);
    // Rounds to four decimals, ties to even. Throws std::overflow_error when out of range
    // and std::invalid_argument for NaN.
    static Money fromDouble(double value);
    // "123", "-0.5", "+12.34567" (rounded ties to even), "1e3" is refused. Leading and
    // trailing blanks are ignored. Returns nullopt for anything else.
    static std::optional<Money> parse(std::string_view text);
    // As parse, but throws std::invalid_argument naming the text.
    static Money parseOrThrow(std::string_view text);

    constexpr std::int64_t ticks() const { return ticks_; }
    double toDouble() const { return static_cast<double>(ticks_) / kScale; }
    // Whole part, truncated towards zero.
    constexpr std::int64_t whole() const { return ticks_ / kScale; }

    // Shortest text: "12.5", "0", "-123456789.1235".
    std::string toString() const;
    // Exactly `decimals` (0..4) decimals, rounded ties to even: format(2) of 1.005 is "1.00".
    std::string format(int decimals) const;

    Money operator-() const;
    Money operator+(Money other) const;
    Money operator-(Money other) const;
    Money& operator+=(Money other) { return *this = *this + other; }
    Money& operator-=(Money other) { return *this = *this - other; }
    Money operator*(Money other) const;
    Money operator*(std::int64_t factor) const;
    // Throws std::domain_error on division by zero.
    Money operator/(Money other) const;
    Money operator/(std::int64_t divisor) const;
    // Rounds to `decimals` (0..4) decimals, ties to even.
    Money round(int decimals) const;

    constexpr auto operator<=>(const Money&) const = default;

private:
    std::int64_t ticks_ = 0;
};

}  // namespace velmora::db
