#include "accounts/TransDebits.h"

namespace velmora::accounts {

void DebitsAdvice_RunByContract() {}
void DebitsAdvice_RunByCustomer() {}
void DebitsAdvice_Open(std::int64_t) {}

}  // namespace velmora::accounts
