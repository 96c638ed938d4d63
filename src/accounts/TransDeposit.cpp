/*
 * Binds the shared cash voucher form to the Deposit type and opens it modally, setting the voucher
 * number before OpenData runs, which loads by it.
 */
#include "accounts/TransDeposit.h"

#include "core/ScreenFrame.h"

namespace velmora::accounts {

TTransDeposit::TTransDeposit()
    : TCashVoucherForm("TransDeposit", core::VoucherType::Deposit, kScreenKey) {}

void CashDeposit_Open(std::int32_t, std::int64_t number) {
    core::OpenModal<TTransDeposit>(
        {TTransDeposit::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message},
        [number](TTransDeposit& form) {
            form.VoucherID = number;
            form.OpenData();
        });
}

}  // namespace velmora::accounts
