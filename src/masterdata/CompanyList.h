#pragma once

// The client companies whose customers the contracts name: the twin of the branches screen.
// A company keeps its number while a customer refers to it, and its discount ratio is a
// percentage.

#include "masterdata/ReferenceListForm.h"

namespace velmora::masterdata {

inline constexpr const char* kCompanyListKey = "Company_List";

class TCompanyList : public TReferenceListForm {
  public:
    static constexpr const char* kFormName = "CompanyList";
    TCompanyList();
};

// Brings the open screen to the front; otherwise shows it when the user may open it.
void ShowCompanyList();

}  // namespace velmora::masterdata
