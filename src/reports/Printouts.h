#pragma once

// The numbered printouts: contracts, voucher slips, the cash book and the lists. Each is one
// entry of a table (screen key, stored SELECT, template, variables) run by one routine: the
// right "Open" on the entry's key, the query with bound values, the template of the session
// language, the variables, then the PDF view. Criteria come as conditions with their values
// bound and orders from each list's fixed sort modes, never as SQL text from a screen.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Condition.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::reports {

enum class Printout {
    VehicleList,            // 404
    RentalContract,         // 405
    ContractCheckIn,        // 428
    ContractCreditsAdvice,  // 424
    CreditsAdvice,          // 406-1/2/3 by pay mode
    DebitsAdvice,           // 407-1/2/3 by pay mode
    Settlement,             // 408
    CashDeposit,            // 409
    CashDraw,               // 410
    CashBook,               // 411
    ChequeDraw,             // 430
    CreditCardDraw,         // 431
    VehicleRepairs,         // 413
    CarMovements,           // 429
    ContractList,           // 416
    LicenseExpiryList,      // 417
};

struct PrintoutEntry {
    Printout id;
    const char* report;     // the template name; a slip chosen by pay mode adds "-1".."-3"
    const char* screenKey;  // its right "Open" prints
    const char* select;     // the stored SELECT, without WHERE or ORDER BY
};

const PrintoutEntry& PrintoutOf(Printout id);

// The statement a printout runs.
struct PrintoutQuery {
    std::string sql;
    db::Params params;
};

// The stored SELECT + " Where (...)" of the condition + " Order By " + order when given.
PrintoutQuery BuildPrintoutQuery(Printout id, const core::Condition& where,
                                 const std::string& orderBy = {});

// Orders of the vehicle lists (404, 417) and of the vehicles list screen: 0 plate, 1 maker
// and model, 2 year, 3 branch, each settled by the plate; any other mode keeps the query's
// own order.
std::string VehicleListOrder(int sortMode);
// Orders of the contract list printout, as the contract list's sort modes (0 .. 7).
std::string ContractListOrder(int sortMode);

// What 416 prints: the list's criteria, never deleted contracts, only the branch.
core::Condition ContractListCondition(const core::Condition& criteria, std::int32_t branch);
// Vehicles whose licence ends before the date (yyyymmdd): today plus the warning days.
core::Condition LicenseExpiryCondition(std::int32_t untilDate);

// The template of a voucher slip by its pay mode (0 cash, 1 cheque, 2 card); none for any
// other mode or printout.
std::optional<std::string> SlipTemplate(Printout id, std::int32_t payMode);

// The amount in words in the session language; empty for an amount words cannot hold.
std::string AmountInWords(db::Money amount, bool arabic);

// The cash book's closing balance split in two: a positive one is a credit, else a debit.
struct SplitBalance {
    db::Money credit;
    db::Money debit;
};
SplitBalance SplitClosingBalance(db::Money balance);

// ---- the openers: each checks the right (a refusal says so and aborts), prints, and shows
// the PDF; a missing or broken template says so and shows nothing. True when shown. ----
bool PrintVehicleList(int sortMode, const core::Condition& filter);
bool PrintRentalContract(std::int32_t branch, std::int64_t contract);
bool PrintContractCheckIn(std::int32_t branch, std::int64_t contract);
bool PrintContractCreditsAdvice(std::int32_t branch, std::int64_t voucher);
bool PrintCreditsAdvice(std::int32_t branch, std::int64_t voucher);
bool PrintDebitsAdvice(std::int32_t branch, std::int64_t voucher);
bool PrintSettlement(std::int32_t branch, std::int64_t voucher);
bool PrintCashDeposit(std::int32_t branch, std::int64_t voucher);
bool PrintCashDraw(std::int32_t branch, std::int64_t voucher);
// The amount in words follows "ONLY", and the slip names the session user.
bool PrintChequeDraw(std::int32_t branch, std::int64_t voucher);
bool PrintCreditCardDraw(std::int32_t branch, std::int64_t voucher);
// The day's vouchers of the branch with the cash book screen's criteria; the balances are
// those of the session's current branch.
bool PrintCashBook(std::int32_t branch, std::int32_t day, const core::Condition& criteria);
bool PrintVehicleRepairs(const std::string& plate);
// The car movements the list shows, in its order.
bool PrintCarMovements(const core::Condition& where, const std::string& orderBy);
bool PrintContractList(const core::Condition& criteria, int sortMode);
bool PrintLicenseExpiryList(int sortMode, const core::Condition& criteria);

}  // namespace velmora::reports
