#include "masterdata/DriversList.h"

namespace velmora::masterdata {

void ShowDriversList() {}

}  // namespace velmora::masterdata
