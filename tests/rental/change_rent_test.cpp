// The vehicle change: its ordered checks, the vehicles and kilometres it moves, the totals it
// recomputes, the races it must win or lose cleanly, and the screen in both languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Balances.h"
#include "core/MainModule.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/http/headless_driver.h"
#include "rental/ChangeRent.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using db::Money;
using test::ModuleHarness;
using Page = http::HeadlessDriver;

// The screen tests address controls through this name, taken from the form class so that both stay
// the same.
constexpr const char* kForm = TChangeRent::kFormName;

// Branch 1, customer 7 (Badr). Contract 50 holds A-1, handed over at 1000 km for 3 days at
// 100; contract 51 holds C-3; contract 60 is checked in. B-2 and F-6 are available, E-5 is
// in the workshop; D-4 is available in branch 2.
class ChangeRentTest : public test::ScreenTest {
  protected:
    // Builds the state described above through conn(), then opens what the tests save through: a
    // session of their own and the screen harness.
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so without this
        // check the inserts would still run.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        test::InsertModelRow(conn(), "Customers",
                             {{"Branch_id", 1}, {"Cust_id", 7}, {"Cust_name", "Badr"}});
        // The first element names std::tuple so that the bare brace lists after it take the same
        // type. Current_km starts at 500, below the 1000 km hand-over, so a reading moved by a
        // change stands out.
        for (auto [plate, branch, status] : {std::tuple{"A-1", 1, 1},
                                             {"B-2", 1, 0},
                                             {"C-3", 1, 1},
                                             {"D-4", 2, 0},
                                             {"E-5", 1, 2},
                                             {"F-6", 1, 0}}) {
            test::InsertModelRow(conn(), "Vehicles",
                                 {{"Vehicle_id", std::string(plate)},
                                  {"Branch_id", branch},
                                  {"Maker_id", 1},
                                  {"Model_id", 1},
                                  {"Year_id", 2020},
                                  {"Status_id", status},
                                  {"Current_km", 500}});
        }
        contract(50, "A-1");
        contract(51, "C-3");
        // F-6 has a contract and is still available, because that contract is checked in.
        contract(60, "F-6", 1);
        // Contract totals come first, then the customer's. Each contract stands at 3 x 100 = 300,
        // which makes 900 for customer 7 before a test changes anything.
        for (int id : {50, 51, 60}) core::UpdateContractTotals(conn(), 1, id);
        core::UpdateCustomerTotals(conn(), 1, 7);
        // Saves run on this connection while the checks read through conn(), so a test sees what
        // another session would see.
        session = std::make_unique<library::Tr27AdoConnection>(info());
        session->Open();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    // The harness and the session are released before the base takes down the database they were
    // opened on.
    void TearDown() override {
        h.reset();
        session.reset();
        ScreenTest::TearDown();
    }
    // Inserts a contract whose figures are easy to follow: 3 periods at 100, handed over at 1000
    // km with fuel 80. The fuel differs from the 60 that Typed enters, so a change that leaves it
    // alone is noticed.
    void contract(int id, const char* plate, int checkedIn = 0) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1},
                              {"Contract_id", id},
                              {"Cust_id", 7},
                              {"Vehicle_id", std::string(plate)},
                              {"Rate_id", 0},
                              {"Freq", 3},
                              {"Rate", 100},
                              {"Out_date", 20240301},
                              {"Out_Km", 1000},
                              {"Fuel_out", 80},
                              {"Used_km", 0},
                              {"Check_in", checkedIn},
                              {"Deleted", 0}});
    }

    // The defaults pass the checks for contract 50: back at 1500, not below 1000, and onto the
    // available B-2. A case therefore names just the fields it wants to differ.
    struct Typed {
        long long arrival = 1500;
        long long out2 = 20000;
        long long fuel = 60;
        std::string plate = "B-2";
        Money cost;
    };
    // A new change typed as the screen leaves it, with the old vehicle as the screen read it
    // when it opened; `between` runs after the row is typed and before it is saved.
    int Save(const Typed& t, std::int64_t contract = 50, library::Tr27AdoConnection* on = nullptr,
             const std::function<void()>& between = {}) {
        // A thread must pass its own connection in `on`; the shared session is for tests that save
        // from one thread.
        auto& via = on ? *on : *session;
        library::Tr58ADODataSet ds(&via);
        // Saved changes are numbered from 1, so Trans_id = 0 matches no row. The query opens empty
        // and supplies the columns for the insert.
        ds.CommandText = "SELECT * FROM Change_rent WHERE Branch_id = 1 AND Contract_id = " +
                         std::to_string(contract) + " AND Trans_id = 0";
        ds.Open();
        // Stays -1 if Post never reaches PostUnit, so that a save that did not run cannot pass for
        // the 0 of success.
        int message = -1;
        // Post hands the row and the actual write to SaveChangeRent, which makes its checks and
        // answers 0 or a message number. The lambda holds references to locals, which is fine
        // because Post runs within this call.
        ds.PostUnit = [&](library::DataSet& d, const std::function<void()>& write) {
            message = SaveChangeRent(via, 1, contract, d, write);
        };
        ds.Insert();
        // Always A-1 at 1000, even for contract 51 or after an earlier change. The save has to go
        // by the stored contract, and this stale row is how the tests prove it.
        ds.FieldByName("Vehicle_id").SetValue(std::string("A-1"));
        ds.FieldByName("Out_km").SetValue(1000);
        ds.FieldByName("Arrival_km").SetValue(t.arrival);
        ds.FieldByName("Out_Km_2").SetValue(t.out2);
        ds.FieldByName("Fuel_out_2").SetValue(t.fuel);
        // An empty plate leaves the field unset, as when no vehicle was chosen.
        if (!t.plate.empty()) ds.FieldByName("Vehicle_id_2").SetValue(t.plate);
        ds.FieldByName("Change_cost").SetValue(t.cost);
        // The window for a race: the values are typed but nothing has been checked or written yet.
        if (between) between();
        ds.Post();
        if (message != 0) {
            EXPECT_EQ(ds.State(), library::dsInsert) << "a refusal keeps the row as typed";
        }
        return message;
    }

    db::Value Of(const std::string& sql) { return conn().query(sql).scalar(); }
    // Looks up by plate without a branch, which works because no plate occurs twice in the
    // fixture. The same holds for Km.
    std::int64_t Status(const std::string& plate) {
        return Of("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '" + plate + "'").asInt();
    }
    std::int64_t Km(const std::string& plate) {
        return Of("SELECT Current_km FROM Vehicles WHERE Vehicle_id = '" + plate + "'").asInt();
    }
    // The column name goes into the SQL as it is, and the lookup is fixed to branch 1. Not to be
    // confused with contract(), which inserts.
    db::Value Contract(const std::string& column, int id = 50) {
        return Of("SELECT " + column +
                  " FROM Contracts WHERE Branch_id = 1 AND Contract_id = " + std::to_string(id));
    }
    // Counts changes of all contracts, so a row written under the wrong contract shows up too.
    std::int64_t Changes() { return Of("SELECT COUNT(*) FROM Change_rent").asInt(); }

    std::unique_ptr<library::Tr27AdoConnection> session;
    std::unique_ptr<ModuleHarness> h;
};

// The checks in their order: each case fails only the check it names and every earlier
// one passes, or it also fails an earlier one and that message wins.
TEST_P(ChangeRentTest, RefusalsInOrderWriteNothing) {
    struct Case {
        const char* what;
        Typed typed;
        int message;
    };
    // Three cases fix the order by failing two checks at once. 999 with reading 0 answers for the
    // arrival, reading 0 with ZZ-9 answers for the reading, and A-1, which is itself rented,
    // answers as the same vehicle and not as unavailable.
    const std::vector<Case> cases = {
        {"back one km below the hand-over", {.arrival = 999}, kBadChangeArrivalKm},
        {"back below, no new reading either", {.arrival = 999, .out2 = 0}, kBadChangeArrivalKm},
        {"new reading 0", {.out2 = 0}, kBadChangeOutKm},
        {"new reading 0, a bad plate too", {.out2 = 0, .plate = "ZZ-9"}, kBadChangeOutKm},
        {"fuel above 100 %", {.fuel = 101}, kChangeBadFuel},
        {"fuel below 0", {.fuel = -1}, kChangeBadFuel},
        {"no new vehicle", {.plate = ""}, kChangeBadVehicle},
        {"no such vehicle", {.plate = "ZZ-9"}, kChangeBadVehicle},
        {"a vehicle of another branch", {.plate = "D-4"}, kChangeBadVehicle},
        {"the contract's own vehicle", {.plate = "A-1"}, kChangeSameVehicle},
        {"rented on another contract", {.plate = "C-3"}, kChangeVehicleNotAvailable},
        {"in the workshop", {.plate = "E-5"}, kChangeVehicleNotAvailable},
    };
    // One snapshot serves the whole loop, so anything a refusal writes breaks the comparison for
    // its own case.
    const auto before = test::Snapshot(conn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Save(c.typed), c.message);
        EXPECT_EQ(test::Snapshot(conn()), before);
    }
    // A contract closed or deleted since the screen opened takes no change.
    for (const char* closing : {"Check_in", "Deleted"}) {
        SCOPED_TRACE(closing);
        conn().execute(std::string("UPDATE Contracts SET ") + closing +
                       " = 1 WHERE Contract_id = 50");
        // A fresh snapshot, because the flag just set is itself part of the data compared.
        const auto closed = test::Snapshot(conn());
        // The typed values are the valid defaults, so the state of the contract is the sole reason
        // left to refuse.
        EXPECT_EQ(Save({}), kChangeContractNotOpen);
        EXPECT_EQ(test::Snapshot(conn()), closed);
        conn().execute(std::string("UPDATE Contracts SET ") + closing +
                       " = 0 WHERE Contract_id = 50");
    }
    // A contract that does not exist gets the same answer as a closed one.
    EXPECT_EQ(Save({}, 99), kChangeContractNotOpen);
}

// A (out 1000, back 1500) to B (out 20000), then B back to the workshop-free F-6 at exactly
// its hand-over reading: each change takes the contract's vehicle of its day.
TEST_P(ChangeRentTest, ChangesMoveVehiclesKilometresAndTotals) {
    ASSERT_EQ(Save({.arrival = 1500, .out2 = 20000, .fuel = 60, .cost = Money::fromInt(-50)}), 0);
    EXPECT_EQ(Contract("Vehicle_id").asText(), "B-2");
    EXPECT_EQ(Contract("Out_Km").asInt(), 20000);
    EXPECT_EQ(Contract("Fuel_out").asInt(), 60);
    // 1500 back less 1000 out gives the 500 km driven in A-1.
    EXPECT_EQ(Contract("Used_km").asInt(), 500);
    EXPECT_EQ(Km("A-1"), 1500);
    EXPECT_EQ(Status("A-1"), 0);
    EXPECT_EQ(Status("B-2"), 1);
    // 3 days at 100, lowered by the change's -50; the customer's 600 of contracts 50 and 51
    // (60 is checked in and counts too) moves with it.
    EXPECT_EQ(Contract("Debits").asMoney(), Money::fromInt(250));
    // Contracts 51 and 60 stay at 300 each: 250 + 300 + 300 = 850.
    EXPECT_EQ(core::CustomerBalance(conn(), 1, 7), Money::fromInt(850));
    // The change row keeps both sides: the vehicle given back with its readings, and the vehicle
    // taken with its starting reading.
    const auto first = conn().query(
        "SELECT Trans_id, Vehicle_id, Out_km, Arrival_km, Used_km, Vehicle_id_2, Out_Km_2 FROM "
        "Change_rent WHERE Branch_id = 1 AND Contract_id = 50");
    // Fatal on purpose, since the lines below index into the first row.
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0][0].asInt(), 1);
    EXPECT_EQ(first.rows[0][1].asText(), "A-1");
    EXPECT_EQ(first.rows[0][2].asInt(), 1000);
    EXPECT_EQ(first.rows[0][3].asInt(), 1500);
    EXPECT_EQ(first.rows[0][4].asInt(), 500);
    EXPECT_EQ(first.rows[0][5].asText(), "B-2");
    EXPECT_EQ(first.rows[0][6].asInt(), 20000);

    // The screen row still says A-1 at 1000; the save takes B-2 at 20000 as stored.
    conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'E-5'");
    // Arrival equals the stored hand-over of 20000, the lowest reading accepted, so this leg adds
    // 0 km. Had the typed 1000 been used, it would have counted 19000.
    ASSERT_EQ(Save({.arrival = 20000, .out2 = 7000, .plate = "E-5", .cost = Money::fromInt(80)}),
              0);
    const auto second = conn().query(
        "SELECT Trans_id, Vehicle_id, Out_km, Used_km FROM Change_rent WHERE Trans_id = 2");
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows[0][1].asText(), "B-2");
    EXPECT_EQ(second.rows[0][2].asInt(), 20000);
    EXPECT_EQ(second.rows[0][3].asInt(), 0);
    EXPECT_EQ(Contract("Vehicle_id").asText(), "E-5");
    // The contract adds up its legs: 500 in A-1 plus 0 in B-2.
    EXPECT_EQ(Contract("Used_km").asInt(), 500);
    // Both costs count: 300 - 50 + 80 = 330.
    EXPECT_EQ(Contract("Debits").asMoney(), Money::fromInt(330));
    EXPECT_EQ(Status("A-1"), 0);
    // The second change frees B-2, the vehicle the contract really held, and not the A-1 named in
    // the typed row.
    EXPECT_EQ(Status("B-2"), 0);
    EXPECT_EQ(Km("B-2"), 20000);
    EXPECT_EQ(Status("E-5"), 1);
}

// The new vehicle is rented elsewhere after the screen offered it: refused, nothing written.
// And two sessions moving two contracts to one vehicle at once: one gets it.
TEST_P(ChangeRentTest, AVehicleIsNeverRentedTwice) {
    const auto before = test::Snapshot(conn());
    // B-2 is available while the row is typed and is taken just before Post, so the refusal must
    // come from a check made at save time.
    EXPECT_EQ(
        Save({}, 50, nullptr,
             [&] { conn().execute("UPDATE Vehicles SET Status_id = 1 WHERE Vehicle_id = 'B-2'"); }),
        kChangeVehicleNotAvailable);
    // Undoes the test's own update; any difference left in the snapshot would then come from the
    // refused save.
    conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'B-2'");
    EXPECT_EQ(test::Snapshot(conn()), before);

    // A save that ends with some other message raises neither counter, and the expectations of 1
    // and 1 then fail.
    std::atomic<int> saved{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (std::int64_t id : {50, 51}) {
        // The id is copied because the loop variable is gone by the time the thread may read it.
        // The rest is taken by reference, which holds because the threads are joined before those
        // locals end.
        threads.emplace_back([&, id] {
            // An exception leaving a thread would end the whole program, so its text is collected
            // and asserted on the main thread.
            try {
                library::Tr27AdoConnection own(info());
                own.Open();
                // The defaults suit contract 51 as well, since it was also handed over at 1000 km.
                // Both saves ask for B-2 and differ in nothing but the contract.
                const int message = Save({}, id, &own);
                if (message == 0) ++saved;
                if (message == kChangeVehicleNotAvailable) ++refused;
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    // The results are read after both threads have ended, so no lock is needed from here on.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(Changes(), 1);
    // Looks at the contracts themselves: the losing one must not have been moved to B-2 either.
    EXPECT_EQ(Of("SELECT COUNT(*) FROM Contracts WHERE Vehicle_id = 'B-2'").asInt(), 1);
    EXPECT_EQ(Status("B-2"), 1);
}

// Two changes of one contract at once are numbered 1 and 2, and the later one gives back
// the vehicle the earlier took, whichever runs first.
TEST_P(ChangeRentTest, TwoChangesAtOnceFormAChain) {
    // Frees a second target, so that the two changes compete for the contract and not for a
    // vehicle.
    conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'E-5'");
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<int> messages;
    std::vector<std::thread> threads;
    for (const char* plate : {"B-2", "E-5"}) {
        threads.emplace_back([&, plate] {
            try {
                library::Tr27AdoConnection own(info());
                own.Open();
                // 20000 is valid in either position: well above 1000 for the change that runs
                // first, and equal to the new vehicle's 20000 for the one that runs second.
                const int message = Save({.arrival = 20000, .plate = plate}, 50, &own);
                // Locked after Save returns, so the lock protects the vector without making the
                // two saves take turns.
                std::lock_guard lock(m);
                messages.push_back(message);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    // The threads may finish in either order, which does not matter as both must answer 0.
    EXPECT_EQ(messages, (std::vector<int>{0, 0}));
    const auto rows = conn().query(
        "SELECT Trans_id, Vehicle_id, Vehicle_id_2, Out_km FROM Change_rent ORDER BY Trans_id");
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0][0].asInt(), 1);
    EXPECT_EQ(rows.rows[1][0].asInt(), 2);
    EXPECT_EQ(rows.rows[0][1].asText(), "A-1");
    EXPECT_EQ(rows.rows[0][3].asInt(), 1000);
    // The link of the chain: the second change gives back exactly what the first one took. Which
    // plate that is depends on the thread that won, so rows are compared with each other and not
    // with a fixed plate.
    EXPECT_EQ(rows.rows[1][1].asText(), rows.rows[0][2].asText());
    EXPECT_EQ(rows.rows[1][3].asInt(), 20000);
    const std::string holder = rows.rows[1][2].asText();
    EXPECT_EQ(Contract("Vehicle_id").asText(), holder);
    EXPECT_EQ(Status(holder), 1);
    // The vehicle in the middle of the chain is free again, although it was rented for a moment.
    EXPECT_EQ(Status(rows.rows[0][2].asText()), 0);
    EXPECT_EQ(Status("A-1"), 0);
}

TEST(ChangeRentMessages, EveryMessageInBothLanguages) {
    std::map<int, int> seen;
    for (const auto& m : ChangeRentMessages()) {
        ++seen[m.Item_id];
        EXPECT_FALSE(m.Name_a.empty()) << m.Item_id;
        EXPECT_FALSE(m.Name_e.empty()) << m.Item_id;
    }
    // Walks the whole range of message numbers. A missing one reads as 0 from the map and a
    // duplicate as 2, so either fails.
    for (int n = kBadChangeArrivalKm; n <= kChangeBadFuel; ++n) EXPECT_EQ(seen[n], 1) << n;
}

// ---- the screen ----

class ChangeRentScreenTest : public ChangeRentTest {
  protected:
    // Runs the opener on a new page. The texts it showed are passed back through `said` when the
    // caller wants them.
    std::unique_ptr<Page> open(test::Language language, std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, [] { ChangeRent(); });
        if (said) *said = shown;
        return page;
    }
    // The picker on contract 50 (the first row offered), then the change screen.
    std::unique_ptr<Page> openOn50(test::Language language) {
        auto page = open(language);
        EXPECT_TRUE(page->HasForm("ContractSelect"));
        page->Put("ContractSelect", "dbgContracts", 0);
        page->Fire("ContractSelect", "dbgContracts", "change");
        page->Click("ContractSelect", "btnOk");
        return page;
    }
    // Reads the list from the page at each call, so a caller sees the offer as it stands after a
    // refusal.
    static std::vector<std::string> items(Page& page) {
        std::vector<std::string> out;
        const auto props = page.Props(kForm, "cmdb_Vehicle_id_2");
        for (const auto& item : props["items"]) {
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    // Finds the plate by its text and selects it by position, so the tests do not depend on the
    // order of the list. The colon in the match keeps a plate from matching a longer one that
    // starts the same way.
    static void choose(Page& page, const std::string& plate) {
        const auto offered = items(page);
        for (std::size_t i = 0; i < offered.size(); ++i) {
            if (offered[i].rfind(plate + ":", 0) == 0) {
                page.Put(kForm, "cmdb_Vehicle_id_2", static_cast<int>(i));
                page.Fire(kForm, "cmdb_Vehicle_id_2", "change");
                return;
            }
        }
        // Not fatal: the test goes on with the earlier selection, so later expectations may fail
        // as well.
        ADD_FAILURE() << plate << " not offered";
    }
    // Enters the text and then fires the change event, which Type is not relied on to do.
    static void type(Page& page, const char* edit, const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
};

TEST_P(ChangeRentScreenTest, ChangeIsTypedAndSavedInBothLanguages) {
    // Both passes share one database, so each must end by restoring what the next one expects at
    // its start.
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = openOn50(language);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "XCustName"), "Badr");
        EXPECT_EQ(page->Text(kForm, "xOut_km"), "1000");
        EXPECT_EQ(
            page->Text(kForm, "XVehicles").find(language == test::Arabic ? "تويوتا" : "Toyota"),
            0u);
        // Only the available vehicles of the branch are offered: not A-1 and C-3 (rented),
        // D-4 (another branch) or E-5 (in the workshop).
        auto offered = items(*page);
        // Sorted here because the order of the offer is not what is being tested.
        std::sort(offered.begin(), offered.end());
        ASSERT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered[0], language == test::Arabic ? "B-2: [B-2] تويوتا - كورولا (2020)"
                                                       : "B-2: [B-2] Toyota - Corolla (2020)");
        EXPECT_EQ(offered[1].rfind("F-6: [F-6] ", 0), 0u);

        // A refusal says why in the session's language and keeps the form.
        choose(*page, "B-2");
        type(*page, "xArrival_km", "999");
        type(*page, "xOut_Km_2", "20000");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(
            page->TakeMessageTexts(),
            std::vector<std::string>{language == test::Arabic ? "عداد كيلومتر الوصول غير صحيح."
                                                              : "Incorrect arrival km."});
        EXPECT_EQ(Changes(), 0);

        // F-6 is rented elsewhere while the screen still offers it: refused, and no longer
        // offered.
        choose(*page, "F-6");
        // Only the arrival is typed again; the new reading of 20000 is still in the form from the
        // refused attempt.
        type(*page, "xArrival_km", "1500");
        // Done after F-6 was chosen, so the screen's list is out of date when Save is clicked.
        conn().execute("UPDATE Vehicles SET Status_id = 1 WHERE Vehicle_id = 'F-6'");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{
                      language == test::Arabic
                          ? "السيارة المحددة غير متاحة للتأجير حالياً، ولم يحفظ شيء."
                          : "The specified vehicle is not available for rent; nothing was saved."});
        // The list was refreshed by the refusal: B-2 alone is left.
        EXPECT_EQ(items(*page).size(), 1u);
        EXPECT_EQ(Changes(), 0);
        // The refused change must not have released the old vehicle.
        EXPECT_EQ(Status("A-1"), 1);
        conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'F-6'");

        choose(*page, "B-2");
        // Shown before saving: 1500 - 1000 = 500.
        EXPECT_EQ(page->Text(kForm, "xUsed_km"), "500");
        // The value entered here is the one expected as the contract's Fuel_out below.
        type(*page, "Bar2", "70");
        page->Click(kForm, "btnSave_db1");
        // Success gives no message, and the form stays open.
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(Contract("Vehicle_id").asText(), "B-2");
        EXPECT_EQ(Contract("Fuel_out").asInt(), 70);
        EXPECT_EQ(Status("B-2"), 1);
        EXPECT_EQ(Status("A-1"), 0);
        // The saved change is shown, not edited again.
        EXPECT_FALSE(page->Props(kForm, "P2")["enabled"].get<bool>());
        page->Click(kForm, "btnClose");
        EXPECT_FALSE(page->HasForm(kForm));

        // Back to A-1 for the other language.
        conn().execute("DELETE FROM Change_rent");
        conn().execute(
            "UPDATE Contracts SET Vehicle_id = 'A-1', Out_Km = 1000, Fuel_out = 80 WHERE "
            "Contract_id = 50");
        conn().execute("UPDATE Vehicles SET Status_id = 1 WHERE Vehicle_id = 'A-1'");
        conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = 'B-2'");
        // The totals are stored figures, so they are computed again once the change row is gone.
        core::UpdateContractTotals(conn(), 1, 50);
    }
}

TEST_P(ChangeRentScreenTest, OpenerNeedsTheRightAndAContract) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // 60 is checked in: only 50 and 51 are offered.
        auto page = open(language);
        ASSERT_TRUE(page->HasForm("ContractSelect"));
        // Asks for up to 10 rows, more than there are contracts, so the size of the answer is the
        // number offered.
        EXPECT_EQ(page->Send({{"form", page->FormId("ContractSelect")},
                              {"component", "dbgContracts"},
                              {"event", "rows"},
                              {"from", 0},
                              {"count", 10}})
                      .body["rows"]
                      .size(),
                  2u);
        // Leaving the picker without a contract must not lead to the change screen.
        page->Click("ContractSelect", "btnCancel");
        EXPECT_FALSE(page->HasForm(kForm));

        h->user = test::TestUser{.rights = {{"Change_Rent", false}}};
        std::vector<std::string> said;
        // The refusal comes from the opener itself, before the picker appears, so it is read from
        // `said`.
        page = open(language, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm("ContractSelect"));

        // Who may open the screen but not add to it starts no change.
        h->user = test::TestUser{.rights = {{"Change_Rent", true, false, true, true}}};
        // openOn50 expects the picker to appear, so for this user the way is barred after that
        // point.
        page = openOn50(language);
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm(kForm));
        EXPECT_EQ(Changes(), 0);
        // Full rights again, or the next language would start with this restricted user.
        h->user = test::TestUser{};
    }
}

// TEST_P bodies run only once their suite is instantiated, so each fixture needs its own line, the
// derived one included.
VELMORA_ON_BOTH_ENGINES(ChangeRentTest);
VELMORA_ON_BOTH_ENGINES(ChangeRentScreenTest);

}  // namespace
}  // namespace velmora::rental
