#pragma once

// The administration of groups and users: the tree of groups with their users, from which
// every change of a user, a group or their rights starts.

namespace velmora::security {

// Shows the session's groups-and-users screen when the user may open it.
void ShowGroupsUsersSec();

}  // namespace velmora::security
