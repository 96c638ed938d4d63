/*
 * Runs the modal screen on which a rental contract is entered, changed, printed and given its
 * photos. The constructor builds the controls, which refer to the data set by the name "db1";
 * OpenData then makes that data set, opens the contract and starts a new row when there is none.
 * Field handlers carry a change on to the return date, rates, discounts and names; quiet_ and
 * coupling_ stop the fields they write from calling back. Saving goes from the save button through
 * the data set's PostUnit to SaveContract, after which the row is read again. EditContract checks
 * branch and rights before opening it.
 */
#include "rental/ContractEdit.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/DbGrid.h"
#include "core/FieldValues.h"
#include "core/GeneralSearch.h"
#include "core/ListImage.h"
#include "core/Messages.h"
#include "core/References.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_dbControls.h"
#include "masterdata/CustEdit.h"
#include "masterdata/SelectCustomer.h"
#include "masterdata/VehicleSelect.h"
#include "platform/text/utf8.h"
#include "platform/ui/dialog.h"
#include "rental/ContractRules.h"
#include "rental/ContractSave.h"
#include "reports/Printouts.h"

namespace velmora::rental {

using core::BiText;
using db::Money;

namespace {

// Reads the message table directly, because EditContract needs these texts before there is a form
// whose MessageHolder could give them. A number that is not in the table gives an empty text.
std::string fxText(int message) {
    for (const auto& m : ContractMessages()) {
        if (m.Item_id == message) return BiText(m.Name_a, m.Name_e);
    }
    return {};
}

// Shown by takeCustomer for an age of 20 or less, and also when the age is null or could not be
// read.
const char* const kAgeRefused[2] = {"سن العميل اقل من 21 سنة لا يجوزالتأجير له ",
                                    "Customer Age less than 21 years old"};

// The customer types offered (the column has no list of its own).
const std::vector<std::pair<const char*, const char*>> kCustomerTypes = {
    {"عميل عادي", "Normal customer"},
    {"عميل صيانة", "Repair customer"},
    {"عميل بخصم كامل", "Full discount customer"},
};

// The date pairs the row holds, by their Gregorian field.
constexpr const char* kDatePairs[] = {"Out_date", "In_date", "Arrival_date"};

// A null column becomes an empty caption, so a missing name clears the label instead of leaving
// the one of the record shown before.
std::string textOf(const db::Value& v) {
    return v.isNull() ? std::string() : v.asText();
}

// Hands the session's connection to `f` and returns what `f` returns. Needed where a library call
// wants the connection itself, as NextKey does; plain look-ups go through lookUp.
template <class F>
auto withConnection(F&& f) {
    return core::UniMainModule().Conn.WithConnection(std::forward<F>(f));
}

// A look-up for a label: the first value, or empty when there is none or it failed (logged).
db::Value lookUp(const std::string& sql, const db::Params& params) {
    // The caller can't tell a missing row from a failed query: both come back as null. Each caller
    // must therefore pick a sensible meaning for null: takeCustomer refuses the customer,
    // applyCompanyDiscount takes 0 %, EditContract treats the branch as inactive, and the labels
    // go blank.
    try {
        auto found = core::UniMainModule().Conn.CheckedQuery(sql, params);
        if (!found.empty()) return found.scalar();
    } catch (const std::exception& e) {
        core::LogDataFailure(TContractEdit::kScreenKey, e.what(), sql);
    }
    return {};
}

// Raises a flag for the life of a scope.
struct Raised {
    // Remembers the value found and puts that back, not false, so a scope nested inside another
    // doesn't lower the flag too early. The destructor also runs when an exception leaves the
    // scope, so a failing field write can't leave the handlers switched off. The flag is held by
    // reference and must outlive the scope.
    explicit Raised(bool& f) : flag(f), was(f) { flag = true; }
    ~Raised() { flag = was; }
    bool& flag;
    bool was;
};

// Slots are numbered from 1 in component names, field names and calls; just the caption table
// below counts from 0.
constexpr int kPhotoSlots = 3;
// Of holder "Msg".
constexpr int kImageCleared = 104;
// Functions rather than strings, so that BiText picks the language when the form is built and not
// at program start, when static data is set up.
std::string (*const kPhotoCaptions[kPhotoSlots])() = {
    [] { return BiText("الهوية", "ID card"); },
    [] { return BiText("الرخصة", "Licence"); },
    [] { return BiText("رخصة إضافية", "Second licence"); },
};

// Slot 2 gives "Photo_2": the column names follow the slot numbers, so a new slot needs a column
// of that pattern and a caption as well.
std::string photoField(int slot) {
    return "Photo_" + std::to_string(slot);
}

long long branchId() {
    return core::UniMainModule().BranchID;
}

}  // namespace

// db1 stands for the form's data set slot named "db1" and is still empty here. The controls are
// bound by that name, so they can be built before makeDataSet fills the slot on the first
// OpenData.
TContractEdit::TContractEdit() : core::ScreenForm("ContractEdit"), db1(NamedDataSet("db1")) {
    build();
}

// Component names matter beyond this method: showRecord, lockIfVouchers, the pickers and the label
// updates find their controls by these strings at run time, so a renamed control must be renamed
// there too.
void TContractEdit::build() {
    SetCaption(BiText("  بيانات عقد إيجار", "  Contract details"));
    SetSize("xl");
    // The form's holder takes the same table fxText reads, so a number returned by SaveContract
    // can be looked up in "Fx" as it is.
    MessageHolder("Fx").ReadItems(ContractMessages());
    MessageHolder("Msg").Add(kImageCleared, "سيتم حذف الصورة", "Image will  be cleaned");

    Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("بيانات عقد إيجار", "Contract details"));
    auto& closed = Add<ui::Panel>("pnlClosed", ui::Layout::Row);
    closed.Add<ui::Label>("lblClosed", BiText("تم استلام السيارة وإغلاق العقد",
                                              "The vehicle is checked in: the contract is closed"));
    closed.SetVisible(false);

    // Makes a bordered, captioned box and returns the grid inside it, not the box, so that callers
    // add their labelled fields straight to the grid.
    auto section = [](ui::Panel& parent, const std::string& name, const std::string& ar,
                      const std::string& en) -> ui::Panel& {
        auto& box = parent.Add<ui::Panel>("grp" + name, ui::Layout::Column);
        box.SetCaption(BiText(ar, en));
        box.SetBorder(true);
        return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
    };
    auto row = [](ui::Panel& grid, const std::string& name, const std::string& ar,
                  const std::string& en) -> ui::Panel& {
        return core::Labelled(grid, name, ar, en).Add<ui::Panel>("pnl" + name, ui::Layout::Row);
    };
    // Names the control "x" plus the field and leaves the field name in the hint, from which
    // BindDBEditsFromHint binds it at the end of build. A maxLength of 0 sets no limit.
    auto edit = [](ui::Panel& grid, const std::string& field, const std::string& ar,
                   const std::string& en, int maxLength = 0) -> core::DbEdit& {
        auto& e = core::Labelled(grid, field, ar, en).Add<core::DbEdit>("x" + field, "db1");
        e.SetHint(field);
        if (maxLength > 0) e.SetMaxLength(maxLength);
        return e;
    };
    // A date and its Hijri twin on one row, each edit named after its button with "_".
    auto date = [this, &row](ui::Panel& grid, const std::string& field, const std::string& ar,
                             const std::string& en, bool buttons) {
        auto& r = row(grid, field, ar, en);
        for (bool hijri : {false, true}) {
            // For "Out_date" the loop makes the edits btn_Out_date_ and btn_Out_dateH_ and, when
            // buttons are asked for, btn_Out_date and btn_Out_dateH. The return date gets no
            // buttons because it is worked out by derivePlannedReturn.
            const std::string twin = field + (hijri ? "H" : "");
            auto& shown = r.Add<core::DbEdit>("btn_" + twin + "_", "db1");
            shown.SetHint(twin);
            shown.SetWidthClass(2);
            if (!buttons) continue;
            auto& button = r.Add<ui::Button>("btn_" + twin, hijri ? "هـ" : "...");
            button.OnClick = [this, &button] {
                // The button can be pressed while no row is open, when there is no field to put a
                // date in.
                if (hasRow()) core::PickDateForButton(button, *db1);
            };
        }
    };

    auto& body = Add<ui::Panel>("pnlBody", ui::Layout::Row);
    auto& p1 = body.Add<ui::Panel>("Panel1", ui::Layout::Column);
    auto& p2 = body.Add<ui::Panel>("Panel2", ui::Layout::Column);
    p1.SetGrow(1);
    p2.SetGrow(1);

    auto& parties = section(p1, "Parties", "المستأجر", "Renter");
    edit(parties, "Contract_id", "رقم العقد", "Contract no.").SetWidthClass(2);
    {
        auto& r = row(parties, "Cust_id", "العميل", "Customer");
        auto& id = r.Add<core::DbEdit>("xCust_id", "db1");
        id.SetHint("Cust_id");
        id.SetWidthClass(2);
        r.Add<ui::Button>("btn_Cust_ID", "...").OnClick = [this] { pickCustomer(); };
        r.Add<ui::Button>("btnNew", BiText("جديد", "New")).OnClick = [this] { newCustomer(); };
        r.Add<ui::Label>("XCustName1");
    }
    core::Labelled(parties, "Cust_type", "نوع العميل", "Customer type")
        .Add<ui::ComboBox>("cmbCust_type")
        .OnChange = [this] { chooseCustomerType(); };
    for (auto [field, button, label, ar, en] :
         {std::tuple{"Driver_id", "btn_Driver_id", "XDriver", "السائق", "Driver"},
          std::tuple{"Driver_2", "btn_Driver_2", "XDriver2", "سائق إضافي", "Additional driver"}}) {
        auto& r = row(parties, field, ar, en);
        auto& key = r.Add<core::DbEdit>(std::string("x") + field, "db1");
        key.SetHint(field);
        // The driver's number stays in a hidden bound edit, while the user sees the name in the
        // label beside it, filled by pickDriver and showNames.
        key.SetVisible(false);
        // The structured bindings are copied into the lambda under their own names. They point to
        // string literals, so they stay valid after the loop has ended.
        r.Add<ui::Button>(button, "...").OnClick = [this, field = field, label = label] {
            pickDriver(field, label);
        };
        r.Add<ui::Label>(label);
    }
    edit(parties, "Driver_cost", "تكلفة السائق الإضافي", "Additional driver cost");

    auto& vehicle = section(p1, "Vehicle", "السيارة", "Vehicle");
    {
        auto& r = row(vehicle, "Vehicle_id", "رقم اللوحة", "Plate");
        auto& plate = r.Add<core::DbEdit>("xVehicle_id", "db1");
        plate.SetHint("Vehicle_id");
        plate.SetWidthClass(2);
        r.Add<ui::Button>("bnSearch", "...").OnClick = [this] { pickVehicle(); };
        r.Add<ui::Label>("XVehicles");
    }
    core::Labelled(vehicle, "xLastContractID", "آخر عقد للسيارة", "Vehicle's last contract")
        .Add<ui::Label>("xLastContractID");
    edit(vehicle, "Out_Km", "عداد التسليم", "Km at hand-over");
    // Breaks the "x" plus field pattern: the control is called Bar but edits Fuel_out, so its hint
    // is set by hand, and lockIfVouchers has to list it as "Bar".
    core::Labelled(vehicle, "Bar", "الوقود عند التسليم %", "Fuel at hand-over %")
        .Add<core::DbEdit>("Bar", "db1")
        .SetHint("Fuel_out");
    edit(vehicle, "Km_Allow", "الكيلومترات المسموحة", "Km allowed");
    edit(vehicle, "Km_Cost", "تكلفة الكيلومتر الزائد", "Extra km cost");

    auto& period = section(p1, "Period", "مدة الإيجار", "Rent period");
    date(period, "Out_date", "تاريخ التسليم", "Hand-over date", true);
    edit(period, "Out_Time", "وقت التسليم", "Hand-over time").SetWidthClass(1);
    core::Labelled(period, "Rate_id", "فترة الإيجار", "Rent period")
        .Add<core::DbLookupCombo>("cmbRate_id", "db1");
    {
        auto& r = period.Add<ui::Panel>("pnlFreqRow", ui::Layout::Row);
        // Left without a caption here: showPeriodCaption fills it, since its wording depends on
        // the chosen Rate_id.
        r.Add<ui::Label>("lblFreq");
        period.Add<core::DbEdit>("xFreq", "db1").SetHint("Freq");
    }
    edit(period, "Rate", "قيمة الفترة", "Rate");
    date(period, "In_date", "تاريخ العودة", "Return date", false);
    edit(period, "In_time", "وقت العودة", "Return time").SetWidthClass(1);

    auto& money = section(p2, "Money", "الحساب", "Account");
    edit(money, "TotalCost", "إجمالي التكلفة", "Total cost");
    edit(money, "Disc_1", "نسبة الخصم %", "Discount %");
    edit(money, "Disc_2", "قيمة الخصم", "Discount");
    edit(money, "Closed_Disc_1", "نسبة الخصم الخاص %", "Special discount %");
    edit(money, "Closed_Disc_2", "قيمة الخصم الخاص", "Special discount");
    edit(money, "Paid", "الدفعة المقدمة", "Down payment");
    edit(money, "NetCost", "الصافي", "Net cost");
    core::Labelled(money, "Rent_Type", "طريقة الإيجار", "Rent method")
        .Add<core::DbLookupCombo>("cmbRent_Type", "db1");
    edit(money, "Trans_id", "رقم سند الدفعة", "Down-payment voucher");
    edit(money, "Debits", "مدين", "Debits");
    edit(money, "Credits", "دائن", "Credits");
    edit(money, "ContNetCost", "رصيد العقد", "Contract balance");

    auto& other = section(p2, "Other", "بيانات أخرى", "Other");
    core::Labelled(other, "ToBranch_id", "فرع الاستلام", "Check-in branch")
        .Add<core::DbLookupCombo>("xCheckINBranch", "db1");
    edit(other, "Cust_Vehicle", "سيارة العميل", "Customer's vehicle", 50);
    edit(other, "Cust_Vehicle_ID", "لوحة سيارة العميل", "Customer's plate", 10);
    edit(other, "Region_use", "منطقة الاستخدام", "Region of use", 50);
    edit(other, "Resp_Eng", "المهندس المسؤول", "Responsible engineer", 50);
    core::Labelled(other, "Remarks", "ملاحظات", "Remarks")
        .Add<core::DbMemo>("xRemarks", "db1")
        .SetHint("Remarks");

    auto& p3box = Add<ui::Panel>("P3", ui::Layout::Column);
    p3box.SetCaption(BiText("بيانات العودة", "Check-in"));
    p3box.SetBorder(true);
    auto& p3 = p3box.Add<ui::Panel>("pnlCheckInFields", ui::Layout::Grid);
    date(p3, "Arrival_date", "تاريخ العودة الفعلي", "Arrival date", true);
    for (auto [field, ar, en] : {std::tuple{"Arrival_time", "وقت العودة", "Arrival time"},
                                 {"Arrival_Km", "عداد العودة", "Km at arrival"},
                                 {"Fuel_in", "الوقود عند العودة %", "Fuel at arrival %"},
                                 {"Extra_days", "أيام إضافية", "Extra days"},
                                 {"Extra_days_cost", "تكلفة الأيام", "Extra days cost"},
                                 {"Extra_time", "ساعات إضافية", "Extra hours"},
                                 {"Extra_time_cost", "تكلفة الساعات", "Extra hours cost"},
                                 {"Extra_Km", "كيلومترات إضافية", "Extra km"},
                                 {"Extra_Km_cost", "تكلفة الكيلومترات", "Extra km cost"},
                                 {"Extra_cost", "تكاليف أخرى", "Other costs"},
                                 {"Checkin_Paid", "المدفوع عند العودة", "Paid at check-in"},
                                 {"TransIN_id", "رقم سند العودة", "Check-in voucher"}}) {
        edit(p3, field, ar, en);
    }

    auto& grids = Add<ui::Panel>("pnlGrids", ui::Layout::Row);
    auto& ext = grids.Add<ui::Panel>("grpExtend", ui::Layout::Column);
    ext.SetCaption(BiText("التمديدات", "Extensions"));
    ext.SetBorder(true);
    auto& extGrid = ext.Add<core::DbGrid>("dbgExtend", "dbrentExtention1");
    // Makes a column function for dates stored as integers, which would otherwise show as bare
    // numbers. A field the data set lacks gives an empty cell.
    auto dateColumn = [](const char* field) {
        return [field](const library::DataSet& ds) {
            const auto* f = ds.FindField(field);
            return f ? library::IntDateFieldText(f->Value()) : std::string();
        };
    };
    extGrid.SetDbColumns({
        {.field = "Trans_id", .caption = BiText("رقم", "No."), .width = 6},
        {.field = "Trans_Date",
         .caption = BiText("التاريخ", "Date"),
         .width = 10,
         .calc = dateColumn("Trans_Date")},
        {.field = "Freq", .caption = BiText("المدة", "Periods"), .width = 6},
        {.field = "Rate", .caption = BiText("القيمة", "Rate"), .width = 10},
    });
    extGrid.SetReadOnly(true);
    auto& chg = grids.Add<ui::Panel>("grpChange", ui::Layout::Column);
    chg.SetCaption(BiText("تغيير السيارة", "Vehicle changes"));
    chg.SetBorder(true);
    auto& chgGrid = chg.Add<core::DbGrid>("dbgChange", "dbR_ch1");
    chgGrid.SetDbColumns({
        {.field = "Trans_id", .caption = BiText("رقم", "No."), .width = 6},
        {.field = "Vehicle_id", .caption = BiText("السيارة", "Vehicle"), .width = 10},
        {.field = "Used_km", .caption = BiText("كم مستخدم", "Km used"), .width = 8},
        {.field = "Vehicle_id_2", .caption = BiText("السيارة الجديدة", "New vehicle"), .width = 10},
        {.field = "Change_cost", .caption = BiText("التكلفة", "Cost"), .width = 10},
    });
    chgGrid.SetReadOnly(true);

    auto& photos = Add<ui::Panel>("grpPhotos", ui::Layout::Row);
    photos.SetCaption(BiText("الصور", "Photos"));
    photos.SetBorder(true);
    for (int slot = 1; slot <= kPhotoSlots; ++slot) {
        const std::string n = std::to_string(slot);
        auto& box = photos.Add<ui::Panel>("pnlPhoto" + n, ui::Layout::Column);
        box.Add<ui::Label>("lblPhoto" + n, kPhotoCaptions[slot - 1]());
        auto controls = core::AddPictureSlot(box, "Pic" + n, "btn_Img" + n, "btn_Cam" + n);
        // `slot` is captured by value, as the loop variable is gone by the time a picture arrives.
        // File and camera go the same way and differ in the source they report.
        controls.file.OnUpload = [this, slot](const std::string& name, const std::string& data) {
            uploadPhoto(slot, name, data, core::PictureSource::File);
        };
        controls.camera.OnUpload = [this, slot](const std::string& name, const std::string& data) {
            uploadPhoto(slot, name, data, core::PictureSource::Camera);
        };
        box.Add<ui::Panel>("pnlClear" + n, ui::Layout::Row)
            .Add<ui::Button>("btn_Clear" + n, BiText("مسح", "Clear"))
            .OnClick = [this, slot] { clearPhoto(slot); };
    }

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db1",
                        {{"btnSave_", "تخزين", "Save"}, {"btnCancel_", "إهمال", "Cancel"}});
    // Replaces the handler of the button AddNavButtons made. justSaved_ is lowered first and
    // raised by saveUnit, so a refused save doesn't read the row again and the user's typing
    // stays. The reload waits until NavButtonClick has returned, because showSaved reopens the
    // very data set being posted. uploadPhoto saves through this same handler.
    auto& save = *dynamic_cast<ui::Button*>(FindComponent("btnSave_db1"));
    save.OnClick = [this, &save] {
        justSaved_ = false;
        core::NavButtonClick(*this, save);
        if (justSaved_) showSaved();
    };
    // The number given to print selects the printout in its switch; the two must be kept in step.
    nav.Add<ui::Button>("btnPrint", BiText("طباعة", "Print")).OnClick = [this] { print(405); };
    nav.Add<ui::Button>("btncheckINPrint", BiText("طباعة العودة", "Print check-in")).OnClick =
        [this] { print(428); };
    nav.Add<ui::Button>("btnCollect", BiText("طباعة السند", "Print receipt")).OnClick = [this] {
        print(424);
    };
    // A browser is offered no template designer.
    nav.Add<ui::Button>("btnDesign", BiText("تصميم", "Design")).SetVisible(false);
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        // The caller gets mrOk when at least one save went through since OpenData, even if later
        // changes were cancelled, so that it knows its own list is out of date.
        SetModalResult(Saved ? ui::mrOk : ui::mrCancel);
    };

    // Has to follow the creation of the edits, since it finds them through the hints set above.
    core::BindDBEditsFromHint(*this);
    for (const char* field : {"Out_date", "Arrival_date"}) {
        // Both buttons of a pair name the Gregorian field; the prefix tells the calendar, 0 for
        // Gregorian and 1 for Hijri. So btn_Out_dateH carries "1|Out_date", not "1|Out_dateH".
        FindComponent(std::string("btn_") + field)->SetHint(std::string("0|") + field);
        FindComponent(std::string("btn_") + field + "H")->SetHint(std::string("1|") + field);
    }
    // Worked out, never typed.
    core::SetEditsEnabled(
        {FindComponent("xContract_id"), FindComponent("xVehicle_id"), FindComponent("xCust_id"),
         FindComponent("xTotalCost"), FindComponent("xNetCost"), FindComponent("xContNetCost"),
         FindComponent("xTrans_id"), FindComponent("xDebits"), FindComponent("xCredits"),
         FindComponent("btn_In_date_"), FindComponent("btn_In_dateH_")},
        false);
    core::PrepareForm(*this);
}

// Defines the fields that need a type or a handler, then the events. It has to run before the
// first open, and OpenData calls it just when the slot is still empty.
void TContractEdit::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    auto& ds = *db1;
    auto on = [this](library::FieldSetup& s, std::function<void()> change) {
        // Fields set by code raise OnChange as typed ones do. The flag is tested at the moment of
        // the change, so code that holds a Raised on quiet_ can fill several fields without
        // setting off their follow-ups.
        s.OnChange = [this, change = std::move(change)](library::TField&) {
            if (!quiet_) change();
        };
    };
    for (const char* field : kDatePairs) {
        for (bool hijri : {false, true}) {
            auto& s =
                ds.DefineField<library::Tr27DateField>(std::string(field) + (hijri ? "H" : ""));
            // Of the three pairs, the hand-over date alone has a handler: the planned return
            // depends on it. The flag tells which calendar was typed.
            if (std::string(field) == "Out_date") on(s, [this, hijri] { outDateChanged(hijri); });
        }
    }
    // The number of periods decides both the planned return and the total cost, so both are
    // brought up to date, the discounts with them.
    on(ds.DefineField("Freq"), [this] {
        derivePlannedReturn();
        totalChanged();
    });
    on(ds.DefineField("Rate"), [this] { totalChanged(); });
    on(ds.DefineField("Driver_cost"), [this] { totalChanged(); });
    // Needs no call to totalChanged of its own: applyVehicleRate ends with one, after it has put
    // in the rate that belongs to the new period type.
    on(ds.DefineField("Rate_id"), [this] {
        derivePlannedReturn();
        applyVehicleRate();
        showPeriodCaption();
    });
    on(ds.DefineField("Cust_type"), [this] {
        applyVehicleRate();
        showCustomerType();
    });
    // Shown and typed as hh:mm, as on the check-in screen.
    ds.DefineField<library::Tr27TimeField>("In_time");
    ds.DefineField<library::Tr27TimeField>("Arrival_time");
    on(ds.DefineField<library::Tr27TimeField>("Out_Time"), [this] {
        auto& d = *db1;
        Raised quiet(quiet_);
        // The planned return falls at the hour of hand-over, so a new hand-over time replaces a
        // return time typed before it.
        d.FieldByName("In_time").SetValue(d.FieldByName("Out_Time").Value());
    });
    // In both discount pairs the last argument tells which side was typed: true for the
    // percentage, false for the amount. The other side is then derived.
    on(ds.DefineField("Disc_1"), [this] { discountChanged("Disc_1", "Disc_2", true); });
    on(ds.DefineField("Disc_2"), [this] { discountChanged("Disc_1", "Disc_2", false); });
    on(ds.DefineField("Closed_Disc_1"),
       [this] { discountChanged("Closed_Disc_1", "Closed_Disc_2", true); });
    on(ds.DefineField("Closed_Disc_2"),
       [this] { discountChanged("Closed_Disc_1", "Closed_Disc_2", false); });
    for (const char* named : {"Cust_id", "Driver_id", "Driver_2", "Vehicle_id"}) {
        on(ds.DefineField(named), [this] { showNames(); });
    }
    for (const char* calc : {"TotalCost", "NetCost", "ContNetCost"}) {
        ds.AddCalcField(calc, library::ftCurrency);
    }
    ds.OnCalcFields = [](library::DataSet& d) {
        auto money = [&d](const char* f) { return core::MoneyOrZero(d.FieldByName(f)); };
        // Set before the try block, so the balance is still shown when the total below overflows.
        d.FieldByName("ContNetCost").SetAsMoney(money("Debits") - money("Credits"));
        // Figures beyond what money holds show nothing; the save refuses them.
        try {
            const Money total = ContractTotalCost(
                money("Rate"), static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Freq"))),
                money("Driver_cost"));
            d.FieldByName("TotalCost").SetAsMoney(total);
            // A total of 700 with a discount of 70, no special discount and 200 paid down leaves a
            // net cost of 430. The amounts are subtracted, not the percentages, so Disc_2 and
            // Closed_Disc_2 must already follow them.
            d.FieldByName("NetCost").SetAsMoney(total - money("Disc_2") - money("Closed_Disc_2") -
                                                money("Paid"));
        } catch (const std::overflow_error&) {
        }
    };
    ds.OnNewRecord = [this](library::DataSet& d) {
        auto& m = core::UniMainModule();
        // Held for the whole method: the defaults are set one by one, and a handler running
        // halfway would work from fields that are still empty.
        Raised quiet(quiet_);
        d.FieldByName("Branch_id").SetAsInteger(m.BranchID);
        // Provisional: the save draws the number under the branch's lock.
        std::int64_t next = 0;
        try {
            next = withConnection([&](db::Connection& c) {
                return library::NextKey(c, "Contracts", "Contract_id", "Branch_id = ?",
                                        {m.BranchID});
            });
        } catch (const db::DbError& e) {
            core::LogDataFailure(kScreenKey, e.what(), "NextKey(Contracts)");
        }
        d.FieldByName("Contract_id").SetAsInteger(next);
        for (const char* zero : {"Driver_id", "Driver_2", "Rate_id", "Trans_id", "Cust_type",
                                 "Cust_id", "Used_km", "Rent_Type"}) {
            d.FieldByName(zero).SetAsInteger(0);
        }
        for (const char* zero : {"Disc_1", "Disc_2", "Closed_Disc_1", "Closed_Disc_2", "Debits",
                                 "Credits", "Paid", "Rate", "Km_Cost", "Driver_cost"}) {
            d.FieldByName(zero).SetAsMoney(Money());
        }
        d.FieldByName("Freq").SetAsInteger(1);
        d.FieldByName("Out_user").SetAsInteger(m.UserInfo.User_id);
        d.FieldByName("Check_in").SetAsBoolean(false);
        d.FieldByName("Deleted").SetAsBoolean(false);
        // Taken once, so the hand-over date and time, the return time and the planned return date
        // all come from the same instant, even around midnight.
        const auto now = core::GetCurrentDateTime();
        d.FieldByName("Out_date").SetAsInteger(now.Date);
        // With quiet_ raised outDateChanged doesn't run, so the Hijri twin is filled here by hand.
        // The same holds for the return date below.
        d.FieldByName("Out_dateH").SetAsInteger(library::ConvertIntDate(now.Date));
        d.FieldByName("Out_Time").SetAsInteger(now.Time);
        d.FieldByName("In_time").SetAsInteger(now.Time);
        // A new row has no planned return yet: one day from today.
        if (const auto back = PlannedReturnDate(now.Date, 0, 1)) {
            d.FieldByName("In_date").SetAsInteger(*back);
            d.FieldByName("In_dateH").SetAsInteger(library::ConvertIntDate(*back));
        }
    };
    // Makes each post of this data set run through saveUnit, which decides whether and how `write`
    // is called.
    ds.PostUnit = [this](library::DataSet& d, const std::function<void()>& write) {
        saveUnit(d, write);
    };
    core::WireDataSetEvents(*this, ds,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // Dropping a new contract leaves nothing to show.
    ds.AfterCancel = [this, shown = std::move(ds.AfterCancel)](library::DataSet& d) {
        if (shown) shown(d);
        if (d.IsEmpty()) SetModalResult(ui::mrCancel);
    };
}

// ContractID has to be set beforehand. Order matters: the data set and its handlers first, then
// the look-up lists, then the row, and last the display and the two grids that depend on it.
void TContractEdit::OpenData() {
    auto& m = core::UniMainModule();
    Saved = false;
    // Rates of a vehicle from an earlier opening must not be applied to this contract.
    rates_ = {};
    if (!db1) makeDataSet();
    {
        auto& types = part<core::DbLookupCombo>("cmbRate_id");
        core::SetupLookupCombo(*this, types, rateTypes_,
                               {.dataSource = "db1",
                                .dataField = "Rate_id",
                                .sql = "SELECT Item_id, Name_a, Name_e FROM LRateType"
                                       " ORDER BY Item_id",
                                .keyField = "Item_id",
                                .listFieldA = "Name_a",
                                .listFieldE = "Name_e"});
        core::SetupLookupCombo(*this, part<core::DbLookupCombo>("cmbRent_Type"), rentTypes_,
                               {.dataSource = "db1",
                                .dataField = "Rent_Type",
                                .sql = "SELECT Item_id, Name_a, Name_e FROM LRentType"
                                       " ORDER BY Item_id",
                                .keyField = "Item_id",
                                .listFieldA = "Name_a",
                                .listFieldE = "Name_e"});
        // The session's own branch is left out, so the list offers the other branches as places of
        // return.
        core::SetupLookupCombo(*this, part<core::DbLookupCombo>("xCheckINBranch"), branches_,
                               {.dataSource = "db1",
                                .dataField = "ToBranch_id",
                                .sql = "SELECT Branch_id, Name_a, Name_e FROM Branches"
                                       " WHERE Branch_id <> ? ORDER BY Branch_id",
                                .params = {m.BranchID},
                                .keyField = "Branch_id",
                                .listFieldA = "Name_a",
                                .listFieldE = "Name_e"});
        std::vector<std::string> items, keys;
        for (std::size_t i = 0; i < kCustomerTypes.size(); ++i) {
            items.push_back(BiText(kCustomerTypes[i].first, kCustomerTypes[i].second));
            // The key is the position in kCustomerTypes, and that position is what Cust_type
            // stores: 0, 1 or 2. New types go at the end, as reordering the table would change the
            // meaning of stored contracts.
            keys.push_back(std::to_string(i));
        }
        part<ui::ComboBox>("cmbCust_type").SetItems(std::move(items), std::move(keys));
    }
    core::OpenDataSet(*this, db1, kScreenKey,
                      "Select * From Contracts Where (Branch_id = ?) And (Contract_id = ?)", false,
                      {m.BranchID, static_cast<long long>(ContractID)});
    if (!db1 || !db1->Active()) return;
    // No row under that number means a new contract: Insert runs OnNewRecord, which fills in the
    // defaults.
    if (db1->IsEmpty()) {
        db1->Insert();
    } else {
        try {
            // The rates normally come from the vehicle picker. For a stored contract they are read
            // here, so that a change of period or customer type can find the vehicle's rate
            // without picking it again. A failure is logged and the contract still opens.
            rates_ = m.GetVehicleRates(db1->FieldByName("Vehicle_id").AsString());
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "GetVehicleRates");
        }
    }
    showRecord();
    openGrids();
}

template <class T>
T& TContractEdit::part(const char* name) {
    // The name must be one that build gave. A component of another type than asked for throws
    // std::bad_cast.
    return dynamic_cast<T&>(*FindComponent(name));
}

bool TContractEdit::hasRow() const {
    // A row being inserted counts as a row although the data set may still report itself empty.
    return db1 && db1->Active() && (!db1->IsEmpty() || db1->State() == library::dsInsert);
}

// For changes made by code instead of typing: moves a row that is only shown into edit, and leaves
// one already in edit or insert as it is. Callers check hasRow first.
library::DataSet& TContractEdit::editing() {
    auto& d = *db1;
    if (d.State() != library::dsEdit && d.State() != library::dsInsert) d.Edit();
    return d;
}

// The extensions and vehicle changes of a contract that is stored; none while it is new.
void TContractEdit::openGrids() {
    std::int64_t contract = 0;
    if (hasRow() && db1->State() != library::dsInsert) {
        // While the contract is new its number is provisional and could be drawn by another
        // session, so the grids are closed instead of opened under it.
        contract = core::IntOrZero(db1->FieldByName("Contract_id"));
    }
    for (auto [name, table] :
         {std::pair{"dbrentExtention1", "Extend_rent"}, std::pair{"dbR_ch1", "Change_rent"}}) {
        auto& slot = NamedDataSet(name);
        if (contract == 0) {
            if (slot) slot->Close();
            continue;
        }
        core::OpenDataSet(*this, slot, kScreenKey,
                          std::string("SELECT * FROM ") + table +
                              " WHERE Branch_id = ? AND Contract_id = ? ORDER BY Trans_id",
                          true, {branchId(), static_cast<long long>(contract)});
    }
}

// A printout reads the saved rows: the contract prints only while nothing is being typed.
void TContractEdit::print(int report) {
    if (!hasRow() || db1->State() == library::dsInsert) return;
    const auto branch = static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Branch_id")));
    const std::int64_t contract = core::IntOrZero(db1->FieldByName("Contract_id"));
    switch (report) {
        case 405:
            // Skipped during an edit, because the paper would show the stored values and not those
            // on the screen.
            if (db1->State() != library::dsEdit) reports::PrintRentalContract(branch, contract);
            break;
        case 428:
            // There is nothing to print about a return until the contract is closed.
            if (core::IntOrZero(db1->FieldByName("Check_in")) != 0) {
                reports::PrintContractCheckIn(branch, contract);
            }
            break;
        case 424:
            // Trans_id is 0 on a contract with no down-payment receipt, and then nothing is
            // printed.
            if (const auto receipt = core::IntOrZero(db1->FieldByName("Trans_id")); receipt > 0) {
                reports::PrintContractCreditsAdvice(branch, receipt);
            }
            break;
    }
}

// Sets the whole form from the current row. It runs on the data set's update event as well as
// after opening and saving, so it must not change the row itself.
void TContractEdit::showRecord() {
    core::UpdateNavButtons(*this);
    const bool row = hasRow();
    const bool checkedIn = row && core::IntOrZero(db1->FieldByName("Check_in")) != 0;
    // Appears as soon as an arrival date is stored, which can be before the contract is closed.
    FindComponent("P3")->SetVisible(row && core::IntOrZero(db1->FieldByName("Arrival_date")) > 0);
    FindComponent("pnlClosed")->SetVisible(checkedIn);
    FindComponent("Panel1")->SetEnabled(row && !checkedIn);
    FindComponent("Panel2")->SetEnabled(row && !checkedIn);
    // The check-in's figures are the check-in screen's to change.
    FindComponent("P3")->SetEnabled(false);
    // Has to come before the closed contract's entries are disabled below: without vouchers it
    // enables the entries it lists, which would undo their read-only look.
    lockIfVouchers();
    if (checkedIn) {
        // A disabled panel refuses input but does not look it: its entries are shown
        // read-only as well.
        std::vector<ui::Component*> entries;
        for (const char* panel : {"Panel1", "Panel2"}) {
            FindComponent(panel)->ForEach([&entries](ui::Component& c) {
                if (dynamic_cast<ui::Edit*>(&c) || dynamic_cast<ui::ComboBox*>(&c) ||
                    dynamic_cast<ui::Button*>(&c)) {
                    entries.push_back(&c);
                }
            });
        }
        core::SetEditsEnabled(entries, false);
    }
    showNames();
    showPeriodCaption();
    showCustomerType();
    // False, as copying remarks would put a contract that is merely being looked at into edit.
    showVehicleLastContract(false);
    FindComponent("grpPhotos")->SetEnabled(row && !checkedIn);
    for (int slot = 1; slot <= kPhotoSlots; ++slot) showPhoto(slot);
}

void TContractEdit::showPhoto(int slot) {
    auto& image = part<ui::Image>(("Pic" + std::to_string(slot)).c_str());
    // Clears the image, so the picture of an earlier contract doesn't remain when there is no row.
    if (!hasRow()) return image.SetStored("");
    core::TList_Image().LoadImages(image, *db1, "Contracts", photoField(slot), "Contract_id");
}

void TContractEdit::uploadPhoto(int slot, const std::string& fileName, const std::string& data,
                                core::PictureSource source) {
    if (!hasRow()) return;
    core::RequireRight(kScreenKey, core::ScreenRight::Edit);
    // A row being typed is saved first, through its checks, so that the picture is stored
    // against the contract as it is saved.
    if (db1->State() == library::dsEdit || db1->State() == library::dsInsert) {
        auto& save = *dynamic_cast<ui::Button*>(FindComponent("btnSave_db1"));
        // Uses the button's own handler, so the save is checked as usual and showSaved reads the
        // row again under its final number. If the row is still not in browse state afterwards,
        // the save did not go through and the picture is dropped.
        save.OnClick();
        if (db1->State() != library::dsBrowse) return;
    }
    auto& m = core::UniMainModule();
    // Emptied first, so that a text found after a failed upload belongs to this upload and not to
    // something earlier.
    m.LastErrorText.clear();
    // The licence is named by the contract, the identity card and second licence by the
    // vehicle.
    const char* keyF = slot == 2 ? "Contract_id" : "Vehicle_id";
    if (!core::TList_Image().Upload_Image(*db1, "Contracts", photoField(slot), keyF, fileName, data,
                                          source, true)) {
        if (!m.LastErrorText.empty()) core::ShowMessageBox(m.LastErrorText);
    }
    showPhoto(slot);
}

void TContractEdit::clearPhoto(int slot) {
    if (!hasRow()) return;
    core::RequireRight(kScreenKey, core::ScreenRight::Edit);
    if (!library::Sure(MessageHolder("Msg").GetItem(kImageCleared), false)) return;
    // Clears the field in the row being edited. The picture is gone from the stored contract once
    // the user saves; cancelling the edit keeps it.
    editing().FieldByName(photoField(slot)).Clear();
    showPhoto(slot);
}

// Looks up all names again whenever one of the four key fields changes. Without a row, or for a
// number of 0, the label is emptied, so no name of an earlier choice is left standing.
void TContractEdit::showNames() {
    const bool row = hasRow();
    auto number = [&](const char* f) { return row ? core::IntOrZero(db1->FieldByName(f)) : 0; };
    const bool english = !core::SessionRtl();
    std::string customer;
    if (const auto id = number("Cust_id"); id > 0) {
        customer =
            textOf(lookUp("SELECT Cust_name FROM Customers WHERE Branch_id = ? AND "
                          "Cust_id = ?",
                          {branchId(), static_cast<long long>(id)}));
    }
    part<ui::Label>("XCustName1").SetCaption(customer);
    for (auto [field, label] : {std::pair{"Driver_id", "XDriver"}, {"Driver_2", "XDriver2"}}) {
        std::string name;
        if (const auto id = number(field); id > 0) {
            name =
                textOf(lookUp("SELECT Driver_name FROM Drivers WHERE Branch_id = ? AND "
                              "Driver_id = ?",
                              {branchId(), static_cast<long long>(id)}));
        }
        part<ui::Label>(label).SetCaption(name);
    }
    std::string vehicle;
    if (row && !db1->FieldByName("Vehicle_id").IsNull()) {
        const std::string plate = text::TrimCopy(db1->FieldByName("Vehicle_id").AsString());
        if (!plate.empty()) {
            try {
                const auto names = core::UniMainModule().GetVehicleNames(plate);
                vehicle = english ? names.NameE : names.NameA;
            } catch (const std::exception& e) {
                core::LogDataFailure(kScreenKey, e.what(), "GetVehicleNames");
            }
        }
    }
    part<ui::Label>("XVehicles").SetCaption(vehicle);
}

void TContractEdit::showPeriodCaption() {
    const auto rate = hasRow() ? core::IntOrZero(db1->FieldByName("Rate_id")) : 0;
    // Period types 0, 1 and 2 map to kDays and the two messages after it, so those three must keep
    // consecutive numbers. Any other type is captioned as days.
    const int message = rate >= 0 && rate <= 2 ? static_cast<int>(rate) + kDays : kDays;
    part<ui::Label>("lblFreq").SetCaption(MessageHolder("Fx").GetItem(message));
}

void TContractEdit::showCustomerType() {
    auto& box = part<ui::ComboBox>("cmbCust_type");
    // No row, or a stored type outside the table, shows nothing selected instead of a wrong type.
    const auto type = hasRow() ? core::IntOrZero(db1->FieldByName("Cust_type")) : -1;
    box.SetItemIndex(type >= 0 && type < static_cast<std::int64_t>(kCustomerTypes.size())
                         ? static_cast<int>(type)
                         : -1);
}

void TContractEdit::chooseCustomerType() {
    if (!hasRow()) return;
    const int index = part<ui::ComboBox>("cmbCust_type").ItemIndex();
    // An empty selection isn't a type: the list goes back to what the row holds.
    if (index < 0) return showCustomerType();
    auto& d = editing();
    // Setting the field runs applyVehicleRate, which can replace a rate the user typed. Choosing
    // the type the row already has must not do that.
    if (core::IntOrZero(d.FieldByName("Cust_type")) != index)
        d.FieldByName("Cust_type").SetAsInteger(index);
}

// A contract that vouchers refer to keeps its parties, vehicle and money; the save refuses
// such changes too, this only stops them being typed.
void TContractEdit::lockIfVouchers() {
    // A new contract can't have vouchers yet, so it starts unlocked without a query.
    bool locked = false;
    if (hasRow() && db1->State() != library::dsInsert) {
        try {
            locked = core::UniMainModule().ContractHasVouchers(
                static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Branch_id"))),
                core::IntOrZero(db1->FieldByName("Contract_id")));
        } catch (const std::exception& e) {
            // A failed count locks: the form may not offer what it cannot show is allowed.
            core::LogDataFailure(kScreenKey, e.what(), "ContractHasVouchers");
            locked = true;
        }
    }
    std::vector<ui::Component*> tagged;
    for (const char* name :
         {"btn_Cust_ID",  "btnNew",        "cmbCust_type",   "btn_Driver_id",    "btn_Driver_2",
          "bnSearch",     "btn_Out_date_", "btn_Out_dateH_", "btn_Out_date",     "btn_Out_dateH",
          "cmbRate_id",   "xRate",         "xFreq",          "xKm_Allow",        "xKm_Cost",
          "xDriver_cost", "xDisc_1",       "xDisc_2",        "xClosed_Disc_1",   "xClosed_Disc_2",
          "xPaid",        "Bar",           "xCust_Vehicle",  "xCust_Vehicle_ID", "xRegion_use",
          "xResp_Eng",    "xRemarks"}) {
        tagged.push_back(FindComponent(name));
    }
    // Works both ways: it also enables the entries again when the form moves from a locked
    // contract to one without vouchers.
    core::SetEditsEnabled(tagged, !locked);
}

// ---- what the user's changes bring along ----

void TContractEdit::outDateChanged(bool hijri) {
    auto& d = *db1;
    {
        // The twin's own handler would call back here for the other calendar. The scope ends
        // before the planned return is derived, which raises the flag for itself.
        Raised quiet(quiet_);
        library::FollowDateTwin(d.FieldByName(hijri ? "Out_dateH" : "Out_date"),
                                d.FieldByName(hijri ? "Out_date" : "Out_dateH"));
    }
    derivePlannedReturn();
}

void TContractEdit::derivePlannedReturn() {
    auto& d = *db1;
    const auto back =
        PlannedReturnDate(static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Out_date"))),
                          static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Rate_id"))),
                          static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Freq"))));
    // When no date can be worked out from the date, period type and number of periods, the return
    // date stays as it was.
    if (!back) return;
    Raised quiet(quiet_);
    d.FieldByName("In_date").SetAsInteger(*back);
    d.FieldByName("In_dateH").SetAsInteger(library::ConvertIntDate(*back));
}

// Puts in what the vehicle's rates give for the row's customer type and period. rates_ must belong
// to the row's vehicle by then. A part the choice leaves empty keeps the value in the row.
void TContractEdit::applyVehicleRate() {
    auto& d = *db1;
    const RateChoice choice = ChooseVehicleRate(
        rates_, static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Cust_type"))),
        static_cast<std::int32_t>(core::IntOrZero(d.FieldByName("Rate_id"))));
    {
        // Without this, setting Rate would already recompute the discounts. It is lowered again
        // before Disc_1 is set, whose handler has to run to derive Disc_2.
        Raised quiet(quiet_);
        if (choice.Rate) d.FieldByName("Rate").SetAsMoney(*choice.Rate);
        if (choice.Km_Cost) d.FieldByName("Km_Cost").SetAsMoney(*choice.Km_Cost);
    }
    // After the rate, so that the amount is taken of the new total.
    if (choice.Disc_1) d.FieldByName("Disc_1").SetAsMoney(*choice.Disc_1);
    totalChanged();
}

// A percentage stays what it says of a total that changed: its amount follows.
void TContractEdit::totalChanged() {
    discountChanged("Disc_1", "Disc_2", true);
    discountChanged("Closed_Disc_1", "Closed_Disc_2", true);
}

void TContractEdit::discountChanged(const char* percent, const char* amount, bool percentChanged) {
    // Writing one side of a pair raises the other side's OnChange, which would compute the first
    // one back, and so on without end. The flag lets the first change through and turns the echo
    // away.
    if (coupling_) return;
    Raised guard(coupling_);
    auto& d = *db1;
    // Both pairs are taken of the full TotalCost. With a total of 1000, the special discount is
    // worked out on 1000 even if the first discount already takes 100 off.
    const Money base = core::MoneyOrZero(d.FieldByName("TotalCost"));
    try {
        coupleDiscount(d, base, percent, amount, percentChanged);
    } catch (const std::overflow_error&) {
        // Left as typed: the save refuses a discount beyond the cost.
    }
}

void TContractEdit::coupleDiscount(library::DataSet& d, Money base, const char* percent,
                                   const char* amount, bool percentChanged) {
    if (percentChanged) {
        d.FieldByName(amount).SetAsMoney(
            DiscountAmount(base, core::MoneyOrZero(d.FieldByName(percent))));
    } else if (base <= Money()) {
        d.FieldByName(percent).SetAsMoney(Money());
        d.FieldByName(amount).SetAsMoney(Money());
    } else {
        d.FieldByName(percent).SetAsMoney(
            DiscountPercent(base, core::MoneyOrZero(d.FieldByName(amount))));
    }
}

// ---- pickers ----

void TContractEdit::pickCustomer() {
    if (!hasRow()) return;
    // The picker answers later, through a callback, and this form may be gone by then. The handle
    // then gives null and the answer is dropped; capturing `this` would leave a dangling pointer.
    // The other pickers do the same.
    ui::FormHandle<TContractEdit> self(*this);
    masterdata::SelectActiveCustomer([self](masterdata::TCustSelecTUniForm& picker, int result) {
        auto* f = self.get();
        if (!f || result != ui::mrOk || picker.SelectedCustID <= 0) return;
        f->takeCustomer(picker.SelectedCustID);
    });
}

void TContractEdit::newCustomer() {
    if (!hasRow()) return;
    ui::FormHandle<TContractEdit> self(*this);
    masterdata::EditCustomer(
        [self](masterdata::TCustEdit& form, int result) {
            auto* f = self.get();
            if (!f || result != ui::mrOk || form.ResultCustID <= 0) return;
            // A customer just entered passes the same age check and gets the same company discount
            // as one picked from the list.
            f->takeCustomer(form.ResultCustID);
        },
        0);
}

void TContractEdit::takeCustomer(std::int64_t customer) {
    if (!hasRow()) return;
    const db::Value age = lookUp("SELECT Age FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                                 {branchId(), static_cast<long long>(customer)});
    // The limit is 21: 20 is refused and 21 accepted. The check stands before editing(), so a
    // refused customer leaves the row as it was and doesn't put it into edit.
    if (age.isNull() || age.asInt() <= 20) {
        core::ShowMessageBox(BiText(kAgeRefused[0], kAgeRefused[1]));
        return;
    }
    editing().FieldByName("Cust_id").SetAsInteger(customer);
    applyCompanyDiscount(customer);
}

// The customer's company gives its discount; the customer is the branch's, as numbers are.
void TContractEdit::applyCompanyDiscount(std::int64_t customer) {
    const db::Value ratio = lookUp(
        "SELECT co.MaxDisc_Ratio FROM Customers cu JOIN Company co ON co.Company_id = "
        "cu.Company_id WHERE cu.Branch_id = ? AND cu.Cust_id = ?",
        {branchId(), static_cast<long long>(customer)});
    // A customer without a company gives no row and so 0 %, which replaces the discount left by
    // the customer chosen before. Setting the percentage runs its handler, which brings the amount
    // along.
    const std::int64_t percent = ratio.isNull() ? 0 : ratio.asInt();
    editing().FieldByName("Disc_1").SetAsMoney(Money::fromInt(percent));
}

void TContractEdit::pickVehicle() {
    if (!hasRow()) return;
    ui::FormHandle<TContractEdit> self(*this);
    masterdata::SelectVehicle([self](masterdata::TVehicle_SelecTUniForm& picker, int result) {
        auto* f = self.get();
        if (!f || result != ui::mrOk || !f->hasRow()) return;
        // Stored before applyVehicleRate is called, which reads the rates from here and not from
        // the picker.
        f->rates_ = picker.Rates;
        const std::string plate = text::TrimCopy(picker.SelectedVehicleID);
        if (plate.empty()) return;
        auto& d = f->editing();
        d.FieldByName("Vehicle_id").SetAsString(plate);
        f->applyVehicleRate();
        d.FieldByName("Out_Km").SetAsInteger(picker.Current_Km);
        f->part<ui::Label>("XVehicles").SetCaption(picker.SelectedVehicleText);
        // True: a vehicle newly picked brings along the remarks of its last contract.
        f->showVehicleLastContract(true);
    });
}

// The vehicle's latest other contract of the branch (contract numbers are the branch's);
// its remarks go with a vehicle just picked.
void TContractEdit::showVehicleLastContract(bool copyRemarks) {
    auto& label = part<ui::Label>("xLastContractID");
    std::string plate;
    if (hasRow() && !db1->FieldByName("Vehicle_id").IsNull()) {
        plate = text::TrimCopy(db1->FieldByName("Vehicle_id").AsString());
    }
    if (plate.empty()) return label.SetCaption("");
    // Excluded from the search, so that a stored contract doesn't show itself as the vehicle's
    // last one.
    const std::int64_t self = core::IntOrZero(db1->FieldByName("Contract_id"));
    // The highest contract number counts as the latest. MAX over no rows gives null, which leaves
    // the label empty.
    const db::Value last = lookUp(
        "SELECT MAX(Contract_id) FROM Contracts WHERE Branch_id = ? AND Vehicle_id = ? AND "
        "Contract_id <> ?",
        {branchId(), plate, static_cast<long long>(self)});
    const std::int64_t number = last.isNull() ? 0 : last.asInt();
    label.SetCaption(number > 0 ? std::to_string(number) : "");
    if (!copyRemarks || number == 0) return;
    const db::Value remarks =
        lookUp("SELECT Remarks FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
               {branchId(), static_cast<long long>(number)});
    // Replaces the remarks in the row; when the earlier contract has none, what the user typed
    // stays.
    if (!remarks.isNull()) editing().FieldByName("Remarks").SetValue(remarks);
}

// The branch's active drivers: a driver number is the branch's.
void TContractEdit::pickDriver(const char* field, const char* label) {
    if (!hasRow()) return;
    const auto current = static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName(field)));
    ui::FormHandle<TContractEdit> self(*this);
    core::GeneralSearch(
        [self, field, label](int result, core::TGeneralSearch& dialog) {
            auto* f = self.get();
            if (!f || result != ui::mrOk || !f->hasRow()) return;
            // Setting the number already makes showNames look the name up; the caption from the
            // dialog is then put in place directly.
            f->editing().FieldByName(field).SetAsInteger(dialog.SelectedKey);
            f->part<ui::Label>(label).SetCaption(dialog.SelectedName);
        },
        "Select Branch_id, Driver_id, Driver_name From Drivers Where Is_Active=1 And Branch_id=" +
            std::to_string(branchId()) + " Order By Driver_name ",
        "Driver_id", "Driver_name", current, part<ui::Label>(label).Caption());
}

// ---- the save ----

void TContractEdit::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    auto* conn = ds.Connection();
    // Without a connection SaveContract can't run: the row is just posted, and neither flag is
    // raised.
    if (!conn) return write();
    auto& m = core::UniMainModule();
    ContractSaveContext context;
    context.Today = core::TodayIntDate();
    context.English = !core::SessionRtl();
    context.MaxDiscount = m.SetupData.RentMaxDisc;
    const int refused = SaveContract(*conn, ds, context, write);
    // Anything but 0 is the number of the message that refuses the save. The abort ends the post
    // here, so the flags below mark a save that went through.
    if (refused != 0) core::ShowMessageAbort(MessageHolder("Fx").GetItem(refused));
    Saved = true;
    justSaved_ = true;
}

// The totals, the down payment's number and a new contract's number are the database's once
// saved: the row is read again under the number it was saved with.
void TContractEdit::showSaved() {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    // The number drawn at saving can differ from the provisional one shown while typing, so it is
    // taken from the row before the query runs. From here on the form stands for the stored
    // contract, and openGrids can open its lists.
    ContractID = core::IntOrZero(db1->FieldByName("Contract_id"));
    core::OpenDataSet(*this, db1, kScreenKey,
                      "Select * From Contracts Where (Branch_id = ?) And (Contract_id = ?)", false,
                      {branchId(), static_cast<long long>(ContractID)});
    showRecord();
    openGrids();
}

// ---- the opener ----

void EditContract(std::int64_t contract, std::function<void(TContractEdit&, int)> done) {
    // Checks from the cheapest on: a branch must be chosen, the user must have the right, and the
    // branch must be active. `done` gets the form and its result, mrOk when something was saved; a
    // refusal here shows a message or returns without calling it.
    auto& m = core::UniMainModule();
    const core::ScreenOpener opener{TContractEdit::kScreenKey, core::OpenerCheck::None,
                                    core::OpenerCheck::Message};
    if (m.BranchID <= 0) return core::ShowMessageBox(fxText(kNoBranch));
    if (!core::MayOpenScreen(opener)) return;
    const db::Value active = lookUp("SELECT Is_active FROM Branches WHERE Branch_id = ?",
                                    {static_cast<long long>(m.BranchID)});
    // A branch that is missing or could not be read is refused like an inactive one.
    if (active.isNull() || active.asInt() == 0)
        return core::ShowMessageBox(fxText(kBranchInactive));
    core::OpenModal<TContractEdit>(
        opener,
        [contract](TContractEdit& form) {
            // OpenData builds its query from this number, so it has to be set first.
            form.ContractID = contract;
            form.OpenData();
        },
        std::move(done));
}

}  // namespace velmora::rental
