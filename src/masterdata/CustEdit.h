#pragma once

// The customer form: one customer of the session's current branch, its identity card,
// driving licence, nationality, job, company, sponsor, contact data and credit limit, each
// date with its Hijri twin.

#include <cstdint>
#include <functional>

#include "core/ScreenForm.h"

namespace velmora::masterdata {

class TCustEdit : public core::ScreenForm {
  public:
    TCustEdit();

    // The customer asked for when the form opened (0: a new one); the shown customer's
    // number once the form is closed with Close.
    std::int64_t ResultCustID = 0;
};

// Opens the session's customer form on a customer of the current branch (0: a new one),
// modally; done, when given, receives the form and its modal result (1 Close, 2 Cancel)
// before the form is freed. The caller checks its rights first.
void EditCustomer(std::function<void(TCustEdit&, int)> done, std::int64_t custId);

}  // namespace velmora::masterdata
