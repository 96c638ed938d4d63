#pragma once

// The customers filter: ticked criteria on the customers of the session's current branch,
// for the customers list and the customers report.

#include <functional>
#include <string>

#include "core/FilterDialog.h"

namespace velmora::masterdata {

class TCustListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "CustListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, in criterion order.
    enum Message {
        kNoNumber = 1,
        kNoName = 2,
        kNoNationality = 3,
        kNoSponsor = 4,
        kNoJob = 5,
        kNoIdCard = 6,
        kNoMobile = 7,
        kNoPhone = 8,
        kAll = 9,
    };

    TCustListFilter();

    ui::Edit& edtCustNo;
    ui::Edit& edtName;
    ui::ComboBox& cmbNational;
    ui::ComboBox& cmbSponsor;
    ui::ComboBox& cmbJob;
    ui::ComboBox* cmbIDType = nullptr;
    ui::Edit* edtIDNumber = nullptr;
    ui::Edit& edtMobile;
    ui::Edit& edtPhone;

  private:
    bool typeChosen() const;
    std::string idNumber() const;
};

// Shows the customers filter modally; done receives it and the modal result (1 OK, 2
// Cancel) and reads FilterText on 1.
void ShowCustListFilter(std::function<void(TCustListFilter&, int)> done);

}  // namespace velmora::masterdata
