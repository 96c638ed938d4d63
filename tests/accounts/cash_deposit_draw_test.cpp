#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/TransDeposit.h"
#include "accounts/TransDraw.h"
#include "core/Balances.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "support/scratch.h"

namespace velmora::accounts {
namespace {

using core::Voucher;
using core::VoucherType;
using db::Money;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1's cash box: 100 in on 2024-03-01, 80 out on 03-10, 30 in on 03-20; a deposit of
// 500 on 03-02 was cancelled, a cheque receipt does not count. Branch 2 holds 1000.
class CashVoucherSaveTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        Put(1, VoucherType::Deposit, 20240301, "100");
        Put(1, VoucherType::Draw, 20240310, "80");
        Put(1, VoucherType::Deposit, 20240320, "30");
        const auto cancelled = Put(1, VoucherType::Deposit, 20240302, "500");
        core::CancelVoucher(conn(), 1, VoucherType::Deposit, cancelled);
        Put(2, VoucherType::Deposit, 20240301, "1000");
    }
    std::int64_t Put(int branch, VoucherType type, std::int32_t date, const char* amount) {
        Voucher v = Cash(type, date, amount);
        v.Branch_id = branch;
        return core::InsertVoucher(conn(), v);
    }
    static Voucher Cash(VoucherType type, std::int32_t date, const char* amount,
                        std::string remarks = "petty cash") {
        Voucher v;
        v.Branch_id = 1;
        v.Trans_type = type;
        v.Trans_Date = date;
        (type == VoucherType::Draw ? v.Debits : v.Credits) = M(amount);
        v.Remarks = std::move(remarks);
        v.User_id = 3;
        return v;
    }
    std::int64_t Count() {
        return conn().query("SELECT COUNT(*) FROM Vouchers").scalar().asInt();
    }
};

TEST_P(CashVoucherSaveTest, ADrawTakesTheLeastBalanceOfItsDayAndEveryLaterDay) {
    struct Case {
        std::int32_t date;
        const char* limit;
    };
    const Case cases[] = {
        {20240229, "0"},    // nothing in yet, and later days may not go below 0
        {20240301, "20"},   // 100 on the day, but 03-10 falls to 20
        {20240315, "20"},   // 03-10's draw already counted
        {20240320, "50"},
        {20250101, "50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CashDrawLimit(conn(), 1, c.date), M(c.limit)) << c.date;
    }
    EXPECT_EQ(CashDrawLimit(conn(), 2, 20240301), M("1000"));
}

TEST_P(CashVoucherSaveTest, ChecksRunInOrderAndARefusalWritesNothing) {
    using Change = std::function<void(Voucher&)>;
    struct Case {
        const char* what;
        VoucherType type;
        Change change;
        int message;
    };
    const auto deposit = VoucherType::Deposit, draw = VoucherType::Draw;
    auto amount = [](const char* a) {
        return [a](Voucher& v) {
            (v.Trans_type == VoucherType::Draw ? v.Debits : v.Credits) = M(a);
        };
    };
    const Case cases[] = {
        {"month 13, before all else", deposit,
         [](Voucher& v) {
             v.Trans_Date = 20241305;
             v.Credits = {};
             v.Remarks = "";
         },
         kCashBadDate},
        {"no date", draw, [](Voucher& v) { v.Trans_Date = 0; }, kCashBadDate},
        {"a Hijri date in the Gregorian field", deposit,
         [](Voucher& v) { v.Trans_Date = 14450820; }, kCashBadDate},
        {"a Hijri date on a draw", draw, [](Voucher& v) { v.Trans_Date = 14450820; },
         kCashBadDate},
        {"no amount", deposit, amount("0"), kCashBadAmount},
        {"a negative draw", draw, amount("-5"), kCashBadAmount},
        {"the amount on the other side", deposit,
         [](Voucher& v) {
             v.Credits = {};
             v.Debits = M("10");
         },
         kCashBadAmount},
        {"more than a later day holds, before the remark", draw,
         [&](Voucher& v) {
             amount("20.0001")(v);
             v.Remarks = "  ";
         },
         kCashNotEnough},
        {"a deposit has no limit but needs a remark", deposit,
         [&](Voucher& v) {
             amount("99999")(v);
             v.Remarks = " \t ";
         },
         kCashNoRemarks},
        {"a draw within the limit needs a remark", draw, [](Voucher& v) { v.Remarks = ""; },
         kCashNoRemarks},
    };
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        Voucher v = Cash(c.type, 20240305, "20");
        c.change(v);
        const auto r = c.type == draw ? SaveCashDraw(conn(), v) : SaveCashDeposit(conn(), v);
        EXPECT_EQ(r.Number, 0) << c.what;
        EXPECT_EQ(r.Refusal, c.message) << c.what;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);

    // What passes: a draw of exactly the limit, numbered after the branch's draws, in cash and
    // with no customer or contract whatever the caller handed over.
    Voucher all = Cash(draw, 20240305, "20");
    all.Cust_id = 7;
    all.Contract_id = 50;
    all.Pay_mode = core::PayMode::Cheque;
    const auto saved = SaveCashDraw(conn(), all);
    ASSERT_EQ(saved.Refusal, 0);
    EXPECT_EQ(saved.Number, 2);
    const auto row = conn()
                         .query("SELECT Cust_id, Contract_id, Pay_mode, Trans_DateH, User_id"
                                " FROM Vouchers WHERE Branch_id = 1 AND Trans_type = 4 AND"
                                " Trans_id = 2")
                         .rows.at(0);
    EXPECT_EQ(row[0].isNull() ? 0 : row[0].asInt(), 0);
    EXPECT_EQ(row[1].isNull() ? 0 : row[1].asInt(), 0);
    EXPECT_EQ(row[2].asInt(), 0);
    EXPECT_EQ(row[3].asInt(), library::ConvertIntDate(20240305));  // the twin the forms show
    EXPECT_EQ(row[4].asInt(), 3);
    EXPECT_EQ(CashDrawLimit(conn(), 1, 20240305), Money{});
    EXPECT_EQ(SaveCashDraw(conn(), Cash(draw, 20240305, "0.0001")).Refusal, kCashNotEnough);
    // A deposit raises what may be drawn from its day on.
    const auto in = SaveCashDeposit(conn(), Cash(deposit, 20240306, "40"));
    EXPECT_EQ(in.Number, 4);
    EXPECT_EQ(SaveCashDraw(conn(), Cash(draw, 20240306, "40")).Number, 3);
}

// Two sessions drawing at once, each within the balance but not together: one is refused.
TEST_P(CashVoucherSaveTest, TwoDrawsThatTogetherExceedTheBalanceSaveOnce) {
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                auto c = scratch_->connect();
                const auto r = SaveCashDraw(*c, Cash(VoucherType::Draw, 20240325, "30"));
                if (r.Number > 0) {
                    ++saved;
                } else if (r.Refusal == kCashNotEnough) {
                    ++refused;
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(core::VoucherBalance(conn(), core::PayMode::Cash, 1, 20240325,
                                   core::DateSpan::Through),
              M("20"));
}

VELMORA_ON_BOTH_ENGINES(CashVoucherSaveTest);

}  // namespace
}  // namespace velmora::accounts
