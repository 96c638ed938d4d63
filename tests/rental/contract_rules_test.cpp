#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "rental/ContractRules.h"

using velmora::core::RateSet;
using velmora::db::Money;
namespace rental = velmora::rental;

namespace {

Money m(const char* text) {
    return Money::parseOrThrow(text);
}

}  // namespace

TEST(ContractRules, PlannedReturnDateByPeriod) {
    struct Case {
        std::int32_t out, rateId, freq;
        std::optional<std::int32_t> planned;
    };
    const Case cases[] = {
        {20240131, 1, 3, 20240430},       // calendar months, clamped to April's end
        {20240131, 0, 3, 20240203},       // days cross the month
        {20240229, 2, 1, 20250228},       // a leap day a year on
        {20240229, 2, 4, 20280229},       // ... and a leap year on
        {20240131, 1, 1, 20240229},       // into a leap February
        {20230131, 1, 1, 20230228},       // into a common one
        {20241231, 0, 1, 20250101},       // over the year's end
        {20240115, 1, 12, 20250115},      // twelve months are a year
        {20240315, 0, 0, 20240315},       // no period: the hand-over day
        {20240315, 3, 1, std::nullopt},   // not a period
        {20240315, -1, 1, std::nullopt},  // not a period
        {20240230, 0, 1, std::nullopt},   // a day February lacks
        {14450101, 0, 1, std::nullopt},   // a Hijri date
        {0, 0, 1, std::nullopt},          // no date
        {20990601, 2, 5, std::nullopt},   // beyond the calendar
        {20240315, 0, 32767, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rental::PlannedReturnDate(c.out, c.rateId, c.freq), c.planned)
            << c.out << " rate " << c.rateId << " x " << c.freq;
    }
}

TEST(ContractRules, RateMatrixByCustomerTypeAndPeriod) {
    // Each slot its own value, so a slot taken from the wrong column shows.
    const RateSet rates{.Repair_Rent = m("11"),
                        .Normal_rent = m("12"),
                        .ExtraKM_Normal_rent = m("13"),
                        .ExtraKM_Repair_rent = m("14"),
                        .Month_Normal_rent = m("15"),
                        .Month_Repair_Rent = m("16"),
                        .Year_Normal_rent = m("17"),
                        .Year_Repair_Rent = m("18")};
    using O = std::optional<Money>;
    struct Case {
        std::int32_t custType, rateId;
        O rate, kmCost, disc1;
    };
    const Case cases[] = {
        {0, 0, m("12"), m("13"), {}},
        {0, 1, m("15"), m("13"), {}},
        {0, 2, m("17"), m("13"), {}},
        {1, 0, m("11"), m("14"), {}},
        {1, 1, m("16"), m("14"), {}},
        {1, 2, m("18"), m("14"), {}},
        {2, 0, m("12"), m("13"), m("100")},
        {2, 1, m("15"), m("13"), m("100")},
        {2, 2, m("17"), m("13"), m("100")},
        // A period outside the list leaves the rate alone but still prices the kilometre.
        {0, 3, {}, m("13"), {}},
        {1, -1, {}, m("14"), {}},
        {2, 7, {}, m("13"), m("100")},
        // An unknown customer type changes nothing.
        {3, 0, {}, {}, {}},
        {-1, 1, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto choice = rental::ChooseVehicleRate(rates, c.custType, c.rateId);
        EXPECT_EQ(choice.Rate, c.rate) << c.custType << "/" << c.rateId;
        EXPECT_EQ(choice.Km_Cost, c.kmCost) << c.custType << "/" << c.rateId;
        EXPECT_EQ(choice.Disc_1, c.disc1) << c.custType << "/" << c.rateId;
    }
}

TEST(ContractRules, TotalCostIsExact) {
    EXPECT_EQ(rental::ContractTotalCost(m("100"), 3, m("50")), m("350"));
    EXPECT_EQ(rental::ContractTotalCost(m("0.3333"), 3, m("0")), m("0.9999"));
    EXPECT_EQ(rental::ContractTotalCost(m("1234.5678"), 0, m("20.25")), m("20.25"));
}

TEST(ContractRules, DiscountCouplingRoundsOnceTiesToEven) {
    struct Case {
        const char *base, *percent, *amount;
    };
    // Percent to amount.
    const Case amounts[] = {
        {"1234.5", "10", "123.45"},
        {"300", "100", "300"},       // the full-discount customer: all of the cost
        {"0.0005", "10", "0"},       // half a ten-thousandth: to the even 0
        {"0.0015", "10", "0.0002"},  // ... to the even 2
        {"0.0025", "10", "0.0002"},
        {"0.0001", "50.005", "0.0001"},  // a product rounded first would lose it
        {"0", "25", "0"},
        {"999999.9999", "33.3333", "333333"},
    };
    for (const auto& c : amounts) {
        EXPECT_EQ(rental::DiscountAmount(m(c.base), m(c.percent)), m(c.amount))
            << c.percent << "% of " << c.base;
    }
    // Amount to percent.
    const Case percents[] = {
        {"300", "33.3333", "100"}, {"300", "66.6667", "200"}, {"200", "25", "50"},
        {"8", "0.0012", "0.0001"},  // 12.5 ten-thousandths: to the even 12
        {"8", "0.0038", "0.0003"},  // 37.5: to the even 38
        {"0", "0", "100"},          // no cost: no percentage
        {"-10", "0", "5"},
    };
    for (const auto& c : percents) {
        EXPECT_EQ(rental::DiscountPercent(m(c.base), m(c.amount)), m(c.percent))
            << c.amount << " of " << c.base;
    }
}

TEST(ContractRules, DiscountOutOfRangeThrowsInsteadOfWrapping) {
    const Money huge = Money::fromTicks(INT64_MAX);
    EXPECT_THROW(rental::DiscountAmount(huge, m("200")), std::overflow_error);
    EXPECT_THROW(rental::DiscountPercent(m("0.0001"), huge), std::overflow_error);
}
