#pragma once

// A rented contract moved to another vehicle. The change is a row of Change_rent: the
// vehicle given back with its readings, the one taken with its hand-over odometer and fuel,
// and what the change costs (either sign). Saving it is one transaction with the contract
// row locked: the vehicle given back and its kilometres are the contract's as stored then,
// the new vehicle is claimed only while it is available, the old one is freed with its
// arrival reading, the contract takes the new vehicle together with the change row, and the
// totals are recomputed (core/Balances.h). A refusal or a failure leaves nothing behind.
//
// A saved change is shown, never edited again: each change takes the contract's vehicle of
// its day, so the changes of a contract form a chain.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ScreenFrame.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"

namespace velmora::rental {

// The vehicle-change screen's messages (holder "Fx"), by number.
enum ChangeRentMessage {
    kBadChangeArrivalKm = 1,  // the old vehicle back below its hand-over reading
    kBadChangeOutKm = 2,      // the new vehicle's hand-over reading below 1
    // Our own, beyond the screen's table: the contract was closed or deleted meanwhile,
    kChangeContractNotOpen = 3,
    // no vehicle of the branch by that plate was chosen,
    kChangeBadVehicle = 4,
    // the contract already holds it,
    kChangeSameVehicle = 5,
    // it is no longer available (rented elsewhere, in the workshop),
    kChangeVehicleNotAvailable = 6,
    // and a fuel level outside 0 to 100 %.
    kChangeBadFuel = 7,
};

// The table of those messages in both languages.
const std::vector<library::MsgHolderItemRec>& ChangeRentMessages();

// Saves the new change `ds` holds in insert (a row of Change_rent opened through `conn`) on
// that contract, calling `write` to post it inside the transaction: the dataset's PostUnit
// hands both over. The contract's vehicle, its Out_Km, the change's number and Used_km are
// the save's own, whatever the row held. Returns 0 when saved, else the message that
// refuses it, with nothing written. Throws db::DbError when the database fails, and
// std::logic_error for a row that is not a new one.
int SaveChangeRent(library::Tr27AdoConnection& conn, std::int32_t branch, std::int64_t contract,
                   library::DataSet& ds, const std::function<void()>& write);

class TChangeRent : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Change_Rent";
    static constexpr const char* kFormName = "ChangeRent";

    TChangeRent();

    // The contract and the change to show (0: a new change); set before OpenData.
    void SetParams(std::int32_t branch, std::int64_t contract, std::int64_t change);
    void OpenData();

    core::DataSetSlot& db1;

  private:
    void build();
    void makeDataSet();
    void fillVehicles();
    void showRecord();
    void showLabels();

    std::int32_t branch_ = 0;
    std::int64_t contract_ = 0;
    std::int64_t change_ = 0;
    std::int64_t customer_ = 0;
    core::PlainDataSetSlot vehicles_;
};

// From the main form: a contract of the current branch that is still out, chosen in the
// contract picker, then a new change of its vehicle. Needs a current branch and the right
// to open the screen.
void ChangeRent();

}  // namespace velmora::rental
