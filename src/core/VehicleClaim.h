#pragma once

// A vehicle's state changes only from the state the caller expects: two sessions that
// both saw a vehicle available cannot both rent it. The change is one conditional update
// whose row count is checked, so it holds on both engines without a lock.
//
// Duties of the caller: change the state inside the operation's transaction, after its
// checks and before its commit, and let the refusal through (it leaves the transaction
// to be rolled back); a refusal tells the user, it is not retried.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"

namespace velmora::core {

// The states of Vehicles.Status_id (the LStatus items).
enum class VehicleStatus : std::int32_t {
    Available = 0,
    Rented = 1,
    Maintenance = 2,
    Sold = 3,
    Damaged = 4,
    Movement = 5,
};

// The vehicle was not in the expected state, or there is no such vehicle.
class VehicleClaimRefused : public std::runtime_error {
  public:
    VehicleClaimRefused(std::string plate, bool missing, db::Value found);
    const std::string& Plate() const { return plate_; }
    bool Missing() const { return missing_; }
    // The state found instead of the expected one (null for none or no vehicle).
    const db::Value& Found() const { return found_; }

  private:
    std::string plate_;
    bool missing_;
    db::Value found_;
};

// expected -> next, or VehicleClaimRefused; db::DbError when the database fails.
void ChangeVehicleStatus(db::Connection& conn, const std::string& plate, VehicleStatus expected,
                         VehicleStatus next);
// An available vehicle taken for a contract (Rented) or a movement (Movement).
inline void ClaimVehicle(db::Connection& conn, const std::string& plate,
                         VehicleStatus next = VehicleStatus::Rented) {
    ChangeVehicleStatus(conn, plate, VehicleStatus::Available, next);
}
// A vehicle given back from the state its holder put it in.
inline void FreeVehicle(db::Connection& conn, const std::string& plate,
                        VehicleStatus from = VehicleStatus::Rented) {
    ChangeVehicleStatus(conn, plate, from, VehicleStatus::Available);
}
// Sets the state whatever it was (the vehicle form's own choice); a vehicle that is not
// there is refused as above.
void SetVehicleStatus(db::Connection& conn, const std::string& plate, std::int32_t status);

}  // namespace velmora::core
