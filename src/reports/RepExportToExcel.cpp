/*
 * Exports the contracts that went out or came back within a date range, by running one query and
 * showing its rows through a report template. The screen's controls are gathered into a plain
 * filter record, which becomes SQL with bound values or a message number when the range is
 * invalid. The query's rows then gain four computed columns before the report receives them.
 * Opening the screen resets its filters, so preset dates must be set after that. The Open right is
 * checked both on showing the screen and on each print.
 */
#include "reports/RepExportToExcel.h"

#include <cmath>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/Condition.h"
#include "core/Criteria.h"
#include "core/DataFrTools.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/Reports.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "platform/report/report.h"
#include "rental/ContractRules.h"

namespace velmora::reports {

using core::BiText;

namespace {

// Must stay nonzero: Print takes a zero message to mean that the query was built.
constexpr int kInvalidDateRange = 1;

const std::vector<library::MsgHolderItemRec> kMessages = {
    {kInvalidDateRange, "مجال التاريخ غير صحيح", "Invalid date range"},
};

// Only labels the log entry when the read fails; no query is looked up by it.
constexpr const char* kQueryName = "Rep_ExportToExcel1";

// Day counts and money differences are added in C++: the engines differ on both.
constexpr const char* kExportSelect =
    "Select Contracts.Vehicle_id As VehicleID, Contracts.Contract_id As ContractNumber,"
    " LRentType.Name_e As RentTypeNameE, Vehicle_models.Name_e As ModelNameE,"
    " Customers.Cust_name As CustomerName, Contracts.Out_date As DateOut,"
    " Contracts.In_date As DateIN, Contracts.Arrival_date As DateArrival,"
    " Contracts.Rate_id, Contracts.Freq, Contracts.Extra_days, Contracts.Extra_days_cost,"
    " Contracts.Out_Km As Out_KM, Contracts.Arrival_Km, Contracts.Km_Allow, Contracts.Extra_Km,"
    " Contracts.Extra_Km_cost, Contracts.Arrival_Km - Contracts.Out_Km As KMDiffernce,"
    " Contracts.Paid As PaiedatRent, Contracts.Disc_2 As Discount,"
    " Contracts.Checkin_Paid As PaiedAtCheckIn, Contracts.Debits As TotalAmount,"
    " Contracts.Credits, Contracts.Resp_Eng"
    " From Contracts"
    " Inner Join Vehicles On Vehicles.Vehicle_id = Contracts.Vehicle_id"
    " Inner Join LMaker On LMaker.Item_id = Vehicles.Maker_id"
    " Inner Join Vehicle_models On Vehicle_models.Maker_id = Vehicles.Maker_id"
    " And Vehicle_models.Model_id = Vehicles.Model_id"
    " Inner Join Customers On Customers.Branch_id = Contracts.Branch_id"
    " And Customers.Cust_id = Contracts.Cust_id"
    " Left Join LRentType On LRentType.Item_id = Contracts.Rent_Type";

// Branch and contract number settle ties within a rent type and day, so repeated exports list the
// rows in the same order.
constexpr const char* kExportOrder =
    " Order By LRentType.Item_id, Contracts.Out_date, Contracts.Branch_id, Contracts.Contract_id";

// Null reads as 0, so a missing Extra_days adds nothing and a missing Rate_id counts as rate 0.
std::int32_t intOf(const db::Value& v) {
    return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
}

// Needs one value per row, in row order, because values are matched to rows by position alone. The
// header and the cells grow together, which keeps column indexes valid for every row.
void addColumn(db::Result& r, const std::string& name, db::ValueType type,
               std::vector<db::Value> values) {
    r.columns.push_back(db::Column{name, type});
    for (std::size_t i = 0; i < r.rows.size(); ++i) r.rows[i].push_back(std::move(values[i]));
}

}  // namespace

ExportQuery BuildExportQuery(const ExportFilters& f) {
    // Dates of 0 count as missing, and a one-day range is accepted. For 20240110 to 20240120, a
    // contract out on 20240105 and back on 20240112 matches by its arrival; one out on 20240105
    // and back on 20240125 does not, since neither date falls inside.
    if (!f.from || !f.to || f.from > f.to) return {.message = kInvalidDateRange};
    // Going out or coming back inside the range, both days included.
    core::Condition where(
        "((Contracts.Out_date >= ? And Contracts.Out_date <= ?) Or"
        " (Contracts.Arrival_date >= ? And Contracts.Arrival_date <= ?))",
        {f.from, f.to, f.from, f.to});
    // A deleted contract has no money left to report.
    where = core::And(where, core::Condition("Contracts.Deleted = 0"));
    // The branch is that of the vehicle, not the one that wrote the contract, and it needs both
    // the tick and a usable id.
    if (f.branch && f.branchId) {
        where = core::And(where, core::Condition("Vehicles.Branch_id = ?", {*f.branchId}));
    }
    if (f.state == ContractState::Ended) {
        where = core::And(where, core::Condition("Contracts.Check_in <> 0"));
    } else if (f.state == ContractState::Open) {
        where = core::And(where, core::Condition("Contracts.Check_in = 0"));
    }
    // Text and values come from the same condition, so the placeholders and their parameters stay
    // in the same order.
    return {.sql = std::string(kExportSelect) + where.WhereSql() + kExportOrder,
            .params = where.Params()};
}

// Days from going out to the planned return, not to the actual arrival. The dates are converted
// before subtracting: 20240228 to 20240306 is 7 days, while the raw numbers differ by 78. An
// invalid start or an uncomputable return gives 0.
std::int64_t ContractDays(std::int32_t outDate, std::int32_t rateId, std::int32_t freq) {
    if (!core::IsGregorianDay(outDate)) return 0;
    const auto back = rental::PlannedReturnDate(outDate, rateId, freq);
    if (!back) return 0;
    return static_cast<std::int64_t>(
        std::llround(library::IntToDate(*back) - library::IntToDate(outDate)));
}

// Expects a query built without a message. The column names looked up here must match the aliases
// in kExportSelect, so rename them together.
db::Result RunExportQuery(db::Connection& conn, const ExportQuery& query) {
    db::Result r = conn.query(query.sql, query.params);
    const int out = r.columnIndex("DateOut"), rate = r.columnIndex("Rate_id"),
              freq = r.columnIndex("Freq"), extra = r.columnIndex("Extra_days"),
              debits = r.columnIndex("TotalAmount"), disc = r.columnIndex("Discount"),
              credits = r.columnIndex("Credits");
    std::vector<db::Value> days, total, net, due;
    for (const auto& row : r.rows) {
        auto at = [&](int c) -> const db::Value& { return row[static_cast<std::size_t>(c)]; };
        const std::int32_t rateId = intOf(at(rate));
        // Outside rates 0 to 2 both day counts are 0, and even the extra days are left out. Within
        // them, 7 contract days and 2 extra days give a total of 9.
        const bool counted = rateId >= 0 && rateId <= 2;
        const std::int64_t d = counted ? ContractDays(intOf(at(out)), rateId, intOf(at(freq))) : 0;
        days.emplace_back(d);
        total.emplace_back(counted ? d + intOf(at(extra)) : 0);
        // Both money columns start from TotalAmount: with 500 owed, a discount of 50 and credits
        // of 300, Net Cost is 450 and Due is 200.
        const db::Money owed = core::MoneyOrZero(at(debits));
        net.emplace_back(owed - core::MoneyOrZero(at(disc)));
        due.emplace_back(owed - core::MoneyOrZero(at(credits)));
    }
    addColumn(r, "ContractDays", db::ValueType::Integer, std::move(days));
    addColumn(r, "TotalDays", db::ValueType::Integer, std::move(total));
    addColumn(r, "Net Cost", db::ValueType::Money, std::move(net));
    addColumn(r, "Due", db::ValueType::Money, std::move(due));
    return r;
}

// ---- the screen ----

TRepExportToExcel::TRepExportToExcel()
    : core::ScreenForm(kFormName),
      pnlDates(Add<ui::Panel>("pnlDates", ui::Layout::Column)),
      CBranch(Add<ui::Panel>("pnlBranch", ui::Layout::Row)
                  .Add<ui::CheckBox>("CBranch", BiText("الفرع", "Branch"))),
      cmbBranch(Find<ui::Panel>("pnlBranch")->Add<ui::ComboBox>("cmbBranch")),
      xAllcontracts(Add<ui::Panel>("pnlState", ui::Layout::Row)
                        .Add<ui::CheckBox>("xAllcontracts", BiText("كل العقود", "All contarcts"))),
      xendedcontracts(
          Find<ui::Panel>("pnlState")
              ->Add<ui::CheckBox>("xendedcontracts", BiText("العقود المنتهية", "Ended contracts"))),
      xopencontracts(
          Find<ui::Panel>("pnlState")
              ->Add<ui::CheckBox>("xopencontracts", BiText("العقود المفتوحة", "Open contracts"))),
      btnExport(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                    .Add<ui::Button>("ExportToExcel", BiText("تصدير الى اكسل", "ExportToExcel"))),
      btnClose(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("Close", BiText("اغلاق", "Close"))) {
    // The initializers above rely on member declaration order: the first control of each row adds
    // its panel, and the later ones find that panel by name.
    SetCaption(BiText("تصدير العقود خلال فترة لبرنامج إكسل", "Export Contracts To Excel"));
    SetScreenKey(kRepExportToExcelKey);
    // Print looks its texts up in this same "Fx" holder, by the number BuildExportQuery returns.
    auto& fx = MessageHolder("Fx");
    for (const auto& m : kMessages) fx.Add(m.Item_id, m.Name_a, m.Name_e);

    // From and To each on a line of their own, the Hijri twin beside.
    dates_.BuildInLines(*this, pnlDates);
    cmbBranch.SetGrow(1);
    // The three boxes act as one choice.
    for (ui::CheckBox* box : {&xAllcontracts, &xendedcontracts, &xopencontracts}) {
        // The pointer is captured by value because the loop variable is gone by the time the
        // handler runs; the box it points to is a member of the form.
        box->OnChange = [this, box] { chooseState(*box); };
    }

    btnExport.OnClick = [this] { Print(); };
    btnClose.OnClick = [this] { Close(); };
    core::PrepareForm(*this);
}

// Leaves exactly one box ticked. Unticking the current choice ticks it again, so the state filter
// can't end up without a selection.
void TRepExportToExcel::chooseState(ui::CheckBox& chosen) {
    for (ui::CheckBox* box : {&xAllcontracts, &xendedcontracts, &xopencontracts}) {
        box->SetChecked(box == &chosen);
    }
}

void TRepExportToExcel::Open() {
    dates_.Clear();
    CBranch.SetChecked(false);
    chooseState(xAllcontracts);
    // A failed read is told and logged by the fill; the combo stays empty.
    core::FillComboFromSQL(cmbBranch,
                           "Select Branch_id, Name_a, Name_e From Branches Order By Branch_id",
                           "Branch_id", "Name_a", "Name_a");
    // An empty list gets -1, as there is no first item to select.
    cmbBranch.SetItemIndex(cmbBranch.Items().empty() ? -1 : 0);
}

void TRepExportToExcel::SetFromDate(std::int32_t date) {
    dates_.SetFrom(date);
}

void TRepExportToExcel::SetToDate(std::int32_t date) {
    dates_.SetTo(date);
}

ExportFilters TRepExportToExcel::Filters() const {
    ExportFilters f;
    f.from = dates_.From();
    f.to = dates_.To();
    f.branch = CBranch.Checked();
    // The whole key must be a number: "12" gives branch 12, while "12a" stops after two characters
    // and leaves the id unset. Text that isn't a number, or is too large, throws and also leaves
    // it unset.
    if (const auto key = cmbBranch.SelectedKey(); key && !key->empty()) {
        try {
            std::size_t used = 0;
            const long long v = std::stoll(*key, &used);
            if (used == key->size()) f.branchId = v;
        } catch (const std::exception&) {
        }
    }
    f.state = xendedcontracts.Checked()  ? ContractState::Ended
              : xopencontracts.Checked() ? ContractState::Open
                                         : ContractState::All;
    return f;
}

void TRepExportToExcel::Print() {
    // Checked again here: a print is an event of its own.
    core::RequireRight(kRepExportToExcelKey, core::ScreenRight::Open);
    const ExportQuery query = BuildExportQuery(Filters());
    // A refused query carries no SQL, so the code below relies on this call not returning.
    if (query.message) core::ShowMessageAbort(MessageHolder("Fx").GetItem(query.message));
    auto& m = core::UniMainModule();
    // Declared outside the try because the report shares the rows later. Reading and reporting are
    // guarded apart: a failed read is logged with its SQL and told in general terms, while a
    // report error shows its own text.
    std::shared_ptr<db::Result> rows;
    try {
        rows = std::make_shared<db::Result>(m.Conn.WithCheckedConnection(
            [&](db::Connection& conn) { return RunExportQuery(conn, query); }));
    } catch (const std::exception& e) {
        core::LogOpenFailure(std::string(kFormName) + " " + kQueryName, e.what(), query.sql);
        core::TellOpenFailed();
        return;
    }
    try {
        report::Report rep;
        if (!core::LoadReport(rep, kExportTemplate, 0)) return;
        // Data sets already in the loaded template are dropped first, so "db" is the only one when
        // the report is prepared.
        rep.clearDataSets();
        rep.addDataSet("db", rows);
        rep.prepare();
        if (rep.prepared()) core::DataFrTools().MyFrxShow(rep);
    } catch (const std::exception& e) {
        core::ShowMessageBox(e.what());
    }
}

void ShowExportToExcel() {
    // A screen that is already open only comes forward. Open isn't called on it, so the filters
    // entered there are kept.
    if (core::BringFormToFront(TRepExportToExcel::kFormName)) return;
    if (!core::HasPermission(kRepExportToExcelKey, "Open")) return;
    auto& form = core::SessionForm<TRepExportToExcel>();
    form.Open();
    form.Show();
}

}  // namespace velmora::reports
