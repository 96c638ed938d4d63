/*
 * Shows all sponsors in a read-only grid and edits the current one in the fields beside it, both
 * on the one dataset db. OnShow calls OpenData, which makes the dataset if there is none, opens it
 * and calls showRecord. The dataset's update event calls showRecord again, so the buttons, the
 * lock on the number and the type's name follow the current row. On a save beforePost checks the
 * name and the computer number, while rows_ looks after the sponsor's number.
 */
#include "masterdata/SponsorsEdit.h"

#include "core/ListItemLabel.h"
#include "core/Messages.h"
#include "platform/abort.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;
using text::TrimCopy;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TSponsorsEdit::kBadName, "اسم الكفيل غير صحيح.", "Incorrect sponsor name."},
    {TSponsorsEdit::kDuplicateNumber, "رقم الكفيل مستخدم لكفيل آخر.",
     "This sponsor number is already used by another sponsor."},
    {TSponsorsEdit::kNumberNotAboveZero, "رقم الكفيل يجب أن يكون بين 1 و 32767.",
     "The sponsor number must be between 1 and 32767."},
    {TSponsorsEdit::kNumberInUse, "لا يمكن تغيير رقم الكفيل لأنه مستخدم في بيانات العملاء.",
     "The sponsor number cannot be changed: customers refer to it."},
};

// A field of nothing but spaces counts as blank, the same as null.
bool blank(const library::TField& f) {
    return f.IsNull() || TrimCopy(f.AsString()).empty();
}

}  // namespace

// The controls are built in the initializer list because the members are references. Members are
// initialized in the order of the class declaration, and that order matters: grdSponsors makes
// pnlBody, edtSponsor_id makes pnlFields in it, edtType_id makes pnlType, and later initializers
// find these panels by name and dereference the result.
TSponsorsEdit::TSponsorsEdit()
    : core::ScreenForm("SponsorsEdit"),
      db(NamedDataSet("db")),
      grdSponsors([this]() -> core::DbGrid& {
          Add<ui::Panel>("FormCap", ui::Layout::Row)
              .Add<ui::Label>("lblFormCap", BiText("إعداد قوائم الكفلاء", "Setup sponsors"));
          return Add<ui::Panel>("pnlBody", ui::Layout::Row).Add<core::DbGrid>("grdSponsors", "db");
      }()),
      edtSponsor_id(
          core::Labelled(Find<ui::Panel>("pnlBody")->Add<ui::Panel>("pnlFields", ui::Layout::Grid),
                         "Sponsor_id", "رقم الكفيل", "Sponsor #")
              .Add<core::DbEdit>("edtSponsor_id", "db")),
      edtSP_Name_a(core::Labelled(*Find<ui::Panel>("pnlFields"), "SP_Name_a", "اسم الكفيل العربى",
                                  "Arabic name")
                       .Add<core::DbEdit>("edtSP_Name_a", "db")),
      edtType_id(core::Labelled(*Find<ui::Panel>("pnlFields"), "Type_id", "نوع الكفيل", "Type")
                     .Add<ui::Panel>("pnlType", ui::Layout::Row)
                     .Add<core::DbEdit>("edtType_id", "db")),
      btntype(Find<ui::Panel>("pnlType")->Add<ui::Button>("btntype", "...")),
      xTypeName(Find<ui::Panel>("pnlType")->Add<ui::Label>("xTypeName")),
      edtComputer_id(
          core::Labelled(*Find<ui::Panel>("pnlFields"), "Computer_id", "رقم الحاسب", "Computer #")
              .Add<core::DbEdit>("edtComputer_id", "db")),
      edtAddress(core::Labelled(*Find<ui::Panel>("pnlFields"), "Address", "العنوان المختصر",
                                "Short address")
                     .Add<core::DbEdit>("edtAddress", "db")),
      edtPhone(core::Labelled(*Find<ui::Panel>("pnlFields"), "Phone", "رقم الهاتف", "Phone")
                   .Add<core::DbEdit>("edtPhone", "db")),
      dbmmoRemarks(core::Labelled(*Find<ui::Panel>("pnlFields"), "Remarks", "ملاحظات", "Notes")
                       .Add<core::DbMemo>("dbmmoRemarks", "db")),
      rows_({.table = "Sponsors",
             .keyField = "Sponsor_id",
             .scopeFields = {},
             .refuseInUse =
                 [] {
                     core::ShowMessageAbort(
                         BiText("لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
                                "Record already used. Can't delete."));
                 },
             .refuseNumberOutOfRange = [this] { refuse(kNumberNotAboveZero); },
             .refuseNumberTaken = [this] { refuse(kDuplicateNumber); },
             .refuseRenumberInUse = [this] { refuse(kNumberInUse); }}) {
    SetCaption(BiText("إعداد قوائم الكفلاء", "Setup sponsors"));
    SetSize("lg");
    auto& msg = MessageHolder("Msg");
    msg.ReadItems(kMessages);

    grdSponsors.SetDbColumns(
        {{.field = "Sponsor_id", .caption = BiText("رقم الكفيل", "Sponsor #"), .width = 12},
         {.field = "Name_a", .caption = BiText("اسم الكفيل", "Name")}});
    grdSponsors.SetReadOnly(true);
    grdSponsors.SetGrow(2);
    Find<ui::Panel>("pnlFields")->SetGrow(3);
    edtType_id.SetWidthClass(1);

    // Each hint is the name of the column the edit is for. BindDBEditsFromHint reads them further
    // down, so they have to be set before it. edtSP_Name_a is the one whose own name differs: its
    // column is Name_a.
    edtSponsor_id.SetHint("Sponsor_id");
    edtSP_Name_a.SetHint("Name_a");
    edtType_id.SetHint("Type_id");
    edtComputer_id.SetHint("Computer_id");
    edtAddress.SetHint("Address");
    edtPhone.SetHint("Phone");
    dbmmoRemarks.SetHint("Remarks");
    btntype.OnClick = [this] { pickType(); };

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db",
                        {{"btnAdd_", "إضافة", "Add"},
                         {"btn_Save_", "تخزين", "Save"},
                         {"btnCancel_", "إهمال", "Cancel"},
                         {"btn_Del_", "إلغاء", "Delete"}});
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { Close(); };

    core::BindDBEditsFromHint(*this);
    core::PrepareForm(*this);
    OnShow = [this] {
        if (!core::UniMainModule().LoggedIn) {
            Close();
            return;
        }
        OpenData();
    };
}

void TSponsorsEdit::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    db->OnNewRecord = [this](library::DataSet& ds) { rows_.NewRecord(ds); };
    db->BeforePost = [this](library::DataSet& ds) { beforePost(ds); };
    // A change of type, typed or picked, refreshes the name at once, without waiting for a move to
    // another row.
    db->DefineField("Type_id").OnChange = [this](library::TField&) { showTypeName(); };
    core::WireDataSetEvents(
        *this, *db, {.update = [this](library::DataSet&) { showRecord(); }, .rights = true});
    rows_.Attach(*db);
}

void TSponsorsEdit::OpenData() {
    // An existing dataset is used again with its handlers. A failed open may leave the slot empty,
    // which showRecord allows for.
    if (!db) makeDataSet();
    core::OpenDataSet(*this, db, kScreenKey, kSql, false);
    showRecord();
}

// Only these two fields are required here. The name is tested first, so a row lacking both gets
// the message about the name.
void TSponsorsEdit::beforePost(library::DataSet& ds) {
    auto& msg = MessageHolder("Msg");
    if (blank(ds.FieldByName("Name_a"))) core::ShowMessageAbort(msg.GetItem(kBadName));
    if (blank(ds.FieldByName("Computer_id"))) {
        core::ShowMessageAbort(BiText("رقم الحاسب الالى غير صحيح", "Invalid computer Id "));
    }
}

// Looks the text up at the time of the refusal and does not return, so a rows_ callback that calls
// it ends the operation it was asked about.
void TSponsorsEdit::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Msg").GetItem(message));
}

void TSponsorsEdit::showRecord() {
    core::UpdateNavButtons(*this);
    // The tests run left to right, so InUse is asked only of an open dataset with rows; in every
    // other case the number stays enabled.
    const bool inUse = db && db->Active() && !db->IsEmpty() && rows_.InUse(*db);
    core::SetEditsEnabled({&edtSponsor_id}, !inUse);
    showTypeName();
}

// The type's name beside it: none for a missing type, one below 0 or one not in the list.
const core::ListItemField& TSponsorsEdit::typeItem() {
    // Built once, on the first call, and shared by every sponsors screen in the process, so
    // nothing belonging to a single row or session may be kept in it. The label and the picker
    // both use it and so agree on the list and the field.
    static const core::ListItemField item{"LSpType", "db", "Type_id", 0, kScreenKey};
    return item;
}

void TSponsorsEdit::showTypeName() {
    core::ShowListItemName(*this, typeItem(), xTypeName);
}

void TSponsorsEdit::pickType() {
    core::PickListItem(*this, typeItem(), xTypeName);
}

TSponsorsEdit* ShowSponsorsEdit() {
    return core::OpenList<TSponsorsEdit>(
        {TSponsorsEdit::kScreenKey, core::OpenerCheck::None, core::OpenerCheck::Message});
}

}  // namespace velmora::masterdata
