/*
 * Edits one driver of the current branch in a modal form built in code and bound to the dataset
 * slot "db". EditDriver checks branch and rights, sets DriverID and calls OpenData, which makes
 * the dataset on first use, reads the row and starts an insert when there is none. A post runs
 * through saveUnit and checkAndNumber, so that checks, numbering and write share one key scope.
 * shownNumber_ and drawnNumber_ tell the save whether the user typed the number. Close leaves the
 * shown driver's number in DriverID.
 */
#include "masterdata/DriverEdit.h"

#include <array>
#include <exception>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/GeneralSearch.h"
#include "core/Messages.h"
#include "core/References.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "library/R27_dbControls.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"
#include "platform/ui/dialog.h"

namespace velmora::masterdata {

using core::BiText;
using text::TrimCopy;

namespace {

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TDriverEdit::kBadName, "اسم السائق غير صحيح.", "Incorrect driver name."},
    {TDriverEdit::kNoIdType, "يجب تحديد نوع بطاقة الهوية.", "You must specify ID type."},
    {TDriverEdit::kBadIdNumber, "رقم بطاقة الهوية غير صحيح.", "Incorrect ID number."},
    {TDriverEdit::kBadIdSerial, "مسلسل بطاقة الهوية غير صحيح.", "Incorrect ID serial."},
    {TDriverEdit::kBadLicenseNumber, "يجب إدخال رقم رخصة القيادة.", "Incorrect license number."},
    {TDriverEdit::kBadLicenseDate, "تاريخ رخصة القيادة غير صحيح.", "Incorrect license date."},
    {TDriverEdit::kNoLicenseSource, "يجب إدخال جهة إصدار رخصة القيادة.",
     "Please enter license issue place."},
    {TDriverEdit::kNumberTaken, "رقم السائق مكرر.", "Driver Nomber is duplicated."},
    {TDriverEdit::kIdTaken, "رقم الهوية موجود بالفعل ويخص سائقاً آخر.",
     "This ID type and number already belong to another driver."},
    {TDriverEdit::kInUseKeepsNumberAndName, "لا يمكن تغيير رقم السائق أو اسمه لأن له عقوداً.",
     "The driver's number and name cannot be changed: contracts refer to it."},
};

// The two look-ups beside their fields: the dialog's list, and the name shown in the label.
struct LookUp {
    // The first three are component names given out by build; showNames and pick find the label
    // again by its name.
    const char* button;
    const char* label;
    const char* keyEdit;
    // The column of Drivers that stores the chosen Item_id; its name is also the hint of the key
    // edit.
    const char* field;
    // Where showNames reads the name of a stored key; query lists the same table in the dialog, so
    // the two must be changed together.
    const char* table;
    const char* query;
};

// The position is the index that pick receives, and build also addresses the entries by position:
// 0 is the identity card type, 1 the nationality. A new order here needs the same change in build.
const std::array<LookUp, 2> kLookUps = {{
    {"btntype", "xIdTypeName", "xID_type", "ID_type", "LIdType",
     " Select Item_id, Name_a, Name_e From LIdType Order By Item_id;"},
    {"btn_Nation", "xNationName", "xNational_id", "National_id", "LNational",
     " Select Item_id, Name_a, Name_e From LNational Order By Item_id;"},
}};

// Asked at each use, so the name follows the session's language. The result goes straight into SQL
// text, which works because it is one of two fixed column names.
const char* nameColumn() {
    return core::SessionRtl() ? "Name_a" : "Name_e";
}

// The date pairs of the form: the Gregorian field and the name its buttons are called by.
struct DatePair {
    // The Hijri twin has the same name with "H" added, such as ID_date and ID_dateH.
    const char* field;
    const char* button;
};
// build addresses these by position: birth, identity card, licence. makeDataSet passes the whole
// list on to get the twins defined.
constexpr std::array<DatePair, 3> kDates = {{
    {"Birth_Date", "btn_Birth_date"},
    {"ID_date", "btn_ID_date"},
    {"License_date", "btn_License_date"},
}};

// Null, empty and spaces alone all count as not filled in, so a name of three spaces is refused
// with kBadName.
bool blank(const library::TField& f) {
    return f.IsNull() || TrimCopy(f.AsString()).empty();
}

// Null reads as 0, which lets the checks treat "no value" and 0 alike: an ID_type of null or 0 is
// refused with kNoIdType.
std::int64_t intOf(const library::TField& f) {
    return f.IsNull() ? 0 : f.AsInteger();
}

std::int64_t count(db::Connection& conn, const std::string& sql, const db::Params& params) {
    return conn.query(sql, params).scalar().asInt();
}

// For fields that need several controls side by side, such as an edit, its button and a label; a
// plain edit goes directly into the Labelled panel.
ui::Panel& rowOf(ui::Panel& grid, const std::string& name, const std::string& arabic,
                 const std::string& english) {
    return core::Labelled(grid, name, arabic, english)
        .Add<ui::Panel>("pnl" + name, ui::Layout::Row);
}

// Returns the grid inside the bordered box, not the box itself, so that callers add their fields
// straight to it.
ui::Panel& section(ui::Panel& column, const std::string& name, const std::string& arabic,
                   const std::string& english) {
    auto& box = column.Add<ui::Panel>("grp" + name, ui::Layout::Column);
    box.SetCaption(BiText(arabic, english));
    box.SetBorder(true);
    return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
}

}  // namespace

// db refers to the form's named slot, which the controls reach by the same text "db". The slot
// holds no dataset until OpenData has makeDataSet fill it.
TDriverEdit::TDriverEdit() : core::ScreenForm(kFormName), db(NamedDataSet("db")) {
    build();
}

void TDriverEdit::build() {
    SetCaption(BiText("  بيانات سائق", "  Driver details"));
    SetSize("xl");
    MessageHolder("Fx").ReadItems(kFxMessages);

    Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("بيانات سائق", "Driver details"));
    auto& body = Add<ui::Panel>("pnlBody", ui::Layout::Row);
    auto& left = body.Add<ui::Panel>("pnlLeft", ui::Layout::Column);
    auto& right = body.Add<ui::Panel>("pnlRight", ui::Layout::Column);
    left.SetGrow(1);
    right.SetGrow(1);

    // maxLength: the column's, so that the browser stops the typing the database would refuse.
    auto edit = [](ui::Panel& grid, const char* field, const std::string& ar, const std::string& en,
                   int maxLength = 0) -> core::DbEdit& {
        // The component is named "x" plus the column, as in xDriver_id. showRecord and OnShow find
        // their edits by such names, so the prefix cannot change here alone.
        auto& e =
            core::Labelled(grid, field, ar, en).Add<core::DbEdit>(std::string("x") + field, "db");
        // The hint carries the column name for BindDBEditsFromHint, which runs once all controls
        // exist.
        e.SetHint(field);
        if (maxLength > 0) e.SetMaxLength(maxLength);
        return e;
    };
    auto memo = [](ui::Panel& grid, const char* field, const std::string& ar,
                   const std::string& en) {
        core::Labelled(grid, field, ar, en)
            .Add<core::DbMemo>(std::string("x") + field, "db")
            .SetHint(field);
    };
    // A look-up: its key edit (hidden; the dialog fills it), the button and the name.
    auto lookUp = [this](ui::Panel& grid, const LookUp& l, const std::string& ar,
                         const std::string& en) {
        auto& row = rowOf(grid, l.field, ar, en);
        auto& key = row.Add<core::DbEdit>(l.keyEdit, "db");
        key.SetHint(l.field);
        key.SetVisible(false);
        // The index comes from the entry's distance to the start of the array, 1 for the
        // nationality. Therefore l must be an element of kLookUps itself and not a copy; the array
        // is static, so the captured reference stays valid.
        row.Add<ui::Button>(l.button, "...").OnClick = [this, &l] {
            pick(static_cast<int>(&l - kLookUps.data()));
        };
        row.Add<ui::Label>(l.label);
    };
    // A date and its Hijri twin, a row each; each button's edit is named after it with "_".
    auto date = [this](ui::Panel& grid, const DatePair& d, const std::string& ar,
                       const std::string& en) {
        // For ID_date the first pass makes the button btn_ID_date with the edit btn_ID_date_ on
        // field ID_date; the second makes btn_ID_dateH with btn_ID_dateH_ on ID_dateH.
        for (bool hijri : {false, true}) {
            const std::string twin = std::string(d.field) + (hijri ? "H" : "");
            const std::string name = std::string(d.button) + (hijri ? "H" : "");
            auto& row = hijri ? rowOf(grid, twin, ar + " (هجري)", en + " (Hijri)")
                              : rowOf(grid, twin, ar, en);
            auto& shown = row.Add<core::DbEdit>(name + "_", "db");
            shown.SetHint(twin);
            shown.SetWidthClass(2);
            auto& button = row.Add<ui::Button>(name, "...");
            button.OnClick = [this, &button] {
                if (db && db->Active()) core::PickDateForButton(button, *db);
            };
        }
    };

    auto& driver = section(left, "Driver", "السائق", "Driver");
    edit(driver, "Driver_id", "رقم السائق", "Driver no.").SetWidthClass(2);
    edit(driver, "Driver_name", "اسم السائق", "Name", 50);
    core::Labelled(driver, "Is_active", "نشط", "Active")
        .Add<core::DbCheckBox>("xIs_active", "db")
        .SetHint("Is_active");
    lookUp(driver, kLookUps[1], "الجنسية", "Nationality");
    date(driver, kDates[0], "تاريخ الميلاد", "Birth date");

    auto& id = section(left, "IdCard", "بطاقة الهوية", "Identity card");
    lookUp(id, kLookUps[0], "نوع الهوية", "ID type");
    edit(id, "ID_number", "رقم الهوية", "ID number", 30);
    edit(id, "ID_serial", "مسلسل الهوية", "ID serial", 30);
    edit(id, "ID_source", "مصدر الهوية", "Issued at", 30);
    date(id, kDates[1], "تاريخ الإصدار", "Issue date");

    auto& lic = section(right, "License", "رخصة القيادة", "Driving licence");
    edit(lic, "License_id", "رقم الرخصة", "Licence no.", 30);
    edit(lic, "License_source", "جهة الإصدار", "Issued at", 30);
    date(lic, kDates[2], "تاريخ الإصدار", "Issue date");

    auto& contact = section(right, "Contact", "الاتصال", "Contact");
    edit(contact, "Mobile", "الجوال", "Mobile", 15);
    edit(contact, "Phone", "الهاتف", "Phone", 15);
    memo(contact, "Address", "العنوان", "Address");
    memo(contact, "Remarks", "ملاحظات", "Remarks");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db", {{"btnSave_", "تخزين", "Save"}});
    auto& cancel = nav.Add<ui::Button>("btnCancel_db", BiText("إهمال", "Cancel"));
    cancel.OnClick = [this] { cancelAndClose(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { closeWithOk(); };

    core::BindDBEditsFromHint(*this);
    // The date buttons' hints name their calendar and Gregorian field (after the binding,
    // which takes the hints of data-aware controls only).
    for (const auto& d : kDates) {
        // Both buttons of a pair name the Gregorian field: btn_ID_date gets "0|ID_date" and
        // btn_ID_dateH gets "1|ID_date".
        FindComponent(d.button)->SetHint(std::string("0|") + d.field);
        FindComponent(std::string(d.button) + "H")->SetHint(std::string("1|") + d.field);
    }
    core::PrepareForm(*this);
    OnShow = [this] {
        if (auto* name = FindComponent("xDriver_name")) SetFocus(*name);
    };
}

// Runs once per form, on the first OpenData. It sets up the fields and handlers before any row is
// read, so that the first row already passes through them.
void TDriverEdit::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    std::vector<std::string> dates;
    for (const auto& d : kDates) dates.emplace_back(d.field);
    library::DefineDateTwins(*db, dates);
    // The labels show text that is not in the row, so they are looked up again whenever a key
    // changes.
    for (const auto& l : kLookUps) {
        db->DefineField(l.field).OnChange = [this](library::TField&) { showNames(); };
    }
    db->OnNewRecord = [this](library::DataSet& ds) {
        auto& m = core::UniMainModule();
        ds.FieldByName("Branch_id").SetAsInteger(m.BranchID);
        // Provisional: the save draws the number under the branch's lock.
        std::int64_t next = 0;
        // A failed draw does not stop the typing: it is logged and the number stays 0, which the
        // save replaces with a drawn one.
        try {
            next = m.Conn.WithConnection([&](db::Connection& c) {
                return library::NextKey(c, "Drivers", "Driver_id", "Branch_id = ?", {m.BranchID});
            });
        } catch (const db::DbError& e) {
            core::LogDataFailure(kScreenKey, e.what(), "NextKey(Drivers)");
        }
        ds.FieldByName("Driver_id").SetAsInteger(next);
        // Read back from the field rather than taken from next, so that the save compares two
        // values the field itself has produced.
        shownNumber_ = ds.FieldByName("Driver_id").Value();
        // A number drawn for an earlier row must not count as provisional for this one.
        drawnNumber_ = db::Value();
        ds.FieldByName("Is_active").SetAsBoolean(true);
    };
    db->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        saveUnit(ds, write);
    };
    // Must come before AfterCancel is set below: that handler takes over the one in place after
    // this call and runs it first. In the other order, this call could replace it.
    core::WireDataSetEvents(*this, *db,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // Dropping the new row of a form opened for a new driver leaves nothing to show.
    db->AfterCancel = [this, shown = std::move(db->AfterCancel)](library::DataSet& ds) {
        if (shown) shown(ds);
        // An empty dataset or a row without a number means there is no driver to go back to, so
        // the form closes as cancelled. Cancelling the edit of an existing driver keeps the row
        // and gets past this test.
        if (ds.IsEmpty() || intOf(ds.FieldByName("Driver_id")) == 0) SetModalResult(ui::mrCancel);
    };
}

// Can be called again on the same form: the dataset is kept and only its query is opened anew for
// DriverID.
void TDriverEdit::OpenData() {
    if (!db) makeDataSet();
    core::OpenDataSet(*this, db, kScreenKey,
                      "Select * From Drivers Where (Branch_id = ?) And (Driver_id = ?)", false,
                      {core::UniMainModule().BranchID, static_cast<long long>(DriverID)});
    // An unknown number leads to a new driver just as 0 does. If opening failed, the dataset is
    // not active and nothing is inserted.
    if (db && db->Active() && (DriverID == 0 || db->IsEmpty())) db->Insert();
    showRecord();
}

// Also called after OpenData, so that buttons, locks and names are right when no dataset event has
// fired.
void TDriverEdit::showRecord() {
    core::UpdateNavButtons(*this);
    bool inUse = false;
    // A row still being inserted cannot be referred to yet, so its number and name stay open
    // without asking.
    if (db && db->Active() && !db->IsEmpty() && db->State() != library::dsInsert) {
        // A failed count locks: the form may not offer what it cannot show is allowed.
        try {
            inUse = core::UniMainModule().IsDriverUsed(
                static_cast<std::int32_t>(intOf(db->FieldByName("Branch_id"))),
                static_cast<std::int32_t>(intOf(db->FieldByName("Driver_id"))));
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "IsDriverUsed");
            inUse = true;
        }
    }
    // This lock is only for the eye: checkAndNumber asks again during the save, since a contract
    // may have been added after the row was shown.
    core::SetEditsEnabled({FindComponent("xDriver_id"), FindComponent("xDriver_name")}, !inUse);
    showNames();
}

void TDriverEdit::showNames() {
    // A new row has to be accepted by its state, because the dataset may still count as empty
    // while it is being inserted.
    const bool row = db && db->Active() && (!db->IsEmpty() || db->State() == library::dsInsert);
    for (const auto& l : kLookUps) {
        auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
        if (!label) continue;
        // Starts empty for each look-up, so that a key of null or 0, a missing entry or a failed
        // query clears the label instead of leaving the previous row's name.
        std::string name;
        const library::TField* key = row ? db->FindField(l.field) : nullptr;
        if (key && !key->IsNull() && key->AsInteger() > 0) {
            const std::string sql =
                std::string("SELECT ") + nameColumn() + " FROM " + l.table + " WHERE Item_id = ?";
            try {
                auto found = core::UniMainModule().Conn.CheckedQuery(sql, {key->AsInteger()});
                if (!found.empty()) name = found.scalar().asText();
            } catch (const std::exception& e) {
                core::LogDataFailure(kScreenKey, e.what(), sql);
            }
        }
        label->SetCaption(name);
    }
}

void TDriverEdit::pick(int lookup) {
    if (!db || !db->Active()) return;
    const LookUp& l = kLookUps.at(static_cast<std::size_t>(lookup));
    const library::TField* key = db->FindField(l.field);
    // 0 tells the dialog that nothing is chosen yet.
    const auto current =
        key && !key->IsNull() ? static_cast<std::int32_t>(key->AsInteger()) : std::int32_t{0};
    auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
    // The answer arrives in a callback that may run after the form is gone. The handle then yields
    // null and the callback leaves without touching it.
    ui::FormHandle<TDriverEdit> self(*this);
    core::GeneralSearch(
        [self, lookup](int result, core::TGeneralSearch& dialog) {
            auto* f = self.get();
            if (result != ui::mrOk || !f || !f->db || !f->db->Active()) return;
            auto& d = *f->db;
            // A row that is only being browsed must be put in edit state before its field can be
            // set; calling Edit on a new row is avoided.
            if (d.State() != library::dsEdit && d.State() != library::dsInsert) d.Edit();
            const LookUp& chosen = kLookUps.at(static_cast<std::size_t>(lookup));
            // The key is what gets saved. The name set below is for display and spares relying on
            // a lookup for the text the user has just picked.
            d.FieldByName(chosen.field).SetAsInteger(dialog.SelectedKey);
            if (auto* shown = dynamic_cast<ui::Label*>(f->FindComponent(chosen.label))) {
                shown->SetCaption(dialog.SelectedName);
            }
        },
        l.query, "Item_id", nameColumn(), current, label ? label->Caption() : std::string());
}

// Close saves first: a pending edit or insert is posted, and the form closes with OK only if that
// worked.
void TDriverEdit::closeWithOk() {
    if (db && db->Active() &&
        (db->State() == library::dsEdit || db->State() == library::dsInsert)) {
        core::UpdateRecord(*this, *db);
        core::RunOperation(
            ScreenKey(), [this] { db->Post(); }, db->CommandText);
        // Any state but browse means the post did not go through. The form stays open with the
        // user's input so that it can be corrected or cancelled.
        if (db->State() != library::dsBrowse) return;
    }
    if (db && db->Active() && !db->IsEmpty()) {
        // Read after the post, because the save may have replaced the number that was shown.
        DriverID = static_cast<std::int32_t>(intOf(db->FieldByName("Driver_id")));
    }
    SetModalResult(ui::mrOk);
}

// Goes through the navigation button's own click, so that cancelling here runs the same steps as
// the other buttons do.
void TDriverEdit::cancelAndClose() {
    if (auto* button = dynamic_cast<ui::Button*>(FindComponent("btnCancel_db"))) {
        core::NavButtonClick(*this, *button);
    }
    // AfterCancel may already have closed the form, when a new row was dropped; the result is then
    // not set again.
    if (Showing()) SetModalResult(ui::mrCancel);
}

// ---- the save ----

void TDriverEdit::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    // The rights may have been taken away while the form stood open.
    core::RequireRight(kRightsKey, ds.State() == library::dsInsert ? core::ScreenRight::Add
                                                                   : core::ScreenRight::Edit);
    auto* conn = ds.Connection();
    if (!conn) return write();
    // Read before the lock is taken, because the branch is part of the scope that the lock is
    // taken on.
    const db::Value branch = ds.FieldByName("Branch_id").Value();
    // Savers in the same branch wait for each other here, while other branches have their own
    // scope. The write must stay inside the callback: outside it, another save could take the
    // number between the check and the write.
    library::RunWithNewKey(*conn, library::KeyScope("Drivers", {branch}), [&](db::Connection& c) {
        checkAndNumber(c, ds);
        write();
    });
}

// checkAndNumber has no return after a call to this. It relies on the abort leaving the whole
// save, so that the write that follows is not reached.
void TDriverEdit::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(message));
}

// Works on the row about to be written and may change it: the name is folded and the number drawn.
// The order matters: changes to a driver in use are refused first, then empty fields, then clashes
// with other rows, and the number is settled before the identity card query needs it.
void TDriverEdit::checkAndNumber(db::Connection& c, library::DataSet& ds) {
    const bool inserting = ds.State() == library::dsInsert;
    auto& branch = ds.FieldByName("Branch_id");
    auto& number = ds.FieldByName("Driver_id");
    auto& name = ds.FieldByName("Driver_name");
    auto field = [&ds](const char* n) -> library::TField& { return ds.FieldByName(n); };
    // On an edit, the old values are the key under which the database still holds the row; the
    // current ones may already have been changed by the user.
    const db::Value storedBranch = inserting ? branch.Value() : branch.OldValue();
    const db::Value storedNumber = inserting ? db::Value() : number.OldValue();
    const db::Value storedName = inserting ? db::Value() : name.OldValue();

    // A name is changed when its folded spelling is; an unchanged one keeps its stored text,
    // so that rows written before names were folded stay as they are.
    const bool nameChanged = inserting || storedName.isNull() != name.IsNull() ||
                             (!name.IsNull() && core::NormalizeArabicName(storedName.asText()) !=
                                                    core::NormalizeArabicName(name.AsString()));
    if (!nameChanged) {
        // A spelling that differs only in what the folding evens out is put back to the stored
        // text, so a driver in use can still be saved with other changes.
        if (name.Value() != storedName) name.SetValue(storedName);
    } else if (!name.IsNull()) {
        name.SetAsString(core::NormalizeArabicName(name.AsString()));
    }

    const bool numberChanged = inserting || storedNumber != number.Value();
    // References are only looked up when number or name really changes, and under the stored key,
    // which is the one that other rows hold.
    if (!inserting && (nameChanged || numberChanged) &&
        core::IsReferenced(c, "Drivers", {storedBranch, storedNumber})) {
        refuse(kInUseKeepsNumberAndName);
    }

    // The first failing check ends the save, so the user sees one message at a time, roughly in
    // the order of the form.
    if (blank(name)) refuse(kBadName);
    if (intOf(field("ID_type")) == 0) refuse(kNoIdType);
    if (blank(field("ID_number"))) refuse(kBadIdNumber);
    if (blank(field("ID_serial"))) refuse(kBadIdSerial);
    if (blank(field("License_id"))) refuse(kBadLicenseNumber);
    if (auto& licence = field("License_date");
        intOf(licence) == 0 ||
        !library::IsValidIntDate(static_cast<std::int32_t>(intOf(licence)))) {
        refuse(kBadLicenseDate);
    }
    if (blank(field("License_source"))) refuse(kNoLicenseSource);

    // Numbers are drawn per branch and the key is branch and number, so only the branch's
    // own drivers can hold a number. The number shown when the row opened (or drawn by a
    // save that did not commit) was not typed: it is drawn again here, under the lock.
    const bool provisional = inserting && !number.IsNull() &&
                             (number.Value() == shownNumber_ || number.Value() == drawnNumber_);
    // A typed number is only checked if it is new to the row; otherwise the driver would be found
    // as its own duplicate. Say 12 was shown and someone else has saved 12 since: that is
    // provisional, so this check is skipped and a number is drawn below. A typed 40 differs from
    // both remembered numbers and is refused if the branch already has a 40.
    if (!provisional && intOf(number) > 0 && numberChanged &&
        count(c, "SELECT COUNT(*) FROM Drivers WHERE Branch_id = ? AND Driver_id = ?",
              {branch.Value(), number.Value()}) > 0) {
        refuse(kNumberTaken);
    }
    // A number that was cleared, or is 0 or negative, is drawn as well, on an edit too.
    if (provisional || intOf(number) < 1) {
        number.SetValueAnyway(db::Value(static_cast<long long>(
            library::NextKey(c, "Drivers", "Driver_id", "Branch_id = ?", {branch.Value()}))));
        // If the write fails after this, the row keeps the drawn number. Remembering it lets the
        // next attempt draw again instead of taking it for a typed one.
        if (inserting) drawnNumber_ = number.Value();
    }

    // The identity card is unique over every branch; told here rather than by the index.
    const db::Value selfNumber = inserting ? number.Value() : storedNumber;
    if (count(c,
              "SELECT COUNT(*) FROM Drivers WHERE ID_type = ? AND ID_number = ? "
              "AND NOT (Branch_id = ? AND Driver_id = ?)",
              {field("ID_type").Value(), field("ID_number").Value(), storedBranch, selfNumber}) >
        0) {
        refuse(kIdTaken);
    }
}

// A missing branch ends the call before the rights are asked, and done is then not called.
void EditDriver(std::function<void(TDriverEdit&, int)> done, std::int32_t driverId) {
    if (!core::CheckBranchSelected()) return;
    // A number the branch does not have opens a new driver: the insert asks for "Add" then.
    core::RequireRight(TDriverEdit::kRightsKey,
                       driverId == 0 ? core::ScreenRight::Add : core::ScreenRight::Edit);
    // The opener's own check for the first right is set to None, because the right that fits
    // driverId was required just above.
    core::OpenModal<TDriverEdit>(
        {TDriverEdit::kRightsKey, core::OpenerCheck::None, core::OpenerCheck::Message},
        [driverId](TDriverEdit& form) {
            // Must be set before OpenData, which reads it to choose between an existing driver and
            // a new one.
            form.DriverID = driverId;
            form.OpenData();
        },
        std::move(done));
}

}  // namespace velmora::masterdata
