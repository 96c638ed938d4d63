#pragma once

// Card payments drawn from the card box: the twin of the cheque draw.

#include <cstdint>

#include "accounts/ChequeDraw.h"

namespace velmora::accounts {

class TCreditcardDraw : public TBoxDraw {
  public:
    static constexpr const char* kScreenKey = "CreditCard_Draw";
    TCreditcardDraw();
};

// As ChequeDraw_Open, with the right "Open" on "CreditCard_Draw".
void CreditCardDraw_Open(std::int64_t number);

}  // namespace velmora::accounts
