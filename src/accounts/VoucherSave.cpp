/*
 * Checks a voucher against its contract and customer, and stores remarks for reuse. Both functions
 * work on the connection passed in, so they join the caller's transaction.
 */
#include "accounts/VoucherSave.h"

#include <vector>

#include "platform/text/utf8.h"

namespace velmora::accounts {

// The contract is read first because the date test needs Out_date, yet it is refused last. Without
// a contract the date limit is 0, and the refusal falls to 3 or 4.
VoucherContract CheckContractVoucher(db::Connection& c, const core::Voucher& v) {
    auto contract = c.query(
        "SELECT Cust_id, Out_date, Deleted FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
        {v.Branch_id, v.Contract_id});
    const bool hasContract = v.Contract_id > 0 && !contract.rows.empty();
    const auto& row = hasContract ? contract.rows.front() : std::vector<db::Value>{};
    const std::int32_t outDate =
        hasContract && !row[1].isNull() ? static_cast<std::int32_t>(row[1].asInt()) : 0;
    // With a hand-over on 20240310, a voucher dated 20240309 is refused and one of the same day
    // passes.
    if (v.Trans_Date < outDate) RefuseVoucher(2, outDate);
    if (v.Cust_id <= 0 || c.query("SELECT 1 FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                                  {v.Branch_id, v.Cust_id})
                              .rows.empty()) {
        RefuseVoucher(3);
    }
    // A voucher counts only on a live contract, and only for the customer it belongs to.
    if (!hasContract || row[0].isNull() || row[0].asInt() != v.Cust_id ||
        (!row[2].isNull() && row[2].asInt() != 0)) {
        RefuseVoucher(4);
    }
    return {outDate};
}

void RememberListText(db::Connection& conn, std::string_view table, const std::string& text,
                      bool english) {
    constexpr std::size_t kListChars = 50;
    // Counts characters, not bytes, to match VARCHAR(50).
    if (text::Trim(text).empty() || text::CodePointCount(text) > kListChars) return;
    const std::string name(table);
    const std::string column = english ? "Name_e" : "Name_a";
    library::RunWithNewKey(conn, library::KeyScope(name), [&](db::Connection& c) {
        // The text fills both name columns, but only the session language's column is searched for
        // a duplicate. An empty table starts at Item_id 1.
        c.execute("INSERT INTO " + name +
                      " (Item_id, Name_a, Name_e)"
                      " SELECT (SELECT COALESCE(MAX(Item_id), 0) + 1 FROM " +
                      name +
                      "),"
                      " CAST(? AS VARCHAR(50)), CAST(? AS VARCHAR(50))"
                      " WHERE NOT EXISTS (SELECT 1 FROM " +
                      name + " WHERE " + column + " = ?)",
                  {text, text, text});
    });
}

}  // namespace velmora::accounts
