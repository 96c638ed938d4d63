#pragma once

// Card payments drawn from the card box.

#include <cstdint>

namespace velmora::accounts {

void CreditCardDraw_Open(std::int64_t number);

}  // namespace velmora::accounts
