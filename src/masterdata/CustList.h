#pragma once

// The customers of the session's current branch: the door to adding, changing, finding,
// filtering and deleting them. A customer that contracts or vouchers name is never deleted.

#include <cstdint>
#include <functional>

#include "core/ListScreen.h"

namespace velmora::masterdata {

class TCustList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Cust_List";
    static constexpr const char* kFormName = "CustList";

    // The screen's messages (holder "Fx").
    enum Message {
        kInUse = 1,
        kGoToCaption = 2,
        kGoToPrompt = 3,
        kNotFound = 4,
        kBranchFirst = 5,  // kept for the table's sake; the branch check has its own
    };
    // The sort modes, in the menu's order.
    enum Sort { kByNumber = 0, kByName = 1 };

    TCustList();

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    bool InUse(db::Connection& conn, library::DataSet& row) override;
};

// Brings the open list to the front, or shows it when a branch is chosen and the user may
// open it.
void ShowCustList();

}  // namespace velmora::masterdata
