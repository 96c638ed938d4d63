/*
 * Runs a list screen as one cycle: the filter and the sort mode held by the instance are turned
 * into SQL text with bound values, the dataset is opened with it, and RowChanged tells the derived
 * screen. Buttons, the sort menu, dialogs and activation all lead into OpenList, which replaces
 * the stored filter with its argument, so a caller that wants to keep the filter has to pass it
 * again. The dataset is built at the first open and carries the delete rule with it. Two flags
 * link steps that happen apart: deleted_ between the delete transaction and askDelete, and
 * skipActivation_ between a closing dialog and the activation after it.
 */
#include "core/ListScreen.h"

#include <stdexcept>

#include "core/AskFor.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_AdoDB.h"
#include "library/R27_Form_Msg.h"
#include "platform/abort.h"
#include "platform/http/session.h"

namespace velmora::core {

namespace {

// The added ";" closes the last name, so the loop needs no step after it. Empty pieces are dropped
// and blanks are kept: "Branch_id;Cust_id" gives two names, and so does "Branch_id;;Cust_id;".
std::vector<std::string> splitFields(const std::string& fields) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : fields + ";") {
        if (c != ';') {
            cur += c;
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has no guaranteed content, so it is emptied before the next name
            // is collected.
            cur.clear();
        }
    }
    return out;
}

// OrderBy relies on the first test: sort mode 0 is in force from the start and must have an entry.
ListScreenSetup checked(ListScreenSetup setup) {
    if (setup.sorts.empty()) throw std::invalid_argument("A list has at least one sort mode");
    if (setup.keyFields.empty()) throw std::invalid_argument("A list names its key fields");
    return setup;
}

}  // namespace

// Members are initialised in the order of their declaration. btnAdd creates pnlButtons, which the
// later buttons look up and dereference, so it has to stay ahead of them. setup_ comes last, so
// the base class has read formName before the setup is moved away; the body must use setup_, not
// the emptied parameter.
TListScreen::TListScreen(ListScreenSetup setup)
    : ScreenForm(setup.formName),
      db(NamedDataSet("db")),
      grid(Add<DbGrid>("grdList", "db")),
      btnAdd(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                 .Add<ui::Button>("btnAdd", BiText("إضافة", "Add"))),
      btnEdit(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnEdit", BiText("تعديل", "Edit"))),
      btnDel(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnDel", BiText("إلغاء", "Delete"))),
      btnGoto(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnGoto", BiText("تحديد", "Go to"))),
      btnFilter(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnFilter", BiText("فلتر", "Filter"))),
      btnSort(
          Find<ui::Panel>("pnlButtons")->Add<ui::MenuButton>("btnSort", BiText("ترتيب", "Sort"))),
      btnRefresh(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnRefresh", BiText("تحديث", "Refresh"))),
      btnPrint(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnPrint", BiText("طباعة", "Print"))),
      btnClose(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnClose", BiText("خروج", "Close"))),
      setup_(checked(std::move(setup))) {
    SetCaption(BiText(setup_.captionA, setup_.captionE));
    SetSize("xl");
    MessageHolder("Fx").ReadItems(setup_.messages);

    grid.SetDbColumns(setup_.columns);
    grid.SetReadOnly(true);

    std::vector<std::string> sorts;
    for (const auto& s : setup_.sorts) sorts.push_back(BiText(s.captionA, s.captionE));
    btnSort.SetMenuItems(std::move(sorts));
    if (setup_.tickSort) btnSort.SetMenuChecked(0);
    btnSort.OnChange = [this] { sortChosen(); };

    btnAdd.OnClick = [this] {
        RequireRight(ScreenKey(), ScreenRight::Add);
        AddRecord();
    };
    // One handler serves the button and the double click, so both pass the same rights check. The
    // row is tested afterwards, because EditRecord receives a reference and needs an open dataset
    // with a current row.
    auto edit = [this] {
        RequireRight(ScreenKey(), ScreenRight::Edit);
        if (!db || !db->Active() || db->IsEmpty()) return;
        EditRecord(*db);
    };
    btnEdit.OnClick = edit;
    grid.OnDblClick = edit;
    btnDel.OnClick = [this] { askDelete(); };
    btnGoto.OnClick = [this] { goTo(); };
    btnGoto.SetVisible(!setup_.goToField.empty());
    btnFilter.OnClick = [this] {
        // The answer may come after the form has gone, so the callback holds a handle and tests it
        // instead of capturing this.
        ui::FormHandle<TListScreen> handle(*this);
        ShowFilter([handle](int result, const Condition& filter) {
            auto* list = handle.get();
            if (!list) return;
            // A result other than OK opens with an empty condition, which also drops a filter set
            // earlier.
            list->OpenList(result == ui::mrOk ? filter : Condition());
            list->openedByDialog();
        });
    };
    btnFilter.SetVisible(setup_.filter);
    btnRefresh.OnClick = [this] { OpenList(); };
    btnPrint.OnClick = [this] {
        if (setup_.print) PrintList();
    };
    btnClose.OnClick = [this] { Close(); };

    PrepareForm(*this);
    OnShow = [this] {
        if (!UniMainModule().LoggedIn) {
            Close();
            return;
        }
        OpenList();
    };
    OnActivate = [this] { activated(); };
}

// Runs from OpenList while the slot is empty. The grid was bound to the name "db" in the
// constructor, so the dataset has to go into that same slot.
void TListScreen::makeDataSet() {
    db = std::make_unique<library::Tr58ADODataSet>();
    auto& ds = *db;
    // Nothing may start using the row between the test and the delete: the test runs again
    // inside the deleting transaction.
    ds.DeleteUnit = [this](library::DataSet& d, const std::function<void()>& write) {
        auto* conn = d.Connection();
        if (!conn) throw std::logic_error("The list's dataset has no connection");
        library::Tr27AdoConnection::TransactionScope scope(*conn);
        const bool used = conn->WithConnection([&](db::Connection& c) { return InUse(c, d); });
        // A refusal leaves here, before write() and Commit, so the row stays and deleted_ remains
        // false.
        if (used) ShowMessageAbort(MessageHolder("Fx").GetItem(setup_.inUseMessage));
        write();
        scope.Commit();
        // Set after Commit, so an exception from the write or from the commit does not count as a
        // delete.
        deleted_ = true;
    };
    WireDataSetEvents(*this, ds,
                      {.update = [this](library::DataSet&) { RowChanged(); }, .rights = true});
}

// The branch is read from the session at each call, so a list opened again after a change of
// branch shows the new branch's rows.
Condition TListScreen::ListCondition() const {
    Condition branch;
    if (!setup_.branchColumn.empty()) {
        branch = Condition(setup_.branchColumn + " = ?", {db::Value(UniMainModule().BranchID)});
    }
    return And(branch, filter_);
}

const std::string& TListScreen::OrderBy() const {
    return setup_.sorts.at(static_cast<std::size_t>(sortMode_)).orderBy;
}

// With branch column "Branch_id", branch 3, no filter and order clause "Cust_id", the base select
// is followed by " Where Branch_id = ?" and " Order By Cust_id", and 3 travels as a parameter.
void TListScreen::OpenList(const Condition& filter) {
    filter_ = filter;
    std::string sql;
    Condition where;
    // The text is finished before the dataset is touched, so a condition that cannot be built is
    // reported and leaves the rows on screen as they were.
    try {
        where = ListCondition();
        sql = setup_.baseSelect + where.WhereSql();
        if (!OrderBy().empty()) sql += " Order By " + OrderBy();
    } catch (const std::exception& e) {
        ShowMessageBox(Name() + ": " + e.what());
        return;
    }
    if (!db) makeDataSet();
    OpenDataSet(*this, db, ScreenKey(), sql, false, where.Params());
    RowChanged();
}

void TListScreen::SetSortMode(int mode) {
    // Tested before anything changes: with three sort modes 0 to 2 pass, while 3 throws and the
    // old mode stays in force.
    if (mode < 0 || mode >= static_cast<int>(setup_.sorts.size())) {
        throw std::out_of_range("No such sort mode");
    }
    sortMode_ = mode;
    if (setup_.tickSort) btnSort.SetMenuChecked(mode);
    OpenList();
}

void TListScreen::sortChosen() {
    SetSortMode(btnSort.Chosen());
}

// The values follow the order of the names in keyFields, as Locate needs them in Reactivate. An
// empty result means there is no row to return to.
std::vector<db::Value> TListScreen::currentKey() const {
    std::vector<db::Value> key;
    if (!db || !db->Active() || db->IsEmpty()) return key;
    for (const auto& f : splitFields(setup_.keyFields)) key.push_back(db->FieldByName(f).Value());
    return key;
}

void TListScreen::Reactivate() {
    // The key must be read before the reopen, which replaces the rows it is taken from.
    auto key = currentKey();
    OpenList(filter_);
    if (!key.empty() && db && db->Active()) db->Locate(setup_.keyFields, key);
}

void TListScreen::openedByDialog() {
    // The list hears of its activation after the dialog's answer; it is then the front form.
    const auto& shown = UniMainModule().Session().ShownForms();
    // With another form in front the flag stays false; otherwise it would swallow a later
    // activation that should reopen the list.
    skipActivation_ = !shown.empty() && shown.back() == this;
}

void TListScreen::activated() {
    // The exchange stands first so that the flag is used up by one activation, even on a list that
    // does not reopen.
    if (std::exchange(skipActivation_, false) || !setup_.reopenOnActivate) return;
    Reactivate();
}

bool TListScreen::GoToKey(std::int64_t key) {
    if (setup_.goToField.empty() || !db || !db->Active()) return false;
    return db->Locate(setup_.goToField, db::Value(key));
}

bool TListScreen::GoToKey(const std::string& key) {
    if (setup_.goToField.empty() || !db || !db->Active()) return false;
    return db->Locate(setup_.goToField, db::Value(key));
}

void TListScreen::goTo() {
    if (setup_.goToField.empty()) return;
    auto& fx = MessageHolder("Fx");
    ui::FormHandle<TListScreen> handle(*this);
    auto done = [handle](int result, TUniFormAskFor& dialog) {
        auto* list = handle.get();
        if (!list) return;
        // Nothing to reopen: the rows stay as they are shown.
        list->openedByDialog();
        // This test comes after openedByDialog because a cancelled dialog also brings the list
        // back to the front.
        if (result != ui::mrOk) return;
        // A missing number is looked up as 0, which normally ends in the not-found message.
        const bool found = list->setup_.goToText ? list->GoToKey(dialog.F1.Text())
                                                 : list->GoToKey(dialog.AnswerNumber().value_or(0));
        if (!found) {
            library::ShowError(list->MessageHolder("Fx").GetItem(list->setup_.goToNotFoundMessage),
                               &list->grid);
        }
    };
    const std::string caption = fx.GetItem(setup_.goToCaptionMessage);
    const std::string prompt = fx.GetItem(setup_.goToPromptMessage);
    if (setup_.goToText) {
        AskForString(std::move(done), caption, prompt, "");
    } else {
        AskForInteger(std::move(done), caption, prompt, 0, -2147483647.0, 2147483647.0);
    }
}

void TListScreen::askDelete() {
    ui::FormHandle<TListScreen> handle(*this);
    // Cleared first, so that an earlier delete is not taken for the outcome of this one.
    deleted_ = false;
    DeleteAsked(*this, "db", true);
    // Refusals abort above; the form may have gone while the question waited.
    if (auto* list = handle.get(); list && list->deleted_ && list->setup_.reopenAfterDelete) {
        list->OpenList();
    }
}

void TListScreen::ShowFilter(std::function<void(int, const Condition&)>) {}
void TListScreen::PrintList() {}

}  // namespace velmora::core
