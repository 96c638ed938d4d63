#pragma once

// Saving a car movement: a car of the branch out of the yard outside any contract, and back.
// Each save is one transaction: a new movement draws its number there, an edited one is
// locked and read again first; the car is claimed only while it is available and the car
// the movement held before is freed; checking in frees the car and stores its arrival
// reading as the car's kilometres. A refusal or a failure leaves nothing behind.
//
// It needs no session: the screen and the tests write through it alike.

#include <cstdint>
#include <functional>
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"

namespace velmora::rental {

// The movement screen's messages (holder "Fx"), by number.
enum CarMovementMessage {
    kMovementMandatory = 5,
    kMovementBadVehicle = 7,
    kMovementVehicleNotAvailable = 8,
    kMovementBranchInactive = 11,
    kMovementSureCheckIn = 39,  // a question
    // Our own, beyond the screen's table: an arrival reading below the departure one,
    kMovementArrivalBelowOut = 40,
    // and a movement checked in or deleted by another session meanwhile.
    kMovementNotOpen = 41,
};

// The table of those messages in both languages.
const std::vector<library::MsgHolderItemRec>& CarMovementMessages();

// Saves the movement `ds` holds in insert or edit (a row of Car_Movements_List opened
// through `conn`) in the branch, calling `write` to post it inside the transaction: the
// dataset's PostUnit hands both over. Check_in set on a movement that was open checks it
// in. The number of a new movement, the Hijri twins of the dates, an arrival reading of 0
// (the departure one) and Used_km are the save's own. Returns 0 when saved, else the
// message that refuses it, with nothing written and the row left as typed. Throws
// db::DbError when the database fails, std::logic_error for a row not being edited.
int SaveCarMovement(library::Tr27AdoConnection& conn, std::int32_t branch, library::DataSet& ds,
                    const std::function<void()>& write);

}  // namespace velmora::rental
