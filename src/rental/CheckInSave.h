#pragma once

// Writing a check-in: saving the arrival figures of an open contract (with a payment taken
// at check-in, written once as a receipt), and closing it. Each is one transaction with the
// contract row locked: it re-reads what it checks, writes the contract, the payment, the
// vehicle's status and kilometres, and recomputes the totals of the contract and its
// customer (core/Balances.h). A refusal or a failure leaves nothing behind.
//
// An early return is computed from the contract's planned values as they stood before the
// check-in, so saving twice, or correcting the arrival, gives the same result.
//
// It needs no session: the screen, the tests and the benchmarks write through it alike.

#include <cstdint>
#include <functional>

#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"

namespace velmora::rental {

// The check-in screen's messages (holder "Fx"), by number.
enum CheckInMessage {
    kCheckInDays = 1,
    kCheckInMonths = 2,
    kCheckInYears = 3,
    kBadArrivalDate = 4,
    kBadArrivalKm = 5,
    kArrivalKmNotAboveOut = 6,
    kAboveCreditLimit = 7,  // a question
    kSureFinish = 8,        // a question
    kCheckInPaymentRemark = 9,
};

// What a check-in reads besides the row.
struct CheckInContext {
    std::int32_t Today = 0;  // yyyymmdd: the payment's date
    bool English = false;    // the language of the payment's remark
    bool UseDayCheck = true;
    std::int32_t Calc_After_DayEnd = 4;
    std::int32_t User = 0;    // In_user at closing
    std::int32_t Branch = 0;  // In_Branch at closing: the session's current branch
};

// Saves the arrival figures the open contract `ds` holds in edit (a row of Contracts opened
// through `conn`), calling `write` to post it inside the transaction: the dataset's
// PostUnit hands both over. Returns 0 when saved, else the message that refuses it, with
// nothing written and the row left as the user typed it. Throws db::DbError.
int SaveCheckIn(library::Tr27AdoConnection& conn, library::DataSet& ds,
                const CheckInContext& context, const std::function<void()>& write);

enum class CloseOutcome {
    Closed,
    Refused,       // see CloseResult::Message; nothing written
    NotOpen,       // deleted, already checked in, or not there; nothing written
};
struct CloseResult {
    CloseOutcome Outcome = CloseOutcome::NotOpen;
    int Message = 0;
};

// Closes the contract as stored: validates it, then sets Check_in, In_user and In_Branch,
// writes the payment at check-in when one is due, frees the vehicle, stores its arrival
// kilometres as the vehicle's Current_km and recomputes the totals, in one transaction.
// Two sessions closing one contract at once: one closes, the other finds it NotOpen.
// Throws db::DbError.
CloseResult CloseContract(library::Tr27AdoConnection& conn, std::int32_t branch,
                          std::int64_t contract, const CheckInContext& context);

}  // namespace velmora::rental
