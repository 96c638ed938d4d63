#pragma once

// Cash drawn from the branch's cash box.

#include <cstdint>

namespace velmora::accounts {

void CashDraw_Open(std::int32_t branch, std::int64_t number);

}  // namespace velmora::accounts
