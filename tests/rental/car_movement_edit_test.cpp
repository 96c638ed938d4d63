// Car movements: the ordered checks of a save, the vehicles a movement takes and gives back,
// the check-in's kilometres, the races it must win or lose cleanly, and the screen in both
// languages.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MainModule.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/http/headless_driver.h"
#include "rental/CarMovementSave.h"
#include "rental/CarMovementsEdit.h"
#include "rental/ContractSave.h"
#include "support/failing_connection.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using library::DataSet;
using library::Tr27AdoConnection;
using test::ModuleHarness;
using Page = http::HeadlessDriver;
using Typing = std::function<void(DataSet&)>;

constexpr const char* kForm = TCarMovementsEdit::kFormName;

// Branch 1: A-1 (at 15000 km) and B-2 are available, R-1 is rented, W-2 in the workshop,
// M-5 out on a movement; D-4 is available in branch 2. Customer 7 may rent.
class CarMovementTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        test::InsertRentalCustomer(conn(), 1, 7);
        // The third value is the status checked all through these tests: 0 available, 1 rented, 2
        // in the workshop, 5 out on a movement.
        for (auto [plate, branch, status] : {std::tuple{"A-1", 1, 0},
                                             {"B-2", 1, 0},
                                             {"R-1", 1, 1},
                                             {"W-2", 1, 2},
                                             {"M-5", 1, 5},
                                             {"D-4", 2, 0}}) {
            test::InsertRentalVehicle(conn(), branch, plate, status);
            // The maker and model give the screen a description to show. The common reading of
            // 15000 is what the kilometre checks count from.
            conn().execute(
                "UPDATE Vehicles SET Maker_id = 1, Model_id = 1, Year_id = 2020, "
                "Current_km = 15000 WHERE Vehicle_id = ?",
                {std::string(plate)});
        }
        // Saves run on this session while the tests set up and read back through conn(), so the
        // checks see what a save left for other connections.
        session = std::make_unique<Tr27AdoConnection>(info());
        session->Open();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // Both were set up from the base fixture's database, so they go before the base tears
        // down.
        h.reset();
        session.reset();
        ScreenTest::TearDown();
    }

    // Movement `number` of branch 1 opened as the screen opens it (a new row, with the
    // screen's defaults, when there is none), typed, and posted through the save.
    int Post(std::int64_t number, const Typing& type, Tr27AdoConnection* on = nullptr,
             std::int64_t* saved = nullptr) {
        // The race and failure tests pass a connection of their own; the other callers share the
        // fixture's session.
        auto& via = on ? *on : *session;
        library::Tr58ADODataSet ds(&via);
        // No movement is numbered 0, so Post(0, ...) finds no row and takes the insert path below.
        ds.CommandText = "SELECT * FROM Car_Movements_List WHERE Branch_id = 1 AND Trans_id = ?";
        ds.Parameters = {static_cast<long long>(number)};
        // Stays -1 if Post never reaches PostUnit, which keeps that case apart from a save (0) and
        // from a refusal (a message number).
        int message = -1;
        // The save is handed the row and the write as a function, so its checks come first and a
        // refusal can leave the write uncalled.
        ds.PostUnit = [&](DataSet& d, const std::function<void()>& write) {
            message = SaveCarMovement(via, 1, d, write);
        };
        ds.Open();
        if (ds.IsEmpty()) {
            // Trans_id is left unset on purpose, since the save gives the number.
            ds.Insert();
            ds.FieldByName("Branch_id").SetAsInteger(1);
            ds.FieldByName("Driver_id").SetAsInteger(0);
            ds.FieldByName("Check_in").SetAsBoolean(false);
            ds.FieldByName("Date_Out").SetAsInteger(20240301);
            ds.FieldByName("Out_Time").SetAsInteger(930);
            ds.FieldByName("Used_km").SetAsInteger(0);
        } else {
            ds.Edit();
        }
        // Taken after Insert or Edit and before typing, so that after a refusal the row can be
        // shown to be still in that same state.
        const auto state = ds.State();
        type(ds);
        ds.Post();
        if (message != 0) {
            EXPECT_EQ(ds.State(), state) << "a refusal keeps the row as typed";
        } else if (saved) {
            *saved = ds.FieldByName("Trans_id").AsInteger();
        }
        return message;
    }
    // The lambda copies its arguments because it runs later, inside Post. The default equals the
    // vehicles' starting reading, so a plain Out("A-1") is a valid movement.
    static Typing Out(const std::string& plate, long long km = 15000) {
        return [plate, km](DataSet& d) {
            d.FieldByName("Vehicle_id").SetAsString(plate);
            d.FieldByName("Out_km").SetAsInteger(km);
        };
    }
    // Fills what a check-in needs: the reading, the flag, and the return on 2 March 2024 at 10:15.
    // Dates are integers such as 20240302 and times such as 1015.
    static Typing In(long long arrival) {
        return [arrival](DataSet& d) {
            d.FieldByName("Arrival_km").SetAsInteger(arrival);
            d.FieldByName("Check_in").SetAsBoolean(true);
            d.FieldByName("Date_In").SetAsInteger(20240302);
            d.FieldByName("In_Time").SetAsInteger(1015);
        };
    }

    db::Value Of(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params).scalar();
    }
    std::int64_t Status(const std::string& plate) {
        return Of("SELECT Status_id FROM Vehicles WHERE Vehicle_id = ?", {plate}).asInt();
    }
    std::int64_t Km(const std::string& plate) {
        return Of("SELECT Current_km FROM Vehicles WHERE Vehicle_id = ?", {plate}).asInt();
    }
    // A column name cannot be a query parameter, so it is joined into the text, while the number
    // is bound.
    db::Value Movement(const std::string& column, std::int64_t number = 1) {
        return Of(
            "SELECT " + column + " FROM Car_Movements_List WHERE Branch_id = 1 AND Trans_id = ?",
            {static_cast<long long>(number)});
    }
    std::int64_t Movements() { return Of("SELECT COUNT(*) FROM Car_Movements_List").asInt(); }

    std::unique_ptr<Tr27AdoConnection> session;
    std::unique_ptr<ModuleHarness> h;
};

// The checks in their order: a case failing two of them gets the earlier one's message.
TEST_P(CarMovementTest, RefusalsInOrderWriteNothing) {
    // The change runs after the base and so overrides it: Out fills a valid row and the change
    // spoils one field. Both are copied because the result outlives this call.
    auto with = [](Typing base, Typing change) -> Typing {
        return [base, change](DataSet& d) {
            base(d);
            change(d);
        };
    };
    // A default db::Value() clears the field, which lets a case tell an empty field from one
    // holding 0.
    auto set = [](const char* field, db::Value v) -> Typing {
        return [field, v](DataSet& d) { d.FieldByName(field).SetValue(v); };
    };
    struct Case {
        const char* what;
        Typing typed;
        int message;
    };
    // Two cases break two rules each to fix the order. D-4 with 0 km must report the missing
    // reading before the wrong branch, and M-5 with an arrival of 14000 must report the
    // unavailable car before the low arrival. 20240230 would be 30 February, and 2460 is past the
    // last minute of a day.
    const std::vector<Case> cases = {
        {"no plate", Out(""), kMovementMandatory},
        {"a blank plate", Out("   "), kMovementMandatory},
        {"no date out", with(Out("A-1"), set("Date_Out", db::Value())), kMovementMandatory},
        {"a date out of 0", with(Out("A-1"), set("Date_Out", 0)), kMovementMandatory},
        {"a date out that is no day", with(Out("A-1"), set("Date_Out", 20240230)),
         kMovementMandatory},
        {"no time out", with(Out("A-1"), set("Out_Time", db::Value())), kMovementMandatory},
        {"a time out that is no time", with(Out("A-1"), set("Out_Time", 2460)), kMovementMandatory},
        {"no km out", Out("A-1", 0), kMovementMandatory},
        {"no km, another branch's vehicle", Out("D-4", 0), kMovementMandatory},
        {"another branch's vehicle", Out("D-4"), kMovementBadVehicle},
        {"no such vehicle", Out("ZZ-9"), kMovementBadVehicle},
        {"rented", Out("R-1"), kMovementVehicleNotAvailable},
        {"in the workshop", Out("W-2"), kMovementVehicleNotAvailable},
        {"already moving", Out("M-5"), kMovementVehicleNotAvailable},
        {"moving, back below out", with(Out("M-5"), set("Arrival_km", 14000)),
         kMovementVehicleNotAvailable},
        {"back below out", with(Out("A-1"), set("Arrival_km", 14999)), kMovementArrivalBelowOut},
        {"checked in back below out", with(Out("A-1"), In(14999)), kMovementArrivalBelowOut},
    };
    // Taken once: since no case may change anything, the same snapshot serves them all.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Post(0, c.typed), c.message);
        EXPECT_EQ(test::Snapshot(conn()), before);
    }

    // Leaving at midnight is a time like any other.
    ASSERT_EQ(Post(0, with(Out("A-1"), set("Out_Time", 0))), 0);
    EXPECT_EQ(Movement("Out_Time").asInt(), 0);
    EXPECT_EQ(Status("A-1"), 5);
}

// A new movement is numbered when saved, takes its car, and has run no kilometres yet;
// changing its car gives the old one back; checking it in brings the car home.
TEST_P(CarMovementTest, VehiclesAndKilometresFollowTheMovement) {
    // Branch 2 already has number 7 and branch 1 has number 3, so the new movement gets 4 and not
    // 8. Movement 3 is already checked in and is used at the end of the test.
    conn().execute(
        "INSERT INTO Car_Movements_List (Branch_id, Trans_id, Vehicle_id, Date_Out, Out_Time, "
        "Out_km, Check_in) VALUES (2, 7, 'D-4', 20240201, 800, 100, 0), "
        "(1, 3, 'A-1', 20240201, 800, 100, 1)");
    std::int64_t number = 0;
    ASSERT_EQ(Post(0, Out("A-1"), nullptr, &number), 0);
    EXPECT_EQ(number, 4) << "one above the branch's largest";
    EXPECT_EQ(Status("A-1"), 5);
    // The arrival reading starts equal to the reading out, which makes the kilometres used 0 until
    // a check-in.
    EXPECT_EQ(Movement("Arrival_km", 4).asInt(), 15000);
    EXPECT_EQ(Movement("Used_km", 4).asInt(), 0);
    EXPECT_EQ(Movement("Date_OutH", 4).asInt(), library::ConvertIntDate(20240301));

    // Saving again with the same car keeps it out; a car in the workshop is refused and
    // the movement keeps A-1.
    ASSERT_EQ(Post(4, [](DataSet& d) { d.FieldByName("cost").SetAsInteger(30); }), 0);
    EXPECT_EQ(Status("A-1"), 5);
    // The refusal must come before A-1 is given back, or the movement would be left with a car
    // marked available.
    EXPECT_EQ(Post(4, Out("W-2")), kMovementVehicleNotAvailable);
    EXPECT_EQ(Status("A-1"), 5);
    EXPECT_EQ(Movement("Vehicle_id", 4).asText(), "A-1");

    // The swap touches both vehicles: A-1 goes from 5 to 0 and B-2 from 0 to 5.
    ASSERT_EQ(Post(4, Out("B-2", 15000)), 0);
    EXPECT_EQ(Status("A-1"), 0);
    EXPECT_EQ(Status("B-2"), 5);
    EXPECT_EQ(Movement("Vehicle_id", 4).asText(), "B-2");

    ASSERT_EQ(Post(4, In(15200)), 0);
    EXPECT_TRUE(Movement("Check_in", 4).asBool());
    EXPECT_EQ(Movement("Arrival_km", 4).asInt(), 15200);
    // 15200 at arrival less 15000 out gives 200.
    EXPECT_EQ(Movement("Used_km", 4).asInt(), 200);
    EXPECT_EQ(Movement("Date_In", 4).asInt(), 20240302);
    EXPECT_EQ(Movement("Date_InH", 4).asInt(), library::ConvertIntDate(20240302));
    EXPECT_EQ(Movement("In_Time", 4).asInt(), 1015);
    EXPECT_EQ(Status("B-2"), 0);
    EXPECT_EQ(Km("B-2"), 15200);
    // A-1 was given back by a change of car and not by a check-in, so its reading stays.
    EXPECT_EQ(Km("A-1"), 15000);

    // A checked-in movement takes no more saves, nor does one deleted meanwhile.
    const auto closed = test::Snapshot(conn());
    EXPECT_EQ(Post(4, Out("A-1")), kMovementNotOpen);
    EXPECT_EQ(test::Snapshot(conn()), closed);
    // The reading of 200 is above the 100 this movement went out with, so its being closed is the
    // reason left for refusing it.
    EXPECT_EQ(Post(3, In(200)), kMovementNotOpen);
    EXPECT_EQ(test::Snapshot(conn()), closed);
}

TEST_P(CarMovementTest, CheckInWithoutAnArrivalReadingRunsNoKilometres) {
    ASSERT_EQ(Post(0, Out("A-1", 15000)), 0);
    // An arrival of 0 counts as no reading and is replaced by the reading out; taken literally, it
    // would be refused as below 15000.
    ASSERT_EQ(Post(1, In(0)), 0);
    EXPECT_EQ(Movement("Arrival_km").asInt(), 15000);
    EXPECT_EQ(Movement("Used_km").asInt(), 0);
    EXPECT_EQ(Km("A-1"), 15000);
    EXPECT_EQ(Status("A-1"), 0);

    // Back below out is refused, the car still out and its reading untouched.
    ASSERT_EQ(Post(0, Out("B-2", 16000)), 0);
    const auto out = test::Snapshot(conn());
    EXPECT_EQ(Post(2, In(15999)), kMovementArrivalBelowOut);
    EXPECT_EQ(test::Snapshot(conn()), out);
    EXPECT_EQ(Status("B-2"), 5);
}

// A contract and a movement saved at once for one available car: exactly one gets it.
TEST_P(CarMovementTest, AContractAndAMovementNeverShareACar) {
    // Either side may win a round, so the race is run three times from the same start.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::mutex m;
        std::vector<std::string> failures;
        // Each is written by one thread and read after both joins, so they need no lock, unlike
        // the failures list that both threads may add to.
        int movement = -1, contract = -1;
        // Both threads connect first and then wait here, so that the saves overlap and not the
        // connecting.
        std::barrier start(2);
        std::thread mover([&] {
            try {
                Tr27AdoConnection own(info());
                own.Open();
                start.arrive_and_wait();
                movement = Post(0, Out("A-1"), &own);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
        std::thread renter([&] {
            try {
                Tr27AdoConnection own(info());
                own.Open();
                library::Tr58ADODataSet ds(&own);
                ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = 1 AND Contract_id = 0";
                ds.PostUnit = [&](DataSet& d, const std::function<void()>& write) {
                    contract = SaveContract(own, d, {.Today = 20240301, .English = true}, write);
                };
                ds.Open();
                // The contract is typed before the barrier, leaving its Post as the part that
                // races.
                test::TypeNewContract(ds, {.Vehicle_id = "A-1"});
                start.arrive_and_wait();
                ds.Post();
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
        mover.join();
        renter.join();
        ASSERT_TRUE(failures.empty()) << failures.front();
        // The two booleans must differ: one side returned 0 and the other a refusal. Both saved or
        // both refused fails here.
        ASSERT_NE(movement == 0, contract == 0) << movement << " " << contract;
        const auto movements = Of("SELECT COUNT(*) FROM Car_Movements_List").asInt();
        const auto contracts =
            Of("SELECT COUNT(*) FROM Contracts WHERE Vehicle_id = 'A-1'").asInt();
        // Counts the stored rows as well, in case a side reported a refusal yet left its row
        // behind.
        EXPECT_EQ(movements + contracts, 1);
        // The status must tell of the winner: 5 for a movement, 1 for a contract.
        EXPECT_EQ(Status("A-1"), movement == 0 ? 5 : 1);
        if (movement != 0) {
            // The loser must get the ordinary refusal for a taken car, not a database error or
            // another message.
            EXPECT_EQ(movement, kMovementVehicleNotAvailable);
        }
        // Clears what the winner wrote and makes A-1 available again for the next round.
        conn().execute("DELETE FROM Car_Movements_List");
        conn().execute("DELETE FROM Vouchers");
        conn().execute("DELETE FROM Contracts");
        conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'A-1'");
    }
}

TEST_P(CarMovementTest, MovementsSavedAtOnceGetDistinctNumbers) {
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::int64_t> numbers;
    std::vector<std::thread> threads;
    // The count must equal the number of plates below, or the threads would wait for ever.
    std::barrier start(2);
    for (const char* plate : {"A-1", "B-2"}) {
        threads.emplace_back([&, plate] {
            try {
                Tr27AdoConnection own(info());
                own.Open();
                start.arrive_and_wait();
                std::int64_t number = 0;
                const int message = Post(0, Out(plate), &own, &number);
                // The lock is taken after Post returns, since holding it earlier would make the
                // saves run one after the other and remove the race.
                std::lock_guard lock(m);
                if (message != 0) failures.push_back("refused " + std::to_string(message));
                numbers.push_back(number);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    // Which car gets number 1 depends on timing, so the numbers are sorted before the comparison.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Of("SELECT COUNT(DISTINCT Trans_id) FROM Car_Movements_List").asInt(), 2);
    EXPECT_EQ(Status("A-1"), 5);
    EXPECT_EQ(Status("B-2"), 5);
}

TEST_P(CarMovementTest, AFailureAtAnyStatementLeavesNothingBehind) {
    // Movement 1 with A-1 is what the change of car and the check-in below work on.
    ASSERT_EQ(Post(0, Out("A-1")), 0);
    test::FaultyDatabase faulty(info());
    Tr27AdoConnection failing(info());
    failing.Open();
    const auto before = test::Snapshot(conn());
    for (const auto& [what, number, typed] :
         {std::tuple<const char*, std::int64_t, Typing>{"a new movement", 0, Out("B-2")},
          {"a change of car", 1, Out("B-2")},
          {"a check-in", 1, In(15200)}}) {
        SCOPED_TRACE(what);
        // A run stopped by a failing statement must leave the snapshot as it was, whichever
        // statement it was. The run that goes through must return 0, which shows that the case
        // itself is valid.
        const int steps = test::FailEachStatementInTurn(
            faulty.fault, db::DbError::Kind::Other,
            [&] { ASSERT_EQ(Post(number, typed, &failing), 0); },
            [&](int step) { EXPECT_EQ(test::Snapshot(conn()), before) << "step " << step; });
        // Proves that several statements were really made to fail; with none, the snapshot check
        // would never have run.
        EXPECT_GT(steps, 3);
        // Undo the run that went through, for the next case.
        conn().execute("DELETE FROM Car_Movements_List WHERE Trans_id <> 1");
        // No WHERE is needed, as movement 1 is the one row left after the delete.
        conn().execute(
            "UPDATE Car_Movements_List SET Vehicle_id = 'A-1', Check_in = 0, Arrival_km = 15000, "
            "Used_km = 0, Date_In = NULL, Date_InH = NULL, In_Time = NULL");
        // A change of car or a check-in sets A-1 to available, and the check-in also raises its
        // reading to 15200; both go back to the start.
        conn().execute(
            "UPDATE Vehicles SET Status_id = 5, Current_km = 15000 WHERE Vehicle_id = 'A-1'");
        conn().execute(
            "UPDATE Vehicles SET Status_id = 0, Current_km = 15000 WHERE Vehicle_id = 'B-2'");
        // If the undo missed a column, the next case would be compared with the wrong start, so it
        // is checked here.
        EXPECT_EQ(test::Snapshot(conn()), before);
    }
}

TEST(CarMovementMessages, EveryMessageInBothLanguages) {
    std::map<int, int> seen;
    for (const auto& m : CarMovementMessages()) {
        // Counting instead of collecting the numbers makes a repeated message show up as 2.
        ++seen[m.Item_id];
        EXPECT_FALSE(m.Name_a.empty()) << m.Item_id;
        EXPECT_FALSE(m.Name_e.empty()) << m.Item_id;
    }
    // Looking up an absent number adds it with a count of 0, so a message that is not there fails
    // as well.
    for (int n : {5, 7, 8, 11, 39, 40, 41}) EXPECT_EQ(seen[n], 1) << n;
}

// ---- the screen ----

class CarMovementScreenTest : public CarMovementTest {
  protected:
    // Opens movement `number`, or a new one for 0, on a fresh page. Messages shown while opening
    // go to `said` when it is given; the page is returned even if no form opened, so refusals can
    // be checked.
    std::unique_ptr<Page> open(test::Language language, std::int64_t number = 0,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, [number] { EditCarMovement(number); });
        if (said) *said = shown;
        return page;
    }
    // Setting the text alone is not enough: the change event lets the screen react, as when a
    // plate fills in the reading out.
    static void type(Page& page, const char* edit, const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
};

TEST_P(CarMovementScreenTest, MoveOutAndCheckInInBothLanguages) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const bool ar = language == test::Arabic;
        auto page = open(language);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "xTrans_id"), "") << "numbered when saved";
        // A new movement opens with a departure time already filled in.
        EXPECT_EQ(page->Text(kForm, "dtp_out_time").empty(), false);

        // A refusal says why in the session's language and keeps the form.
        type(*page, "xVehicle_id", "R-1");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{ar ? "السيارة المحددة غير متاحة للتحركات حالياً."
                                              : "The specified vehicle is not available for "
                                                "Movement."});
        EXPECT_EQ(Movements(), 0);

        // Picking a car fills its reading; midnight is a departure time.
        type(*page, "xVehicle_id", "A-1");
        // The value comes from the vehicle's Current_km, so nothing has to be typed for the save
        // to pass its kilometre check.
        EXPECT_EQ(page->Text(kForm, "xOut_km"), "15000");
        type(*page, "dtp_out_time", "00:00");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Both language rounds expect number 1, which holds because each round empties the table
        // at its end.
        EXPECT_EQ(page->Text(kForm, "xTrans_id"), "1");
        // A position of 0 means that the description begins with the maker.
        EXPECT_EQ(page->Text(kForm, "XVehicles").find("Toyota"), 0u);
        EXPECT_EQ(Status("A-1"), 5);
        EXPECT_EQ(Movement("Out_Time").asInt(), 0);

        // Back below out: refused, and the row is not left closing itself on the next Save.
        type(*page, "xArrival_km", "14999");
        page->Click(kForm, "btnCheckIN");
        page->Answer("yes");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{ar ? "عداد العودة أقل من عداد الخروج."
                                              : "Arrival kilometres are less than the "
                                                "kilometres out."});
        type(*page, "xArrival_km", "15100");
        // An ordinary save after the refused check-in. Had the row kept its check-in flag, this
        // save would close the movement and bring A-1 home at 15100.
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_FALSE(Movement("Check_in").asBool());
        // Neither the flag nor the return date of the refused attempt may reach the stored row.
        EXPECT_TRUE(Movement("Date_In").isNull());
        EXPECT_EQ(Status("A-1"), 5);

        // Answering No changes nothing; Yes brings the car back at its arrival reading.
        type(*page, "xArrival_km", "15200");
        page->Click(kForm, "btnCheckIN");
        // The question must be open before it is answered, and the checks after "no" show that
        // clicking the button alone stores nothing.
        ASSERT_TRUE(page->Dialog().has_value());
        page->Answer("no");
        EXPECT_FALSE(Movement("Check_in").asBool());
        EXPECT_EQ(Status("A-1"), 5);
        page->Click(kForm, "btnCheckIN");
        ASSERT_TRUE(page->Dialog().has_value());
        page->Answer("yes");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_TRUE(Movement("Check_in").asBool());
        EXPECT_EQ(Movement("Used_km").asInt(), 200);
        EXPECT_EQ(Movement("Out_km").asInt(), 15000) << "the car's new reading is not the start";
        EXPECT_EQ(page->Text(kForm, "xOut_km"), "15000");
        EXPECT_EQ(Status("A-1"), 0);
        EXPECT_EQ(Km("A-1"), 15200);
        // Once checked in, the movement is closed, so the data panel and the check-in button are
        // disabled at once, without reopening the form.
        EXPECT_FALSE(page->Props(kForm, "pnlData")["enabled"].get<bool>());
        EXPECT_FALSE(page->Props(kForm, "btnCheckIN")["enabled"].get<bool>());
        page->Click(kForm, "btnClose");
        EXPECT_FALSE(page->HasForm(kForm));

        // Opened again it is shown read-only.
        page = open(language, 1);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "xUsed_km"), "200");
        EXPECT_FALSE(page->Props(kForm, "btnCheckIN")["enabled"].get<bool>());

        conn().execute("DELETE FROM Car_Movements_List");
        // The check-in left A-1 at 15200, while the second language expects 15000 again. Its
        // status is already back to 0.
        conn().execute("UPDATE Vehicles SET Current_km = 15000 WHERE Vehicle_id = 'A-1'");
    }
}

TEST_P(CarMovementScreenTest, OpenerNeedsTheRightAndAnActiveBranch) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // Without "Open" nothing opens and nothing is said.
        h->user = test::TestUser{.rights = {{"Car_Movements_Edit", false}}};
        std::vector<std::string> said;
        auto page = open(language, 0, &said);
        EXPECT_TRUE(said.empty());
        EXPECT_FALSE(page->HasForm(kForm));

        // Without "Add" no new movement starts.
        h->user = test::TestUser{.rights = {{"Car_Movements_Edit", true, false, true, true}}};
        page = open(language, 0, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(Movements(), 0);
        // Full rights are restored first, which leaves the inactive branch as the one obstacle in
        // the next step.
        h->user = test::TestUser{};

        conn().execute("UPDATE Branches SET Is_active = 0 WHERE Branch_id = 1");
        page = open(language, 0, &said);
        EXPECT_EQ(said, std::vector<std::string>{language == test::Arabic
                                                     ? "التعامل مع الفرع الحالي غير متاح."
                                                     : "Dealing with current branch is "
                                                       "prohibited."});
        EXPECT_FALSE(page->HasForm(kForm));
        // The branch is made active again so that the second language starts from the same state.
        conn().execute("UPDATE Branches SET Is_active = 1 WHERE Branch_id = 1");
    }
}

// TEST_P bodies run only for a suite that has been instantiated. The screen suite derives from the
// other but is a suite of its own, so it needs its own line.
VELMORA_ON_BOTH_ENGINES(CarMovementTest);
VELMORA_ON_BOTH_ENGINES(CarMovementScreenTest);

}  // namespace
}  // namespace velmora::rental
