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
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"
#include "rental/CheckInRules.h"

namespace velmora::rental {

// The check-in screen's messages (holder "Fx"), by number.
enum CheckInMessage {
    kCheckInDays = 1,
    kCheckInMonths = 2,
    kCheckInYears = 3,
    kBadArrivalDate = 4,
    kBadArrivalKm = 5,
    kArrivalKmNotAboveOut = 6,
    kAboveCreditLimit = 7,      // a question
    kSureFinish = 8,            // a question
    kCheckInPaymentRemark = 9,  // + the contract number + ")"
    // Our own, beyond the screen's table: another session closed or deleted the contract,
    kContractNotOpen = 10,
    // and a payment or an extra cost below 0, or a discount outside 0 to 100 %.
    kBadAmount = 11,
};

// The table of those messages in both languages.
const std::vector<library::MsgHolderItemRec>& CheckInMessages();

// What a check-in reads besides the row.
struct CheckInContext {
    std::int32_t Today = 0;  // yyyymmdd: the payment's date
    bool English = false;    // the language of the payment's remark
    bool UseDayCheck = true;
    std::int32_t Calc_After_DayEnd = 4;
    std::int32_t User = 0;    // In_user at closing
    std::int32_t Branch = 0;  // In_Branch at closing: the session's current branch
};

// The periods of the contract's extensions, summed: they charge their own rent and bring
// their own kilometres. Throws db::DbError.
std::int64_t ExtensionPeriods(library::Tr27AdoConnection& conn, std::int32_t branch,
                              std::int64_t contract);

// Fills the check-in figures of the contract row `ds` holds in edit from its values: the
// extra days and hours with their costs, the extra kilometres with their cost, and the
// discount coupled to the check-in's base. The percentage stands unless only the amount
// was changed (compared with the value as read, or the amount changed with the
// percentage that follows from it): then the percentage follows the amount. In_date,
// In_time and Freq are left as planned; the return charged is in the figures returned
// (the preview) and is written at closing. The screen calls it on every change of the
// arrival for its preview; the save calls it again on the stored values.
ArrivalFigures ApplyArrival(library::DataSet& ds, std::int64_t extensionPeriods,
                            const CheckInContext& context);

// Saves the arrival figures the open contract `ds` holds in edit (a row of Contracts opened
// through `conn`), calling `write` to post it inside the transaction: the dataset's
// PostUnit hands both over. Returns 0 when saved, else the message that refuses it, with
// nothing written and the row left as the user typed it. Throws db::DbError.
int SaveCheckIn(library::Tr27AdoConnection& conn, library::DataSet& ds,
                const CheckInContext& context, const std::function<void()>& write);

enum class CloseOutcome {
    Closed,
    Refused,  // see CloseResult::Message; nothing written
    NotOpen,  // deleted, already checked in, or not there; nothing written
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

// Whether closing must first ask the credit-limit question: the customer's Debits_max is
// below what the contract will owe once closed (its stored totals with the return
// charged). False for a contract that is not open. Throws db::DbError.
bool AboveCreditLimit(library::Tr27AdoConnection& conn, std::int32_t branch, std::int64_t contract,
                      const CheckInContext& context);

}  // namespace velmora::rental
