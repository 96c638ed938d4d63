#pragma once

// The drivers of the session's current branch: the door to adding, changing, finding,
// filtering and deleting them. A driver that contracts name is never deleted.

#include <functional>

#include "core/ListScreen.h"

namespace velmora::masterdata {

class TDriversList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Drivers_List";
    static constexpr const char* kFormName = "DriversList";

    // The screen's messages (holder "Fx").
    enum Message {
        kInUse = 1,
        kGoToCaption = 2,
        kGoToPrompt = 3,
        kNotFound = 4,
    };
    // The sort modes, in the menu's order.
    enum Sort { kByNumber = 0, kByName = 1 };

    TDriversList();

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    bool InUse(db::Connection& conn, library::DataSet& row) override;
};

// Brings the open list to the front, or shows it when a branch is chosen and the user may
// open it; a user without that right gets nothing, not even a message.
void ShowDriversList();

}  // namespace velmora::masterdata
