#include "accounts/TransList.h"

namespace velmora::accounts {

void ShowTransList() {}

}  // namespace velmora::accounts
