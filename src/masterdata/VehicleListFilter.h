#pragma once

// The vehicles filter: ticked criteria on the cars of every branch, for the vehicles list.

#include <functional>
#include <optional>
#include <string>

#include "core/FilterDialog.h"

namespace velmora::masterdata {

class TVehicleListFilter : public core::TFilterDialog {
  public:
    static constexpr const char* kFormName = "VehicleListFilter";

    // The dialog's messages (holder "Fx"): a ticked criterion left empty, in criterion order.
    enum Message {
        kNoBranch = 1,
        kNoOwner = 2,
        kNoType = 3,
        kNoEngine = 4,
        kNoYear = 5,
        kNoMakerModel = 6,
        kNoStatus = 7,
        kNoCondition = 8,
    };

    TVehicleListFilter();

    ui::ComboBox& cmbBranch;
    ui::ComboBox& cmbOwner;
    ui::ComboBox& cmbType;
    ui::Edit* edtEngine = nullptr;
    ui::Edit* edtYear = nullptr;
    ui::ComboBox* cmbMaker = nullptr;
    ui::ComboBox* cmbModel = nullptr;
    ui::ComboBox& cmbStatus;
    ui::ComboBox& cmbCondition;

  private:
    // A typed whole number for a small-number column; empty, or anything else, is none.
    ui::Edit& addWholeNumber(const std::string& tick, const std::string& captionA,
                             const std::string& captionE, const std::string& column, int message);
    static std::optional<std::int64_t> wholeNumber(const ui::Edit& edit);
    void fillModels();
};

// Shows the vehicles filter modally; done receives it and the modal result (1 OK, 2 Cancel)
// and reads FilterText on 1.
void ShowVehicleListFilter(std::function<void(TVehicleListFilter&, int)> done);

}  // namespace velmora::masterdata
