/*
 * Exercises the saving of a receipt directly against the database, without a screen. SaveReceipt
 * gets a connection and a voucher and answers either with the number of the saved receipt or with
 * a refusal that carries a message number and, for dates, the hand-over date. The fixture fills a
 * new schema with known debts, each test changes one valid receipt, and the outcome is read back
 * from the tables. Later tests add competing sessions, a failure at each statement and the
 * remembering of remarks. Totals must be computed before a receipt is saved, because the debt
 * limits the amount.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "accounts/TransCredits.h"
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

// Parses text instead of a floating-point number, so that 200.0001 keeps its last digit; text that
// is no amount throws.
Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1: customer 7 owes 200 on contract 50, handed over on 2024-03-01, and has a
// deleted contract 70; customer 8 owes 100 on contract 60. Branch 2 numbers its own.
class ReceiptSaveTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        for (auto [branch, cust] : {std::pair{1, 7}, {1, 8}, {2, 7}}) {
            test::InsertModelRow(conn(), "Customers", {{"Branch_id", branch}, {"Cust_id", cust}});
        }
        // Days times the rate of 100 give the debts: 200, 100, and 900 in branch 2. The 500 of the
        // deleted contract must not count towards customer 7.
        Contract(1, 50, 7, 2);
        Contract(1, 60, 8, 1);
        Contract(1, 70, 7, 5, true);
        Contract(2, 50, 7, 9);
        // Refreshes the contract before its customer. The deleted contract 70 is left out.
        for (auto [branch, contract, cust] : {std::tuple{1, 50, 7}, {1, 60, 8}, {2, 50, 7}}) {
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
    // A receipt that passes every check, as long as the amount is within the debt; the tests break
    // it in one place or more.
    static Voucher Receipt(const char* amount = "50") {
        Voucher v;
        v.Branch_id = 1;
        v.Trans_Date = 20240305;
        v.Cust_id = 7;
        v.Contract_id = 50;
        v.Credits = M(amount);
        v.User_id = 3;
        return v;
    }
    // Reads the totals stored with the customer, so it shows whether a save brought them up to
    // date.
    Money Owed(int cust) {
        auto r = conn()
                     .query(
                         "SELECT Debits, Credits FROM Customers WHERE Branch_id = 1 AND "
                         "Cust_id = ?",
                         {cust})
                     .rows.at(0);
        return r[0].asMoney() - r[1].asMoney();
    }
    std::int64_t Count(const char* table) {
        return conn().query(std::string("SELECT COUNT(*) FROM ") + table).scalar().asInt();
    }
};

TEST_P(ReceiptSaveTest, ChecksRunInOrderAndARefusalWritesNothing) {
    using Change = std::function<void(Voucher&)>;
    // Completes the receipt as a valid cheque, dated one day after the hand-over; a case then
    // spoils a single field.
    auto cheque = [](Voucher& v) {
        v.Pay_mode = PayMode::Cheque;
        v.Check_id = "771";
        v.Check_bank = "National Bank";
        v.Check_date = 20240302;
    };
    // Completes it as a valid card. The blanks in the number are accepted, whereas the letter in
    // "41x1" below is not.
    auto card = [](Voucher& v) {
        v.Pay_mode = PayMode::Card;
        v.Check_id = "4111 1111 1111 1234";
        v.Card_type = 2;
        v.Check_date = 20270101;
    };
    struct Case {
        const char* what;
        Change change;
        int message;
    };
    const Case cases[] = {
        {"dated before hand-over, before all else",
         [](Voucher& v) {
             // 29 February is the day before the hand-over. The customer and the amount are wrong
             // too, so message 2 shows that the date comes first.
             v.Trans_Date = 20240229;
             v.Cust_id = 99;
             v.Credits = {};
         },
         2},
        {"no such customer", [](Voucher& v) { v.Cust_id = 99; }, 3},
        {"customer of another branch only",
         [](Voucher& v) {
             // Customer 8 exists in branch 1 but not in branch 2, so the lookup has to include the
             // branch.
             v.Cust_id = 8;
             v.Branch_id = 2;
         },
         3},
        {"no contract yet (picked by customer)", [](Voucher& v) { v.Contract_id = 0; }, 4},
        {"no such contract", [](Voucher& v) { v.Contract_id = 51; }, 4},
        {"another customer's contract", [](Voucher& v) { v.Contract_id = 60; }, 4},
        {"a deleted contract", [](Voucher& v) { v.Contract_id = 70; }, 4},
        {"no amount", [](Voucher& v) { v.Credits = {}; }, 5},
        {"a negative amount", [](Voucher& v) { v.Credits = M("-1"); }, 5},
        {"more than owed", [](Voucher& v) { v.Credits = M("200.0001"); }, 13},
        {"owed on another customer's contract",
         [](Voucher& v) {
             // 150 is within the 200 owed by customer 7 but above the 100 of customer 8, so the
             // limit is that of the receipt's own customer and contract.
             v.Cust_id = 8;
             v.Contract_id = 60;
             v.Credits = M("150");
         },
         13},
        {"cheque without number",
         [&](Voucher& v) {
             cheque(v);
             v.Check_id = "   ";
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
             v.Check_bank = "   ";
         },
         8},
        {"card without type",
         [&](Voucher& v) {
             card(v);
             v.Card_type = 0;
         },
         9},
        {"card without number",
         [&](Voucher& v) {
             card(v);
             v.Check_id = "";
         },
         10},
        {"card number that is none",
         [&](Voucher& v) {
             card(v);
             v.Check_id = "41x1";
         },
         10},
        {"card expired before hand-over",
         [&](Voucher& v) {
             card(v);
             v.Check_date = 20240101;
         },
         11},
    };
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        // Each case starts from a new valid receipt, so no change carries over from one to the
        // next.
        Voucher v = Receipt();
        c.change(v);
        const auto result = SaveReceipt(conn(), v, true);
        EXPECT_FALSE(result.Saved) << c.what;
        EXPECT_EQ(result.Refusal.Message, c.message) << c.what;
        // The three refusals about dates also return the hand-over date, which their text quotes;
        // the others return 0.
        const bool dated = c.message == 2 || c.message == 7 || c.message == 11;
        EXPECT_EQ(result.Refusal.OutDate, dated ? 20240301 : 0) << c.what;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);

    // What passes: the whole balance by cheque (bank spelling normalised), then nothing more.
    Voucher all = Receipt("200");
    cheque(all);
    // Outer blanks are dropped and the inner run becomes a single one, giving "National Bank".
    all.Check_bank = "  National   Bank ";
    const auto saved = SaveReceipt(conn(), all, true);
    ASSERT_TRUE(saved.Saved);
    // Number 1 shows that the refused receipts used up no number.
    EXPECT_EQ(saved.Saved->Number, 1);
    EXPECT_EQ(conn().query("SELECT Check_bank FROM Vouchers").scalar().asText(), "National Bank");
    EXPECT_EQ(Owed(7), Money{});
    // The debt is now 0, so even the smallest amount tried here exceeds it.
    EXPECT_EQ(SaveReceipt(conn(), Receipt("0.0001"), true).Refusal.Message, 13);
}

// Two sessions taking the whole balance at once: one receipt is saved, the other is
// refused as more than owed.
TEST_P(ReceiptSaveTest, TwoReceiptsForTheWholeBalanceSaveOnce) {
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                // Each thread has a connection of its own, so the two saves are separate sessions
                // to the database.
                auto c = scratch_->connect();
                auto r = SaveReceipt(*c, Receipt("200"), true);
                if (r.Saved) {
                    ++saved;
                } else if (r.Refusal.Message == 13) {
                    // Any other refusal is counted nowhere and makes the expectation below fail.
                    ++refused;
                }
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole program, so it is
                // kept under the lock and reported after the join.
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(Count("Vouchers"), 1);
    EXPECT_EQ(Owed(7), Money{});
}

// A settlement of another session that clears the debt and is still uncommitted when the
// receipt starts: the receipt waits for it and sees the debt gone.
TEST_P(ReceiptSaveTest, TheBalanceCheckWaitsForAnotherWriterOfTheCustomer) {
    auto other = scratch_->connect();
    // Held open on purpose: the settlement is written but not committed while the other thread
    // tries to save.
    db::Transaction tx(*other, db::TxMode::Write);
    Voucher settle = Receipt("200");
    settle.Trans_type = core::VoucherType::Leveling;
    core::InsertVoucher(*other, settle);
    // Both are written by the thread and read only after the join, so they need no lock.
    std::optional<ReceiptSaveResult> result;
    std::string failure;
    std::thread receipt([&] {
        try {
            auto c = scratch_->connect();
            result = SaveReceipt(*c, Receipt("200"), true);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // Gives the receipt time to start and wait. If the thread is slower than that, it finds the
    // settlement already committed and is refused just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tx.commit();
    receipt.join();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Saved);
    EXPECT_EQ(result->Refusal.Message, 13);
    EXPECT_EQ(Owed(7), Money{});
}

TEST_P(ReceiptSaveTest, AFailureAtAnyStatementOfASaveLeavesNothingBehind) {
    // Shared between the test and the wrapped connection: the test arms it and the connection
    // fails accordingly. Snapshots are read through conn(), which is not affected.
    auto fault = std::make_shared<test::StatementFault>();
    auto faulty = test::WrapConnection(scratch_->connect(), fault);
    Voucher v = Receipt("80");
    v.Remarks = "First instalment";
    const auto before = test::Snapshot(conn());
    const int steps = test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other, [&] { SaveReceipt(*faulty, v, true); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "step " << step; });
    // Guards against a run in which hardly any statement was reached and the comparison above
    // proved little.
    EXPECT_GT(steps, 5);
    // One voucher remains, from the run that no failure stopped; its 80 leaves 120 of the 200.
    EXPECT_EQ(Count("Vouchers"), 1);
    EXPECT_EQ(Owed(7), M("120"));
    EXPECT_EQ(conn()
                  .query("SELECT COUNT(*) FROM LMemo WHERE Name_e = 'First instalment'")
                  .scalar()
                  .asInt(),
              1);
}

TEST_P(ReceiptSaveTest, RemarksAreRememberedOnceAndASavedReceiptsRemarkChanges) {
    const auto memos = Count("LMemo");
    struct Case {
        const char* what;
        std::string remark;
        bool remembered;
    };
    // The order matters: the second case repeats the remark the first one stored. The 51
    // characters are too long to be remembered, yet the receipt itself is saved.
    const Case cases[] = {
        {"new remark", "Paid by the driver's brother", true},
        {"the same again", "Paid by the driver's brother", false},
        {"a seeded one", "Down payment", false},
        {"empty", "", false},
        {"blank", "   ", false},
        {"longer than a memo", std::string(51, 'r'), false},
    };
    std::int64_t last = 0;
    for (const auto& c : cases) {
        // Six receipts of 1 leave 194 of the debt, so none is refused for its amount.
        Voucher v = Receipt("1");
        v.Remarks = c.remark;
        const auto before = Count("LMemo");
        const auto r = SaveReceipt(conn(), v, true);
        ASSERT_TRUE(r.Saved) << c.what;
        last = r.Saved->Number;
        EXPECT_EQ(Count("LMemo"), before + (c.remembered ? 1 : 0)) << c.what;
    }
    EXPECT_EQ(Count("LMemo"), memos + 1);
    // The text is stored under both names, whichever language it was typed in.
    EXPECT_EQ(conn()
                  .query("SELECT Name_a FROM LMemo WHERE Name_e = ?",
                         {std::string("Paid by the driver's brother")})
                  .scalar()
                  .asText(),
              "Paid by the driver's brother");

    // The balance is now below a receipt's amount: its remark still changes.
    Voucher big = Receipt("150");
    // 194 less 150 leaves 44. Checking the amount again on a change of remark would refuse this
    // receipt, so the remark has to be saved without that check.
    const auto n = SaveReceipt(conn(), big, true).Saved->Number;
    ASSERT_LT(Owed(7), M("150"));
    EXPECT_TRUE(SaveReceiptRemarks(conn(), 1, n, "دفعة ثانية", false));
    EXPECT_EQ(
        conn().query("SELECT Remarks FROM Vouchers WHERE Trans_id = ?", {n}).scalar().asText(),
        "دفعة ثانية");
    EXPECT_EQ(conn()
                  .query("SELECT COUNT(*) FROM LMemo WHERE Name_a = ?", {std::string("دفعة ثانية")})
                  .scalar()
                  .asInt(),
              1);
    // No receipt has this number, and the call answers false instead of creating one.
    EXPECT_FALSE(SaveReceiptRemarks(conn(), 1, last + 100, "x", true));
}

// Runs the parameterised tests above once for each database engine.
VELMORA_ON_BOTH_ENGINES(ReceiptSaveTest);

}  // namespace
}  // namespace velmora::accounts
