#include "masterdata/VehicleList.h"

namespace velmora::masterdata {

void ShowVehicleList() {}

}  // namespace velmora::masterdata
