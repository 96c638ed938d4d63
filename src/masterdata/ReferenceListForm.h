#pragma once

// The shape shared by the branches and the companies screens: a read-only grid of every row
// beside the fields of the current one, Add/Save/Cancel/Delete/Close, two names of which a
// blank one copies the other, a number that is locked while the row is in use, and an
// "Active" flag that may be cleared only when nothing still depends on the row.
//
// The checks that read other rows (a number taken, what deactivating would leave behind)
// and the in-use test of a delete run inside the save or delete transaction
// (core::ReferenceRows), so what they read cannot change before the write.

#include <string>
#include <vector>

#include "core/DbGrid.h"
#include "core/ReferenceData.h"
#include "core/ScreenForm.h"

namespace velmora::masterdata {

// Message numbers shared by both screens' tables.
enum ReferenceListMessage {
    kBadName = 1,      // both names blank
    kInUse = 3,        // delete refused
    kStillNeeded = 4,  // deactivation refused
    kNumberTaken = 5,  // duplicate number
    kNumberNotPositive = 6,
    kRatioOutOfRange = 7,  // companies only
    kNumberInUse = 8,      // the number of a row in use changed
};

// What differs between the twins.
struct ReferenceListSetup {
    const char* formName;
    const char* table;
    const char* keyField;
    const char* captionA;
    const char* captionE;
    const char* numberA;  // the number's caption
    const char* numberE;
    const char* nameA;  // the Arabic name's caption (also the grid's name column)
    const char* nameE;
    bool discountRatio;     // the row has MaxDisc_Ratio (0 to 100)
    bool namesLockedInUse;  // the names are locked with the number while the row is in use
    // Counts what must be gone before the row may be made inactive; one "?", the number.
    const char* stillNeededSql;
    std::vector<library::MsgHolderItemRec> messages;
};

class TReferenceListForm : public core::ScreenForm {
  public:
    explicit TReferenceListForm(const ReferenceListSetup& setup);

    // (Re)reads every row in number order.
    void OpenData();

    core::DataSetSlot& dbC;
    core::DbGrid& grdC;
    core::DbEdit& xNumber;
    core::DbEdit& xName_a;
    core::DbEdit& xName_e;
    core::DbMemo& xAddress;
    core::DbEdit& xContact;
    core::DbEdit& xPhone_1;
    core::DbEdit& xPhone_2;
    core::DbEdit& xPhone_3;
    core::DbEdit& xFax;
    core::DbEdit* xMaxDisc_Ratio;  // companies only
    core::DbCheckBox& xIs_active;
    core::DbMemo& xRemarks;

  private:
    void makeDataSet();
    void beforePost(library::DataSet& ds);
    void checkSave(db::Connection& conn, library::DataSet& ds);
    [[noreturn]] void refuse(int message);
    // Locks the number (and the names where they go with it) of a row in use; a new row is
    // never in use.
    void decideLocks();
    void afterChange(library::DataSet& ds);

    const ReferenceListSetup& setup_;
    core::ReferenceRows rows_;
};

}  // namespace velmora::masterdata
