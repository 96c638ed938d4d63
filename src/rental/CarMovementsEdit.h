#pragma once

// A car of the branch leaving and coming back outside any contract.

#include <cstdint>

#include "core/ScreenForm.h"

namespace velmora::rental {

class TCarMovementsEdit : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Car_Movements_Edit";
    static constexpr const char* kFormName = "CarMovementsEdit";

    TCarMovementsEdit();

    // The movement of the current branch to open (0: a new one); set before OpenData.
    std::int64_t MovementID = 0;
    // Opens db1 on the movement, a new row when the branch has none of that number; an
    // inactive branch is told and nothing opens.
    void OpenData();

    core::DataSetSlot& db1;

  private:
    void build();
    void makeDataSet();
    bool hasRow() const;
    library::DataSet& editing();
    void showRecord();
    void showLabels();
    void pickVehicle();
    void pickDriver();
    void checkIn();

    std::int32_t branch_ = 0;
    bool saving_ = false;
};

// Opens the movement of the current branch with that number (0: a new one), modally.
void EditCarMovement(std::int64_t number);

}  // namespace velmora::rental
