#pragma once

// Asks for a voucher by its type and number.

#include <cstdint>
#include <functional>

namespace velmora::accounts {

// onOk gets the chosen voucher type and the typed number (0 when not a number).
void ShowTransAsk(std::function<void(int type, std::int64_t number)> onOk);

}  // namespace velmora::accounts
