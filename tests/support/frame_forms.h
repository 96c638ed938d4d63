#pragma once

// A small edit screen built on the screen frame as every data screen is: dataset db, edits
// bound by their hints, buttons named after the dataset, a look-up combo and a combo filled
// from SQL. The frame's tests drive it headlessly; the browser tests show it in Chromium.

#include <string>

#include "core/ScreenFrame.h"
#include "platform/db/connection.h"

namespace velmora::test {

// Frame_Kinds (a look-up list) and Frame_Items (the screen's table, numbers above 0) with
// three rows each.
void CreateFrameDemoTables(db::Connection& conn);
// The three rows of Frame_Items, into an empty table.
void CreateFrameDemoRows(db::Connection& conn);

class TFrameDemo : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Frame_Demo";
    static constexpr const char* kSql =
        "SELECT Item_id, Name_a, Name_e, Start_date, Kind_id FROM Frame_Items ORDER BY Item_id";

    TFrameDemo();

    // The screen's open step: the dataset, the look-up list, the buttons.
    void OpenData(const std::string& sql = kSql);

    core::DataSetSlot& db;
    core::PlainDataSetSlot kinds;
    core::DbEdit& ItemId;
    core::DbEdit& NameE;
    core::DbEdit& NameA;
    core::DbEdit& StartDate;
    core::DbLookupCombo& Kind;
    ui::Edit& FindText;
    ui::ComboBox& Found;
    ui::Grid& Items;

  private:
    void makeDataSet();
    void showRows();
};

// The list opener of the demo screen: branch and right as the frame's openers check them.
TFrameDemo* ShowFrameDemo(core::OpenerCheck branch = core::OpenerCheck::Message,
                          core::OpenerCheck right = core::OpenerCheck::Message);

}  // namespace velmora::test
