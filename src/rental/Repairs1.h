#pragma once

// The maintenance overview: every vehicle of one branch with what its repairs cost, one row
// per vehicle and repair date, a vehicle without repairs as one row without cost or date.
// From a row the repair history of its vehicle opens. Read only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/DbGrid.h"
#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::rental {

// The cost of the branch's repairs by vehicle and repair date (none for a repair without
// one): each line's quantity times its unit cost, exact to four places, added up.
using RepairCosts = std::map<std::pair<std::string, std::optional<std::int32_t>>, db::Money>;
RepairCosts BranchRepairCosts(db::Connection& conn, std::int32_t branch);

class TRepairs1 : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "Repairs1";
    static constexpr const char* kScreenKey = "Repairs_1";
    enum Msg : std::int32_t { kNoVehicles = 1 };

    TRepairs1();

    void SetBranch(std::int32_t branch) { branch_ = branch; }
    // Reads the list again; a branch without vehicles says so and aborts.
    void OpenData();
    // The history of the current row's vehicle; nothing on an empty list.
    void OpenHistory();

    // What a row opens; the history screen unless a caller puts another in its place.
    std::function<void(const std::string& plate)> ShowHistory;

    core::DataSetSlot& db1;
    core::DbGrid& DBGrid1;
    ui::Button& btnOk;
    ui::Button& btnRefresh;
    ui::Button& btnCancel;
    library::Tr58MsgHolder& Fx;

  private:
    void makeDataSet();

    std::int32_t branch_ = 0;
    RepairCosts costs_;
};

// The maintenance overview of the current branch's vehicles.
void ShowRepairs();

}  // namespace velmora::rental
