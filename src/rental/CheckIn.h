#pragma once

// The check-in screen: one contract of the current branch as the vehicle comes back. The
// arrival date, time, odometer and fuel are typed; the extra days, hours and kilometres and
// their costs follow at once, and the totals shown are the stored ones moved by what the
// unsaved row changes. Saving stores the arrival figures (and a payment taken at check-in)
// through SaveCheckIn; closing finishes the contract through CloseContract. Neither is
// computed or written here: the screen shows, asks and hands over.
//
// Viewing never writes: a closed or deleted contract is shown as stored, and an open one
// only takes the arrival defaults into its unsaved row.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/ScreenFrame.h"
#include "platform/db/money.h"
#include "rental/CheckInSave.h"

namespace velmora::rental {

class TCheckIN : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Check_in";
    static constexpr const char* kFormName = "CheckIN";

    TCheckIN();

    // The contract of the current branch to show; set before OpenData.
    void SetContract(std::int64_t contract) { contract_ = contract; }
    std::int64_t Contract() const { return contract_; }

    // Opens db1 on the contract and prepares the panel for it.
    void OpenData();

    // Whether the shown contract may still be checked in (neither deleted nor closed).
    bool IsOpen() const;
    // What the contract still owes as shown: stored totals moved by the unsaved row.
    db::Money NetCost() const;

    core::DataSetSlot& db1;

  private:
    void build();
    void makeDataSet();
    void showRecord();
    void showLabels();
    void showTotals();
    void arrivalChanged();
    void arrivalDateChanged(bool hijri);
    void saveUnit(library::DataSet& ds, const std::function<void()>& write);
    void checkIn();
    void collect();
    void refreshRow();
    CheckInContext context() const;
    bool inEdit() const;

    struct Preview {
        db::Money Debits, Credits;
    };
    Preview preview() const;

    std::int64_t contract_ = 0;
    std::int64_t extensionPeriods_ = 0;
    // What the last computation made of the unsaved arrival.
    std::optional<ArrivalFigures> figures_;
    // Set while code writes the row's computed fields, so that their change events do not
    // start another computation.
    bool computing_ = false;
    bool showing_ = false;
};

// From the main form: a contract of the current branch that is still out, chosen in the
// contract picker, then the check-in screen on it. Needs the right to open the screen.
void CheckIN();
// The check-in screen on that contract of the current branch, for callers that know it.
void CheckInContract(std::int64_t contract);

}  // namespace velmora::rental
