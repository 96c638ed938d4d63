// Extending a contract: the checks against the contract as it stands at save, the planned
// return moved on with its Hijri twin, the totals, two extensions at once, a failure at any
// statement, and the contract saved again afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Balances.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "library/R27_Dates.h"
#include "library/R58_Ado.h"
#include "platform/abort.h"
#include "rental/ContractExtend.h"
#include "rental/ContractSave.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/rental_rows.h"
#include "support/scratch.h"

namespace velmora::rental {
namespace {

using db::Money;
using library::Tr27AdoConnection;
using library::Tr58ADODataSet;

// Amounts are given as text so that 120.5 or 0.99 reaches Money without passing through a double.
// Malformed text throws instead of giving some other amount.
Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1: customer 7 rents vehicle A-1 on contract 1, written through the contract's own
// save: handed over 2024-03-10 for 5 days at 100, so planned back on 2024-03-15.
class ContractExtendTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        // Returning from the base SetUp does not stop this one, so the missing connection is
        // tested before it is used.
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        test::InsertRentalCustomer(conn(), 1, 7);
        test::InsertRentalVehicle(conn(), 1, "A-1");
        // The screens work through this connection while the checks read through conn(), so a test
        // sees what reached the database and not what a dataset still holds.
        session = Session();
        // No contract number is passed, so the query looks for 0 and the dataset starts without a
        // row. The save gives the new contract number 1, which the SQL in this fixture relies on.
        ContractScreen s(*session);
        test::TypeNewContract(s.ds, {.Out_date = 20240310, .Freq = 5});
        // As the contract screen derives it.
        s.ds.FieldByName("In_date").SetValue(20240315);
        s.ds.FieldByName("In_dateH").SetValue(library::ConvertIntDate(20240315));
        // A fatal check, because each test below starts from this contract: 10 March plus 5 days
        // is 15 March, and 5 days at 100 make 500.
        ASSERT_EQ(s.Post(), 0);
        ASSERT_EQ(s.ds.FieldByName("Contract_id").AsInteger(), 1);
        ASSERT_EQ(Contract("In_date").asInt(), 20240315);
    }
    void TearDown() override {
        // The session goes first, so no connection of the test's own is still open when the base
        // class cleans up.
        session.reset();
        BothEngines::TearDown();
    }
    // Each call opens a separate connection, which lets a test play two users at once. The caller
    // owns it and must keep it alive longer than the datasets built on it.
    std::unique_ptr<Tr27AdoConnection> Session() {
        auto s = std::make_unique<Tr27AdoConnection>(info());
        s->Open();
        return s;
    }

    // The contract screen's dataset on contract 1, saving through SaveContract.
    struct ContractScreen {
        Tr58ADODataSet ds;
        int result = -1;
        explicit ContractScreen(Tr27AdoConnection& on, std::int64_t contract = 0) : ds(&on) {
            ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = ?";
            ds.Parameters = {static_cast<long long>(contract)};
            // Posting the dataset runs SaveContract, which gets the actual row write as a callback
            // and so decides when it happens. The lambda keeps this and the connection by
            // reference, so the screen must not be copied or moved.
            ds.PostUnit = [this, &on](library::DataSet& d, const std::function<void()>& write) {
                result = SaveContract(on, d, {.Today = 20240301, .English = true}, write);
            };
            ds.Open();
        }
        int Post() {
            // Reset to -1, which is no message number the tests expect, so a Post that never
            // reached SaveContract cannot pass for the success of an earlier one.
            result = -1;
            ds.Post();
            return result;
        }
    };

    using Values = std::map<std::string, db::Value>;
    // A new extension of contract 1 as the screen opens it: today's date, the contract's
    // period, one period; the rate is typed.
    struct Extension {
        Tr58ADODataSet ds;
        int result = -1;
        explicit Extension(Tr27AdoConnection& on, const Values& typed = {}) : ds(&on) {
            // Saved extensions are numbered from 1, so asking for 0 opens an empty dataset and the
            // inserted row is its only one.
            ds.CommandText =
                "SELECT * FROM Extend_rent WHERE Branch_id = 1 AND Contract_id = 1 AND "
                "Trans_id = 0";
            ds.PostUnit = [this, &on](library::DataSet& d, const std::function<void()>& write) {
                result = SaveExtension(on, d, write);
            };
            ds.Open();
            ds.Insert();
            // A row that passes every check: 12 March lies before the planned return, with one day
            // at 100. The Trans_id of 1 is only a starting value, and the save replaces it when
            // that number is taken.
            Values row{
                {"Branch_id", 1}, {"Contract_id", 1}, {"Trans_id", 1}, {"Trans_Date", 20240312},
                {"Rate_id", 0},   {"Freq", 1},        {"Rate", 100}};
            // Typed values overwrite the defaults before any field is set, so each test names only
            // what it changes.
            for (const auto& [name, value] : typed) row[name] = value;
            for (const auto& [name, value] : row) ds.FieldByName(name).SetValue(value);
        }
        int Post() {
            result = -1;
            try {
                // A refusal ends the Post with SilentAbort after result has received the message
                // number, so it is swallowed here and the number returned. Other exceptions, such
                // as database errors, go through to the caller.
                ds.Post();
            } catch (const SilentAbort&) {
            }
            return result;
        }
    };
    // Returns 0 when the extension was saved, otherwise the message number. On a refusal the
    // dataset must still be inserting, or the user would lose what was typed.
    int Extend(const Values& typed = {}) {
        Extension e(*session, typed);
        const int message = e.Post();
        if (message != 0) {
            EXPECT_EQ(e.ds.State(), library::dsInsert) << "a refusal keeps the row";
        }
        return message;
    }

    db::Value Contract(const std::string& column) {
        // The column name is joined into the SQL because a parameter can stand for a value but not
        // for a name.
        return conn()
            .query("SELECT " + column + " FROM Contracts WHERE Branch_id = 1 AND Contract_id = 1")
            .scalar();
    }
    std::int64_t Extensions() {
        return conn().query("SELECT COUNT(*) FROM Extend_rent").scalar().asInt();
    }
    void ExpectReturn(std::int32_t date) {
        EXPECT_EQ(Contract("In_date").asInt(), date);
        // In_dateH must always match In_date, so both are checked together and a save that moves
        // only one of them fails.
        EXPECT_EQ(Contract("In_dateH").asInt(), library::ConvertIntDate(date)) << "the twin";
    }

    std::unique_ptr<Tr27AdoConnection> session;
};

TEST_P(ContractExtendTest, RefusalsInOrderWriteNothing) {
    struct Case {
        const char* what;
        Values typed;
        int message;
    };
    // Rows with two faults fix the order of the checks: date, then count, then rate. Both 20240230
    // and 14450901 are smaller numbers than 20240315, so comparing with the return would let them
    // through and only a calendar check catches them. 9000 years from 2024 would reach 11024,
    // which no longer fits a four-digit year.
    const Case cases[] = {
        {"a day after the planned return", {{"Trans_Date", 20240316}}, kExtendDateAfterReturn},
        {"the date before the count",
         {{"Trans_Date", 20240316}, {"Freq", 0}},
         kExtendDateAfterReturn},
        {"no date", {{"Trans_Date", 0}}, kExtendBadDate},
        {"not a date", {{"Trans_Date", 20240230}}, kExtendBadDate},
        {"a Hijri date in the Gregorian field", {{"Trans_Date", 14450901}}, kExtendBadDate},
        {"no period", {{"Freq", 0}}, kExtendBadPeriods},
        {"fewer than none", {{"Freq", -2}}, kExtendBadPeriods},
        {"the count before the rate", {{"Freq", 0}, {"Rate", 0}}, kExtendBadPeriods},
        {"more periods than the column keeps", {{"Freq", 40000}}, kExtendBadPeriods},
        {"years past the calendar", {{"Rate_id", 2}, {"Freq", 9000}}, kExtendBadPeriods},
        {"a rate below one", {{"Rate", M("0.99")}}, kExtendBadRate},
        {"no rate", {{"Rate", 0}}, kExtendBadRate},
        {"a period that moves nothing", {{"Rate_id", 3}}, kExtendBadPeriod},
    };
    // One snapshot serves all the cases, since none of them may change anything.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        EXPECT_EQ(Extend(c.typed), c.message) << c.what;
        EXPECT_EQ(test::Snapshot(conn()), before) << c.what;
    }
    for (const char* state : {"Check_in", "Deleted"}) {
        SCOPED_TRACE(state);
        conn().execute(std::string("UPDATE Contracts SET ") + state + " = 1");
        // Taken anew because the UPDATE itself changed the contract. The flag is cleared at the
        // end of each turn, so Deleted is tried without Check_in still set.
        const auto closed = test::Snapshot(conn());
        EXPECT_EQ(Extend(), kExtendContractNotOpen);
        EXPECT_EQ(test::Snapshot(conn()), closed);
        conn().execute(std::string("UPDATE Contracts SET ") + state + " = 0");
    }
    // Dated on the planned return itself, at a rate of exactly one: accepted.
    EXPECT_EQ(Extend({{"Trans_Date", 20240315}, {"Rate", 1}}), 0);
    // A count of one also shows that none of the refused attempts left a row behind.
    EXPECT_EQ(Extensions(), 1);
}

TEST_P(ContractExtendTest, TheReturnMovesByThePeriodWithItsTwin) {
    struct Case {
        const char* what;
        std::int32_t inDate, rateId, freq, moved;
    };
    // Months and years are added in one step from the starting date, then clamped. Fourteen months
    // from 31 January 2024 gives 31 March 2025; going month by month would lose the 31st in
    // February. For the same reason four years from 29 February lands on the 29th again.
    const Case cases[] = {
        {"three days", 20240315, 0, 3, 20240318},
        {"days into the next year", 20241230, 0, 5, 20250104},
        {"a month, clamped to February's end", 20240131, 1, 1, 20240229},
        {"fourteen months", 20240131, 1, 14, 20250331},
        {"a year from a leap day", 20240229, 2, 1, 20250228},
        {"four years from a leap day", 20240229, 2, 4, 20280229},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conn().execute("DELETE FROM Extend_rent");
        // In_dateH is set to 0 so that the twin can match afterwards only if the save wrote it.
        conn().execute("UPDATE Contracts SET In_date = ?, In_dateH = 0", {c.inDate});
        // The extension is dated on the return itself, the latest day allowed, so the date check
        // passes in every case.
        ASSERT_EQ(Extend({{"Trans_Date", c.inDate}, {"Rate_id", c.rateId}, {"Freq", c.freq}}), 0);
        ExpectReturn(c.moved);
    }
}

TEST_P(ContractExtendTest, EachExtensionIsNumberedMovesOnAndIsCharged) {
    const Money rent = Contract("Debits").asMoney();
    ASSERT_EQ(rent, M("500"));
    ASSERT_EQ(Extend({{"Freq", 2}, {"Rate", M("120.5")}}), 0);
    ExpectReturn(20240317);
    // 17 March was past the original return of the 15th and is accepted only because the first
    // extension moved it. One month on from there is 17 April.
    ASSERT_EQ(Extend({{"Trans_Date", 20240317}, {"Rate_id", 1}, {"Rate", 2000}}), 0);
    ExpectReturn(20240417);

    const auto rows = conn().query(
        "SELECT Trans_id, Trans_Date, Trans_DateH, Freq FROM Extend_rent ORDER BY Trans_id");
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.at(0, "Trans_id").asInt(), 1);
    EXPECT_EQ(rows.at(1, "Trans_id").asInt(), 2);
    EXPECT_EQ(rows.at(1, "Trans_Date").asInt(), 20240317);
    // Trans_DateH was never typed here, so the save must have derived it from Trans_Date.
    EXPECT_EQ(rows.at(1, "Trans_DateH").asInt(), library::ConvertIntDate(20240317));

    // 500 for the rent, 2 days at 120.50 for 241 and one month at 2000 come to 2741, on the
    // contract and on the customer's balance alike.
    const Money debits = rent + M("241") + M("2000");
    EXPECT_EQ(Contract("Debits").asMoney(), debits);
    EXPECT_EQ(core::CustomerBalance(conn(), 1, 7), debits);
}

// Two screens opened on the contract before either saved: each saves its own number, and
// the second moves the return on from where the first left it.
TEST_P(ContractExtendTest, TwoExtensionsOpenedTogetherBothCount) {
    auto other = Session();
    Extension a(*session, {{"Freq", 2}});
    // Opened before a is saved, so b also starts with number 1 and a return of 15 March. Saving
    // must read both again: b becomes number 2 and the return goes from 17 to 20 March, where the
    // old value would give 18.
    Extension b(*other, {{"Freq", 3}});
    ASSERT_EQ(a.Post(), 0);
    ASSERT_EQ(b.Post(), 0);
    EXPECT_EQ(b.ds.FieldByName("Trans_id").AsInteger(), 2);
    ExpectReturn(20240320);
    EXPECT_EQ(Contract("Debits").asMoney(), M("1000"));
}

TEST_P(ContractExtendTest, TwoExtensionsSavedAtOnceBothCount) {
    constexpr int kSessions = 4;
    std::mutex m;
    std::vector<std::string> failures;
    // Sized before the threads start, so each one writes its own element without a lock. The
    // shared failures list does need the mutex.
    std::vector<int> results(kSessions, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t) {
        // t is captured by value because the loop goes on changing it. The try covers the whole
        // body, since an exception leaving a thread would end the program.
        threads.emplace_back([&, t] {
            try {
                Tr27AdoConnection own(info());
                own.Open();
                Extension e(own, {{"Freq", 1}});
                results[t] = e.Post();
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(Extensions(), kSessions);
    // Four rows with 4 as the highest number fit a run from 1 to 4, so no session failed to take a
    // number of its own.
    EXPECT_EQ(conn().query("SELECT MAX(Trans_id) FROM Extend_rent").scalar().asInt(), kSessions);
    // Adding to a yyyymmdd number works only within the month: 20240315 plus 4 is 20240319, but
    // more than 16 sessions would pass 31 March.
    ExpectReturn(20240315 + kSessions);
    EXPECT_EQ(Contract("Debits").asMoney(), M("500") + Money::fromInt(100 * kSessions));
}

TEST_P(ContractExtendTest, AFailureAtAnyStatementLeavesNothingBehind) {
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection failing(info());
    failing.Open();
    const auto before = test::Snapshot(conn());
    const int steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] {
            // A new extension for each attempt, so nothing carries over from a failed one. The
            // check on result is reached only when Post does not throw.
            Extension e(failing, {{"Freq", 2}});
            e.ds.Post();
            ASSERT_EQ(e.result, 0);
        },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "step " << step; });
    // Guards against the test passing because hardly any statement was made to fail.
    EXPECT_GT(steps, 4);
    // The return has moved by 2 days once, so one attempt did succeed and the failed ones added
    // nothing.
    ExpectReturn(20240317);
}

// The contract saved again after an extension keeps the extended return; when its own
// terms change, the return follows them and the extension again.
TEST_P(ContractExtendTest, TheContractSavedAgainKeepsTheExtendedReturn) {
    ContractScreen stale(*session, 1);  // opened before the extension
    ASSERT_EQ(Extend({{"Freq", 2}}), 0);
    ExpectReturn(20240317);

    stale.ds.Edit();
    stale.ds.FieldByName("Remarks").SetValue("stale");
    // This dataset still holds the return of 15 March. Only the remark was edited, so saving must
    // not write that old date over the 17th.
    ASSERT_EQ(stale.Post(), 0);
    ExpectReturn(20240317);

    ContractScreen fresh(*session, 1);
    fresh.ds.Edit();
    fresh.ds.FieldByName("Remarks").SetValue("fresh");
    // This one was read with the extended return already in it. The 2 days must not be added a
    // second time, which would give 19 March.
    ASSERT_EQ(fresh.Post(), 0);
    ExpectReturn(20240317);

    // Six days now, as the contract screen derives the return from its own terms alone.
    ContractScreen longer(*session, 1);
    longer.ds.Edit();
    longer.ds.FieldByName("Freq").SetValue(6);
    // The new terms alone give 10 March plus 6 days, the 16th, and the save adds the extension's 2
    // days to reach the 18th. The charge follows suit: 600 for the rent and 200 for the extension.
    longer.ds.FieldByName("In_date").SetValue(20240316);
    ASSERT_EQ(longer.Post(), 0);
    ExpectReturn(20240318);
    EXPECT_EQ(Contract("Debits").asMoney(), M("800"));
}

TEST(ContractExtendMessages, EveryMessageInBothLanguages) {
    std::map<int, int> seen;
    for (const auto& m : ContractExtendMessages()) {
        ++seen[m.Item_id];
        EXPECT_FALSE(m.Name_a.empty()) << m.Item_id;
        EXPECT_FALSE(m.Name_e.empty()) << m.Item_id;
    }
    for (int n :
         {kExtendNoBranch, kExtendNoContract, kExtendDateAfterReturn, kExtendBadPeriods,
          kExtendBadRate, kExtendBadPeriod, kExtendBadDate, kExtendContractNotOpen, kExtendDays,
          kExtendMonths, kExtendYears, kExtendDayRate, kExtendMonthRate, kExtendYearRate}) {
        // Looking up an absent number in the map yields 0, so a missing message fails here just as
        // a duplicate does. The list is kept by hand and needs each new message added.
        EXPECT_EQ(seen[n], 1) << n;
    }
}

VELMORA_ON_BOTH_ENGINES(ContractExtendTest);

}  // namespace
}  // namespace velmora::rental
