#pragma once

// The car movements of the session's current branch: the door to adding, changing, finding,
// filtering, printing and deleting them. Whatever the filter, only the branch's movements
// show. Deleting a movement still open gives its car back.

#include <cstdint>
#include <functional>

#include "core/ListScreen.h"
#include "platform/db/connection.h"

namespace velmora::rental {

class TCarMovementsList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Car_Movements_List";
    static constexpr const char* kFormName = "CarMovementsList";

    // The screen's messages (holder "Fx").
    enum Message {
        kGoToCaption = 4,
        kGoToPrompt = 5,
        kNotFound = 6,
    };
    // The sort modes, in the menu's order.
    enum Sort {
        kByNumber = 0,
        kByDriver = 1,
        kByMakerModel = 2,
        kByOutDate = 3,
        kByInDate = 4,
        kByNumberDesc = 5,
        kByOutDateDesc = 6,
        kByInDateDesc = 7,
    };

    TCarMovementsList();

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    // Nothing refers to a movement.
    bool InUse(db::Connection& conn, library::DataSet& row) override;
    // The movements shown, in the order shown.
    void PrintList() override;

  private:
    void deleteMovement();
};

// Brings the open list to the front, or shows it when a branch is chosen and the user may
// open it; a user without that right gets nothing, not even a message.
void ShowCarMovementsList();

// Deletes the branch's movement of that number; false (and nothing written) when there is
// none. A movement not yet checked in gives its car back when the car is still out on it; a
// car whose state something else has changed since is left as it is.
//
// Duties of the caller: run it inside the operation's write transaction and let failures
// through (db::DbError leaves the transaction to be rolled back).
bool DeleteCarMovement(db::Connection& conn, std::int32_t branch, std::int64_t number);

}  // namespace velmora::rental
