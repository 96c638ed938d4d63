#pragma once

// The contracts of a period as one printed table: days, kilometres and money of each
// contract that went out or came back inside the range, optionally of one branch's vehicles
// and only ended or only open ones. Despite its name it prints a PDF like every report; the
// user saves it from the view.
//
// The query side (BuildExportQuery, RunExportQuery) is plain functions on a connection, so
// that it is tested on both engines without a session.

#include <cstdint>
#include <optional>
#include <string>

#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "reports/ReportDateRange.h"

namespace velmora::reports {

inline constexpr const char* kRepExportToExcelKey = "Rep_ExportToExcel";
inline constexpr const char* kExportTemplate = "ContractListExcel_inPeriodRep";

enum class ContractState { All, Ended, Open };

struct ExportFilters {
    std::int32_t from = 0, to = 0;  // yyyymmdd (Gregorian), 0 for none
    bool branch = false;
    std::optional<std::int64_t> branchId;  // counts only when `branch` is ticked
    ContractState state = ContractState::All;
};

struct ExportQuery {
    std::string sql;
    db::Params params;
    int message = 0;  // 1 "Invalid date range": refused, nothing is to be run
};

// A missing date or From after To is refused with message 1.
ExportQuery BuildExportQuery(const ExportFilters& filters);

// Runs a built query and adds ContractDays and TotalDays: the days from going out to the
// planned return, counted on the calendar (months and years are not fixed day counts).
db::Result RunExportQuery(db::Connection& conn, const ExportQuery& query);

// The days a contract is let for: from going out to its planned return; 0 for a rent
// period outside day, month and year, or a date that does not read.
std::int64_t ContractDays(std::int32_t outDate, std::int32_t rateId, std::int32_t freq);

// ---- the screen ----

class TRepExportToExcel : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "RepExportToExcel";

    TRepExportToExcel();

    ui::Panel& pnlDates;  // From and To with their Hijri twins
    ui::CheckBox& CBranch;
    ui::ComboBox& cmbBranch;
    ui::CheckBox& xAllcontracts;
    ui::CheckBox& xendedcontracts;
    ui::CheckBox& xopencontracts;
    ui::Button& btnExport;
    ui::Button& btnClose;

    // Resets the dates and the state and fills the branches anew.
    void Open();
    void Print();

    // The dates as a pick leaves them (either calendar; its twin follows).
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);

    ExportFilters Filters() const;

  private:
    void chooseState(ui::CheckBox& chosen);

    ReportDateRange dates_;
};

// Opens the export on the session's instance (right "Open" on Rep_ExportToExcel).
void ShowExportToExcel();

}  // namespace velmora::reports
