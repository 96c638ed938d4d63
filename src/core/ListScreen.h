#pragma once

// The list screen every list of the system is built on (customers, drivers, vehicles,
// contracts, transactions, car movements ...): a read-only grid of the rows of one query,
// limited to the session's current branch where the list works within one, and the buttons
// Add, Edit, Delete, Go to, Filter, Sort, Refresh, Print and Close.
//
// - The query is the base select + " Where " + the branch condition and the filter + the
//   order clause of the sort mode. The filter is a Condition (SQL text from code with its
//   values bound), never a value pasted into the text; order clauses come from the screen's
//   fixed list of sort modes.
// - Sort mode and filter belong to the list instance; a new instance starts with mode 0 and
//   no filter. Choosing a sort mode, Refresh, and a cancelled filter reopen without filter.
// - Each time the list becomes the active form again (an editor opened from it closed, or it
//   was brought to the front) it reopens the same query and goes back to the row it was on
//   (by KeyFields).
// - Add and Edit check their rights on the screen key, then run the screen's AddRecord or
//   EditRecord. Delete checks the right Delete, asks "This record will be deleted" and
//   whether the user is sure, and deletes the row that was current when it asked; the test
//   whether the row is in use runs again inside the deleting transaction, so nothing can
//   start using the row between the test and the delete.
// - Go to asks for a whole number (or, for a text key such as a plate, a text matched
//   exactly as typed) and goes to the row whose GoToField holds it, among the rows shown.
// - The list's own dialogs (filter, go to) reopen or move the list themselves when they
//   close; the activation that follows does not reopen it once more.
// The grid is a DbGrid: the browser receives windows of the rows as it scrolls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Condition.h"
#include "core/DbGrid.h"
#include "core/ScreenForm.h"
#include "library/R58_Classes.h"

namespace velmora::core {

// One entry of the sort menu: its caption and its order clause (from code, e.g.
// "SortText(Cust_name), Cust_id"; empty: the query's own order).
struct ListSortMode {
    std::string captionA;
    std::string captionE;
    std::string orderBy;
};

// What a list tells the pattern about itself.
struct ListScreenSetup {
    std::string formName;  // "CustList"
    std::string captionA;
    std::string captionE;
    std::string
        baseSelect;  // "Select Branch_id, Cust_id, Cust_name, Phone, Is_active From Customers"
    // The column limited to the session's current branch ("Branch_id", or qualified);
    // empty: the list is not limited to a branch.
    std::string branchColumn;
    std::vector<ListSortMode> sorts;  // mode 0 first; at least one
    std::string keyFields;            // "Branch_id;Cust_id": the row found again after a reopen
    std::string goToField;            // "Cust_id"; empty: the list has no Go to
    bool goToText = false;            // the go-to key is a text (a plate), not a number
    std::vector<DbGridColumn> columns;
    bool filter = true;     // whether the list has a filter dialog (ShowFilter)
    bool tickSort = false;  // whether the sort menu ticks the mode in force
    // Whether the list reopens each time it becomes the active form again; without it
    // only its own buttons reopen it.
    bool reopenOnActivate = true;
    // The screen's message table ("Fx") and the numbers the pattern shows from it.
    std::vector<library::MsgHolderItemRec> messages;
    int inUseMessage = 1;  // a delete refused because the row is in use
    int goToCaptionMessage = 2;
    int goToPromptMessage = 3;
    int goToNotFoundMessage = 4;
    bool print = false;  // whether Print does something (PrintList)
    // Whether a delete reopens the list without filter (the rows read afresh); without it
    // the deleted row only leaves the rows shown.
    bool reopenAfterDelete = false;
};

class TListScreen : public ScreenForm {
  public:
    // (Re)opens with the filter (none: every row the branch condition lets through)
    // in the instance's sort mode. A failure to open is told as OpenDataSet tells it.
    void OpenList(const Condition& filter = {});
    const Condition& Filter() const { return filter_; }
    // The condition in force: the branch condition and the filter.
    Condition ListCondition() const;
    // The order clause of the sort mode in force.
    const std::string& OrderBy() const;

    int SortMode() const { return sortMode_; }
    // Sets the mode and reopens without filter.
    void SetSortMode(int mode);
    // Reopens the same query and goes back to the row it was on, when it is still there.
    void Reactivate();
    // Goes to the row whose GoToField holds key; false (and nothing moves) when none.
    bool GoToKey(std::int64_t key);
    // The same for a text key, matched exactly (case and blanks count).
    bool GoToKey(const std::string& key);

    const ListScreenSetup& Setup() const { return setup_; }

    DataSetSlot& db;
    DbGrid& grid;
    ui::Button& btnAdd;
    ui::Button& btnEdit;
    ui::Button& btnDel;
    ui::Button& btnGoto;
    ui::Button& btnFilter;
    ui::MenuButton& btnSort;
    ui::Button& btnRefresh;
    ui::Button& btnPrint;
    ui::Button& btnClose;

  protected:
    // Builds the form; the list opens without filter when it is first shown.
    explicit TListScreen(ListScreenSetup setup);

    // Add and Edit (button or double click), after their rights were checked: open the
    // screen's editor (modally; the list reopens when it becomes active again).
    virtual void AddRecord() = 0;
    virtual void EditRecord(library::DataSet& row) = 0;
    // Filter: opens the screen's filter dialog; done(1, condition) reopens with it,
    // done(2, {}) without filter. Only called when Setup().filter.
    virtual void ShowFilter(std::function<void(int modalResult, const Condition&)> done);
    // Whether the current row is still referenced. Runs inside the deleting transaction on
    // its connection; a failed read throws (the delete is then refused, never let through).
    virtual bool InUse(db::Connection& conn, library::DataSet& row) = 0;
    // Print (only when Setup().print).
    virtual void PrintList();
    // After the list opened or moved to another row.
    virtual void RowChanged() {}

  private:
    void makeDataSet();
    void askDelete();
    void goTo();
    void sortChosen();
    void activated();
    // A dialog of the list closed and its answer reopened the list: the activation that
    // follows has nothing left to do.
    void openedByDialog();
    std::vector<db::Value> currentKey() const;

    ListScreenSetup setup_;
    Condition filter_;
    int sortMode_ = 0;
    bool skipActivation_ = false;
    bool deleted_ = false;  // the last delete asked about went through
};

}  // namespace velmora::core
