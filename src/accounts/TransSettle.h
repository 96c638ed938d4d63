#pragma once

// The settlement voucher.

#include <cstdint>

namespace velmora::accounts {

void Settlement_RunByContract();
void Settlement_RunByCustomer();
void Settlement_Open(std::int64_t number);

}  // namespace velmora::accounts
