/*
 * Shows one customer of the current branch for entry or change, and checks and numbers the row
 * when it is saved. EditCustomer sets ResultCustID and then calls OpenData, which makes the data
 * set on first use, loads the row and starts a new one when the id is 0. Field changes flow back
 * through handlers that refresh the look-up names and keep age and birth date in step. A post goes
 * through saveUnit, which runs checkAndNumber and the write as one unit under the branch's key
 * scope. The closing buttons leave the final customer number in ResultCustID or report a cancel.
 */
#include "masterdata/CustEdit.h"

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

// Texts by message code, Arabic first. build() loads them into the holder "Fx" and refuse()
// fetches them from there, so a code used in checkAndNumber needs its entry here.
const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TCustEdit::kBadName, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {TCustEdit::kNoIdType, "يجب تحديد نوع بطاقة الهوية.", "You must specify ID type."},
    {TCustEdit::kBadIdNumber, "رقم بطاقة الهوية غير صحيح.", "Incorrect ID number."},
    {TCustEdit::kBadIdSerial, "مسلسل بطاقة الهوية غير صحيح.", "Incorrect ID serial."},
    {TCustEdit::kBadSponsor, "رقم الكفيل غير صحيح.", "Incorrect Saudi sponsor number."},
    {TCustEdit::kBadLicenseNumber, "يجب إدخال رقم رخصة القيادة.", "Incorrect license number."},
    {TCustEdit::kBadLicenseDate, "تاريخ رخصة القيادة غير صحيح.", "Incorrect license date."},
    {TCustEdit::kNoLicenseSource, "يجب إدخال جهة إصدار رخصة القيادة.",
     "Please enter license issue place."},
    {TCustEdit::kNoBranch, "يجب تحديد الفرع الحالي أولاً.",
     "Current branch must be specified first."},
    {TCustEdit::kLicenseTaken, "رقم الرخصة موجود بالفعل ويخص سجل مختلف.",
     "License number already exists and belongs to another record."},
    {TCustEdit::kIdTaken, "رقم الهوية موجود بالفعل ويخص سجل مختلف.",
     "ID number already exists and belongs to another record."},
    {TCustEdit::kNumberTaken, "رقم العميل مكرر.", "Customer Id is duplicated."},
    {TCustEdit::kIdDatesReversed, "تاريخ إصدار بطاقة الهوية يجب أن يكون أقل من تاريخ الإنتهاء.",
     "Issue date should be less than issue expire date."},
    {TCustEdit::kLicenseDatesReversed,
     "تاريخ إصدار رخصة القيادة يجب أن يكون أقل من تاريخ الإنتهاء.",
     "License date should be less than license expire date."},
    {TCustEdit::kNameRepeated, "اسم العميل مكرر.", "Customer name is repeated."},
    {TCustEdit::kInUseKeepsNumberAndName, "لا يمكن تغيير رقم العميل أو اسمه لأن له عقوداً أو سندات.",
     "The customer's number and name cannot be changed: contracts or vouchers refer to it."},
};

// The five look-ups beside their fields: the dialog's list, and the name shown in the label.
struct LookUp {
    const char* button;
    const char* label;
    // The edit bound to the key; it stays hidden, and the label shows the name instead.
    const char* keyEdit;
    // Column of Customers that stores the chosen key, whereas keyColumn is the key in the
    // look-up's own table. The two differ for the item lists: ID_type holds an Item_id of LIdType.
    const char* field;
    const char* table;
    const char* keyColumn;
    // Must return keyColumn and the column nameColumn() picks, because pick() names both to the
    // dialog.
    const char* query;
    bool arabicOnly;  // the sponsors have an Arabic name only
};

// build() takes the entries by position (0 ID type, 1 nationality, 2 job, 3 company, 4 sponsor),
// so a change of order here must be made there too.
const std::array<LookUp, 5> kLookUps = {{
    {"btntype", "xIdTypeName", "xID_type", "ID_type", "LIdType", "Item_id",
     " Select Item_id, Name_a, Name_e From LIdType Order By Item_id;", false},
    {"btn_Nation", "xNationName", "xNational_id", "National_id", "LNational", "Item_id",
     " Select Item_id, Name_a, Name_e From LNational Order By Item_id;", false},
    {"btn_Job", "xJobName", "xJob_id", "Job_id", "LJob", "Item_id",
     " Select Item_id, Name_a, Name_e From LJob Order By Item_id; ", false},
    {"btn_company", "xCompanyName", "xCompany_id", "Company_id", "Company", "Company_id",
     " Select Company_id, Name_a, Name_e From Company Order By Company_id;", false},
    {"btn_Sponsor", "xSponsorName", "xSponsor_id", "Sponsor_id", "Sponsors", "Sponsor_id",
     " Select Sponsor_id, Name_a From Sponsors Order By Name_a;", true},
}};

// The Arabic name is taken in a right-to-left session and also wherever the table has no Name_e,
// since a query for that column would fail.
const char* nameColumn(const LookUp& l) {
    return l.arabicOnly || core::SessionRtl() ? "Name_a" : "Name_e";
}

// The date pairs of the form, by their Gregorian field.
constexpr std::array<const char*, 5> kDates = {"ID_date", "ID_Exp_date", "License_date",
                                               "License_Exp_date", "Birth_Date"};

// Text made of white space alone counts as missing, so a few spaces do not pass for an ID or
// licence number.
bool blank(const library::TField& f) {
    return f.IsNull() || TrimCopy(f.AsString()).empty();
}

// Null reads as 0, which lets the checks treat an empty key, number or date and a stored 0 alike,
// as "not given".
std::int64_t intOf(const library::TField& f) {
    return f.IsNull() ? 0 : f.AsInteger();
}

std::int32_t dateOf(const library::TField& f) {
    return static_cast<std::int32_t>(intOf(f));
}

std::int64_t count(db::Connection& conn, const std::string& sql, const db::Params& params) {
    return conn.query(sql, params).scalar().asInt();
}

// Label, then the row that holds the field's controls.
ui::Panel& rowOf(ui::Panel& grid, const std::string& name, const std::string& arabic,
                 const std::string& english) {
    return core::Labelled(grid, name, arabic, english)
        .Add<ui::Panel>("pnl" + name, ui::Layout::Row);
}

// Adds a bordered, captioned box and returns the grid inside it, not the box, so that callers add
// their fields straight into the grid.
ui::Panel& section(ui::Panel& column, const std::string& name, const std::string& arabic,
                   const std::string& english) {
    auto& box = column.Add<ui::Panel>("grp" + name, ui::Layout::Column);
    box.SetCaption(BiText(arabic, english));
    box.SetBorder(true);
    return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
}

}  // namespace

// The controls refer to the data set by the name "db" and are built before there is one: OpenData
// makes it later. That is why the button handlers test db before they use it.
TCustEdit::TCustEdit() : core::ScreenForm("CustEdit"), db(NamedDataSet("db")) {
    build();
}

void TCustEdit::build() {
    SetCaption(BiText("  بيانات عميل", "  Customer details"));
    SetSize("xl");
    MessageHolder("Fx").ReadItems(kFxMessages);

    Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("بيانات عميل", "Customer details"));
    auto& body = Add<ui::Panel>("pnlBody", ui::Layout::Row);
    auto& left = body.Add<ui::Panel>("pnlLeft", ui::Layout::Column);
    auto& right = body.Add<ui::Panel>("pnlRight", ui::Layout::Column);
    left.SetGrow(1);
    right.SetGrow(1);

    // maxLength: the column's, so that the browser stops the typing the database would refuse.
    auto edit = [](ui::Panel& grid, const char* field, const std::string& ar, const std::string& en,
                   int maxLength = 0) -> core::DbEdit& {
        // The edit is named "x" plus the column, as in xCust_name; kLookUps, showRecord and OnShow
        // find controls by such names.
        auto& e =
            core::Labelled(grid, field, ar, en).Add<core::DbEdit>(std::string("x") + field, "db");
        // The hint carries the column name, and BindDBEditsFromHint at the end of build() ties the
        // control to its field by it.
        e.SetHint(field);
        // 0 means no limit is set, as for the customer number, the age and the credit limit.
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
        // The captured entry outlives the handler because kLookUps is static. Its distance from
        // the start of the array is the index pick() expects, so lookUp must be given elements of
        // that array, never a copy.
        row.Add<ui::Button>(l.button, "...").OnClick = [this, &l] {
            pick(static_cast<int>(&l - kLookUps.data()));
        };
        row.Add<ui::Label>(l.label);
    };
    // A date and its Hijri twin; each button's edit is named after it with "_".
    // A date and its Hijri twin, a row each; each button's edit is named after it with "_".
    auto date = [this](ui::Panel& grid, const std::string& field, const std::string& ar,
                       const std::string& en) {
        // First pass Gregorian, second Hijri. For ID_date they make the button btnID_date with the
        // edit btnID_date_, then btnID_dateH with btnID_dateH_.
        for (bool hijri : {false, true}) {
            const std::string twin = field + (hijri ? "H" : "");
            auto& row = hijri ? rowOf(grid, twin, ar + " (هجري)", en + " (Hijri)")
                              : rowOf(grid, twin, ar, en);
            auto& shown = row.Add<core::DbEdit>("btn" + twin + "_", "db");
            shown.SetHint(twin);
            shown.SetWidthClass(2);
            auto& button = row.Add<ui::Button>("btn" + twin, "...");
            // The handler is held by the very button it refers to, so the captured reference
            // cannot outlive its target.
            button.OnClick = [this, &button] {
                if (db && db->Active()) core::PickDateForButton(button, *db);
            };
        }
    };

    auto& cust = section(left, "Customer", "العميل", "Customer");
    edit(cust, "Cust_id", "رقم العميل", "Customer no.").SetWidthClass(2);
    edit(cust, "Cust_name", "اسم العميل", "Name", 50);
    core::Labelled(cust, "Is_active", "نشط", "Active")
        .Add<core::DbCheckBox>("xIs_active", "db")
        .SetHint("Is_active");

    auto& id = section(left, "IdCard", "بطاقة الهوية", "Identity card");
    lookUp(id, kLookUps[0], "نوع الهوية", "ID type");
    edit(id, "ID_number", "رقم الهوية", "ID number", 30);
    edit(id, "ID_serial", "مسلسل الهوية", "ID serial", 30);
    edit(id, "ID_source", "مصدر الهوية", "Issued at", 30);
    date(id, "ID_date", "تاريخ الإصدار", "Issue date");
    date(id, "ID_Exp_date", "تاريخ الانتهاء", "Expiry date");

    auto& lic = section(left, "License", "رخصة القيادة", "Driving licence");
    edit(lic, "License_id", "رقم الرخصة", "Licence no.", 30);
    edit(lic, "License_source", "جهة الإصدار", "Issued at", 30);
    edit(lic, "License_Type", "نوع الرخصة", "Licence type", 50);
    date(lic, "License_date", "تاريخ الإصدار", "Issue date");
    date(lic, "License_Exp_date", "تاريخ الانتهاء", "Expiry date");

    auto& personal = section(right, "Personal", "البيانات الشخصية", "Personal");
    date(personal, "Birth_Date", "تاريخ الميلاد", "Birth date");
    edit(personal, "Age", "العمر", "Age").SetWidthClass(1);
    lookUp(personal, kLookUps[1], "الجنسية", "Nationality");
    lookUp(personal, kLookUps[2], "المهنة", "Job");
    lookUp(personal, kLookUps[3], "جهة العمل", "Company");
    lookUp(personal, kLookUps[4], "الكفيل", "Sponsor");

    auto& contact = section(right, "Contact", "الاتصال", "Contact");
    edit(contact, "Mobile", "الجوال", "Mobile", 15);
    edit(contact, "Phone", "الهاتف", "Phone", 15);
    edit(contact, "Home_Phone", "هاتف المنزل", "Home phone", 15);
    edit(contact, "Firm_Phone", "هاتف العمل", "Work phone", 15);
    edit(contact, "Email", "البريد الإلكتروني", "E-mail", 250);
    memo(contact, "Address", "العنوان", "Address");
    memo(contact, "Firm_Address", "عنوان العمل", "Work address");

    auto& other = section(right, "Remarks", "ملاحظات", "Remarks");
    edit(other, "Debits_max", "حد الائتمان", "Credit limit").SetWidthClass(2);
    memo(other, "Remarks", "ملاحظات", "Remarks");

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db", {{"btnSave_", "تخزين", "Save"}});
    auto& cancel = nav.Add<ui::Button>("btnCancel_db", BiText("إهمال", "Cancel"));
    cancel.OnClick = [this] { cancelAndClose(); };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { closeWithOk(); };

    // Runs once the sections are complete, since only controls that already exist can be bound.
    core::BindDBEditsFromHint(*this);
    // The date buttons' hints name their calendar and Gregorian field (after the binding,
    // which takes the hints of data-aware controls only).
    for (const char* field : kDates) {
        // For ID_date the two hints become "0|ID_date" and "1|ID_date": the Hijri button also
        // names the Gregorian field, without the H.
        FindComponent(std::string("btn") + field)->SetHint(std::string("0|") + field);
        FindComponent(std::string("btn") + field + "H")->SetHint(std::string("1|") + field);
    }
    core::PrepareForm(*this);
    OnShow = [this] {
        if (auto* name = FindComponent("xCust_name")) SetFocus(*name);
    };
}

// Sets up the data set before it is opened: twins and change handlers first, then the defaults of
// a new row, the save unit and the form's standard events.
void TCustEdit::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    // Pairs each field of kDates with its H twin. The callback matters for the birth date alone,
    // because the age is derived from it.
    library::DefineDateTwins(*db, {kDates.begin(), kDates.end()}, [this](const std::string& field) {
        if (field == "Birth_Date") birthDateChanged();
    });
    db->DefineField("Age").OnChange = [this](library::TField&) { ageChanged(); };
    for (const auto& l : kLookUps) {
        // A change of one key refreshes the five names together; showNames reads them afresh from
        // the tables.
        db->DefineField(l.field).OnChange = [this](library::TField&) { showNames(); };
    }
    db->OnNewRecord = [this](library::DataSet& ds) {
        auto& m = core::UniMainModule();
        ds.FieldByName("Branch_id").SetAsInteger(m.BranchID);
        // Provisional: the save draws the number under the branch's lock.
        std::int64_t next = 0;
        // A failure here is logged and leaves 0, so the user can still fill in the form; the save
        // draws a number in any case.
        try {
            next = m.Conn.WithConnection([&](db::Connection& c) {
                return library::NextKey(c, "Customers", "Cust_id", "Branch_id = ?", {m.BranchID});
            });
        } catch (const db::DbError& e) {
            core::LogDataFailure(kScreenKey, e.what(), "NextKey(Customers)");
        }
        ds.FieldByName("Cust_id").SetAsInteger(next);
        // Read back from the field rather than taken from next, so that checkAndNumber later
        // compares two values in the form the field holds them.
        shownNumber_ = ds.FieldByName("Cust_id").Value();
        // Null: no save has drawn a number for this row yet, and one drawn for an earlier row must
        // not be mistaken for this one's.
        drawnNumber_ = db::Value();
        ds.FieldByName("Is_active").SetAsBoolean(true);
        // The amounts start at zero rather than null.
        for (const char* money : {"Debits", "Credits", "Debits_max"}) {
            ds.FieldByName(money).SetAsMoney(db::Money());
        }
    };
    // Puts the checks and the numbering around the data set's own write, whichever button started
    // the post.
    db->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        saveUnit(ds, write);
    };
    core::WireDataSetEvents(*this, *db,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // Dropping the new row of a form opened for a new customer leaves nothing to show.
    db->AfterCancel = [this, shown = std::move(db->AfterCancel)](library::DataSet& ds) {
        // The handler installed by WireDataSetEvents was moved into this one and runs first, so
        // this assignment has to stay after that call.
        if (shown) shown(ds);
        // The empty test comes first, so the number is read only when there is a row.
        if (ds.IsEmpty() || intOf(ds.FieldByName("Cust_id")) == 0) SetModalResult(ui::mrCancel);
    };
}

// ResultCustID must be set beforehand: it selects the row. With 0 a new row is started; with
// another number that is not found in the branch, none is started and the form stays empty.
void TCustEdit::OpenData() {
    if (!db) makeDataSet();
    core::OpenDataSet(*this, db, kScreenKey,
                      "Select * From Customers Where (Branch_id = ?) And (Cust_id = ?)", false,
                      {core::UniMainModule().BranchID, static_cast<long long>(ResultCustID)});
    // The data set is tested again after opening, since an insert needs it active. Insert fires
    // OnNewRecord, which fills in branch, provisional number and defaults.
    if (db && db->Active() && ResultCustID == 0) db->Insert();
    showRecord();
}

// Brings buttons, locks and names in line with the current row. Number and name are locked while
// other records refer to the customer; this only guides the user, as checkAndNumber tests the same
// rule again at the save.
void TCustEdit::showRecord() {
    core::UpdateNavButtons(*this);
    bool inUse = false;
    // A row being inserted is not looked up: nothing can refer to it yet, and its number is
    // provisional.
    if (db && db->Active() && !db->IsEmpty() && db->State() != library::dsInsert) {
        // A failed count locks: the form may not offer what it cannot show is allowed.
        try {
            inUse = core::UniMainModule().IsCustomerUsed(
                static_cast<std::int32_t>(intOf(db->FieldByName("Branch_id"))),
                intOf(db->FieldByName("Cust_id")));
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "IsCustomerUsed");
            inUse = true;
        }
    }
    core::SetEditsEnabled({FindComponent("xCust_id"), FindComponent("xCust_name")}, !inUse);
    showNames();
}

// Each label starts from an empty name, so a null, zero or unknown key, or a failed query, clears
// the old name instead of leaving it beside a new key.
void TCustEdit::showNames() {
    const bool row = db && db->Active() && (!db->IsEmpty() || db->State() == library::dsInsert);
    for (const auto& l : kLookUps) {
        auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
        if (!label) continue;
        std::string name;
        const library::TField* key = row ? db->FindField(l.field) : nullptr;
        if (key && !key->IsNull() && key->AsInteger() > 0) {
            // The table and column names come from the constants in kLookUps; the key itself is
            // bound as a parameter.
            const std::string sql = std::string("SELECT ") + nameColumn(l) + " FROM " + l.table +
                                    " WHERE " + l.keyColumn + " = ?";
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

// Opens the look-up's list and returns; the choice arrives later in the callback, which goes by
// the index to find its entry again.
void TCustEdit::pick(int lookup) {
    if (!db || !db->Active()) return;
    const LookUp& l = kLookUps.at(static_cast<std::size_t>(lookup));
    const library::TField* key = db->FindField(l.field);
    const auto current =
        key && !key->IsNull() ? static_cast<std::int32_t>(key->AsInteger()) : std::int32_t{0};
    auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
    // The form may be gone by the time the dialog answers, so the callback holds a handle and
    // tests it instead of keeping a pointer to the form.
    ui::FormHandle<TCustEdit> self(*this);
    core::GeneralSearch(
        [self, lookup](int result, core::TGeneralSearch& dialog) {
            auto* f = self.get();
            if (result != ui::mrOk || !f || !f->db || !f->db->Active()) return;
            auto& d = *f->db;
            // A field can be set only while the row is being edited, so a row that is merely shown
            // is switched to editing first.
            if (d.State() != library::dsEdit && d.State() != library::dsInsert) d.Edit();
            const LookUp& chosen = kLookUps.at(static_cast<std::size_t>(lookup));
            // Setting the key fires its OnChange and so showNames; the caption is then set to the
            // name the dialog returned.
            d.FieldByName(chosen.field).SetAsInteger(dialog.SelectedKey);
            if (auto* shown = dynamic_cast<ui::Label*>(f->FindComponent(chosen.label))) {
                shown->SetCaption(dialog.SelectedName);
            }
        },
        l.query, l.keyColumn, nameColumn(l), current, label ? label->Caption() : std::string());
}

// Saves a pending change, then closes. When nothing is being edited it closes at once with mrOk.
void TCustEdit::closeWithOk() {
    if (db && db->Active() &&
        (db->State() == library::dsEdit || db->State() == library::dsInsert)) {
        core::UpdateRecord(*this, *db);
        // The state tells which right is needed and must be read before the post, which ends the
        // insert or edit.
        core::RequireRight(ScreenKey(), db->State() == library::dsInsert ? core::ScreenRight::Add
                                                                         : core::ScreenRight::Edit);
        core::RunOperation(
            ScreenKey(), [this] { db->Post(); }, db->CommandText);
        // Still editing means the post did not go through: the form stays open with the user's
        // entries.
        if (db->State() != library::dsBrowse) return;
    }
    // Read after the post, because the save may have drawn another number than the one shown.
    if (db && db->Active() && !db->IsEmpty()) ResultCustID = intOf(db->FieldByName("Cust_id"));
    SetModalResult(ui::mrOk);
}

// Runs the same action as the navigation button, so that the data set's cancel events take place.
void TCustEdit::cancelAndClose() {
    if (auto* button = dynamic_cast<ui::Button*>(FindComponent("btnCancel_db"))) {
        core::NavButtonClick(*this, *button);
    }
    // For a new customer, AfterCancel has already set the modal result; the result is set here
    // only if the form is still showing.
    if (Showing()) SetModalResult(ui::mrCancel);
}

// ---- the save ----

void TCustEdit::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    // Without a connection there is nothing to lock or to query, so the row is written as it
    // stands.
    auto* conn = ds.Connection();
    if (!conn) return write();
    const db::Value branch = ds.FieldByName("Branch_id").Value();
    // The scope is table plus branch, matching the way numbers are counted. Checks, numbering and
    // write share this unit; if the write came outside it, another save could take the number in
    // between.
    library::RunWithNewKey(*conn, library::KeyScope("Customers", {branch}), [&](db::Connection& c) {
        checkAndNumber(c, ds);
        write();
    });
}

// Must not return: the checks below carry on straight after a refusal, so ShowMessageAbort has to
// leave the save before the write is reached.
void TCustEdit::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(message));
}

// Checks the row and also completes it: folds names, draws the number and raises a negative credit
// limit to zero. The order matters, since the comparisons need the folded texts and the last two
// checks need the final number.
void TCustEdit::checkAndNumber(db::Connection& c, library::DataSet& ds) {
    const bool inserting = ds.State() == library::dsInsert;
    auto& branch = ds.FieldByName("Branch_id");
    auto& number = ds.FieldByName("Cust_id");
    auto& name = ds.FieldByName("Cust_name");
    auto field = [&ds](const char* n) -> library::TField& { return ds.FieldByName(n); };
    // The row as stored: the key it is written back under, and the name it had.
    const db::Value storedBranch = inserting ? branch.Value() : branch.OldValue();
    // The stored values are null for a new row, which has none.
    const db::Value storedNumber = inserting ? db::Value() : number.OldValue();
    const db::Value storedName = inserting ? db::Value() : name.OldValue();

    // A name is changed when its folded spelling is; an unchanged one keeps its stored text,
    // so that older rows written before names were folded stay as they are.
    const bool nameChanged = inserting || storedName.isNull() != name.IsNull() ||
                             (!name.IsNull() && core::NormalizeArabicName(storedName.asText()) !=
                                                    core::NormalizeArabicName(name.AsString()));
    if (!nameChanged) {
        // A name retyped in a spelling that folds to the same text is put back as stored, so the
        // write does not alter it.
        if (name.Value() != storedName) name.SetValue(storedName);
    } else if (!name.IsNull()) {
        name.SetAsString(core::NormalizeArabicName(name.AsString()));
    }
    auto& source = field("License_source");
    // The folded source is what the licence check further down compares with the stored rows.
    if (!source.IsNull()) source.SetAsString(core::NormalizeArabicName(source.AsString()));

    // A new row always counts as changed, so a number typed for it is checked for duplicates
    // below.
    const bool numberChanged = inserting || storedNumber != number.Value();
    // Asked only when number or name changes, so the other details of a customer with contracts
    // can still be edited. The stored key is used because the references were made to that one,
    // not to a newly typed number.
    if (!inserting && (nameChanged || numberChanged) &&
        core::IsReferenced(c, "Customers", {storedBranch, storedNumber})) {
        refuse(kInUseKeepsNumberAndName);
    }

    if (blank(name)) refuse(kBadName);
    // Looks through the customers of every branch. An unchanged name is not compared, so rows that
    // already share a name can still be saved.
    if (nameChanged &&
        count(c, "SELECT COUNT(*) FROM Customers WHERE Cust_name = ?", {name.Value()}) > 0) {
        refuse(kNameRepeated);
    }
    if (intOf(field("ID_type")) == 0) refuse(kNoIdType);
    if (blank(field("ID_number"))) refuse(kBadIdNumber);
    // The sponsor is optional: 0 or null skips the check, another number must exist in Sponsors.
    if (const auto sponsor = intOf(field("Sponsor_id"));
        sponsor != 0 &&
        count(c, "SELECT COUNT(*) FROM Sponsors WHERE Sponsor_id = ?", {sponsor}) == 0) {
        refuse(kBadSponsor);
    }
    if (blank(field("License_id"))) refuse(kBadLicenseNumber);
    const std::int32_t licence = dateOf(field("License_date"));
    const std::int32_t licenceEnd = dateOf(field("License_Exp_date"));
    // One of the two licence dates is enough. A missing one is 0 and skips the validity test
    // below.
    if (licence == 0 && licenceEnd == 0) refuse(kBadLicenseDate);
    if (licence > 0 && !library::IsValidIntDate(licence)) refuse(kBadLicenseDate);
    if (licenceEnd > 0 && !library::IsValidIntDate(licenceEnd)) refuse(kBadLicenseDate);
    const std::int32_t issued = dateOf(field("ID_date"));
    const std::int32_t expires = dateOf(field("ID_Exp_date"));
    // The order is tested only when both dates are given.
    if (issued > 0 && expires > 0 && expires < issued) refuse(kIdDatesReversed);
    if (licence > 0 && licenceEnd > 0 && licenceEnd < licence) refuse(kLicenseDatesReversed);

    // The number shown when the row opened (or drawn by a save that did not commit) was not
    // typed: it is drawn again here, under the lock.
    const bool provisional = inserting && !number.IsNull() &&
                             (number.Value() == shownNumber_ || number.Value() == drawnNumber_);
    // Only a number the user typed can be refused as taken. If the form opened with 41 and another
    // user has since stored 41, the unchanged 41 is provisional and is replaced instead of
    // refused.
    if (!provisional && intOf(number) > 0 && numberChanged &&
        count(c, "SELECT COUNT(*) FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
              {branch.Value(), number.Value()}) > 0) {
        refuse(kNumberTaken);
    }
    // An emptied, zero or negative number is replaced in the same way as a provisional one.
    if (provisional || intOf(number) < 1) {
        number.SetValueAnyway(db::Value(static_cast<long long>(
            library::NextKey(c, "Customers", "Cust_id", "Branch_id = ?", {branch.Value()}))));
        // Remembered in case the save stops later, for example on a licence already taken: the
        // number stays in the field, and the next attempt recognises it as drawn, not typed.
        if (inserting) drawnNumber_ = number.Value();
    }
    // A null limit stays null; only a negative one is changed.
    if (auto& limit = field("Debits_max"); !limit.IsNull() && limit.AsMoney() < db::Money()) {
        limit.SetAsMoney(db::Money());
    }

    // The identity documents are unique over every branch; the row itself is known by its
    // whole key.
    const db::Value selfBranch = storedBranch;
    // In an edit the table still holds the row under its stored number, so that one is excluded;
    // excluding a newly typed number would make the row collide with itself.
    const db::Value selfNumber = inserting ? number.Value() : storedNumber;
    if (count(c,
              "SELECT COUNT(*) FROM Customers WHERE License_source = ? AND License_id = ? "
              "AND NOT (Branch_id = ? AND Cust_id = ?)",
              {source.Value(), field("License_id").Value(), selfBranch, selfNumber}) > 0) {
        refuse(kLicenseTaken);
    }
    // Type and number count together, so the same number under another ID type is accepted.
    if (count(c,
              "SELECT COUNT(*) FROM Customers WHERE ID_type = ? AND ID_number = ? "
              "AND NOT (Branch_id = ? AND Cust_id = ?)",
              {field("ID_type").Value(), field("ID_number").Value(), selfBranch, selfNumber}) > 0) {
        refuse(kIdTaken);
    }
}

// ---- age, birth date and twins ----

void TCustEdit::keepInStep(const std::function<void()>& change) {
    // Age and birth date set each other, and each assignment fires a change handler again. While
    // one change is being worked out, the nested calls end here; otherwise they would clear what
    // was just computed.
    if (syncing_ || !db) return;
    syncing_ = true;
    struct Lower {
        bool& flag;
        // The destructor lowers the flag even when change() throws; left raised, it would stop all
        // later updates of age and birth date.
        ~Lower() { flag = false; }
    } lower{syncing_};
    change();
}

// A typed age replaces the birth date: both twins are cleared first, because recomputeAge derives
// a date only when there is none. With age 0 or empty the date stays cleared.
void TCustEdit::ageChanged() {
    keepInStep([this] {
        db->FieldByName("Birth_Date").Clear();
        db->FieldByName("Birth_DateH").Clear();
        recomputeAge();
    });
}

// Years as the system has always counted them: 365.25 days each, truncated, so a typed age
// may come back one lower when fewer than a quarter of the years were leap years.
void TCustEdit::recomputeAge() {
    auto& birth = db->FieldByName("Birth_Date");
    auto& age = db->FieldByName("Age");
    const std::int32_t today = core::TodayIntDate();
    std::int32_t born = dateOf(birth);
    if (born == 0 && intOf(age) > 0) {
        // Takes the day that many years before today. An age of 5 typed on 1 March 2026 gives 1
        // March 2021; that is 1826 days, and 1826 / 365.25 = 4.999, so the age field ends at 4.
        born = library::IncIntDateMonths(today, static_cast<int>(-12 * intOf(age)));
        birth.SetAsInteger(born);
        // ConvertIntDate gives the same day in the other calendar: Hijri here, Gregorian below.
        db->FieldByName("Birth_DateH").SetAsInteger(library::ConvertIntDate(born));
    }
    if (born != 0 && library::IsValidIntDate(born)) {
        // A birth date entered in Hijri is brought to the Gregorian calendar first, as today's
        // date is subtracted from it in days.
        if (library::IsHijriIntDate(born)) born = library::ConvertIntDate(born);
        const double days = library::IntToDate(today) - library::IntToDate(born);
        age.SetAsInteger(static_cast<std::int64_t>(days / 365.25));
    } else {
        // No birth date, or one that is not valid, leaves the age at 0 rather than at an earlier
        // value.
        age.SetAsInteger(0);
    }
}

void TCustEdit::birthDateChanged() {
    keepInStep([&] {
        // The old age is dropped first. Otherwise, clearing the birth date would leave an age
        // above 0, from which recomputeAge would at once derive a date again.
        db->FieldByName("Age").SetAsInteger(0);
        recomputeAge();
    });
}

// Opens the form modally; a custId of 0 starts a new customer. The callback gets the form and the
// modal result, and after mrOk it can read the saved number from ResultCustID.
void EditCustomer(std::function<void(TCustEdit&, int)> done, std::int64_t custId) {
    core::OpenModal<TCustEdit>(
        {TCustEdit::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message},
        [custId](TCustEdit& form) {
            // Set before OpenData, which uses it both to select the row and to decide whether to
            // insert.
            form.ResultCustID = custId;
            form.OpenData();
        },
        std::move(done));
}

}  // namespace velmora::masterdata
