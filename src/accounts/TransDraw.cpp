/*
 * Sets up the cash draw screen and opens it modally: the form gets its voucher number before
 * OpenData runs, and the branch argument is ignored.
 */
#include "accounts/TransDraw.h"

#include "core/ScreenFrame.h"

namespace velmora::accounts {

TTransDraw::TTransDraw() : TCashVoucherForm("TransDraw", core::VoucherType::Draw, kScreenKey) {}

void CashDraw_Open(std::int32_t, std::int64_t number) {
    core::OpenModal<TTransDraw>(
        {TTransDraw::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message},
        [number](TTransDraw& form) {
            form.VoucherID = number;
            form.OpenData();
        });
}

}  // namespace velmora::accounts
