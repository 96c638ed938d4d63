#pragma once

// One group's name and its six administration rights.

#include <cstdint>
#include <functional>

namespace velmora::security {

// Opens group `groupId` (0: a new group) modally when the user may open the form. done, when
// given, gets the closing result (1 after Save, 2 otherwise) and the saved group's User_id.
void ShowGroupDetails(std::int32_t groupId,
                      std::function<void(int modalResult, std::int32_t groupId)> done = {});

}  // namespace velmora::security
