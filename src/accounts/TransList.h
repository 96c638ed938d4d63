#pragma once

// The list of the branch's vouchers.

namespace velmora::accounts {

void ShowTransList();

}  // namespace velmora::accounts
