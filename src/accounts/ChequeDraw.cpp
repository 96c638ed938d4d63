#include "accounts/ChequeDraw.h"

namespace velmora::accounts {

void ChequeDraw_Open(std::int64_t) {}

}  // namespace velmora::accounts
