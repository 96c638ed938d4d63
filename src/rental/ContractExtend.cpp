/*
 * Extends an open rental by a number of periods: it adds an Extend_rent row and moves the
 * contract's In_date by the same amount. The screen shows the contract, fills a new row with
 * defaults and keeps the two calendar dates, the period labels and the total in step with what is
 * typed. Posting that row runs PostUnit, which goes through saveUnit to SaveExtension, and there
 * the row is checked against the locked contract before it is written. SetParams must run before
 * OpenData, because OpenData reads the branch, contract and extension it stores.
 */
#include "rental/ContractExtend.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "library/R27_dbControls.h"
#include "rental/ContractRules.h"
#include "rental/ContractSelect.h"

namespace velmora::rental {

namespace {

using core::BiText;
using db::Money;

// The ids serve two purposes: SaveExtension returns them as refusal codes, and the screen looks up
// its texts with them. Zero is SaveExtension's success result, so no refusal may have the value 0.
// The day, month and year labels are reached by adding 0, 1 or 2 to kExtendDays or kExtendDayRate,
// so each of these two groups must stay consecutive and in this order.
const std::vector<library::MsgHolderItemRec> kMessages{
    {kExtendNoBranch, "يجب تحديد رقم الفرع أولاً.", "Branch must be specified first."},
    {kExtendNoContract, "يجب تحديد رقم العقد.", "Contract must be specified."},
    {kExtendDateAfterReturn, "تاريخ الحركة غير صحيح. يجب ألا يتعدى تاريخ عودة السيارة المتوقع.",
     "Incorrect transaction date. The date must not pass the expected check-in date."},
    {kExtendBadPeriods, "عدد المدد غير صحيح.", "Incorrect number of periods."},
    {kExtendBadRate, "سعر التأجير غير صحيح.", "Incorrect rate."},
    {kExtendBadPeriod, "نوع مدة التأجير غير صحيح.", "Incorrect rent period."},
    {kExtendBadDate, "تاريخ الحركة غير صحيح.", "Incorrect transaction date."},
    {kExtendContractNotOpen, "تم إنهاء هذا العقد أو حذفه، ولم يحفظ شيء.",
     "This contract has been checked in or deleted; nothing was saved."},
    {kExtendDays, "عدد الأيام", "Days"},
    {kExtendMonths, "عدد الشهور", "Months"},
    {kExtendYears, "عدد السنين", "Years"},
    {kExtendDayRate, "سعر اليوم", "Day rate"},
    {kExtendMonthRate, "سعر الشهر", "Month rate"},
    {kExtendYearRate, "سعر السنة", "Year rate"},
};

// What the save reads of the contract, under its lock.
struct OpenContract {
    // Stays false when the contract does not exist, so the caller refuses a missing contract in
    // the same way as a deleted or checked-in one.
    bool Open = false;
    std::int64_t Cust_id = 0;
    std::int32_t In_date = 0;
};

// Locks the contract through an update that changes no value, then reads it on the same
// connection. It must be called inside the save's transaction, since the lock protects the later
// steps only until that transaction ends.
OpenContract LockContract(db::Connection& c, std::int32_t branch, std::int64_t contract) {
    const db::Params key{branch, static_cast<long long>(contract)};
    OpenContract s;
    // Locked first: an extension, a check-in or a contract save of it still writing
    // finishes before the date is read.
    if (c.execute("UPDATE Contracts SET Deleted = Deleted WHERE Branch_id = ? AND Contract_id = ?",
                  key) == 0) {
        // No row was touched, so the branch has no such contract and the default, not open, is the
        // answer.
        return s;
    }
    const auto r = c.query(
        "SELECT Deleted, Check_in, Cust_id, In_date FROM Contracts WHERE Branch_id = ? AND "
        "Contract_id = ?",
        key);
    if (r.empty()) return s;
    // Both flags must be zero: a contract with Deleted 0 and Check_in 1 is not open and cannot be
    // extended.
    s.Open = core::IntOrZero(r.at(0, "Deleted")) == 0 && core::IntOrZero(r.at(0, "Check_in")) == 0;
    s.Cust_id = core::IntOrZero(r.at(0, "Cust_id"));
    s.In_date = static_cast<std::int32_t>(core::IntOrZero(r.at(0, "In_date")));
    return s;
}

// Takes the wide value and tests its range before narrowing. Without that test 4315217397 would
// wrap to 20250101 in 32 bits and be judged as a different number from the one entered.
bool GregorianDate(std::int64_t d) {
    return d > 0 && d <= std::numeric_limits<std::int32_t>::max() &&
           core::IsGregorianDay(static_cast<std::int32_t>(d));
}

// Finds a component by name as a given type. The name must exist on the form; a component of
// another type raises std::bad_cast instead of being used wrongly.
template <class T>
T& part(ui::Form& form, const char* name) {
    return dynamic_cast<T&>(*form.FindComponent(name));
}

}  // namespace

const std::vector<library::MsgHolderItemRec>& ContractExtendMessages() {
    return kMessages;
}

// Counts the periods from the contract's present return date, not from the date of the extension.
// An empty result means no return date could be worked out, and the save then refuses the number
// of periods.
std::optional<std::int32_t> ExtendedReturnDate(std::int32_t inDate, std::int32_t rateId,
                                               std::int32_t freq) {
    // The same calendar arithmetic as the contract's own planned return.
    return PlannedReturnDate(inDate, rateId, freq);
}

// Returns 0 once the extension is saved, or the message id of the first check that fails. Each
// refusal is returned before write() is called, so a refused extension leaves neither a row nor a
// moved return date.
int SaveExtension(library::Tr27AdoConnection& conn, library::DataSet& ds,
                  const std::function<void()>& write) {
    // Only a new row may pass. Saving an existing one would push the return date again: 3 days
    // posted twice would move In_date by 6.
    if (ds.State() != library::dsInsert) {
        throw std::logic_error("SaveExtension: an extension is saved once, as a new row");
    }
    auto field = [&ds](const char* name) -> library::TField& { return ds.FieldByName(name); };
    auto whole = [&](const char* name) { return core::IntOrZero(field(name).Value()); };
    // Branch and contract are read from the row itself, so whoever fills the row must set both.
    // They are checked before the key scope is built, because the scope is made from the branch.
    const auto branch = static_cast<std::int32_t>(whole("Branch_id"));
    const std::int64_t contract = whole("Contract_id");
    if (branch < 1) return kExtendNoBranch;
    if (contract == 0) return kExtendNoContract;

    return library::RunWithNewKey(
        conn, library::KeyScope("Contracts", {branch}), [&](db::Connection& c) -> int {
            // The lock comes before the remaining checks, so that the state and the return date
            // they rely on cannot change before the new values are written.
            const OpenContract stored = LockContract(c, branch, contract);
            if (!stored.Open) return kExtendContractNotOpen;

            const std::int64_t date = whole("Trans_Date");
            // The calendar check precedes the comparison with In_date, which would let a zero or
            // negative number through as an early date.
            if (!GregorianDate(date)) return kExtendBadDate;
            // Against the return as it stands now: an extension saved meanwhile moved it.
            if (date > stored.In_date) return kExtendDateAfterReturn;
            const std::int64_t freq = whole("Freq");
            // Accepts 1 to 32767, the upper limit being that of a 16-bit integer, so 32768 is
            // refused.
            if (freq <= 0 || freq > std::numeric_limits<std::int16_t>::max()) {
                return kExtendBadPeriods;
            }
            // The lowest rate accepted is one whole currency unit: 1.00 passes, 0.99 and an empty
            // rate do not.
            if (core::MoneyOrZero(field("Rate").Value()) < Money::fromInt(1)) return kExtendBadRate;
            const std::int64_t rateId = whole("Rate_id");
            // Checked before the narrowing cast below, and before the date calculation that
            // depends on the period type.
            if (rateId < static_cast<std::int32_t>(RentPeriod::Day) ||
                rateId > static_cast<std::int32_t>(RentPeriod::Year)) {
                return kExtendBadPeriod;
            }
            const auto moved = ExtendedReturnDate(stored.In_date, static_cast<std::int32_t>(rateId),
                                                  static_cast<std::int32_t>(freq));
            // The periods passed the range check, yet no date came out of adding them to In_date.
            // This is still before the write, so nothing has to be undone.
            if (!moved) return kExtendBadPeriods;

            // The number is unique within one branch and contract, so each contract has its own
            // series of extensions.
            const auto number =
                library::NextKey(c, "Extend_rent", "Trans_id", "Branch_id = ? AND Contract_id = ?",
                                 {branch, static_cast<long long>(contract)});
            // Replaces the number shown on the screen, which may be out of date: two screens open
            // on the same contract can both show 4, and the second one to save gets a fresh number
            // here.
            field("Trans_id").SetValueAnyway(db::Value(static_cast<long long>(number)));
            // The Hijri date is worked out again from the checked Gregorian one, so the stored
            // pair agrees whatever the Hijri field held.
            field("Trans_DateH")
                .SetValueAnyway(db::Value(static_cast<long long>(
                    library::ConvertIntDate(static_cast<std::int32_t>(date)))));
            // Writes the extension row. The number and Hijri date have to be in the fields by now,
            // and the totals below are updated only after the row exists.
            write();

            // Both calendars of the return date move together, starting from the In_date read
            // under the lock. If another extension was saved while this screen was open, this one
            // adds to its result instead of overwriting it.
            c.execute(
                "UPDATE Contracts SET In_date = ?, In_dateH = ? WHERE Branch_id = ? AND "
                "Contract_id = ?",
                {*moved, library::ConvertIntDate(*moved), branch,
                 static_cast<long long>(contract)});
            core::UpdateContractTotals(c, branch, contract);
            // The customer comes from the locked contract row, not from the screen, so the totals
            // updated are those of the contract's stored customer.
            core::UpdateCustomerTotals(c, branch, stored.Cust_id);
            return 0;
        });
}

// ---- the screen ----

TContractExtend::TContractExtend() : core::ScreenForm(kFormName), db1(NamedDataSet("db1")) {
    build();
}

void TContractExtend::build() {
    SetCaption(BiText("  تمديد الإيجار", "  Extend rental"));
    MessageHolder("Fx").ReadItems(ContractExtendMessages());

    auto& info = Add<ui::Panel>("pnlInfo", ui::Layout::Grid);
    // Adds a captioned, read-only value to the info panel; showContractInfo later fills it by the
    // same name.
    auto label = [&info](const char* name, const std::string& ar, const std::string& en) {
        core::Labelled(info, name, ar, en).Add<ui::Label>(name);
    };
    label("XCustName", "العميل", "Customer");
    label("XVehicles", "السيارة", "Vehicle");
    label("xCustBal", "رصيد العميل", "Customer balance");
    label("xContractBal", "رصيد العقد", "Contract balance");
    label("xInDate", "تاريخ العودة المتوقع", "Expected return");

    auto& entry = Add<ui::Panel>("P1", ui::Layout::Grid);
    core::Labelled(entry, "xTrans_id", "رقم التمديد", "Extension no.")
        .Add<core::DbEdit>("xTrans_id", "db1")
        .SetHint("Trans_id");
    for (bool hijri : {false, true}) {
        // The loop yields btn_Trans_date and btn_Trans_dateH. The matching edits add an underscore
        // to the name and the row panels put pnl in front, so each name on the form stays
        // distinct.
        const std::string button = std::string("btn_Trans_date") + (hijri ? "H" : "");
        auto& row = core::Labelled(entry, button, hijri ? "التاريخ (هجري)" : "التاريخ",
                                   hijri ? "Date (Hijri)" : "Date")
                        .Add<ui::Panel>("pnl" + button, ui::Layout::Row);
        auto& shown = row.Add<core::DbEdit>(button + "_", "db1");
        shown.SetHint(hijri ? "Trans_DateH" : "Trans_Date");
        shown.SetWidthClass(2);
        auto& b = row.Add<ui::Button>(button, "...");
        b.OnClick = [this, &b] {
            if (db1 && db1->Active()) core::PickDateForButton(b, *db1);
        };
    }
    core::Labelled(entry, "cmbRate_id", "مدة التأجير", "Rent period")
        .Add<core::DbLookupCombo>("cmbRate_id", "db1");
    // The captions of this field and of the rate are only starting texts. showPeriodLabels
    // rewrites them through lblxFreq and lblxRate when the period type changes.
    core::Labelled(entry, "xFreq", "عدد الأيام", "Days")
        .Add<core::DbEdit>("xFreq", "db1")
        .SetHint("Freq");
    core::Labelled(entry, "xRate", "سعر اليوم", "Day rate")
        .Add<core::DbEdit>("xRate", "db1")
        .SetHint("Rate");
    core::Labelled(entry, "xTotalCost", "الإجمالي", "Total").Add<ui::Label>("xTotalCost");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db1",
                        {{"btnSave_", "تخزين", "Save"}, {"btnCancel_", "إهمال", "Cancel"}});
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrCancel);
    };

    // Connects the edits to the fields named in their hints, so the edits and their hints have to
    // be in place before this call.
    core::BindDBEditsFromHint(*this);
    core::SetEditsEnabled({FindComponent("xTrans_id")}, false);
    // Both buttons name Trans_Date; the leading 0 or 1 tells the Gregorian button from the Hijri
    // one.
    FindComponent("btn_Trans_date")->SetHint("0|Trans_Date");
    FindComponent("btn_Trans_dateH")->SetHint("1|Trans_Date");
    core::PrepareForm(*this);
}

void TContractExtend::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    // Either calendar's edit moves the other; the guard stops the twin's own change.
    for (bool hijri : {false, true}) {
        db1->DefineField<library::Tr27DateField>(hijri ? "Trans_DateH" : "Trans_Date").OnChange =
            [this, hijri](library::TField& f) {
                if (!db1 || followingTwin_) return;
                followingTwin_ = true;
                // Lowers the guard however the handler ends. If FollowDateTwin threw and the flag
                // stayed up, later edits of either date would no longer move the other.
                struct Lower {
                    bool& flag;
                    ~Lower() { flag = false; }
                } lower{followingTwin_};
                library::FollowDateTwin(f, db1->FieldByName(hijri ? "Trans_Date" : "Trans_DateH"));
            };
    }
    db1->DefineField("Rate_id").OnChange = [this](library::TField&) { showPeriodLabels(); };
    db1->DefineField("Freq").OnChange = [this](library::TField&) { showPeriodLabels(); };
    db1->DefineField("Rate").OnChange = [this](library::TField&) { showPeriodLabels(); };
    // Replaces the plain write of a post: write is handed on to SaveExtension, which calls it only
    // after its checks have passed.
    db1->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        saveUnit(ds, write);
    };
    // Must come before the two handlers below, since they take over the AfterPost and AfterCancel
    // found at that point, call them first and then close the form.
    core::WireDataSetEvents(*this, *db1,
                            {.update = [this](library::DataSet&) { showContractInfo(); },
                             .changeKey = kScreenKey,
                             .rights = false});
    // An extension is saved once; the screen's work is then done.
    db1->AfterPost = [this, posted = std::move(db1->AfterPost)](library::DataSet& ds) {
        if (posted) posted(ds);
        SetModalResult(ui::mrOk);
    };
    db1->AfterCancel = [this, cancelled = std::move(db1->AfterCancel)](library::DataSet& ds) {
        if (cancelled) cancelled(ds);
        SetModalResult(ui::mrCancel);
    };
}

void TContractExtend::SetParams(std::int32_t branch, std::int64_t contract,
                                std::int64_t extension) {
    branch_ = branch;
    contract_ = contract;
    extension_ = extension;
    // Entry is open only for a new extension; an existing one is shown with its panel disabled.
    FindComponent("P1")->SetEnabled(extension == 0);
}

void TContractExtend::OpenData() {
    // The dataset is created once and kept, so opening again does not attach the handlers twice.
    // It has to exist before the combo is set up, because the combo names db1 as its source.
    if (!db1) makeDataSet();
    core::SetupLookupCombo(*this, part<core::DbLookupCombo>(*this, "cmbRate_id"), rateTypes_,
                           {.dataSource = "db1",
                            .dataField = "Rate_id",
                            .sql = "SELECT Item_id, Name_a, Name_e FROM LRateType ORDER BY Item_id",
                            .keyField = "Item_id",
                            .listFieldA = "Name_a",
                            .listFieldE = "Name_e"});
    auto& fx = MessageHolder("Fx");
    if (branch_ == 0) return core::ShowMessageBox(fx.GetItem(kExtendNoBranch));
    if (contract_ == 0) return core::ShowMessageBox(fx.GetItem(kExtendNoContract));
    core::OpenDataSet(
        *this, db1, kScreenKey,
        "SELECT * FROM Extend_rent WHERE Branch_id = ? AND Contract_id = ? AND "
        "Trans_id = ?",
        false, {branch_, static_cast<long long>(contract_), static_cast<long long>(extension_)});
    if (!db1 || !db1->Active()) return;
    // Only extension 0 starts a new row. An existing number that is not found leaves the dataset
    // empty and the entry fields blank.
    if (db1->IsEmpty() && extension_ == 0) {
        auto& m = core::UniMainModule();
        std::int64_t number = 1;
        // Period type 0 remains the default when the contract is deleted or missing, or has no
        // Rate_id of its own.
        db::Value period(0LL);
        core::RunOperation(kScreenKey, [&] {
            m.Conn.WithConnection([&](db::Connection& c) {
                // Shown only: the saved number is drawn by the save.
                number = library::NextKey(c, "Extend_rent", "Trans_id",
                                          "Branch_id = ? AND Contract_id = ?",
                                          {branch_, static_cast<long long>(contract_)});
                const auto r = c.query(
                    "SELECT Rate_id FROM Contracts WHERE Branch_id = ? AND Contract_id = ? AND "
                    "Deleted = 0",
                    {branch_, static_cast<long long>(contract_)});
                if (!r.empty() && !r.scalar().isNull()) period = r.scalar();
            });
        });
        const auto today = core::TodayIntDate();
        db1->Insert();
        // SaveExtension takes branch and contract from these fields, not from the form, so they
        // must be set although the entry panel does not show them.
        db1->FieldByName("Branch_id").SetAsInteger(branch_);
        db1->FieldByName("Contract_id").SetAsInteger(contract_);
        db1->FieldByName("Trans_id").SetAsInteger(number);
        db1->FieldByName("Trans_Date").SetAsInteger(today);
        db1->FieldByName("Trans_DateH").SetAsInteger(library::ConvertIntDate(today));
        db1->FieldByName("Rate_id").SetValue(period);
        // Starts with one period of the contract's own type. The rate is left for the user, and
        // the save refuses the row until it is at least 1.
        db1->FieldByName("Freq").SetAsInteger(1);
    }
    showContractInfo();
}

// Reads the names, balances and return date afresh on each call, then updates the period labels.
// Without a branch or contract it skips the lookup and shows the values of a newly made
// ContractInfo.
void TContractExtend::showContractInfo() {
    core::ContractInfo info;
    if (branch_ != 0 && contract_ != 0) {
        info = core::UniMainModule().GetContractInfo(branch_, contract_, !core::SessionRtl());
    }
    part<ui::Label>(*this, "XCustName").SetCaption(info.CustName);
    part<ui::Label>(*this, "XVehicles").SetCaption(core::SessionRtl() ? info.VNameA : info.VNameE);
    part<ui::Label>(*this, "xCustBal").SetCaption(info.CustBalanceText);
    part<ui::Label>(*this, "xContractBal").SetCaption(info.ContractBalanceText);
    part<ui::Label>(*this, "xInDate")
        .SetCaption(info.InDate > 0 ? core::IntDateToStrDash(info.InDate) : "");
    showPeriodLabels();
}

// Runs on each change of period type, count or rate, and also while the row is only partly filled,
// so it must cope with missing values.
void TContractExtend::showPeriodLabels() {
    // A new extension is the one row of an empty dataset: it has values all the same.
    const bool row = db1 && db1->Active() && (db1->State() == library::dsInsert || !db1->IsEmpty());
    const auto rateId = row ? core::IntOrZero(db1->FieldByName("Rate_id")) : 0;
    // A type outside 0 to 2 is shown as days, which keeps the sum below within the label ids. Type
    // 1 gives kExtendDays + 1, the months label.
    const int period = rateId >= 0 && rateId <= 2 ? static_cast<int>(rateId) : 0;
    auto& fx = MessageHolder("Fx");
    part<ui::Label>(*this, "lblxFreq").SetCaption(fx.GetItem(kExtendDays + period));
    part<ui::Label>(*this, "lblxRate").SetCaption(fx.GetItem(kExtendDayRate + period));
    std::string total;
    if (row) {
        try {
            // The total is rate times periods and is only displayed: a rate of 150 for 3 periods
            // shows 450 with two decimals.
            total = (core::MoneyOrZero(db1->FieldByName("Rate")) *
                     core::IntOrZero(db1->FieldByName("Freq")))
                        .format(2);
        } catch (const std::exception&) {
            // A product beyond the currency's range is refused at save; nothing to show.
        }
    }
    part<ui::Label>(*this, "xTotalCost").SetCaption(total);
}

// Tests the right to open the screen again at the moment of saving, apart from the opener's check.
// A refusal code is also the id of its message in Fx, so it needs no translation.
void TContractExtend::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    core::RequireRight(ScreenKey(), core::ScreenRight::Open);
    auto* conn = ds.Connection();
    if (!conn) throw std::logic_error("TContractExtend: the extension has no connection");
    const int refused = SaveExtension(*conn, ds, write);
    if (refused != 0) core::ShowMessageAbort(MessageHolder("Fx").GetItem(refused));
}

// ---- opener ----

void ExtendRent() {
    const core::ScreenOpener opener{TContractExtend::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Message};
    if (!core::MayOpenScreen(opener)) return;
    SelectContract(
        [opener](TContractSelect& picker, int result) {
            if (result != ui::mrOk || picker.SelectedContract == 0) return;
            const auto contract = picker.SelectedContract;
            core::OpenModal<TContractExtend>(opener, [contract](TContractExtend& form) {
                form.SetParams(core::UniMainModule().BranchID, contract, 0);
                form.OpenData();
            });
        },
        0, ContractPick::NotCheckedIn, false);
}

}  // namespace velmora::rental
