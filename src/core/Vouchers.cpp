/*
 * Checks, numbers, stores and cancels vouchers, and brings the totals of the contract and customer
 * up to date with them. InsertVoucher has Checked clean or refuse the voucher, then takes a number
 * and inserts the row within one key scope. CancelVoucher keeps the row and marks it deleted,
 * after detaching is found to be allowed, and clears the contract's payment links. Both finish
 * with Recompute on the connection that made the change. What Checked accepts rests on SideOf,
 * CarriesContract and AllowsPayMode, so a new voucher type has to be placed in each of them.
 */
#include "core/Vouchers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

using db::Money;

// The enum's number is what Trans_type stores, so renumbering the enum would change the meaning of
// existing rows.
constexpr std::int32_t kTypeCode(VoucherType type) {
    return static_cast<std::int32_t>(type);
}

// Rests on the order of the enum: types up to and including Draw count per branch, later ones
// across all branches.
bool NumberedPerBranch(VoucherType type) {
    return kTypeCode(type) <= kTypeCode(VoucherType::Draw);
}

// Callers rely on the throw to stop them; none of them returns after calling it.
void Refuse(const std::string& why) {
    throw VoucherRefused(why);
}

void CheckLength(std::string_view text, std::size_t limit, const char* column) {
    // Characters, not bytes: the columns hold Arabic text.
    if (text::CodePointCount(text) > limit) {
        Refuse(std::string(column) + " is longer than " + std::to_string(limit) + " characters");
    }
}

// The Hijri twin of a stored Gregorian date; 0 for none.
std::int32_t HijriOf(std::int32_t date, const char* column) {
    // An absent date is allowed and stays 0, which InsertVoucher stores as NULL.
    if (date == 0) return 0;
    if (!IsGregorianDay(date)) {
        Refuse(std::string(column) + " is not a Gregorian date");
    }
    return library::ConvertIntDate(date);
}

// The voucher as it may be stored, or VoucherRefused.
Voucher Checked(Voucher v) {
    const VoucherType type = v.Trans_type;
    // An enum variable can hold a number that names no type, for instance after a cast. It has to
    // be stopped here, because SideOf and AllowsPayMode would take it for an ordinary type in
    // their default branches.
    switch (type) {
        case VoucherType::CollectingSlip:
        case VoucherType::OutlaySlip:
        case VoucherType::Leveling:
        case VoucherType::Deposit:
        case VoucherType::Draw:
        case VoucherType::ChequeDraw:
        case VoucherType::CreditCardDraw:
            break;
        default:
            Refuse("unknown voucher type " + std::to_string(kTypeCode(type)));
    }
    const Money zero;
    // With negative amounts out of the way, "not zero" means "above zero" in the tests below.
    if (v.Debits < zero || v.Credits < zero) Refuse("a voucher amount below 0");
    switch (SideOf(type)) {
        case AmountSide::Debits:
            if (v.Credits != zero || v.Debits == zero)
                Refuse("the amount must be on the debit side");
            break;
        case AmountSide::Credits:
            if (v.Debits != zero || v.Credits == zero)
                Refuse("the amount must be on the credit side");
            break;
        case AmountSide::Either:
            // The two tests are equal when both amounts are zero or neither is: 0 and 0 is
            // refused, 10 and 5 is refused, 10 and 0 passes.
            if ((v.Debits == zero) == (v.Credits == zero)) {
                Refuse("a settlement takes exactly one of debits and credits");
            }
            break;
    }
    if (!AllowsPayMode(type, v.Pay_mode))
        Refuse("the payment method does not fit the voucher type");
    if (!CarriesContract(type) && (v.Cust_id != 0 || v.Contract_id != 0)) {
        Refuse("this voucher type has no customer or contract");
    }
    if (v.Cust_id < 0 || v.Contract_id < 0) Refuse("a negative customer or contract number");
    // Details that do not belong to the payment method are cleared, not refused, so values left
    // over from another method are never stored.
    switch (v.Pay_mode) {
        case PayMode::Cash:
            v.Check_id.clear();
            v.Check_bank.clear();
            v.Check_date = 0;
            v.Card_type = 0;
            break;
        case PayMode::Cheque:
            v.Card_type = 0;
            break;
        case PayMode::Card:
            // The number is masked before it gets near the database. An empty one is accepted, and
            // one masked earlier comes through unchanged.
            if (!v.Check_id.empty()) {
                auto masked = MaskCardNumber(v.Check_id);
                if (!masked) Refuse("the card number is not one");
                v.Check_id = std::move(*masked);
            }
            v.Check_bank.clear();
            break;
    }
    // Measured after the clearing and masking above, so an overlong bank name left on a cash
    // voucher does no harm, and a card number counts without its spaces.
    CheckLength(v.Check_id, 20, "Check_id");
    CheckLength(v.Check_bank, 50, "Check_bank");
    CheckLength(v.Remarks, 100, "Remarks");
    return v;
}

// Zero and empty text are stored as NULL. InsertVoucher does not use this for Cust_id and
// Contract_id, where none is stored as 0.
db::Value OrNull(std::int32_t value) {
    return value == 0 ? db::Value() : db::Value(value);
}
db::Value OrNull(const std::string& text) {
    return text.empty() ? db::Value() : db::Value(text);
}

// The contract and customer totals a voucher of theirs moved; contract first.
void Recompute(db::Connection& conn, std::int32_t branch, std::int64_t contract,
               std::int64_t customer) {
    // 0 stands for no contract or no customer, and then there is nothing to update.
    if (contract > 0) UpdateContractTotals(conn, branch, contract);
    if (customer > 0) UpdateCustomerTotals(conn, branch, customer);
}

// Runs body in the transaction open on conn, else in a write transaction of its own.
template <class F>
auto InTransaction(db::Connection& conn, F&& body) {
    // Joins the caller's transaction and leaves the commit to it. In its own transaction any
    // normal return of body is committed, including an outcome such as NotFound; only an exception
    // skips the commit. The body must return a value, as it is held across the commit.
    if (conn.inTransaction()) return body();
    db::Transaction tx(conn, db::TxMode::Write);
    auto result = body();
    tx.commit();
    return result;
}

}  // namespace

AmountSide SideOf(VoucherType type) {
    switch (type) {
        case VoucherType::CollectingSlip:
        case VoucherType::Deposit:
            return AmountSide::Credits;
        case VoucherType::Leveling:
            return AmountSide::Either;
        // Covers OutlaySlip and the three draws; Checked has refused unknown types before it asks.
        default:
            return AmountSide::Debits;
    }
}

bool CarriesContract(VoucherType type) {
    return type == VoucherType::CollectingSlip || type == VoucherType::OutlaySlip ||
           type == VoucherType::Leveling;
}

bool AllowsPayMode(VoucherType type, PayMode mode) {
    switch (type) {
        case VoucherType::CollectingSlip:
        case VoucherType::OutlaySlip:
            return true;
        case VoucherType::ChequeDraw:
            return mode == PayMode::Cheque;
        case VoucherType::CreditCardDraw:
            return mode == PayMode::Card;
        // Leveling, Deposit and Draw are cash only.
        default:
            return mode == PayMode::Cash;
    }
}

// Must divide vouchers just as NextVoucherNumber does. If the scope of a type counted across
// branches included the branch, two branches could work out the same next number at the same time.
std::string VoucherScope(std::int32_t branch, VoucherType type) {
    if (NumberedPerBranch(type)) return library::KeyScope("Vouchers", {branch, kTypeCode(type)});
    return library::KeyScope("Vouchers", {kTypeCode(type)});
}

std::int64_t NextVoucherNumber(db::Connection& conn, std::int32_t branch, VoucherType type) {
    if (NumberedPerBranch(type)) {
        return library::NextKey(conn, "Vouchers", "Trans_id", "Branch_id = ? AND Trans_type = ?",
                                {branch, kTypeCode(type)});
    }
    return library::NextKey(conn, "Vouchers", "Trans_id", "Trans_type = ?", {kTypeCode(type)});
}

std::int64_t InsertVoucher(db::Connection& conn, const Voucher& voucher) {
    // Checks and date conversions come before the key scope, so a refused voucher takes no number.
    const Voucher v = Checked(voucher);
    const std::int32_t dateH = HijriOf(v.Trans_Date, "Trans_Date");
    const std::int32_t checkDateH = HijriOf(v.Check_date, "Check_date");
    return library::RunWithNewKey(
        conn, VoucherScope(v.Branch_id, v.Trans_type), [&](db::Connection& c) {
            // Read inside the callback, so finding the number and inserting its row happen under
            // the same scope.
            const std::int64_t number = NextVoucherNumber(c, v.Branch_id, v.Trans_type);
            c.execute(
                "INSERT INTO Vouchers (Branch_id, Trans_type, Trans_id, Trans_Date, Trans_DateH,"
                " Cust_id, Contract_id, Debits, Credits, Pay_mode, Check_id, Check_date,"
                " Check_dateH, Check_bank, Card_type, Remarks, User_id, Deleted)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                {v.Branch_id, kTypeCode(v.Trans_type), number, OrNull(v.Trans_Date), OrNull(dateH),
                 v.Cust_id, v.Contract_id, v.Debits, v.Credits,
                 static_cast<std::int32_t>(v.Pay_mode), OrNull(v.Check_id), OrNull(v.Check_date),
                 OrNull(checkDateH), OrNull(v.Check_bank), OrNull(v.Card_type), OrNull(v.Remarks),
                 v.User_id});
            // Comes after the insert, so that the new row is in place when the totals are updated.
            Recompute(c, v.Branch_id, v.Contract_id, v.Cust_id);
            return number;
        });
}

bool VoucherExists(db::Connection& conn, std::int32_t branch, VoucherType type,
                   std::int64_t number) {
    // There is no test of Deleted, so a cancelled voucher still counts as existing.
    return conn.query(
                   "SELECT COUNT(*) FROM Vouchers WHERE Branch_id = ? AND Trans_type = ? AND"
                   " Trans_id = ?",
                   {branch, kTypeCode(type), number})
               .scalar()
               .asInt() > 0;
}

bool SetVoucherRemarks(db::Connection& conn, std::int32_t branch, VoucherType type,
                       std::int64_t number, std::string_view remarks) {
    CheckLength(remarks, 100, "Remarks");
    const std::string text(remarks);
    return InTransaction(conn, [&] {
        // A cancelled voucher is not touched: it gives false, just as a missing one does. Empty
        // remarks are stored as NULL.
        return conn.execute(
                   "UPDATE Vouchers SET Remarks = ? WHERE Branch_id = ? AND Trans_type = ?"
                   " AND Trans_id = ? AND Deleted = 0",
                   {OrNull(text), branch, kTypeCode(type), number}) > 0;
    });
}

CancelOutcome CancelVoucher(db::Connection& conn, std::int32_t branch, VoucherType type,
                            std::int64_t number, ContractLink link) {
    return InTransaction(conn, [&] {
        const db::Params key{branch, kTypeCode(type), number};
        auto row = conn.query(
            "SELECT Cust_id, Contract_id FROM Vouchers WHERE Branch_id = ? AND Trans_type = ?"
            " AND Trans_id = ? AND Deleted = 0",
            key);
        if (row.rows.empty()) return CancelOutcome::NotFound;
        const auto& r = row.rows.front();
        // Rows may hold NULL or 0 for no customer or contract; both become 0 here.
        const std::int64_t customer = r[0].isNull() ? 0 : r[0].asInt();
        const std::int64_t contract = r[1].isNull() ? 0 : r[1].asInt();
        // The payments a contract holds are receipts of its own: a number alone would also
        // match a stale link on another contract.
        const bool clear =
            link == ContractLink::Clear && type == VoucherType::CollectingSlip && contract > 0;
        // Holds string literals only. The names are joined into the SQL text below, since a column
        // name cannot be bound as a parameter.
        std::vector<std::pair<const char*, const char*>> held;  // link column, amount column
        if (clear) {
            // Locked before Check_in is read: a check-in of the contract still writing
            // finishes first, and its payments are then refused.
            conn.execute(
                "UPDATE Contracts SET Check_in = Check_in WHERE Branch_id = ?"
                " AND Contract_id = ?",
                {branch, contract});
            auto c = conn.query(
                "SELECT Check_in, Trans_id, TransIN_id FROM Contracts WHERE Branch_id = ?"
                " AND Contract_id = ?",
                {branch, contract});
            if (!c.rows.empty()) {
                const auto& f = c.rows.front();
                // Column order is Check_in, Trans_id, TransIN_id. A NULL link matches no number.
                auto is = [&](std::size_t i) { return !f[i].isNull() && f[i].asInt() == number; };
                if (is(2)) held.emplace_back("TransIN_id", "Checkin_Paid");
                if (is(1)) held.emplace_back("Trans_id", "Paid");
                // Only a contract that holds this very voucher blocks the cancel; a checked-in
                // contract with other links does not. The return comes before the voucher is
                // changed.
                if (!held.empty() && !f[0].isNull() && f[0].asInt() != 0) {
                    return CancelOutcome::ContractCheckedIn;
                }
            }
        }
        // Conditional: of two sessions cancelling the voucher at once, one does.
        if (conn.execute("UPDATE Vouchers SET Deleted = 1 WHERE Branch_id = ? AND Trans_type = ?"
                         " AND Trans_id = ? AND Deleted = 0",
                         key) == 0) {
            return CancelOutcome::NotFound;
        }
        // If voucher 57 is in TransIN_id, that column and Checkin_Paid both go to 0; a match in
        // Trans_id does the same to Paid.
        for (const auto& [column, amount] : held) {
            conn.execute(std::string("UPDATE Contracts SET ") + column + " = 0, " + amount +
                             " = 0 WHERE Branch_id = ? AND Contract_id = ?",
                         {branch, contract});
        }
        Recompute(conn, branch, contract, customer);
        return CancelOutcome::Cancelled;
    });
}

// ---- typed values ----

std::optional<std::string> MaskCardNumber(std::string_view typed) {
    // "1234 5678 9012 3456" loses its spaces, has its first 12 digits replaced and comes out as
    // "************3456". Given that result again, the function returns it unchanged.
    std::string digits;  // '*' stands for a digit masked before
    for (char c : typed) {
        if ((c >= '0' && c <= '9') || c == '*') {
            digits += c;
        } else if (c != ' ' && c != '-') {
            return std::nullopt;
        }
    }
    // Refuses empty input and input of stars alone.
    if (digits.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    // No card number is longer than 19 digits; the column holds 20.
    if (digits.size() > 20) return std::nullopt;
    // Up to four digits are kept whole: for "123" keep is 3 and the loop masks nothing.
    const std::size_t keep = std::min<std::size_t>(4, digits.size());
    for (std::size_t i = 0; i + keep < digits.size(); ++i) digits[i] = '*';
    // A star among the last four means the digits meant to stay readable are not known, as in
    // "1234****".
    if (digits.find('*', digits.size() - keep) != std::string::npos) return std::nullopt;
    return digits;
}

std::optional<Money> ParseAmount(std::string_view typed) {
    const auto point = typed.find('.');
    if (point != std::string_view::npos) {
        // Counts the digits right after the point, trailing zeros included: "1.2345" goes on to
        // Money::parse, "1.23456" and "1.00000" are refused. Other malformed text is left to the
        // parser.
        std::size_t decimals = 0;
        for (std::size_t i = point + 1; i < typed.size() && typed[i] >= '0' && typed[i] <= '9';
             ++i) {
            ++decimals;
        }
        if (decimals > 4) return std::nullopt;
    }
    return Money::parse(typed);
}

}  // namespace velmora::core
