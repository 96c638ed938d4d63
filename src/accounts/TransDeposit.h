#pragma once

// Cash deposited into the branch's cash box.

#include <cstdint>

namespace velmora::accounts {

void CashDeposit_Open(std::int32_t branch, std::int64_t number);

}  // namespace velmora::accounts
