#pragma once

// The branches of the rental company: every row in a grid, the current one edited beside it.
// Branch numbers scope the whole system, so 0 (no branch) and below are refused, and a
// branch anything refers to keeps its number and names.

#include "masterdata/ReferenceListForm.h"

namespace velmora::masterdata {

inline constexpr const char* kBranchesListKey = "Branches_List";

class TBranchesList : public TReferenceListForm {
  public:
    static constexpr const char* kFormName = "BranchesList";
    TBranchesList();
};

// Brings the open screen to the front; otherwise shows it when the user may open it.
void ShowBranchesList();

}  // namespace velmora::masterdata
