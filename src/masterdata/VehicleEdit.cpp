#include "masterdata/VehicleEdit.h"

namespace velmora::masterdata {

void EditVehicle(std::function<void(TVehicleEdit&, int)>, const std::string&) {}

}  // namespace velmora::masterdata
