/*
 * Runs the vehicle state changes against a database holding the full schema, with a table of
 * single-session cases and a race of six sessions for one vehicle. A change either goes through or
 * throws VehicleClaimRefused, which tells a vehicle that does not exist from one in another state
 * than expected. Results are read back from Vehicles over the fixture's own connection, so the
 * stored row decides and not what the call reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/VehicleClaim.h"
#include "core/schema/DbSchema.h"
#include "support/scratch.h"

namespace velmora::core {
namespace {

using S = VehicleStatus;

class VehicleClaimTest : public test::BothEngines {
  protected:
    void SetUp() override {
        BothEngines::SetUp();
        if (!conn_) return;  // skipped
        schema::CreateSchema(conn());
    }
    db::Value Status(const std::string& plate) {
        return conn()
            .query("SELECT Status_id FROM Vehicles WHERE Vehicle_id = ?", {plate})
            .scalar();
    }
};

TEST_P(VehicleClaimTest, AStateChangesOnlyFromTheExpectedOne) {
    enum class Outcome { Changed, Taken, Missing };
    struct Case {
        const char* what;
        // An engaged optional holding a null Value is a vehicle whose state is NULL. That one must
        // be refused as Taken, while an empty optional means no row at all and must be refused as
        // Missing.
        std::optional<db::Value> stored;  // none: no such vehicle
        std::function<void(db::Connection&, const std::string&)> change;
        Outcome outcome;
        db::Value after;  // the stored state afterwards
    };
    auto claim = [](db::Connection& c, const std::string& p) { ClaimVehicle(c, p); };
    const Case cases[] = {
        {"available -> claimed", db::Value(0), claim, Outcome::Changed, 1},
        {"available -> movement", db::Value(0),
         [](db::Connection& c, const std::string& p) { ClaimVehicle(c, p, S::Movement); },
         Outcome::Changed, 5},
        {"taken -> refused", db::Value(1), claim, Outcome::Taken, 1},
        {"in maintenance -> refused", db::Value(2), claim, Outcome::Taken, 2},
        {"no state -> refused", db::Value(), claim, Outcome::Taken, db::Value()},
        {"missing -> refused", std::nullopt, claim, Outcome::Missing, db::Value()},
        {"rented -> freed", db::Value(1),
         [](db::Connection& c, const std::string& p) { FreeVehicle(c, p); }, Outcome::Changed, 0},
        {"freed from the wrong state", db::Value(5),
         [](db::Connection& c, const std::string& p) { FreeVehicle(c, p, S::Rented); },
         Outcome::Taken, 5},
        {"set whatever it was", db::Value(1),
         [](db::Connection& c, const std::string& p) { SetVehicleStatus(c, p, 3); },
         Outcome::Changed, 3},
        {"set on no vehicle", std::nullopt,
         [](db::Connection& c, const std::string& p) { SetVehicleStatus(c, p, 3); },
         Outcome::Missing, db::Value()},
    };
    int n = 0;
    // Rows of earlier cases stay in the table, so the counter keeps plates apart: the fifth case
    // works on P5 with Q5 beside it.
    for (const auto& c : cases) {
        // Another vehicle in every state beside it must never change.
        const std::string plate = "P" + std::to_string(++n), other = "Q" + std::to_string(n);
        if (c.stored) {
            conn().execute("INSERT INTO Vehicles (Vehicle_id, Status_id) VALUES (?, ?)",
                           {plate, *c.stored});
        }
        conn().execute("INSERT INTO Vehicles (Vehicle_id, Status_id) VALUES (?, 0)", {other});
        try {
            c.change(conn(), plate);
            // Reached only when the change did not throw, so a case that expects a refusal fails
            // here.
            EXPECT_EQ(c.outcome, Outcome::Changed) << c.what;
        } catch (const VehicleClaimRefused& e) {
            EXPECT_EQ(e.Plate(), plate) << c.what;
            EXPECT_EQ(e.Missing(), c.outcome == Outcome::Missing) << c.what;
            EXPECT_EQ(c.outcome == Outcome::Changed, false) << c.what;
            if (c.stored) {
                EXPECT_EQ(e.Found().isNull(), c.stored->isNull()) << c.what;
            }
        }
        if (c.stored) {
            // A NULL state has to be told apart before asInt, and the state must be unchanged
            // after a refusal too: a vehicle in state 2 still reads 2.
            auto after = Status(plate);
            EXPECT_EQ(after.isNull(), c.after.isNull()) << c.what;
            if (!after.isNull()) {
                EXPECT_EQ(after.asInt(), c.after.asInt()) << c.what;
            }
        }
        EXPECT_EQ(Status(other).asInt(), 0) << c.what;
    }
}

// Sessions that all saw the vehicle available: one rents it, the others are refused and
// what they wrote before the claim goes with their transaction.
TEST_P(VehicleClaimTest, OneOfManyClaimsWins) {
    conn().execute("INSERT INTO Vehicles (Vehicle_id, Status_id) VALUES ('1A', 0)");
    constexpr int kSessions = 6;
    std::atomic<int> won{0}, refused{0};
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            try {
                auto c = scratch_->connect();
                db::Transaction tx(*c);
                // Written before the claim on purpose: a refused session leaves by exception
                // without commit, so its row must vanish. Six rows are inserted and the count at
                // the end must be 1.
                c->execute("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (?, 0, 1)",
                           {t + 1});
                ClaimVehicle(*c, "1A");
                tx.commit();
                ++won;
            } catch (const VehicleClaimRefused&) {
                ++refused;
            } catch (const std::exception& e) {
                // The counters are atomic, but the vector is shared and needs the lock.
                std::lock_guard lock(m);
                failures.push_back(e.what());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), kSessions - 1);
    EXPECT_EQ(Status("1A").asInt(), 1);
    EXPECT_EQ(conn().query("SELECT COUNT(*) FROM secLog").scalar().asInt(), 1);
}

VELMORA_ON_BOTH_ENGINES(VehicleClaimTest);

}  // namespace
}  // namespace velmora::core
