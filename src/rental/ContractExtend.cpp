#include "rental/ContractExtend.h"

namespace velmora::rental {

void ExtendRent() {}

}  // namespace velmora::rental
