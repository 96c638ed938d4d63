/*
 * Runs a caller's query in a dialog for picking one row and hands the chosen key and name to a
 * callback. GeneralSearch and GeneralSearchEx reuse one dialog per session: they load the query
 * into it, then open() runs the query and shows the form only if that works. Typing runs the query
 * again with a condition on the name column. The callback is called before the rows are dropped,
 * so it can still read the data set.
 */
#include "core/GeneralSearch.h"
#include "core/ScreenFrame.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// The exception's own class name, without its namespaces.
std::string className(const std::exception& e) {
    // __cxa_demangle returns a malloc'ed string that must be freed, or sets a non-zero status on
    // failure; then the raw type name is used.
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    auto p = name.rfind("::");
    return p == std::string::npos ? name : name.substr(p + 2);
}

// The caller's query as a sub-query: without the statement's closing ";".
std::string bareQuery(std::string sql) {
    // A ";" inside the brackets of a sub-query would be a syntax error. "Select 1 ; " loses its
    // last three characters.
    while (!sql.empty() &&
           (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back())))) {
        sql.pop_back();
    }
    return sql;
}

TGeneralSearch& sessionDialog() {
    auto& m = UniMainModule();
    if (auto* f = m.Session().FindForm<TGeneralSearch>()) return *f;
    return m.Session().CreateForm<TGeneralSearch>(m.RTL);
}

void open(TGeneralSearch& dialog, GeneralSearchDone done) {
    ui::FormHandle<TGeneralSearch> handle(dialog);
    // Serves both ways out: called below when nothing is shown, or by the form when it closes. The
    // handle gives null if the dialog is gone by then.
    auto finish = [handle, done = std::move(done)](int result) {
        auto* d = handle.get();
        if (!d) return;
        if (done) done(result, *d);
        // The rows are read again at the next opening (unless the callback opened it anew);
        // the results stay.
        if (d->Showing()) return;
        if (auto* ds = d->DataSet()) ds->Close();
        d->GValueList.SetRows({});
    };
    if (!SessionHasUser() || !dialog.OpenQuery({})) {
        finish(ui::mrCancel);
        return;
    }
    dialog.edSearch.SetText({});
    dialog.ShowModal(std::move(finish));
}

void prepare(TGeneralSearch& dialog, const std::string& query, const std::string& keyField,
             const std::string& nameField, db::Params params = {}) {
    // Column names go into the SQL of a search: only plain names are taken.
    if (!text::IsPlainIdentifier(keyField) || !text::IsPlainIdentifier(nameField)) {
        throw std::invalid_argument("The look-up's key and name are column names");
    }
    // Set only after both names pass, so a refused call leaves the previous look-up in place.
    dialog.Query = query;
    dialog.QueryParams = std::move(params);
    dialog.KeyField = keyField;
    dialog.NameField = nameField;
}

}  // namespace

std::string SearchCondition(const std::string& column) {
    // The same rule as every other text search of the system.
    return "FoldText(CAST(" + column + " AS TEXT)) LIKE ? ESCAPE '!'";
}

std::string SearchPattern(const std::string& typed) {
    std::string text = FoldedLikeText(typed);
    // Blank text gives no pattern instead of "%%", which lets OpenQuery run the query unwrapped.
    // "50%" becomes "%50!%%": the typed sign is escaped, the outer ones match anything.
    return text.empty() ? std::string() : "%" + text + "%";
}

TGeneralSearch::TGeneralSearch(bool rtl)
    : ui::Form("GeneralSearch"),
      edSearch(Add<ui::Panel>("pnlSearch", ui::Layout::Row).Add<ui::Edit>("edSearch")),
      GValueList(Add<ui::Grid>("GValueList")) {
    // Kept for the next use: the results stay until OK replaces them.
    SetFreeOnClose(false);
    SetCaption(rtl ? "شاشة البحث" : "General search");
    SetSize("lg");
    edSearch.SetGrow(1);
    edSearch.SetPlaceholder(rtl ? "بحث" : "Search");
    edSearch.OnChange = [this] { OpenQuery(edSearch.Text()); };
    auto& find = FindComponent("pnlSearch")->Add<ui::Button>("btnFind", rtl ? "بحث" : "Find");
    find.OnClick = [this] { OpenQuery(edSearch.Text()); };
    GValueList.OnDblClick = [this] { choose(); };

    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    auto& ok = bar.Add<ui::Button>("btnOK", rtl ? "موافق" : "OK");
    ok.SetDefault(true);
    // Goes through choose() so that OK on an empty list leaves the dialog open.
    ok.OnClick = [this] { choose(); };
    bar.Add<ui::Button>("btnCancel", rtl ? "إهمال" : "Cancel").OnClick = [this] {
        SetModalResult(ui::mrCancel);
    };
}

TGeneralSearch::~TGeneralSearch() = default;

bool TGeneralSearch::OpenQuery(const std::string& search) {
    std::string pattern = SearchPattern(search);
    // A new data set replaces db_ only once it has opened, so a failed search leaves the earlier
    // rows and grid as they were.
    auto ds = std::make_unique<library::Tr58ADODataSet>(&UniMainModule().Conn);
    ds->Name = "GeneralSearch";
    ds->OwnerName = Name();
    ds->OwnerRightToLeft = UniMainModule().RTL;
    ds->ReadOnly = true;
    ds->AllowAdd = ds->AllowEdit = ds->AllowDel = false;
    ds->Parameters = QueryParams;
    if (pattern.empty()) {
        ds->CommandText = Query;
    } else {
        // The caller's query is wrapped, not edited, so it may have a WHERE of its own. The name
        // column must be among its selected columns to be found through GS.
        ds->CommandText = "SELECT * FROM (" + bareQuery(Query) + ") GS WHERE " +
                          SearchCondition("GS." + NameField);
        // Values are bound by position: the search's "?" comes last in the text, so its value goes
        // last.
        ds->Parameters.push_back(db::Value(pattern));
    }
    try {
        ds->Open();
    } catch (const db::DbError& e) {
        LogOpenFailure("GeneralSearch", e.what(), ds->CommandText);
        TellOpenFailed();
        return false;
    } catch (const std::exception& e) {
        ShowMessageBox(className(e) + ": " + e.what());
        return false;
    }
    db_ = std::move(ds);
    fillGrid();
    return true;
}

void TGeneralSearch::fillGrid() {
    std::vector<ui::Grid::Column> columns;
    for (int i = 0; i < db_->FieldCount(); ++i) {
        // Titles go by position, whatever the key and name columns are: the first two columns take
        // Title1 and Title2, even when empty, and the rest their field names.
        const std::string& name = db_->Fields(i).FieldName();
        // Every column an equal share of the width.
        columns.push_back({name, i == 0 ? Title1 : i == 1 ? Title2 : name, 0});
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(db_->RecordCount()));
    for (int r = 0; r < db_->RecordCount(); ++r) {
        std::vector<std::string> row;
        for (int i = 0; i < db_->FieldCount(); ++i) {
            const auto& f = db_->Fields(i);
            row.push_back(f.FormatText(db_->ValueAt(r, f)));
        }
        rows.push_back(std::move(row));
    }
    GValueList.SetColumns(std::move(columns));
    GValueList.SetRows(std::move(rows));
    GValueList.SetSelectedRow(db_->RecordCount() > 0 ? 0 : -1);
}

void TGeneralSearch::choose() {
    int row = GValueList.SelectedRow();
    // Nothing to choose in an empty list.
    if (!db_ || row < 0 || row >= db_->RecordCount()) return;
    // Grid rows count from 0 and records from 1, so row 0 is record 1.
    db_->SetRecNo(row + 1);
    const auto& key = db_->FieldByName(KeyField);
    const auto& name = db_->FieldByName(NameField);
    SelectedKey = key.IsNull() ? 0 : static_cast<std::int32_t>(key.AsInteger());
    SelectedName = name.IsNull() ? std::string() : name.AsString();
    SetModalResult(ui::mrOk);
}

void GeneralSearch(GeneralSearchDone done, const std::string& query, const std::string& keyField,
                   const std::string& nameField, std::int32_t currentKey,
                   const std::string& currentName, db::Params params) {
    auto& dialog = sessionDialog();
    prepare(dialog, query, keyField, nameField, std::move(params));
    // Set before open(), which may call done at once with Cancel; the caller then gets its current
    // key and name back.
    dialog.SelectedKey = currentKey;
    dialog.SelectedName = currentName;
    dialog.Title1.clear();
    dialog.Title2.clear();
    open(dialog, std::move(done));
}

void GeneralSearchEx(GeneralSearchDone done, const std::string& query, const std::string& keyField,
                     const std::string& nameField, const std::string& title1,
                     const std::string& title2) {
    auto& dialog = sessionDialog();
    // No parameters are passed, so those of the previous look-up are cleared.
    prepare(dialog, query, keyField, nameField);
    dialog.Title1 = title1;
    dialog.Title2 = title2;
    open(dialog, std::move(done));
}

}  // namespace velmora::core
