#pragma once

// The eight rent rates of one vehicle, in the order every screen uses them: the vehicle
// picker returns them, GetVehicleRates reads them, the rental contract chooses from them.

#include "platform/db/money.h"

namespace velmora::core {

struct RateSet {
    db::Money Repair_Rent;          // daily, repair customers
    db::Money Normal_rent;          // daily, normal customers
    db::Money ExtraKM_Normal_rent;  // extra kilometre, normal customers
    db::Money ExtraKM_Repair_rent;  // extra kilometre, repair customers
    db::Money Month_Normal_rent;
    db::Money Month_Repair_Rent;
    db::Money Year_Normal_rent;
    db::Money Year_Repair_Rent;

    bool operator==(const RateSet&) const = default;
};

}  // namespace velmora::core
