#pragma once

// Cheques drawn from the cheque box.

#include <cstdint>

namespace velmora::accounts {

void ChequeDraw_Open(std::int64_t number);

}  // namespace velmora::accounts
