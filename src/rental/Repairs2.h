#pragma once

// The repair history of one vehicle, edited in its grid: newest repairs first, one row per
// maintenance item with its dates, quantity and unit cost. Repairs are numbered per vehicle
// whatever the branch; a new repair's number is drawn when it is saved, inside that
// transaction. Repair costs belong to no balance.

#include <cstdint>
#include <string>

#include "core/DbGrid.h"
#include "core/ScreenFrame.h"
#include "platform/db/money.h"

namespace velmora::rental {

// Quantity by unit cost, exact, ties to even at the fourth decimal.
db::Money RepairTotalCost(db::Money qty, db::Money cost);

// Makes ds, a dataset on Repairs, draw a new repair's number when the repair is saved: the
// largest of its vehicle plus one, under the vehicle's lock, in the saving transaction.
void DrawRepairNumberOnSave(library::DataSet& ds);

class TRepairs2 : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Repairs_2";
    // The message table's numbers.
    enum Msg : std::int32_t {
        kBadVehicle = 1,
        kBadItem = 2,
        kBadQty = 3,
        kBadCost = 4,
        kEndBeforeStart = 5,
    };
    // Column indexes of the grid.
    enum Column { kTransId, kDate, kEndDate, kCode, kDescription, kQty, kCost, kTotalCost };

    TRepairs2();

    // The vehicle whose repairs are shown: message 1 and an abort when it does not exist.
    void SetVehicle(const std::string& plate);
    const std::string& Vehicle() const { return plate_; }
    // Opens the item list and the vehicle's repairs; the label names the vehicle.
    void OpenData();

    core::DataSetSlot& db1;
    ui::Label& VName;
    core::DbGrid& Repairs;
    library::Tr58MsgHolder& Fx;

  private:
    void makeDataSet();
    void refresh();
    void pickDate(const std::string& field);
    void print();

    std::string plate_;
};

// Opener from the maintenance overview: needs a current branch and the right; the history
// of a vehicle that does not exist is not opened.
void ShowVehicleRepairs(const std::string& plate);

}  // namespace velmora::rental
