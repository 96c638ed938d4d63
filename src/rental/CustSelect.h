#pragma once

// The customer picker of the voucher screens: the customers of one branch by the side of
// their balance (debtors, creditors, any balance), whether active or not, since an old
// customer may still owe or be owed.
//
// No right is needed and no screen key is registered; without a logged-in user the picker
// closes as it opens.

#include <cstdint>
#include <functional>

#include "core/Condition.h"
#include "core/DbGrid.h"
#include "core/ScreenForm.h"

namespace velmora::rental {

// Which customers the picker offers; the values are the callers' mode numbers.
enum class CustomerPick : std::int32_t {
    Debtors = 0,     // Debits above Credits
    Creditors = 1,   // Credits above Debits
    AnyBalance = 2,  // Debits and Credits differ
};

// The customers of that branch on that side of their balance, with the branch bound.
core::Condition CustomerPickCondition(std::int32_t branch, CustomerPick mode);

class TCustSelect : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "CustSelect";
    enum Msg : std::int32_t { kNoDebtors = 1, kNoCreditors = 2 };

    TCustSelect();

    // What to offer; set before the picker is shown. A branch of 0 means the session's.
    void SetParams(std::int32_t branch, CustomerPick mode);
    void OpenData();
    // Takes the current row's number and closes with 1; nothing on an empty list.
    void Choose();

    // ---- result: the chosen customer's number; 0 when the picker closed without one ----
    std::int64_t SelectedCustomer = 0;

    core::DataSetSlot& db1;
    core::DbGrid& dbgCustomers;
    ui::Button& btnOk;
    ui::Button& btnCancel;
    library::Tr58MsgHolder& Fx;

  private:
    void updateButtons();

    std::int32_t branch_ = 0;
    CustomerPick mode_ = CustomerPick::Debtors;
};

// Shows the session's customer picker modally on the customers of branch (0: the session's)
// in that mode; done receives it and the modal result (1 a customer was chosen, 2 none)
// before it is freed.
void SelectCustomerByBalance(std::function<void(TCustSelect&, int)> done, std::int32_t branch,
                             CustomerPick mode);

}  // namespace velmora::rental
