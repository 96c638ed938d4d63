/*
 * Shows the vehicle owners in a grid with edits beside it, and guards what may be saved. Showing
 * the form opens the dataset, and its update event then refreshes buttons, locks, active mark and
 * type name through one method. A save first passes the checks on the row itself in beforePost,
 * then the identity check that rows_ runs on the saving connection. rows_ also draws on this form
 * for the refusals about number and use, so the form supplies the wording and rows_ decides when.
 * Owners have no scope fields: their numbers run across all branches.
 */
#include "masterdata/OwnerListEdit.h"

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/ListItemLabel.h"
#include "core/Messages.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;
using text::TrimCopy;

namespace {

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TOwnerList::kBadName, "اسم المالك غير صحيح.", "Incorrect owner name."},
    {TOwnerList::kNoIdType, "يجب تحديد نوع بطاقة الهوية.", "You must specify ID type."},
    {TOwnerList::kBadIdNumber, "رقم بطاقة الهوية غير صحيح.", "Incorrect ID number."},
    {TOwnerList::kInUse, "لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
     "Record already used. Can't delete."},
    {TOwnerList::kDuplicateId, "نوع بطاقة الهوية ورقم البطاقة مكرر.",
     "Duplicated ID type and number."},
    {TOwnerList::kDuplicateNumber, "رقم المالك مستخدم لمالك آخر.",
     "This owner number is already used by another owner."},
    {TOwnerList::kNumberNotAboveZero, "رقم المالك يجب أن يكون بين 1 و 32767.",
     "The owner number must be between 1 and 32767."},
    {TOwnerList::kNumberInUse, "لا يمكن تغيير رقم المالك لأنه مستخدم في بيانات السيارات.",
     "The owner number cannot be changed: vehicles refer to it."},
};

// Spaces alone count as blank here, unlike a plain test for an empty string.
bool blank(const library::TField& f) {
    return f.IsNull() || TrimCopy(f.AsString()).empty();
}

}  // namespace

// The initialisers build the component tree, and they run in the order the header declares the
// members. Several look up a panel that an earlier one added: P1 needs pnlBody from grdOwners,
// btntype needs pnlType from xID_type, and the later fields need pnlFields, also from xID_type.
// Reordering the members would make Find look for panels that do not exist yet.
TOwnerList::TOwnerList()
    : core::ScreenForm("OwnerList"),
      db(NamedDataSet("db")),
      grdOwners([this]() -> core::DbGrid& {
          Add<ui::Panel>("FormCap", ui::Layout::Row)
              .Add<ui::Label>("lblFormCap", BiText("بيانات الملاك", "Owner details"));
          return Add<ui::Panel>("pnlBody", ui::Layout::Row).Add<core::DbGrid>("grdOwners", "db");
      }()),
      P1(Find<ui::Panel>("pnlBody")
             ->Add<ui::Panel>("pnlEdits")
             .Add<ui::Panel>("P1", ui::Layout::Grid)),
      xOwner_id(core::Labelled(P1, "Owner_id", "رقم المالك", "Owner no.")
                    .Add<core::DbEdit>("xOwner_id", "db")),
      xName_a(core::Labelled(P1, "Name_a", "الاسم", "Name").Add<core::DbEdit>("xName_a", "db")),
      xID_type(
          core::Labelled(Find<ui::Panel>("pnlEdits")->Add<ui::Panel>("pnlFields", ui::Layout::Grid),
                         "ID_type", "نوع الهوية", "Type")
              .Add<ui::Panel>("pnlType", ui::Layout::Row)
              .Add<core::DbEdit>("xID_type", "db")),
      btntype(Find<ui::Panel>("pnlType")->Add<ui::Button>("btntype", "...")),
      xTypeName(Find<ui::Panel>("pnlType")->Add<ui::Label>("xTypeName")),
      xID_number(
          core::Labelled(*Find<ui::Panel>("pnlFields"), "ID_number", "رقم الهوية", "ID number")
              .Add<core::DbEdit>("xID_number", "db")),
      xID_source(core::Labelled(*Find<ui::Panel>("pnlFields"), "ID_source", "مصدرها", "Source")
                     .Add<core::DbEdit>("xID_source", "db")),
      btnID_date_(core::Labelled(*Find<ui::Panel>("pnlFields"), "ID_date", "تاريخ الإصدار م",
                                 "Issue date G")
                      .Add<ui::Panel>("pnlID_date", ui::Layout::Row)
                      .Add<core::DbEdit>("btnID_date_", "db")),
      btnID_date(Find<ui::Panel>("pnlID_date")->Add<ui::Button>("btnID_date", "...")),
      btnID_dateH_(core::Labelled(*Find<ui::Panel>("pnlFields"), "ID_dateH", "هـ", "H")
                       .Add<ui::Panel>("pnlID_dateH", ui::Layout::Row)
                       .Add<core::DbEdit>("btnID_dateH_", "db")),
      btnID_dateH(Find<ui::Panel>("pnlID_dateH")->Add<ui::Button>("btnID_dateH", "...")),
      xPhone(core::Labelled(*Find<ui::Panel>("pnlFields"), "Phone", "رقم الهاتف", "Phone")
                 .Add<core::DbEdit>("xPhone", "db")),
      xIs_active(core::Labelled(*Find<ui::Panel>("pnlFields"), "Is_active", "متاح", "Active")
                     .Add<ui::CheckBox>("xIs_active")),
      xRemarks(core::Labelled(*Find<ui::Panel>("pnlFields"), "Remarks", "ملاحظات", "Remarks")
                   .Add<core::DbMemo>("xRemarks", "db")),
      rows_({.table = "Owners",
             .keyField = "Owner_id",
             .scopeFields = {},
             .checkSave = [this](db::Connection& c, library::DataSet& ds) { checkSave(c, ds); },
             .refuseInUse = [this] { refuse(kInUse); },
             .refuseNumberOutOfRange = [this] { refuse(kNumberNotAboveZero); },
             .refuseNumberTaken = [this] { refuse(kDuplicateNumber); },
             .refuseRenumberInUse = [this] { refuse(kNumberInUse); },
             .checkSaveFirst = true}) {
    SetCaption(BiText("بيانات الملاك", "Owner details"));
    SetSize("lg");
    // Two holders are filled: "Msg" has the text for a name left blank as typed, "Fx" the texts
    // for the other refusals. beforePost picks between them.
    auto& fx = MessageHolder("Fx");
    fx.ReadItems(kFxMessages);
    MessageHolder("Msg").Add(kMsgBadName, "اسم المالك غير صحيح.", "Incorrect Owner name.");

    grdOwners.SetDbColumns(
        {{.field = "Owner_id", .caption = BiText("رقم المالك", "Owner no."), .width = 12},
         {.field = "Name_a", .caption = BiText("الاسم", "Name")}});
    // Changes go through the edits only, where the locks of showRecord apply.
    grdOwners.SetReadOnly(true);
    grdOwners.SetGrow(2);
    Find<ui::Panel>("pnlEdits")->SetGrow(3);
    for (ui::Component* c :
         {static_cast<ui::Component*>(&xID_type), static_cast<ui::Component*>(&btnID_date_),
          static_cast<ui::Component*>(&btnID_dateH_)})
        c->SetWidthClass(1);

    xOwner_id.SetHint("Owner_id");
    xName_a.SetHint("Name_a");
    xID_type.SetHint("ID_type");
    xID_number.SetHint("ID_number");
    xID_source.SetHint("ID_source");
    btnID_date_.SetHint("ID_date");
    btnID_dateH_.SetHint("ID_dateH");
    xPhone.SetHint("Phone");
    xRemarks.SetHint("Remarks");
    // Every save marks the owner active, so the mark is only shown.
    xIs_active.SetReadOnly(true);
    btntype.OnClick = [this] { pickType(); };

    // Works from the hints, so the field names above have to be set before this call.
    core::BindDBEditsFromHint(*this);
    // The date buttons' hints name their calendar and field (set after the edits are bound).
    btnID_date.SetHint("0|ID_date");
    // Both buttons name ID_date, though this one stands beside the ID_dateH edit; the number
    // before the bar is what tells the calendars apart.
    btnID_dateH.SetHint("1|ID_date");
    for (ui::Button* b : {&btnID_date, &btnID_dateH}) {
        // b is captured by value because the loop variable is gone by the time of a click. The
        // dataset is tested on each click, since the form exists before it is made and opened.
        b->OnClick = [this, b] {
            if (db && db->Active()) core::PickDateForButton(*b, *db);
        };
    }

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db",
                        {{"btnAdd_", "إضافة", "Add"},
                         {"btn_Save_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btn_Del_", "إلغاء", "Delete"}});
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { Close(); };

    core::PrepareForm(*this);
    // Data is loaded on showing, not on construction; without a login the form closes and no
    // dataset is made.
    OnShow = [this] {
        if (!core::UniMainModule().LoggedIn) {
            Close();
            return;
        }
        OpenData();
    };
}

// Sets the handlers before OpenData opens the dataset, so the first row is already handled by
// them.
void TOwnerList::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    db->OnNewRecord = [this](library::DataSet& ds) { rows_.NewRecord(ds); };
    db->BeforePost = [this](library::DataSet& ds) { beforePost(ds); };
    // A type typed into the edit changes no row position, so the name beside it is refreshed from
    // the field's own change event.
    db->DefineField("ID_type").OnChange = [this](library::TField&) { showTypeName(); };
    // The update event leads to showRecord, which is how the lock is decided again when the
    // current row changes.
    core::WireDataSetEvents(
        *this, *db, {.update = [this](library::DataSet&) { showRecord(); }, .rights = true});
    rows_.Attach(*db);
}

// The dataset is made once, with its handlers, and later calls open the same one. showRecord is
// called at the end so that the controls are right even if the dataset holds no rows or is not
// active.
void TOwnerList::OpenData() {
    if (!db) makeDataSet();
    core::OpenDataSet(*this, db, kScreenKey, kSql, false);
    showRecord();
}

// Checks that need no other row, run before the saving transaction is concerned with it. Each
// message aborts the post, so the user sees the first failure only: name, then identity type, then
// identity number.
void TOwnerList::beforePost(library::DataSet& ds) {
    auto& fx = MessageHolder("Fx");
    auto& name = ds.FieldByName("Name_a");
    if (blank(name)) core::ShowMessageAbort(MessageHolder("Msg").GetItem(kMsgBadName));
    ds.FieldByName("Is_active").SetAsBoolean(true);
    name.SetAsString(core::NormalizeArabicName(name.AsString()));
    // Tested a second time because normalising may leave nothing of a name that was not blank as
    // typed.
    if (blank(name)) core::ShowMessageAbort(fx.GetItem(kBadName));
    const auto& type = ds.FieldByName("ID_type");
    // Type 0 counts as no type, the same as null.
    if (type.IsNull() || type.AsInteger() == 0) core::ShowMessageAbort(fx.GetItem(kNoIdType));
    if (blank(ds.FieldByName("ID_number"))) core::ShowMessageAbort(fx.GetItem(kBadIdNumber));
}

// Under the numbering lock, so that no other save can take the identity between the check
// and the write.
void TOwnerList::checkSave(db::Connection& conn, library::DataSet& ds) {
    const auto& number = ds.FieldByName("Owner_id");
    // The row in the table still carries the number it had when read, so that one identifies it.
    // If owner 5 is renumbered to 9, leaving out 9 would find the owner's own row 5 and report it
    // as a duplicate.
    const db::Value old = ds.State() == library::dsInsert ? db::Value() : number.OldValue();
    const db::Params id = {ds.FieldByName("ID_type").AsInteger(),
                           ds.FieldByName("ID_number").AsString()};
    // A new row has no old number and gets a query without the exclusion: in SQL, Owner_id <> NULL
    // is never true, so the longer query would find no duplicate at all.
    auto sameId = old.isNull() ? conn.query(
                                     "SELECT Owner_id FROM Owners WHERE ID_type = ? AND "
                                     "ID_number = ?",
                                     id)
                               : conn.query(
                                     "SELECT Owner_id FROM Owners WHERE ID_type = ? AND "
                                     "ID_number = ? AND Owner_id <> ?",
                                     {id[0], id[1], old});
    // One row is enough: it belongs to another owner with the same type and number.
    if (!sameId.empty()) refuse(kDuplicateId);
}

// Must not return, as the callers go on as if the check had passed. It reads "Fx" only, so
// kMsgBadName cannot be given here.
void TOwnerList::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(message));
}

void TOwnerList::showRecord() {
    core::UpdateNavButtons(*this);
    // Guards what follows: with no dataset, a closed one or an empty one, rows_ is not asked,
    // number and name stay enabled and the mark is off.
    const bool rows = db && db->Active() && !db->IsEmpty();
    const bool inUse = rows && rows_.InUse(*db);
    core::SetEditsEnabled({&xOwner_id, &xName_a}, !inUse);
    const library::TField* active = rows ? db->FindField("Is_active") : nullptr;
    // This check box is not bound to the dataset, so its mark is set by hand for the current row;
    // a null reads as not active.
    xIs_active.SetChecked(active && !active->IsNull() && active->AsBoolean());
    showTypeName();
}

// The type's name beside it: none for a missing type, one below 1 or one not in the list.
const core::ListItemField& TOwnerList::typeItem() {
    // Built on first use and shared by all instances of the form. That works because it holds
    // names and limits only; the form itself is passed in by the callers.
    static const core::ListItemField item{"LIdType", "db", "ID_type", 1, kScreenKey};
    return item;
}

void TOwnerList::showTypeName() {
    core::ShowListItemName(*this, typeItem(), xTypeName);
}

// Uses the same item as the label, so the picker and the shown name agree on list and field.
void TOwnerList::pickType() {
    core::PickListItem(*this, typeItem(), xTypeName);
}

TOwnerList* ShowOwnerList() {
    // No branch is asked for, since owners are not kept by branch; a missing right is reported.
    return core::OpenList<TOwnerList>(
        {TOwnerList::kScreenKey, core::OpenerCheck::None, core::OpenerCheck::Message});
}

}  // namespace velmora::masterdata
