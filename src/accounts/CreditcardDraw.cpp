#include "accounts/CreditcardDraw.h"

namespace velmora::accounts {

void CreditCardDraw_Open(std::int64_t) {}

}  // namespace velmora::accounts
