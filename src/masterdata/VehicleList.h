#pragma once

// The vehicles list of every branch and its filter.

namespace velmora::masterdata {

void ShowVehicleList();

}  // namespace velmora::masterdata
