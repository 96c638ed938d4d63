#include "accounts/CashBook.h"

namespace velmora::accounts {

void ShowCashBook() {}

}  // namespace velmora::accounts
