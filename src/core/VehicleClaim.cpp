/*
 * Changes a vehicle's state with one update and judges it by the row count: 1 is success, anything
 * else ends in refuse, which looks the vehicle up to tell a missing one from one in another state.
 */
#include "core/VehicleClaim.h"

namespace velmora::core {

namespace {

[[noreturn]] void refuse(db::Connection& conn, const std::string& plate) {
    // Read after the failed update, so the state reported can be newer than the one the update
    // met.
    auto r = conn.query("SELECT Status_id FROM Vehicles WHERE Vehicle_id = ?", {plate});
    if (r.empty()) throw VehicleClaimRefused(plate, true, {});
    throw VehicleClaimRefused(plate, false, r.rows.front().front());
}

}  // namespace

// The base class is built first, so the message uses plate and found before they are moved.
VehicleClaimRefused::VehicleClaimRefused(std::string plate, bool missing, db::Value found)
    : std::runtime_error(missing ? "No vehicle " + plate
                                 : "Vehicle " + plate + " is in state " +
                                       (found.isNull() ? std::string("none") : found.asText())),
      plate_(std::move(plate)),
      missing_(missing),
      found_(std::move(found)) {}

void ChangeVehicleStatus(db::Connection& conn, const std::string& plate, VehicleStatus expected,
                         VehicleStatus next) {
    auto changed =
        conn.execute("UPDATE Vehicles SET Status_id = ? WHERE Vehicle_id = ? AND Status_id = ?",
                     {static_cast<std::int32_t>(next), plate, static_cast<std::int32_t>(expected)});
    if (changed != 1) refuse(conn, plate);
}

void SetVehicleStatus(db::Connection& conn, const std::string& plate, std::int32_t status) {
    auto changed =
        conn.execute("UPDATE Vehicles SET Status_id = ? WHERE Vehicle_id = ?", {status, plate});
    // With no expected state in the condition, 0 rows means there is no such vehicle.
    if (changed != 1) refuse(conn, plate);
}

}  // namespace velmora::core
