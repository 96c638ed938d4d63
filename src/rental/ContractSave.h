#pragma once

// Saving a rental contract, as one transaction on the branch's contract numbering lock: the
// ordered checks, the contract's number (a new contract's), the vehicle claimed only while
// it is available (the one it replaces given back), the down payment written as a receipt
// (core::WriteReceipt) with its number kept on the contract, the row itself, and the totals
// of the contract and of each customer it touched recomputed (core/Balances.h). A refusal
// or a failure anywhere leaves nothing behind: no row, no voucher, no status change.
//
// It needs no session: the screen, the tests and the benchmarks save through it alike.

#include <cstdint>
#include <functional>
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"

namespace velmora::rental {

// The contract screen's messages (holder "Fx"), by number.
enum ContractMessage {
    kNoBranch = 1,
    kDays = 2,
    kMonths = 3,
    kYears = 4,
    kMandatory = 5,
    kBadCustomer = 6,
    kBadVehicle = 7,
    kVehicleNotAvailable = 8,
    kDownPaymentRemark = 9,  // + the contract number + ")"
    kDriverCostWithoutDriver = 10,
    kBranchInactive = 11,
    kContractDeleted = 35,
    kLicenseExpired = 37,
    kLicenseDateMissing = 38,
    // Our own, beyond the screen's table: the discount limits (0..100 %, the amount not
    // above the total cost, Disc_1 not above RentMaxDisc unless the customer type gives
    // 100 %), and the customer, vehicle, dates, prices, discounts and down payment of a
    // contract that has live vouchers or is checked in.
    kBadDiscount = 39,
    kMoneyLocked = 40,
};

// Every message above in both languages: the screen's holder "Fx" reads this one table.
const std::vector<library::MsgHolderItemRec>& ContractMessages();

// What the save reads besides the row.
struct ContractSaveContext {
    std::int32_t Today = 0;  // yyyymmdd: the licence check and the down payment's date
    bool English = false;    // the language of the down payment's remark
    // Setting RentMaxDisc: the highest Disc_1 a contract may carry, in percent; 0: no limit.
    std::int32_t MaxDiscount = 0;
};

// Saves the row `ds` holds in insert or edit (a row of Contracts opened through `conn`),
// calling `write` to post it inside the transaction: the dataset's PostUnit hands both
// over. Returns 0 when saved, else the message that refuses it, with nothing written and
// the row left as the user typed it. A contract that is checked in, or whose plate did not
// change, leaves every vehicle's status alone. Throws db::DbError when the database fails.
// A new contract's number is always drawn here; Trans_id is the database's (the down
// payment is written once, when Paid > 0 and the stored row holds none). The row's Debits,
// Credits and Used_km are the totals routine's in the database: refresh the row to show
// them.
int SaveContract(library::Tr27AdoConnection& conn, library::DataSet& ds,
                 const ContractSaveContext& context, const std::function<void()>& write);

}  // namespace velmora::rental
