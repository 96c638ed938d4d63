#include "accounts/TransDeposit.h"

namespace velmora::accounts {

void CashDeposit_Open(std::int32_t, std::int64_t) {}

}  // namespace velmora::accounts
