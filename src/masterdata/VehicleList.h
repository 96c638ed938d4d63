#pragma once

// The cars of every branch: the door to adding, changing, finding, filtering, printing and
// deleting them. A car that contracts or repairs name is never deleted. The list reads its
// rows again only on Refresh, Filter or Sort, not when an editor closes.

#include <functional>

#include "core/ListScreen.h"

namespace velmora::masterdata {

class TVehicleList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Vehicle_List";
    static constexpr const char* kFormName = "VehicleList";

    // The screen's messages (holder "Fx").
    enum Message {
        kInUse = 1,
        kGoToCaption = 2,
        kGoToPrompt = 3,
        kNotFound = 4,
    };
    // The sort modes, in the menu's order (the printout's orders too).
    enum Sort { kByPlate = 0, kByMakerModel = 1, kByYear = 2, kByBranch = 3 };

    TVehicleList();

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    bool InUse(db::Connection& conn, library::DataSet& row) override;
    // The vehicles list printout in the sort mode and with the filter in force.
    void PrintList() override;
};

// Brings the open list to the front, or shows it modally when the user may open it. No
// current branch is needed: the list covers every branch.
void ShowVehicleList();

}  // namespace velmora::masterdata
