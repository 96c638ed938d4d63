#pragma once

// The frame every screen is built on: openers, preparation of a new screen, opening its
// datasets, the buttons named after their datasets, data-aware edits bound by their hints,
// and look-up combos.
//
// Button names: btnAdd_, btnEdit_, btnSave_, btnCancel_, btnDel_ (or btn_Add_ and so on)
// and btnFirst_, btnPrior_, btnNext_, btnLast_, followed by the dataset's name on the form
// ("btnSave_db1" saves db1). Screens give such buttons NavButtonClick as their click and
// call UpdateNavButtons after opening their datasets and from their datasets' after-events
// (after edit, insert, post, cancel, delete and scroll).
//
// SQL texts come from code. A value the user typed never joins them: it goes in the
// parameters, bound to the `?` markers.

#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "core/MainModule.h"
#include "core/ScreenForm.h"
#include "core/ScreenRights.h"
#include "platform/ui/form.h"

namespace velmora::core {

// ---- opening screens ----

// True when the session has a current branch; otherwise shows "Please Select Branch".
bool CheckBranchSelected();
// Brings the session's open form of that name to the front; false when none is open.
bool BringFormToFront(const std::string& name);

enum class OpenerCheck {
    None,     // not required
    Silent,   // a refusal does nothing
    Message,  // a refusal says so (the right: and aborts)
};

// The checks an opener makes before a screen opens.
struct ScreenOpener {
    std::string ScreenKey;                     // the right "Open" on it is required
    OpenerCheck Branch = OpenerCheck::None;    // a current branch
    OpenerCheck Right = OpenerCheck::Message;  // the right; never None
};

// Steps 1 and 2 of every opener. Nobody logged in holds no right.
bool MayOpenScreen(const ScreenOpener& opener);
// Aborts with "You do not have permission to do this task" unless the user holds the right
// on that key. An empty key holds none.
void RequireRight(const std::string& screenKey, ScreenRight right);
void RequireOpenRight(const std::string& screenKey);

// The session's single instance of a form class, made when absent.
template <class T, class... Args>
T& SessionForm(Args&&... args) {
    auto& session = UniMainModule().Session();
    if (T* f = session.FindForm<T>()) return *f;
    return session.CreateForm<T>(std::forward<Args>(args)...);
}

// A list: checks, then brings the open list to the front or shows the session's instance
// (modally: the forms behind take no events until it closes). The form shown, or none.
template <class T>
T* OpenList(const ScreenOpener& opener, bool modal = false) {
    if (!MayOpenScreen(opener)) return nullptr;
    if (T* open = UniMainModule().Session().FindForm<T>(); open && open->Showing()) {
        BringFormToFront(open->Name());
        return open;
    }
    T& form = SessionForm<T>();
    if constexpr (std::is_base_of_v<ScreenForm, T>) form.SetScreenKey(opener.ScreenKey);
    if (modal) {
        form.ShowModal();
    } else {
        form.Show();
    }
    return &form;
}

// An editor or picker: checks, then the session's instance loads its data and is shown
// modally; done receives the form and its result (1 OK) when it closes, before it is freed.
template <class T>
T* OpenModal(const ScreenOpener& opener, const std::function<void(T&)>& load,
             std::function<void(T&, int)> done = {}) {
    if (!MayOpenScreen(opener)) return nullptr;
    T& form = SessionForm<T>();
    if constexpr (std::is_base_of_v<ScreenForm, T>) form.SetScreenKey(opener.ScreenKey);
    if (load) load(form);
    ui::FormHandle<T> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        if (T* f = handle.get(); f && done) done(*f, result);
    });
    return &form;
}

// Run by every screen when it has made its controls: language, button pictures, label
// alignment, caption panels, grids and message holders.
void PrepareForm(ui::Form& form);
// The texts of a file upload in the session's language.
// browse, when given, names the control's button instead (the camera's).
void LocalizeFileUpload(ui::FileUpload& upload, const std::string& browse = {});

// The picture of a button, by its name, for the session's language: the file name in the
// program's "imgs/" folder, or empty when no row of the table matches or the file is not
// there. The names are the system's; where the .bmp is missing the program's own picture of
// the same name (.svg, .png) stands in.
std::string ButtonPicture(const std::string& buttonName, bool rightToLeft,
                          const std::string& startPath);

// ---- datasets ----

// (Re)opens a screen dataset on the session connection; nothing happens while it is closed.
// A failure tells the user plainly, writes the details with the SQL to the application log,
// and leaves the slot empty (a database error) or the dataset closed; it never aborts.
// screenKey names the calling screen in the log.
void OpenDataSet(ui::Form& form, DataSetSlot& dataSet, const std::string& screenKey,
                 const std::string& sql, bool readOnly, const db::Params& params = {});
// The same for plain datasets; every row is held by the server either way.
void OpenServerDataSet(ui::Form* owner, PlainDataSetSlot& dataSet, const std::string& name,
                       const std::string& sql, bool readOnly, const db::Params& params = {});
library::DataSet* OpenListDataSet(ui::Form& form, PlainDataSetSlot& dataSet, const std::string& sql,
                                  bool readOnly, const db::Params& params = {});
// A new open dataset on the connection, or none after telling the user.
PlainDataSetSlot OpenSQLDataSet(library::Tr27AdoConnection& connection, const std::string& sql,
                                bool readOnly, const db::Params& params = {});
// The hook screens call after a post, delete or cancel.
bool AfterDatasetChange(library::DataSet& dataSet, const std::string& screenKey, int flag);

// What a failed opening or write leaves: the operation, the engine's message and the SQL go
// to the application log, escaped; the user is told only in plain words.
void LogDataFailure(const std::string& where, const std::string& message, const std::string& sql);
inline void LogOpenFailure(const std::string& where, const std::string& message,
                           const std::string& sql) {
    LogDataFailure(where, message, sql);
}
void TellOpenFailed();

// How a data screen follows its dataset: `update` after open, scroll, insert, edit, cancel,
// post and delete (the buttons, locks and labels that go with the record), and the after-change
// hook under changeKey after post and delete. With rights, the before-insert, -edit and
// -delete events check Add, Edit and Delete on the form's screen key first, then run what the
// screen set there itself.
struct DataSetEvents {
    std::function<void(library::DataSet&)> update;
    std::string changeKey;  // empty: the form's screen key
    bool rights = false;
};
void WireDataSetEvents(ScreenForm& form, library::DataSet& ds, DataSetEvents events);

// ---- operations ----

// The one failure boundary of a write (the frame's Save, Delete and Cancel, and every business
// operation). A database failure is told in the session's language: a unique clash or a busy
// database as a number or record someone else took, to try again; any other as data that
// could not be saved. The engine's text goes with the screen key and sql (what the operation
// wrote, when one statement says it) to the application log, and the handler then ends
// silently, so that code after RunOperation runs only after a success.
//
// The caller's duties: the boundary opens no transaction. The operation opens its own
// (RunWithNewKey, a TransactionScope), which rolls back as the error leaves it and keeps its
// retry; an operation wrapped in an outer scope would lose that retry. Datasets stay as the
// failure left them: a failed post stays in its edit, to be corrected and saved again.
// Refusals of our own (aborts, a dataset's or a field's message) pass through untouched.
void RunOperation(const std::string& screenKey, const std::function<void()>& operation,
                  const std::string& sql = {});

// Leaves the record before a screen moves elsewhere, as the frame's moves do: a changed record
// being added or edited is posted through RunOperation (the right Add or Edit first), an
// unchanged one is cancelled, a browsing one stays as it is.
void SettleRecord(library::DataSet& ds, const std::string& screenKey);

// ---- buttons and edits ----

void UpdateNavButtons(ui::Form& form);
// Deleting asks first; while the question waits the session takes no other event, and Yes
// deletes the record that was current when it was asked, or nothing if that record is gone.
// The rights on the form's screen key come first: Add before an insert, Edit before an edit,
// Delete before the question, and Add or Edit again whenever a new or edited record is
// posted (by Save, or by a move that saves the values typed). A refusal leaves the dataset in
// its state. Save, Delete and Cancel run through RunOperation.
void NavButtonClick(ui::Form& form, ui::Button& button);
// What the frame's buttons do, for anything else that acts on a screen dataset (a grid's
// keys): the button of that action on the form's dataset of that name, with the same rights,
// question and failure boundary. MoveTo leaves a changed record as a move does and then goes
// to the record moveTo answers (1-based), asked once the record has been left.
enum class NavAction { Add, Edit, Cancel, Save, Del, First, Prior, Next, Last, MoveTo };
void DataSetAction(ui::Form& form, const std::string& dataSetName, NavAction action,
                   const std::function<int(library::DataSet&)>& moveTo = {});
// The frame's delete of the current record of that dataset, for a button of a screen's own:
// the right Delete, "This record will be deleted" (sure: and whether the user is sure), then
// the record that was current when it asked, through RunOperation.
void DeleteAsked(ui::Form& form, const std::string& dataSetName, bool sure);
// Adds the caption "lbl" + name to a label/field grid and returns the grid, so that the field
// added next sits beside its caption.
ui::Panel& Labelled(ui::Panel& fields, const std::string& name, const std::string& arabic,
                    const std::string& english);

// Dataset buttons added to parent in the order given, each named prefix + dataSet
// ("btnSave_" + "db2") and clicked through NavButtonClick.
struct NavButton {
    const char* prefix;
    const char* arabic;
    const char* english;
};
void AddNavButtons(ui::Form& form, ui::Component& parent, const std::string& dataSet,
                   std::initializer_list<NavButton> buttons);
void BindDBEditsFromHint(ui::Form& form);
void SetEditsEnabled(const std::vector<ui::Component*>& controls, bool enabled);
// By name, both trimmed, ignoring case; none when absent. The form itself is not searched.
ui::Component* FindComponentByName(const ui::Form& form, const std::string& name);
// Among the form's components in creation order (the form itself not counted); -1 if none.
int ComponentIndexByName(const ui::Form& form, const std::string& name);
// A dataset of a screen form by name, as FindComponentByName compares names.
library::Tr58ADODataSet* FindDataSetByName(const ui::Form& form, const std::string& name);
// Writes what the form's data-aware controls of that dataset hold for it.
void UpdateRecord(ui::Form& form, const library::DataSet& dataSet);

// ---- combos ----

// One item per row, shown as key + ": " + name of the session's language; the key is kept
// beside the item, so a name may hold ":" too.
void FillComboFromSQL(ui::ComboBox& combo, const std::string& sql, const std::string& keyField,
                      const std::string& nameFieldA, const std::string& nameFieldE,
                      const db::Params& params = {});
// The key kept with the selected item; "0" with nothing selected or an item without a key.
std::string ComboItemValue(const ui::ComboBox& combo);
// Named so that a call site reads which text is which (designated initialisers).
struct LookupComboSetup {
    std::string dataSource;  // the screen's dataset whose field the combo edits
    std::string dataField;   // that field
    std::string sql;         // the list; user values go in params
    db::Params params;
    std::string keyField;    // the list's column whose value is written to dataField
    std::string listFieldA;  // what the list shows in an Arabic session
    std::string listFieldE;  // ... and in an English one
    bool reopen = true;      // false keeps a list the form has already opened
};
void SetupLookupCombo(ui::Form& form, DbLookupCombo& combo, PlainDataSetSlot& listDataSet,
                      const LookupComboSetup& setup);

}  // namespace velmora::core
