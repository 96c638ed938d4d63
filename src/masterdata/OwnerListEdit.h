#pragma once

// The vehicles' owners: a grid of every owner beside the edits of the current one. An
// owner's number and name are locked while a vehicle refers to it (decided again at every
// move); one identity document (type and number) belongs to one owner only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/DbGrid.h"
#include "core/ListItemLabel.h"
#include "core/ReferenceData.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

class TOwnerList : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "OwnerList_Edit";
    // Ordered: without it the server engine hands back an updated row last, and the grid
    // would reorder itself after every save.
    static constexpr const char* kSql = "Select * From Owners Order By Owner_id";

    // The screen's messages (holder "Fx"; holder "Msg" holds kMsgBadName).
    enum Message {
        kBadName = 1,
        kNoIdType = 2,
        kBadIdNumber = 3,
        kInUse = 5,
        kDuplicateId = 6,
        kDuplicateNumber = 7,
        kNumberNotAboveZero = 8,
        kNumberInUse = 9,
        kMsgBadName = 100,
    };

    TOwnerList();

    // The open step: the dataset, the buttons, the current row's lock and type.
    void OpenData();

    core::DataSetSlot& db;
    core::DbGrid& grdOwners;
    ui::Panel& P1;
    core::DbEdit& xOwner_id;
    core::DbEdit& xName_a;
    core::DbEdit& xID_type;
    ui::Button& btntype;
    ui::Label& xTypeName;
    core::DbEdit& xID_number;
    core::DbEdit& xID_source;
    core::DbEdit& btnID_date_;
    ui::Button& btnID_date;
    core::DbEdit& btnID_dateH_;
    ui::Button& btnID_dateH;
    core::DbEdit& xPhone;
    ui::CheckBox& xIs_active;
    core::DbMemo& xRemarks;

  private:
    void makeDataSet();
    void beforePost(library::DataSet& ds);
    void checkSave(db::Connection& conn, library::DataSet& ds);
    [[noreturn]] void refuse(int message);
    // The buttons, the lock of number and name, the type's name and the active mark.
    void showRecord();
    static const core::ListItemField& typeItem();
    void showTypeName();
    void pickType();

    core::ReferenceRows rows_;
};

// Shows the session's owners screen when the user holds "Open" on it.
TOwnerList* ShowOwnerList();

}  // namespace velmora::masterdata
