/*
 * Stores and closes check-ins inside a transaction that holds the contract's locks. Saving and
 * closing take the locks in the same order, read the contract afresh, refuse a deleted, closed or
 * badly filled one, and only then compute the figures from the stored terms. A payment gets its
 * receipt once, with TransIN_id as the mark that it exists, and the totals are recomputed after
 * the contract row is written. The credit question runs the closing's computation beforehand
 * without locking, so its answer can be outdated by the time the contract is closed.
 */
#include "rental/CheckInSave.h"

#include <optional>
#include <string>

#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/VehicleClaim.h"
#include "core/Vouchers.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "rental/ContractRules.h"

namespace velmora::rental {

namespace {

using db::Money;

// What a check-in reads of the stored contract, under its lock.
struct StoredContract {
    bool Deleted = false, Check_in = false;
    std::int64_t Cust_id = 0;
    std::string Vehicle_id;
    std::int32_t Out_user = 0;
    // 0 while no receipt exists for the check-in payment; once set, it stops a second receipt and
    // freezes Checkin_Paid.
    std::int64_t TransIN_id = 0;
    Money Checkin_Paid, Disc_1, Disc_2;
    // The costs already counted in the stored row; AboveCreditLimit subtracts them so that only
    // the difference moves the balance.
    Money Extra_days_cost, Extra_time_cost, Extra_Km_cost;
    ArrivalInput Input;
    // The raw row, kept so that SaveCheckIn can put the kTerms columns back by name without
    // converting them.
    db::Result Row;
};

// The contract's own terms and links: a check-in never changes them, whatever the browser
// sent.
constexpr const char* kTerms[] = {
    "Branch_id", "Contract_id", "Cust_id",  "Vehicle_id",  "Out_date", "Out_Time",
    "Out_Km",    "In_date",     "In_time",  "Freq",        "Rate_id",  "Rate",
    "Km_Allow",  "Km_Cost",     "Used_km",  "Driver_cost", "Paid",     "Trans_id",
    "Out_user",  "TransIN_id",  "Check_in", "Deleted"};

// Must name every column that ReadStored and kTerms look up, because both fetch values from the
// result by name. Extra_cost is read here but is not in kTerms, so a value typed for it survives a
// save.
constexpr const char* kStoredColumns =
    "Deleted, Check_in, Cust_id, Vehicle_id, Out_user, TransIN_id, Checkin_Paid, Disc_1, "
    "Disc_2, Extra_days_cost, Extra_time_cost, Extra_Km_cost, Out_date, Out_Time, In_date, "
    "In_time, Freq, Rate_id, Rate, Arrival_date, Arrival_time, Out_Km, Arrival_Km, Km_Allow, "
    "Used_km, Km_Cost, Driver_cost, Extra_cost, Paid, Trans_id, Branch_id, Contract_id";

std::int32_t Int32(const db::Value& v) {
    return static_cast<std::int32_t>(v.asInt());
}

// Reads row 0 without testing for it, so callers check for an empty result first.
StoredContract ReadStored(const db::Result& r) {
    auto v = [&](std::string_view name) -> const db::Value& { return r.at(0, name); };
    StoredContract s;
    s.Deleted = v("Deleted").asBool();
    s.Check_in = v("Check_in").asBool();
    s.Cust_id = v("Cust_id").asInt();
    s.Vehicle_id = v("Vehicle_id").asText();
    s.Out_user = Int32(v("Out_user"));
    s.TransIN_id = v("TransIN_id").asInt();
    s.Checkin_Paid = v("Checkin_Paid").asMoney();
    s.Disc_1 = v("Disc_1").asMoney();
    s.Disc_2 = v("Disc_2").asMoney();
    s.Extra_days_cost = v("Extra_days_cost").asMoney();
    s.Extra_time_cost = v("Extra_time_cost").asMoney();
    s.Extra_Km_cost = v("Extra_Km_cost").asMoney();
    // ExtensionPeriods and the two day-check settings are not columns of this row and keep their
    // defaults here; ClosingOf fills them before computing.
    ArrivalInput& in = s.Input;
    in.Out_date = Int32(v("Out_date"));
    in.Out_Time = Int32(v("Out_Time"));
    in.In_date = Int32(v("In_date"));
    in.In_time = Int32(v("In_time"));
    in.Freq = Int32(v("Freq"));
    in.Rate_id = Int32(v("Rate_id"));
    in.Rate = v("Rate").asMoney();
    in.Arrival_date = Int32(v("Arrival_date"));
    in.Arrival_time = Int32(v("Arrival_time"));
    in.Out_Km = v("Out_Km").asInt();
    in.Arrival_Km = v("Arrival_Km").asInt();
    in.Km_Allow = v("Km_Allow").asInt();
    in.Used_km = v("Used_km").asInt();
    in.Km_Cost = v("Km_Cost").asMoney();
    in.Driver_cost = v("Driver_cost").asMoney();
    in.Extra_cost = v("Extra_cost").asMoney();
    s.Row = r;
    return s;
}

// Locks the contract row (an update that changes nothing), then reads it: whoever held it
// before has committed. Nothing when there is no such contract.
std::optional<StoredContract> LockContract(db::Connection& c, std::int32_t branch,
                                           std::int64_t contract) {
    const db::Params key{branch, static_cast<long long>(contract)};
    // A count of 0 is taken as no such contract. The update comes before the SELECT so that the
    // values read are already under the lock.
    if (c.execute("UPDATE Contracts SET Check_in = Check_in WHERE Branch_id = ? AND "
                  "Contract_id = ?",
                  key) == 0) {
        return std::nullopt;
    }
    const auto r = c.query(std::string("SELECT ") + kStoredColumns +
                               " FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
                           key);
    if (r.empty()) return std::nullopt;
    return ReadStored(r);
}

// Works on the caller's connection, so that saving and closing sum the extensions inside their own
// transaction.
std::int64_t SumExtensionPeriods(db::Connection& c, std::int32_t branch, std::int64_t contract) {
    return c
        .query("SELECT SUM(Freq) FROM Extend_rent WHERE Branch_id = ? AND Contract_id = ?",
               {branch, static_cast<long long>(contract)})
        .scalar()
        .asInt();
}

// The hour and the minute are tested apart: 2359 passes, while 2400 and 1260 do not, though both
// are plain integers in range.
bool ValidTime(std::int32_t hhmm) {
    return hhmm >= 0 && hhmm / 100 < 24 && hhmm % 100 < 60;
}

// The checks before a check-in is stored, in order; 0 when it passes. An arrival before
// the hand-over, to the minute, is as wrong as one on an earlier day.
int Validate(const ArrivalInput& in) {
    // The date and time must be proven valid before they are compared. With a hand-over at 1430,
    // an arrival the same day at 1429 is refused and one at 1430 passes.
    if (!core::IsGregorianDay(in.Arrival_date) || !ValidTime(in.Arrival_time) ||
        in.Arrival_date < in.Out_date ||
        (in.Arrival_date == in.Out_date && in.Arrival_time < in.Out_Time)) {
        return kBadArrivalDate;
    }
    // Tested before the comparison below, so that a reading left at 0 gets its own message instead
    // of the one about the hand-over reading.
    if (in.Arrival_Km <= 0) return kBadArrivalKm;
    // An equal reading is refused as well: out at 10000, the lowest accepted arrival is 10001.
    if (in.Out_Km >= in.Arrival_Km) return kArrivalKmNotAboveOut;
    return 0;
}

struct Discount {
    Money Disc_1, Disc_2;
};
// Keeps a pair already coupled to the base (either way round); otherwise the side the
// user changed leads: the amount when only it changed, else the percentage.
Discount Couple(Money base, Discount d, bool onlyAmountChanged) {
    // Testing both directions protects a pair from rounding. With a base of 300 and an amount of
    // 100 the percentage is 33.3333, which gives back only 99.9999; the second test still
    // recognises the pair, so the typed 100 is not altered.
    if (DiscountAmount(base, d.Disc_1) == d.Disc_2 || DiscountPercent(base, d.Disc_2) == d.Disc_1) {
        return d;
    }
    if (onlyAmountChanged) return {DiscountPercent(base, d.Disc_2), d.Disc_2};
    // When only the base has moved, the percentage is kept: 10 percent of 1000 is 100, and if the
    // base grows to 1200 the amount becomes 120.
    return {d.Disc_1, DiscountAmount(base, d.Disc_1)};
}

// Leaves an equal field alone, so that a recomputation with the same result does not write to the
// row.
void SetIfChanged(library::TField& f, const db::Value& value) {
    if (!(f.Value() == value)) f.SetValue(value);
}

// The message text ends in an open bracket, which the last character closes: contract 125 gives
// "Check in amount paid For contract (125)". Should the message be absent from the table, the bare
// number is used.
std::string PaymentRemark(std::int64_t contract, bool english) {
    for (const auto& m : CheckInMessages()) {
        if (m.Item_id == kCheckInPaymentRemark) {
            return (english ? m.Name_e : m.Name_a) + std::to_string(contract) + ")";
        }
    }
    return std::to_string(contract);
}

// The payment taken at check-in, as a cash receipt dated today; its number.
std::int64_t WritePayment(db::Connection& c, std::int32_t branch, std::int64_t contract,
                          const StoredContract& s, Money amount, const CheckInContext& context) {
    // The receipt is dated context.Today, not the arrival date, and carries the contract's stored
    // Out_user rather than context.User.
    core::Voucher v;
    v.Branch_id = branch;
    v.Trans_Date = context.Today;
    v.Cust_id = s.Cust_id;
    v.Contract_id = contract;
    v.Credits = amount;
    v.Pay_mode = core::PayMode::Cash;
    v.User_id = s.Out_user;
    v.Remarks = PaymentRemark(contract, context.English);
    return core::WriteReceipt(c, v);
}

// Runs unit on the contract numbering lock, then the receipts' lock of the branch, before
// the unit locks the contract row: a receipt being saved holds its lock while it waits for
// that row, so the payment's lock must be taken first, as every writer does.
template <class F>
auto RunOnContract(library::Tr27AdoConnection& conn, std::int32_t branch, F&& unit) {
    // The outer call hands its connection to the inner one, so both locks and all of the unit's
    // work share one connection. The receipts' lock is taken even when no payment follows, since
    // that is known only after the contract has been read. The unit's return value passes out
    // through both calls.
    return library::RunWithNewKey(
        conn, library::KeyScope("Contracts", {branch}), [&](db::Connection& c) {
            return library::RunWithNewKey(
                c, core::VoucherScope(branch, core::VoucherType::CollectingSlip), unit);
        });
}

// Call it after the contract row and any receipt are written, or the totals would be computed from
// the old figures.
void RecomputeTotals(db::Connection& c, std::int32_t branch, std::int64_t contract,
                     std::int64_t customer) {
    core::UpdateContractTotals(c, branch, contract);
    core::UpdateCustomerTotals(c, branch, customer);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. PaymentRemark searches this table too, so its entry is stored text as well as a message.
const std::vector<library::MsgHolderItemRec>& CheckInMessages() {
    static const std::vector<library::MsgHolderItemRec> messages{
        {kCheckInDays, "عدد الأيام", "Days"},
        {kCheckInMonths, "عدد الشهور", "Months"},
        {kCheckInYears, "عدد السنين", "Years"},
        {kBadArrivalDate, "تاريخ الوصول غير صحيح.", "Incorrect value of arrival date."},
        {kBadArrivalKm, "عداد كيلومتر العودة غير صحيح.", "Incorrect arrival KM value."},
        {kArrivalKmNotAboveOut, "عداد كيلومتر العودة يجب أن يكون أكبر من عداد كيلومتر الذهاب.",
         "Check-in KM must be greater than check-out KM."},
        {kAboveCreditLimit, "حد الإئتمان لايسمح بإنهاء عقد الإيجار.",
         "Maximum allowed credits for customer is not enough to finish the contract."},
        {kSureFinish, "سيتم إنهاء عقد الإيجار واستلام السيارة المؤجرة.",
         "Attempt to finish this contract."},
        {kCheckInPaymentRemark, "المبلغ المسدد في العودة للعقد (",
         "Check in amount paid For contract ("},
        {kContractNotOpen, "تم إنهاء هذا العقد أو حذفه، ولم يحفظ شيء.",
         "This contract has been checked in or deleted; nothing was saved."},
        {kBadAmount, "المبلغ أو نسبة الخصم غير صحيحة.", "Incorrect amount or discount."},
    };
    return messages;
}

// Reads without the contract lock, which is enough for showing figures; SaveCheckIn sums again
// under the lock before it stores anything.
std::int64_t ExtensionPeriods(library::Tr27AdoConnection& conn, std::int32_t branch,
                              std::int64_t contract) {
    return conn.WithConnection(
        [&](db::Connection& c) { return SumExtensionPeriods(c, branch, contract); });
}

// Recomputes the row's arrival costs and discount in place and returns the full figures. The row's
// In_date, In_time and Freq must still be the planned ones when it is called.
ArrivalFigures ApplyArrival(library::DataSet& ds, std::int64_t extensionPeriods,
                            const CheckInContext& context) {
    auto f = [&](std::string_view name) -> library::TField& { return ds.FieldByName(name); };
    auto i32 = [&](std::string_view name) {
        return static_cast<std::int32_t>(f(name).AsInteger());
    };
    ArrivalInput in;
    in.Out_date = i32("Out_date");
    in.Out_Time = i32("Out_Time");
    in.In_date = i32("In_date");
    in.In_time = i32("In_time");
    in.Freq = i32("Freq");
    in.Rate_id = i32("Rate_id");
    in.Rate = f("Rate").AsMoney();
    in.Arrival_date = i32("Arrival_date");
    in.Arrival_time = i32("Arrival_time");
    in.Out_Km = f("Out_Km").AsInteger();
    in.Arrival_Km = f("Arrival_Km").AsInteger();
    in.Km_Allow = f("Km_Allow").AsInteger();
    in.Used_km = f("Used_km").AsInteger();
    in.Km_Cost = f("Km_Cost").AsMoney();
    in.Driver_cost = f("Driver_cost").AsMoney();
    in.Extra_cost = f("Extra_cost").AsMoney();
    in.ExtensionPeriods = extensionPeriods;
    in.UseDayCheck = context.UseDayCheck;
    in.Calc_After_DayEnd = context.Calc_After_DayEnd;
    const ArrivalFigures figures = ComputeArrival(in);

    // The shortened In_date, In_time and Freq of an early return are returned but not put in the
    // row. Were they written, the next computation would take them for the planned terms and a
    // later arrival date could not restore them; CloseContract stores them at the end.
    SetIfChanged(f("Extra_days"), db::Value(static_cast<long long>(figures.Late.Extra_days)));
    SetIfChanged(f("Extra_time"), db::Value(static_cast<long long>(figures.Late.Extra_time)));
    SetIfChanged(f("Extra_days_cost"), db::Value(figures.Extra_days_cost));
    SetIfChanged(f("Extra_time_cost"), db::Value(figures.Extra_time_cost));
    SetIfChanged(f("Extra_Km"), db::Value(static_cast<long long>(figures.Extra_Km)));
    SetIfChanged(f("Extra_Km_cost"), db::Value(figures.Extra_Km_cost));

    auto& d1 = f("Disc_1");
    auto& d2 = f("Disc_2");
    // Compares with the value the row was read with, which tells Couple whether the user touched
    // only the amount.
    auto changed = [](library::TField& field) {
        return field.Value().asMoney() != field.OldValue().asMoney();
    };
    const Discount coupled =
        Couple(figures.DiscountBase, {d1.AsMoney(), d2.AsMoney()}, changed(d2) && !changed(d1));
    // The IsNull test fills an empty field even when its amount already compares equal to the
    // coupled one.
    if (d1.AsMoney() != coupled.Disc_1 || d1.IsNull()) d1.SetAsMoney(coupled.Disc_1);
    if (d2.AsMoney() != coupled.Disc_2 || d2.IsNull()) d2.SetAsMoney(coupled.Disc_2);
    return figures;
}

// Returns 0 when stored, otherwise the id of the message to show. Each refusal comes before the
// receipt and before write, so no contract figure has been changed in the database by then.
int SaveCheckIn(library::Tr27AdoConnection& conn, library::DataSet& ds,
                const CheckInContext& context, const std::function<void()>& write) {
    // The contract the row was read as, whatever was typed over its key.
    auto key = [&ds](const char* name) {
        // A row without an old value falls back to its current one.
        const auto& field = ds.FieldByName(name);
        return (field.OldValue().isNull() ? field.Value() : field.OldValue()).asInt();
    };
    const auto branch = static_cast<std::int32_t>(key("Branch_id"));
    const std::int64_t contract = key("Contract_id");
    return RunOnContract(conn, branch, [&](db::Connection& c) -> int {
        const auto stored = LockContract(c, branch, contract);
        // Tested under the lock, so a contract closed or deleted while the screen was open is
        // caught here.
        if (!stored || stored->Deleted || stored->Check_in) return kContractNotOpen;

        // The arrival as typed, against the contract as stored.
        ArrivalInput typed = stored->Input;
        typed.Arrival_date = static_cast<std::int32_t>(ds.FieldByName("Arrival_date").AsInteger());
        typed.Arrival_time = static_cast<std::int32_t>(ds.FieldByName("Arrival_time").AsInteger());
        typed.Arrival_Km = ds.FieldByName("Arrival_Km").AsInteger();
        // Runs before the row is touched, so a refused arrival leaves the user's entries as typed.
        if (const int refused = Validate(typed)) return refused;

        // The check-in changes the arrival, its costs and the discount; the contract's
        // own terms are the stored ones, whatever the browser sent.
        for (const char* name : kTerms) {
            SetIfChanged(ds.FieldByName(name), stored->Row.at(0, name));
        }
        // The receipt already carries the stored amount, so a different one typed later is put
        // back and cannot part from it.
        if (stored->TransIN_id > 0) {
            SetIfChanged(ds.FieldByName("Checkin_Paid"), db::Value(stored->Checkin_Paid));
        }

        ApplyArrival(ds, SumExtensionPeriods(c, branch, contract), context);

        const Money paid = ds.FieldByName("Checkin_Paid").AsMoney();
        const Money percent = ds.FieldByName("Disc_1").AsMoney();
        // Checked after the coupling because either discount side may just have been derived from
        // the other. A percentage of exactly 100 passes, and so does a payment of 0.
        if (paid < Money() || ds.FieldByName("Extra_cost").AsMoney() < Money() ||
            percent < Money() || percent > Money::fromInt(100) ||
            ds.FieldByName("Disc_2").AsMoney() < Money()) {
            return kBadAmount;
        }
        if (stored->TransIN_id == 0 && paid > Money()) {
            const std::int64_t number = WritePayment(c, branch, contract, *stored, paid, context);
            // Set before write, so that the receipt's number is stored with the row and the next
            // save finds it.
            ds.FieldByName("TransIN_id").SetAsInteger(number);
        }
        // The caller's own storing of the row, run here so that it shares the locks with the
        // receipt and the totals.
        write();
        RecomputeTotals(c, branch, contract, stored->Cust_id);
        return 0;
    });
}

namespace {

// What closing writes: the return charged, the check-in figures and the discount on them.
struct Closing {
    ArrivalFigures Figures;
    Discount Disc;
};
// Shared by CloseContract and AboveCreditLimit, so that the credit question is judged on the same
// arithmetic the closing will store.
Closing ClosingOf(db::Connection& c, std::int32_t branch, std::int64_t contract,
                  const StoredContract& s, const CheckInContext& context) {
    ArrivalInput in = s.Input;
    in.ExtensionPeriods = SumExtensionPeriods(c, branch, contract);
    in.UseDayCheck = context.UseDayCheck;
    in.Calc_After_DayEnd = context.Calc_After_DayEnd;
    Closing closing;
    closing.Figures = ComputeArrival(in);
    // Nothing is being edited at closing, hence false: if the stored pair no longer fits the base,
    // the percentage leads.
    closing.Disc = Couple(closing.Figures.DiscountBase, {s.Disc_1, s.Disc_2}, false);
    return closing;
}

}  // namespace

CloseResult CloseContract(library::Tr27AdoConnection& conn, std::int32_t branch,
                          std::int64_t contract, const CheckInContext& context) {
    return RunOnContract(conn, branch, [&](db::Connection& c) -> CloseResult {
        const auto stored = LockContract(c, branch, contract);
        if (!stored || stored->Deleted || stored->Check_in) return {CloseOutcome::NotOpen, 0};
        // Closing works from the saved arrival, not from the screen, so a contract whose stored
        // odometer is still 0 is refused with a message id.
        if (const int refused = Validate(stored->Input)) {
            return {CloseOutcome::Refused, refused};
        }
        const Closing closing = ClosingOf(c, branch, contract, *stored, context);
        const ArrivalFigures& f = closing.Figures;
        const db::Params key{branch, static_cast<long long>(contract)};
        // The order must match the placeholders of the UPDATE one by one; the leading 1 is
        // Check_in, and the two key values are appended last for its WHERE.
        db::Params values{1,
                          context.User,
                          context.Branch,
                          f.In_date,
                          f.In_time,
                          f.Freq,
                          static_cast<long long>(f.Late.Extra_days),
                          f.Late.Extra_time,
                          f.Extra_days_cost,
                          f.Extra_time_cost,
                          static_cast<long long>(f.Extra_Km),
                          f.Extra_Km_cost,
                          closing.Disc.Disc_1,
                          closing.Disc.Disc_2};
        values.insert(values.end(), key.begin(), key.end());
        // Conditional, so that only one of two closings can pass.
        if (c.execute("UPDATE Contracts SET Check_in = ?, In_user = ?, In_Branch = ?, "
                      "In_date = ?, In_time = ?, Freq = ?, Extra_days = ?, Extra_time = ?, "
                      "Extra_days_cost = ?, Extra_time_cost = ?, Extra_Km = ?, "
                      "Extra_Km_cost = ?, Disc_1 = ?, Disc_2 = ? WHERE Branch_id = ? AND "
                      "Contract_id = ? AND Check_in = 0 AND Deleted = 0",
                      values) != 1) {
            return {CloseOutcome::NotOpen, 0};
        }
        // Covers an amount stored on the contract for which no receipt has been written; one
        // already receipted by SaveCheckIn has a number and is skipped.
        if (stored->TransIN_id == 0 && stored->Checkin_Paid > Money()) {
            const std::int64_t number =
                WritePayment(c, branch, contract, *stored, stored->Checkin_Paid, context);
            // A second update is needed because the number is known only once the receipt has been
            // written, after the contract row was closed.
            c.execute(
                "UPDATE Contracts SET TransIN_id = ? WHERE Branch_id = ? AND "
                "Contract_id = ?",
                {static_cast<long long>(number), branch, static_cast<long long>(contract)});
        }
        if (!stored->Vehicle_id.empty()) {
            const auto status =
                c.query("SELECT Status_id FROM Vehicles WHERE Vehicle_id = ?", {stored->Vehicle_id})
                    .scalar();
            // A vehicle someone has since put elsewhere (a workshop) stays there.
            if (!status.isNull() &&
                status.asInt() == static_cast<std::int64_t>(core::VehicleStatus::Rented)) {
                core::FreeVehicle(c, stored->Vehicle_id);
            }
            // Runs whatever the vehicle's status is, so one that has been put elsewhere still gets
            // the arrival reading.
            c.execute("UPDATE Vehicles SET Current_km = ? WHERE Vehicle_id = ?",
                      {static_cast<long long>(stored->Input.Arrival_Km), stored->Vehicle_id});
        }
        RecomputeTotals(c, branch, contract, stored->Cust_id);
        return {CloseOutcome::Closed, 0};
    });
}

bool AboveCreditLimit(library::Tr27AdoConnection& conn, std::int32_t branch, std::int64_t contract,
                      const CheckInContext& context) {
    return conn.WithConnection([&](db::Connection& c) {
        const db::Params key{branch, static_cast<long long>(contract)};
        const auto r =
            c.query(std::string("SELECT ") + kStoredColumns +
                        ", Debits, Credits FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
                    key);
        // No question is raised for a contract that is gone or no longer open; CloseContract
        // reports that case itself as NotOpen.
        if (r.empty() || r.at(0, "Deleted").asBool() || r.at(0, "Check_in").asBool()) return false;
        // Read without the lock: the question is asked before the closing's transaction.
        const StoredContract s = ReadStored(r);
        const ArrivalInput& in = s.Input;
        const Closing closing = ClosingOf(c, branch, contract, s, context);
        const ArrivalFigures& f = closing.Figures;
        // The stored totals, moved by what closing will change on the contract row.
        const Money change = in.Rate * (f.Freq - in.Freq) +
                             (f.Extra_days_cost - s.Extra_days_cost) +
                             (f.Extra_time_cost - s.Extra_time_cost) +
                             (f.Extra_Km_cost - s.Extra_Km_cost) - (closing.Disc.Disc_2 - s.Disc_2);
        // With a rate of 100 and Freq going from 5 to 3, the change is -200 and a stored balance
        // of 500 counts as 300. The stored costs and discount are already in Debits and Credits,
        // so adding the new ones in full would count them twice.
        const Money balance = r.at(0, "Debits").asMoney() - r.at(0, "Credits").asMoney() + change;
        const Money limit =
            c.query("SELECT Debits_max FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                    {branch, static_cast<long long>(s.Cust_id)})
                .scalar()
                .asMoney();
        // The limit is compared with this contract's balance alone, and a balance equal to it is
        // still allowed. With a limit of 0, any amount owed is above it.
        return limit < balance;
    });
}

}  // namespace velmora::rental
