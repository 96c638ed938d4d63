#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Balances.h"
#include "core/Vouchers.h"
#include "core/schema/DbSchema.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/abort.h"
#include "rental/CheckInSave.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::rental {
namespace {

using db::Money;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

constexpr const char* kPlate = "ABC123";

// Branch 1: customer 7 rents vehicle ABC123 on contract 50, handed over 2024-01-01 09:00 at
// 10000 km for 5 days at 100 (100 km a day free, 0.5 per kilometre beyond), 10 % off.
class CheckInSaveTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        test::InsertModelRow(conn(), "Customers",
                             {{"Branch_id", 1}, {"Cust_id", 7}, {"Debits_max", 10000}});
        test::InsertModelRow(
            conn(), "Vehicles",
            {{"Vehicle_id", kPlate}, {"Branch_id", 1}, {"Status_id", 1}, {"Current_km", 10000}});
        test::InsertModelRow(conn(), "Contracts", {{"Branch_id", 1},       {"Contract_id", 50},
                                                   {"Cust_id", 7},         {"Vehicle_id", kPlate},
                                                   {"Out_date", 20240101}, {"Out_Time", 900},
                                                   {"Out_Km", 10000},      {"Rate_id", 0},
                                                   {"Rate", 100},          {"Freq", 5},
                                                   {"In_date", 20240106},  {"In_time", 900},
                                                   {"Km_Allow", 100},      {"Km_Cost", M("0.5")},
                                                   {"Disc_1", 10},         {"Disc_2", 50},
                                                   {"Out_user", 3},        {"Arrival_date", 0},
                                                   {"Arrival_time", 0},    {"Arrival_Km", 0},
                                                   {"Used_km", 0},         {"Extra_days", 0},
                                                   {"Extra_time", 0},      {"Extra_Km", 0},
                                                   {"Check_in", 0},        {"Deleted", 0}});
        Recompute();
        session = std::make_unique<library::Tr27AdoConnection>(info());
        session->Open();
    }
    void TearDown() override {
        session.reset();
        BothEngines::TearDown();
    }
    void Recompute() {
        core::UpdateContractTotals(conn(), 1, 50);
        core::UpdateCustomerTotals(conn(), 1, 7);
    }

    static CheckInContext Context() {
        CheckInContext c;
        c.Today = 20240107;
        c.English = true;
        c.User = 4;
        c.Branch = 2;
        return c;
    }

    using Values = std::map<std::string, db::Value>;
    // Opens the contract as the check-in screen does, types the values and posts them
    // through the save; the message, 0 when saved.
    int Save(const Values& typed, library::Tr27AdoConnection* on = nullptr,
             const CheckInContext& context = Context()) {
        library::Tr58ADODataSet ds(on ? on : session.get());
        ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50";
        ds.Open();
        int message = -1;
        ds.PostUnit = [&](library::DataSet& d, const std::function<void()>& write) {
            message = SaveCheckIn(on ? *on : *session, d, context, write);
        };
        ds.Edit();
        for (const auto& [name, value] : typed) ds.FieldByName(name).SetValue(value);
        ds.Post();
        if (message != 0) {
            EXPECT_EQ(ds.State(), library::dsEdit) << "a refusal keeps the edit";
        }
        return message;
    }
    static Values With(Values typed, const std::string& field, long long value) {
        typed[field] = value;
        return typed;
    }
    static Values Arrival(std::int32_t date, std::int32_t time, std::int64_t km) {
        return {{"Arrival_date", date},
                {"Arrival_time", time},
                {"Arrival_Km", static_cast<long long>(km)}};
    }

    db::Value Stored(const std::string& column) {
        return conn()
            .query("SELECT " + column + " FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50")
            .scalar();
    }
    std::map<std::string, std::string> Row(const std::vector<std::string>& columns) {
        std::map<std::string, std::string> out;
        for (const auto& c : columns) out[c] = Stored(c).asText();
        return out;
    }
    std::int64_t Receipts() {
        return conn()
            .query("SELECT COUNT(*) FROM Vouchers WHERE Contract_id = 50 AND Deleted = 0")
            .scalar()
            .asInt();
    }
    Money CustomerOwes() { return core::CustomerBalance(conn(), 1, 7); }
    // The stored totals are the totals routine's own.
    void ExpectTotalsCurrent() {
        const Money debits = Stored("Debits").asMoney(), credits = Stored("Credits").asMoney();
        const Money owed = CustomerOwes();
        Recompute();
        EXPECT_EQ(Stored("Debits").asMoney(), debits);
        EXPECT_EQ(Stored("Credits").asMoney(), credits);
        EXPECT_EQ(CustomerOwes(), owed);
    }

    test::RecordingPresenter presenter;
    std::unique_ptr<library::Tr27AdoConnection> session;
};

TEST_P(CheckInSaveTest, RefusalsInOrderWriteNothing) {
    struct Case {
        const char* what;
        Values typed;
        int message;
    };
    const Case cases[] = {
        {"no arrival date, before all else", Arrival(0, 1000, 0), kBadArrivalDate},
        {"a day before the hand-over", Arrival(20231231, 1000, 10500), kBadArrivalDate},
        {"the hand-over day, before its hour", Arrival(20240101, 859, 10500), kBadArrivalDate},
        {"not a date", Arrival(20240132, 1000, 10500), kBadArrivalDate},
        {"not a time", Arrival(20240103, 1075, 10500), kBadArrivalDate},
        {"no arrival reading", Arrival(20240103, 1000, 0), kBadArrivalKm},
        {"a negative reading", Arrival(20240103, 1000, -5), kBadArrivalKm},
        {"the reading at hand-over", Arrival(20240103, 1000, 10000), kArrivalKmNotAboveOut},
        {"below it", Arrival(20240103, 1000, 9000), kArrivalKmNotAboveOut},
        {"a payment below 0", With(Arrival(20240103, 1000, 10500), "Checkin_Paid", -1), kBadAmount},
        {"an extra cost below 0", With(Arrival(20240103, 1000, 10500), "Extra_cost", -5),
         kBadAmount},
        {"a discount above 100 %", With(Arrival(20240103, 1000, 10500), "Disc_1", 101), kBadAmount},
    };
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        EXPECT_EQ(Save(c.typed), c.message) << c.what;
        EXPECT_EQ(test::Snapshot(conn()), before) << c.what;
    }
    // The hand-over minute itself is a valid arrival.
    EXPECT_EQ(Save(Arrival(20240101, 900, 10001)), 0);
}

TEST_P(CheckInSaveTest, LateArrivalIsChargedFromTheStoredTermsWithThePaymentOnce) {
    Values typed = Arrival(20240107, 1200, 10800);  // 27 h late, 200 km beyond
    typed["Checkin_Paid"] = 200;
    // Whatever the browser sends, the contract's terms are the stored ones.
    typed["Rate"] = 1;
    typed["Freq"] = 1;
    typed["Extra_days"] = 0;
    typed["Cust_id"] = 8;
    typed["Vehicle_id"] = "ZZZ";
    typed["Contract_id"] = 51;
    ASSERT_EQ(Save(typed), 0);
    EXPECT_EQ(Stored("Cust_id").asInt(), 7);
    EXPECT_EQ(Stored("Vehicle_id").asText(), kPlate);
    EXPECT_EQ(Row({"Freq", "Rate", "In_date", "Extra_days", "Extra_time", "Extra_days_cost",
                   "Extra_time_cost", "Extra_Km", "Extra_Km_cost", "Disc_1", "Disc_2"}),
              (std::map<std::string, std::string>{{"Freq", "5"},
                                                  {"Rate", "100"},
                                                  {"In_date", "20240106"},
                                                  {"Extra_days", "1"},
                                                  {"Extra_time", "3"},
                                                  {"Extra_days_cost", "100"},
                                                  {"Extra_time_cost", "0"},
                                                  {"Extra_Km", "200"},
                                                  {"Extra_Km_cost", "100"},
                                                  {"Disc_1", "10"},
                                                  {"Disc_2", "70"}}));
    // 500 + 100 + 100 charged; 70 off and 200 paid.
    EXPECT_EQ(Stored("Debits").asMoney(), M("700"));
    EXPECT_EQ(Stored("Credits").asMoney(), M("270"));
    EXPECT_EQ(CustomerOwes(), M("430"));
    ExpectTotalsCurrent();

    const auto receipt = conn().query(
        "SELECT Trans_id, Trans_type, Pay_mode, Credits, Debits, Trans_Date, User_id, Cust_id, "
        "Remarks FROM Vouchers WHERE Contract_id = 50");
    ASSERT_EQ(receipt.size(), 1u);
    EXPECT_EQ(Stored("TransIN_id").asInt(), receipt.at(0, "Trans_id").asInt());
    EXPECT_EQ(receipt.at(0, "Trans_type").asInt(), 0);
    EXPECT_EQ(receipt.at(0, "Pay_mode").asInt(), 0);
    EXPECT_EQ(receipt.at(0, "Credits").asMoney(), M("200"));
    EXPECT_EQ(receipt.at(0, "Trans_Date").asInt(), 20240107);
    EXPECT_EQ(receipt.at(0, "User_id").asInt(), 3);
    EXPECT_EQ(receipt.at(0, "Remarks").asText(), "Check in amount paid For contract (50)");

    // Saved again, with another amount typed: the payment was taken once.
    typed["Checkin_Paid"] = 300;
    typed["TransIN_id"] = 0;
    ASSERT_EQ(Save(typed), 0);
    EXPECT_EQ(Receipts(), 1);
    EXPECT_EQ(Stored("Checkin_Paid").asMoney(), M("200"));
    EXPECT_EQ(CustomerOwes(), M("430"));
}

TEST_P(CheckInSaveTest, ThePaymentRemarkIsInTheSessionsLanguage) {
    CheckInContext arabic = Context();
    arabic.English = false;
    Values typed = Arrival(20240105, 900, 10300);
    typed["Checkin_Paid"] = M("99.5");
    ASSERT_EQ(Save(typed, nullptr, arabic), 0);
    EXPECT_EQ(conn().query("SELECT Remarks FROM Vouchers WHERE Contract_id = 50").scalar().asText(),
              "المبلغ المسدد في العودة للعقد (50)");
}

TEST_P(CheckInSaveTest, TheDiscountFollowsTheSideTheUserChanged) {
    struct Case {
        const char* what;
        Values typed;
        const char* disc1;
        const char* disc2;
    };
    // Back a day late with no extra kilometres: the base is 600.
    const Values late = Arrival(20240107, 900, 10100);
    auto with = [&](Values extra) {
        Values v = late;
        v.insert(extra.begin(), extra.end());
        return v;
    };
    const Case cases[] = {
        {"untouched: the percentage stands", late, "10", "60"},
        {"the percentage changed", with({{"Disc_1", 25}}), "25", "150"},
        {"the amount changed", with({{"Disc_2", 200}}), "33.3333", "200"},
        {"both, coupled from the amount", with({{"Disc_2", 100}, {"Disc_1", M("16.6667")}}),
         "16.6667", "100"},
        {"both, not coupled: the percentage leads", with({{"Disc_2", 100}, {"Disc_1", 20}}), "20",
         "120"},
    };
    for (const auto& c : cases) {
        conn().execute(
            "UPDATE Contracts SET Disc_1 = 10, Disc_2 = 50 WHERE Branch_id = 1 AND "
            "Contract_id = 50");
        ASSERT_EQ(Save(c.typed), 0) << c.what;
        EXPECT_EQ(Stored("Disc_1").asMoney(), M(c.disc1)) << c.what;
        EXPECT_EQ(Stored("Disc_2").asMoney(), M(c.disc2)) << c.what;
    }
}

TEST_P(CheckInSaveTest, EarlyReturnIsChargedFromThePlanSavedTwiceOrCorrected) {
    const std::vector<std::string> figures = {"In_date",    "In_time",    "Freq",
                                              "Extra_days", "Extra_time", "Extra_Km",
                                              "Disc_2",     "Debits",     "Credits"};
    // Back after 2 days and 2 hours: two days, the hours within the grace.
    ASSERT_EQ(Save(Arrival(20240103, 1100, 10150)), 0);
    const auto first = Row(figures);
    // Open, the plan stays; the return charged is written at closing.
    EXPECT_EQ(first.at("In_date"), "20240106");
    EXPECT_EQ(first.at("Freq"), "5");
    ASSERT_EQ(Save(Arrival(20240103, 1100, 10150)), 0);
    EXPECT_EQ(Row(figures), first);
    ASSERT_EQ(Save(Arrival(20240104, 1000, 10150)), 0);
    ASSERT_EQ(Save(Arrival(20240103, 1100, 10150)), 0);
    EXPECT_EQ(Row(figures), first);

    ASSERT_EQ(CloseContract(*session, 1, 50, Context()).Outcome, CloseOutcome::Closed);
    EXPECT_EQ(Row(figures), (std::map<std::string, std::string>{{"In_date", "20240103"},
                                                                {"In_time", "900"},
                                                                {"Freq", "2"},
                                                                {"Extra_days", "0"},
                                                                {"Extra_time", "2"},
                                                                {"Extra_Km", "0"},
                                                                {"Disc_2", "20"},
                                                                {"Debits", "200"},
                                                                {"Credits", "20"}}));
    ExpectTotalsCurrent();
}

TEST_P(CheckInSaveTest, AnExtendedContractReturnedEarlyPaysEachDayOnce) {
    // Extended by 3 days at 100: planned back on the 9th.
    test::InsertModelRow(conn(), "Extend_rent",
                         {{"Branch_id", 1},
                          {"Contract_id", 50},
                          {"Trans_id", 1},
                          {"Rate_id", 0},
                          {"Rate", 100},
                          {"Freq", 3}});
    conn().execute("UPDATE Contracts SET In_date = 20240109 WHERE Contract_id = 50");
    Recompute();
    ASSERT_EQ(Stored("Debits").asMoney(), M("800"));

    struct Case {
        std::int32_t arrival;
        const char* debits;  // 100 a day
        const char* freq;
    };
    const Case cases[] = {
        {20240107, "600", "3"},  // six days: three of the contract, three of the extension
        {20240105, "400", "1"},
        {20240103, "300", "0"},  // before the extension began: it still charges its own
    };
    for (const auto& c : cases) {
        conn().execute(
            "UPDATE Contracts SET Check_in = 0, Freq = 5, In_date = 20240109, In_time = 900, "
            "Disc_1 = 0, Disc_2 = 0 WHERE Contract_id = 50");
        conn().execute("UPDATE Vehicles SET Status_id = 1");
        ASSERT_EQ(Save(Arrival(c.arrival, 900, 10100)), 0) << c.arrival;
        ASSERT_EQ(CloseContract(*session, 1, 50, Context()).Outcome, CloseOutcome::Closed);
        EXPECT_EQ(Stored("Freq").asText(), c.freq) << c.arrival;
        EXPECT_EQ(Stored("Debits").asMoney(), M(c.debits)) << c.arrival;
    }
    // The kilometres of the extension's days are free too: 6 days, 600 km.
    conn().execute(
        "UPDATE Contracts SET Check_in = 0, Freq = 5, In_date = 20240109, In_time = 900 "
        "WHERE Contract_id = 50");
    ASSERT_EQ(Save(Arrival(20240107, 900, 10650)), 0);
    EXPECT_EQ(Stored("Extra_Km").asInt(), 50);
}

TEST_P(CheckInSaveTest, ClosingFreesTheVehicleStoresItsKilometresAndTakesThePaymentOnce) {
    Values typed = Arrival(20240107, 1200, 10800);
    ASSERT_EQ(Save(typed), 0);
    // Typed after the save and never posted: closing works on what is stored.
    conn().execute("UPDATE Contracts SET Checkin_Paid = 150 WHERE Contract_id = 50");

    const CloseResult closed = CloseContract(*session, 1, 50, Context());
    EXPECT_EQ(closed.Outcome, CloseOutcome::Closed);
    EXPECT_EQ(Row({"Check_in", "In_user", "In_Branch"}),
              (std::map<std::string, std::string>{
                  {"Check_in", "1"}, {"In_user", "4"}, {"In_Branch", "2"}}));
    EXPECT_EQ(conn().query("SELECT Status_id FROM Vehicles").scalar().asInt(), 0);
    EXPECT_EQ(conn().query("SELECT Current_km FROM Vehicles").scalar().asInt(), 10800);
    EXPECT_EQ(Receipts(), 1);
    EXPECT_GT(Stored("TransIN_id").asInt(), 0);
    EXPECT_EQ(CustomerOwes(), M("700") - M("70") - M("150"));
    ExpectTotalsCurrent();

    // Closed: nothing more is taken, saved or freed.
    const auto after = test::Snapshot(conn());
    EXPECT_EQ(CloseContract(*session, 1, 50, Context()).Outcome, CloseOutcome::NotOpen);
    EXPECT_EQ(Save(typed), kContractNotOpen);
    EXPECT_EQ(CloseContract(*session, 1, 51, Context()).Outcome, CloseOutcome::NotOpen);
    EXPECT_EQ(test::Snapshot(conn()), after);
}

TEST_P(CheckInSaveTest, ClosingValidatesTheStoredRowFirstAndLeavesOtherVehiclesAlone) {
    // Nothing saved yet: no arrival.
    auto before = test::Snapshot(conn());
    const CloseResult refused = CloseContract(*session, 1, 50, Context());
    EXPECT_EQ(refused.Outcome, CloseOutcome::Refused);
    EXPECT_EQ(refused.Message, kBadArrivalDate);
    EXPECT_EQ(test::Snapshot(conn()), before);

    // A deleted contract is not open.
    conn().execute("UPDATE Contracts SET Deleted = 1 WHERE Contract_id = 50");
    before = test::Snapshot(conn());
    EXPECT_EQ(CloseContract(*session, 1, 50, Context()).Outcome, CloseOutcome::NotOpen);
    EXPECT_EQ(Save(Arrival(20240105, 900, 10300)), kContractNotOpen);
    EXPECT_EQ(test::Snapshot(conn()), before);
    conn().execute("UPDATE Contracts SET Deleted = 0 WHERE Contract_id = 50");

    // A vehicle sent to the workshop meanwhile stays there.
    ASSERT_EQ(Save(Arrival(20240105, 900, 10300)), 0);
    conn().execute("UPDATE Vehicles SET Status_id = 2");
    EXPECT_EQ(CloseContract(*session, 1, 50, Context()).Outcome, CloseOutcome::Closed);
    EXPECT_EQ(conn().query("SELECT Status_id FROM Vehicles").scalar().asInt(), 2);
    EXPECT_EQ(conn().query("SELECT Current_km FROM Vehicles").scalar().asInt(), 10300);
}

TEST_P(CheckInSaveTest, TheCreditLimitQuestionCountsWhatClosingWillCharge) {
    struct Case {
        const char* what;
        std::int32_t arrival;
        long long limit;
        bool ask;
    };
    // On time the contract owes 450; back on the 3rd (early) it will owe 180.
    const Case cases[] = {
        {"below the balance", 20240106, 449, true},
        {"the balance itself", 20240106, 450, false},
        {"no limit at all", 20240106, 0, true},
        {"early: below what the plan owes, above what is charged", 20240103, 200, false},
        {"early: below what is charged", 20240103, 179, true},
    };
    for (const auto& c : cases) {
        conn().execute("UPDATE Customers SET Debits_max = ?", {c.limit});
        ASSERT_EQ(Save(Arrival(c.arrival, 900, 10100)), 0) << c.what;
        EXPECT_EQ(AboveCreditLimit(*session, 1, 50, Context()), c.ask) << c.what;
    }
    conn().execute("UPDATE Contracts SET Check_in = 1");
    EXPECT_FALSE(AboveCreditLimit(*session, 1, 50, Context()));
}

TEST_P(CheckInSaveTest, AFailureAtAnyStatementLeavesNothingBehind) {
    test::FaultyDatabase faulty(info());
    library::Tr27AdoConnection failing(info());
    failing.Open();
    Values typed = Arrival(20240107, 1200, 10800);
    typed["Checkin_Paid"] = 200;
    auto before = test::Snapshot(conn());
    int steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other, [&] { ASSERT_EQ(Save(typed, &failing), 0); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "save, step " << step; });
    EXPECT_GT(steps, 8);
    EXPECT_EQ(Receipts(), 1);

    conn().execute(
        "UPDATE Contracts SET Checkin_Paid = 150, TransIN_id = 0 WHERE Contract_id = 50");
    before = test::Snapshot(conn());
    steps = test::FailEachStatementInTurn(
        faulty.fault, db::DbError::Kind::Other,
        [&] { ASSERT_EQ(CloseContract(failing, 1, 50, Context()).Outcome, CloseOutcome::Closed); },
        [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "close, step " << step; });
    EXPECT_GT(steps, 8);
    EXPECT_EQ(Receipts(), 2);
    EXPECT_EQ(Stored("Check_in").asInt(), 1);
    EXPECT_EQ(conn().query("SELECT Status_id FROM Vehicles").scalar().asInt(), 0);
}

// Two sessions that opened the contract before either saved, both with a payment typed:
// the second finds the payment taken and the row changed, and takes nothing.
TEST_P(CheckInSaveTest, TwoSessionsTypingAPaymentTakeItOnce) {
    library::Tr27AdoConnection other(info());
    other.Open();
    auto open = [](library::Tr27AdoConnection& on, int& message) {
        auto ds = std::make_unique<library::Tr58ADODataSet>(&on);
        ds->CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50";
        ds->PostUnit = [&on, &message](library::DataSet& d, const std::function<void()>& write) {
            message = SaveCheckIn(on, d, Context(), write);
        };
        ds->Open();
        ds->Edit();
        for (const auto& [name, value] : Arrival(20240107, 1200, 10800)) {
            ds->FieldByName(name).SetValue(value);
        }
        ds->FieldByName("Checkin_Paid").SetValue(200);
        return ds;
    };
    int first = -1, second = -1;
    auto a = open(*session, first);
    auto b = open(other, second);
    a->Post();
    EXPECT_EQ(first, 0);
    const auto after = test::Snapshot(conn());
    try {
        b->Post();
    } catch (const SilentAbort&) {
    }
    EXPECT_EQ(b->State(), library::dsEdit);
    EXPECT_EQ(test::Snapshot(conn()), after);
    EXPECT_EQ(Receipts(), 1);
    EXPECT_EQ(CustomerOwes(), M("430"));
}

// A receipt of the branch that holds its numbering lock and then reaches for the contract
// row: a check-in with a payment waits for it instead of holding that row first.
TEST_P(CheckInSaveTest, ACheckInWaitsForAReceiptOfTheBranchBeforeLockingTheContract) {
    auto receipt = scratch_->connect();
    db::Transaction tx(*receipt, db::TxMode::Write);
    receipt->lockScope(core::VoucherScope(1, core::VoucherType::CollectingSlip));
    int message = -1;
    std::string failure;
    std::thread checkIn([&] {
        try {
            library::Tr27AdoConnection own(info());
            own.Open();
            Values typed = Arrival(20240107, 1200, 10800);
            typed["Checkin_Paid"] = 200;
            message = Save(typed, &own);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The row is free: the receipt does not wait for it (a wait would be a deadlock, undone
    // by the server only after a while).
    std::string receiptFailure;
    try {
        if (engine() == db::Engine::Server) receipt->execute("SET LOCAL lock_timeout = 50");
        receipt->execute("UPDATE Contracts SET Remarks = 'receipt' WHERE Contract_id = 50");
        tx.commit();
    } catch (const std::exception& e) {
        receiptFailure = e.what();
        tx.rollback();
    }
    checkIn.join();
    EXPECT_TRUE(receiptFailure.empty()) << receiptFailure;
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(message, 0);
    EXPECT_EQ(Receipts(), 1);
}

// Two sessions closing one contract at once: one closes it and takes its payment, the
// other finds it closed.
TEST_P(CheckInSaveTest, TwoClosingsAtOnceCloseOnceWithOnePayment) {
    ASSERT_EQ(Save(Arrival(20240107, 1200, 10800)), 0);
    conn().execute("UPDATE Contracts SET Checkin_Paid = 200 WHERE Contract_id = 50");
    std::atomic<int> closed{0}, notOpen{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            try {
                library::Tr27AdoConnection own(info());
                own.Open();
                const auto r = CloseContract(own, 1, 50, Context());
                if (r.Outcome == CloseOutcome::Closed) ++closed;
                if (r.Outcome == CloseOutcome::NotOpen) ++notOpen;
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(closed.load(), 1);
    EXPECT_EQ(notOpen.load(), 1);
    EXPECT_EQ(Receipts(), 1);
    EXPECT_EQ(CustomerOwes(), M("700") - M("70") - M("200"));
}

TEST(CheckInMessages, EveryMessageInBothLanguages) {
    std::map<int, int> seen;
    for (const auto& m : CheckInMessages()) {
        ++seen[m.Item_id];
        EXPECT_FALSE(m.Name_a.empty()) << m.Item_id;
        EXPECT_FALSE(m.Name_e.empty()) << m.Item_id;
    }
    for (int n = kCheckInDays; n <= kContractNotOpen; ++n) EXPECT_EQ(seen[n], 1) << n;
}

VELMORA_ON_BOTH_ENGINES(CheckInSaveTest);

}  // namespace
}  // namespace velmora::rental
