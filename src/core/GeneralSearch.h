#pragma once

// The look-up dialog: lists the rows of a query the caller supplies and returns the chosen
// row's key and name. What the user types to narrow the list is matched against the name
// column as a bound parameter; it never becomes part of the SQL.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "library/R58_Ado.h"
#include "platform/ui/form.h"

namespace velmora::core {

class TGeneralSearch : public ui::Form {
  public:
    explicit TGeneralSearch(bool rightToLeft);
    ~TGeneralSearch() override;

    // The look-up as opened: the caller's query and two of its columns.
    std::string Query;
    db::Params QueryParams;  // bound to the query's "?"
    std::string KeyField;
    std::string NameField;
    // Titles of the first two grid columns.
    std::string Title1;
    std::string Title2;

    // ---- what the caller's callback reads; OK replaces them, Cancel leaves them ----
    std::int32_t SelectedKey = 0;
    std::string SelectedName;

    ui::Edit& edSearch;
    ui::Grid& GValueList;
    // The rows shown; none when the query could not be opened.
    library::Tr58ADODataSet* DataSet() const { return db_.get(); }

    // Runs the query, narrowed to the rows whose name holds the text when it is not blank;
    // false when it failed (the user has been told).
    bool OpenQuery(const std::string& search);

  private:
    void fillGrid();
    void choose();

    std::unique_ptr<library::Tr58ADODataSet> db_;
};

// Receives the modal result (1 OK, 2 Cancel) and the closed dialog, to read its results.
using GeneralSearchDone = std::function<void(int modalResult, TGeneralSearch& dialog)>;

// Open the session's look-up dialog on the query and return at once. GeneralSearch starts
// the results at the caller's current key and name and leaves the column titles empty;
// GeneralSearchEx keeps the results of the previous use and sets the titles. Without a
// logged-in user, or when the query cannot be opened, the dialog does not open and done
// receives Cancel.
void GeneralSearch(GeneralSearchDone done, const std::string& query, const std::string& keyField,
                   const std::string& nameField, std::int32_t currentKey,
                   const std::string& currentName, db::Params params = {});
void GeneralSearchEx(GeneralSearchDone done, const std::string& query, const std::string& keyField,
                     const std::string& nameField, const std::string& title1,
                     const std::string& title2);

// The search of a text column as the system does it: the condition that the column
// (an SQL expression from code) holds the typed text, both in their normalised Arabic
// spelling and compared ignoring case, with one "?" for SearchPattern of the typed text.
std::string SearchCondition(const std::string& columnExpression);
// The bound value for SearchCondition: the typed text normalised, its wildcards escaped so
// that "%", "_" and "!" are found as themselves; empty when the text is blank.
std::string SearchPattern(const std::string& typed);

}  // namespace velmora::core
