#pragma once

// The directory import: browse a configured directory's accounts and groups, collect
// accounts and store them as users of a new or an existing group.

namespace velmora::security {

void ShowLDapManager();

}  // namespace velmora::security
