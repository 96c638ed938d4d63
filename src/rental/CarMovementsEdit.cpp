/*
 * Edits one car movement of the branch in a modal form, from the departure data to the check-in
 * that closes it. EditCarMovement checks that the screen may open, hands over the movement's
 * number and calls OpenData, which creates db1 on first use and starts an insert when the query
 * finds no row. While the user works, field events fill in readings and arrival times; posting
 * goes through PostUnit to SaveCarMovement, with saving_ raised so that those events stay quiet.
 * showRecord then sets what may be changed from Check_in and redraws the labels.
 */
#include "rental/CarMovementsEdit.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/FieldValues.h"
#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_dbControls.h"
#include "masterdata/VehicleSelect.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"
#include "rental/CarMovementSave.h"

namespace velmora::rental {

namespace {

using core::BiText;

// A null field and a blank one both come back empty, so callers test a plate with empty() alone.
std::string TextOf(const library::TField& f) {
    return f.IsNull() ? std::string() : text::TrimCopy(f.AsString());
}

// Searches the table itself, not a form's message holder, because EditCarMovement needs a text
// before its form exists. A number missing from the table gives an empty text.
std::string MessageText(int number) {
    const bool rtl = core::SessionRtl();
    for (const auto& m : CarMovementMessages()) {
        if (m.Item_id == number) return rtl ? m.Name_a : m.Name_e;
    }
    return {};
}

// The cast is to a reference, so a control of another type throws std::bad_cast; the names used
// with it must be those given in build().
template <class T>
T& part(ui::Form& form, const char* name) {
    return dynamic_cast<T&>(*form.FindComponent(name));
}

}  // namespace

// db1 is a reference to the form's slot of that name, the same name the data controls are given as
// text. makeDataSet fills the slot on the first OpenData.
TCarMovementsEdit::TCarMovementsEdit() : core::ScreenForm(kFormName), db1(NamedDataSet("db1")) {
    build();
}

void TCarMovementsEdit::build() {
    SetCaption(BiText("تحرير تحركات السيارات ", "Car Movements Edit"));
    SetSize("lg");
    // Filled here because checkIn and PostUnit later ask this holder for their texts by number.
    MessageHolder("Fx").ReadItems(CarMovementMessages());

    auto& pageBox = Add<ui::Panel>("pnlData", ui::Layout::Column);
    pageBox.SetBorder(true);
    auto& grid = pageBox.Add<ui::Panel>("pnlDataFields", ui::Layout::Grid);
    // Makes a labelled cell that several controls share: row("Driver_id", ...) gives the panel
    // pnlDriver_id, which then takes the hidden key, the button and the name label.
    auto row = [&grid](const std::string& name, const std::string& ar,
                       const std::string& en) -> ui::Panel& {
        return core::Labelled(grid, name, ar, en).Add<ui::Panel>("pnl" + name, ui::Layout::Row);
    };
    auto edit = [&grid](const std::string& name, const char* field, const std::string& ar,
                        const std::string& en) -> core::DbEdit& {
        auto& e = core::Labelled(grid, name, ar, en).Add<core::DbEdit>(name, "db1");
        e.SetHint(field);
        return e;
    };
    // A date and its Hijri twin, each edit named after its button with "_".
    auto date = [this, &row](const std::string& button, const char* field, const std::string& ar,
                             const std::string& en) {
        auto& r = row(button, ar, en);
        // The first pass makes the plain date, the second its twin: btnDate_out on Date_Out gives
        // the edits btnDate_out_ and btnDate_outH_, hinted Date_Out and Date_OutH.
        for (bool hijri : {false, true}) {
            const std::string name = button + (hijri ? "H" : "");
            auto& shown = r.Add<core::DbEdit>(name + "_", "db1");
            shown.SetHint(std::string(field) + (hijri ? "H" : ""));
            shown.SetWidthClass(2);
            auto& b = r.Add<ui::Button>(name, hijri ? "هـ" : "...");
            // Besides the dataset, the picker gets only the button, so the hint tells it the
            // calendar and the field. Both buttons name the plain field: 0|Date_Out and
            // 1|Date_Out.
            b.SetHint(std::string(hijri ? "1|" : "0|") + field);
            // The handler belongs to the button it refers to, so b exists whenever it runs.
            // hasRow() also covers db1 being unset before OpenData.
            b.OnClick = [this, &b] {
                if (hasRow()) core::PickDateForButton(b, *db1);
            };
        }
    };

    auto& number = edit("xTrans_id", "Trans_id", "رقم الحركة", "Movement no.");
    number.SetWidthClass(2);
    // Read-only because the save draws the number; a new movement has none until then.
    core::SetEditsEnabled({&number}, false);
    {
        auto& r = row("Vehicle_id", "رقم اللوحة", "Plate");
        auto& plate = r.Add<core::DbEdit>("xVehicle_id", "db1");
        plate.SetHint("Vehicle_id");
        plate.SetWidthClass(2);
        plate.SetMaxLength(10);
        r.Add<ui::Button>("bnSearch", BiText("بحث", "Search")).OnClick = [this] { pickVehicle(); };
        r.Add<ui::Label>("XVehicles");
    }
    {
        auto& r = row("Driver_id", "السائق", "Driver");
        auto& key = r.Add<core::DbEdit>("xDriver_id", "db1");
        key.SetHint("Driver_id");
        // The driver's number stays bound to the row but out of sight; the user chooses by name
        // and sees the name in XDriver.
        key.SetVisible(false);
        r.Add<ui::Button>("btn_Driver_id", "...").OnClick = [this] { pickDriver(); };
        r.Add<ui::Label>("XDriver");
    }
    date("btnDate_out", "Date_Out", "تاريخ الخروج", "Date out");
    // Times are typed as hhmm: the platform has no time picker.
    edit("dtp_out_time", "Out_Time", "وقت الخروج", "Time out").SetWidthClass(1);
    edit("xOut_km", "Out_km", "عداد الخروج", "KM out");
    date("btn_Arrival_date", "Date_In", "تاريخ العودة", "Date in");
    edit("dtp_ArrivalTime", "In_Time", "وقت العودة", "Time in").SetWidthClass(1);
    edit("xArrival_km", "Arrival_km", "عداد العودة", "KM back");
    auto& used = edit("xUsed_km", "Used_km", "الكيلومترات المقطوعة", "Used km");
    // Read-only because the save works it out from the two readings.
    core::SetEditsEnabled({&used}, false);
    edit("xcost", "cost", "التكلفة", "Cost");
    core::Labelled(grid, "Remarks", "ملاحظات", "Remarks")
        .Add<core::DbMemo>("xRemarks", "db1")
        .SetHint("Remarks");

    auto& done = Add<ui::Panel>("pnlCheckedIn", ui::Layout::Row);
    done.Add<ui::Label>("lblCheckedIn", BiText("تم تسليم السيارة وإغلاق الحركة",
                                               "The car is back: the movement is closed"));
    done.SetVisible(false);

    // The toolbar sits outside pnlData, which showRecord disables for a closed movement, so the
    // form can still be left then.
    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db1",
                        {{"btnSave_", "تخزين", "Save"}, {"btnCancel_", "إهمال", "Cancel"}});
    nav.Add<ui::Button>("btnCheckIN", BiText("تسليم", "Check-in")).OnClick = [this] { checkIn(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };

    // The binding works from the hints set above, so an edit added after this call would have no
    // field.
    core::BindDBEditsFromHint(*this);
    core::PrepareForm(*this);
}

// A row being inserted counts without asking IsEmpty(). The null test comes first because db1 is
// unset until the first OpenData.
bool TCarMovementsEdit::hasRow() const {
    return db1 && db1->Active() && (db1->State() == library::dsInsert || !db1->IsEmpty());
}

// Needs hasRow(). A row already in insert or edit is left in that state, so a new movement stays
// an insert and what was typed is kept.
library::DataSet& TCarMovementsEdit::editing() {
    if (db1->State() != library::dsEdit && db1->State() != library::dsInsert) db1->Edit();
    return *db1;
}

// Runs before the query is opened, so that the field types and change handlers are in place when
// the row arrives. The handlers read branch_ when they run, so they follow a later OpenData.
void TCarMovementsEdit::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    // Shown and typed as the other screens show dates and times.
    library::DefineDateTwins(*db1, {"Date_Out", "Date_In"});
    db1->DefineField<library::Tr27TimeField>("Out_Time");
    db1->DefineField<library::Tr27TimeField>("In_Time");
    db1->DefineField("Vehicle_id").OnChange = [this](library::TField& field) {
        // The car's present reading is where the movement starts: what the user picks, not
        // what the save writes back (a check-in has just moved the reading on).
        const std::string plate = TextOf(field);
        // Example: out at 12000, back at 12150. The save stores 12150 as the car's reading, and a
        // lookup during that save would put 12150 into Out_km in place of 12000.
        if (saving_ || plate.empty()) return;
        try {
            const db::Value km =
                core::UniMainModule()
                    .Conn
                    .CheckedQuery(
                        "SELECT Current_Km FROM Vehicles WHERE Branch_id = ? AND Vehicle_id = ?",
                        {branch_, plate})
                    .scalar();
            // A null reading leaves Out_km as it is.
            if (!km.isNull()) db1->FieldByName("Out_km").SetAsInteger(km.asInt());
        } catch (const std::exception& e) {
            // The lookup only saves typing: when it fails the plate stays chosen and the reading
            // can be entered by hand.
            core::LogDataFailure(kScreenKey, e.what(), "Out_km of the vehicle");
        }
    };
    // Setting Check_in stamps the arrival with the present date, its twin and the time. Clearing
    // it changes nothing, which lets checkIn put the old values back without a new stamp.
    db1->DefineField("Check_in").OnChange = [this](library::TField& field) {
        if (saving_ || field.IsNull() || !field.AsBoolean()) return;
        const auto now = core::GetCurrentDateTime();
        db1->FieldByName("Date_In").SetAsInteger(now.Date);
        db1->FieldByName("Date_InH").SetAsInteger(library::ConvertIntDate(now.Date));
        db1->FieldByName("In_Time").SetAsInteger(now.Time);
    };
    db1->OnNewRecord = [this](library::DataSet& d) {
        const auto now = core::GetCurrentDateTime();
        // The number is drawn when the movement is saved.
        d.FieldByName("Branch_id").SetAsInteger(branch_);
        // 0 means no driver: showLabels looks a name up only for numbers above 0.
        d.FieldByName("Driver_id").SetAsInteger(0);
        d.FieldByName("Check_in").SetAsBoolean(false);
        d.FieldByName("Date_Out").SetAsInteger(now.Date);
        d.FieldByName("Date_OutH").SetAsInteger(library::ConvertIntDate(now.Date));
        d.FieldByName("Out_Time").SetAsInteger(now.Time);
        d.FieldByName("Used_km").SetAsInteger(0);
    };
    db1->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        auto* conn = ds.Connection();
        // Without a connection there is no transaction to save in, so the plain write is done.
        if (!conn) return write();
        // Raised for the whole save and lowered on both ways out; left up after a failure, it
        // would silence the change handlers for as long as the form lives.
        saving_ = true;
        int refused = 0;
        try {
            refused = SaveCarMovement(*conn, branch_, ds, write);
        } catch (...) {
            saving_ = false;
            throw;
        }
        saving_ = false;
        // A refusal has written nothing, so it must not end like a finished post. The abort stops
        // the post here and the user can correct the row.
        if (refused != 0) core::ShowMessageAbort(MessageHolder("Fx").GetItem(refused));
    };
    core::WireDataSetEvents(*this, *db1,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // A dropped new movement leaves nothing to show.
    db1->AfterCancel = [this, cancelled = std::move(db1->AfterCancel)](library::DataSet& ds) {
        // This is the handler WireDataSetEvents installed, taken over and still called; the
        // wrapping therefore has to come after that call.
        if (cancelled) cancelled(ds);
        if (ds.IsEmpty()) SetModalResult(ui::mrCancel);
    };
}

// The branch is taken from the session at each opening, while the dataset and its handlers are
// made only once.
void TCarMovementsEdit::OpenData() {
    auto& m = core::UniMainModule();
    branch_ = m.BranchID;
    if (!db1) makeDataSet();
    core::OpenDataSet(*this, db1, kScreenKey,
                      "Select * From Car_Movements_List Where (Branch_id = ?) And (Trans_id = ?)",
                      false, {branch_, static_cast<long long>(MovementID)});
    // Number 0 and a number the branch does not have end the same way, in a new row. The slot is
    // tested again because the opening may leave no active dataset.
    if (db1 && db1->Active() && db1->IsEmpty()) db1->Insert();
    showRecord();
}

// Three states come out of this: with no row, entry, check-in and the closed notice are all off;
// an open movement has entry and check-in on; a checked-in one shows only the notice.
void TCarMovementsEdit::showRecord() {
    core::UpdateNavButtons(*this);
    const bool open = hasRow() && !(db1->FieldByName("Check_in").AsBoolean());
    FindComponent("pnlData")->SetEnabled(open);
    FindComponent("btnCheckIN")->SetEnabled(open);
    FindComponent("pnlCheckedIn")->SetVisible(hasRow() && !open);
    showLabels();
}

// The texts start empty, so a missing row, plate or driver clears the labels of the record shown
// before. When the driver query fails, the vehicle names already read are still shown.
void TCarMovementsEdit::showLabels() {
    std::string vehicleE, vehicleA, driver;
    if (hasRow()) {
        auto& m = core::UniMainModule();
        try {
            const std::string plate = TextOf(db1->FieldByName("Vehicle_id"));
            if (!plate.empty()) {
                const auto n = m.GetVehicleNames(plate);
                vehicleE = n.NameE;
                vehicleA = n.NameA;
            }
            const auto number = core::IntOrZero(db1->FieldByName("Driver_id"));
            if (number > 0) {
                const db::Value name =
                    m.Conn
                        .CheckedQuery(
                            "SELECT Driver_name FROM Drivers WHERE Branch_id = ? AND Driver_id = ?",
                            {branch_, static_cast<long long>(number)})
                        .scalar();
                if (!name.isNull()) driver = name.asText();
            }
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "movement labels");
        }
    }
    auto& vehicle = part<ui::Label>(*this, "XVehicles");
    vehicle.SetCaption(vehicleE);
    // The English name is the caption and the Arabic one the hint, whatever the session's
    // language.
    vehicle.SetHint(vehicleA);
    part<ui::Label>(*this, "XDriver").SetCaption(driver);
}

void TCarMovementsEdit::pickVehicle() {
    if (!hasRow()) return;
    ui::FormHandle<TCarMovementsEdit> self(*this);
    masterdata::SelectVehicle([self](masterdata::TVehicle_SelecTUniForm& picker, int result) {
        auto* f = self.get();
        // The picker answers later, when this form may be closed or its row gone; the handle then
        // gives null or hasRow() fails, and the choice is dropped.
        if (!f || result != ui::mrOk || !f->hasRow()) return;
        const std::string plate = text::TrimCopy(picker.SelectedVehicleID);
        if (plate.empty()) return;
        auto& d = f->editing();
        d.FieldByName("Vehicle_id").SetAsString(plate);
        // Comes after Vehicle_id on purpose: that assignment fires the lookup of Out_km, and the
        // reading the picker showed must be the one that stays.
        d.FieldByName("Out_km").SetAsInteger(picker.Current_Km);
        part<ui::Label>(*f, "XVehicles").SetCaption(picker.SelectedVehicleText);
    });
}

// The branch's active drivers: a movement keeps only the driver's number, read within its
// branch.
void TCarMovementsEdit::pickDriver() {
    // Comes before Driver_id is read, since db1 may not be set yet.
    if (!hasRow()) return;
    const auto current = static_cast<std::int32_t>(core::IntOrZero(db1->FieldByName("Driver_id")));
    ui::FormHandle<TCarMovementsEdit> self(*this);
    core::GeneralSearch(
        [self](int result, core::TGeneralSearch& dialog) {
            auto* f = self.get();
            if (!f || result != ui::mrOk || !f->hasRow()) return;
            f->editing().FieldByName("Driver_id").SetAsInteger(dialog.SelectedKey);
            part<ui::Label>(*f, "XDriver").SetCaption(dialog.SelectedName);
        },
        "Select Branch_id, Driver_id, Driver_name From Drivers Where Is_Active=1 And Branch_id = ?"
        " Order By Driver_name ",
        "Driver_id", "Driver_name", current, part<ui::Label>(*this, "XDriver").Caption(),
        {branch_});
}

// Asks first, then sets Check_in, whose change handler stamps the arrival, and posts; the post
// takes the same road as an ordinary save. The form is fetched again after the question because it
// may have been closed meanwhile.
void TCarMovementsEdit::checkIn() {
    if (!hasRow() || db1->FieldByName("Check_in").AsBoolean()) return;
    ui::FormHandle<TCarMovementsEdit> self(*this);
    if (!library::Sure(MessageHolder("Fx").GetItem(kMovementSureCheckIn), false)) return;
    auto* f = self.get();
    if (!f || !f->hasRow()) return;
    // Runs before the old values are remembered, so that what it brings in from the controls
    // counts as typed.
    core::UpdateRecord(*f, *f->db1);
    // A new movement may be checked in straight from insert; a saved one needs the Edit right,
    // tested before editing() changes the row's state.
    if (f->db1->State() != library::dsInsert)
        core::RequireRight(kScreenKey, core::ScreenRight::Edit);
    auto& d = f->editing();
    // A refused check-in leaves the row as typed, still open: a later Save must not close
    // it unasked.
    struct Typed {
        library::DataSet& d;
        std::vector<std::pair<const char*, db::Value>> values;
        ~Typed() {
            // Browse state means the post went through, and putting old values back would reopen
            // the row. After a refusal the row is still in insert or edit, and Check_in and the
            // arrival fields return to what they were.
            if (d.State() == library::dsBrowse) return;
            // This destructor may run while an abort unwinds, and a second exception leaving it
            // would end the program.
            try {
                for (const auto& [name, value] : values) d.FieldByName(name).SetValue(value);
            } catch (const std::exception&) {
                // the row stays as the failed check-in left it
            }
        }
    } typed{d, {}};
    // Must run before Check_in is set, since that overwrites the other three. Check_in is last in
    // the list and its old value is not true, so restoring it does not stamp the arrival again.
    for (const char* name : {"Date_In", "Date_InH", "In_Time", "Check_in"}) {
        typed.values.emplace_back(name, d.FieldByName(name).Value());
    }
    d.FieldByName("Check_in").SetAsBoolean(true);
    core::RunOperation(
        kScreenKey, [f] { f->db1->Post(); }, f->db1->CommandText);
    f->showRecord();
}

// ---- opener ----

void EditCarMovement(std::int64_t number) {
    const core::ScreenOpener opener{TCarMovementsEdit::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Silent};
    if (!core::MayOpenScreen(opener)) return;
    auto& m = core::UniMainModule();
    db::Value active;
    try {
        active = m.Conn
                     .CheckedQuery("SELECT Is_active FROM Branches WHERE Branch_id = ?",
                                   {static_cast<long long>(m.BranchID)})
                     .scalar();
    } catch (const std::exception& e) {
        // A failed read is kept apart from an inactive branch: it is logged and told as a failure
        // to open.
        core::LogDataFailure(TCarMovementsEdit::kScreenKey, e.what(), "Branches.Is_active");
        return core::TellOpenFailed();
    }
    // A null flag counts as inactive, so the form opens only when the branch is positively marked
    // active.
    if (active.isNull() || !active.asBool()) {
        return core::ShowMessageBox(MessageText(kMovementBranchInactive));
    }
    core::OpenModal<TCarMovementsEdit>(opener, [number](TCarMovementsEdit& form) {
        form.MovementID = number;
        form.OpenData();
    });
}

}  // namespace velmora::rental
