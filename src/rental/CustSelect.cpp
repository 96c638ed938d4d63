/*
 * Offers the customers of one branch whose debits and credits differ in the wanted direction, and
 * passes the chosen number to a callback. SelectCustomerByBalance sets branch and mode before
 * showing the form, since the show handler queries with them at once. There are no search edits,
 * so the list is read once per showing. Choose and Cancel both set SelectedCustomer before the
 * modal result that ends the dialog.
 */
#include "rental/CustSelect.h"

#include <stdexcept>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"

namespace velmora::rental {

using core::BiText;

namespace {

constexpr const char* kDataSetName = "Cust_Select";

constexpr const char* kCustomerSql = "SELECT Cust_id, Cust_name, Debits, Credits FROM Customers";
// Cust_id gives customers with equal names a fixed order.
constexpr const char* kOrderSql = " ORDER BY SortText(Cust_name), Cust_id";

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCustSelect::kNoDebtors, "لاتوجد سجلات لعملاء مدينين.", "No debitors."},
    {TCustSelect::kNoCreditors, "لاتوجد سجلات لعملاء دائنين.", "No creditors."},
};

// The columns carry no table name because the query reads Customers alone. Debits 80 against
// Credits 100 makes a creditor; equal amounts match no mode.
const char* modeSql(CustomerPick mode) {
    switch (mode) {
        case CustomerPick::Debtors:
            return "Debits > Credits";
        case CustomerPick::Creditors:
            return "Credits > Debits";
        case CustomerPick::AnyBalance:
            return "Debits <> Credits";
    }
    // Reached only by a value outside the enum, which must not turn into a list without a balance
    // condition.
    throw std::invalid_argument("unknown customer picker mode");
}

}  // namespace

// The empty table name matches the unqualified columns of the query. Joining another table with a
// Branch_id would call for a prefix here.
core::Condition CustomerPickCondition(std::int32_t branch, CustomerPick mode) {
    core::Condition where = core::BranchCondition("", branch, branch);
    core::AddCriteria(core::Condition(modeSql(mode)), where, true);
    return where;
}

// btnOk creates pnlButtons and btnCancel looks it up, so btnOk has to stay declared before
// btnCancel in the class.
TCustSelect::TCustSelect()
    : core::ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      dbgCustomers(Add<core::DbGrid>("dbgCustomers", "db1")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "OK"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إلغاء", "Cancel"))),
      Fx(MessageHolder("Fx")) {
    SetCaption(BiText("  اختيار عميل", "  Select customer"));
    SetSize("lg");
    Fx.ReadItems(kMessages);

    dbgCustomers.SetReadOnly(true);
    dbgCustomers.SetGrow(1);
    dbgCustomers.SetDbColumns(
        {{.field = "Cust_id", .caption = BiText("رقم العميل", "#"), .width = 8},
         {.field = "Cust_name", .caption = BiText("اسم العميل", "Customer"), .width = 28},
         {.field = "Debits", .caption = BiText("مدين", "Debits"), .width = 12},
         {.field = "Credits", .caption = BiText("دائن", "Credits"), .width = 12}});
    dbgCustomers.OnDblClick = [this] { Choose(); };

    btnOk.SetDefault(true);
    btnOk.OnClick = [this] { Choose(); };
    btnCancel.OnClick = [this] {
        SelectedCustomer = 0;
        SetModalResult(2);
    };

    core::PrepareForm(*this);
    // Without a user the form closes before any customer is read.
    OnShow = [this] {
        if (!core::SessionHasUser()) {
            Close();
            return;
        }
        OpenData();
    };
}

// Any branch of 0 or below becomes the session's own. The old choice is cleared so that it cannot
// pass for the result of this showing.
void TCustSelect::SetParams(std::int32_t branch, CustomerPick mode) {
    branch_ = branch > 0 ? branch : core::UniMainModule().BranchID;
    mode_ = mode;
    SelectedCustomer = 0;
}

void TCustSelect::OpenData() {
    const core::Condition where = CustomerPickCondition(branch_, mode_);
    core::OpenDataSet(*this, db1, kDataSetName, kCustomerSql + where.WhereSql() + kOrderSql, true,
                      where.Params());
    // The OK button follows the rows just read and is set before the message, so it is already
    // disabled when an empty list is reported.
    updateButtons();
    if (db1 && db1->Active() && db1->IsEmpty()) {
        core::ShowMessageBox(
            Fx.GetItem(mode_ == CustomerPick::Debtors ? kNoDebtors : kNoCreditors));
    }
}

void TCustSelect::updateButtons() {
    btnOk.SetEnabled(db1 && db1->Active() && !db1->IsEmpty());
}

void TCustSelect::Choose() {
    // A double click on an empty grid, or an OK that got past its disabled button.
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    SelectedCustomer = db1->FieldByName("Cust_id").AsInteger();
    SetModalResult(1);
}

void SelectCustomerByBalance(std::function<void(TCustSelect&, int)> done, std::int32_t branch,
                             CustomerPick mode) {
    auto& form = core::SessionForm<TCustSelect>();
    // A second call while the picker is open changes nothing and its done is never called.
    if (form.Showing()) return;
    form.SetParams(branch, mode);
    // The handle lets the later callback notice that the form no longer exists.
    ui::FormHandle<TCustSelect> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        if (auto* f = handle.get(); f && done) done(*f, result);
    });
}

}  // namespace velmora::rental
