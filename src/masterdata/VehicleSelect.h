#pragma once

// The vehicle picker: every car of every branch, in any status (the caller decides whether
// it may take it), narrowed on the server by a filter over the rows already read. It hands
// back what a contract or a car movement needs of the car chosen, so that the caller reads
// nothing again: the plate, a display text, the kilometre reading and the eight rent rates.
//
// A car whose model is not one of its maker's is not offered. No right is needed and no
// screen key is registered; without a logged-in user the picker closes as it opens.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/DbGrid.h"
#include "core/RateSet.h"
#include "core/ScreenForm.h"

namespace velmora::masterdata {

// What the filter judges of one car.
struct VehicleFilterRow {
    std::string plate;
    std::optional<std::int64_t> owner, type, engine, year, maker, model, status, condition;
};

// The picker's inputs; each one left blank adds no condition, and a car must meet all the
// others. An empty value of a car never equals a chosen one.
struct VehicleFilter {
    std::string plateNumber;   // the plate starts with it ...
    std::string plateLetters;  // ... and holds these after it
    std::optional<std::int64_t> owner, type, engine, year, maker, model, status, condition;

    bool Matches(const VehicleFilterRow& row) const;
};

class TVehicle_SelecTUniForm : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "Vehicle_SelecTUniForm";
    enum Msg : std::int32_t { kNoRecords = 1 };

    TVehicle_SelecTUniForm();

    // Reads the cars and fills the combos; says so when there is no car at all.
    void OpenData();
    // The filter of the inputs as they stand, then the rows it lets through.
    VehicleFilter Inputs() const;
    void ApplyFilter();
    // Fills the results from the current car and closes with 1; nothing without one.
    void Choose();

    // ---- results, filled by Choose ----
    std::string SelectedVehicleID;
    std::string SelectedVehicleText;
    core::RateSet Rates;
    std::int32_t Current_Km = 0;

    core::DataSetSlot& db1;
    ui::Edit& edtPlateNo;
    ui::Edit& edtPlateLetters;
    ui::ComboBox& cmbOwner;
    ui::ComboBox& cmbVechilesTypes;
    ui::Edit& edtEngine;
    ui::Edit& edtYear;
    ui::ComboBox& cmbMaker;
    ui::ComboBox& cmbModel;
    ui::ComboBox& cmbStatus;
    ui::ComboBox& cmbCondition;
    ui::Button& btnFind;
    core::DbGrid& dbgVehicles;
    ui::Button& btnOk;
    ui::Button& btnCancel;
    library::Tr58MsgHolder& Fx;

  private:
    void fillModels();
    void updateButtons();
};

// Shows the session's vehicle picker modally; done receives it and the modal result (1 a
// car was chosen, 2 none) before it is freed. A caller ignores an empty SelectedVehicleID.
void SelectVehicle(std::function<void(TVehicle_SelecTUniForm&, int)> done);

}  // namespace velmora::masterdata
