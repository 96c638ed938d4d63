#pragma once

// The customers' sponsors: a grid of every sponsor beside the edits of the current one.
// A sponsor's number is what customers refer to, so it is locked while any customer does
// (decided again at every move) and may never be changed to one another sponsor holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/DbGrid.h"
#include "core/ListItemLabel.h"
#include "core/ReferenceData.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

class TSponsorsEdit : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Sponsors_Edit";
    static constexpr const char* kSql = "Select * From Sponsors Order By Sponsor_id";

    // The screen's messages (holder "Msg").
    enum Message {
        kBadName = 100,
        kDuplicateNumber = 101,
        kNumberNotAboveZero = 102,
        kNumberInUse = 103,
    };

    TSponsorsEdit();

    // The open step: the dataset, the buttons, the current row's lock and type.
    void OpenData();

    core::DataSetSlot& db;
    core::DbGrid& grdSponsors;
    core::DbEdit& edtSponsor_id;
    core::DbEdit& edtSP_Name_a;
    core::DbEdit& edtType_id;
    ui::Button& btntype;
    ui::Label& xTypeName;
    core::DbEdit& edtComputer_id;
    core::DbEdit& edtAddress;
    core::DbEdit& edtPhone;
    core::DbMemo& dbmmoRemarks;

  private:
    void makeDataSet();
    void beforePost(library::DataSet& ds);
    [[noreturn]] void refuse(int message);
    // The buttons, the number's lock and the type's name for the current row.
    void showRecord();
    static const core::ListItemField& typeItem();
    void showTypeName();
    void pickType();

    core::ReferenceRows rows_;
};

// Shows the session's sponsors screen when the user holds "Open" on it.
TSponsorsEdit* ShowSponsorsEdit();

}  // namespace velmora::masterdata
