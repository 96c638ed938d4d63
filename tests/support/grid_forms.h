#pragma once

// A small screen whose rows are edited in a grid bound to its dataset: a look-up column, a
// calculated column (quantity by cost), a column with a pick key and a number locked on rows
// in use. The grid's tests drive it headlessly; the browser tests show it in Chromium.

#include <set>
#include <string>

#include "core/DbGrid.h"
#include "core/ScreenFrame.h"
#include "platform/db/connection.h"

namespace velmora::test {

// Grid_Lines (numbers above 0) with three rows; the look-up list is Frame_Kinds, which
// CreateFrameDemoTables makes.
void CreateGridDemoTables(db::Connection& conn);
void CreateGridDemoRows(db::Connection& conn);

class TGridDemo : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Grid_Demo";
    static constexpr const char* kSql =
        "SELECT Line_id, Name_e, Kind_id, Qty, Cost, Line_date FROM Grid_Lines ORDER BY Line_id";
    // Column indexes of the grid.
    enum Column { kLineId, kName, kKind, kQty, kCost, kTotal, kDate };

    TGridDemo();
    void OpenData();

    core::DataSetSlot& db;
    core::DbGrid& Lines;
    // Numbers held by other tables: their number is locked.
    std::set<long long> InUse = {2};
    // How often the calculated column was asked for.
    int Calculations = 0;
    // The record number the pick key found the dataset on (0: not yet).
    int PickedOn = 0;

  private:
    void lockNumber();
};

TGridDemo* ShowGridDemo();

}  // namespace velmora::test
