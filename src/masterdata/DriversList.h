#pragma once

// The drivers list of the session's branch and its filter.

namespace velmora::masterdata {

void ShowDriversList();

}  // namespace velmora::masterdata
