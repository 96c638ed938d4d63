/*
 * Lets the user pick one customer in a modal form and hands the choice to a callback.
 * SelectActiveCustomer() shows the session's form, whose OnShow reads the branch's active
 * customers through OpenData(). Find turns the inputs into a CustomerFilter that is run over the
 * rows already read, without a new query. Choose() copies the current row into the Selected fields
 * and closes with 1, while Close ends with 2; the callback then reads the fields from the form.
 */
#include "masterdata/SelectCustomer.h"

#include <algorithm>
#include <memory>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "masterdata/PickerCombos.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

using core::BiText;

namespace {

constexpr const char* kDataSetName = "Select_Customer";

// The left join keeps customers whose identity type is blank or no longer listed; their type
// column is just empty. The single parameter is the branch number.
constexpr const char* kCustomerSql =
    "SELECT c.Cust_id, c.Cust_name, c.ID_type, c.ID_number, IDT.Name_a, IDT.Name_e, "
    "c.License_date, c.License_Exp_date, c.License_id, c.MaxDisc_Ratio, c.Age "
    "FROM Customers c LEFT JOIN LIdType IDT ON c.ID_type = IDT.Item_id "
    "WHERE c.Is_active = 1 AND c.Branch_id = ? "
    "ORDER BY c.Cust_id";

// Digits only, not all of them zeros: a whole number above zero of any length (identity
// numbers run past 32 bits).
bool wholeAboveZero(const std::string& text) {
    // Works on the characters and converts nothing, so a long number cannot overflow. "0012"
    // passes; "000", "12a" and an empty text do not.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0') != std::string::npos;
}

// Starts with the first piece, and holds each further one after the one before it.
bool matchesPieces(const std::string& text, const std::string& pattern) {
    // Take the pattern "ah*ali" on "ahmad ali": "ah" fits at 0, the search goes on from 2, "ali"
    // is found at 6, and the row matches. Without a star the whole pattern is the first piece, a
    // plain prefix test. A leading star makes the first piece empty, which fits every text.
    std::size_t star = pattern.find('*');
    const std::string first = pattern.substr(0, star);
    if (text.compare(0, first.size(), first) != 0) return false;
    std::size_t at = first.size();
    while (star != std::string::npos) {
        const std::size_t from = star + 1;
        star = pattern.find('*', from);
        // With no further star the length is npos, which takes the rest of the pattern. A star at
        // the end gives an empty piece, which is found at once.
        const std::string piece =
            pattern.substr(from, star == std::string::npos ? star : star - from);
        // Taking the earliest place for each piece is enough, because it leaves the most text for
        // the later ones and the last piece need not end the text.
        at = text.find(piece, at);
        if (at == std::string::npos) return false;
        at += piece.size();
    }
    return true;
}

// Reads the filtered columns of each row while looking the fields up by name only when the
// dataset's generation changes, since a filter pass calls it row after row. The kept pointers
// belong to the dataset and must not be used across a generation change.
class CustomerRowReader {
  public:
    CustomerFilterRow Read(const library::DataSet& ds) {
        if (ds.Generation() != generation_) {
            generation_ = ds.Generation();
            name_ = ds.FindField("Cust_name");
            idType_ = ds.FindField("ID_type");
            idNumber_ = ds.FindField("ID_number");
        }
        CustomerFilterRow row;
        if (name_) row.name = name_->AsString();
        // A null type stays an empty optional, so it cannot be mistaken for type 0.
        if (idType_ && !idType_->IsNull()) row.idType = idType_->AsInteger();
        if (idNumber_) row.idNumber = idNumber_->AsString();
        return row;
    }

  private:
    // The largest possible value serves as "nothing looked up yet", which makes the first Read()
    // fetch the fields.
    std::uint64_t generation_ = ~std::uint64_t{0};
    library::TField* name_ = nullptr;
    library::TField* idType_ = nullptr;
    library::TField* idNumber_ = nullptr;
};

}  // namespace

// The conditions are joined by AND, and one that is left blank is skipped. Both names are folded
// before comparing, so the pattern and the text follow the same letter rules.
bool CustomerFilter::Matches(const CustomerFilterRow& row) const {
    if (!text::Trim(name).empty() &&
        !matchesPieces(core::FoldText(row.name), core::FoldText(name))) {
        return false;
    }
    // A customer without a type differs from any chosen one and is filtered out.
    if (idType && row.idType != idType) return false;
    const std::string number = text::TrimCopy(idNumber);
    // An unusable number, such as "12a", lets every row through at this step. A usable one is
    // compared as text, so "0012" does not find "12".
    return !wholeAboveZero(number) || text::Trim(row.idNumber) == number;
}

// Initialisers run in the order the header declares the members, and some create the panel that
// later ones look up: edtCust_name makes "pnlFilter", btnFind makes "pnlFind" and btnSelect makes
// "pnlButtons". Reordering those members would make Find() run before its panel exists.
TCustSelecTUniForm::TCustSelecTUniForm()
    : core::ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      edtCust_name(core::Labelled(Add<ui::Panel>("pnlFilter", ui::Layout::Grid), "Cust_name",
                                  "اسم العميل", "Customer name")
                       .Add<ui::Edit>("edtCust_name")),
      xID_Type(core::Labelled(*Find<ui::Panel>("pnlFilter"), "ID_Type", "نوع الهوية", "ID type")
                   .Add<ui::ComboBox>("xID_Type")),
      edtID_number(
          core::Labelled(*Find<ui::Panel>("pnlFilter"), "ID_number", "رقم الهوية", "ID number")
              .Add<ui::Edit>("edtID_number")),
      btnFind(Add<ui::Panel>("pnlFind", ui::Layout::Toolbar)
                  .Add<ui::Button>("btnFind", BiText("بحث", "Find"))),
      btnEmpty(Find<ui::Panel>("pnlFind")->Add<ui::Button>("btnEmpty", BiText("مسح", "Clear"))),
      dbgCustomers(Add<core::DbGrid>("dbgCustomers", "db1")),
      btnSelect(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                    .Add<ui::Button>("btnSelect", BiText("اختيار", "Select"))),
      btnExit(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnExit", BiText("إغلاق", "Close"))) {
    SetCaption(BiText("اختيار عميل", "Select customer"));
    SetSize("lg");

    edtCust_name.SetMaxLength(50);
    edtID_number.SetMaxLength(30);
    btnFind.OnClick = [this] { ApplyFilter(); };
    // Blanking the inputs does not touch the grid by itself; ApplyFilter() has to run again to
    // replace the old filter.
    btnEmpty.OnClick = [this] {
        edtCust_name.SetText({});
        xID_Type.SetItemIndex(0);
        edtID_number.SetText({});
        ApplyFilter();
    };

    // The grid's dates are worked out while the browser scrolls, outside the session's
    // handlers: the language is taken now.
    const bool rtl = core::SessionRtl();
    // Builds the calculation for one date column. The two "datestr" columns are not in the query;
    // their text is worked out from the whole-number date fields. The field name is kept as a
    // pointer, so it must be a literal or something else that outlives the grid.
    auto date = [rtl](const char* field) {
        return [rtl, field](const library::DataSet& ds) {
            return core::IntDateToDisplayStr(
                static_cast<std::int32_t>(ds.FieldByName(field).AsInteger()), rtl);
        };
    };
    dbgCustomers.SetReadOnly(true);
    dbgCustomers.SetGrow(1);
    dbgCustomers.SetDbColumns(
        {{.field = "Cust_name", .caption = BiText("اسم العميل", "Customer name"), .width = 24},
         {.field = "Name_a", .caption = BiText("نوع الهوية", "ID type"), .width = 14},
         {.field = "ID_number", .caption = BiText("رقم الهوية", "ID number"), .width = 14},
         {.field = "License_datestr",
          .caption = BiText("تاريخ الرخصة", "Lic Date"),
          .width = 11,
          .calc = date("License_date")},
         {.field = "License_Exp_datestr",
          .caption = BiText("تاريخ انتهاء الرخصة", "Lic Exp Date"),
          .width = 11,
          .calc = date("License_Exp_date")}});
    dbgCustomers.OnDblClick = [this] { Choose(); };

    btnSelect.SetDefault(true);
    btnSelect.OnClick = [this] { Choose(); };
    // Only the number is reset here. The name, ratio and age keep what they held, so a caller
    // should read them only when the result is 1.
    btnExit.OnClick = [this] {
        SelectedCustID = 0;
        SetModalResult(2);
    };

    core::PrepareForm(*this);
    // The user is checked before any reading, and the return after Close() keeps the customer
    // query from running without one.
    OnShow = [this] {
        if (!core::SessionHasUser()) {
            Close();
            return;
        }
        OpenData();
    };
}

void TCustSelecTUniForm::OpenData() {
    // The branch is taken at each opening, so the list follows a change of branch the next time
    // the picker is shown.
    core::OpenDataSet(*this, db1, kDataSetName, kCustomerSql, true,
                      {db::Value(static_cast<long long>(core::UniMainModule().BranchID))});
    FillPickerCombo(xID_Type, "SELECT Item_id, Name_e, Name_a FROM LIdType ORDER BY Item_id",
                    "Item_id", "Name_a", "Name_e");
    // Comes last because the Select button depends on whether the query brought any rows.
    updateButtons();
}

CustomerFilter TCustSelecTUniForm::Inputs() const {
    return {.name = edtCust_name.Text(),
            .idType = PickerComboKey(xID_Type),
            .idNumber = edtID_number.Text()};
}

// The filter holds a copy of the inputs, so later typing has no effect until Find is pressed
// again. The reader sits behind a shared pointer so that copies of the lambda share one field
// cache, and so that Read() can change it from a lambda that is itself const.
void TCustSelecTUniForm::ApplyFilter() {
    if (!db1 || !db1->Active()) return;
    db1->SetFilter([filter = Inputs(), reader = std::make_shared<CustomerRowReader>()](
                       library::DataSet& ds) { return filter.Matches(reader->Read(ds)); });
    db1->SetFiltered(true);
    // The filter may have left no row to choose, or brought rows back, so the button is decided
    // again.
    updateButtons();
}

void TCustSelecTUniForm::updateButtons() {
    btnSelect.SetEnabled(db1 && db1->Active() && !db1->IsEmpty());
}

void TCustSelecTUniForm::Choose() {
    // A double click on an empty grid, or a Select that got past its disabled button.
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    const auto& ds = *db1;
    // The values are copied out, so the caller does not depend on the dataset or its current row.
    // The modal result is set last, when all four are ready for the callback.
    SelectedCustID = ds.FieldByName("Cust_id").AsInteger();
    SelectedCustName = ds.FieldByName("Cust_name").AsString();
    SelectedMaxDisc_Ratio = static_cast<std::int32_t>(ds.FieldByName("MaxDisc_Ratio").AsInteger());
    SelectedAge = static_cast<std::int32_t>(ds.FieldByName("Age").AsInteger());
    SetModalResult(1);
}

void SelectActiveCustomer(std::function<void(TCustSelecTUniForm&, int)> done) {
    auto& form = core::SessionForm<TCustSelecTUniForm>();
    // The session has one picker, so a request made while it is showing is dropped and its
    // callback is never called.
    if (form.Showing()) return;
    ui::FormHandle<TCustSelecTUniForm> handle(form);
    // The form can be gone by the time the dialog ends, and the caller may pass an empty function;
    // in either case nothing is called.
    form.ShowModal([handle, done = std::move(done)](int result) {
        if (auto* f = handle.get(); f && done) done(*f, result);
    });
}

}  // namespace velmora::masterdata
