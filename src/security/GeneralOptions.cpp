#include "security/GeneralOptions.h"

namespace velmora::security {

void ShowGeneralOptions() {}

}  // namespace velmora::security
