// The debit advice and the settlement: their ordered checks, what a saved one does to the
// contract, customer and cash balances, and two advices racing for one balance.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "accounts/TransDebits.h"
#include "accounts/TransSettle.h"
#include "core/Balances.h"
#include "core/schema/DbSchema.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/scratch.h"

namespace velmora::accounts {
namespace {

using core::PayMode;
using core::Voucher;
using db::Money;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1: customer 7 rented contract 50 (200, handed over on 2024-03-01) and paid 300, so
// the company owes him 100; he has a deleted contract 70. Customer 8 owes 100 on contract
// 60. Branch 2 has a customer 7 with a contract 50 of its own.
class DebitsSaveTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        for (auto [branch, cust] : {std::pair{1, 7}, {1, 8}, {2, 7}}) {
            test::InsertModelRow(conn(), "Customers", {{"Branch_id", branch}, {"Cust_id", cust}});
        }
        Contract(1, 50, 7, 2);
        Contract(1, 60, 8, 1);
        Contract(1, 70, 7, 5, true);
        Contract(2, 50, 7, 9);
        Voucher paid;
        paid.Branch_id = 1;
        paid.Trans_Date = 20240301;
        paid.Cust_id = 7;
        paid.Contract_id = 50;
        paid.Credits = M("300");
        core::WriteReceipt(conn(), paid);
        for (auto [branch, contract, cust] : {std::tuple{1, 60, 8}, {2, 50, 7}}) {
            core::UpdateContractTotals(conn(), branch, contract);
            core::UpdateCustomerTotals(conn(), branch, cust);
        }
    }
    void Contract(int branch, int id, int cust, int days, bool deleted = false) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", branch},
                              {"Contract_id", id},
                              {"Cust_id", cust},
                              {"Freq", days},
                              {"Rate", 100},
                              {"Out_date", 20240301},
                              {"Deleted", deleted ? 1 : 0}});
    }
    static Voucher Advice(const char* amount = "40") {
        Voucher v;
        v.Branch_id = 1;
        v.Trans_Date = 20240305;
        v.Cust_id = 7;
        v.Contract_id = 50;
        v.Debits = M(amount);
        v.User_id = 3;
        return v;
    }
    static Voucher Settlement(const char* debits, const char* credits) {
        Voucher v = Advice("0");
        v.Debits = M(debits);
        v.Credits = M(credits);
        v.Remarks = "Fuel charge";
        return v;
    }
    // Debits minus Credits as stored: what the customer owes, below 0 when he is owed.
    Money Owed(int cust) { return core::CustomerBalance(conn(), 1, cust); }
    Money Cash() {
        return core::VoucherBalance(conn(), PayMode::Cash, 1, 20991231, core::DateSpan::Through);
    }
    std::int64_t Count(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
};

// Changes to a voucher that passes, and the message each one is refused with.
struct Case {
    const char* what;
    std::function<void(Voucher&)> change;
    int message;
};

// Cases both screens start with, in their order: the date before everything else, then
// customer and contract of the branch, and belonging together.
std::vector<Case> ContractCases() {
    return {
        {"dated before hand-over, before all else",
         [](Voucher& v) {
             v.Trans_Date = 20240229;
             v.Cust_id = 99;
             v.Debits = v.Credits = {};
         },
         2},
        {"no date at all", [](Voucher& v) { v.Trans_Date = 0; }, 2},
        {"no such customer", [](Voucher& v) { v.Cust_id = 99; }, 3},
        {"customer of another branch only",
         [](Voucher& v) {
             v.Cust_id = 8;
             v.Branch_id = 2;
         },
         3},
        {"no contract", [](Voucher& v) { v.Contract_id = 0; }, 4},
        {"no such contract", [](Voucher& v) { v.Contract_id = 51; }, 4},
        {"another customer's contract", [](Voucher& v) { v.Contract_id = 60; }, 4},
        {"a deleted contract", [](Voucher& v) { v.Contract_id = 70; }, 4},
    };
}

TEST_P(DebitsSaveTest, AdviceChecksRunInOrderAndARefusalWritesNothing) {
    auto cheque = [](Voucher& v) {
        v.Pay_mode = PayMode::Cheque;
        v.Check_id = "771";
        v.Check_bank = "National Bank";
        v.Check_date = 20240302;
    };
    auto cases = ContractCases();
    const std::vector<Case> own = {
        {"no amount", [](Voucher& v) { v.Debits = {}; }, 5},
        {"a negative amount", [](Voucher& v) { v.Debits = M("-1"); }, 5},
        {"more than the customer is owed", [](Voucher& v) { v.Debits = M("100.01"); }, 13},
        {"a customer who owes money",
         [](Voucher& v) {
             v.Cust_id = 8;
             v.Contract_id = 60;
             v.Debits = M("1");
         },
         13},
        {"cheque without number",
         [&](Voucher& v) {
             cheque(v);
             v.Check_id = "  ";
         },
         6},
        {"cheque dated before hand-over",
         [&](Voucher& v) {
             cheque(v);
             v.Check_date = 20240201;
         },
         7},
        {"cheque with a blank bank",
         [&](Voucher& v) {
             cheque(v);
             v.Check_bank = " ";
         },
         8},
    };
    cases.insert(cases.end(), own.begin(), own.end());
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        Voucher v = Advice();
        c.change(v);
        const auto result = SaveDebitsAdvice(conn(), v, true);
        EXPECT_FALSE(result.Saved) << c.what;
        EXPECT_EQ(result.Refusal.Message, c.message) << c.what;
        const bool dated = (c.message == 2 && v.Contract_id == 50) || c.message == 7;
        EXPECT_EQ(result.Refusal.OutDate, dated ? 20240301 : 0) << c.what;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);

    // A card payment keeps no card data; then the rest by cheque, and nothing more.
    Voucher card = Advice("30");
    card.Pay_mode = PayMode::Card;
    card.Check_id = "4111 1111 1111 1234";
    card.Check_date = 20270101;
    card.Card_type = 2;
    const auto first = SaveDebitsAdvice(conn(), card, true);
    ASSERT_TRUE(first.Saved);
    EXPECT_EQ(first.Saved->Number, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 1 AND Pay_mode = 2 AND "
                    "Check_id IS NULL AND Check_date IS NULL AND (Card_type IS NULL OR "
                    "Card_type = 0)"),
              1);
    Voucher rest = Advice("70");
    cheque(rest);
    rest.Check_bank = "  National   Bank ";
    const auto second = SaveDebitsAdvice(conn(), rest, true);
    ASSERT_TRUE(second.Saved);
    EXPECT_EQ(second.Saved->Number, 2);
    EXPECT_EQ(conn()
                  .query("SELECT Check_bank FROM Vouchers WHERE Trans_type = 1 AND Trans_id = 2")
                  .scalar()
                  .asText(),
              "National Bank");
    EXPECT_EQ(Owed(7), Money{});
    EXPECT_EQ(SaveDebitsAdvice(conn(), Advice("0.01"), true).Refusal.Message, 13);
}

// The advice moves the contract's and the customer's totals and the cash box; its number
// is its branch's own.
TEST_P(DebitsSaveTest, ASavedAdviceMovesTheTotalsAndTheCash) {
    const Money cash = Cash();
    const auto saved = SaveDebitsAdvice(conn(), Advice("100"), true);
    ASSERT_TRUE(saved.Saved);
    EXPECT_EQ(Owed(7), Money{});
    EXPECT_EQ(core::ContractBalance(conn(), 1, 50), Money{});
    EXPECT_EQ(Cash(), cash - M("100"));
    EXPECT_EQ(core::CustomerBalance(conn(), 2, 7), M("900"));  // the other branch's customer

    // Cancelling it gives the balance back to the customer.
    EXPECT_EQ(core::CancelVoucher(conn(), 1, core::VoucherType::OutlaySlip, saved.Saved->Number),
              core::CancelOutcome::Cancelled);
    EXPECT_EQ(Owed(7), M("-100"));
    EXPECT_TRUE(SaveDebitsAdvice(conn(), Advice("100"), true).Saved);
}

// Two sessions paying out 60 each of the 100 owed at once: one is saved, the other is
// refused as more than the balance.
TEST_P(DebitsSaveTest, TwoAdvicesThatTogetherExceedTheBalanceSaveOnce) {
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                auto c = scratch_->connect();
                auto r = SaveDebitsAdvice(*c, Advice("60"), true);
                if (r.Saved) {
                    ++saved;
                } else if (r.Refusal.Message == 13) {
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
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 1"), 1);
    EXPECT_EQ(Owed(7), M("-40"));
}

TEST_P(DebitsSaveTest, SettlementChecksRunInOrderAndARefusalWritesNothing) {
    auto cases = ContractCases();
    const std::vector<Case> own = {
        {"negative credits before negative debits",
         [](Voucher& v) {
             v.Credits = M("-1");
             v.Debits = M("-1");
         },
         5},
        {"negative debits",
         [](Voucher& v) {
             v.Debits = M("-5");
             v.Credits = M("5");
         },
         6},
        {"both 0", [](Voucher& v) { v.Debits = {}; }, 7},
        {"both above 0", [](Voucher& v) { v.Credits = M("1"); }, 7},
        {"no remarks", [](Voucher& v) { v.Remarks = "   "; }, 8},
    };
    cases.insert(cases.end(), own.begin(), own.end());
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        Voucher v = Settlement("50", "0");
        c.change(v);
        const auto result = SaveSettlement(conn(), v, true);
        EXPECT_FALSE(result.Saved) << c.what;
        EXPECT_EQ(result.Refusal.Message, c.message) << c.what;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);
}

// A charge raises what the customer owes and an allowance lowers it; neither touches the
// cash, and neither is limited by any balance.
TEST_P(DebitsSaveTest, ASettlementMovesTheBalancesButNotTheCash) {
    const Money cash = Cash();
    const Money contract = core::ContractBalance(conn(), 1, 50);
    struct Step {
        const char* debits;
        const char* credits;
        const char* owed;
    };
    const Step steps[] = {{"50", "0", "-50"}, {"0", "500", "-550"}, {"550", "0", "0"}};
    std::int64_t number = 0;
    for (const auto& s : steps) {
        const auto r = SaveSettlement(conn(), Settlement(s.debits, s.credits), true);
        ASSERT_TRUE(r.Saved) << s.debits << "/" << s.credits;
        EXPECT_EQ(r.Saved->Number, ++number);
        EXPECT_EQ(Owed(7), M(s.owed)) << s.debits << "/" << s.credits;
        EXPECT_EQ(Cash(), cash);
    }
    EXPECT_EQ(core::ContractBalance(conn(), 1, 50), contract + M("100"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Vouchers WHERE Trans_type = 2 AND Pay_mode = 0"), 3);
}

// The first remark of a new database is row 1 of the settlement texts; the same remark is
// not added again, whichever language it was typed in; the memo texts are left alone.
TEST_P(DebitsSaveTest, SettlementRemarksAreRememberedOnce) {
    const auto memos = Count("SELECT COUNT(*) FROM LMemo");
    ASSERT_EQ(Count("SELECT COUNT(*) FROM LAdjust"), 0);
    Voucher v = Settlement("10", "0");
    v.Remarks = "Late return";
    ASSERT_TRUE(SaveSettlement(conn(), v, true).Saved);
    ASSERT_TRUE(SaveSettlement(conn(), v, true).Saved);
    v.Remarks = "خصم";
    ASSERT_TRUE(SaveSettlement(conn(), v, false).Saved);
    ASSERT_TRUE(SaveSettlement(conn(), v, false).Saved);
    const auto rows =
        conn().query("SELECT Item_id, Name_a, Name_e FROM LAdjust ORDER BY Item_id").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].asInt(), 1);
    EXPECT_EQ(rows[0][2].asText(), "Late return");
    EXPECT_EQ(rows[1][0].asInt(), 2);
    EXPECT_EQ(rows[1][1].asText(), "خصم");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LMemo"), memos);
}

TEST_P(DebitsSaveTest, AFailureAtAnyStatementOfASaveLeavesNothingBehind) {
    using Save = std::function<VoucherSaveResult(db::Connection&)>;
    Voucher advice = Advice("40");
    advice.Remarks = "Refund of the deposit";
    const std::vector<std::pair<const char*, Save>> saves = {
        {"advice", [&](db::Connection& c) { return SaveDebitsAdvice(c, advice, true); }},
        {"settlement",
         [](db::Connection& c) { return SaveSettlement(c, Settlement("0", "25"), true); }},
    };
    for (const auto& [what, save] : saves) {
        auto fault = std::make_shared<test::StatementFault>();
        auto faulty = test::WrapConnection(scratch_->connect(), fault);
        const auto before = test::Snapshot(conn());
        const int steps = test::FailEachStatementInTurn(
            *fault, db::DbError::Kind::Other, [&] { save(*faulty); },
            [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << what << " " << step; });
        EXPECT_GT(steps, 5) << what;
    }
    EXPECT_EQ(Owed(7), M("-85"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LMemo WHERE Name_e = 'Refund of the deposit'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LAdjust WHERE Name_e = 'Fuel charge'"), 1);
}

// Once saved, an advice changes its remark only, and a cancelled one nothing.
TEST_P(DebitsSaveTest, ASavedAdviceChangesItsRemarkOnly) {
    const auto n = SaveDebitsAdvice(conn(), Advice("100"), true).Saved->Number;
    // The balance is spent: the remark still changes, and is remembered.
    EXPECT_TRUE(SaveDebitsAdviceRemarks(conn(), 1, n, "دفعة مستردة", false));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LMemo WHERE Name_a = 'دفعة مستردة'"), 1);
    EXPECT_EQ(Owed(7), Money{});
    EXPECT_FALSE(SaveDebitsAdviceRemarks(conn(), 1, n + 1, "x", true));
    EXPECT_FALSE(SaveDebitsAdviceRemarks(conn(), 2, n, "x", true));  // another branch's number
    core::CancelVoucher(conn(), 1, core::VoucherType::OutlaySlip, n);
    EXPECT_FALSE(SaveDebitsAdviceRemarks(conn(), 1, n, "late", true));
}

VELMORA_ON_BOTH_ENGINES(DebitsSaveTest);

}  // namespace
}  // namespace velmora::accounts
