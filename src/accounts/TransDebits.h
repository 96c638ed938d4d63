#pragma once

// The debit advice: money paid back to a customer.

#include <cstdint>

namespace velmora::accounts {

void DebitsAdvice_RunByContract();
void DebitsAdvice_RunByCustomer();
void DebitsAdvice_Open(std::int64_t number);

}  // namespace velmora::accounts
