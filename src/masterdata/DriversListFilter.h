#pragma once

// The drivers filter: ticked criteria on the drivers the list shows (the list adds its
// branch).

#include <functional>
#include <string>

#include "core/FilterDialog.h"

namespace velmora::masterdata {

class TDriversListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "DriversListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, by its tick.
    enum Message {
        kNoNumber = 1,
        kNoName = 2,
        kNoNationality = 3,
        kNoIdCard = 6,
        kNoMobile = 7,
        kNoPhone = 8,
    };

    TDriversListFilter();

    ui::Edit& edtDriverNo;
    ui::Edit& edtName;
    ui::ComboBox& cmbNational;
    ui::ComboBox* cmbIDType = nullptr;
    ui::Edit* edtIDNumber = nullptr;
    ui::Edit& edtMobile;
    ui::Edit& edtPhone;

  private:
    std::string idNumber() const;
};

// Shows the drivers filter modally; done receives it and the modal result (1 OK, 2 Cancel)
// and reads FilterText on 1.
void ShowDriversListFilter(std::function<void(TDriversListFilter&, int)> done);

}  // namespace velmora::masterdata
