#pragma once

// The rental contracts of the session's current branch: the door to finding, filtering and
// deleting them (writing and opening them comes with the contract screen). A deleted
// contract stays listed; one with live vouchers is never deleted.

#include <cstdint>
#include <functional>

#include "core/ListScreen.h"
#include "platform/db/connection.h"

namespace velmora::rental {

class TContractList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Contract_List";
    static constexpr const char* kFormName = "ContractList";

    // The screen's messages (holder "Fx").
    enum Message {
        kCannotDelete = 2,
        kSureDelete = 3,  // "@": the contract number
        kGoToCaption = 4,
        kGoToPrompt = 5,
        kNotFound = 6,
    };
    // The sort modes, in the menu's order.
    enum Sort {
        kByNumber = 0,
        kByCustomer = 1,
        kByMakerModel = 2,
        kByOutDate = 3,
        kByInDate = 4,
        kByNumberDesc = 5,
        kByOutDateDesc = 6,
        kByInDateDesc = 7,
    };

    TContractList();

    // Hidden until the exports land: the all-contracts report.
    ui::Button& btnExportToExcel;

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    bool InUse(db::Connection& conn, library::DataSet& row) override;
    // Report 416 of the filter and sort mode in force.
    void PrintList() override;

  private:
    void deleteContract();
    void openContract(std::int64_t contract);
};

// Brings the open list to the front, or shows it when the user may open it; without a
// current branch it does nothing.
void ShowContractList();

// Marks the contract deleted unless it is deleted already or has vouchers that are not
// cancelled; false (and nothing written) then, or when there is no such contract. A
// contract not yet checked in gives its vehicle back, when the vehicle is still rented;
// the customer's totals are recomputed without it.
//
// Duties of the caller: run it inside the operation's write transaction and let failures
// through (db::DbError leaves the transaction to be rolled back). The check and the mark are
// one statement, made after the contract row is locked, so a voucher written by another
// session either is seen or waits for this transaction.
bool SoftDeleteContract(db::Connection& conn, std::int32_t branch, std::int64_t contract);

}  // namespace velmora::rental
