#include "accounts/TransSettle.h"

namespace velmora::accounts {

void Settlement_RunByContract() {}
void Settlement_RunByCustomer() {}
void Settlement_Open(std::int64_t) {}

}  // namespace velmora::accounts
