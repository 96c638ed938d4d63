/*
 * Opens screens and datasets under rights checks, and turns button clicks into dataset actions. A
 * button's name carries both the action and the dataset: NavButtonClick takes it apart and hands
 * the two to DataSetAction, which checks rights, writes pending control values into the record and
 * makes the dataset call, going through RunOperation when it posts or cancels. A failed open is
 * logged and told in a message, whereas a refused right or a failed save goes to ShowMessageAbort.
 * Button rights are checked against the form's ScreenKey, so that key has to be set before the
 * buttons are used.
 */
#include "core/ScreenFrame.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "core/Messages.h"
#include "library/KeyAllocator.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "library/R27_Utils.h"
#include "platform/abort.h"
#include "platform/log.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

using text::EqualsIgnoreAsciiCase;
using text::TrimCopy;

// Lowering ASCII letters does not change the length, so the position found also fits the original
// string; navTarget erases by it.
std::size_t findNoCase(const std::string& whole, const std::string& part) {
    return text::ToLowerAscii(whole).find(text::ToLowerAscii(part));
}

bool containsNoCase(const std::string& whole, const std::string& part) {
    return findNoCase(whole, part) != std::string::npos;
}


// Opens a dataset; a failure is told and logged, never raised. A database error frees the
// dataset.
template <class Slot>
void openReported(Slot& slot, const std::string& where, const std::string& sql) {
    // Only a DbError empties the slot. After the other failures the dataset object stays in it, so
    // a caller has to test both the slot and Active(), as OpenListDataSet does. The general
    // handler comes last so that the two special cases are met first.
    try {
        slot->Open();
    } catch (const db::DbError& e) {
        slot.reset();
        LogOpenFailure(where, e.what(), sql);
        TellOpenFailed();
    } catch (const SilentAbort&) {
        // a before-open event refused and said so
    } catch (const std::exception& e) {
        LogOpenFailure(where, e.what(), sql);
        ShowMessageBox("Error: " + std::string(e.what()));
    }
}

void prepareDataSet(library::DataSet& ds, const std::string& sql, bool readOnly,
                    const db::Params& params) {
    // The callers close or create the dataset before this and open it afterwards, so the new text,
    // parameters and formats take effect together at Open.
    ds.CommandText = sql;
    ds.Parameters = params;
    ds.ReadOnly = readOnly;
    ds.Formats = library::FormatSettings::ForLanguage(SessionRtl());
}

// ---- button names ----

struct NavPrefix {
    const char* prefix;
    NavAction action;
};

// The order in which UpdateNavButtons and NavButtonClick test the prefixes.
constexpr std::array<NavPrefix, 9> kUpdateOrder = {{
    {"btn_Add_", NavAction::Add},
    {"btn_Edit_", NavAction::Edit},
    {"btn_Cancel_", NavAction::Cancel},
    {"btn_Save_", NavAction::Save},
    {"btn_Del_", NavAction::Del},
    {"btnFirst_", NavAction::First},
    {"btnPrior_", NavAction::Prior},
    {"btnNext_", NavAction::Next},
    {"btnLast_", NavAction::Last},
}};
// The first prefix found wins, so the order matters only for a name that contains more than one.
// The two tables differ just in whether Add or Edit is tested first.
constexpr std::array<NavPrefix, 9> kClickOrder = {{
    {"btn_Edit_", NavAction::Edit},
    {"btn_Add_", NavAction::Add},
    {"btn_Cancel_", NavAction::Cancel},
    {"btn_Save_", NavAction::Save},
    {"btn_Del_", NavAction::Del},
    {"btnFirst_", NavAction::First},
    {"btnPrior_", NavAction::Prior},
    {"btnNext_", NavAction::Next},
    {"btnLast_", NavAction::Last},
}};

// Both spellings become the one with the underscore.
std::string canonicalButtonName(const std::string& name) {
    using library::ReplaceStr;
    // "btnAdd_db1" becomes "btn_Add_db1", while a name that already has the underscore holds none
    // of the searched forms and stays as it is. The move buttons have a single spelling and need
    // no replacement.
    const auto flags = library::rfReplaceAll | library::rfIgnoreCase;
    std::string n = ReplaceStr(name, "btnAdd_", "btn_Add_", flags);
    n = ReplaceStr(n, "btnSave_", "btn_Save_", flags);
    n = ReplaceStr(n, "btnEdit_", "btn_Edit_", flags);
    n = ReplaceStr(n, "btnDel_", "btn_Del_", flags);
    return ReplaceStr(n, "btnCancel_", "btn_Cancel_", flags);
}

struct NavTarget {
    NavAction action;
    std::string dataSet;
};

std::optional<NavTarget> navTarget(const std::string& name, const std::array<NavPrefix, 9>& order) {
    for (const auto& p : order) {
        // The prefix may stand anywhere and what is left after cutting it out is the dataset name:
        // "btn_Save_db1" gives Save and "db1", but "xbtn_Save_db1" gives Save and "xdb1".
        std::size_t at = findNoCase(name, p.prefix);
        if (at == std::string::npos) continue;
        std::string rest = name;
        rest.erase(at, std::char_traits<char>::length(p.prefix));
        return NavTarget{p.action, rest};
    }
    return std::nullopt;
}

std::string screenKeyOf(const ui::Form& form) {
    auto* screen = dynamic_cast<const ScreenForm*>(&form);
    // A form that is not a ScreenForm yields an empty key, which RequireRight refuses.
    return screen ? screen->ScreenKey() : std::string();
}

bool navEnabled(NavAction action, const library::DataSet* ds) {
    if (!ds) return false;
    try {
        const bool active = ds->Active();
        const bool changing =
            active && (ds->State() == library::dsEdit || ds->State() == library::dsInsert);
        const bool browsing = active && !changing;
        // Add and Edit need a browsing dataset, even an empty one; Save and Cancel need a record
        // being changed. Delete and the moves fall to the default and also need at least one
        // record.
        switch (action) {
            case NavAction::Add:
            case NavAction::Edit:
                return browsing;
            case NavAction::Save:
            case NavAction::Cancel:
                return changing;
            default:
                return browsing && ds->RecordCount() > 0;
        }
    } catch (...) {
        // A dataset whose state cannot be read leaves the button disabled instead of breaking the
        // refresh of the whole form.
        return false;
    }
}

// The record a delete question is about.
struct RecordMark {
    std::uint64_t generation = 0;
    int recNo = 0;
    library::TDataSetState state = library::dsInactive;
    std::vector<db::Value> values;
    bool operator==(const RecordMark&) const = default;
};

RecordMark markOf(const library::DataSet& ds) {
    RecordMark m{ds.Generation(), ds.RecNo(), ds.State(), {}};
    // The values are part of the mark, so a record that keeps its number but has other contents no
    // longer counts as the one asked about.
    for (int i = 0; i < ds.FieldCount(); ++i) m.values.push_back(ds.Fields(i).Value());
    return m;
}

void discardPending(ui::Form& form, const library::DataSet& ds) {
    for (ui::Component* c : form.Components()) {
        // The dataset is compared by address, so controls bound to other datasets of the form keep
        // what was typed in them.
        if (auto* d = dynamic_cast<DataControl*>(c); d && d->BoundDataSet() == &ds) {
            d->DiscardPending();
        }
    }
}

// ---- button pictures ----

struct PictureRow {
    // A row applies when any of its words occurs anywhere in the button's name, ignoring case.
    std::vector<const char*> words;
    const char* english;
    const char* arabic;
};

const std::vector<PictureRow>& pictureRows() {
    // The order of rows matters, since the last match wins. The four move rows swap their pictures
    // in Arabic, where the first record lies towards the right.
    static const std::vector<PictureRow> rows = {
        {{"add"}, "add.bmp", "add.bmp"},
        {{"btnok", "btn_ok"}, "OK2.bmp", "OK2.bmp"},
        {{"delete", "btn_del", "btndel"}, "Delete2.bmp", "Delete2.bmp"},
        {{"cancel"}, "cancel.bmp", "cancel.bmp"},
        {{"save"}, "save.bmp", "save.bmp"},
        {{"close"}, "Exit.bmp", "Exit.bmp"},
        {{"btnedit"}, "Edit.bmp", "Edit.bmp"},
        {{"btnfind", "btn_find"}, "Search.bmp", "Search.bmp"},
        {{"btnPrint", "btn_Print"}, "Print.bmp", "Print.bmp"},
        {{"btnRefresh", "btn_Refresh"}, "Refresh.bmp", "Refresh.bmp"},
        {{"btnFirst", "btn_First"}, "First.bmp", "Last.bmp"},
        {{"btnPrior", "btn_Prior", "btnPrev", "btn_Prev"}, "Prev.bmp", "Next.bmp"},
        {{"btnNext", "btn_Next"}, "Next.bmp", "Prev.bmp"},
        {{"btnlast", "btn_Last"}, "Last.bmp", "First.bmp"},
        {{"btnJump", "btn_Jump"}, "select.bmp", "select.bmp"},
    };
    return rows;
}

// The file of that name in imgs/, or the program's own picture of the same name.
std::string existingPicture(const std::string& folder, const std::string& file) {
    namespace fs = std::filesystem;
    // With an error_code a missing or unreadable folder counts as "no such file" instead of
    // throwing.
    std::error_code ec;
    if (fs::is_regular_file(fs::path(folder) / file, ec)) return file;
    // The wanted file is looked for first; failing that, "Exit.bmp" is tried as "Exit.svg" and
    // then as "Exit.png".
    std::string base = file.substr(0, file.rfind('.'));
    for (const char* ext : {".svg", ".png"}) {
        if (fs::is_regular_file(fs::path(folder) / (base + ext), ec)) return base + ext;
    }
    return {};
}

}  // namespace

// ---- opening screens ----

bool CheckBranchSelected() {
    if (UniMainModule().BranchID > 0) return true;
    ShowMessageBox(BiText("لم يتم اختيار الفرع", "Please Select Branch"));
    return false;
}

bool BringFormToFront(const std::string& name) {
    auto& session = UniMainModule().Session();
    // Only a form already shown is brought forward; false tells the caller that there is none and
    // it has to open one.
    ui::Form* form = session.FindShownForm(name);
    if (!form) return false;
    session.ShowForm(*form);
    return true;
}

void RequireRight(const std::string& screenKey, ScreenRight right) {
    // An empty key is refused before any permission is looked up. Callers get no result to test,
    // so a refusal has to leave by way of ShowMessageAbort.
    if (screenKey.empty() || !HasPermission(screenKey, RightName(right))) {
        ShowMessageAbort(BiText("ليس لديك الصلاحية لعمل هذه الوظيفة",
                                "You do not have permission to do this task"));
    }
}

void RequireOpenRight(const std::string& screenKey) {
    RequireRight(screenKey, ScreenRight::Open);
}

bool MayOpenScreen(const ScreenOpener& opener) {
    // The branch is tested before the right, so a user without a branch hears about that first.
    // Message tells the user, Silent only returns false and None skips the test.
    if (opener.Branch != OpenerCheck::None && UniMainModule().BranchID <= 0) {
        if (opener.Branch == OpenerCheck::Message) CheckBranchSelected();
        return false;
    }
    // Silent answers false without a word. Every other value, None included, goes through
    // RequireOpenRight, so the right is checked in each case.
    if (opener.Right == OpenerCheck::Silent) return HasPermission(opener.ScreenKey, "Open");
    RequireOpenRight(opener.ScreenKey);
    return true;
}

std::string ButtonPicture(const std::string& buttonName, bool rightToLeft,
                          const std::string& startPath) {
    // No separator is added, so startPath must end with one.
    const std::string folder = startPath + "imgs";
    std::string picture;
    // All rows are tried. "btn_Del_address" matches "add" inside "address" and gets add.bmp, then
    // matches "btn_del" and ends with Delete2.bmp, provided both pictures exist.
    for (const auto& row : pictureRows()) {
        bool match = std::any_of(row.words.begin(), row.words.end(),
                                 [&](const char* w) { return containsNoCase(buttonName, w); });
        if (!match) continue;
        // A later row that matches takes over, unless its picture is missing.
        std::string file = existingPicture(folder, rightToLeft ? row.arabic : row.english);
        if (!file.empty()) picture = file;
    }
    return picture;
}

void PrepareForm(ui::Form& form) {
    const bool rtl = SessionRtl();
    const std::string startPath = library::GetLibraryPaths().AppPath;
    // The page takes the session's direction as a whole and centres every floating form.
    for (ui::Component* c : form.Components()) {
        if (auto* button = dynamic_cast<ui::Button*>(c)) {
            std::string picture = ButtonPicture(button->Name(), rtl, startPath);
            if (!picture.empty()) button->SetPicture(picture);
        } else if (auto* label = dynamic_cast<ui::Label*>(c)) {
            // Only a right-aligned label is changed, so running PrepareForm again on the same form
            // does not flip it back.
            if (rtl && label->Alignment() == ui::TextAlign::Right) {
                label->SetAlignment(ui::TextAlign::Left);
            }
        } else if (auto* grid = dynamic_cast<ui::Grid*>(c)) {
            grid->SetTitleLook(ui::Rgb(250, 240, 200),
                               {"Microsoft Sans Serif", 0, false, ui::Rgb(128, 0, 128)});
            grid->SetCellLook(ui::Rgb(255, 255, 255), ui::kWindowTextColor);
        } else if (auto* panel = dynamic_cast<ui::Panel*>(c);
                   panel && c != &form && (c->Name() == "FormCap" || c->Name() == "PFCaption")) {
            panel->SetColor(ui::Rgb(220, 225, 220));
            panel->SetFont({"", 16, true, ui::Rgb(0, 0, 128)});
        }
    }
    if (auto* screen = dynamic_cast<ScreenForm*>(&form)) {
        // This reaches only the holders that exist by now. One that MessageHolder makes later gets
        // its OwnerName but none of the language settings, so holders should be made before the
        // form is prepared.
        for (auto* holder : screen->MessageHolders()) {
            holder->IsArabic = rtl;
            holder->ISintraweb = true;
            holder->OwnerRightToLeft = rtl;
            holder->OwnerName = form.Name();
        }
    }
}

void LocalizeFileUpload(ui::FileUpload& upload, const std::string& browse) {
    const bool ar = SessionRtl();
    upload.SetCaption(ar ? "تحميل" : "Upload");
    ui::FileUpload::Texts t;
    // A text given by the caller is used in both languages; the built-in words serve only when it
    // is empty.
    t.browse = !browse.empty() ? browse : ar ? "اختيار" : "Browse";
    t.cancel = ar ? "الغاء" : "Cancel";
    t.noFile = ar ? "من فضلك اختر الملف" : "Please Select a File";
    t.wait = ar ? "من فضلك الانتظار" : "Please Wait";
    t.processing = ar ? "جارى الاجراء" : "Processing...";
    t.upload = ar ? "تحميل" : "Upload";
    t.uploadError = ar ? "خطأ فى التحميل" : "Upload Error";
    t.uploading = ar ? "جارى التحميل" : "Uploading...";
    upload.SetTexts(t);
}

// ---- datasets ----

void OpenDataSet(ui::Form& form, DataSetSlot& dataSet, const std::string& screenKey,
                 const std::string& sql, bool readOnly, const db::Params& params) {
    auto& m = UniMainModule();
    // Without a connection nothing happens and nothing is told: the slot keeps whatever it held,
    // so the caller cannot take a return from here as a successful open.
    if (!m.Conn.Connected()) return;
    if (dataSet) {
        // Reopening keeps the same object, so pointers to it remain valid.
        dataSet->Close();
    } else {
        // This is a new object, also after a DbError emptied the slot, and it has none of the
        // handlers that WireDataSetEvents put on an earlier one. They have to be wired again.
        dataSet = std::make_unique<library::Tr58ADODataSet>(&m.Conn);
        if (auto* screen = dynamic_cast<ScreenForm*>(&form)) {
            // The slot knows its component name only if it belongs to this form; a slot kept
            // elsewhere leaves the dataset's name unset here.
            std::string name = screen->SlotName(dataSet);
            if (!name.empty()) dataSet->Name = name;
        }
    }
    dataSet->SetConnection(&m.Conn);
    dataSet->OwnerName = form.Name();
    prepareDataSet(*dataSet, sql, readOnly, params);
    openReported(dataSet, "OpenDataSet(" + screenKey + ")", sql);
}

void OpenServerDataSet(ui::Form* owner, PlainDataSetSlot& dataSet, const std::string& name,
                       const std::string& sql, bool readOnly, const db::Params& params) {
    auto& m = UniMainModule();
    if (!m.Conn.Connected()) return;
    if (dataSet) {
        dataSet->Close();
    } else {
        dataSet = std::make_unique<library::DataSet>(&m.Conn);
    }
    dataSet->SetConnection(&m.Conn);
    dataSet->Name = name;
    // The owner is optional; without one the dataset simply gets no owner name.
    if (owner) dataSet->OwnerName = owner->Name();
    prepareDataSet(*dataSet, sql, readOnly, params);
    openReported(dataSet, "OpenServerDataSet(" + name + ")", sql);
}

library::DataSet* OpenListDataSet(ui::Form& form, PlainDataSetSlot& dataSet, const std::string& sql,
                                  bool readOnly, const db::Params& params) {
    auto& m = UniMainModule();
    if (!m.Conn.Connected()) return nullptr;
    if (dataSet) {
        dataSet->Close();
    } else {
        dataSet = std::make_unique<library::DataSet>(&m.Conn);
    }
    dataSet->SetConnection(&m.Conn);
    dataSet->OwnerName = form.Name();
    prepareDataSet(*dataSet, sql, readOnly, params);
    openReported(dataSet, "OpenListDataSet(" + form.Name() + ")", sql);
    // The slot is empty after a DbError and may hold a closed dataset after another failure; both
    // come back as null. The slot keeps ownership of a returned dataset, so the pointer lasts only
    // until the slot is reset.
    return dataSet && dataSet->Active() ? dataSet.get() : nullptr;
}

PlainDataSetSlot OpenSQLDataSet(library::Tr27AdoConnection& connection, const std::string& sql,
                                bool readOnly, const db::Params& params) {
    auto ds = std::make_unique<library::DataSet>(&connection);
    prepareDataSet(*ds, sql, readOnly, params);
    // Only a DbError turns into a null result; any other exception reaches the caller, unlike in
    // openReported. The caller owns the dataset returned.
    try {
        ds->Open();
    } catch (const db::DbError& e) {
        LogOpenFailure("OpenRecordset", e.what(), sql);
        TellOpenFailed();
        return nullptr;
    }
    return ds;
}

bool AfterDatasetChange(library::DataSet&, const std::string&, int) {
    return true;
}

void SettleRecord(library::DataSet& ds, const std::string& screenKey) {
    if (ds.State() != library::dsEdit && ds.State() != library::dsInsert) return;
    // An edit or insert in which nothing was changed is cancelled, so a new record left untouched
    // is not posted.
    if (!ds.Modified()) {
        ds.Cancel();
        return;
    }
    // The right follows the state: a new record needs Add, an existing one Edit. It is read before
    // Post, which ends that state.
    RequireRight(screenKey, ds.State() == library::dsInsert ? ScreenRight::Add : ScreenRight::Edit);
    RunOperation(
        screenKey, [&ds] { ds.Post(); }, ds.CommandText);
}

void WireDataSetEvents(ScreenForm& form, library::DataSet& ds, DataSetEvents events) {
    // The dataset belongs to the form, so the form outlives every event it fires.
    if (events.rights) {
        // The handler already present is moved into the wrapper and runs after the right has been
        // granted. A handler assigned after wiring would replace the guard, so a screen's own ones
        // must be set first. The key is read when the event fires, so it may be set after wiring.
        auto guard = [&form](library::DataSet::Event& event, ScreenRight right) {
            event = [&form, right, own = std::move(event)](library::DataSet& d) {
                RequireRight(form.ScreenKey(), right);
                if (own) own(d);
            };
        };
        guard(ds.BeforeInsert, ScreenRight::Add);
        guard(ds.BeforeEdit, ScreenRight::Edit);
        guard(ds.BeforeDelete, ScreenRight::Delete);
    }
    auto update = std::move(events.update);
    // These events are overwritten, unlike the guarded ones above: a handler set on them earlier
    // is lost. Each gets its own copy of update, which may be empty.
    for (auto* event : {&ds.AfterOpen, &ds.AfterScroll, &ds.AfterInsert, &ds.AfterEdit,
                        &ds.AfterCancel}) {
        *event = [update](library::DataSet& d) {
            if (update) update(d);
        };
    }
    // The screen is refreshed before the change is passed on. An empty changeKey means the form's
    // key as it is when the event fires, not when it was wired.
    auto changed = [&form, update, key = std::move(events.changeKey)](library::DataSet& d) {
        if (update) update(d);
        AfterDatasetChange(d, key.empty() ? form.ScreenKey() : key, 0);
    };
    ds.AfterPost = changed;
    ds.AfterDelete = changed;
}

// ---- buttons and edits ----

void UpdateNavButtons(ui::Form& form) {
    for (ui::Component* c : form.Components()) {
        auto* button = dynamic_cast<ui::Button*>(c);
        if (!button) continue;
        std::string name = canonicalButtonName(button->Name());
        // Only names with "_db" are managed: "btnNext_db1" is switched here, while "btnNext_list"
        // keeps the state the screen gave it.
        if (!containsNoCase(name, "_db")) continue;
        auto target = navTarget(name, kUpdateOrder);
        if (!target) continue;
        // A dataset that is not found comes as null and disables the button.
        button->SetEnabled(navEnabled(target->action, FindDataSetByName(form, target->dataSet)));
    }
}

void NavButtonClick(ui::Form& form, ui::Button& button) {
    auto target = navTarget(canonicalButtonName(button.Name()), kClickOrder);
    if (!target) return;
    DataSetAction(form, target->dataSet, target->action);
}

void DeleteAsked(ui::Form& form, const std::string& dataSetName, bool sure) {
    library::Tr58ADODataSet* ds = FindDataSetByName(form, dataSetName);
    if (!ds) return;
    const std::string key = screenKeyOf(form);
    // The right is checked before the question, so a user who may not delete is not asked first.
    RequireRight(key, ScreenRight::Delete);
    if (!ds->Active() || ds->IsEmpty()) return;
    // Both the mark and the handle are taken before the question, because the form or its dataset
    // may be gone or changed when the answer comes.
    const RecordMark asked = markOf(*ds);
    ui::FormHandle<ui::Form> handle(form);
    const std::string question = BiText("سيتم حذف هذا السجل ", "This record will be deleted ");
    if (!(sure ? library::Sure(question, false) : library::SelectYes(question, false))) return;
    // The question held every other event of the session, so the record is still the
    // current one; should anything have moved it, nothing is deleted.
    ui::Form* still = handle.get();
    // The dataset is looked up again by name because the old pointer may be stale if it was freed
    // meanwhile.
    ds = still ? FindDataSetByName(*still, dataSetName) : nullptr;
    if (!ds || !(markOf(*ds) == asked)) return;
    // writeField does not compare stamps, so a value typed for the deleted record could otherwise
    // be written into the one that becomes current.
    discardPending(*still, *ds);
    auto erase = [ds] { ds->Delete(); };
    RunOperation(key, erase, ds->CommandText);
}

void DataSetAction(ui::Form& form, const std::string& dataSetName, NavAction action,
                   const std::function<int(library::DataSet&)>& moveTo) {
    library::Tr58ADODataSet* ds = FindDataSetByName(form, dataSetName);
    if (!ds) return;
    const std::string key = screenKeyOf(form);
    if (action == NavAction::Del) {
        // Delete leaves before the typed values are written, so it neither starts an edit nor
        // posts anything.
        DeleteAsked(form, dataSetName, false);
        return;
    }
    // Checked before UpdateRecord, so a refused Add or Edit leaves the typed values pending and
    // the record unchanged.
    if (action == NavAction::Add) RequireRight(key, ScreenRight::Add);
    if (action == NavAction::Edit) RequireRight(key, ScreenRight::Edit);
    // What the user typed reaches the record before any action but Cancel.
    if (action != NavAction::Cancel) UpdateRecord(form, *ds);
    // Save posts; the other actions post a changed record first (and cancel an unchanged one),
    // so the values typed are checked against the right of the record they went into.
    const bool posts = action != NavAction::Cancel && ds->Active() &&
                       (ds->State() == library::dsEdit || ds->State() == library::dsInsert) &&
                       (action == NavAction::Save || ds->Modified());
    // UpdateRecord may itself have started an edit, so the state is judged after it. If a value
    // typed over a browsing record leaves it modified, even Next posts, and so needs the Edit
    // right.
    if (posts) {
        RequireRight(key, ds->State() == library::dsInsert ? ScreenRight::Add : ScreenRight::Edit);
    }
    auto act = [&] {
        switch (action) {
            case NavAction::Edit:
                ds->Edit();
                break;
            case NavAction::Add:
                ds->Insert();
                break;
            case NavAction::Cancel:
                // Dropped before Cancel, so that controls refreshed from AfterCancel already show
                // the field again instead of the typed value.
                discardPending(form, *ds);
                ds->Cancel();
                break;
            case NavAction::Save:
                ds->Post();
                break;
            case NavAction::First:
                ds->First();
                break;
            case NavAction::Prior:
                ds->Prior();
                break;
            case NavAction::Next:
                ds->Next();
                break;
            case NavAction::Last:
                ds->Last();
                break;
            case NavAction::MoveTo:
                // The record is left first: where the wanted one stands may depend on
                // whether a new record was kept.
                ds->CheckBrowseMode();
                // Without moveTo the action only settles the record. The function is called after
                // CheckBrowseMode, so the number it returns counts the rows as they then stand.
                if (moveTo) ds->SetRecNo(moveTo(*ds));
                break;
            case NavAction::Del:
                break;  // asked and done above
        }
    };
    // Calls that save or undo get their database errors logged and worded by RunOperation. An
    // edit, insert or move with nothing to post runs directly, and its errors go to the caller as
    // they are.
    if (posts || action == NavAction::Cancel) {
        RunOperation(key, act, ds->CommandText);
    } else {
        act();
    }
}

ui::Panel& Labelled(ui::Panel& fields, const std::string& name, const std::string& arabic,
                    const std::string& english) {
    // The same panel is returned, so the caller can add the labelled control to it in one chained
    // expression.
    fields.Add<ui::Label>("lbl" + name, BiText(arabic, english));
    return fields;
}

void AddNavButtons(ui::Form& form, ui::Component& parent, const std::string& dataSet,
                   std::initializer_list<NavButton> buttons) {
    // The button belongs to the form, so the form outlives every click (and a handle made
    // while the form is being built would be empty).
    for (const NavButton& b : buttons) {
        // The name is the whole link to the action: "btn_Add_" with "db1" makes "btn_Add_db1",
        // which NavButtonClick later takes apart again. A prefix outside its table gives a button
        // that does nothing.
        auto& button = parent.Add<ui::Button>(b.prefix + dataSet, BiText(b.arabic, b.english));
        button.OnClick = [&form, &button] { NavButtonClick(form, button); };
    }
}

void BindDBEditsFromHint(ui::Form& form) {
    for (ui::Component* c : form.Components()) {
        auto* bound = dynamic_cast<DataControl*>(c);
        // A field set in code wins, and the hint then remains a real tooltip. As a used hint is
        // cleared below, a second run changes nothing.
        if (bound && bound->DataField().empty() && !c->Hint().empty()) {
            bound->SetDataField(c->Hint());
            // The hint named the field; shown as a tooltip it would read "Item_id".
            c->SetHint("");
        }
    }
}

void SetEditsEnabled(const std::vector<ui::Component*>& controls, bool enabled) {
    for (ui::Component* c : controls) {
        if (!c) continue;
        // An edit stays enabled but becomes read-only, leaves the tab order and takes the
        // button-face colour; other controls are disabled outright. Null entries in the list are
        // skipped.
        if (auto* edit = dynamic_cast<ui::Edit*>(c)) {
            edit->SetColor(enabled ? ui::Rgb(255, 255, 255) : ui::kButtonFaceColor);
            edit->SetTabStop(enabled);
            edit->SetReadOnly(!enabled);
        } else {
            c->SetEnabled(enabled);
        }
    }
}

ui::Component* FindComponentByName(const ui::Form& form, const std::string& name) {
    const std::string wanted = TrimCopy(name);
    for (ui::Component* c : form.Components()) {
        // The form may be among its own components, so it is left out even when its name matches.
        if (c != &form && EqualsIgnoreAsciiCase(TrimCopy(c->Name()), wanted)) return c;
    }
    return nullptr;
}

int ComponentIndexByName(const ui::Form& form, const std::string& name) {
    int index = 0;
    for (ui::Component* c : form.Components()) {
        // The form is passed over without being counted: with the form, A and B in the list, B has
        // index 1. Names are compared untrimmed here, unlike in FindComponentByName.
        if (c == &form) continue;
        if (EqualsIgnoreAsciiCase(c->Name(), name)) return index;
        ++index;
    }
    return -1;
}

library::Tr58ADODataSet* FindDataSetByName(const ui::Form& form, const std::string& name) {
    auto* screen = dynamic_cast<const ScreenForm*>(&form);
    return screen ? screen->FindDataSet(name) : nullptr;
}

void UpdateRecord(ui::Form& form, const library::DataSet& dataSet) {
    for (ui::Component* c : form.Components()) {
        auto* bound = dynamic_cast<DataControl*>(c);
        // The first control whose value is refused ends the loop with its exception. Those after
        // it keep their pending values, and the calling action is not carried out.
        if (bound && bound->Pending() && bound->BoundDataSet() == &dataSet) bound->UpdateRecord();
    }
}

// ---- combos ----

void FillComboFromSQL(ui::ComboBox& combo, const std::string& sql, const std::string& keyField,
                      const std::string& nameFieldA, const std::string& nameFieldE,
                      const db::Params& params) {
    auto ds = OpenSQLDataSet(UniMainModule().Conn, sql, true, params);
    // The old items go even when the query failed, so the combo never offers choices from an
    // earlier query.
    combo.Clear();
    if (!ds) return;
    library::TField& key = ds->FieldByName(keyField);
    library::TField& name = ds->FieldByName(SessionRtl() ? nameFieldA : nameFieldE);
    std::vector<std::string> items;
    std::vector<std::string> keys;
    items.reserve(static_cast<std::size_t>(ds->RecordCount()));
    keys.reserve(items.capacity());
    for (int r = 0; r < ds->RecordCount(); ++r) {
        // Items and keys are filled in step: key 5 with the name "Main" gives the item "5: Main"
        // and the key "5".
        keys.push_back(key.FormatText(ds->ValueAt(r, key)));
        items.push_back(keys.back() + ": " + name.FormatText(ds->ValueAt(r, name)));
    }
    combo.SetItems(std::move(items), std::move(keys));
}

std::string ComboItemValue(const ui::ComboBox& combo) {
    // "0" stands for "nothing chosen", so a row whose key is really 0 cannot be told apart from no
    // choice.
    return combo.SelectedKey().value_or("0");
}

void SetupLookupCombo(ui::Form& form, DbLookupCombo& combo, PlainDataSetSlot& listDataSet,
                      const LookupComboSetup& setup) {
    // Without reopen the list is used as it stands, which lets several combos share one open
    // dataset.
    if (setup.reopen) OpenListDataSet(form, listDataSet, setup.sql, false, setup.params);
    combo.SetDataField(setup.dataField);
    combo.SetListField(SessionRtl() ? setup.listFieldA : setup.listFieldE);
    combo.SetKeyField(setup.keyField);
    combo.SetDataSource(setup.dataSource);
    // This has to come after the key and list fields are set, since SetList finds its columns by
    // those names. It copies the rows, so later changes to the list show only after another
    // SetList.
    combo.SetList(listDataSet && listDataSet->Active() ? listDataSet.get() : nullptr);
}

void LogDataFailure(const std::string& where, const std::string& message, const std::string& sql) {
    // Both logs escape the line, the engine's message (which may quote a value) included.
    std::string line = where + ":" + message + "\r\n" + sql;
    // The application log is reached through the session's main module; work done outside a
    // session goes to the server log.
    if (http::CurrentSession()) {
        UniMainModule().WriteAppLog(line);
    } else {
        ServerLog(line);
    }
}

void TellOpenFailed() {
    // The message leaves out the cause: the callers have already logged the engine's text and the
    // SQL.
    ShowMessageBox(BiText("تعذر فتح البيانات.", "The data could not be opened."));
}

// ---- operations ----

void RunOperation(const std::string& screenKey, const std::function<void()>& operation,
                  const std::string& sql) {
    // Only a DbError is translated. A refusal raised inside the operation, such as a right denied
    // in a before-event, passes through with its own type.
    try {
        operation();
    } catch (const db::DbError& e) {
        // Logged before any message, because ShowMessageAbort is meant to end the operation.
        LogDataFailure("RunOperation(" + screenKey + ")", e.what(), sql);
        // A clash over a key gets its own wording, since trying again can succeed; nothing is
        // retried here.
        if (library::IsKeyRetryable(e)) {
            ShowMessageAbort(
                BiText("قام مستخدم آخر بأخذ هذا الرقم أو هذا السجل. يرجى المحاولة مرة أخرى.",
                       "Someone else has taken this number or this record. Please try again."));
        }
        ShowMessageAbort(BiText("تعذر حفظ البيانات.", "The data could not be saved."));
    }
}

}  // namespace velmora::core
