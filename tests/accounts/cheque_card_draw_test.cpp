// The cheque and card draws: the save's checks in order, the balance a user may draw, the
// numbering over all branches (held by the database too), and the screens as users meet
// them.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "accounts/ChequeDraw.h"
#include "accounts/CreditcardDraw.h"
#include "core/Balances.h"
#include "core/Criteria.h"
#include "core/schema/DbSchema.h"
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/failing_connection.h"
#include "support/module_harness.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::accounts {
namespace {

using core::PayMode;
using core::Voucher;
using core::VoucherType;
using db::Money;

// Amounts are written as text so that cents stay exact. A literal that does not parse throws and
// fails the test at once.
Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// A receipt of that method collected by the user in the branch.
void Collect(db::Connection& conn, std::int32_t branch, std::int32_t user, PayMode mode,
             const char* amount, std::int32_t date) {
    Voucher v;
    v.Branch_id = branch;
    v.Trans_Date = date;
    // Receipts add to the box through Credits; the draws built by Draw take from it through
    // Debits.
    v.Credits = M(amount);
    v.Pay_mode = mode;
    // All cheque receipts made here share one Check_id, so it cannot be used to tell them apart.
    v.Check_id = mode == PayMode::Card ? "4111111111111234" : "771";
    v.User_id = user;
    core::WriteReceipt(conn, v);
}

// Only builds the voucher; nothing reaches the database until SaveDraw gets it, and the number is
// assigned there. The default date, 10 March, lies after the fixture's receipts, so a draw with
// the defaults may use all that user 3 collected in branch 1.
Voucher Draw(VoucherType type, const char* amount, std::int32_t date = 20240310,
             std::int32_t user = 3, std::int32_t branch = 1) {
    Voucher v;
    v.Branch_id = branch;
    v.Trans_type = type;
    v.Trans_Date = date;
    v.Debits = M(amount);
    v.User_id = user;
    return v;
}

// Branch 1: user 3 collected cheques of 1000 (1 March) and 234.56 (2 March) and a card
// payment of 300; user 4 a cheque of 500. Branch 2: user 3 a cheque of 80.
class DrawSaveTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // A skip in the base SetUp only ends that function, so this one has to stop by itself
        // before it touches the connection.
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        Collect(conn(), 1, 3, PayMode::Cheque, "1000", 20240301);
        Collect(conn(), 1, 3, PayMode::Cheque, "234.56", 20240302);
        Collect(conn(), 1, 3, PayMode::Card, "300", 20240301);
        Collect(conn(), 1, 4, PayMode::Cheque, "500", 20240301);
        Collect(conn(), 2, 3, PayMode::Cheque, "80", 20240301);
    }
    // Balance through 31 March, later than any voucher these tests write, so every draw and
    // receipt of that user, branch and method counts, back-dated or not.
    Money Balance(PayMode mode, std::int32_t user = 3, std::int32_t branch = 1) {
        return core::VoucherBalance(conn(), mode, branch, 20240331, core::DateSpan::Through, user);
    }
    // The condition is pasted into the SQL as it stands, so pass literals only. Cancelled vouchers
    // are counted too unless the condition excludes them.
    std::int64_t Count(const char* where) {
        return conn()
            .query(std::string("SELECT COUNT(*) FROM Vouchers WHERE ") + where)
            .scalar()
            .asInt();
    }
};

TEST_P(DrawSaveTest, ChecksRunInOrderAndARefusalWritesNothing) {
    struct Case {
        const char* what;
        Voucher draw;
        int message;
    };
    // Each amount sits just past its limit. The box holds 1234.56, which may be drawn as 1235, so
    // 1236 is the first whole amount refused. On 1 March only the 1000 cheque was in, so 1001
    // fails. Branch 2 holds 80 against 81, and the card box 300 against 301, although the cheque
    // box could cover that. The first case breaks two rules at once, and the date must be the one
    // reported.
    const Case cases[] = {
        {"no date, before the amount", Draw(VoucherType::ChequeDraw, "0", 0), kDrawBadDate},
        {"a Hijri date in the Gregorian field", Draw(VoucherType::ChequeDraw, "10", 14450828),
         kDrawBadDate},
        {"an impossible date", Draw(VoucherType::ChequeDraw, "10", 20240230), kDrawBadDate},
        {"no amount", Draw(VoucherType::ChequeDraw, "0"), kDrawBadAmount},
        {"a negative amount", Draw(VoucherType::ChequeDraw, "-5"), kDrawBadAmount},
        {"more than the box holds", Draw(VoucherType::ChequeDraw, "1236"), kDrawNotEnough},
        {"more than the box held that day", Draw(VoucherType::ChequeDraw, "1001", 20240301),
         kDrawNotEnough},
        {"another user's cheques do not count", Draw(VoucherType::ChequeDraw, "1", 20240310, 5),
         kDrawNotEnough},
        {"another branch's cheques do not count",
         Draw(VoucherType::ChequeDraw, "81", 20240310, 3, 2), kDrawNotEnough},
        {"cheques are not card payments", Draw(VoucherType::CreditCardDraw, "301"), kDrawNotEnough},
    };
    // Taken once before the loop and compared once after it, so a write by any of the refused
    // draws shows up.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = SaveDraw(conn(), c.draw);
        EXPECT_FALSE(r.Number);
        EXPECT_EQ(r.Refusal, c.message);
    }
    EXPECT_EQ(test::Snapshot(conn()), before);
    // A draw without a branch is not answered with a message code like the cases above: it throws.
    EXPECT_THROW(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "10", 20240310, 3, 0)),
                 core::VoucherRefused);
}

// The shown balance is rounded half to even; typing it draws the exact balance.
TEST_P(DrawSaveTest, DrawingTheShownBalanceEmptiesTheBox) {
    // 1000 + 234.56 = 1234.56, shown as 1,235.
    EXPECT_EQ(TBoxDraw::ShownBalance(Balance(PayMode::Cheque)), "1,235");
    // 1235 is 0.44 more than the box holds. It is accepted only because it equals the shown
    // balance, and the draw is then cut to the exact 1234.56.
    const auto r = SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "1235"));
    ASSERT_TRUE(r.Number);
    EXPECT_EQ(*r.Number, 1);
    EXPECT_EQ(Balance(PayMode::Cheque), Money{});
    // Card payments and other users' boxes are untouched.
    EXPECT_EQ(Balance(PayMode::Card), M("300"));
    EXPECT_EQ(Balance(PayMode::Cheque, 4), M("500"));
    // Trans_type 9 is the cheque draw as stored; the row is read directly to see what was written
    // rather than what the balance makes of it.
    const auto row = conn()
                         .query(
                             "SELECT Debits, Pay_mode, Trans_DateH FROM Vouchers WHERE "
                             "Trans_type = 9 AND Trans_id = 1")
                         .rows.at(0);
    EXPECT_EQ(row[0].asMoney(), M("1234.56"));
    // The voucher passed in set neither Pay_mode nor a Hijri date, yet the stored row must have
    // both.
    EXPECT_EQ(row[1].asInt(), 1);
    EXPECT_FALSE(row[2].isNull());

    // A whole amount below the rounded balance is drawn as typed.
    Collect(conn(), 1, 4, PayMode::Card, "1234.50", 20240301);
    // Here the rounding goes the other way: 1234.50 is a tie and goes to the even 1234, so the
    // shown balance is below the real one. Typing 1234 must still take the extra 0.50, or the box
    // would never come to zero.
    EXPECT_EQ(TBoxDraw::ShownBalance(Balance(PayMode::Card, 4)), "1,234");
    const auto card = SaveDraw(conn(), Draw(VoucherType::CreditCardDraw, "1234", 20240310, 4));
    ASSERT_TRUE(card.Number);
    EXPECT_EQ(*card.Number, 1);  // its own sequence
    EXPECT_EQ(Balance(PayMode::Card, 4), Money{});
    // User 3's card box shows 300, so 299 does not match the shown balance, is not adjusted, and
    // leaves 1.
    const auto partial = SaveDraw(conn(), Draw(VoucherType::CreditCardDraw, "299"));
    ASSERT_TRUE(partial.Number);
    EXPECT_EQ(Balance(PayMode::Card), M("1"));
}

TEST(DrawShownBalance, WholeUnitsGroupedByThousands) {
    // A balance that rounds to zero is shown as an empty text, not as 0; that includes 0.5, a tie
    // that goes to the even 0, while 1.5 goes to 2. Rounding comes before grouping, so 999.99
    // gains a thousands separator.
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},           {"0.4", ""},          {"0.5", ""},         {"1.5", "2"},
        {"999.99", "1,000"}, {"1234.56", "1,235"}, {"1234.5", "1,234"}, {"1234567", "1,234,567"},
        {"-1500", "-1,500"},
    };
    for (const auto& [amount, shown] : cases) {
        EXPECT_EQ(TBoxDraw::ShownBalance(M(amount)), shown) << amount;
    }
}

// A back-dated draw may not take what later draws already took.
TEST_P(DrawSaveTest, ABackDatedDrawKeepsEveryLaterDayCovered) {
    ASSERT_TRUE(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "1000", 20240305)).Number);
    // On 2 March the box held 1234.56, but 1000 of it leaves on 5 March. Drawing more than 234.56
    // on the earlier day would push the later balance below zero, so the lowest balance from the
    // draw's date onwards is the limit.
    EXPECT_EQ(DrawableAmount(conn(), VoucherType::ChequeDraw, 1, 3, 20240302), M("234.56"));
    EXPECT_EQ(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "300", 20240302)).Refusal,
              kDrawNotEnough);
    // 200 fits within the 234.56 and leaves 34.56 on 5 March.
    EXPECT_TRUE(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "200", 20240302)).Number);
    // A cancelled draw gives its amount back.
    core::CancelVoucher(conn(), 1, VoucherType::ChequeDraw, 1);
    // Draw 1, the 1000 of 5 March, is gone, so only the 200 still counts: 1234.56 - 200 = 1034.56.
    EXPECT_EQ(DrawableAmount(conn(), VoucherType::ChequeDraw, 1, 3, 20240302), M("1034.56"));
}

// Numbers run over all branches, and the database holds them so even for a writer that
// did not take the lock.
TEST_P(DrawSaveTest, NumbersAreOneSequenceOverAllBranches) {
    // Neither the branch nor the user restarts the count: branch 1, branch 2 and then user 4 get
    // 1, 2 and 3. Only another type of draw begins again at 1.
    EXPECT_EQ(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "10")).Number, 1);
    EXPECT_EQ(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "10", 20240310, 3, 2)).Number, 2);
    EXPECT_EQ(SaveDraw(conn(), Draw(VoucherType::ChequeDraw, "10", 20240310, 4)).Number, 3);
    EXPECT_EQ(SaveDraw(conn(), Draw(VoucherType::CreditCardDraw, "10")).Number, 1);
    // Writes past SaveDraw on purpose. Number 2 was given out in branch 2, and this row is for
    // branch 3, so only a uniqueness rule that ignores the branch can refuse it.
    EXPECT_THROW(conn().execute("INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Debits,"
                                " Pay_mode, Deleted) VALUES (3, 9, 2, 1, 1, 0)"),
                 db::DbError);
    // Per-branch types keep their own numbers in each branch.
    conn().execute(
        "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Credits, Deleted) VALUES "
        "(3, 0, 1, 1, 0)");
}

TEST_P(DrawSaveTest, TwoDrawsInTwoBranchesAtOnceGetDistinctNumbers) {
    Collect(conn(), 2, 3, PayMode::Cheque, "1000", 20240301);
    // Guards both the number set and the failure list, which all the threads write to.
    std::mutex m;
    std::set<std::int64_t> numbers;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int round = 0; round < 3; ++round) {
        for (int branch : {1, 2}) {
            // The branch is captured by value because the loop variable changes and ends while
            // threads still run. The references stay valid because every thread is joined before
            // the locals go away.
            threads.emplace_back([&, branch] {
                // An exception that leaves a thread's function ends the whole process, so its text
                // is kept and reported after the join.
                try {
                    // Each thread opens its own connection, so the saves compete in the database
                    // as separate sessions do.
                    auto c = scratch_->connect();
                    const auto r =
                        SaveDraw(*c, Draw(VoucherType::ChequeDraw, "10", 20240310, 3, branch));
                    std::lock_guard lock(m);
                    if (r.Number) numbers.insert(*r.Number);
                } catch (const std::exception& e) {
                    std::lock_guard lock(m);
                    failures.push_back(e.what());
                }
            });
        }
    }
    // After the joins nothing else writes to the set or the list, so they are read without the
    // lock.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    // Three rounds in two branches make six draws. A repeated number would shrink the set and a
    // skipped one would put a 7 in it, so equality proves there are neither duplicates nor gaps.
    EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

// Either draw of 1000 fits the box of 1234.56 alone, but both together need 2000. Checking the
// balance and writing the draw must therefore act as one step, or both threads could pass the
// check against the same balance.
TEST_P(DrawSaveTest, TwoDrawsThatTogetherExceedTheBoxSaveOnce) {
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                auto c = scratch_->connect();
                const auto r = SaveDraw(*c, Draw(VoucherType::ChequeDraw, "1000"));
                if (r.Number) ++saved;
                // A refusal for lack of money is the expected outcome for the loser; a database
                // error or a deadlock would land in the failure list instead.
                if (r.Refusal == kDrawNotEnough) ++refused;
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
    EXPECT_EQ(Balance(PayMode::Cheque), M("234.56"));
}

TEST_P(DrawSaveTest, AFailureAtAnyStatementOfASaveLeavesNothingBehind) {
    auto fault = std::make_shared<test::StatementFault>();
    // The save gets a separate wrapped connection, so the snapshots read through conn() are not
    // hit by the injected errors.
    auto faulty = test::WrapConnection(scratch_->connect(), fault);
    const auto before = test::Snapshot(conn());
    const int steps = test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other,
        [&] { SaveDraw(*faulty, Draw(VoucherType::ChequeDraw, "1235")); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "step " << step; });
    // Proves that errors really were injected at several statements; with no failing step the
    // check above would never have run.
    EXPECT_GT(steps, 3);
    // The one draw present comes from the run in which no statement failed. The earlier attempts
    // left no row and no reduced balance that would have stopped it.
    EXPECT_EQ(Count("Trans_type = 9"), 1);
    EXPECT_EQ(Balance(PayMode::Cheque), Money{});
}

// A TEST_P suite runs only once it is instantiated, so this line is needed for the tests above.
VELMORA_ON_BOTH_ENGINES(DrawSaveTest);

// ---- the screens ----

using test::ModuleHarness;
using Page = http::HeadlessDriver;

// What differs between the two draw forms, so that one test body can cover both. The open function
// takes a draw number, with 0 for a new draw; slip is the key under which the print template is
// stored.
struct Screen {
    const char* form;
    VoucherType type;
    void (*open)(std::int64_t);
    const char* slip;
    const char* notEnoughE;
    const char* notEnoughA;
};

// The order matters: the rights test picks the name of the right by checking whether an entry is
// the first one.
const Screen kScreens[] = {
    {"ChequeDraw", VoucherType::ChequeDraw, ChequeDraw_Open, "430", "Not enough cheque to draw.",
     "رصيد المستخدم في الصندوق لا يكفي لسحب هذا الشيك."},
    {"CreditcardDraw", VoucherType::CreditCardDraw, CreditCardDraw_Open, "431",
     "Not enough credit card to draw.", "رصيد المستخدم في الصندوق لا يكفي لسحب كارت الإئتمان."},
};

// The tester (user 1) of branch 1 collected a cheque and a card payment of 1234.56 each,
// today. Draw 1 of each type belongs to branch 2.
class DrawScreenTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The base may have skipped or failed without throwing; the setup below needs its
        // connection.
        if (IsSkipped() || HasFailure()) return;
        const auto today = core::GetCurrentDateTime().Date;
        Collect(conn(), 1, 1, PayMode::Cheque, "1234.56", today);
        Collect(conn(), 1, 1, PayMode::Card, "1234.56", today);
        Collect(conn(), 2, 1, PayMode::Cheque, "50", today);
        Collect(conn(), 2, 1, PayMode::Card, "50", today);
        for (auto type : {VoucherType::ChequeDraw, VoucherType::CreditCardDraw}) {
            // This takes number 1 of each type for branch 2, so the first draw saved from a screen
            // in branch 1 gets number 2. It also leaves 50 - 5 = 45 in each box of branch 2.
            Voucher v = Draw(type, "5", today, 1, 2);
            v.Remarks = "branch two";
            ASSERT_TRUE(SaveDraw(conn(), v).Number);
        }
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness was pointed at this test's database, so it goes before the base class tears
        // its own part down.
        h.reset();
        ScreenTest::TearDown();
    }
    // Opens the form as whoever h->user is at the time, so set the user first. The messages shown
    // while opening are handed back through said, when given; the page is returned even if no form
    // opened.
    std::unique_ptr<Page> open(test::Language language, const Screen& s, std::int64_t number,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, [&] { s.open(number); });
        if (said) *said = shown;
        return page;
    }
    std::unique_ptr<ModuleHarness> h;
};

TEST_P(DrawScreenTest, ADrawIsCheckedSavedPrintedAndTheFormCloses) {
    for (const auto& s : kScreens) {
        // Number 1 belongs to the fixture's draw in branch 2.
        std::int64_t next = 2;
        for (auto language : test::kBothLanguages) {
            SCOPED_TRACE(std::string(s.form) + (language == test::Arabic ? " ar" : " en"));
            auto page = open(language, s, 0);
            ASSERT_TRUE(page->HasForm(s.form));
            EXPECT_EQ(page->Text(s.form, "xTrans_id"), "");
            EXPECT_EQ(page->Text(s.form, "xCurAmount"), "1,235");
            EXPECT_FALSE(page->Text(s.form, "xTrans_DateH").empty());

            // Refusals keep the form open, in the order the user meets them.
            page->Type(s.form, "xDebits", "0");
            // Date and amount are now both wrong, yet a single message is expected, the one about
            // the date.
            page->Type(s.form, "xTrans_Date", "");
            page->Click(s.form, "btnSave_db");
            const bool ar = language == test::Arabic;
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{ar ? "تاريخ السند غير صحيح." : "Invalid date."});
            page->Type(s.form, "xTrans_DateH", "01-01-1440");  // typed in the Hijri edit
            // The change event makes the form convert the date. The Gregorian field was emptied
            // above, so a value in it can only come from this conversion.
            page->Fire(s.form, "xTrans_DateH", "change");
            EXPECT_FALSE(page->Text(s.form, "xTrans_Date").empty());
            // The date is valid now and the amount still 0, so the next check is reached.
            page->Click(s.form, "btnSave_db");
            EXPECT_EQ(
                page->TakeMessageTexts(),
                std::vector<std::string>{ar ? "المبلغ غير صحيح." : "Incorrect amount of money."});
            // Dated before the cheques came in: nothing to draw then.
            page->Type(s.form, "xDebits", "1235");
            // 1235 matches the balance shown on opening, but the Hijri date typed above falls in
            // 2018, when this box was still empty.
            page->Click(s.form, "btnSave_db");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{ar ? s.notEnoughA : s.notEnoughE});
            EXPECT_TRUE(page->HasForm(s.form));

            // Taken before the save, since the page may already have printed; only the increase
            // counts.
            const int printed = test::PrintedCount(*page);
            // The template must be in place before the save that prints it. It holds just the
            // number and the amount, so the printed text can be searched for both.
            test::WriteRowTemplate(*page, s.slip, "draw {db.Trans_id} {db.Debits}");
            page->Type(s.form, "xTrans_Date",
                       core::IntDateToStrDash(core::GetCurrentDateTime().Date));
            page->Fire(s.form, "xTrans_Date", "change");
            page->Click(s.form, "btnSave_db");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(s.form));
            EXPECT_EQ(test::PrintedCount(*page), printed + 1);
            // The user typed 1235, but the slip shows the exact 1,234.56 that was drawn.
            EXPECT_NE(
                test::LastPrintedText(*page).find("draw " + std::to_string(next) + " 1,234.56"),
                std::string::npos)
                << test::LastPrintedText(*page);
            // The whole box was drawn; its cancel gives it back for the next language.
            EXPECT_EQ(core::CancelVoucher(conn(), 1, s.type, next), core::CancelOutcome::Cancelled);
            // A cancelled draw keeps its number, so the second language gets 3, not 2 again.
            ++next;
        }
    }
}

// A number of another branch finds nothing there: the form starts a new draw.
TEST_P(DrawScreenTest, OpeningByNumberStaysInTheBranch) {
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.form);
        // The default user works in branch 1, while draw 1 exists only in branch 2.
        auto page = open(test::English, s, 1);
        ASSERT_TRUE(page->HasForm(s.form));
        EXPECT_EQ(page->Text(s.form, "xTrans_id"), "");
        EXPECT_EQ(page->Text(s.form, "xRemarks"), "");

        h->user = test::TestUser{.branch = 2};
        page = open(test::English, s, 1);
        ASSERT_TRUE(page->HasForm(s.form));
        EXPECT_EQ(page->Text(s.form, "xTrans_id"), "1");
        EXPECT_EQ(page->Text(s.form, "xRemarks"), "branch two");
        EXPECT_EQ(page->Text(s.form, "xCurAmount"), "45");  // what the box holds after it
        const auto before = h->Snapshot();
        // Saving a draw that is already stored must change nothing, neither its row nor the box.
        page->Click(s.form, "btnSave_db");
        EXPECT_EQ(h->Snapshot(), before);
        // Back to branch 1, which the next screen's first check relies on.
        h->user = test::TestUser{};
    }
}

TEST_P(DrawScreenTest, NoBranchOrNoRightOpensNothing) {
    for (const auto& s : kScreens) {
        for (auto language : test::kBothLanguages) {
            SCOPED_TRACE(s.form);
            // With no branch the user is told so in a single message and no form opens.
            h->user = test::TestUser{.branch = 0};
            std::vector<std::string> said;
            auto page = open(language, s, 0, &said);
            EXPECT_FALSE(page->HasForm(s.form));
            EXPECT_EQ(said.size(), 1u);

            // Without the right nothing opens and nothing is said.
            h->user = test::TestUser{
                .rights = {{&s == &kScreens[0] ? "Cheque_Draw" : "CreditCard_Draw", false}}};
            said.clear();
            page = open(language, s, 0, &said);
            EXPECT_FALSE(page->HasForm(s.form));
            EXPECT_TRUE(said.empty());

            // Open but not add: the save is refused on the server.
            h->user =
                test::TestUser{.rights = {{&s == &kScreens[0] ? "Cheque_Draw" : "CreditCard_Draw",
                                           true, false, false, false}}};
            page = open(language, s, 0);
            ASSERT_TRUE(page->HasForm(s.form));
            // The amount is one the box could cover, so the refusal can only come from the missing
            // right.
            page->Type(s.form, "xDebits", "10");
            const auto before = h->Snapshot();
            page->Click(s.form, "btnSave_db");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{test::PermissionRefusal(language)});
            EXPECT_EQ(h->Snapshot(), before);
            // Clears the restricted rights so that they do not carry over into the next pass.
            h->user = test::TestUser{};
        }
    }
}

VELMORA_ON_BOTH_ENGINES(DrawScreenTest);

}  // namespace
}  // namespace velmora::accounts
