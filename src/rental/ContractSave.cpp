#include "rental/ContractSave.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FieldValues.h"
#include "core/References.h"
#include "core/VehicleClaim.h"
#include "core/Vouchers.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"
#include "rental/ContractRules.h"

namespace velmora::rental {

namespace {

using db::Money;

const std::vector<library::MsgHolderItemRec> kMessages = {
    {kNoBranch, "يجب تحديد الفرع الحالي أولاً.", "Current branch must be specified first."},
    {kDays, "عدد الأيام", "Days"},
    {kMonths, "عدد الشهور", "Months"},
    {kYears, "عدد السنين", "Years"},
    {kMandatory, "من فضلك أدخل جميع البيانات الأساسية.", "Please enter all mandatory fields."},
    {kBadCustomer, "رقم العميل غير صحيح.", "Incorrect customer number."},
    {kBadVehicle, "بيانات السيارة غير صحيحة.", "Incorrect vehicle information."},
    {kVehicleNotAvailable, "السيارة المحددة غير متاحة للتأجير حالياً.",
     "The specified vehicle is not available for rent."},
    {kDownPaymentRemark, "دفعة مقدمة للعقد (", "Down-payment for contract ("},
    {kDriverCostWithoutDriver, "تم إضافة تكلفة السائق ولايوجد سائق إضافي.",
     "Extra driver cost without extra driver specified."},
    {kBranchInactive, "التعامل مع الفرع الحالي غير متاح.",
     "Dealing with current branch is prohibited."},
    {kContractDeleted, "العقد ملغي ولا يمكن تعديله.",
     "This contract is deleted and cannot change it."},
    {kLicenseExpired, "رخصة العميل غير سارية.برجاء تحديث بيانات رخصة العميل.",
     "Customer license expire.Please update customer license data."},
    {kLicenseDateMissing, "برجاء تحديث  تاريخ انتهاء رخصة العميل. ",
     "Please update customer license Expire date."},
    {kBadDiscount,
     "الخصم غير مقبول: النسبة بين 0 و100 وفي حدود أقصى خصم مسموح به، والمبلغ لا يزيد عن "
     "التكلفة الإجمالية.",
     "The discount is not accepted: its percentage must lie between 0 and 100 and within the "
     "highest discount allowed, and its amount may not exceed the total cost."},
    {kMoneyLocked,
     "العقد له سندات أو تم استلام السيارة: لا يمكن تغيير العميل أو السيارة أو التواريخ أو "
     "الأسعار أو الخصومات أو الدفعة المقدمة.",
     "This contract has vouchers or is checked in: its customer, vehicle, dates, prices, "
     "discounts and down payment cannot be changed."},
};

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    int message;
};

[[noreturn]] void refuse(int message) {
    throw Refused{message};
}

const library::MsgHolderItemRec& messageRec(int number) {
    for (const auto& m : kMessages) {
        if (m.Item_id == number) return m;
    }
    throw std::out_of_range("contract message " + std::to_string(number));
}

std::string textOf(const db::Value& v) {
    return v.isNull() ? std::string() : text::TrimCopy(v.asText());
}

// Whether the user changed the field since the row was read; a null reads as 0 or blank.
bool changed(const library::TField& field) {
    const db::Value now = field.Value(), old = field.OldValue();
    switch (field.DataType()) {
        case library::ftString:
            return textOf(now) != textOf(old);
        case library::ftInteger:
        case library::ftBoolean:
            return core::IntOrZero(now) != core::IntOrZero(old);
        default:
            return core::MoneyOrZero(now) != core::MoneyOrZero(old);
    }
}

// What a contract with vouchers, or one checked in, keeps: its money was booked on them.
constexpr const char* kLockedFields[] = {"Cust_id",       "Vehicle_id",    "Out_date", "In_date",
                                         "Rate_id",       "Rate",          "Freq",     "Km_Allow",
                                         "Km_Cost",       "Driver_cost",   "Disc_1",   "Disc_2",
                                         "Closed_Disc_1", "Closed_Disc_2", "Paid"};

constexpr const char* kDiscountInputs[] = {"Cust_type", "Rate",   "Freq",          "Driver_cost",
                                           "Disc_1",    "Disc_2", "Closed_Disc_1", "Closed_Disc_2"};

// The row as the database holds it, read under its lock.
struct Stored {
    bool found = false;
    bool deleted = false;
    bool checkedIn = false;
    std::string plate;
    std::int64_t customer = 0;
    std::int64_t downPayment = 0;  // Trans_id
};

Stored readStored(db::Connection& c, std::int32_t branch, std::int64_t contract) {
    Stored s;
    const db::Params key{branch, contract};
    // Locked first: a receipt or a check-in of this contract still writing finishes before
    // the reads below.
    if (c.execute("UPDATE Contracts SET Deleted = Deleted WHERE Branch_id = ? AND Contract_id = ?",
                  key) == 0) {
        return s;
    }
    auto r = c.query(
        "SELECT Deleted, Check_in, Vehicle_id, Cust_id, Trans_id FROM Contracts"
        " WHERE Branch_id = ? AND Contract_id = ?",
        key);
    if (r.rows.empty()) return s;
    const auto& row = r.rows.front();
    s.found = true;
    s.deleted = core::IntOrZero(row[0]) != 0;
    s.checkedIn = core::IntOrZero(row[1]) != 0;
    s.plate = textOf(row[2]);
    s.customer = core::IntOrZero(row[3]);
    s.downPayment = core::IntOrZero(row[4]);
    return s;
}

bool exists(db::Connection& c, const char* sql, const db::Params& params) {
    return !c.query(sql, params).rows.empty();
}

// A contract's extensions moved its planned return on from its own terms: a save keeps
// that, and when the terms change the return follows them and every extension again.
void keepExtendedReturn(db::Connection& c, library::DataSet& ds, std::int32_t branch,
                        std::int64_t contract) {
    const auto extensions = c.query(
        "SELECT Rate_id, Freq FROM Extend_rent WHERE Branch_id = ? AND Contract_id = ? ORDER BY "
        "Trans_id",
        {branch, static_cast<long long>(contract)});
    if (extensions.rows.empty()) return;
    auto& inDate = ds.FieldByName("In_date");
    auto& inDateH = ds.FieldByName("In_dateH");
    auto whole = [&ds](const char* name) {
        return static_cast<std::int32_t>(core::IntOrZero(ds.FieldByName(name).Value()));
    };
    if (!changed(ds.FieldByName("Out_date")) && !changed(ds.FieldByName("Rate_id")) &&
        !changed(ds.FieldByName("Freq"))) {
        // Unchanged as read: the row does not write them, and the stored date stands.
        inDate.SetValueAnyway(inDate.OldValue());
        inDateH.SetValueAnyway(inDateH.OldValue());
        return;
    }
    auto back = PlannedReturnDate(whole("Out_date"), whole("Rate_id"), whole("Freq"));
    for (const auto& e : extensions.rows) {
        if (!back) return;
        back = PlannedReturnDate(*back, static_cast<std::int32_t>(core::IntOrZero(e[0])),
                                 static_cast<std::int32_t>(core::IntOrZero(e[1])));
    }
    if (!back) return;
    inDate.SetValueAnyway(db::Value(static_cast<long long>(*back)));
    inDateH.SetValueAnyway(db::Value(static_cast<long long>(library::ConvertIntDate(*back))));
}

void checkDiscounts(library::DataSet& ds, const ContractSaveContext& context) {
    auto money = [&](const char* name) { return core::MoneyOrZero(ds.FieldByName(name).Value()); };
    const Money total = ContractTotalCost(
        money("Rate"), static_cast<std::int32_t>(core::IntOrZero(ds.FieldByName("Freq").Value())),
        money("Driver_cost"));
    const Money hundred = Money::fromInt(100), zero;
    auto percentOk = [&](Money p) { return p >= zero && p <= hundred; };
    auto amountOk = [&](Money a) { return a >= zero && a <= std::max(total, zero); };
    if (!percentOk(money("Disc_1")) || !amountOk(money("Disc_2")) ||
        !percentOk(money("Closed_Disc_1")) || !amountOk(money("Closed_Disc_2"))) {
        refuse(kBadDiscount);
    }
    const bool byType = core::IntOrZero(ds.FieldByName("Cust_type").Value()) ==
                        static_cast<std::int32_t>(CustomerType::FullDiscount);
    if (context.MaxDiscount > 0 && !byType) {
        const Money max = Money::fromInt(context.MaxDiscount);
        if (money("Disc_1") > max || money("Disc_2") > DiscountAmount(total, max)) {
            refuse(kBadDiscount);
        }
    }
}

}  // namespace

const std::vector<library::MsgHolderItemRec>& ContractMessages() {
    return kMessages;
}

int SaveContract(library::Tr27AdoConnection& conn, library::DataSet& ds,
                 const ContractSaveContext& context, const std::function<void()>& write) {
    if (ds.Connection() != &conn) {
        throw std::invalid_argument("SaveContract: the row is not of this connection");
    }
    const bool inserting = ds.State() == library::dsInsert;
    if (!inserting && ds.State() != library::dsEdit) {
        throw std::logic_error("SaveContract: the row is neither edited nor inserted");
    }
    auto field = [&ds](const char* name) -> library::TField& { return ds.FieldByName(name); };
    auto value = [&](const char* name) { return field(name).Value(); };
    auto& numberField = field("Contract_id");
    auto& transField = field("Trans_id");

    const auto branch = static_cast<std::int32_t>(
        core::IntOrZero(inserting ? value("Branch_id") : field("Branch_id").OldValue()));
    if (branch < 1) return kNoBranch;

    // What the unit writes into the row, put back as typed when the unit fails before the
    // row is written (after it, the dataset puts back what it wrote).
    const db::Value typedNumber = numberField.Value(), typedTrans = transField.Value();
    bool written = false;
    const auto restoreTyped = [&] {
        if (written) return;
        if (ds.State() != library::dsInsert && ds.State() != library::dsEdit) return;
        numberField.SetValueAnyway(typedNumber);
        transField.SetValueAnyway(typedTrans);
    };
    const auto writeRow = [&] {
        write();
        written = true;
    };

    const auto unit = [&](db::Connection& c) {
        written = false;  // a unit run again after a retryable failure
        // The key is never edited: the row is saved where it was read.
        if (!inserting) {
            for (auto* key : {&field("Branch_id"), &numberField}) {
                if (changed(*key)) key->SetValueAnyway(key->OldValue());
            }
        }
        const std::int64_t contract = inserting ? 0 : core::IntOrZero(numberField.OldValue());
        const Stored stored = inserting ? Stored{} : readStored(c, branch, contract);

        // Gone or renumbered since it was read: the write tells the user so.
        if (!inserting && !stored.found) return writeRow();
        if (stored.deleted || core::IntOrZero(value("Deleted")) != 0) refuse(kContractDeleted);
        if (!inserting && (stored.checkedIn || core::ContractHasVouchers(c, branch, contract))) {
            for (const char* name : kLockedFields) {
                if (changed(field(name))) refuse(kMoneyLocked);
            }
        }

        if (!inserting) keepExtendedReturn(c, ds, branch, contract);

        const std::int64_t customer = core::IntOrZero(value("Cust_id"));
        const std::string plate = textOf(value("Vehicle_id"));
        const auto outDate = static_cast<std::int32_t>(core::IntOrZero(value("Out_date")));
        auto positive = [&](const char* name) { return core::MoneyOrZero(value(name)) > Money(); };
        auto counted = [&](const char* name) { return core::IntOrZero(value(name)) > 0; };
        // A date the calendar lacks is as good as none.
        const bool dated =
            outDate > 0 && !library::IsHijriIntDate(outDate) && library::IntToDate(outDate) != 0;
        if (customer == 0 || plate.empty() || !dated || !counted("Out_Time") || !counted("Freq") ||
            !positive("Rate") || !counted("Km_Allow") || !positive("Km_Cost") ||
            !counted("Out_Km")) {
            refuse(kMandatory);
        }
        if (!exists(c, "SELECT 1 FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                    {branch, customer})) {
            refuse(kBadCustomer);
        }
        if (!exists(c, "SELECT 1 FROM Vehicles WHERE Branch_id = ? AND Vehicle_id = ?",
                    {branch, plate})) {
            refuse(kBadVehicle);
        }
        if (positive("Driver_cost") && core::IntOrZero(value("Driver_2")) == 0) {
            refuse(kDriverCostWithoutDriver);
        }
        // The licence of this very customer, not of a namesake number in another branch.
        const auto licenceEnd = core::IntOrZero(
            c.query("SELECT License_Exp_date FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                    {branch, customer})
                .scalar());
        if (licenceEnd < 1) refuse(kLicenseDateMissing);
        if (context.Today >= licenceEnd || outDate >= licenceEnd) refuse(kLicenseExpired);
        bool discountsChanged = inserting;
        for (const char* name : kDiscountInputs) discountsChanged |= changed(field(name));
        // A limit lowered later does not lock the contracts written under the old one.
        if (discountsChanged) checkDiscounts(ds, context);

        // The vehicle is claimed only while it is available, so two sessions cannot both
        // rent it; the one it replaces goes back only if this contract still holds it.
        const bool plateChanged = inserting || plate != stored.plate;
        if (plateChanged && !stored.checkedIn) {
            try {
                core::ClaimVehicle(c, plate);
            } catch (const core::VehicleClaimRefused&) {
                refuse(kVehicleNotAvailable);
            }
            if (!stored.plate.empty()) {
                try {
                    core::FreeVehicle(c, stored.plate);
                } catch (const core::VehicleClaimRefused&) {
                    // Not rented any more (sent to maintenance, say): its state is not ours.
                }
            }
        }

        const std::int64_t number =
            inserting ? library::NextKey(c, "Contracts", "Contract_id", "Branch_id = ?", {branch})
                      : contract;
        if (inserting) numberField.SetValueAnyway(db::Value(static_cast<long long>(number)));

        // The down payment is booked once: a contract that holds its receipt keeps it.
        std::int64_t downPayment = stored.downPayment;
        const Money paid = core::MoneyOrZero(value("Paid"));
        if (paid > Money() && downPayment == 0) {
            core::Voucher receipt;
            receipt.Branch_id = branch;
            receipt.Trans_Date = context.Today;
            receipt.Cust_id = customer;
            receipt.Contract_id = number;
            receipt.Credits = paid;
            receipt.Pay_mode = core::PayMode::Cash;
            receipt.User_id = static_cast<std::int32_t>(core::IntOrZero(value("Out_user")));
            const auto& remark = messageRec(kDownPaymentRemark);
            receipt.Remarks =
                (context.English ? remark.Name_e : remark.Name_a) + std::to_string(number) + ")";
            downPayment = core::WriteReceipt(c, receipt);
        }
        if (core::IntOrZero(transField.Value()) != downPayment || transField.IsNull()) {
            transField.SetValueAnyway(db::Value(static_cast<long long>(downPayment)));
        }

        writeRow();

        // The totals routine's figures stand: they count extensions, changes and vouchers.
        core::UpdateContractTotals(c, branch, number);
        if (!inserting && stored.customer != 0 && stored.customer != customer) {
            core::UpdateCustomerTotals(c, branch, stored.customer);
        }
        core::UpdateCustomerTotals(c, branch, customer);
    };

    try {
        library::RunWithNewKey(
            conn, library::KeyScope("Contracts", {branch}), [&](db::Connection& c) {
                // Receipts of the branch wait, so that the vouchers read
                // below are all there are; contract before voucher is
                // the lock order.
                library::RunWithNewKey(
                    c, core::VoucherScope(branch, core::VoucherType::CollectingSlip), unit);
            });
    } catch (const Refused& r) {
        restoreTyped();
        return r.message;
    } catch (...) {
        restoreTyped();
        throw;
    }
    return 0;
}

}  // namespace velmora::rental
