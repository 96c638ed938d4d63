/*
 * Tests writing, numbering, cancelling and annotating vouchers against a database with the full
 * schema, and then two parsers of typed text that need no database. The fixture sets up one
 * customer owing 200 on one contract, and most money checks follow that balance as receipts lower
 * it and cancels restore it. Snapshots of the tables taken before a refused or failed call are
 * compared afterwards to prove that nothing was written. The concurrent tests give each thread a
 * connection of its own and look at the results only after joining.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/Vouchers.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Dates.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using db::Money;
using Row = std::map<std::string, db::Value>;
using T = VoucherType;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Customer 7 of branch 1 owes contract 50: two days at 100.
class VouchersTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        schema::CreateSchema(conn());
        // The tests count on the contract's insertion to put Freq times Rate, 2 at 100, on the
        // debit side of both contract and customer. That 200 is the starting point of the balances
        // below.
        Customer(1, 7);
        Contract(1, 50, 7);
    }
    void Customer(int branch, std::int64_t id) {
        test::InsertModelRow(conn(), "Customers", {{"Branch_id", branch}, {"Cust_id", id}});
    }
    void Contract(int branch, std::int64_t id, std::int64_t customer, Row more = {}) {
        // The keys are assigned and so override whatever the caller passed, while emplace leaves
        // an existing entry alone. Passing Freq 100 therefore keeps it, and with the default Rate
        // the contract owes 10000 instead of 200.
        more["Branch_id"] = branch;
        more["Contract_id"] = id;
        more["Cust_id"] = customer;
        more.emplace("Freq", 2);
        more.emplace("Rate", 100);
        test::InsertModelRow(conn(), "Contracts", more);
    }
    static Voucher Receipt(const char* amount, std::int32_t branch = 1, std::int64_t contract = 50,
                           std::int64_t customer = 7) {
        // Trans_type and Pay_mode keep their defaults, which are stored as 0 and 0; the tests
        // address such a voucher as a CollectingSlip. The malformed cases start from this valid
        // receipt and spoil it.
        Voucher v;
        v.Branch_id = branch;
        v.Trans_Date = 20240301;
        v.Cust_id = customer;
        v.Contract_id = contract;
        v.Credits = M(amount);
        v.User_id = 3;
        return v;
    }
    // Debits - Credits as stored.
    Money Balance(const char* table, const char* key, std::int64_t id) {
        // Table and key names cannot be bound as parameters, so they are joined into the text,
        // while the id is bound. The branch is fixed at 1, and a missing row makes at(0) throw,
        // which fails the test instead of giving a zero balance.
        auto r = conn()
                     .query(std::string("SELECT Debits, Credits FROM ") + table +
                                " WHERE Branch_id = 1 AND " + key + " = ?",
                            {id})
                     .rows.at(0);
        return r[0].asMoney() - r[1].asMoney();
    }
    Money ContractBal() { return Balance("Contracts", "Contract_id", 50); }
    Money CustomerBal() { return Balance("Customers", "Cust_id", 7); }
};

TEST_P(VouchersTest, NumbersCountWithinBranchAndTypeAndDrawsOverAllBranches) {
    Customer(2, 8);
    Contract(2, 60, 8);
    // A number taken by hand before: the next one follows it, gaps are not refilled.
    test::InsertModelRow(conn(), "Vouchers",
                         {{"Branch_id", 1}, {"Trans_type", 3}, {"Trans_id", 41}, {"Credits", 5}});
    auto payment = [](int branch) {
        Voucher v;
        v.Branch_id = branch;
        v.Trans_type = T::Draw;
        v.Debits = M("1");
        return v;
    };
    auto draw = [](int branch, VoucherType type) {
        Voucher v;
        v.Branch_id = branch;
        v.Trans_type = type;
        // A cheque draw has to be paid by cheque, since one paid in cash is refused as malformed.
        // The other draw type used with this helper goes by card.
        v.Pay_mode = type == T::ChequeDraw ? PayMode::Cheque : PayMode::Card;
        v.Debits = M("1");
        return v;
    };
    Voucher deposit;
    deposit.Branch_id = 1;
    deposit.Trans_type = T::Deposit;
    deposit.Credits = M("9");
    struct Case {
        const char* what;
        Voucher voucher;
        std::int64_t expected;
    };
    // The order of the cases matters, because each insert moves the counter that later ones read.
    // Receipts of branch 1 give 1 and 2, branch 2 starts its own count at 1, and the last case
    // returns to branch 1 and must get 3. Cheque draws share one count over the branches, so
    // branch 2 gets 2 after branch 1 took 1. The deposit follows the 41 inserted above and gets
    // 42.
    const Case cases[] = {
        {"first receipt of branch 1", Receipt("10"), 1},
        {"second receipt of branch 1", Receipt("10"), 2},
        {"first receipt of branch 2", Receipt("10", 2, 60, 8), 1},
        {"first draw of branch 1", payment(1), 1},
        {"deposit after a number typed by hand", deposit, 42},
        {"cheque draw in branch 1", draw(1, T::ChequeDraw), 1},
        {"cheque draw in branch 2 follows branch 1's", draw(2, T::ChequeDraw), 2},
        {"card draws count apart from cheque draws", draw(2, T::CreditCardDraw), 1},
        {"third receipt of branch 1", Receipt("10"), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InsertVoucher(conn(), c.voucher), c.expected) << c.what;
    }
    // Nine cases and the row inserted by hand.
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM Vouchers").scalar().asInt(), 10);
}

// Sessions saving receipts on one branch at once: each gets its own number and every
// receipt counts in the totals.
TEST_P(VouchersTest, WritersAtOnceTakeDistinctNumbersAndAllCount) {
    // Owes 100 days at the default rate of 100, so the customer's debt rises from 200 to 10200.
    Contract(1, 51, 7, {{"Freq", 100}});
    constexpr int kSessions = 6;
    std::mutex m;
    std::set<std::int64_t> numbers;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t) {
        threads.emplace_back([&, t] {
            try {
                auto c = scratch_->connect();
                // Odd t pays on contract 50 and even t on 51, three receipts for each. The lock is
                // taken only after the write has returned, so the mutex guards the set and does
                // not put the sessions in a queue.
                auto n = WriteReceipt(*c, Receipt("10", 1, t % 2 ? 50 : 51));
                std::lock_guard lock(m);
                numbers.insert(n);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    // Stops here on a failure, since the numbers and totals below mean nothing unless all six
    // sessions saved. The message is evaluated only when the check fails, so front() never meets
    // an empty vector.
    ASSERT_TRUE(failures.empty()) << failures.front();
    // A set drops duplicates, so two sessions sharing a number would leave fewer than six entries;
    // a skipped number would show as a value above 6.
    EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));
    // 200 + 10000 owed, 60 paid.
    EXPECT_EQ(CustomerBal(), M("10140"));
    // Three of the six receipts were for this contract: 200 less 30.
    EXPECT_EQ(ContractBal(), M("170"));
}

TEST_P(VouchersTest, AReceiptMovesTotalsAndCancellingUndoesItOnce) {
    // 200 less 150.25 leaves 49.75, on the contract and on the customer alike, because the receipt
    // moves both totals.
    const auto n = WriteReceipt(conn(), Receipt("150.25"));
    EXPECT_EQ(ContractBal(), M("49.75"));
    EXPECT_EQ(CustomerBal(), M("49.75"));
    const auto stored = conn()
                            .query(
                                "SELECT Trans_type, Trans_DateH, Pay_mode, Deleted, User_id"
                                " FROM Vouchers WHERE Trans_id = ?",
                                {n})
                            .rows.at(0);
    EXPECT_EQ(stored[0].asInt(), 0);
    // The receipt sets only Trans_Date; the second date is derived from it on insert, with the
    // same conversion the test calls here.
    EXPECT_EQ(stored[1].asInt(), library::ConvertIntDate(20240301));
    EXPECT_EQ(stored[2].asInt(), 0);
    EXPECT_EQ(stored[3].asInt(), 0);
    EXPECT_EQ(stored[4].asInt(), 3);

    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, n), CancelOutcome::Cancelled);
    EXPECT_EQ(ContractBal(), M("200"));
    EXPECT_EQ(CustomerBal(), M("200"));
    // Taken after the first cancel, so the three refusals that follow must leave no trace: the
    // same voucher again, a number that was never given out, and the right number in the wrong
    // branch. A second cancel that went through would raise the balance to 350.25.
    const auto before = test::Snapshot(conn());
    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, n), CancelOutcome::NotFound);
    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, n + 1), CancelOutcome::NotFound);
    EXPECT_EQ(CancelVoucher(conn(), 2, T::CollectingSlip, n), CancelOutcome::NotFound);
    EXPECT_EQ(test::Snapshot(conn()), before);
    // A cancelled voucher's remark is as frozen as the rest of it.
    EXPECT_FALSE(SetVoucherRemarks(conn(), 1, T::CollectingSlip, n, "late"));
}

TEST_P(VouchersTest, OfTwoSessionsCancellingAtOnceOneDoes) {
    const auto n = WriteReceipt(conn(), Receipt("80"));
    std::atomic<int> cancelled{0}, notFound{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                auto c = scratch_->connect();
                auto outcome = CancelVoucher(*c, 1, T::CollectingSlip, n);
                // The conditional picks one of the two atomics itself and not a copy, so the
                // increment lands on the shared counter.
                ++(outcome == CancelOutcome::Cancelled ? cancelled : notFound);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(cancelled.load(), 1);
    EXPECT_EQ(notFound.load(), 1);
    // The receipt brought the balance down to 120 and one cancel restores 200. Had both sessions
    // undone it, the balance would be 280.
    EXPECT_EQ(CustomerBal(), M("200"));
}

// A check-in of the contract, still uncommitted when the cancel starts: the cancel waits for
// it and refuses, rather than clearing the payment of a contract now closed.
TEST_P(VouchersTest, ACancelWaitsForACheckInOfItsContractStillWriting) {
    const auto down = WriteReceipt(conn(), Receipt("30"));
    // Makes the receipt the contract's down payment by hand: its number in Trans_id and its amount
    // in Paid are what a cancel with ContractLink::Clear would reset.
    conn().execute("UPDATE Contracts SET Trans_id = ?, Paid = 30 WHERE Contract_id = 50", {down});
    auto other = scratch_->connect();
    // The write transaction stays open on a second connection while the cancel starts, so the
    // check-in is made but not yet visible to others.
    db::Transaction tx(*other, db::TxMode::Write);
    other->execute("UPDATE Contracts SET Check_in = 1 WHERE Contract_id = 50");
    // Stays empty if the cancel throws, and an empty optional equals no outcome. Only the one
    // thread writes outcome and failure, and they are read after the join, so they need no lock.
    std::optional<CancelOutcome> outcome;
    std::string failure;
    std::thread cancel([&] {
        try {
            auto c = scratch_->connect();
            outcome = CancelVoucher(*c, 1, T::CollectingSlip, down, ContractLink::Clear);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // Gives the cancel time to run into the open transaction. A thread so slow that it starts
    // after the commit finds the check-in at once and must give the same answer, so the outcome
    // expected below does not depend on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tx.commit();
    cancel.join();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(outcome, CancelOutcome::ContractCheckedIn);
    // The refusal must leave the contract's payment as it was, not only report the right outcome.
    EXPECT_EQ(conn().query("SELECT Paid FROM Contracts WHERE Contract_id = 50").scalar().asMoney(),
              M("30"));
}

TEST_P(VouchersTest, CancellingAContractsPaymentClearsItsLinkUnlessCheckedIn) {
    Contract(1, 51, 7);
    const auto down = WriteReceipt(conn(), Receipt("30"));
    // The second payment belongs to contract 51 and is tied to it below through TransIN_id and
    // Checkin_Paid, the other pair of link columns. With Check_in set, that contract counts as
    // closed.
    const auto atCheckIn = WriteReceipt(conn(), Receipt("40", 1, 51));
    conn().execute("UPDATE Contracts SET Trans_id = ?, Paid = 30 WHERE Contract_id = 50", {down});
    conn().execute(
        "UPDATE Contracts SET TransIN_id = ?, Checkin_Paid = 40, Check_in = 1 WHERE Contract_id = "
        "51",
        {atCheckIn});
    // Contract 51 also holds number `down` as its down payment: not this voucher's contract.
    conn().execute("UPDATE Contracts SET Trans_id = ?, Paid = 5 WHERE Contract_id = 51", {down});

    const auto before = test::Snapshot(conn());
    // With Clear, the check-in of the voucher's contract blocks the whole cancel: the voucher, the
    // totals and the links must all be as before.
    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, atCheckIn, ContractLink::Clear),
              CancelOutcome::ContractCheckedIn);
    EXPECT_EQ(test::Snapshot(conn()), before);

    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, down, ContractLink::Clear),
              CancelOutcome::Cancelled);
    auto link = [&](std::int64_t contract) {
        auto r =
            conn()
                .query("SELECT Trans_id, Paid FROM Contracts WHERE Contract_id = ?", {contract})
                .rows.at(0);
        // Returns number and amount as one pair, so that a link cleared by half, with the number
        // at 0 and the amount still there, is caught as well.
        return std::pair(r[0].asInt(), r[1].asMoney());
    };
    EXPECT_EQ(link(50), std::pair(std::int64_t{0}, Money{}));
    // Contract 51 carries the same number in Trans_id but is not the contract of the cancelled
    // voucher. Clearing by number alone would wipe its 5.
    EXPECT_EQ(link(51), std::pair(down, M("5")));
    EXPECT_EQ(ContractBal(), M("200"));

    // Kept links stay, and a checked-in contract does not stop the cancel.
    EXPECT_EQ(CancelVoucher(conn(), 1, T::CollectingSlip, atCheckIn), CancelOutcome::Cancelled);
    EXPECT_EQ(conn()
                  .query("SELECT Checkin_Paid FROM Contracts WHERE Contract_id = 51")
                  .scalar()
                  .asMoney(),
              M("40"));
    // Two contracts of 200 each, and both payments are cancelled by now.
    EXPECT_EQ(CustomerBal(), M("400"));
}

TEST_P(VouchersTest, MalformedVouchersAreRefusedBeforeAnyWrite) {
    // Takes the voucher by value and hands back the changed copy, so a case can be written as a
    // valid receipt plus the one change that spoils it.
    auto with = [](Voucher v, auto change) {
        change(v);
        return v;
    };
    struct Case {
        const char* what;
        Voucher voucher;
    };
    // The amount, the side it is booked on, the pay mode, text lengths and dates are each broken
    // in turn. Where a rule holds only for some type or pay mode, the case sets that as well, so
    // that the intended rule is the one being tested.
    const Case cases[] = {
        {"no amount", Receipt("0")},
        {"negative amount", Receipt("-5")},
        {"receipt on the debit side", with(Receipt("5"), [](Voucher& v) { v.Debits = M("1"); })},
        {"settlement on both sides", with(Receipt("5"),
                                          [](Voucher& v) {
                                              v.Trans_type = T::Leveling;
                                              v.Debits = M("1");
                                          })},
        {"settlement by cheque", with(Receipt("5"),
                                      [](Voucher& v) {
                                          v.Trans_type = T::Leveling;
                                          v.Pay_mode = PayMode::Cheque;
                                      })},
        {"deposit with a contract",
         with(Receipt("5"), [](Voucher& v) { v.Trans_type = T::Deposit; })},
        {"cheque draw paid in cash", with(Receipt("5"),
                                          [](Voucher& v) {
                                              // Without customer and contract, and with the amount
                                              // moved to the debit side, this is a proper draw in
                                              // every respect but the pay mode, which is still the
                                              // receipt's default.
                                              v.Trans_type = T::ChequeDraw;
                                              v.Cust_id = v.Contract_id = 0;
                                              v.Debits = v.Credits;
                                              v.Credits = {};
                                          })},
        {"card number with letters", with(Receipt("5"),
                                          [](Voucher& v) {
                                              v.Pay_mode = PayMode::Card;
                                              v.Check_id = "4111 ABCD 1111 1111";
                                          })},
        {"remark over 100 characters",
         with(Receipt("5"), [](Voucher& v) { v.Remarks = std::string(101, 'x'); })},
        {"bank over 50 characters", with(Receipt("5"),
                                         [](Voucher& v) {
                                             v.Pay_mode = PayMode::Cheque;
                                             v.Check_bank = std::string(51, 'b');
                                         })},
        {"date that is none", with(Receipt("5"), [](Voucher& v) { v.Trans_Date = 20241301; })},
        {"Hijri date where the Gregorian one belongs",
         with(Receipt("5"), [](Voucher& v) { v.Trans_Date = 14450820; })},
        {"cheque date that is none", with(Receipt("5"),
                                          [](Voucher& v) {
                                              v.Pay_mode = PayMode::Cheque;
                                              v.Check_date = 2024;
                                          })},
    };
    // One snapshot serves all the cases: as none may write, the tables must still equal it after
    // the last one.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        EXPECT_THROW(InsertVoucher(conn(), c.voucher), VoucherRefused) << c.what;
    }
    EXPECT_EQ(test::Snapshot(conn()), before);
    // 100 Arabic letters are 200 bytes and fit.
    std::string arabic;
    for (int i = 0; i < 100; ++i) arabic += "ع";
    auto v = Receipt("5");
    v.Remarks = arabic;
    // Getting number 1 also shows that the refused vouchers before it used up no number.
    EXPECT_EQ(InsertVoucher(conn(), v), 1);
}

TEST_P(VouchersTest, ACardNumberIsStoredMaskedAndOnlyThePayModesFieldsStay) {
    auto card = Receipt("5");
    card.Pay_mode = PayMode::Card;
    card.Check_id = "4111-1111-1111-1234";
    card.Card_type = 1;
    card.Check_date = 20271231;
    // A form may still hold fields of another pay mode. The bank does not belong to a card and
    // must be dropped on insert, as must the number and bank of the cash receipt below.
    card.Check_bank = "left over from a cheque";
    auto cash = Receipt("5");
    cash.Check_id = "123";
    cash.Check_bank = "bank";
    const auto a = InsertVoucher(conn(), card), b = InsertVoucher(conn(), cash);
    auto row = [&](std::int64_t n) {
        return conn()
            .query("SELECT Check_id, Check_bank, Card_type FROM Vouchers WHERE Trans_id = ?", {n})
            .rows.at(0);
    };
    // The dashes go, twelve digits turn into stars and the last four stay readable.
    EXPECT_EQ(row(a)[0].asText(), "************1234");
    EXPECT_TRUE(row(a)[1].isNull());
    EXPECT_EQ(row(a)[2].asInt(), 1);
    for (const auto& v : row(b)) EXPECT_TRUE(v.isNull());
}

TEST_P(VouchersTest, OnlyALiveVouchersRemarkChanges) {
    const auto n = WriteReceipt(conn(), Receipt("5"));
    EXPECT_TRUE(SetVoucherRemarks(conn(), 1, T::CollectingSlip, n, "by the brother"));
    EXPECT_EQ(conn().query("SELECT Remarks FROM Vouchers").scalar().asText(), "by the brother");
    // An empty remark is stored as NULL and not as empty text, and still counts as a change.
    EXPECT_TRUE(SetVoucherRemarks(conn(), 1, T::CollectingSlip, n, ""));
    EXPECT_TRUE(conn().query("SELECT Remarks FROM Vouchers").scalar().isNull());
    // The type is part of a voucher's identity: the same number under another type finds nothing
    // and gives false. A remark that is too long throws instead, even though the voucher exists.
    EXPECT_FALSE(SetVoucherRemarks(conn(), 1, T::OutlaySlip, n, "x"));
    EXPECT_THROW(SetVoucherRemarks(conn(), 1, T::CollectingSlip, n, std::string(101, 'x')),
                 VoucherRefused);
}

// A failure at any statement of a receipt or a cancel leaves the tables as they were.
TEST_P(VouchersTest, AFailureAtAnyStepLeavesNothingBehind) {
    // Shared between the wrapper and the test, so that the test can choose the failing statement
    // of a connection it has already handed on. Setup and checks go through conn(), which is not
    // wrapped.
    auto fault = std::make_shared<test::StatementFault>();
    auto faulty = test::WrapConnection(scratch_->connect(), fault);
    const auto kept = WriteReceipt(conn(), Receipt("20"));
    conn().execute("UPDATE Contracts SET Trans_id = ?, Paid = 20 WHERE Contract_id = 50", {kept});
    auto before = test::Snapshot(conn());
    // The receipt is run again with the fault one statement further on, and the tables are
    // compared after every failure. In the end it goes through once: 200 less the kept 20 and the
    // new 30 gives the 150 checked below.
    int steps = test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other, [&] { WriteReceipt(*faulty, Receipt("30")); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "receipt, step " << step; });
    // Keeps the test from passing without proving anything, as it would if the fault hit no
    // statement or hardly any.
    EXPECT_GT(steps, 3);
    EXPECT_EQ(ContractBal(), M("150"));

    // The receipt that went through has changed the tables, so the cancel needs a new baseline.
    // The check reads before by reference and sees this value.
    before = test::Snapshot(conn());
    steps = test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other,
        [&] { CancelVoucher(*faulty, 1, T::CollectingSlip, kept, ContractLink::Clear); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "cancel, step " << step; });
    EXPECT_GT(steps, 3);
    // The kept 20 is given back once, from 150 to 170; the receipt of 30 still counts.
    EXPECT_EQ(ContractBal(), M("170"));
}

VELMORA_ON_BOTH_ENGINES(VouchersTest);

// ---- typed values (no database) ----

TEST(VoucherValues, CardNumbersKeepOnlyTheirLastFourDigits) {
    // Spaces and dashes are dropped and the other characters keep their count, so 19 digits give
    // 15 stars and four digits. Stars are accepted ahead of the last four, which lets a number
    // already masked pass through unchanged when it is saved again. Four digits or fewer have
    // nothing to hide and stay as typed. Text without a digit, or with some other character, gives
    // no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"4111111111111234", "************1234"},
        {"4111 1111 1111 1234", "************1234"},
        {"4111-1111-1111-1234", "************1234"},
        {"************1234", "************1234"},  // saved again
        {"1234", "1234"},
        {"12", "12"},
        {"4111111111111111234", "***************1234"},  // 19 digits
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"****", std::nullopt},
        {"4111 1111 1111 12a4", std::nullopt},
        {"4111.1111", std::nullopt},
        {"1111111111111111111111", std::nullopt},  // 22 digits would not fit
        {"4111********1234*", std::nullopt},       // a masked digit among the last four
        {"٤١١١١١١١١١١١١٢٣٤", std::nullopt},        // Arabic-Indic digits are not stored
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(MaskCardNumber(typed), expected) << typed;
    }
}

TEST(VoucherValues, AmountsParseExactlyWithAtMostFourDecimals) {
    // Spaces around the number and a missing leading zero are accepted. A comma is refused whether
    // meant as a decimal or a thousands sign, because 1,000 could be read as either one or a
    // thousand. A fifth decimal is refused and not rounded away.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"150", "150"},
        {" 150.5 ", "150.5"},
        {"0.0001", "0.0001"},
        {"1234567.8912", "1234567.8912"},
        {".5", "0.5"},
        {"-20", "-20"},  // parsed, refused by the amount check
        {"0", "0"},
        {"0.00001", std::nullopt},
        {"1.23456", std::nullopt},
        {"1,5", std::nullopt},
        {"1,000", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        auto parsed = ParseAmount(typed);
        // Must stop the test on a mismatch: the next step reads *parsed, which is undefined for an
        // empty optional.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << typed;
        if (expected) {
            EXPECT_EQ(*parsed, M(*expected)) << typed;
        }
    }
}

}  // namespace
}  // namespace velmora::core
