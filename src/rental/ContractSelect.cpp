/*
 * Offers the rental contracts of one branch in a modal list and hands the chosen number to a
 * callback. SelectContract stores branch, mode and deleted flag through SetParams before it shows
 * the form; the show handler then runs the query, and every change in a search edit runs it again
 * with the same settings. ContractPickCondition builds the filter for each run. Choose and Cancel
 * write SelectedContract first and the modal result second, and the callback reads both.
 */
#include "rental/ContractSelect.h"

#include <charconv>
#include <stdexcept>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::rental {

using core::BiText;

namespace {

constexpr const char* kDataSetName = "Contract_Select";

// A vehicle is keyed by its plate alone: a car that has since moved to another branch still
// shows its contracts here. A maker or model missing from the look-ups leaves its name blank
// rather than hiding a contract that may owe money.
constexpr const char* kContractSql =
    "SELECT Contracts.Contract_id, Contracts.Out_date, Customers.Cust_name, Contracts.Vehicle_id, "
    "LMaker.Name_a AS MakerNameA, LMaker.Name_e AS MakerNameE, "
    "Vehicle_models.Name_a AS ModelNameA, Vehicle_models.Name_e AS ModelNameE, Vehicles.Year_id "
    "FROM Contracts "
    "INNER JOIN Customers ON Customers.Branch_id = Contracts.Branch_id "
    "AND Customers.Cust_id = Contracts.Cust_id "
    "INNER JOIN Vehicles ON Vehicles.Vehicle_id = Contracts.Vehicle_id "
    "LEFT JOIN LMaker ON LMaker.Item_id = Vehicles.Maker_id "
    "LEFT JOIN Vehicle_models ON Vehicle_models.Maker_id = Vehicles.Maker_id "
    "AND Vehicle_models.Model_id = Vehicles.Model_id";

// Contract_id settles contracts with the same Out_date, so rows keep their places between reloads.
// The leading space matters: this text is joined directly to the end of the condition.
constexpr const char* kOrderSql = " ORDER BY Contracts.Out_date, Contracts.Contract_id";

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TContractSelect::kNoContracts, "لاتوجد عقود إيجار عليها مستحقات.", "No debit contracts."},
};

// Returns fixed SQL text, so nothing the user typed passes through here. With Debits 500 and
// Credits 300 a contract falls under BalanceDue and AnyBalance; with 300 on both sides it falls
// under neither. NotCheckedIn ignores the money altogether.
const char* modeSql(ContractPick mode) {
    switch (mode) {
        case ContractPick::BalanceDue:
            return "Contracts.Debits > Contracts.Credits";
        case ContractPick::NotCheckedIn:
            return "Contracts.Check_in = 0";
        case ContractPick::CreditBalance:
            return "Contracts.Debits < Contracts.Credits";
        case ContractPick::AnyBalance:
            return "Contracts.Debits <> Contracts.Credits";
    }
    // A number cast to the enum from outside its four values ends here, rather than listing
    // contracts with no state condition.
    throw std::invalid_argument("unknown contract picker mode");
}

}  // namespace

// Branch and state conditions always go in; the rest is added to them. A search of " 12 " with
// both names blank gives the branch, the state and Contract_id = 12, plus Deleted = 0 unless
// deleted contracts are wanted.
core::Condition ContractPickCondition(std::int32_t branch, ContractPick mode, bool includeDeleted,
                                      const ContractSearch& search, bool rtl) {
    core::Condition where = core::BranchCondition("Contracts", branch, branch);
    core::AddCriteria(core::Condition(modeSql(mode)), where, true);
    if (!includeDeleted) core::AddCriteria(core::Condition("Contracts.Deleted = 0"), where, true);

    // from_chars skips no leading spaces and must reach the end of the text below, so blanks on
    // either side are cut off first.
    const std::string number = text::TrimCopy(search.contractId);
    std::int32_t id = 0;
    if (!number.empty()) {
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
        // The edit takes digits only; a number no contract can have finds none.
        if (ec != std::errc{} || end != number.data() + number.size()) {
            // Both "12a", where parsing stops before the letter, and "3000000000", which exceeds
            // 32 bits, come here. Leaving the condition out instead would show the full list, as
            // if nothing had been typed.
            core::AddCriteria(core::Condition("1 = 0"), where, true);
        } else {
            core::AddCriteria(core::Condition("Contracts.Contract_id = ?", {id}), where, true);
        }
    }
    core::AddCriteria(core::TextStartsWith("Customers.Cust_name", search.custName), where, true);
    core::AddCriteria(core::TextStartsWith(rtl ? "LMaker.Name_a" : "LMaker.Name_e", search.carName),
                      where, true);
    return where;
}

// Members initialise in the order the class declares them, and this list depends on it: xContId
// creates pnlSearch and the next two edits find it, btnOk creates pnlButtons and btnCancel finds
// it. Reordering the declarations would make Find look for a panel that does not exist yet.
TContractSelect::TContractSelect()
    : core::ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      xContId(core::Labelled(Add<ui::Panel>("pnlSearch", ui::Layout::Grid), "xContId", "رقم العقد",
                             "Contract #")
                  .Add<ui::Edit>("xContId")),
      xcustName(
          core::Labelled(*Find<ui::Panel>("pnlSearch"), "xcustName", "اسم العميل", "Customer name")
              .Add<ui::Edit>("xcustName")),
      xCarName(core::Labelled(*Find<ui::Panel>("pnlSearch"), "xCarName", "السيارة", "Vehicle")
                   .Add<ui::Edit>("xCarName")),
      dbgContracts(Add<core::DbGrid>("dbgContracts", "db1")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "OK"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إلغاء", "Cancel"))),
      Fx(MessageHolder("Fx")) {
    SetCaption(BiText("  اختيار عقد", "  Select contract"));
    SetSize("lg");
    Fx.ReadItems(kMessages);

    xContId.SetDigitsOnly(true);
    // Nine digits reach 999999999 at most, which still fits the 32-bit number the search parses.
    xContId.SetMaxLength(9);
    xcustName.SetMaxLength(50);
    xCarName.SetMaxLength(50);
    // Passing false keeps the message about missing contracts from interrupting the user at each
    // keystroke that matches nothing.
    for (ui::Edit* edit : {&xContId, &xcustName, &xCarName}) {
        edit->OnChange = [this] { OpenData(false); };
    }

    // The vehicle text is worked out while the browser scrolls, outside the session's
    // handlers: the language is taken now.
    const bool rtl = core::SessionRtl();
    dbgContracts.SetReadOnly(true);
    dbgContracts.SetGrow(1);
    // VName is no column of the query; its calc function puts it together from the row, for
    // example "[ABC 12] Maker - Model (2020)".
    dbgContracts.SetDbColumns(
        {{.field = "Contract_id", .caption = BiText("رقم العقد", "#"), .width = 8},
         {.field = "Cust_name", .caption = BiText("العميل", "Customer"), .width = 24},
         {.field = "VName",
          .caption = BiText("السيارة", "Vehicle"),
          .width = 30,
          .calc = [rtl](const library::DataSet& ds) {
              auto text = [&](const char* field) { return ds.FieldByName(field).AsString(); };
              return "[" + text("Vehicle_id") + "] " + text(rtl ? "MakerNameA" : "MakerNameE") +
                     " - " + text(rtl ? "ModelNameA" : "ModelNameE") + " (" + text("Year_id") + ")";
          }}});
    dbgContracts.OnDblClick = [this] { Choose(); };

    btnOk.SetDefault(true);
    btnOk.OnClick = [this] { Choose(); };
    btnCancel.OnClick = [this] {
        SelectedContract = 0;
        SetModalResult(2);
    };

    core::PrepareForm(*this);
    // The query waits for this moment because the constructor runs before SetParams has supplied
    // branch and mode. Only this first read reports an empty list.
    OnShow = [this] {
        if (!core::SessionHasUser()) {
            Close();
            return;
        }
        OpenData(true);
    };
}

// Clearing SelectedContract keeps the number of an earlier use from being taken for the new answer
// when the picker closes without a choice.
void TContractSelect::SetParams(std::int32_t branch, ContractPick mode, bool includeDeleted) {
    branch_ = branch > 0 ? branch : core::UniMainModule().BranchID;
    mode_ = mode;
    includeDeleted_ = includeDeleted;
    SelectedContract = 0;
}

ContractSearch TContractSelect::Inputs() const {
    return {.contractId = xContId.Text(), .custName = xcustName.Text(), .carName = xCarName.Text()};
}

void TContractSelect::OpenData(bool sayWhenEmpty) {
    // The SQL text and the bound values come from the same condition object, so placeholders and
    // parameters stay in step whichever search edits are filled.
    const core::Condition where =
        ContractPickCondition(branch_, mode_, includeDeleted_, Inputs(), core::SessionRtl());
    core::OpenDataSet(*this, db1, kDataSetName, kContractSql + where.WhereSql() + kOrderSql, true,
                      where.Params());
    updateButtons();
    // A data set that did not open is not reported as a list without contracts.
    if (sayWhenEmpty && db1 && db1->Active() && db1->IsEmpty()) {
        core::ShowMessageBox(Fx.GetItem(kNoContracts));
    }
}

void TContractSelect::updateButtons() {
    btnOk.SetEnabled(db1 && db1->Active() && !db1->IsEmpty());
}

void TContractSelect::Choose() {
    // A double click on an empty grid, or an OK that got past its disabled button.
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    // The number is stored before the modal result is set, so it is in place whenever the callback
    // runs.
    SelectedContract = static_cast<std::int32_t>(db1->FieldByName("Contract_id").AsInteger());
    SetModalResult(1);
}

void SelectContract(std::function<void(TContractSelect&, int)> done, std::int32_t branch,
                    ContractPick mode, bool includeDeleted) {
    auto& form = core::SessionForm<TContractSelect>();
    // A picker already on screen keeps its settings and its own callback; this call ends without
    // ever calling done.
    if (form.Showing()) return;
    form.SetParams(branch, mode, includeDeleted);
    // The result arrives later, when the form may be gone. The handle then yields null and done is
    // skipped, where a captured reference would dangle.
    ui::FormHandle<TContractSelect> handle(form);
    form.ShowModal([handle, done = std::move(done)](int result) {
        if (auto* f = handle.get(); f && done) done(*f, result);
    });
}

}  // namespace velmora::rental
