#pragma once

// The rental contract screen: who rents which vehicle, from when, for how long and at what
// price, with the down payment. What the user types is shown worked out as he types (the
// planned return, the rate of the customer type, each discount's percentage and amount);
// the save itself, its checks, numbers, vehicle claim, voucher and totals, is SaveContract's
// (rental/ContractSave.h), one transaction that the screen only hands the row to.
//
// Showing a contract never writes it. A contract with live vouchers keeps its parties,
// vehicle and money closed; a checked-in one is read-only; a deleted one is shown but
// refused on save.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ListImage.h"
#include "core/RateSet.h"
#include "core/ScreenFrame.h"

namespace velmora::rental {

class TContractEdit : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Contract_Edit";

    TContractEdit();

    // Handed over by the opener: the contract of the current branch to show, 0 for a new one.
    std::int64_t ContractID = 0;
    // True once a save has written the contract, so that a list can show it again.
    bool Saved = false;

    // The open step: the contract ContractID names, or a new one.
    void OpenData();

    core::DataSetSlot& db1;

    // The rates of the contract's vehicle, as the picker or the vehicle's row gave them.
    const core::RateSet& Rates() const { return rates_; }

  private:
    void build();
    void makeDataSet();
    void openGrids();
    // After every open, scroll, post and cancel: buttons, locks, labels, grids.
    void showRecord();
    // Prints report 405, 428 or 424 of the current contract when it may be printed.
    void print(int report);
    void showNames();
    void showPeriodCaption();
    void showCustomerType();
    void lockIfVouchers();

    // What the user's changes bring along.
    void outDateChanged(bool hijri);
    void derivePlannedReturn();
    void applyVehicleRate();
    void totalChanged();
    void discountChanged(const char* percent, const char* amount, bool percentChanged);
    static void coupleDiscount(library::DataSet& d, db::Money base, const char* percent,
                               const char* amount, bool percentChanged);

    void pickCustomer();
    void newCustomer();
    void takeCustomer(std::int64_t customer);
    void applyCompanyDiscount(std::int64_t customer);
    void pickVehicle();
    void showVehicleLastContract(bool copyRemarks);
    void pickDriver(const char* field, const char* label);
    void chooseCustomerType();

    // The photo slots 1..3 (Photo_1 .. Photo_3).
    void showPhoto(int slot);
    void uploadPhoto(int slot, const std::string& fileName, const std::string& data,
                     core::PictureSource source);
    void clearPhoto(int slot);

    void saveUnit(library::DataSet& ds, const std::function<void()>& write);
    void showSaved();
    // Puts the row into edit for a change the code makes on the user's behalf.
    library::DataSet& editing();
    bool hasRow() const;
    template <class T>
    T& part(const char* name);

    core::RateSet rates_;
    // Set while the code writes fields that its own change events would answer: the new
    // row's defaults, a date's twin, the discount coupling.
    bool quiet_ = false;
    bool coupling_ = false;
    bool justSaved_ = false;
    core::PlainDataSetSlot rateTypes_, rentTypes_, branches_;
};

// Opens the session's contract screen modally on a contract of the current branch (0 starts
// a new one) after its checks: a current branch, the right to open the screen, an active
// branch. done, when given, receives the form and its modal result before it is freed.
void EditContract(std::int64_t contract, std::function<void(TContractEdit&, int)> done = {});

}  // namespace velmora::rental
