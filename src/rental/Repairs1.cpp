/*
 * Lists a branch's vehicles with the cost of their repairs per date and opens the repair history
 * of a row's vehicle. The costs are not part of the list query: OpenData first fills costs_ from
 * the single repair lines, then opens the list, whose calculated fields look up each row's total
 * by plate and date. ShowRepairs checks access, sets the branch and loads the data before the
 * window appears.
 */
#include "rental/Repairs1.h"

#include <stdexcept>

#include "core/Criteria.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "rental/Repairs2.h"

namespace velmora::rental {

using core::BiText;

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TRepairs1::kNoVehicles, "لاتوجد سجلات للسيارات.", "No vehicle records."},
};

// One row per vehicle and repair date; the plate settles vehicles of the same model.
constexpr const char* kOverviewSql =
    "SELECT Vehicles.Vehicle_id, LMaker.Name_a AS MakerNameA, LMaker.Name_e AS MakerNameE,"
    " Vehicle_models.Name_a AS ModelNameA, Vehicle_models.Name_e AS ModelNameE,"
    " Vehicles.Year_id, Repairs.Trans_Date AS TrDate"
    " FROM Vehicles"
    " INNER JOIN LMaker ON LMaker.Item_id = Vehicles.Maker_id"
    " INNER JOIN Vehicle_models ON Vehicle_models.Maker_id = Vehicles.Maker_id"
    " AND Vehicle_models.Model_id = Vehicles.Model_id"
    " LEFT JOIN Repairs ON Repairs.Vehicle_id = Vehicles.Vehicle_id"
    " WHERE Vehicles.Branch_id = ?"
    " GROUP BY Vehicles.Vehicle_id, LMaker.Name_a, LMaker.Name_e, Vehicle_models.Name_a,"
    " Vehicle_models.Name_e, Vehicles.Year_id, Repairs.Trans_Date"
    " ORDER BY LMaker.Name_a, Vehicle_models.Name_a, Vehicles.Vehicle_id, Repairs.Trans_Date";

// Summed here rather than in SQL: the file engine multiplies currency as binary floating
// point, and each line is rounded to four places before it counts, as the history shows it.
constexpr const char* kCostLinesSql =
    "SELECT Repairs.Vehicle_id, Repairs.Trans_Date, Repairs.Qty, Repairs.Cost"
    " FROM Repairs INNER JOIN Vehicles ON Vehicles.Vehicle_id = Repairs.Vehicle_id"
    " WHERE Vehicles.Branch_id = ?";

// Keeps a missing date apart from every real one. The totals and the grid rows both build their
// key with this function; if one side changed its treatment of null, undated repairs would lose
// their cost.
std::optional<std::int32_t> dateKey(const db::Value& v) {
    if (v.isNull()) return std::nullopt;
    return static_cast<std::int32_t>(v.asInt());
}

// An absent field and a null one both give empty text, so the name below can be built from
// incomplete rows.
std::string textOf(const library::DataSet& ds, const char* field) {
    const library::TField* f = ds.FindField(field);
    return f && !f->IsNull() ? f->AsString() : std::string();
}

// Gives for example "[ABC 12] Maker - Model (2020)".
std::string vehicleName(const library::DataSet& ds, bool arabic) {
    return "[" + textOf(ds, "Vehicle_id") + "] " +
           textOf(ds, arabic ? "MakerNameA" : "MakerNameE") + " - " +
           textOf(ds, arabic ? "ModelNameA" : "ModelNameE") + " (" + textOf(ds, "Year_id") + ")";
}

}  // namespace

// Lines with the same plate and date share one entry. Rounding comes before adding: two lines of
// 0.0121 times 0.3 are 0.00363 each, count as 0.0036 and add up to 0.0072, while rounding their
// sum would give 0.0073.
RepairCosts BranchRepairCosts(db::Connection& conn, std::int32_t branch) {
    RepairCosts costs;
    const db::Result lines = conn.query(kCostLinesSql, {branch});
    for (const auto& row : lines.rows) {
        // The first line of a key creates its entry with an empty sum. Even a line that adds
        // nothing leaves an entry behind, so its row shows a cost of zero instead of a blank.
        auto& total = costs[{row[0].asText(), dateKey(row[1])}];
        total += RepairTotalCost(core::MoneyOrZero(row[2]), core::MoneyOrZero(row[3]));
    }
    return costs;
}

TRepairs1::TRepairs1()
    : core::ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      DBGrid1(Add<core::DbGrid>("DBGrid1", "db1")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("الصيانة", "Repairs"))),
      btnRefresh(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnRefresh", BiText("تحديث", "Refresh"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إغلاق", "Close"))),
      Fx(MessageHolder("Fx")) {
    SetCaption(BiText("  الصيانة والإصلاح", "  Maintenance and repairs"));
    SetSize("lg");
    Fx.ReadItems(kMessages);
    // Set as a replaceable function, so OpenHistory does not depend on the history screen
    // directly.
    ShowHistory = [](const std::string& plate) { ShowVehicleRepairs(plate); };
    // Supplies the calculated fields that the grid columns below refer to by name.
    makeDataSet();

    // Each session reads the vehicle's name in its own language.
    const bool rtl = core::SessionRtl();
    DBGrid1.SetReadOnly(true);
    DBGrid1.SetGrow(1);
    DBGrid1.SetDbColumns({
        {.field = rtl ? "VName_a" : "VName_e",
         .caption = BiText("السيارة", "Vehicle"),
         .width = 40},
        {.field = "TotalCost", .caption = BiText("التكلفة", "Cost"), .width = 14},
        core::DateColumn("TrDatestr", BiText("آخر حركة", "Last trans."), "TrDate", 13, rtl),
    });
    DBGrid1.OnDblClick = [this] { OpenHistory(); };

    btnOk.SetDefault(true);
    btnOk.OnClick = [this] { OpenHistory(); };
    btnRefresh.OnClick = [this] { OpenData(); };
    btnCancel.OnClick = [this] { Close(); };

    core::PrepareForm(*this);
    // Nothing is read here, because ShowRepairs has loaded the list before showing the form.
    OnShow = [this] {
        if (!core::SessionHasUser()) Close();
    };
}

// Builds the data set in code because its names and cost are not query columns. The handler reads
// costs_ through this form, so the map must be current before rows are calculated.
void TRepairs1::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    auto& ds = *db1;
    ds.AddCalcField("VName_a", library::ftString);
    ds.AddCalcField("VName_e", library::ftString);
    ds.AddCalcField("TotalCost", library::ftCurrency);
    ds.OnCalcFields = [this](library::DataSet& d) {
        // Both languages are filled for each row; the grid shows the one picked when the form was
        // built.
        d.FieldByName("VName_a").SetAsString(vehicleName(d, true));
        d.FieldByName("VName_e").SetAsString(vehicleName(d, false));
        // A vehicle without repairs has no cost at all, not a cost of 0.
        auto it = costs_.find({textOf(d, "Vehicle_id"), dateKey(d.FieldByName("TrDate").Value())});
        // The list query groups by plate and date, so a total appears on one row and is not
        // repeated for each repair line.
        if (it != costs_.end()) d.FieldByName("TotalCost").SetAsMoney(it->second);
    };
}

void TRepairs1::OpenData() {
    auto& m = core::UniMainModule();
    try {
        // The costs come first because opening the list already triggers the lookups. If this read
        // fails, the assignment does not happen and the method returns with the previous list and
        // costs untouched.
        costs_ = m.Conn.WithConnection(
            [this](db::Connection& c) { return BranchRepairCosts(c, branch_); });
    } catch (const db::DbError& e) {
        core::LogOpenFailure("OpenDataSet(Repairs_1)", e.what(), kCostLinesSql);
        core::TellOpenFailed();
        return;
    } catch (const std::overflow_error&) {
        // Costs beyond what money holds: the vehicles still list, without their cost.
        costs_.clear();
    }
    core::OpenDataSet(*this, db1, kScreenKey, kOverviewSql, true, {branch_});
    // Set before the message below, since that one aborts and nothing after it would run.
    btnOk.SetEnabled(db1 && db1->Active() && !db1->IsEmpty());
    if (db1 && db1->Active() && db1->IsEmpty()) core::ShowMessageAbort(Fx.GetItem(kNoVehicles));
}

// Serves the button and the double click alike, and the latter can also happen on an empty grid.
void TRepairs1::OpenHistory() {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    const std::string plate = db1->FieldByName("Vehicle_id").AsString();
    if (ShowHistory) ShowHistory(plate);
}

// Access is checked first, then an overview already open is brought forward without reading again.
// For a new one the branch must be set before OpenData, which binds it in both queries. A branch
// without vehicles aborts there, so no empty window is shown.
void ShowRepairs() {
    const core::ScreenOpener opener{TRepairs1::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Message};
    if (!core::MayOpenScreen(opener)) return;
    if (core::BringFormToFront(TRepairs1::kFormName)) return;
    auto& form = core::SessionForm<TRepairs1>();
    form.SetScreenKey(TRepairs1::kScreenKey);
    form.SetBranch(core::UniMainModule().BranchID);
    form.OpenData();
    form.ShowModal();
}

}  // namespace velmora::rental
