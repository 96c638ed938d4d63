#pragma once

// The daily cash book of the current branch.

namespace velmora::accounts {

void ShowCashBook();

}  // namespace velmora::accounts
