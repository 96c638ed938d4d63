#include "accounts/TransCredits.h"

#include "core/Balances.h"
#include "core/Criteria.h"
#include "library/KeyAllocator.h"
#include "platform/text/utf8.h"

namespace velmora::accounts {

namespace {

using db::Money;

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    ReceiptRefusal refusal;
};

[[noreturn]] void Refuse(int message, std::int32_t outDate = 0) {
    throw Refused{{message, outDate}};
}

bool Blank(const std::string& text) {
    return text::Trim(text).empty();
}

// The receipt as it is written, or Refused.
core::Voucher Check(db::Connection& c, core::Voucher v) {
    auto contract = c.query(
        "SELECT Cust_id, Out_date, Deleted FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
        {v.Branch_id, v.Contract_id});
    const bool hasContract = v.Contract_id > 0 && !contract.rows.empty();
    const auto& row = hasContract ? contract.rows.front() : std::vector<db::Value>{};
    const std::int32_t outDate =
        hasContract && !row[1].isNull() ? static_cast<std::int32_t>(row[1].asInt()) : 0;
    if (v.Trans_Date < outDate) Refuse(2, outDate);
    if (v.Cust_id <= 0 || c.query("SELECT 1 FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                                  {v.Branch_id, v.Cust_id})
                              .rows.empty()) {
        Refuse(3);
    }
    // A receipt counts only on a live contract, and only for the customer it belongs to.
    if (!hasContract || row[0].isNull() || row[0].asInt() != v.Cust_id ||
        (!row[2].isNull() && row[2].asInt() != 0)) {
        Refuse(4);
    }
    if (v.Credits <= Money{}) Refuse(5);
    // Contract, then customer: the totals' lock order. Each recompute locks its row and reads
    // what others committed, so the balance below is live and stays so until commit.
    core::UpdateContractTotals(c, v.Branch_id, v.Contract_id);
    const auto customer = core::UpdateCustomerTotals(c, v.Branch_id, v.Cust_id);
    if (!customer || v.Credits > customer->Debits - customer->Credits) Refuse(13);
    v.Check_id = text::TrimCopy(v.Check_id);
    if (v.Pay_mode == core::PayMode::Cheque) {
        if (v.Check_id.empty()) Refuse(6);
        if (v.Check_date < outDate) Refuse(7, outDate);
        v.Check_bank = core::NormalizeArabicName(v.Check_bank);
        if (Blank(v.Check_bank)) Refuse(8);
    } else if (v.Pay_mode == core::PayMode::Card) {
        if (v.Card_type < 1) Refuse(9);
        if (v.Check_id.empty() || !core::MaskCardNumber(v.Check_id)) Refuse(10);
        if (v.Check_date < outDate) Refuse(11, outDate);
    }
    return v;
}

}  // namespace

ReceiptSaveResult SaveReceipt(db::Connection& conn, const core::Voucher& receipt, bool english) {
    core::Voucher v = receipt;
    v.Trans_type = core::VoucherType::CollectingSlip;
    try {
        const auto number = library::RunWithNewKey(
            conn, core::VoucherScope(v.Branch_id, v.Trans_type), [&](db::Connection& c) {
                const core::Voucher checked = Check(c, v);
                const auto n = core::WriteReceipt(c, checked);
                RememberRemark(c, checked.Remarks, english);
                return n;
            });
        return {ReceiptSaved{number}, {}};
    } catch (const Refused& r) {
        return {std::nullopt, r.refusal};
    }
}

bool SaveReceiptRemarks(db::Connection& conn, std::int32_t branch, std::int64_t number,
                        const std::string& remarks, bool english) {
    return library::RunWithNewKey(conn, library::KeyScope("LMemo"), [&](db::Connection& c) {
        if (!core::SetVoucherRemarks(c, branch, core::VoucherType::CollectingSlip, number,
                                     remarks)) {
            return false;
        }
        RememberRemark(c, remarks, english);
        return true;
    });
}

void RememberRemark(db::Connection& conn, const std::string& remarks, bool english) {
    constexpr std::size_t kMemoChars = 50;
    std::size_t chars = 0;
    for (unsigned char ch : remarks) chars += (ch & 0xC0) != 0x80;
    if (Blank(remarks) || chars > kMemoChars) return;
    const std::string column = english ? "Name_e" : "Name_a";
    library::RunWithNewKey(conn, library::KeyScope("LMemo"), [&](db::Connection& c) {
        c.execute(
            "INSERT INTO LMemo (Item_id, Name_a, Name_e)"
            " SELECT (SELECT COALESCE(MAX(Item_id), 0) + 1 FROM LMemo),"
            " CAST(? AS VARCHAR(50)), CAST(? AS VARCHAR(50))"
            " WHERE NOT EXISTS (SELECT 1 FROM LMemo WHERE " +
                column + " = ?)",
            {remarks, remarks, remarks});
    });
}

}  // namespace velmora::accounts
