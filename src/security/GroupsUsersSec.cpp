#include "security/GroupsUsersSec.h"

namespace velmora::security {

void ShowGroupsUsersSec() {}

}  // namespace velmora::security
