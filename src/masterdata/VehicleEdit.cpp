/*
 * Edits one vehicle in a modal form. EditVehicle sets Plate, then OpenData reads that row, or
 * starts a new one when Plate is "0"; showRecord brings locks, names and pictures in line with the
 * row. Edits, pickers and uploads only change the row held in the dataset. The save goes through
 * PostUnit to saveUnit, which runs check and then the write as one locked unit, and check also
 * derives the key Vehicle_id from the two plate fields. The tables here hold component names, by
 * which the methods find the controls that build made.
 */
#include "masterdata/VehicleEdit.h"

#include <exception>

#include "core/Calendar.h"
#include "core/GeneralSearch.h"
#include "core/Messages.h"
#include "core/References.h"
#include "core/VehicleClaim.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_dbControls.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;
using text::TrimCopy;

namespace {

const std::vector<library::MsgHolderItemRec> kFxMessages = {
    {TVehicleEdit::kMissingData, "من فضلك تأكد من إدخال جميع البيانات الأساسية.",
     "Please make sure to enter all required information."},
    {TVehicleEdit::kBadLicenseDate, "تاريخ رخصة القيادة غير صحيح.", "Incorrect license date."},
    {TVehicleEdit::kPlateTakenElsewhere, "رقم اللوحة موجود بالفعل ويخص سجل سيارة أخرى.",
     "Plate number already exists and belongs to another vehicle."},
    {TVehicleEdit::kPlateTaken, "رقم اللوحة مكرر.", "Plate No is duplicated."},
    {TVehicleEdit::kNoInsurancePhoto, "صورة التأمين غير موجودة",
     "Please, enter Vehicle insurance photo."},
    {TVehicleEdit::kNoFormPhoto, "صورة الإستمارة غير موجودة", "Please, enetr vhicle form photo."},
    {TVehicleEdit::kBadPlate,
     "رقم اللوحة غير صحيح: رقم صحيح من 0 فأكثر وحروف، في 10 خانات على الأكثر.",
     "Incorrect plate: a whole number of 0 or more and letters, 10 characters at most."},
    {TVehicleEdit::kInUseKeepsPlate, "لا يمكن تغيير رقم اللوحة لأن عقوداً أو إصلاحات تخص السيارة.",
     "The plate cannot be changed: contracts or repairs refer to the vehicle."},
    {TVehicleEdit::kStatusNotByHand, "هذه الحالة تحددها العقود والتحركات ولا تتغير من هنا.",
     "This status is set by contracts and car movements, not here."},
};

const std::vector<library::MsgHolderItemRec> kMsgMessages = {
    {TVehicleEdit::kMsgImageCleaned, "سيتم حذف الصورة", "Image will  be cleaned"},
};

// The look-ups beside their fields: the dialog's list, and the name shown in the label.
struct LookUp {
    const char* button;
    const char* label;
    const char* field;
    const char* table;
    const char* keyColumn;
    const char* query;  // the model's is made from the car's maker
    bool arabicOnly;    // owners have an Arabic name only
};

// Positions in kLookUps, so the two must be kept in the same order. kMaker, kModel and kStatus
// also get special treatment in pick and showNames.
enum LookUpIndex { kBranch, kType, kMaker, kModel, kOwner, kFuel, kStatus, kCond, kColor };

// The query fills the picker, while table and keyColumn also serve the separate name query in
// showNames, so they must point to the same list. Model_id alone does not identify a model, which
// is why both places add the maker.
const std::array<LookUp, 9> kLookUps = {{
    {"btn_Branch", "lblBranchName", "Branch_id", "Branches", "Branch_id",
     " Select Branch_id, Name_a, Name_e From Branches Order By Branch_id;", false},
    {"btn_Vechiles", "lblTypeName", "Vehicle_type", "LVehicleType", "Item_id",
     " Select Item_id, Name_a, Name_e From LVehicleType Order By Item_id;", false},
    {"btn_maker", "lblMakerName", "Maker_id", "LMaker", "Item_id",
     " Select Item_id, Name_a, Name_e From LMaker Order By Item_id;", false},
    {"btn_Model", "lblModelName", "Model_id", "Vehicle_models", "Model_id", "", false},
    {"btn_Owner", "lblOwnerName", "Owner_id", "Owners", "Owner_id",
     " Select Owner_id, Name_a From Owners Order By Name_a ", true},
    {"btn_FuelType", "lblFuelName", "Fuel_type", "LFuelType", "Item_id",
     " Select Item_id, Name_a, Name_e From LFuelType Order By Item_id;", false},
    // Rented and Movement are set by contracts and movements only.
    {"btn_status", "lblStatusName", "Status_id", "LStatus", "Item_id",
     " Select Item_id, Name_a, Name_e From LStatus Where Item_id Not In (1, 5) "
     "Order By Item_id;",
     false},
    {"btn_cond", "lblCondName", "Condition_id", "LCond", "Item_id",
     " Select Item_id, Name_a, Name_e From LCond order By Item_id;", false},
    {"btn_Color", "lblColorName", "Color_id", "LColor", "Item_id",
     "Select Item_id, Name_a, Name_e From LColor Order By Item_id; ", false},
}};

// || binds tighter than ?:, so Name_a is taken for an Arabic-only list or a right-to-left session.
// Owners have no Name_e to ask for.
const char* nameColumn(const LookUp& l) {
    return l.arabicOnly || core::SessionRtl() ? "Name_a" : "Name_e";
}

// The save's side of the rule that the status picker keeps by leaving 1 and 5 out of its query; a
// status added to one belongs in the other.
bool statusByHand(std::int64_t status) {
    return status != static_cast<std::int32_t>(core::VehicleStatus::Rented) &&
           status != static_cast<std::int32_t>(core::VehicleStatus::Movement);
}

// The picture slots: the column, the image, the upload controls and the check that needs it.
struct Slot {
    const char* field;
    const char* image;
    const char* upload;
    const char* camera;
    const char* clear;
    int required;  // the message of a missing picture; 0: optional
};

// Indexed by slot 0 to 2, as are images_ and the captions in build. A non-zero required makes
// check demand the picture and makes clearPicture refuse to empty it.
const std::array<Slot, 3> kSlots = {{
    {"Photo_1", "Pic1", "btn_Img1", "btn_Cam1", "btn_Clear1", TVehicleEdit::kNoInsurancePhoto},
    {"Photo_2", "Pic2", "btn_img2", "btn_Cam2", "btn_Clear2", TVehicleEdit::kNoFormPhoto},
    {"Photo_3", "Pic3", "btn_img3", "btn_Cam3", "btn_clear3", 0},
}};

constexpr std::array<const char*, 2> kDates = {"License_date", "Added_Date"};

// Everything on the identity panel that a car in use keeps.
constexpr const char* kIdentityPanel = "P1";

bool blank(const library::TField& f) {
    return f.IsNull() || TrimCopy(f.AsString()).empty();
}

// Null reads as 0, so a check for a missing look-up needs to test only for 0.
std::int64_t intOf(const library::TField& f) {
    return f.IsNull() ? 0 : f.AsInteger();
}

std::int64_t count(db::Connection& conn, const std::string& sql, const db::Params& params) {
    return conn.query(sql, params).scalar().asInt();
}

// The Arabic part runs from hamza (U+0621) to yeh (U+064A). Digits, spaces, hyphens and the vowel
// marks after yeh fall outside, so a plate with a space between its letters is refused.
bool isPlateLetter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x0621 && c <= 0x064A);
}

ui::Panel& rowOf(ui::Panel& grid, const std::string& name, const std::string& arabic,
                 const std::string& english) {
    return core::Labelled(grid, name, arabic, english)
        .Add<ui::Panel>("pnl" + name, ui::Layout::Row);
}

ui::Panel& section(ui::Panel& column, const std::string& name, const std::string& arabic,
                   const std::string& english) {
    auto& box = column.Add<ui::Panel>(name, ui::Layout::Column);
    box.SetCaption(BiText(arabic, english));
    box.SetBorder(true);
    return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
}

}  // namespace

// Builds the stored key from the two plate fields, or returns an empty string for a plate that is
// not acceptable. "0012" and "abc" give "12ABC". The letters may be empty here; check refuses that
// case separately.
std::string TVehicleEdit::PlateKey(const std::string& number, const std::string& letters) {
    std::string digits = TrimCopy(number);
    if (digits.empty()) digits = "0";
    for (char c : digits) {
        if (c < '0' || c > '9') return {};
    }
    // Drops leading zeros but keeps the last digit. For "0012" the first other digit is at 2, so
    // two characters go and "12" remains; "000" has no other digit, so size() - 1 = 2 is the
    // smaller value and "0" remains. digits is not empty here, so the subtraction cannot wrap.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const std::string typed = TrimCopy(letters);
    if (!text::IsValidUtf8(typed)) return {};
    // The limit of 10 counts characters, not bytes: an Arabic letter takes two bytes in UTF-8 and
    // counts once. "1234567" with three letters makes 10 and passes; with four it makes 11 and is
    // refused.
    std::size_t length = digits.size();
    for (std::size_t pos = 0; pos < typed.size(); ++length) {
        if (!isPlateLetter(text::NextCodePoint(typed, pos))) return {};
    }
    if (length > 10) return {};
    return digits + text::ToUpperAscii(typed);
}

TVehicleEdit::TVehicleEdit() : core::ScreenForm("VehicleEdit"), db(NamedDataSet("db")) {
    build();
}

// Creates the components and wires them without a dataset, which OpenData makes later. The
// handlers that need one test for it when they run.
void TVehicleEdit::build() {
    SetCaption(BiText("  بيانات سيارة", "  Vehicle details"));
    SetSize("xl");
    MessageHolder("Fx").ReadItems(kFxMessages);
    MessageHolder("Msg").ReadItems(kMsgMessages);

    auto edit = [](ui::Panel& grid, const char* field, const std::string& ar, const std::string& en,
                   int maxLength = 0) -> core::DbEdit& {
        auto& e =
            core::Labelled(grid, field, ar, en).Add<core::DbEdit>(std::string("x") + field, "db");
        e.SetHint(field);
        if (maxLength > 0) e.SetMaxLength(maxLength);
        return e;
    };
    // A look-up: its key edit (hidden; the dialog fills it), the button and the name.
    auto lookUp = [this](ui::Panel& grid, LookUpIndex index, const std::string& ar,
                         const std::string& en) {
        const LookUp& l = kLookUps[index];
        auto& row = rowOf(grid, l.field, ar, en);
        auto& key = row.Add<core::DbEdit>(std::string("x") + l.field, "db");
        key.SetHint(l.field);
        key.SetVisible(false);
        row.Add<ui::Button>(l.button, "...").OnClick = [this, index] { pick(index); };
        row.Add<ui::Label>(l.label);
    };
    // A date and its Hijri twin, a row each; each button's edit is named after it with "_".
    auto date = [this](ui::Panel& grid, const std::string& field, const std::string& ar,
                       const std::string& en) {
        for (bool hijri : {false, true}) {
            const std::string twin = field + (hijri ? "H" : "");
            auto& row = hijri ? rowOf(grid, twin, ar + " (هجري)", en + " (Hijri)")
                              : rowOf(grid, twin, ar, en);
            auto& shown = row.Add<core::DbEdit>("btn_" + twin + "_", "db");
            shown.SetHint(twin);
            shown.SetWidthClass(2);
            auto& button = row.Add<ui::Button>("btn_" + twin, "...");
            button.OnClick = [this, &button] {
                if (db && db->Active()) core::PickDateForButton(button, *db);
            };
        }
    };

    Add<ui::Panel>("FormCap", ui::Layout::Row)
        .Add<ui::Label>("lblFormCap", BiText("بيانات سيارة", "Vehicle details"));
    auto& pages = Add<ui::PageControl>("pcMain");

    auto& details = pages.AddPage("tsDetails", BiText("بيانات السيارة", "Vehicle details"));
    details.SetLayout(ui::Layout::Row);
    auto& left = details.Add<ui::Panel>("pnlLeft", ui::Layout::Column);
    auto& right = details.Add<ui::Panel>("pnlRight", ui::Layout::Column);
    left.SetGrow(1);
    right.SetGrow(1);

    auto& id = section(left, kIdentityPanel, "السيارة", "Vehicle");
    // The number and the letters have an edit each. There is no edit for Vehicle_id itself, which
    // check fills from the two.
    auto& plate = rowOf(id, "Plate", "رقم اللوحة", "Plate");
    auto& number = plate.Add<core::DbEdit>("xPlat_NoPart2", "db");
    number.SetHint("Plat_NoPart2");
    number.SetWidthClass(2);
    auto& letters = plate.Add<core::DbEdit>("xPlat_NoPart1", "db");
    letters.SetHint("Plat_NoPart1");
    letters.SetWidthClass(2);
    letters.SetMaxLength(10);
    lookUp(id, kBranch, "الفرع", "Branch");
    lookUp(id, kType, "نوع السيارة", "Vehicle type");
    lookUp(id, kMaker, "الشركة الصانعة", "Maker");
    lookUp(id, kModel, "الطراز", "Model");
    edit(id, "Year_id", "سنة الصنع", "Model year").SetWidthClass(1);
    edit(id, "Current_km", "قراءة العداد", "Kilometres").SetWidthClass(2);
    edit(id, "Motor_id", "رقم المحرك", "Motor no.", 20);
    edit(id, "Engine", "سعة المحرك", "Engine").SetWidthClass(1);
    lookUp(id, kFuel, "نوع الوقود", "Fuel");
    edit(id, "Chase_id", "رقم الهيكل", "Chassis no.", 20);
    lookUp(id, kOwner, "المالك", "Owner");
    lookUp(id, kColor, "اللون", "Colour");
    date(id, "Added_Date", "تاريخ الإضافة", "Date added");

    auto& lic = section(right, "License", "رخصة السير", "Registration licence");
    edit(lic, "License_id", "رقم الرخصة", "Licence no.", 30);
    edit(lic, "License_source", "جهة الإصدار", "Issued at", 30);
    date(lic, "License_date", "تاريخ الرخصة", "Licence date");

    auto& state = section(right, "State", "الحالة", "State");
    lookUp(state, kStatus, "الحالة", "Status");
    lookUp(state, kCond, "حالة السيارة", "Condition");

    auto& rates = section(right, "Rates", "أسعار التأجير", "Rent rates");
    struct Rate {
        const char* field;
        const char* ar;
        const char* en;
    };
    for (const Rate& r :
         {Rate{"Normal_rent", "يومي - عادي", "Day, normal"},
          Rate{"Month_Normal_rent", "شهري - عادي", "Month, normal"},
          Rate{"Year_Normal_rent", "سنوي - عادي", "Year, normal"},
          Rate{"ExtraKM_Normal_rent", "الكيلو الزائد - عادي", "Extra km, normal"},
          Rate{"Repair_Rent", "يومي - إصلاح", "Day, repair"},
          Rate{"Month_Repair_Rent", "شهري - إصلاح", "Month, repair"},
          Rate{"Year_Repair_Rent", "سنوي - إصلاح", "Year, repair"},
          Rate{"ExtraKM_Repair_rent", "الكيلو الزائد - إصلاح", "Extra km, repair"}}) {
        edit(rates, r.field, r.ar, r.en).SetWidthClass(2);
    }

    auto& remarks = pages.AddPage("tsRemarks", BiText("ملاحظات", "Remarks"));
    remarks.Add<core::DbMemo>("xRemarks", "db").SetHint("Remarks");

    const std::array<std::pair<const char*, const char*>, 3> pictureCaptions = {{
        {"صورة التأمين", "Insurance Photo"},
        {"صورة الإستمارة", "Form photo"},
        {"صورة 3", "Photo #3"},
    }};
    for (int slot = 0; slot < 3; ++slot) {
        const Slot& s = kSlots[slot];
        auto& page =
            pages.AddPage(std::string("tsPic") + std::to_string(slot + 1),
                          BiText(pictureCaptions[slot].first, pictureCaptions[slot].second));
        auto slotControls = core::AddPictureSlot(page, s.image, s.upload, s.camera);
        slotControls.image.SetAlt(
            BiText(pictureCaptions[slot].first, pictureCaptions[slot].second));
        slotControls.file.OnUpload = [this, slot](const std::string& name,
                                                  const std::string& data) {
            upload(slot, name, data, core::PictureSource::File);
        };
        slotControls.camera.OnUpload = [this, slot](const std::string& name,
                                                    const std::string& data) {
            upload(slot, name, data, core::PictureSource::Camera);
        };
        page.Add<ui::Panel>(std::string("pnlClear") + std::to_string(slot + 1), ui::Layout::Toolbar)
            .Add<ui::Button>(s.clear, BiText("مسح", "Clear"))
            .OnClick = [this, slot] { clearPicture(slot); };
    }

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db", {{"btnSave_", "تخزين", "Save"}});
    nav.Add<ui::Button>("btnCancel_db", BiText("إهمال", "Cancel")).OnClick = [this] {
        cancelAndClose();
    };
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] { closeWithOk(); };

    core::BindDBEditsFromHint(*this);
    // A date button's hint is 0 for the date or 1 for its Hijri twin, then the base field, the
    // same in both. The found pointers are used without a test, so a name in kDates must also have
    // its date() row above.
    for (const char* field : kDates) {
        FindComponent(std::string("btn_") + field)->SetHint(std::string("0|") + field);
        FindComponent(std::string("btn_") + field + "H")->SetHint(std::string("1|") + field);
    }
    core::PrepareForm(*this);
    OnShow = [this] {
        if (auto* n = FindComponent("xPlat_NoPart2")) SetFocus(*n);
    };
}

void TVehicleEdit::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    library::DefineDateTwins(*db, {kDates.begin(), kDates.end()});
    for (const auto& l : kLookUps) {
        // A change in one look-up refreshes all nine names, because the model's name depends on
        // the maker as well.
        db->DefineField(l.field).OnChange = [this](library::TField&) { showNames(); };
    }
    db->OnNewRecord = [](library::DataSet& ds) {
        // Maker and model start at 0, which check reads as not chosen, so a new car cannot be
        // saved until both are picked. Status 0 is not among the values check treats as missing,
        // and showNames looks up a name for it.
        ds.FieldByName("Branch_id").SetAsInteger(core::UniMainModule().BranchID);
        for (const char* zero : {"Maker_id", "Model_id", "Status_id"}) {
            ds.FieldByName(zero).SetAsInteger(0);
        }
        for (const char* money : {"Normal_rent", "Repair_Rent"}) {
            ds.FieldByName(money).SetAsMoney(db::Money());
        }
        for (const char* flag : {"Is_VInsurForm", "Is_VForm"}) {
            ds.FieldByName(flag).SetAsBoolean(false);
        }
    };
    // The dataset hands its write to saveUnit instead of carrying it out by itself; that way the
    // check and the write share one unit.
    db->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        saveUnit(ds, write);
    };
    core::WireDataSetEvents(*this, *db,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // Dropping the new row of a form opened for a new car leaves nothing to show.
    db->AfterCancel = [this, shown = std::move(db->AfterCancel)](library::DataSet& ds) {
        // Whatever handler WireDataSetEvents left here was moved into shown, so it still runs, and
        // this assignment must come after that call.
        if (shown) shown(ds);
        if (ds.IsEmpty()) SetModalResult(ui::mrCancel);
    };
}

void TVehicleEdit::OpenData() {
    if (!db) makeDataSet();
    if (auto* pages = dynamic_cast<ui::PageControl*>(FindComponent("pcMain"))) {
        pages->SetActivePageIndex(0);
    }
    core::OpenDataSet(*this, db, kScreenKey, "Select * From Vehicles Where (Vehicle_id = ?)", false,
                      {Plate});
    // "0" can stand for a new car because check demands letters, so no plate saved through this
    // form is "0" alone. The query comes first even then, as the insert needs an active dataset.
    if (db && db->Active() && Plate == "0") db->Insert();
    showRecord();
}

// A row being inserted counts as one even while the dataset reports itself empty.
bool TVehicleEdit::hasRow() const {
    return db && db->Active() && (!db->IsEmpty() || db->State() == library::dsInsert);
}

void TVehicleEdit::showRecord() {
    core::UpdateNavButtons(*this);
    const bool row = hasRow();
    bool inUse = false;
    if (row && db->State() != library::dsInsert) {
        // A failed count locks: the form may not offer what it cannot show is allowed.
        try {
            // The stored plate is asked about, not the one being typed, since other records refer
            // to the stored one.
            inUse = core::UniMainModule().IsVehicleUsed(
                db->FieldByName("Vehicle_id").OldValue().asText());
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "IsVehicleUsed");
            inUse = true;
        }
    }
    if (auto* panel = FindComponent(kIdentityPanel)) {
        std::vector<ui::Component*> edits;
        panel->ForEach([&](ui::Component& c) {
            if (dynamic_cast<ui::Edit*>(&c) || dynamic_cast<ui::Button*>(&c)) edits.push_back(&c);
        });
        core::SetEditsEnabled(edits, !inUse);
    }
    // The step above enabled every button on the panel, so this has to follow it. The colour can
    // be picked only while the row has none (a number below 1); for a car in use the button is
    // already off.
    if (!inUse) {
        const bool noColour = !row || intOf(db->FieldByName("Color_id")) < 1;
        core::SetEditsEnabled({FindComponent("btn_Color")}, noColour);
    }
    const bool rented = row && intOf(db->FieldByName("Status_id")) ==
                                   static_cast<std::int32_t>(core::VehicleStatus::Rented);
    core::SetEditsEnabled({FindComponent("btn_status")}, !rented);
    showNames();
    showPictures();
}

void TVehicleEdit::showNames() {
    const bool row = hasRow();
    for (const auto& l : kLookUps) {
        auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
        if (!label) continue;
        std::string name;
        const library::TField* key = row ? db->FindField(l.field) : nullptr;
        // The comparison by address works because l is a reference into kLookUps; with a copy it
        // would never match.
        const bool status = &l == &kLookUps[kStatus];
        // A key of 0 means nothing chosen and gets no name, except for the status, where 0 is
        // looked up like a key above it.
        if (key && !key->IsNull() && (key->AsInteger() > 0 || (status && key->AsInteger() == 0))) {
            std::string sql = std::string("SELECT ") + nameColumn(l) + " FROM " + l.table +
                              " WHERE " + l.keyColumn + " = ?";
            db::Params params{key->AsInteger()};
            // Model numbers can repeat between makers: model 3 of maker 1 and model 3 of maker 2
            // are different rows.
            if (&l == &kLookUps[kModel]) {
                sql += " AND Maker_id = ?";
                params.push_back(intOf(db->FieldByName("Maker_id")));
            }
            try {
                auto found = core::UniMainModule().Conn.CheckedQuery(sql, params);
                if (!found.empty()) name = found.scalar().asText();
            } catch (const std::exception& e) {
                core::LogDataFailure(kScreenKey, e.what(), sql);
            }
        }
        label->SetCaption(name);
    }
}

void TVehicleEdit::showPictures() {
    const bool row = hasRow();
    for (int slot = 0; slot < 3; ++slot) {
        auto* image = dynamic_cast<ui::Image*>(FindComponent(kSlots[slot].image));
        if (!image) continue;
        if (row) {
            images_[slot].LoadImages(*image, *db, "Vehicles", kSlots[slot].field, "Vehicle_id");
        } else {
            images_[slot].LoadImagesNonTable(*image, "");
        }
    }
}

// Opens the search dialog for one look-up; at() throws for an index outside the table. The choice
// arrives in a callback, which may find the form gone or the dataset closed and then does nothing.
void TVehicleEdit::pick(int lookup) {
    if (!db || !db->Active()) return;
    const LookUp& l = kLookUps.at(static_cast<std::size_t>(lookup));
    std::string query = l.query;
    if (lookup == kModel) {
        // Only the models of the car's maker; the maker is a number the form holds.
        query = " Select Maker_id, Model_id, Name_a, Name_e From Vehicle_models  where Maker_id=" +
                std::to_string(intOf(db->FieldByName("Maker_id"))) + "  Order By Model_id ";
    }
    const library::TField* key = db->FindField(l.field);
    const auto current =
        key && !key->IsNull() ? static_cast<std::int32_t>(key->AsInteger()) : std::int32_t{0};
    auto* label = dynamic_cast<ui::Label*>(FindComponent(l.label));
    ui::FormHandle<TVehicleEdit> self(*this);
    core::GeneralSearch(
        [self, lookup](int result, core::TGeneralSearch& dialog) {
            auto* f = self.get();
            if (result != ui::mrOk || !f || !f->db || !f->db->Active()) return;
            auto& d = *f->db;
            if (d.State() != library::dsEdit && d.State() != library::dsInsert) d.Edit();
            const LookUp& chosen = kLookUps.at(static_cast<std::size_t>(lookup));
            auto& field = d.FieldByName(chosen.field);
            // Another maker's models are no longer this car's.
            if (lookup == kMaker && intOf(field) != dialog.SelectedKey) {
                d.FieldByName("Model_id").SetAsInteger(0);
            }
            field.SetAsInteger(dialog.SelectedKey);
            if (auto* shown = dynamic_cast<ui::Label*>(f->FindComponent(chosen.label))) {
                shown->SetCaption(dialog.SelectedName);
            }
        },
        query, l.keyColumn, nameColumn(l), current, label ? label->Caption() : std::string());
}

// Saves a pending row, then closes with mrOk. If the row has not returned to browse state after
// the post, the form stays open with it.
void TVehicleEdit::closeWithOk() {
    if (db && db->Active() &&
        (db->State() == library::dsEdit || db->State() == library::dsInsert)) {
        core::UpdateRecord(*this, *db);
        core::RequireRight(ScreenKey(), db->State() == library::dsInsert ? core::ScreenRight::Add
                                                                         : core::ScreenRight::Edit);
        core::RunOperation(
            ScreenKey(), [this] { db->Post(); }, db->CommandText);
        if (db->State() != library::dsBrowse) return;
    }
    // Plate takes the key as now stored, which can differ from the one the form was opened with,
    // so that the caller can read it from the form.
    if (db && db->Active() && !db->IsEmpty()) Plate = db->FieldByName("Vehicle_id").AsString();
    SetModalResult(ui::mrOk);
}

void TVehicleEdit::cancelAndClose() {
    if (auto* button = dynamic_cast<ui::Button*>(FindComponent("btnCancel_db"))) {
        core::NavButtonClick(*this, *button);
    }
    // AfterCancel may have set mrCancel already when a new row was dropped; the result is set here
    // only if the form still shows.
    if (Showing()) SetModalResult(ui::mrCancel);
}

// ---- pictures ----

void TVehicleEdit::upload(int slot, const std::string& fileName, const std::string& data,
                          core::PictureSource source) {
    if (!hasRow()) return;
    const Slot& s = kSlots.at(static_cast<std::size_t>(slot));
    const bool inserting = db->State() == library::dsInsert;
    // Before the store: a picture nobody may attach is not kept either.
    core::RequireRight(ScreenKey(), inserting ? core::ScreenRight::Add : core::ScreenRight::Edit);
    // An empty result means nothing was stored, and the field is then left as it was. Otherwise
    // the returned text goes into the row, which stays in edit: the picture belongs to the car
    // only once the row is saved.
    const std::string stored =
        images_[slot].Upload_Non_Table_Image(fileName, data, source, s.field, true);
    if (stored.empty()) {
        const std::string& why = core::UniMainModule().LastErrorText;
        core::ShowMessageAbort(
            why.empty() ? BiText("لم تحفظ الصورة.", "The picture was not stored.") : why);
    }
    if (db->State() != library::dsEdit && db->State() != library::dsInsert) db->Edit();
    db->FieldByName(s.field).SetAsString(stored);
    if (auto* image = dynamic_cast<ui::Image*>(FindComponent(s.image))) {
        images_[slot].LoadImagesNonTable(*image, stored);
    }
}

// Unlike an upload this saves at once, and the save posts the whole row, so edits pending in other
// fields go with it.
void TVehicleEdit::clearPicture(int slot) {
    if (!hasRow()) return;
    const Slot& s = kSlots.at(static_cast<std::size_t>(slot));
    // The insurance and form pictures are required: replacing one is an upload.
    if (s.required) refuse(s.required);
    ui::FormHandle<TVehicleEdit> self(*this);
    if (!library::Sure(MessageHolder("Msg").GetItem(kMsgImageCleaned), false)) return;
    // The form or its row may be gone by the time the question is answered, so both are tested
    // again before anything is touched.
    if (!self.get() || !hasRow()) return;
    if (db->State() != library::dsEdit && db->State() != library::dsInsert) db->Edit();
    db->FieldByName(s.field).Clear();
    core::DataSetAction(*this, "db", core::NavAction::Save);
    if (auto* image = dynamic_cast<ui::Image*>(FindComponent(s.image))) {
        images_[slot].LoadImages(*image, *db, "Vehicles", s.field, "Vehicle_id");
    }
}

// ---- the save ----

void TVehicleEdit::saveUnit(library::DataSet& ds, const std::function<void()>& write) {
    auto* conn = ds.Connection();
    if (!conn) return write();
    // The plate's lock: two sessions storing one plate check it one after the other.
    library::RunWithNewKey(*conn, library::KeyScope("Vehicles"), [&](db::Connection& c) {
        // The check runs inside the unit and on its connection. Done earlier, two sessions could
        // each count 0 cars with a plate and then both write it.
        check(c, ds);
        write();
    });
}

// Does not return, so each step after a refusal may rely on the earlier ones having passed.
void TVehicleEdit::refuse(int message) {
    core::ShowMessageAbort(MessageHolder("Fx").GetItem(message));
}

// Works in a fixed order: the plate, missing data, the licence date, the plate's use elsewhere,
// the pictures and the status. The first failure ends the save with its message. It also writes:
// the key and the letters are set here, before the row is stored.
void TVehicleEdit::check(db::Connection& c, library::DataSet& ds) {
    const bool inserting = ds.State() == library::dsInsert;
    auto field = [&ds](const char* n) -> library::TField& { return ds.FieldByName(n); };
    auto& key = field("Vehicle_id");
    auto& number = field("Plat_NoPart2");
    auto& letters = field("Plat_NoPart1");
    const std::string storedKey = inserting ? std::string() : key.OldValue().asText();

    const std::string plate = PlateKey(number.IsNull() ? "" : number.AsString(),
                                       letters.IsNull() ? "" : letters.AsString());
    if (plate.empty()) refuse(kBadPlate);
    // A plate stored before letters were upper-cased keeps its spelling while unchanged.
    const bool plateChanged = inserting || text::ToUpperAscii(storedKey) != plate;
    if (plateChanged) {
        key.SetAsString(plate);
        const std::string typed = TrimCopy(letters.IsNull() ? "" : letters.AsString());
        letters.SetAsString(text::ToUpperAscii(typed));
    } else {
        // Undoes a retyping in another letter case, so that key and letters keep their stored form
        // together. With "abc" stored and "ABC" typed the letters go back to "abc".
        if (key.AsString() != storedKey) key.SetAsString(storedKey);
        if (letters.Value() != letters.OldValue()) letters.SetValue(letters.OldValue());
    }

    // Null and 0 count as missing for the numbers, and the year must also be above 0. Owner, fuel,
    // colour and status are not demanded.
    if (blank(letters) || intOf(field("Vehicle_type")) == 0 || intOf(field("Maker_id")) == 0 ||
        intOf(field("Model_id")) == 0 || intOf(field("Year_id")) <= 0 ||
        intOf(field("Condition_id")) == 0 || blank(field("License_id")) ||
        intOf(field("License_date")) == 0 || blank(field("License_source")) ||
        intOf(field("Branch_id")) == 0) {
        refuse(kMissingData);
    }
    const auto licence = static_cast<std::int32_t>(intOf(field("License_date")));
    if (!library::IsValidIntDate(licence)) refuse(kBadLicenseDate);
    if (plateChanged) {
        // Asked again inside the save although showRecord locks the panel of a car in use: a
        // contract may have been made since the form was shown. Other rows refer to the car by its
        // stored plate, so a new one would cut them off.
        if (!inserting && core::IsReferenced(c, "Vehicles", {db::Value(storedKey)})) {
            refuse(kInUseKeepsPlate);
        }
        // Any spelling of the plate, also one stored before letters were upper-cased.
        if (count(c,
                  "SELECT COUNT(*) FROM Vehicles WHERE UPPER(Vehicle_id) = ? AND Vehicle_id <> ?",
                  {plate, storedKey}) > 0) {
            refuse(kPlateTaken);
        }
    }
    for (const Slot& s : kSlots) {
        if (s.required && blank(field(s.field))) refuse(s.required);
    }
    // The picked status is always one offered; anything else came round the form.
    auto& status = field("Status_id");
    const db::Value storedStatus = inserting ? db::Value() : status.OldValue();
    // A change passes only if both the old and the new status are ones set by hand, so a car can
    // be moved neither into nor out of Rented or Movement here. An unchanged status is not tested,
    // so a rented car can still be saved.
    if (status.Value() != storedStatus &&
        (!statusByHand(intOf(status)) || !statusByHand(storedStatus.asInt()))) {
        refuse(kStatusNotByHand);
    }
}

// A blank plate becomes "0", the sign for a new car. Plate is set before OpenData because that
// method queries by it, and done is handed on to receive the form and its result.
void EditVehicle(std::function<void(TVehicleEdit&, int)> done, const std::string& plate) {
    const std::string asked = TrimCopy(plate).empty() ? "0" : TrimCopy(plate);
    core::OpenModal<TVehicleEdit>(
        {TVehicleEdit::kRightsKey, core::OpenerCheck::Message, core::OpenerCheck::Message},
        [asked](TVehicleEdit& form) {
            form.Plate = asked;
            form.OpenData();
        },
        std::move(done));
}

}  // namespace velmora::masterdata
