#pragma once

// The contract picker: the contracts of one branch in one state (a balance due, still out,
// a credit balance, any balance), for the screens that act on a contract chosen first (the
// check-in, the vehicle change, the extension, the vouchers). The search edits narrow the
// list within that state; they never widen it to other contracts.
//
// No right is needed and no screen key is registered; without a logged-in user the picker
// closes as it opens.

#include <cstdint>
#include <functional>
#include <string>

#include "core/Condition.h"
#include "core/DbGrid.h"
#include "core/ScreenForm.h"

namespace velmora::rental {

// Which contracts the picker offers; the values are the callers' mode numbers.
enum class ContractPick : std::int32_t {
    BalanceDue = 0,     // Debits above Credits
    NotCheckedIn = 1,   // still out
    CreditBalance = 2,  // Debits below Credits
    AnyBalance = 3,     // Debits and Credits differ
};

// What the picker typed into its search edits; each one left blank adds no condition.
struct ContractSearch {
    std::string contractId;  // digits: that number
    std::string custName;    // the customer's name starts with it
    std::string carName;     // the maker's name (of the session's language) starts with it
};

// The rows a picker in that state offers on that branch, narrowed by the search; the values
// are bound. rtl picks the maker's name column the search reads.
core::Condition ContractPickCondition(std::int32_t branch, ContractPick mode, bool includeDeleted,
                                      const ContractSearch& search, bool rtl);

class TContractSelect : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "ContractSelect";
    enum Msg : std::int32_t { kNoContracts = 1 };

    TContractSelect();

    // What to offer; set before the picker is shown. A branch of 0 means the session's.
    void SetParams(std::int32_t branch, ContractPick mode, bool includeDeleted);
    // Reads the contracts of the state, narrowed by the search edits as they stand.
    void OpenData(bool sayWhenEmpty);
    ContractSearch Inputs() const;
    // Takes the current row's number and closes with 1; nothing on an empty list.
    void Choose();

    // ---- result: the chosen contract's number; 0 when the picker closed without one ----
    std::int32_t SelectedContract = 0;

    core::DataSetSlot& db1;
    ui::Edit& xContId;
    ui::Edit& xcustName;
    ui::Edit& xCarName;
    core::DbGrid& dbgContracts;
    ui::Button& btnOk;
    ui::Button& btnCancel;
    library::Tr58MsgHolder& Fx;

  private:
    void updateButtons();

    std::int32_t branch_ = 0;
    ContractPick mode_ = ContractPick::NotCheckedIn;
    bool includeDeleted_ = false;
};

// Shows the session's contract picker modally on the contracts of branch (0: the session's)
// in that state, deleted ones too when includeDeleted; done receives it and the modal result
// (1 a contract was chosen, 2 none) before it is freed.
void SelectContract(std::function<void(TContractSelect&, int)> done, std::int32_t branch,
                    ContractPick mode, bool includeDeleted);

}  // namespace velmora::rental
