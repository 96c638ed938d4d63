/*
 * Implements exact four-decimal amounts on 64-bit tick counts, 10000 ticks to one unit. Arithmetic
 * is widened to 128 bits, rounded by divRound where a quotient is needed, then narrowed by
 * checked, which throws instead of wrapping. Parsing gathers digits in the same wide integers and
 * reports a bad or oversized text as nullopt; formatting rounds the ticks first and then splits
 * them into digits.
 */
#include "platform/db/money.h"

#include <cmath>
#include <limits>

namespace velmora::db {
namespace {

__extension__ using i128 = __int128;

std::int64_t checked(i128 v) {
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min()) {
        throw std::overflow_error("Money: value out of range");
    }
    return static_cast<std::int64_t>(v);
}

// num / den rounded to nearest, ties to even.
i128 divRound(i128 num, i128 den) {
    if (den == 0) throw std::domain_error("Money: division by zero");
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Integer division truncates towards zero, so the remainder decides the rest: 25/10 is a tie
    // on the even quotient 2 and stays, -15/10 is a tie on the odd -1 and becomes -2. The step
    // takes its sign from num because q may be 0, as in -7/10, which gives -1.
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) r = -r;
    i128 twice = 2 * r;
    if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0) ? -1 : 1;
    return q;
}

constexpr i128 pow10(int n) {
    i128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

}  // namespace

Money Money::fromInt(std::int64_t units) { return fromTicks(checked(i128{units} * kScale)); }

Money Money::fromDouble(double value) {
    if (std::isnan(value)) throw std::invalid_argument("Money: not a number");
    // nearbyint under the default rounding mode rounds ties to even.
    double scaled = std::nearbyint(value * kScale);
    // The limit lies just under the 64-bit maximum, so the cast below is defined; infinities fail
    // the comparison and throw too.
    if (!(scaled < 9.2e18 && scaled > -9.2e18)) throw std::overflow_error("Money: value out of range");
    return fromTicks(static_cast<std::int64_t>(scaled));
}

std::optional<Money> Money::parse(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    i128 whole = 0;
    i128 frac = 0;
    int fracDigits = 0;
    bool anyDigit = false;
    bool seenPoint = false;
    for (char c : text) {
        if (c == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (!seenPoint) {
                whole = whole * 10 + (c - '0');
                // Checked after each digit, so the accumulation cannot overflow 128 bits however
                // long the text is, and whole * kScale still fits.
                if (whole > pow10(20)) return std::nullopt;
            } else if (fracDigits < 30) {
                frac = frac * 10 + (c - '0');
                ++fracDigits;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit) return std::nullopt;
    i128 ticks = whole * kScale;
    if (fracDigits <= 4) {
        ticks += frac * pow10(4 - fracDigits);
    } else {
        // For 12.34567, frac is 34567 with five digits; dividing by 10 gives 3457 and a total of
        // 123457 ticks. A round-up may carry into the whole part: 0.99995 becomes 10000 ticks.
        ticks += divRound(frac, pow10(fracDigits - 4));
    }
    if (negative) ticks = -ticks;
    if (ticks > std::numeric_limits<std::int64_t>::max() ||
        ticks < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return fromTicks(static_cast<std::int64_t>(ticks));
}

Money Money::parseOrThrow(std::string_view text) {
    if (auto m = parse(text)) return *m;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid amount");
}

std::string Money::format(int decimals) const {
    if (decimals < 0 || decimals > 4) throw std::invalid_argument("Money: decimals out of range");
    i128 v = divRound(ticks_, pow10(4 - decimals));
    // The sign is taken after rounding, so -0.004 with two decimals prints as 0.00 without a
    // minus.
    bool negative = v < 0;
    if (negative) v = -v;
    i128 unit = pow10(decimals);
    i128 w = v / unit;
    i128 f = v % unit;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(w % 10)));
        w /= 10;
    } while (w > 0);
    std::string out = (negative && (v != 0)) ? "-" + digits : digits;
    if (decimals > 0) {
        // Filled from the right, which keeps leading zeros: a fraction of 5 with two decimals
        // becomes 05.
        std::string fs(static_cast<std::size_t>(decimals), '0');
        for (int i = decimals - 1; i >= 0; --i) {
            fs[static_cast<std::size_t>(i)] = static_cast<char>('0' + static_cast<int>(f % 10));
            f /= 10;
        }
        out += "." + fs;
    }
    return out;
}

std::string Money::toString() const {
    std::string s = format(4);
    auto point = s.find('.');
    while (s.back() == '0') s.pop_back();
    if (s.size() == point + 1) s.pop_back();
    return s;
}

// Widening comes first because the smallest 64-bit value has no 64-bit negation; checked then
// throws for it.
Money Money::operator-() const { return fromTicks(checked(-i128{ticks_})); }
Money Money::operator+(Money o) const { return fromTicks(checked(i128{ticks_} + o.ticks_)); }
Money Money::operator-(Money o) const { return fromTicks(checked(i128{ticks_} - o.ticks_)); }
Money Money::operator*(Money o) const {
    // The product carries the scale twice, so one is divided out: 1.5 * 2 is 15000 * 20000 / 10000
    // = 30000 ticks.
    return fromTicks(checked(divRound(i128{ticks_} * o.ticks_, kScale)));
}
Money Money::operator*(std::int64_t factor) const { return fromTicks(checked(i128{ticks_} * factor)); }
Money Money::operator/(Money o) const {
    // Scaling the dividend first keeps the four decimals: 1 / 3 is 100000000 / 30000, or 3333
    // ticks.
    return fromTicks(checked(divRound(i128{ticks_} * kScale, o.ticks_)));
}
Money Money::operator/(std::int64_t divisor) const {
    return fromTicks(checked(divRound(ticks_, divisor)));
}
Money Money::round(int decimals) const {
    if (decimals < 0 || decimals > 4) throw std::invalid_argument("Money: decimals out of range");
    i128 unit = pow10(4 - decimals);
    // 1.2350 to two decimals is 12350 / 100, a tie that goes to 124, then 12400 ticks. Rounding up
    // near the limit can leave the 64-bit range, hence checked.
    return fromTicks(checked(divRound(ticks_, unit) * unit));
}

}  // namespace velmora::db
