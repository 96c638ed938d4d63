/*
 * Binds the shared box-draw screen to the CreditCardDraw voucher type and opens it modally. The
 * number is handed over before OpenData runs, and 0 starts a new draw.
 */
#include "accounts/CreditcardDraw.h"

#include "core/ScreenFrame.h"

namespace velmora::accounts {

TCreditcardDraw::TCreditcardDraw()
    : TBoxDraw(core::VoucherType::CreditCardDraw, "CreditcardDraw", kScreenKey) {}

void CreditCardDraw_Open(std::int64_t number) {
    core::OpenModal<TCreditcardDraw>(
        {TCreditcardDraw::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Silent},
        [number](TCreditcardDraw& form) {
            form.VoucherID = number;
            form.OpenData();
        });
}

}  // namespace velmora::accounts
