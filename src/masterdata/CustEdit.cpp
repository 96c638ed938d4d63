#include "masterdata/CustEdit.h"

namespace velmora::masterdata {

TCustEdit::TCustEdit() : core::ScreenForm("CustEdit") {}

void EditCustomer(std::function<void(TCustEdit&, int)>, std::int64_t) {}

}  // namespace velmora::masterdata
