#pragma once

// The vouchers of the session's current branch, of every type, newest first: the place to
// find, open and cancel any voucher and to start a new one. Cancelled vouchers stay listed.

#include <cstdint>

#include "core/ListScreen.h"
#include "platform/db/connection.h"

namespace velmora::accounts {

class TTransList : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "Trans_List";
    static constexpr const char* kFormName = "TransList";

    // The screen's messages (holder "Fx").
    enum Message {
        kAlreadyCancelled = 2,
        kSureCancel = 3,  // "@": the type as the grid shows it, "$": the number
        kNotFound = 4,
        kClosedContract = 5,  // the contract holding the payment is checked in
    };
    // The items of the Add menu, in its order.
    enum AddItem {
        kAddCredits = 0,
        kAddDebits = 1,
        kAddSettlement = 2,
        kAddDeposit = 3,
        kAddDraw = 4,
    };

    TTransList();

    ui::MenuButton& btnAddMenu;
    // The current row's contract and remarks, under the grid.
    ui::Label& lblContract;
    ui::Label& lblRemarks;

    // Goes to the voucher among the rows shown; says so in a message box when it is not
    // there (the list stays where it was).
    bool GoToVoucher(int type, std::int64_t number);
    // Cancels the current row's voucher, after asking.
    void CancelCurrent();

  protected:
    void AddRecord() override {}
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int modalResult, const core::Condition&)> done) override;
    // Cancelling never removes a row: nothing is ever in the way.
    bool InUse(db::Connection&, library::DataSet&) override { return false; }
    void RowChanged() override;

  private:
    void addChosen();
};

// Shows the list modally, when the user may open it and a branch is chosen.
void ShowTransList();

}  // namespace velmora::accounts
