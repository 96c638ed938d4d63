/*
 * Runs a whole family of reference screens from one setup, which names the table, key field,
 * captions, messages and two options: a discount ratio and a lock on the names. Showing the form
 * makes the dataset if there is none and opens it; later changes come back through afterChange,
 * which refreshes buttons and locks. A save goes through beforePost for checks on the row alone,
 * then through checkSave, which rows_ calls on the saving connection. The refusals share one
 * method that picks the text from the setup's messages.
 */
#include "masterdata/ReferenceListForm.h"

#include <exception>

#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

// The caption panel, then the grid and the fields side by side.
ui::Panel& body(ui::Form& form, const ReferenceListSetup& s) {
    // Called from the initialiser of grdC, so the caption panel comes first on the form and
    // pnlMain exists when xNumber looks it up.
    form.Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText(s.captionA, s.captionE));
    return form.Add<ui::Panel>("pnlMain", ui::Layout::Row);
}

ui::Panel& fieldsOf(ui::Form& form) {
    return *form.Find<ui::Panel>("pnlFields");
}

// No trimming: a value of spaces is not blank to this test.
bool isBlank(const library::TField& f) {
    return f.IsNull() || f.AsString().empty();
}

}  // namespace

// The initialisers depend on the order the header declares the members: xNumber adds pnlFields,
// where the later fields go, and xPhone_1 adds pnlPhones, where the other two phones go.
TReferenceListForm::TReferenceListForm(const ReferenceListSetup& s)
    : core::ScreenForm(s.formName),
      dbC(NamedDataSet("dbC")),
      grdC(body(*this, s).Add<core::DbGrid>("grdC", "dbC")),
      xNumber(
          core::Labelled(Find<ui::Panel>("pnlMain")->Add<ui::Panel>("pnlFields", ui::Layout::Grid),
                         s.keyField, s.numberA, s.numberE)
              .Add<core::DbEdit>(std::string("x") + s.keyField, "dbC")),
      xName_a(core::Labelled(fieldsOf(*this), "Name_a", s.nameA, s.nameE)
                  .Add<core::DbEdit>("xName_a", "dbC")),
      xName_e(core::Labelled(fieldsOf(*this), "Name_e", "الاسم الأجنبي", "English name")
                  .Add<core::DbEdit>("xName_e", "dbC")),
      xAddress(core::Labelled(fieldsOf(*this), "Address", "العنوان", "Address")
                   .Add<core::DbMemo>("xAddress", "dbC")),
      xContact(core::Labelled(fieldsOf(*this), "Contact", "اسم المسئول", "Contact")
                   .Add<core::DbEdit>("xContact", "dbC")),
      xPhone_1(core::Labelled(fieldsOf(*this), "Phones", "أرقام الهاتف", "Phones")
                   .Add<ui::Panel>("pnlPhones", ui::Layout::Row)
                   .Add<core::DbEdit>("xPhone_1", "dbC")),
      xPhone_2(Find<ui::Panel>("pnlPhones")->Add<core::DbEdit>("xPhone_2", "dbC")),
      xPhone_3(Find<ui::Panel>("pnlPhones")->Add<core::DbEdit>("xPhone_3", "dbC")),
      xFax(core::Labelled(fieldsOf(*this), "Fax", "رقم الفاكس", "Fax")
               .Add<core::DbEdit>("xFax", "dbC")),
      xMaxDisc_Ratio(s.discountRatio ? &core::Labelled(fieldsOf(*this), "MaxDisc_Ratio",
                                                       "نسبة الخصم", "Disc Ratio")
                                            .Add<core::DbEdit>("xMaxDisc_Ratio", "dbC")
                                     : nullptr),
      xIs_active(core::Labelled(fieldsOf(*this), "Is_active", "متاح", "Active")
                     .Add<core::DbCheckBox>("xIs_active", "dbC")),
      xRemarks(core::Labelled(fieldsOf(*this), "Remarks", "ملاحظات", "Remarks")
                   .Add<core::DbMemo>("xRemarks", "dbC")),
      setup_(s),
      rows_(
          {.table = s.table,
           .keyField = s.keyField,
           .scopeFields = {},
           .checkSave = [this](db::Connection& conn, library::DataSet& ds) { checkSave(conn, ds); },
           .refuseInUse = [this] { refuse(kInUse); },
           .refuseNumberOutOfRange = [this] { refuse(kNumberNotPositive); },
           .refuseNumberTaken = [this] { refuse(kNumberTaken); },
           .refuseRenumberInUse = [this] { refuse(kNumberInUse); }}) {
    SetCaption(BiText(s.captionA, s.captionE));
    SetSize("xl");
    auto& fx = MessageHolder("Fx");
    fx.ReadItems(s.messages);

    xNumber.SetHint(s.keyField);
    for (core::DbEdit* e :
         {&xName_a, &xName_e, &xContact, &xPhone_1, &xPhone_2, &xPhone_3, &xFax, xMaxDisc_Ratio}) {
        // The ratio edit is a null pointer when the setup has no discount ratio.
        if (!e) continue;
        // The field name is the control's name without its leading x, so xPhone_1 is bound to
        // Phone_1. Renaming a control therefore changes the column it edits.
        e->SetHint(e->Name().substr(1));
    }
    for (core::DbMemo* m : {&xAddress, &xRemarks}) m->SetHint(m->Name().substr(1));
    xIs_active.SetHint("Is_active");
    for (core::DbEdit* e : {&xName_a, &xName_e, &xContact}) e->SetMaxLength(50);
    for (core::DbEdit* e : {&xPhone_1, &xPhone_2, &xPhone_3, &xFax}) e->SetMaxLength(15);

    grdC.SetDbColumns({{.field = s.keyField, .caption = "#", .width = 6},
                       {.field = "Name_a", .caption = BiText(s.nameA, s.nameE)}});
    grdC.SetReadOnly(true);
    // The grid and the fields share the width; the three phones share one line.
    grdC.SetGrow(2);
    fieldsOf(*this).SetGrow(3);
    for (core::DbEdit* e : {&xPhone_1, &xPhone_2, &xPhone_3}) e->SetGrow(1);

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "dbC",
                        {{"btnAdd_", "إضافة", "Add"},
                         {"btnSave_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btnDel_", "إلغاء", "Delete"}});
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { Close(); };

    // Needs the hints set above; a control without its hint by now would not be tied to a field.
    core::BindDBEditsFromHint(*this);
    core::PrepareForm(*this);
    OnShow = [this] {
        auto& m = core::UniMainModule();
        if (!m.LoggedIn) {
            Close();
            return;
        }
        OpenData();
    };
}

void TReferenceListForm::makeDataSet() {
    dbC = std::make_unique<library::Tr58ADODataSet>();
    auto& ds = *dbC;
    // A new row starts active, whatever else rows_ puts into it.
    ds.OnNewRecord = [this](library::DataSet& d) {
        rows_.NewRecord(d);
        d.FieldByName("Is_active").SetAsBoolean(true);
    };
    // Decided once more as editing begins, because another user may have started to refer to the
    // row since it was shown.
    ds.BeforeEdit = [this](library::DataSet&) { decideLocks(); };
    ds.BeforePost = [this](library::DataSet& d) { beforePost(d); };
    core::WireDataSetEvents(*this, ds, {.update = [this](library::DataSet& d) { afterChange(d); }});
    rows_.Attach(ds);
}

void TReferenceListForm::OpenData() {
    if (!dbC) makeDataSet();
    // The table and key come from the setup, not from user input. With table T and key K the text
    // is "Select * From T Order By K;".
    core::OpenDataSet(
        *this, dbC, ScreenKey(),
        std::string("Select * From ") + setup_.table + " Order By " + setup_.keyField + ";", false);
    // A failed open leaves no dataset; the next one is made anew.
    if (dbC && !dbC->Active()) dbC.reset();
    // Both calls cope with a missing dataset, so they also run after a failed open.
    core::UpdateNavButtons(*this);
    decideLocks();
}

void TReferenceListForm::afterChange(library::DataSet&) {
    core::UpdateNavButtons(*this);
    decideLocks();
}

// A new row cannot be referred to yet, so its number and names stay open. The same holds with no
// active dataset or no rows, where rows_ is not asked.
void TReferenceListForm::decideLocks() {
    bool locked = false;
    if (dbC && dbC->Active() && dbC->State() != library::dsInsert && !dbC->IsEmpty()) {
        locked = rows_.InUse(*dbC);
    }
    // The number is locked for a row in use under each setup; the names join it only when the
    // setup says so.
    std::vector<ui::Component*> controls{&xNumber};
    if (setup_.namesLockedInUse) {
        controls.push_back(&xName_a);
        controls.push_back(&xName_e);
    }
    core::SetEditsEnabled(controls, !locked);
}

// Does not return: the message aborts the save, so the lines after a call may rely on the check
// having passed.
void TReferenceListForm::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(message));
}

// The checks that need no other row, in the screen's order: the names, the contact, the
// number and the ratio.
void TReferenceListForm::beforePost(library::DataSet& ds) {
    auto& nameA = ds.FieldByName("Name_a");
    try {
        // A null name is skipped, which keeps it null for FillBlankNames.
        if (!nameA.IsNull()) nameA.SetAsString(core::NormalizeArabicName(nameA.AsString()));
    } catch (const std::exception&) {
        // the name is kept as typed; the checks below still see it
    }
    // Comes after normalising, so it works on the spelling that will be stored.
    if (!core::FillBlankNames(ds)) refuse(kBadName);
    auto& contact = ds.FieldByName("Contact");
    if (!contact.IsNull()) contact.SetAsString(core::NormalizeArabicName(contact.AsString()));

    // A new row may leave its number blank: one is drawn when it is saved.
    auto& number = ds.FieldByName(setup_.keyField);
    const bool inserting = ds.State() == library::dsInsert;
    // A blank number passes on a new row and is refused on an existing one. A number that is given
    // must be 1 or more in both cases, so 0 and -3 are refused.
    if (isBlank(number) ? !inserting : number.AsInteger() <= 0) refuse(kNumberNotPositive);

    if (setup_.discountRatio) {
        auto& ratio = ds.FieldByName("MaxDisc_Ratio");
        // A blank ratio is allowed and the limits belong to the range: 0 and 100 pass, -1 and 101
        // do not. The field is read only under setups that have a ratio.
        if (!isBlank(ratio) && (ratio.AsInteger() < 0 || ratio.AsInteger() > 100)) {
            refuse(kRatioOutOfRange);
        }
    }
}

// Inside the saving transaction. Rows that still need the row keep it active; they refer to
// the number it had when it was read, and a new row has none.
void TReferenceListForm::checkSave(db::Connection& conn, library::DataSet& ds) {
    const auto& active = ds.FieldByName("Is_active");
    // Goes on only for an existing row saved as not active. New rows, and rows with a null or true
    // mark, have nothing to prove here.
    if (ds.State() != library::dsEdit || active.IsNull() || active.AsBoolean()) return;
    // If number 4 is changed to 6 in the same save, the referring rows still hold 4, and a count
    // for 6 would miss them.
    const db::Value number = ds.FieldByName(setup_.keyField).OldValue();
    // The setup's query must take the number as its one parameter and give a count first; a count
    // of 1 is enough to refuse.
    if (!number.isNull() && conn.query(setup_.stillNeededSql, {number}).scalar().asInt() > 0) {
        refuse(kStillNeeded);
    }
}

}  // namespace velmora::masterdata
