/*
 * Supplies a small list screen with its filter dialog and a stub editor, all built on the shared
 * list and filter classes. A setup record describes the list, while the overridden methods say
 * what adding, editing, filtering and the in-use test do. The filter dialog turns its criteria
 * into a condition, which goes back to the list through a callback. The screen also records what
 * was opened and how often use was tested.
 */
#include "support/list_forms.h"

#include "core/Criteria.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::test {

using core::BiText;

// Creates the tables empty, so the caller has to insert the rows. Row numbers are unique only
// within a branch, hence the two-column key.
void CreateListDemoTables(db::Connection& conn) {
    conn.execute(
        "CREATE TABLE List_Rows (Branch_id INTEGER NOT NULL, Row_id INTEGER NOT NULL, "
        "Name VARCHAR(60), Phone VARCHAR(20), Kind_id INTEGER, Row_date INTEGER, "
        "PRIMARY KEY (Branch_id, Row_id))");
    conn.execute("CREATE TABLE List_Uses (Branch_id INTEGER NOT NULL, Row_id INTEGER NOT NULL)");
    conn.execute(
        "CREATE TABLE List_Kinds (Item_id INTEGER NOT NULL PRIMARY KEY, Name_a VARCHAR(30), "
        "Name_e VARCHAR(30))");
}

namespace {

// Both key fields are named because Row_id alone can repeat across branches. The name sort ends
// with Row_id so that rows with equal names keep a fixed order.
core::ListScreenSetup demoSetup() {
    return {
        .formName = "ListDemo",
        .captionA = "قائمة التجربة",
        .captionE = "Demo list",
        .baseSelect = "Select Branch_id, Row_id, Name, Phone From List_Rows",
        .branchColumn = "Branch_id",
        .sorts = {{"الرقم", "Number", "Row_id"}, {"الاسم", "Name", "SortText(Name), Row_id"}},
        .keyFields = "Branch_id;Row_id",
        .goToField = "Row_id",
        .columns = {{.field = "Row_id", .caption = "#", .width = 6},
                    {.field = "Name", .caption = BiText("الاسم", "Name")},
                    {.field = "Phone", .caption = BiText("الهاتف", "Phone")}},
        .tickSort = true,
        .messages = {{1, "السجل مستخدم", "The row is in use."},
                     {2, "تحديد", "Go to"},
                     {3, "الرقم", "Number"},
                     {4, "الرقم غير موجود", "No such number."}},
    };
}

}  // namespace

TListDemo::TListDemo() : core::TListScreen(demoSetup()) {}

void TListDemo::AddRecord() {
    // 0 marks an added record; EditRecord stores the row's own number instead.
    Opened.push_back(0);
    core::OpenModal<TListDemoEditor>({.ScreenKey = kScreenKey}, {});
}

void TListDemo::EditRecord(library::DataSet& row) {
    // The number is noted before the editor opens, so the log does not depend on how the editor
    // ends.
    Opened.push_back(row.FieldByName("Row_id").AsInteger());
    core::OpenModal<TListDemoEditor>({.ScreenKey = kScreenKey}, {});
}

// The callback is moved into the dialog's handler because the answer may come after this method
// has returned. The filter text is passed on with any result, so the receiver must look at the
// result first.
void TListDemo::ShowFilter(std::function<void(int, const core::Condition&)> done) {
    core::ShowFilterDialog<TListDemoFilter>(
        [done = std::move(done)](TListDemoFilter& f, int result) { done(result, f.FilterText); });
}

bool TListDemo::InUse(db::Connection& conn, library::DataSet& row) {
    // Counts each call, whether or not the row turns out to be in use.
    ++InUseTests;
    // Both key parts are compared, so a use of row 5 in one branch does not hold row 5 in another.
    return conn.query("SELECT COUNT(*) FROM List_Uses WHERE Branch_id = ? AND Row_id = ?",
                      {row.FieldByName("Branch_id").Value(), row.FieldByName("Row_id").Value()})
               .scalar()
               .asInt() > 0;
}

TListDemoFilter::TListDemoFilter()
    : core::TFilterDialog("ListDemoFilter", "فلتر التجربة", "Demo filter",
                          {{1, "لا أرقام", "No numbers."},
                           {2, "لا اسم", "No name."},
                           {3, "لا هاتف", "No phone."},
                           {4, "لا نوع", "No kind."},
                           {5, "لا نوع ولا هاتف", "No kind and no phone."},
                           {6, "الكل", "All"},
                           {7, "لا تواريخ", "No dates."}}) {
    // Limits the filter to the current branch, whichever criteria are ticked. The branch number is
    // taken once, when the dialog is built.
    SetBaseCondition(
        core::Condition("List_Rows.Branch_id = ?", {db::Value(core::UniMainModule().BranchID)}));
    // The criterion with two inputs copies this into its lambda, since the local is gone when the
    // constructor ends.
    const core::FilterComboList kinds{
        "Select Item_id, Name_a, Name_e From List_Kinds Order By Item_id", "Item_id", "Name_a",
        "Name_e"};
    AddNumberList("C1", "الرقم", "Number", "List_Rows.Row_id", kNoNumbers);
    AddStartsWith("C2", "الاسم", "Name", "List_Rows.Name", kNoName);
    AddContains("C3", "الهاتف", "Phone", "List_Rows.Phone", kNoPhone);
    AddCombo("C4", "النوع", "Kind", "List_Rows.Kind_id", kinds, true, kNoKind);
    // A criterion with two inputs of its own. The inputs step stores pointers to both controls, so
    // it must run before the empty and build steps, which read them. It counts as empty only when
    // no kind is chosen and no prefix is typed; one of the two is enough.
    AddCriterion(
        {.tick = "C5",
         .captionA = "النوع والهاتف",
         .captionE = "Kind and phone",
         .message = kNoKindOrPhone,
         .inputs =
             [this, kinds](ui::Panel& p) {
                 KindOnly = &p.Add<ui::ComboBox>("xKindOnly");
                 PhonePrefix = &p.Add<ui::Edit>("xPhonePrefix");
                 FillCombo(*KindOnly, kinds, false);
             },
         .empty = [this] { return KindOnly->ItemIndex() < 0 && PhonePrefix->Text().empty(); },
         .build = [this]() -> std::optional<core::Condition> {
             // Without a chosen kind, c keeps no test on the kind and only the phone prefix
             // counts. With kind 2 and prefix "05", a row must have Kind_id 2 and a phone that
             // starts with 05.
             core::Condition c;
             if (auto key = ComboKey(*KindOnly)) {
                 c = core::Condition("List_Rows.Kind_id = ?", {*key});
             }
             return core::And(c, core::TextStartsWith("List_Rows.Phone", PhonePrefix->Text()));
         }});
    // Each end of the range has a Gregorian and a Hijri button. The dialog receives the addresses
    // of four members, which live as long as the form does.
    AddDateRange({.tick = "C6",
                  .captionA = "التاريخ",
                  .captionE = "Date",
                  .column = "List_Rows.Row_date",
                  .message = kNoDates,
                  .from = {"btnFrom",
                           BiText("من", "From"),
                           BiText("من (هجري)", "From (Hijri)"),
                           {},
                           &FromDate,
                           &FromDateH},
                  .to = {"btnTo", BiText("ميلادي", "Gregorian"), BiText("هجري", "Hijri"),
                         BiText("إلى", "To"), &ToDate, &ToDateH}});
    // Comes last, when all the criteria and their controls have been added.
    core::PrepareForm(*this);
}

TListDemoEditor::TListDemoEditor() : core::ScreenForm("ListDemoEditor") {
    SetCaption("Editor");
    // The stub edits nothing: its one button ends the dialog with mrOk, so the list gets the
    // result of an accepted edit.
    Add<ui::Button>("btnClose", "Close").OnClick = [this] { SetModalResult(ui::mrOk); };
}

TListDemo* ShowListDemo() {
    return core::OpenList<TListDemo>(
        {.ScreenKey = TListDemo::kScreenKey, .Branch = core::OpenerCheck::Message});
}

}  // namespace velmora::test
