/*
 * Shows one contract with its arrival readings, previews what the customer owes as they are typed,
 * and closes the contract. The openers at the end lead to OpenData, which loads the row into db1
 * and, for an open contract without an arrival date, starts an edit with the current date and
 * time. Changes to the arrival fields run ApplyArrival, whose result in figures_ moves the
 * displayed totals. Posting goes through saveUnit to SaveCheckIn, while checkIn posts pending
 * input first and then calls CloseContract. The flags computing_ and showing_ stop the field and
 * display handlers from re-entering themselves.
 */
#include "rental/CheckIn.h"

#include <exception>
#include <string>
#include <vector>

#include "accounts/TransCredits.h"
#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "library/R27_Dates.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_dbControls.h"
#include "rental/CheckInRules.h"
#include "rental/ContractSelect.h"
#include "reports/Printouts.h"

namespace velmora::rental {

namespace {

using core::BiText;
using db::Money;

// What the check-in figures are computed from, besides the arrival date.
constexpr const char* kArrivalFields[] = {"Arrival_time", "Arrival_Km", "Extra_cost", "Disc_1",
                                          "Disc_2"};
constexpr const char* kDateFields[] = {"Out_date", "In_date", "Arrival_date", "Arrival_dateH"};
constexpr const char* kTimeFields[] = {"Out_Time", "In_time", "Arrival_time"};

// The contract keeps 0 for a date not yet known (the arrival of a contract still out):
// shown blank, not as a date.
class ContractDateField : public library::Tr27DateField {
  public:
    std::string FormatText(const db::Value& value) const override {
        // Only a 0 that is really present becomes blank; a null value is left to the base class to
        // format.
        if (!value.isNull() && value.asInt() == 0) return {};
        return Tr27DateField::FormatText(value);
    }
};

// What the totals routine counts of the contract row itself, as stored.
Money storedCharges(const library::DataSet& ds) {
    // OldValue gives the figure as loaded, before any unsaved change, and a null column counts as
    // zero. Reading the current value instead would make preview() subtract the new charges from
    // themselves.
    auto money = [&](const char* name) {
        return core::MoneyOrZero(ds.FieldByName(name).OldValue());
    };
    // The stored columns go through the same kind of sum as the new figures, so preview() can
    // subtract this result from figures_->DiscountBase and get just the difference the arrival
    // makes.
    CheckInCosts c;
    c.Rate = money("Rate");
    c.Freq = static_cast<std::int32_t>(core::IntOrZero(ds.FieldByName("Freq").OldValue()));
    c.Driver_cost = money("Driver_cost");
    c.Extra_cost = money("Extra_cost");
    c.Extra_days_cost = money("Extra_days_cost");
    c.Extra_time_cost = money("Extra_time_cost");
    c.Extra_Km_cost = money("Extra_Km_cost");
    return CheckInDiscountBase(c);
}

template <class T>
T& part(ui::Form& form, const char* name) {
    // The name must belong to a component that build() has created, because the pointer is
    // dereferenced unchecked. A component of another type makes the reference cast throw
    // std::bad_cast.
    return dynamic_cast<T&>(*form.FindComponent(name));
}

// Gives an empty string both when the lookup finds no row and when the name is null, so the label
// is simply blank. Only the first column of the first row is read.
std::string nameOf(const db::Result& r) {
    return r.rows.empty() || r.rows[0][0].isNull() ? std::string() : r.rows[0][0].asText();
}

}  // namespace

// The edits refer to their dataset by the name "db1", so the slot can be bound here while it is
// still empty. The dataset itself is made by the first OpenData, and handlers that can run earlier
// test the slot before using it.
TCheckIN::TCheckIN() : core::ScreenForm(kFormName), db1(NamedDataSet("db1")) {
    build();
}

void TCheckIN::build() {
    SetCaption(BiText("  عودة واستلام سيارة", "  Check-in"));
    SetSize("xl");
    MessageHolder("Fx").ReadItems(CheckInMessages());

    // Returns the inner grid rather than the captioned box around it, so callers add their fields
    // directly to the grid.
    auto grid = [](ui::Panel& parent, const std::string& name, const std::string& ar,
                   const std::string& en) -> ui::Panel& {
        auto& box = parent.Add<ui::Panel>("grp" + name, ui::Layout::Column);
        box.SetCaption(BiText(ar, en));
        box.SetBorder(true);
        return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
    };
    // Read-only edits show the contract; the panel's edits take the arrival.
    auto edit = [](ui::Panel& g, const std::string& name, const char* field, const std::string& ar,
                   const std::string& en, bool readOnly) -> core::DbEdit& {
        // The hint carries the column name only until BindDBEditsFromHint reads it at the end of
        // build(). An edit added after that call would not be bound by it.
        auto& e = core::Labelled(g, name, ar, en).Add<core::DbEdit>(name, "db1");
        e.SetHint(field);
        if (readOnly) core::SetEditsEnabled({&e}, false);
        e.SetWidthClass(2);
        return e;
    };
    // These captions are not bound to the dataset: showLabels and showTotals fill them by
    // component name, so renaming one here means renaming it there too.
    auto label = [](ui::Panel& g, const char* name, const std::string& ar,
                    const std::string& en) -> ui::Label& {
        return core::Labelled(g, name, ar, en).Add<ui::Label>(name);
    };

    auto& body = Add<ui::Panel>("pnlBody", ui::Layout::Row);
    auto& left = body.Add<ui::Panel>("pnlLeft", ui::Layout::Column);
    auto& right = body.Add<ui::Panel>("P3", ui::Layout::Column);
    left.SetGrow(1);
    right.SetGrow(1);

    auto& rent = grid(left, "Contract", "عقد الإيجار", "Contract");
    edit(rent, "xContract_id", "Contract_id", "رقم العقد", "Contract no.", true);
    label(rent, "xCustName", "العميل", "Customer");
    label(rent, "xVehicleName", "السيارة", "Vehicle");
    label(rent, "xDriverName", "السائق", "Driver");
    label(rent, "xDriver2Name", "السائق الإضافي", "Extra driver");
    edit(rent, "xOut_date", "Out_date", "تاريخ الخروج", "Date out", true);
    edit(rent, "xOut_Time", "Out_Time", "وقت الخروج", "Time out", true);
    edit(rent, "xIn_date", "In_date", "تاريخ العودة المتوقع", "Expected return", true);
    edit(rent, "xIn_time", "In_time", "وقت العودة المتوقع", "Expected time", true);
    // The caption names the rent period (lblPeriod).
    edit(rent, "xFreq", "Freq", "عدد الأيام", "Days", true);
    edit(rent, "xRate", "Rate", "السعر", "Rate", true);
    edit(rent, "xOut_Km", "Out_Km", "عداد الخروج", "KM out", true);
    edit(rent, "xKm_Allow", "Km_Allow", "الكيلومترات المسموحة", "KM allowed", true);
    edit(rent, "xKm_Cost", "Km_Cost", "سعر الكيلومتر الزائد", "Extra KM rate", true);
    // The platform has no track bar: the fuel levels are percentages in edits.
    edit(rent, "Bar", "Fuel_out", "الوقود عند الخروج %", "Fuel out %", true);

    auto& arrival = grid(right, "Arrival", "العودة", "Arrival");
    // The loop makes a pair of controls for each calendar. For Arrival_date the edit is
    // btn_Arrival_date_ and its button btn_Arrival_date; only the trailing underscore tells them
    // apart, and showRecord enables the edits by the underscored names.
    for (bool hijri : {false, true}) {
        const std::string twin = std::string("Arrival_date") + (hijri ? "H" : "");
        auto& row = core::Labelled(arrival, twin, hijri ? "تاريخ الوصول (هجري)" : "تاريخ الوصول",
                                   hijri ? "Arrival date (Hijri)" : "Arrival date")
                        .Add<ui::Panel>("pnl" + twin, ui::Layout::Row);
        auto& shown = row.Add<core::DbEdit>("btn_" + twin + "_", "db1");
        shown.SetHint(twin);
        shown.SetWidthClass(2);
        auto& button = row.Add<ui::Button>("btn_" + twin, "...");
        button.OnClick = [this, &button] {
            if (db1 && db1->Active() && IsOpen()) core::PickDateForButton(button, *db1);
        };
    }
    edit(arrival, "xArrival_time", "Arrival_time", "وقت الوصول", "Arrival time", false);
    edit(arrival, "xArrival_Km", "Arrival_Km", "عداد العودة", "KM in", false);
    edit(arrival, "Bar2", "Fuel_in", "الوقود عند العودة %", "Fuel in %", false);
    edit(arrival, "xExtra_days", "Extra_days", "أيام إضافية", "Extra days", true);
    edit(arrival, "xExtra_days_cost", "Extra_days_cost", "تكلفة الأيام الإضافية", "Extra days cost",
         true);
    edit(arrival, "xExtra_time", "Extra_time", "ساعات إضافية", "Extra hours", true);
    edit(arrival, "xExtra_time_cost", "Extra_time_cost", "تكلفة الساعات الإضافية",
         "Extra hours cost", true);
    edit(arrival, "xExtra_Km", "Extra_Km", "كيلومترات إضافية", "Extra KM", true);
    edit(arrival, "xExtra_Km_cost", "Extra_Km_cost", "تكلفة الكيلومترات الإضافية", "Extra KM cost",
         true);
    edit(arrival, "xExtra_cost", "Extra_cost", "تكاليف أخرى", "Other costs", false);
    edit(arrival, "xDisc_1", "Disc_1", "نسبة الخصم %", "Discount %", false);
    edit(arrival, "xDisc_2", "Disc_2", "قيمة الخصم", "Discount", false);
    edit(arrival, "xCheckin_Paid", "Checkin_Paid", "المبلغ المسدد", "Amount paid", false);
    label(arrival, "xTransIN_id", "رقم سند القبض", "Receipt no.");

    auto& totals = grid(left, "Totals", "الحساب", "Account");
    label(totals, "xDebits", "مدين", "Debits");
    label(totals, "xCredits", "دائن", "Credits");
    label(totals, "xNetCost", "المتبقي", "Amount due");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db1",
                        {{"btnSave_", "تخزين", "Save"}, {"btnCancel_", "إهمال", "Cancel"}});
    nav.Add<ui::Button>("btnCheckIN", BiText("إنهاء العقد", "Check in")).OnClick = [this] {
        checkIn();
    };
    nav.Add<ui::Button>("btnCollect", BiText("سند قبض", "Collect")).OnClick = [this] { collect(); };
    nav.Add<ui::Button>("btncheckINPrint", BiText("طباعة", "Print")).OnClick = [this] {
        if (!db1 || !db1->Active() || db1->IsEmpty()) return;
        // Printing works from the current row and does nothing until Check_in is non-zero, so a
        // contract that is still out yields no check-in printout.
        if (core::IntOrZero(db1->FieldByName("Check_in")) == 0) return;
        reports::PrintContractCheckIn(
            static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Branch_id"))),
            core::IntOrZero(db1->FieldByName("Contract_id")));
    };
    // A browser is offered no template designer.
    nav.Add<ui::Button>("btnDesign", BiText("تصميم", "Design")).SetVisible(false);
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };

    core::BindDBEditsFromHint(*this);
    // Both buttons name Arrival_date, and the prefix tells the two calendars apart: 0 for the
    // first button and 1 for the Hijri one. PickDateForButton receives the button together with
    // the dataset.
    FindComponent("btn_Arrival_date")->SetHint("0|Arrival_date");
    FindComponent("btn_Arrival_dateH")->SetHint("1|Arrival_date");
    core::PrepareForm(*this);
}

void TCheckIN::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    for (const char* field : kDateFields) db1->DefineField<ContractDateField>(field);
    for (const char* field : kTimeFields) db1->DefineField<library::Tr27TimeField>(field);
    // The two dates are left out of kArrivalFields because a change to either must first bring the
    // other into step. Only then are the figures recomputed, once, by arrivalDateChanged.
    db1->DefineField("Arrival_date").OnChange = [this](library::TField&) {
        arrivalDateChanged(false);
    };
    db1->DefineField("Arrival_dateH").OnChange = [this](library::TField&) {
        arrivalDateChanged(true);
    };
    for (const char* field : kArrivalFields) {
        db1->DefineField(field).OnChange = [this](library::TField&) { arrivalChanged(); };
    }
    db1->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        saveUnit(ds, write);
    };
    // This has to come before the handlers below. Each of them moves the handler already in place
    // into its own closure and calls it from there, so wiring the events afterwards could replace
    // the additions made here.
    core::WireDataSetEvents(*this, *db1,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // An edit starts at the time it is begun when no arrival time was given.
    db1->AfterEdit = [shown = std::move(db1->AfterEdit)](library::DataSet& ds) {
        // Setting the time fires its OnChange, so the figures are computed as soon as such an edit
        // begins. This happens before the wrapped handler runs, which therefore sees the time
        // already filled in.
        auto& time = ds.FieldByName("Arrival_time");
        if (core::IntOrZero(time) == 0) time.SetAsInteger(core::GetCurrentDateTime().Time);
        if (shown) shown(ds);
    };
    // A contract closed or deleted is shown as stored: no edit of it starts here.
    db1->BeforeEdit = [this, guard = std::move(db1->BeforeEdit)](library::DataSet& ds) {
        if (guard) guard(ds);
        if (!IsOpen()) Abort();
    };
    // Re-reading the row after a post replaces the previewed totals with those now stored, and
    // gives the OldValue comparisons a fresh starting point.
    db1->AfterPost = [this, posted = std::move(db1->AfterPost)](library::DataSet& ds) {
        if (posted) posted(ds);
        refreshRow();
        if (auto* next = FindComponent("btn_Arrival_date")) SetFocus(*next);
    };
    // Cancelling the defaults that OpenData put into a contract with no saved arrival brings
    // Arrival_date back to 0, and the screen closes with mrCancel. If an arrival had been saved
    // earlier, its date remains and the screen stays open showing it.
    db1->AfterCancel = [this, cancelled = std::move(db1->AfterCancel)](library::DataSet& ds) {
        if (cancelled) cancelled(ds);
        if (ds.IsEmpty() || core::IntOrZero(ds.FieldByName("Arrival_date")) == 0) {
            SetModalResult(ui::mrCancel);
        }
    };
}

// SetContract must have been called, since the query uses contract_ together with the session's
// current branch. The dataset is made once and reused on later calls, so its handlers are wired a
// single time.
void TCheckIN::OpenData() {
    if (!db1) makeDataSet();
    core::OpenDataSet(*this, db1, kScreenKey,
                      "Select * From Contracts Where (Branch_id = ?) And (Contract_id = ?)", false,
                      {core::UniMainModule().BranchID, static_cast<long long>(contract_)});
    // Figures left from an earlier row must go before anything is shown or edited, because
    // preview() uses them whenever the dataset is in edit.
    figures_.reset();
    extensionPeriods_ = 0;
    if (!db1 || !db1->Active() || db1->IsEmpty()) return showRecord();
    auto& m = core::UniMainModule();
    if (IsOpen()) {
        // The extension count has to be known before the defaults are set below: each of those
        // assignments can run ApplyArrival, which takes extensionPeriods_ as input.
        core::RunOperation(kScreenKey, [&] {
            extensionPeriods_ = ExtensionPeriods(
                m.Conn, static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Branch_id"))),
                contract_);
        });
    }
    // The arrival defaults go into the unsaved row of an open contract only, and only for a
    // user who may edit it: viewing writes nothing.
    if (IsOpen() && core::IntOrZero(db1->FieldByName("Arrival_date")) == 0 &&
        core::HasPermission(m.Rights, m.LoggedIn, ScreenKey(), core::ScreenRight::Edit)) {
        // Date and time come from one reading of the clock, so they cannot fall on different sides
        // of midnight. The date is set last: its handler fills the Hijri twin and recomputes with
        // the time already in place.
        const auto now = core::GetCurrentDateTime();
        db1->Edit();
        db1->FieldByName("Arrival_time").SetAsInteger(now.Time);
        db1->FieldByName("Arrival_date").SetAsInteger(now.Date);
    }
    showRecord();
}

// Judged by the values as loaded, so an unsaved change to the row cannot open or close the
// contract on screen. Without an active dataset holding a row the answer is false, which also
// disables the arrival panel and the check-in button.
bool TCheckIN::IsOpen() const {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return false;
    return core::IntOrZero(db1->FieldByName("Check_in").OldValue()) == 0 &&
           core::IntOrZero(db1->FieldByName("Deleted").OldValue()) == 0;
}

bool TCheckIN::inEdit() const {
    return db1 && (db1->State() == library::dsEdit || db1->State() == library::dsInsert);
}

void TCheckIN::showRecord() {
    // A call that arrives while the controls are being updated returns at once, which prevents
    // recursion. The local struct lowers the flag on every way out, including an exception;
    // otherwise the screen would stop refreshing for good.
    if (showing_) return;
    showing_ = true;
    struct Lower {
        bool& flag;
        ~Lower() { flag = false; }
    } lower{showing_};
    core::UpdateNavButtons(*this);
    const bool open = IsOpen();
    FindComponent("P3")->SetEnabled(open);
    FindComponent("btnCheckIN")->SetEnabled(open);
    // A payment at check-in is taken once.
    const bool paid = db1 && db1->Active() && !db1->IsEmpty() &&
                      core::IntOrZero(db1->FieldByName("TransIN_id").OldValue()) > 0;
    core::SetEditsEnabled({FindComponent("xCheckin_Paid")}, open && !paid);
    // A disabled panel refuses input but does not look it.
    std::vector<ui::Component*> arrival;
    for (const char* name : {"btn_Arrival_date_", "btn_Arrival_dateH_", "xArrival_time",
                             "xArrival_Km", "Bar2", "xExtra_cost", "xDisc_1", "xDisc_2"}) {
        arrival.push_back(FindComponent(name));
    }
    core::SetEditsEnabled(arrival, open);
    showLabels();
    showTotals();
}

void TCheckIN::showLabels() {
    auto& m = core::UniMainModule();
    const bool row = db1 && db1->Active() && !db1->IsEmpty();
    const bool rtl = core::SessionRtl();
    std::string customer, vehicle, vehicleOther, driver, driver2;
    std::int64_t rateId = 0;
    if (row) {
        const auto branch = core::IntOrZero(db1->FieldByName("Branch_id"));
        rateId = core::IntOrZero(db1->FieldByName("Rate_id"));
        // The names are only for display, so a failed lookup is logged and the screen carries on.
        // Names read before the failure are kept: if the driver query throws, the customer still
        // appears and the remaining labels are blank.
        try {
            m.Conn.WithConnection([&](db::Connection& c) {
                customer = nameOf(
                    c.query("SELECT Cust_name FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                            {branch, core::IntOrZero(db1->FieldByName("Cust_id"))}));
                auto name = [&](const char* field) {
                    const auto id = core::IntOrZero(db1->FieldByName(field));
                    if (id <= 0) return std::string();
                    return nameOf(c.query(
                        "SELECT Driver_name FROM Drivers WHERE Branch_id = ? AND Driver_id = ?",
                        {branch, id}));
                };
                driver = name("Driver_id");
                driver2 = name("Driver_2");
            });
            const auto& plate = db1->FieldByName("Vehicle_id");
            if (!plate.IsNull()) {
                const auto names = m.GetVehicleNames(plate.AsString());
                vehicle = rtl ? names.NameA : names.NameE;
                vehicleOther = rtl ? names.NameE : names.NameA;
            }
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "check-in labels");
        }
    }
    part<ui::Label>(*this, "xCustName").SetCaption(customer);
    auto& v = part<ui::Label>(*this, "xVehicleName");
    v.SetCaption(vehicle);
    v.SetHint(vehicleOther);
    part<ui::Label>(*this, "xDriverName").SetCaption(driver);
    part<ui::Label>(*this, "xDriver2Name").SetCaption(driver2);
    // Rate_id 0, 1 and 2 select messages 1, 2 and 3 as the caption of the period count; another
    // value falls back to kCheckInDays. With no row rateId stays 0, so message 1 is used.
    const int period = rateId >= 0 && rateId <= 2 ? static_cast<int>(rateId) + 1 : kCheckInDays;
    part<ui::Label>(*this, "lblxFreq").SetCaption(MessageHolder("Fx").GetItem(period));
    const auto receipt = row ? core::IntOrZero(db1->FieldByName("TransIN_id")) : 0;
    part<ui::Label>(*this, "xTransIN_id").SetCaption(receipt > 0 ? std::to_string(receipt) : "");
}

// Outside an edit, or before any figures exist, the stored totals are returned unchanged. Example:
// stored debits 500, credits 200 and charges 300; the arrival raises the charges to 350 and Disc_2
// from 0 to 20. Debits become 500 + 350 - 300 = 550 and credits 220, leaving 330 due. Each call
// starts again from the stored totals, so repeated changes do not add up.
TCheckIN::Preview TCheckIN::preview() const {
    Preview p;
    if (!db1 || !db1->Active() || db1->IsEmpty()) return p;
    const auto& ds = *db1;
    p.Debits = core::MoneyOrZero(ds.FieldByName("Debits").OldValue());
    p.Credits = core::MoneyOrZero(ds.FieldByName("Credits").OldValue());
    if (!inEdit() || !figures_) return p;
    // The stored totals come from the totals routine; the unsaved row moves them by what
    // the check-in changes of the contract's own charges and discount.
    p.Debits += figures_->DiscountBase - storedCharges(ds);
    p.Credits += core::MoneyOrZero(ds.FieldByName("Disc_2")) -
                 core::MoneyOrZero(ds.FieldByName("Disc_2").OldValue());
    return p;
}

Money TCheckIN::NetCost() const {
    const Preview p = preview();
    return p.Debits - p.Credits;
}

void TCheckIN::showTotals() {
    std::string debits, credits, net;
    if (db1 && db1->Active() && !db1->IsEmpty()) {
        const Preview p = preview();
        debits = p.Debits.format(2);
        credits = p.Credits.format(2);
        net = (p.Debits - p.Credits).format(2);
    }
    part<ui::Label>(*this, "xDebits").SetCaption(debits);
    part<ui::Label>(*this, "xCredits").SetCaption(credits);
    part<ui::Label>(*this, "xNetCost").SetCaption(net);
    // The button follows the previewed amount, so it can change while the user types. Nothing due,
    // or a balance in the customer's favour, disables it, and collect() repeats the same test.
    FindComponent("btnCollect")->SetEnabled(NetCost() > Money{});
}

void TCheckIN::arrivalDateChanged(bool hijri) {
    if (computing_ || !db1) return;
    {
        // Writing the twin fires that field's own OnChange, which would write back to the first
        // without this flag. The inner block ends before arrivalChanged is called because that
        // method returns immediately while the flag is up, and the figures would stay out of date.
        computing_ = true;
        struct Lower {
            bool& flag;
            ~Lower() { flag = false; }
        } lower{computing_};
        library::FollowDateTwin(db1->FieldByName(hijri ? "Arrival_dateH" : "Arrival_date"),
                                db1->FieldByName(hijri ? "Arrival_date" : "Arrival_dateH"));
    }
    arrivalChanged();
}

// The figures follow every change of what they are computed from; the one computation
// is the save's own, so the preview is what will be stored.
void TCheckIN::arrivalChanged() {
    if (computing_ || !db1) return;
    // Figures are computed only for an open contract in edit. The flag keeps a write by
    // ApplyArrival to one of the watched fields from starting another computation, and the totals
    // are redrawn in either case.
    if (inEdit() && IsOpen()) {
        computing_ = true;
        struct Lower {
            bool& flag;
            ~Lower() { flag = false; }
        } lower{computing_};
        figures_ = ApplyArrival(*db1, extensionPeriods_, context());
    }
    showTotals();
}

// Built anew for each computation, save and close, so a screen left open past midnight works with
// the new day and not the one it was opened on.
CheckInContext TCheckIN::context() const {
    const auto& m = core::UniMainModule();
    CheckInContext c;
    c.Today = core::GetCurrentDateTime().Date;
    c.English = !core::SessionRtl();
    c.UseDayCheck = m.SetupData.UseDayCheck;
    c.Calc_After_DayEnd = m.SetupData.Calc_After_DayEnd;
    c.User = m.UserInfo.User_id;
    c.Branch = m.BranchID;
    return c;
}

// Runs inside the dataset's post and passes write on, so SaveCheckIn decides when the row is
// posted. A non-zero result is the number of an "Fx" message, shown as the reason for refusing. A
// dataset without a connection just writes its row.
void TCheckIN::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    auto* conn = ds.Connection();
    if (!conn) return write();
    const int refused = SaveCheckIn(*conn, ds, context(), write);
    if (refused != 0) core::ShowMessageAbort(MessageHolder("Fx").GetItem(refused));
}

void TCheckIN::refreshRow() {
    // A row in edit is left alone so that a refresh cannot discard typed values. This matters for
    // the receipt callback in collect(), which may arrive after the user has begun editing.
    if (!db1 || !db1->Active() || inEdit()) return;
    core::RunOperation(kScreenKey, [this] { db1->Refresh(); });
    showRecord();
}

void TCheckIN::checkIn() {
    if (!db1 || !db1->Active() || db1->IsEmpty() || !IsOpen()) return;
    core::RequireRight(ScreenKey(), core::ScreenRight::Edit);
    // Arrival values typed but not saved are saved first, not lost.
    if (inEdit()) {
        core::UpdateRecord(*this, *db1);
        core::RunOperation(
            ScreenKey(), [this] { db1->Post(); }, db1->CommandText);
        // Still being in edit means the post did not go through, so the contract must not be
        // closed on values that were never stored.
        if (inEdit()) return;
    }
    auto& m = core::UniMainModule();
    // The keys are copied out of the row before the questions are asked, because the form and its
    // dataset may be gone by the time the user answers.
    const auto branch = static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Branch_id")));
    const auto contract = core::IntOrZero(db1->FieldByName("Contract_id"));
    bool aboveLimit = false;
    core::RunOperation(ScreenKey(),
                       [&] { aboveLimit = AboveCreditLimit(m.Conn, branch, contract, context()); });
    // Each question waits for an answer, and the form can be destroyed meanwhile. The handle is
    // therefore tested before fx is used again, since that reference comes from the form, and
    // later steps go through form instead of this.
    ui::FormHandle<TCheckIN> self(*this);
    auto& fx = MessageHolder("Fx");
    if (aboveLimit && !library::Sure(fx.GetItem(kAboveCreditLimit), false)) return;
    if (!self.get() || !library::Sure(fx.GetItem(kSureFinish), false)) return;
    TCheckIN* form = self.get();
    if (!form) return;

    CloseResult result;
    core::RunOperation(form->ScreenKey(),
                       [&] { result = CloseContract(m.Conn, branch, contract, form->context()); });
    // The refresh comes before the messages because ShowMessageAbort ends the operation. Whether
    // the contract was closed, refused or found no longer open, the screen first shows its stored
    // state.
    form->refreshRow();
    if (result.Outcome == CloseOutcome::Refused && result.Message != 0) {
        core::ShowMessageAbort(form->MessageHolder("Fx").GetItem(result.Message));
    }
    // Another session closed or deleted it while the questions waited.
    if (result.Outcome == CloseOutcome::NotOpen) {
        core::ShowMessageAbort(form->MessageHolder("Fx").GetItem(kContractNotOpen));
    }
}

void TCheckIN::collect() {
    if (!db1 || !db1->Active() || db1->IsEmpty() || NetCost() <= Money{}) return;
    ui::FormHandle<TCheckIN> self(*this);
    // The callback holds a handle and not the form itself, so a receipt finished after this screen
    // has closed finds no form and does nothing. Otherwise the row is re-read to pick up the new
    // credits.
    accounts::CreditsAdvice_RunForContract(core::IntOrZero(db1->FieldByName("Contract_id")),
                                           [self] {
                                               if (auto* f = self.get()) f->refreshRow();
                                           });
}

// ---- openers ----

namespace {

core::ScreenOpener checkInOpener() {
    return {TCheckIN::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message};
}

}  // namespace

// A contract number of 0 means none was chosen and opens nothing. The number is set before
// OpenData because the query there depends on it.
void CheckInContract(std::int64_t contract) {
    if (contract == 0) return;
    core::OpenModal<TCheckIN>(checkInOpener(), [contract](TCheckIN& form) {
        form.SetContract(contract);
        form.OpenData();
    });
}

void CheckIN() {
    // The right to open the screen is tested before the picker appears, so a user without it is
    // not asked to choose a contract first. CheckInContract then passes the same opener to
    // OpenModal.
    if (!core::MayOpenScreen(checkInOpener())) return;
    SelectContract(
        [](TContractSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedContract != 0) {
                CheckInContract(picker.SelectedContract);
            }
        },
        0, ContractPick::NotCheckedIn, false);
}

}  // namespace velmora::rental
