/*
 * Checks cash deposits and draws at two levels: first the save functions against the database,
 * then the two forms through a headless page. The save tests share a small cash box whose history
 * sets how much may be drawn on a given day, and they cover the order of the checks, two draws at
 * once and a statement failing midway. The screen tests put both forms through the same cases and
 * compare database snapshots to show that a refusal writes nothing. Each fixture inserts its own
 * vouchers first, and the numbers expected of new ones count on from those.
 */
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
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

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
        // A skip in the base SetUp returns from that function alone, so the missing connection is
        // what tells this one to stop.
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        Put(1, VoucherType::Deposit, 20240301, "100");
        Put(1, VoucherType::Draw, 20240310, "80");
        Put(1, VoucherType::Deposit, 20240320, "30");
        // As the third deposit of the branch it takes number 3 and keeps it after the cancel,
        // which is why a later test expects the next deposit to be number 4.
        const auto cancelled = Put(1, VoucherType::Deposit, 20240302, "500");
        core::CancelVoucher(conn(), 1, VoucherType::Deposit, cancelled);
        Put(2, VoucherType::Deposit, 20240301, "1000");
    }
    // Goes through InsertVoucher and not the save functions, so their limit and field checks play
    // no part, and returns the number given. The branch is set afterwards because Cash fills in
    // branch 1.
    std::int64_t Put(int branch, VoucherType type, std::int32_t date, const char* amount) {
        Voucher v = Cash(type, date, amount);
        v.Branch_id = branch;
        return core::InsertVoucher(conn(), v);
    }
    // Builds a voucher with each checked field filled in, so a test can spoil one thing at a time.
    // A draw carries its amount in Debits and a deposit in Credits, and the other side keeps its
    // default.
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
    std::int64_t Count() { return conn().query("SELECT COUNT(*) FROM Vouchers").scalar().asInt(); }
};

TEST_P(CashVoucherSaveTest, ADrawTakesTheLeastBalanceOfItsDayAndEveryLaterDay) {
    struct Case {
        std::int32_t date;
        const char* limit;
    };
    // The box stands at 100 from 1 March, at 20 from the 10th and at 50 from the 20th. The limit
    // is the least of the day's own balance and the later ones: 1 March gives the least of 100, 20
    // and 50, which is 20, and the 20th gives 50.
    const Case cases[] = {
        {20240229, "0"},   // nothing in yet, and later days may not go below 0
        {20240301, "20"},  // 100 on the day, but 03-10 falls to 20
        {20240315, "20"},  // 03-10's draw already counted
        {20240320, "50"}, {20250101, "50"},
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
    // Gives back a change that sets the amount on the side belonging to the voucher's type, so one
    // helper serves deposits and draws.
    auto amount = [](const char* a) {
        return
            [a](Voucher& v) { (v.Trans_type == VoucherType::Draw ? v.Debits : v.Credits) = M(a); };
    };
    // The checks run date, amount, balance, remark, and the first that fails is reported. The
    // first case breaks date, amount and remark and has to name the date. A draw of 20.0001 with a
    // blank remark has to name the balance, as the limit on 5 March is 20.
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
        {"a Hijri date on a draw", draw, [](Voucher& v) { v.Trans_Date = 14450820; }, kCashBadDate},
        {"30 February", deposit, [](Voucher& v) { v.Trans_Date = 20240230; }, kCashBadDate},
        {"29 February of a common year", draw, [](Voucher& v) { v.Trans_Date = 20230229; },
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
    // One snapshot spans all the refused cases, so a row written by any of them shows up in the
    // comparison after the loop.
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
                         .query(
                             "SELECT Cust_id, Contract_id, Pay_mode, Trans_DateH, User_id"
                             " FROM Vouchers WHERE Branch_id = 1 AND Trans_type = 4 AND"
                             " Trans_id = 2")
                         .rows.at(0);
    // A voucher without customer or contract may hold NULL or 0 there, and both are read as none.
    EXPECT_EQ(row[0].isNull() ? 0 : row[0].asInt(), 0);
    EXPECT_EQ(row[1].isNull() ? 0 : row[1].asInt(), 0);
    EXPECT_EQ(row[2].asInt(), 0);
    EXPECT_EQ(row[3].asInt(), library::ConvertIntDate(20240305));  // the twin the forms show
    EXPECT_EQ(row[4].asInt(), 3);
    // With 20 drawn on the 5th the box falls to 0 on the 10th. Not even 0.0001 more may go out on
    // the 5th, although that day itself still holds 80.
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
            // An exception leaving a thread's function would end the whole program, so its text is
            // kept and reported after the join. A refusal for another reason adds to neither
            // counter and so fails the counts below.
            try {
                auto c = scratch_->connect();
                // On 25 March the box holds 50, so one draw of 30 fits and two would need 60. Each
                // thread uses its own connection, so the two saves can be kept apart only through
                // the database.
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
    EXPECT_EQ(
        core::VoucherBalance(conn(), core::PayMode::Cash, 1, 20240325, core::DateSpan::Through),
        M("20"));
}

TEST_P(CashVoucherSaveTest, AFailureAtAnyStatementOfADrawLeavesNothingBehind) {
    auto fault = std::make_shared<test::StatementFault>();
    // The faults strike on a connection of their own, while the snapshots are read over the
    // fixture's, so they show what a failed save left in the database.
    auto faulty = test::WrapConnection(scratch_->connect(), fault);
    const auto before = test::Snapshot(conn());
    const int steps = test::FailEachStatementInTurn(
        *fault, db::DbError::Kind::Other,
        [&] { SaveCashDraw(*faulty, Cash(VoucherType::Draw, 20240305, "5")); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "step " << step; });
    EXPECT_GT(steps, 3);
    // SetUp leaves five vouchers. The sixth is the draw of 5 from the one run that got through
    // without a fault.
    EXPECT_EQ(Count(), 6);
}

VELMORA_ON_BOTH_ENGINES(CashVoucherSaveTest);

// ---- the forms ----

using Page = http::HeadlessDriver;

// Branch 1 holds 100 in from 2024-03-01 (deposit 1) and 80 out on 03-10 (draw 1, remark
// "float"); branch 2 has a deposit 1 of its own.
class CashVoucherScreenTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        for (auto [branch, type, date, amount] :
             {std::tuple{1, VoucherType::Deposit, 20240301, "100"},
              {1, VoucherType::Draw, 20240310, "80"},
              {2, VoucherType::Deposit, 20240301, "7"}}) {
            Voucher v;
            v.Branch_id = branch;
            v.Trans_type = type;
            v.Trans_Date = date;
            (type == VoucherType::Draw ? v.Debits : v.Credits) = M(amount);
            v.Remarks = "float";
            core::InsertVoucher(conn(), v);
        }
        h = std::make_unique<test::ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }
    // Runs opener on a new page. Messages raised meanwhile are handed over through said when it is
    // given and are dropped otherwise.
    std::unique_ptr<Page> open(test::Language language, std::function<void()> opener,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, std::move(opener));
        if (said) *said = shown;
        return page;
    }
    std::int64_t scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    std::unique_ptr<test::ModuleHarness> h;
};

// openNew passes number 0 for a new voucher, and openFirst asks for number 1 with branch 2, which
// is not the session's. type is the stored Trans_type and also picks the expectations that hold
// for draws alone.
struct Form {
    const char* name;
    std::function<void()> openNew;
    std::function<void()> openFirst;
    int type;
};
const Form kForms[] = {
    {"TransDeposit", [] { CashDeposit_Open(1, 0); }, [] { CashDeposit_Open(2, 1); }, 3},
    {"TransDraw", [] { CashDraw_Open(1, 0); }, [] { CashDraw_Open(2, 1); }, 4},
};

TEST_P(CashVoucherScreenTest, TypedSavedAndShownClosed) {
    struct Case {
        const char* what;
        const char* date;
        const char* amount;
        const char* remarks;
        int message;  // 0: saved
        const char* english;
        const char* arabic;
    };
    // Dates are typed day, month, year, so 05-13-2024 has month 13 and 05-03-2024 is 5 March.
    // Where the Arabic text is null the wording is not compared in Arabic, though exactly one
    // message is still required.
    const Case cases[] = {
        {"month 13", "05-13-2024", "5", "x", 2, "Illegal voucher date.", "تاريخ السند غير صحيح."},
        {"a Hijri date typed as the Gregorian one", "24-08-1445", "5", "x", 2,
         "Illegal voucher date.", nullptr},
        {"an amount that is none", "05-03-2024", "1,5", "x", 3, "Incorrect amount of money.",
         "المبلغ غير صحيح."},
        {"no remarks", "05-03-2024", "5", "  ", 4, "Please type in some remarks.",
         "من فضلك أدخل الوصف في حقل [الملاحظات]."},
        {"saved", "05-03-2024", "20", "till float", 0, nullptr, nullptr},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& f : kForms) {
            const std::string form = f.name;
            for (const auto& c : cases) {
                SCOPED_TRACE(form + ": " + c.what + (language == test::Arabic ? " ar" : " en"));
                auto page = open(language, f.openNew);
                ASSERT_TRUE(page->HasForm(form));
                EXPECT_EQ(page->Text(form, "xTrans_id"), "");
                EXPECT_TRUE(page->Props(form, "P1")["enabled"].get<bool>());
                if (f.type == 4) {
                    // A new draw shows the 100 in less the 80 out before any date is typed.
                    EXPECT_EQ(page->Text(form, "xCurCash"), "20");
                }
                page->Type(form, "xTrans_Date", c.date);
                page->Fire(form, "xTrans_Date", "change");
                page->Type(form, "xAmount", c.amount);
                page->Type(form, "xRemarks", c.remarks);
                // Taken after the typing and right before the click, so a difference can come from
                // the save alone.
                const auto before = h->Snapshot();
                page->Click(form, "btnSave_db1");
                const auto said = page->TakeMessageTexts();
                ASSERT_TRUE(page->HasForm(form));
                if (c.message != 0) {
                    ASSERT_EQ(said.size(), 1u);
                    if (language == test::English) {
                        EXPECT_EQ(said[0], c.english);
                    } else if (c.arabic) {
                        EXPECT_EQ(said[0], c.arabic);
                    }
                    EXPECT_EQ(h->Snapshot(), before);
                    continue;
                }
                EXPECT_TRUE(said.empty());
                EXPECT_EQ(page->Text(form, "xTrans_id"), "2");
                EXPECT_FALSE(page->Props(form, "P1")["enabled"].get<bool>());
                EXPECT_EQ(scalar("SELECT COUNT(*) FROM Vouchers WHERE Branch_id = 1 AND "
                                 "Trans_id = 2 AND Trans_type = " +
                                 std::to_string(f.type) + " AND Remarks = 'till float'"),
                          1);
                // Takes the saved voucher away, so the next round is given number 2 again and
                // finds 20 in the box. It also brings the table back to the fixture's three rows,
                // which the last count relies on.
                conn().execute("DELETE FROM Vouchers WHERE Trans_id = 2");
            }
        }
    }
    // The draw's limit holds on the form too: the 20 left after 03-10 bounds a draw of 03-05.
    auto page = open(test::Arabic, kForms[1].openNew);
    page->Type("TransDraw", "xTrans_Date", "05-03-2024");
    page->Fire("TransDraw", "xTrans_Date", "change");
    // xCurCash shows the balance of the chosen day, 100 on 5 March, and not the limit. 21 is well
    // below that, yet the save is refused because the 10th would end at 20 - 21 = -1.
    EXPECT_EQ(page->Text("TransDraw", "xCurCash"), "100");
    page->Type("TransDraw", "xAmount", "21");
    page->Type("TransDraw", "xRemarks", "x");
    page->Click("TransDraw", "btnSave_db1");
    EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{"الرصيد الحالي لايسمح."});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Vouchers"), 3);
}

TEST_P(CashVoucherScreenTest, ASavedVoucherOfTheCurrentBranchIsShownClosedAndPrints) {
    for (const auto& f : kForms) {
        SCOPED_TRACE(f.name);
        const std::string form = f.name;
        // The branch handed over is not used: the number is looked up in the session's.
        auto page = open(test::English, f.openFirst);
        ASSERT_TRUE(page->HasForm(form));
        EXPECT_EQ(page->Text(form, "xTrans_id"), "1");
        // Deposit 1 of branch 2 is 7, so an amount of 100 shows that the voucher came from branch
        // 1.
        EXPECT_EQ(page->Text(form, "xAmount"), f.type == 4 ? "80" : "100");
        EXPECT_EQ(page->Text(form, "xRemarks"), "float");
        EXPECT_FALSE(page->Props(form, "P1")["enabled"].get<bool>());
        // A value sent for a closed edit is refused with the click; nothing changes.
        const auto before = h->Snapshot();
        page->Type(form, "xAmount", "999");
        EXPECT_NE(page->Click(form, "btnSave_db1").status, 200);
        EXPECT_EQ(h->Snapshot(), before);
        // Starts again on a new page, free of the refused 999.
        page = open(test::English, f.openFirst);
        const std::string slip = f.type == 4 ? "410" : "409";
        // The template prints branch, number and remark, so the text found below tells which
        // voucher went to the printer.
        test::WriteRowTemplate(*page, slip, "slip {db.Branch_id}/{db.Trans_id} {db.Remarks}");
        page->Click(form, "btnPrint_db1");
        EXPECT_NE(test::LastPrintedText(*page).find("slip 1/1 float"), std::string::npos);
        // Cancel on a new voucher closes the form.
        page = open(test::English, f.openNew);
        page->Click(form, "btnCancel_db1");
        EXPECT_FALSE(page->HasForm(form));
    }
}

TEST_P(CashVoucherScreenTest, RightsAreCheckedOnTheServer) {
    for (auto language : test::kBothLanguages) {
        for (const auto& f : kForms) {
            const std::string form = f.name;
            const std::string key = f.type == 4 ? "Trans_Draw" : "Trans_Deposit";
            SCOPED_TRACE(form + (language == test::Arabic ? " ar" : " en"));
            h->user = test::TestUser{.rights = {{key, false}}};
            std::vector<std::string> said;
            auto page = open(language, f.openNew, &said);
            EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
            EXPECT_FALSE(page->HasForm(form));
            // The flag after the first is off and the others are on, so the form opens and that
            // one flag has to stop the save.
            h->user = test::TestUser{.rights = {{key, true, false, true, true}}};
            page = open(language, f.openNew);
            ASSERT_TRUE(page->HasForm(form));
            // An amount of 1 is within the 20 left and the remark is filled in, so the refusal can
            // come from the missing right alone.
            page->Type(form, "xAmount", "1");
            page->Type(form, "xRemarks", "x");
            const auto before = h->Snapshot();
            page->Click(form, "btnSave_db1");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{test::PermissionRefusal(language)});
            EXPECT_EQ(h->Snapshot(), before);
        }
    }
    h->user = test::TestUser{};
}

VELMORA_ON_BOTH_ENGINES(CashVoucherScreenTest);

}  // namespace
}  // namespace velmora::accounts
