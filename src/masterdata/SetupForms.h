#pragma once

// The look-up lists the other screens offer in their pickers (colours, fuel types,
// maintenance items, identity types, jobs, credit cards, remarks, adjustment items and
// nationalities), one tab each: a grid edited in place with Save, Cancel, Add and Delete.
// A new entry's number is drawn when it is saved and a deleted number is never handed out
// again; an entry that any row refers to is not deleted.

#include <array>
#include <string>
#include <vector>

#include "core/DbGrid.h"
#include "core/ReferenceData.h"
#include "core/ScreenForm.h"
#include "platform/ui/component.h"

namespace velmora::masterdata {

class TSetupForms : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Setup_Forms";
    static constexpr const char* kFormName = "SetupForms";
    enum Message { kNoName = 1, kInUse = 2 };

    // One tab: its dataset, table and the name its queries are logged under.
    struct List {
        const char* dataSet;
        const char* table;
        const char* queryName;
        const char* captionA;
        const char* captionE;
    };
    static const std::array<List, 9> kLists;

    TSetupForms();

    // Opens every list (the form's creation does it once).
    void OpenLists();
    core::DataSetSlot& DataSetOf(std::size_t list) { return *slots_[list]; }
    core::DbGrid& GridOf(std::size_t list) { return *grids_[list]; }

  private:
    void makeDataSet(std::size_t list);

    ui::PageControl& pages_;
    std::vector<core::DataSetSlot*> slots_;
    std::vector<core::DbGrid*> grids_;
    std::vector<core::ReferenceRows> rows_;
};

// Shows the session's look-up lists when the user holds "Open" on them; otherwise nothing.
TSetupForms* ShowSetupForms();

}  // namespace velmora::masterdata
