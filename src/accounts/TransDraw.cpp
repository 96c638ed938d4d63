#include "accounts/TransDraw.h"

namespace velmora::accounts {

void CashDraw_Open(std::int32_t, std::int64_t) {}

}  // namespace velmora::accounts
