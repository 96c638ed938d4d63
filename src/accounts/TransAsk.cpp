#include "accounts/TransAsk.h"

namespace velmora::accounts {

void ShowTransAsk(std::function<void(int, std::int64_t)>) {}

}  // namespace velmora::accounts
