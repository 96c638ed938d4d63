#pragma once

// The customer picker: the active customers of the session's current branch (a caller keeps
// only the number, and numbers are per branch), narrowed on the server by a filter over the
// rows already read. It hands back the customer chosen with what a contract checks of him:
// the name, the largest discount ratio and the age.
//
// No right is needed and no screen key is registered; without a logged-in user the picker
// closes as it opens.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/DbGrid.h"
#include "core/ScreenForm.h"

namespace velmora::masterdata {

// What the filter judges of one customer.
struct CustomerFilterRow {
    std::string name;
    std::optional<std::int64_t> idType;
    std::string idNumber;
};

// The picker's inputs; each one left blank adds no condition.
struct CustomerFilter {
    // The name starts with it; each "*" in it stands for any run of characters. Letters
    // are compared as every text search of the system compares them (FoldText).
    std::string name;
    std::optional<std::int64_t> idType;
    // Taken only when it is a whole number above zero; otherwise ignored.
    std::string idNumber;

    bool Matches(const CustomerFilterRow& row) const;
};

class TCustSelecTUniForm : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "CustSelecTUniForm";

    TCustSelecTUniForm();

    // Reads the customers and fills the identity-card types.
    void OpenData();
    CustomerFilter Inputs() const;
    void ApplyFilter();
    // Fills the results from the current customer and closes with 1; nothing without one.
    void Choose();

    // ---- results ----
    // The chosen customer's number; 0 when the picker closed without a choice.
    std::int64_t SelectedCustID = 0;
    std::string SelectedCustName;
    std::int32_t SelectedMaxDisc_Ratio = 0;
    std::int32_t SelectedAge = 0;

    core::DataSetSlot& db1;
    ui::Edit& edtCust_name;
    ui::ComboBox& xID_Type;
    ui::Edit& edtID_number;
    ui::Button& btnFind;
    ui::Button& btnEmpty;
    core::DbGrid& dbgCustomers;
    ui::Button& btnSelect;
    ui::Button& btnExit;

  private:
    void updateButtons();
};

// Shows the session's customer picker modally; done receives it and the modal result (1 a
// customer was chosen, 2 none) before it is freed.
void SelectActiveCustomer(std::function<void(TCustSelecTUniForm&, int)> done);

}  // namespace velmora::masterdata
