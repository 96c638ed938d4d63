/*
 * Saves rental contracts through a dataset whose post is handed to SaveContract and checks both
 * the returned code and what the database holds afterwards. The fixture builds the schema and a
 * few customers and vehicles through its own connection, then opens a separate session for the
 * screen. A test types a row, posts it and reads the tables back through the fixture's connection,
 * so the dataset's buffer cannot hide a missing write. Refusals and injected failures are judged
 * by comparing snapshots of the database from before and after. The order matters: rows first,
 * then the session, then the typed contract.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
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
#include "rental/ContractSave.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/rental_rows.h"
#include "support/scratch.h"

namespace velmora::rental {
namespace {

using db::Money;
using library::DataSet;
using library::Tr27AdoConnection;
using library::Tr58ADODataSet;

// Amounts are parsed from decimal text, so a value such as 100.0001, one ten-thousandth over a
// limit, does not pass through a double on its way into a test.
Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1 rents to customers 7 and 8 (licences valid to 2030), 10 (no licence expiry),
// 11 (licence to 2024-03-10) and 12 (licence to 2024-03-01, today); vehicles A-1 and B-2
// are available, C-3 rented. Branch 2 has customer 9 and vehicle D-4.
class ContractSaveTest : public test::BothEngines {
  protected:
    // Dates are integers in the form yyyymmdd. The day is handed to the save in its context, which
    // keeps the licence checks independent of the clock; customer 12's licence carries this same
    // number.
    static constexpr std::int32_t kToday = 20240301;

    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        core::schema::CreateSchema(conn());
        for (auto [cust, licence] :
             {std::pair{7, 20301231}, {8, 20301231}, {10, 0}, {11, 20240310}, {12, kToday}}) {
            test::InsertRentalCustomer(conn(), 1, cust, licence);
        }
        test::InsertRentalCustomer(conn(), 2, 9);
        test::InsertRentalVehicle(conn(), 1, "A-1");
        test::InsertRentalVehicle(conn(), 1, "B-2");
        // The trailing 1 is the Status_id of a rented vehicle, the same value the tests expect on
        // a vehicle once a contract has claimed it; 0 is what a vehicle given back shows.
        test::InsertRentalVehicle(conn(), 1, "C-3", 1);
        test::InsertRentalVehicle(conn(), 2, "D-4");
        // Opened last, once the schema and rows exist. The screens use this session while the
        // checks go through conn().
        session_ = Session();
    }
    void TearDown() override {
        // The session is closed before the base fixture takes down the database it is connected
        // to.
        session_.reset();
        BothEngines::TearDown();
    }

    // Gives the caller a new, already open connection to the test's database. Tests that need a
    // second session, or one per thread, call this instead of sharing session_.
    std::unique_ptr<Tr27AdoConnection> Session() {
        auto s = std::make_unique<Tr27AdoConnection>(info());
        s->Open();
        return s;
    }

    // The contract screen's dataset: its save goes through SaveContract, and a refusal
    // leaves the row being edited, as the screen's message would.
    struct Screen {
        Tr58ADODataSet ds;
        // A test changes this before it posts, for instance to set MaxDiscount or the language.
        // PostUnit reads it by reference at the post, so changes made after construction still
        // count.
        ContractSaveContext context{.Today = kToday, .English = true};
        int result = -1;
        // Contract 0 matches no row, since numbers start at 1, so the dataset opens empty and
        // ready for a new contract. Any other number loads that contract of branch 1 for editing.
        // The handler set below captures this, so a Screen has to stay where it was built.
        explicit Screen(Tr27AdoConnection& session, std::int64_t contract = 0) : ds(&session) {
            ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = ?";
            ds.Parameters = {static_cast<long long>(contract)};
            // The dataset passes its row and a callback that writes it. SaveContract receives
            // both, so the row's own write can happen inside the save, between its checks and its
            // bookings, and can be left out when the save is refused.
            ds.PostUnit = [this, &session](DataSet& d, const std::function<void()>& write) {
                result = SaveContract(session, d, context, write);
            };
            ds.Open();
        }
        int Post() {
            // Cleared to -1 so that a post which never reaches SaveContract cannot pass off the 0
            // of an earlier save as its own.
            result = -1;
            ds.Post();
            return result;
        }
        void Set(const char* name, const db::Value& v) {
            // A browsing row is put into edit first; one already being inserted or edited is left
            // in that state. Several calls therefore build up one pending change, which goes out
            // with the next Post.
            if (ds.State() == library::dsBrowse) ds.Edit();
            ds.FieldByName(name).SetValue(v);
        }
    };

    // A saved new contract's number.
    std::int64_t Rent(const test::NewContract& c = {}) {
        Screen s(*session_);
        test::TypeNewContract(s.ds, c);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return. After a failed save the number handed back is whatever the field holds.
        EXPECT_EQ(s.Post(), 0);
        return s.ds.FieldByName("Contract_id").AsInteger();
    }

    // Reads one value through the fixture's connection and not through the screen's session, so
    // the answer comes from the tables.
    db::Value Stored(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params).scalar();
    }
    std::int64_t Status(const std::string& plate) {
        return Stored("SELECT Status_id FROM Vehicles WHERE Vehicle_id = ?", {plate}).asInt();
    }
    std::int64_t Count(const char* table) {
        return Stored(std::string("SELECT COUNT(*) FROM ") + table).asInt();
    }
    // The column order of the query follows the members of the struct filled at the end. A
    // contract without a recorded Used_km counts as 0 kilometres, and a missing contract makes
    // at(0) throw.
    core::ContractTotals ContractTotals(std::int64_t contract) {
        auto r = conn()
                     .query(
                         "SELECT Debits, Credits, Used_km FROM Contracts WHERE Branch_id = 1 AND "
                         "Contract_id = ?",
                         {static_cast<long long>(contract)})
                     .rows.at(0);
        return {r[0].asMoney(), r[1].asMoney(), r[2].isNull() ? 0 : r[2].asInt()};
    }
    // The stored totals of a customer of branch 1. The tests compare them with the balance left
    // after setting debits against credits, so one of the two is normally zero.
    core::CustomerTotals CustomerTotals(std::int64_t cust) {
        auto r =
            conn()
                .query("SELECT Debits, Credits FROM Customers WHERE Branch_id = 1 AND Cust_id = ?",
                       {static_cast<long long>(cust)})
                .rows.at(0);
        return {r[0].asMoney(), r[1].asMoney()};
    }

    std::unique_ptr<Tr27AdoConnection> session_;
};

// Each case starts from a complete new contract and spoils it in one respect, or in two where the
// order of the checks is the point. The code returned must match, the row must still be in insert
// state, and the database must equal its snapshot.
TEST_P(ContractSaveTest, RefusalsInOrderWriteNothingAndKeepTheRowAsTyped) {
    using Change = std::function<void(Screen&)>;
    // Builds a change that sets one field. Name and value are captured by copy because the lambda
    // runs long after this call has returned.
    auto set = [](const char* name, db::Value v) { return [=](Screen& s) { s.Set(name, v); }; };
    struct Case {
        const char* what;
        Change change;
        int message;
    };
    const Case cases[] = {
        {"marked deleted, before all else",
         [](Screen& s) {
             // A zero customer alone gives kMandatory. Getting kContractDeleted with both faults
             // present shows that the deletion mark is looked at first.
             s.Set("Deleted", 1);
             s.Set("Cust_id", 0);
         },
         kContractDeleted},
        {"no customer", set("Cust_id", 0), kMandatory},
        {"blank plate", set("Vehicle_id", "  "), kMandatory},
        {"no hand-over date", set("Out_date", 0), kMandatory},
        {"a day February lacks", set("Out_date", 20240230), kMandatory},
        {"midnight hand-over time", set("Out_Time", 0), kMandatory},
        {"no period", set("Freq", 0), kMandatory},
        {"no rate", set("Rate", Money()), kMandatory},
        {"no kilometres allowed", set("Km_Allow", 0), kMandatory},
        {"no kilometre cost", set("Km_Cost", Money()), kMandatory},
        {"no odometer", set("Out_Km", 0), kMandatory},
        {"no such customer", set("Cust_id", 99), kBadCustomer},
        {"a customer of another branch", set("Cust_id", 9), kBadCustomer},
        {"no such vehicle", set("Vehicle_id", "ZZ-9"), kBadVehicle},
        {"a vehicle of another branch", set("Vehicle_id", "D-4"), kBadVehicle},
        {"driver cost without a second driver", set("Driver_cost", M("50")),
         kDriverCostWithoutDriver},
        {"no licence expiry", set("Cust_id", 10), kLicenseDateMissing},
        {"licence expiring today", set("Cust_id", 12), kLicenseExpired},
        {"licence expiring before the hand-over",
         [](Screen& s) {
             // Customer 11's licence runs to 20240310, the very day of the hand-over. Equality is
             // refused, so a licence has to outlast the hand-over day and not just reach it.
             s.Set("Cust_id", 11);
             s.Set("Out_date", 20240310);
         },
         kLicenseExpired},
        {"percentage above 100", set("Disc_1", M("100.0001")), kBadDiscount},
        {"negative percentage", set("Disc_1", M("-1")), kBadDiscount},
        {"amount above the cost", set("Disc_2", M("300.0001")), kBadDiscount},
        {"special amount above the cost", set("Closed_Disc_2", M("301")), kBadDiscount},
        {"special percentage above 100", set("Closed_Disc_1", M("101")), kBadDiscount},
        {"above the highest discount allowed",
         [](Screen& s) {
             // The row costs 3 x 100 = 300, and 20.0001 percent of that is 60.0003. Percentage and
             // amount thus describe the same discount, and the limit of 20 is the reason left for
             // refusing it.
             s.context.MaxDiscount = 20;
             s.Set("Disc_1", M("20.0001"));
             s.Set("Disc_2", M("60.0003"));
         },
         kBadDiscount},
        {"amount above the highest discount allowed",
         [](Screen& s) {
             // Only the amount is typed here. The limit of 20 percent on 300 is 60, so 60.0001 is
             // one ten-thousandth too much and shows that the amount is held to the limit on its
             // own.
             s.context.MaxDiscount = 20;
             s.Set("Disc_2", M("60.0001"));
         },
         kBadDiscount},
        {"a rented vehicle", set("Vehicle_id", "C-3"), kVehicleNotAvailable},
    };
    // One snapshot serves all the cases, since a refusal may not write. If one case did leave
    // something behind, the comparisons of the cases after it would fail as well.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        Screen s(*session_);
        // The down payment gives a refused save a receipt it could wrongly write, so the snapshot
        // also covers vouchers and balances.
        test::TypeNewContract(s.ds, {.Paid = M("500")});
        c.change(s);
        EXPECT_EQ(s.Post(), c.message) << c.what;
        EXPECT_EQ(s.ds.State(), library::dsInsert) << c.what;
        // Contract and receipt numbers must still be 0 in the row. A number left there by a
        // refused save would be shown for a contract that does not exist.
        EXPECT_EQ(s.ds.FieldByName("Contract_id").AsInteger(), 0) << c.what;
        EXPECT_EQ(s.ds.FieldByName("Trans_id").AsInteger(), 0) << c.what;
        EXPECT_EQ(test::Snapshot(conn()), before) << c.what;
    }
}

TEST_P(ContractSaveTest, EdgesThatAreAccepted) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> change;
    };
    const Case cases[] = {
        {"licence expiring the day after the hand-over", [](Screen& s) { s.Set("Cust_id", 11); }},
        {"exactly the highest discount allowed",
         [](Screen& s) {
             // Exactly on the limit: 20 percent of 300 is 60. Together with the refused 20.0001
             // this fixes the limit as inclusive.
             s.context.MaxDiscount = 20;
             s.Set("Disc_1", M("20"));
             s.Set("Disc_2", M("60"));
         }},
        {"the full-discount customer type is above the limit by its type",
         [](Screen& s) {
             // Customer type 2 takes the full 300 off although the limit is 20 percent, so the
             // limit has to be skipped for this type.
             s.context.MaxDiscount = 20;
             s.Set("Cust_type", 2);
             s.Set("Disc_1", M("100"));
             s.Set("Disc_2", M("300"));
         }},
        {"a second driver with his cost",
         [](Screen& s) {
             // The same 50 without a second driver is refused with kDriverCostWithoutDriver. With
             // one it joins the cost, 300 + 50 = 350, and a discount of 350 is accepted where
             // 300.0001 was too much before.
             s.Set("Driver_2", 3);
             s.Set("Driver_cost", M("50"));
             s.Set("Disc_2", M("350"));  // the whole cost with the driver
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        // An accepted save rents its vehicle, so each case gets a plate of its own; on a shared
        // one the second case would be refused as not available.
        const std::string plate = "OK-" + std::to_string(++i);
        test::InsertRentalVehicle(conn(), 1, plate);
        Screen s(*session_);
        test::TypeNewContract(s.ds, {.Vehicle_id = plate});
        c.change(s);
        EXPECT_EQ(s.Post(), 0) << c.what;
        EXPECT_EQ(Status(plate), 1) << c.what;
    }
}

// Follows one contract with a down payment from the typed row to the number, the receipt, the
// vehicle's status and both sets of totals. Then it saves again and adds two more contracts, to
// see that numbers run on and receipts are not repeated.
TEST_P(ContractSaveTest, ANewContractIsNumberedRentsItsVehicleAndBooksItsDownPayment) {
    Screen s(*session_);
    test::TypeNewContract(s.ds, {.Paid = M("500")});
    s.ds.FieldByName("Contract_id").SetAsInteger(41);  // shown, not kept
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(s.ds.State(), library::dsBrowse);
    EXPECT_EQ(s.ds.FieldByName("Contract_id").AsInteger(), 1);
    const auto receipt = s.ds.FieldByName("Trans_id").AsInteger();
    EXPECT_EQ(receipt, 1);

    auto v = conn()
                 .query(
                     "SELECT Trans_type, Trans_Date, Cust_id, Contract_id, Debits, Credits, "
                     "Pay_mode, User_id, Remarks, Deleted FROM Vouchers WHERE Branch_id = 1 AND "
                     "Trans_id = ?",
                     {static_cast<long long>(receipt)})
                 .rows;
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0][0].asInt(), 0);
    EXPECT_EQ(v[0][1].asInt(), kToday);
    EXPECT_EQ(v[0][2].asInt(), 7);
    EXPECT_EQ(v[0][3].asInt(), 1);
    // Money received stands in Credits, and Debits stays zero.
    EXPECT_EQ(v[0][4].asMoney(), Money());
    EXPECT_EQ(v[0][5].asMoney(), M("500"));
    EXPECT_EQ(v[0][6].asInt(), 0);
    EXPECT_EQ(v[0][7].asInt(), 4);
    EXPECT_EQ(v[0][8].asText(), "Down-payment for contract (1)");
    EXPECT_EQ(v[0][9].asInt(), 0);
    EXPECT_EQ(Status("A-1"), 1);
    // Three days at 100 against the down payment, as the totals routine counts them.
    EXPECT_EQ(ContractTotals(1), (core::ContractTotals{M("300"), M("500"), 0}));
    // The customer's totals hold the balance and not the two gross sums: 500 received against 300
    // charged leaves 200 in credit and no debit.
    EXPECT_EQ(CustomerTotals(7), (core::CustomerTotals{Money(), M("200")}));

    // Saved again: no second receipt, whatever the row's own number says.
    s.Set("Remarks", "Child seat");
    // The contract has a voucher by now, which locks its money terms, but a remark is not one of
    // them, so this save must still be accepted.
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(Count("Vouchers"), 1);
    EXPECT_EQ(Stored("SELECT Trans_id FROM Contracts WHERE Contract_id = 1").asInt(), receipt);

    // The next one takes the next number; its remark is in the session's language.
    Screen second(*session_);
    second.context.English = false;
    test::TypeNewContract(second.ds, {.Cust_id = 8, .Vehicle_id = "B-2", .Paid = M("20")});
    ASSERT_EQ(second.Post(), 0);
    EXPECT_EQ(second.ds.FieldByName("Contract_id").AsInteger(), 2);
    EXPECT_EQ(Stored("SELECT Remarks FROM Vouchers WHERE Contract_id = 2").asText(),
              "دفعة مقدمة للعقد (2)");
    // Without a down payment no receipt is written.
    test::InsertRentalVehicle(conn(), 1, "E-5");
    EXPECT_EQ(Rent({.Vehicle_id = "E-5"}), 3);
    // A contract without a down payment keeps 0 as its receipt number, which is how a linked
    // contract can be told from one without a receipt.
    EXPECT_EQ(Stored("SELECT Trans_id FROM Contracts WHERE Contract_id = 3").asInt(), 0);
    EXPECT_EQ(Count("Vouchers"), 2);
}

// Walks one contract through several plate changes on the same dataset. A vehicle is claimed only
// if it is available, and the old one is set back to available only if it still has the rented
// status.
TEST_P(ContractSaveTest, APlateChangeGivesBackTheOldVehicleAndClaimsTheNew) {
    const auto number = Rent();
    Screen s(*session_, number);
    s.Set("Vehicle_id", "B-2");
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(Status("A-1"), 0);
    EXPECT_EQ(Status("B-2"), 1);

    // To a rented vehicle: refused, and the one held stays held.
    const auto before = test::Snapshot(conn());
    s.Set("Vehicle_id", "C-3");
    EXPECT_EQ(s.Post(), kVehicleNotAvailable);
    // The refusal must undo or avoid both halves of the swap: C-3 is not claimed, and B-2 is not
    // given back.
    EXPECT_EQ(test::Snapshot(conn()), before);
    // The refused plate is still pending in the row. Without the cancel, the remark typed next
    // would be saved together with C-3 and refused again.
    s.ds.Cancel();

    // An unchanged plate does not look at the vehicle's state, nor change it.
    conn().execute("UPDATE Vehicles SET Status_id = 2 WHERE Vehicle_id = 'B-2'");
    s.Set("Remarks", "Sent for a wash meanwhile");
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(Status("B-2"), 2);

    // The old vehicle is given back only while this contract still holds it.
    s.Set("Vehicle_id", "A-1");
    // A-1 goes from 0 to 1 as the newly claimed vehicle. B-2 stays at 2, because setting it to 0
    // would make a vehicle available that something else has taken in the meantime.
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(Status("A-1"), 1);
    EXPECT_EQ(Status("B-2"), 2);
}

// The save must know the customer stored before the change as well as the new one. Recomputing the
// new customer alone would leave the 300 standing on customer 7 and count it twice.
TEST_P(ContractSaveTest, MovingAContractRecomputesBothCustomers) {
    const auto number = Rent();
    EXPECT_EQ(CustomerTotals(7), (core::CustomerTotals{M("300"), Money()}));
    Screen s(*session_, number);
    s.Set("Cust_id", 8);
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(CustomerTotals(7), (core::CustomerTotals{}));
    EXPECT_EQ(CustomerTotals(8), (core::CustomerTotals{M("300"), Money()}));
}

// Once money was booked on the contract its terms stay; what is not money still changes.
TEST_P(ContractSaveTest, VouchersOrACheckInLockTheTerms) {
    // Two contracts, each locked for one reason: this one has a voucher and no check-in, the next
    // a check-in and no voucher. Either condition must be enough by itself.
    const auto paid = Rent({.Paid = M("100")});
    const auto closed = Rent({.Vehicle_id = "B-2"});
    // Sets the flag alone, without a real check-in, so the vehicle stays at status 1 and no
    // voucher appears.
    conn().execute("UPDATE Contracts SET Check_in = 1 WHERE Contract_id = ?",
                   {static_cast<long long>(closed)});
    struct Case {
        const char* field;
        db::Value value;
    };
    // These are changes to the terms. Driver_cost 5 without a second driver is refused with
    // another code on a new contract; here it must give kMoneyLocked, so the lock is checked
    // before that rule.
    const Case cases[] = {
        {"Cust_id", 8},      {"Vehicle_id", "E-5"}, {"Out_date", 20240302},
        {"Rate", M("90")},   {"Freq", 4},           {"Rate_id", 1},
        {"Km_Allow", 300},   {"Km_Cost", M("1")},   {"Driver_cost", M("5")},
        {"Disc_1", M("10")}, {"Disc_2", M("30")},   {"Closed_Disc_2", M("1")},
        {"Paid", M("150")},
    };
    // E-5 has to exist and be available, so that the plate change can be refused only for the
    // lock.
    test::InsertRentalVehicle(conn(), 1, "E-5");
    for (auto contract : {paid, closed}) {
        for (const auto& c : cases) {
            // A refused row stays in edit with its change. A new Screen for each field keeps one
            // case's change out of the next.
            Screen s(*session_, contract);
            s.Set(c.field, c.value);
            EXPECT_EQ(s.Post(), kMoneyLocked) << contract << " " << c.field;
        }
        Screen s(*session_, contract);
        s.Set("Remarks", "Returns the keys at the desk");
        s.Set("Driver_id", 2);
        EXPECT_EQ(s.Post(), 0) << contract;
    }
    // The checked-in contract's vehicle was left as the check-in left it.
    EXPECT_EQ(Status("B-2"), 1);
    EXPECT_EQ(Count("Vouchers"), 1);

    // A down payment cancelled with its link lets the terms change again.
    ASSERT_EQ(core::CancelVoucher(conn(), 1, core::VoucherType::CollectingSlip, 1,
                                  core::ContractLink::Clear),
              core::CancelOutcome::Cancelled);
    // Rate 90 was refused on this very contract in the loop above; with the voucher gone the same
    // change goes through.
    Screen s(*session_, paid);
    s.Set("Rate", M("90"));
    EXPECT_EQ(s.Post(), 0);
}

// Repeats one save while a different statement fails each time, then lets it succeed. After each
// failure the database must match its snapshot and the row must still be pending, so that the same
// Screen can be posted again without retyping.
TEST_P(ContractSaveTest, AFailureAtAnyStatementLeavesNothingAndTheSameRowSavesAfter) {
    test::FaultyDatabase faulty(info());
    // The screens run on a session opened after the faulty database is in place. Rent and the
    // checks use connections opened before it.
    auto session = Session();
    const auto edited = Rent();  // customer 7 on A-1, nothing paid
    struct Scenario {
        const char* what;
        std::function<void(Screen&)> type;
        std::int64_t contract;
    };
    const Scenario scenarios[] = {
        {"a new contract with its down payment",
         [](Screen& s) {
             test::TypeNewContract(s.ds, {.Cust_id = 8, .Vehicle_id = "B-2", .Paid = M("500")});
         },
         0},
        {"another vehicle, customer and a down payment on an existing contract",
         [](Screen& s) {
             // Three changes in one save make it take its longest way: give back A-1, claim E-5,
             // write a receipt and recompute the totals of customers 7 and 8.
             s.Set("Vehicle_id", "E-5");
             s.Set("Cust_id", 8);
             s.Set("Paid", M("40"));
         },
         edited},
    };
    test::InsertRentalVehicle(conn(), 1, "E-5");
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        Screen s(*session, sc.contract);
        sc.type(s);
        // Taken anew for each scenario, because the first one ends with a successful save. Typing
        // has not written anything, so the snapshot may follow it.
        const auto before = test::Snapshot(conn());
        const int steps = test::FailEachStatementInTurn(
            faulty.fault, db::DbError::Kind::Other, [&] { ASSERT_EQ(s.Post(), 0); },
            [&](int step) {
                EXPECT_EQ(test::Snapshot(conn()), before)
                    << "step " << step << ": " << faulty.fault.FailedSql();
                // The row is still in insert or edit. Falling back to browse after a failure would
                // lose what was typed or pretend that it was saved.
                EXPECT_NE(s.ds.State(), library::dsBrowse) << step;
            });
        // Guards against a run that ended too early to prove anything; a save with its checks,
        // claim, receipt and totals takes more than eight statements.
        EXPECT_GT(steps, 8);
        EXPECT_EQ(s.ds.State(), library::dsBrowse);
    }
    // Each saved once, with one receipt each and the totals of both customers.
    EXPECT_EQ(Count("Contracts"), 2);
    EXPECT_EQ(Count("Vouchers"), 2);
    EXPECT_EQ(Status("A-1"), 0);
    EXPECT_EQ(Status("B-2"), 1);
    EXPECT_EQ(Status("E-5"), 1);
    EXPECT_EQ(CustomerTotals(7), (core::CustomerTotals{}));
    // Two contracts of 300 against payments of 500 and 40: 600 - 540 leaves a debit of 60. A
    // receipt booked twice during the retries would change this sum.
    EXPECT_EQ(CustomerTotals(8), (core::CustomerTotals{M("60"), Money()}));
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM Contracts WHERE Trans_id > 0").asInt(), 2);
}

// Two sessions renting one vehicle at once: one contract, the other told and nothing of it
// written.
TEST_P(ContractSaveTest, TwoSessionsRentingOneVehicleSaveOnce) {
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    // Exceptions are gathered here because one that left a thread function would end the whole
    // program.
    std::vector<std::string> failures;
    // Holds both threads until each has opened its session and typed its row, so the two posts
    // really compete.
    std::barrier start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            try {
                auto session = Session();
                Screen s(*session);
                // Customers 7 and 8 both ask for the default vehicle, A-1.
                test::TypeNewContract(s.ds, {.Cust_id = 7 + t, .Paid = M("100")});
                start.arrive_and_wait();
                const int r = s.Post();
                // Any other result adds to neither counter, so it shows up below as a sum that
                // falls short of one saved and one refused.
                if (r == 0) ++saved;
                if (r == kVehicleNotAvailable) ++refused;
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
    EXPECT_EQ(Count("Contracts"), 1);
    EXPECT_EQ(Count("Vouchers"), 1);
    EXPECT_EQ(Status("A-1"), 1);
    // Either thread may win, so the customer is read from the single contract. The winner owes 300
    // - 100 = 200.
    const auto cust = Stored("SELECT Cust_id FROM Contracts").asInt();
    EXPECT_EQ(CustomerTotals(cust), (core::CustomerTotals{M("200"), Money()}));
    // 15 - 7 is 8 and 15 - 8 is 7, so this picks the customer who was refused; nothing may have
    // been booked on him.
    EXPECT_EQ(CustomerTotals(15 - cust), (core::CustomerTotals{}));
}

// What later operations added to the contract stays counted when it is saved again.
TEST_P(ContractSaveTest, ASaveAfterExtensionChangeReceiptsAndCheckInKeepsTheTotals) {
    // The contract starts at 300 charged and 500 paid. Rows are then added by hand as later
    // operations would leave them, and a plain save of a remark must not reduce the totals to what
    // the contract's own rate and period give.
    const auto number = Rent({.Paid = M("500")});
    const db::Value contract = static_cast<long long>(number);
    test::InsertModelRow(conn(), "Extend_rent",
                         {{"Branch_id", 1}, {"Contract_id", contract}, {"Freq", 2}, {"Rate", 100}});
    test::InsertModelRow(
        conn(), "Change_rent",
        {{"Branch_id", 1}, {"Contract_id", contract}, {"Change_cost", -20}, {"Used_km", 150}});
    core::Voucher receipt;
    receipt.Branch_id = 1;
    receipt.Trans_Date = 20240303;
    receipt.Cust_id = 7;
    receipt.Contract_id = number;
    receipt.Credits = M("100");
    core::WriteReceipt(conn(), receipt);
    // The costs at check-in are 30 + 100 + 12.5 = 142.5.
    conn().execute(
        "UPDATE Contracts SET Check_in = 1, Extra_cost = 30, Extra_days_cost = 100,"
        " Extra_Km_cost = 12.5 WHERE Contract_id = ?",
        {contract});
    // The rows above were put in directly, so both totals are brought up to date here before they
    // serve as the baseline.
    core::UpdateContractTotals(conn(), 1, number);
    core::UpdateCustomerTotals(conn(), 1, 7);
    // 300 + 200 extended - 20 changed + 142.5 at check-in; 500 down and 100 received.
    const core::ContractTotals expected{M("622.5"), M("600"), 150};
    // ASSERT, because the comparison after the save means little if the starting totals are
    // already wrong.
    ASSERT_EQ(ContractTotals(number), expected);
    const auto customer = CustomerTotals(7);

    Screen s(*session_, number);
    s.Set("Remarks", "Closed without remarks");
    ASSERT_EQ(s.Post(), 0);
    EXPECT_EQ(ContractTotals(number), expected);
    EXPECT_EQ(CustomerTotals(7), customer);
}

VELMORA_ON_BOTH_ENGINES(ContractSaveTest);

}  // namespace
}  // namespace velmora::rental
