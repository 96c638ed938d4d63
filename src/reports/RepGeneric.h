#pragma once

// The report catalogue: twenty ready-made reports in three groups, each with its own screen
// key (so each can be granted or refused per user), the filter panels it takes, a stored
// SELECT and a fixed order. Filters reach the query as conditions with bound values; nothing
// a user types or chooses becomes SQL text.
//
// The query side (CatalogueReports, BuildCatalogueQuery, RunCatalogueQuery) is plain
// functions on a connection, so that it is tested on both engines without a session; the
// form TRepGenric only reads its panels into CatalogueFilters and prints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Condition.h"
#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "reports/ReportDateRange.h"

namespace velmora::reports {

inline constexpr const char* kRepGenericKey = "Rep_Generic";

// The filter panels, as bits of CatalogueReport::panels.
enum CataloguePanel : unsigned {
    kPanelDate = 1u << 0,
    kPanelBranch = 1u << 1,
    kPanelVehicle = 1u << 2,
    kPanelUser = 1u << 3,
    kPanelOwner = 1u << 4,
    kPanelCustomer = 1u << 5,
};

// The catalogue's messages (holder "Fx").
enum CatalogueMessage {
    kNoDate = 1,
    kNoBranch = 2,
    kNoUser = 3,
    kNoOwner = 4,
};

struct CatalogueReport {
    const char* key;  // also its screen key and template name
    int group;        // 0 lists, 1 cars, 2 financial
    const char* captionE;
    const char* captionA;
    const char* titleE;
    const char* titleA;
    unsigned panels;
    bool printsAtOnce;
    const char* queryName;
};

// In tree order.
const std::vector<CatalogueReport>& CatalogueReports();
// By key ignoring case; none for a group or an unknown key.
const CatalogueReport* FindCatalogueReport(const std::string& key);
// The group captions in tree order.
struct CatalogueGroup {
    const char* captionE;
    const char* captionA;
};
const std::vector<CatalogueGroup>& CatalogueGroups();

// What the panels hold when Print is pressed. A tick box's inputs count only when it is
// ticked; keys are those of the combo items the server holds.
struct CatalogueFilters {
    bool date = false;
    std::int32_t from = 0, to = 0;  // yyyymmdd, 0 for none
    bool branch = false;
    std::optional<std::int64_t> branchId;
    bool vehicle = false;
    std::string plate;  // empty: any vehicle
    bool user = false;
    std::optional<std::int64_t> userId;
    bool owner = false;
    std::optional<std::int64_t> ownerId;
    bool customer = false;
    std::optional<std::int64_t> customerId;
    std::string customerNumbers;  // "3,7 10-12"
    std::string customerName;     // names starting with it
};

// Who asks: the session's branch and user, and today.
struct CatalogueSession {
    std::int32_t branch = 0;
    std::int32_t user = 0;
    std::int32_t today = 0;  // yyyymmdd
    bool rtl = false;        // the language of refusals of a customer number list
};

struct CatalogueQuery {
    std::string sql;
    db::Params params;
    int message = 0;  // a CatalogueMessage: the filters are refused and nothing is to be run
};

// The report's query: its SELECT, the fixed and filter conditions, its order. The customers
// report takes its condition from the customers filter instead (customerFilter).
// Throws std::invalid_argument for a key the catalogue does not hold; a customer number
// list that does not read is refused as NumbersCondition does (message, then abort).
CatalogueQuery BuildCatalogueQuery(const std::string& key, const CatalogueFilters& filters,
                                   const CatalogueSession& session,
                                   const core::Condition& customerFilter = {});

// Runs a built query and adds what the SELECT cannot give alike on both engines: the day
// counts of Cars_Age and Operating_Cars. Errors of the database reach the caller.
db::Result RunCatalogueQuery(db::Connection& conn, const std::string& key,
                             const CatalogueQuery& query, const CatalogueSession& session);

// Whole days from one yyyymmdd date to another (negative when `to` lies before); none when
// either is not a date. Hijri dates count by their Gregorian twins.
std::optional<int> DaysBetween(std::int32_t from, std::int32_t to);

// ---- the screen ----

class TRepGenric : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "RepGeneric";

    TRepGenric();

    // The tree: one row per group and per report, in order; report rows carry their key.
    ui::Grid& tv1;
    ui::Label& lblTitle;
    ui::CheckBox& ch_arabic;
    ui::Button& btnOk;
    ui::Button& btnPRint;

    // Rebuilds the tree and resets everything; the main form passes an empty key.
    void Open(const std::string& reportKey);
    // A double click on the tree's row `row` (a group row chooses nothing).
    void ChooseRow(int row);
    void Print();

    const std::string& CurrentReport() const { return current_; }
    // The key of a tree row, empty for a group row.
    std::string RowKey(int row) const;

    // The date panel's dates as a pick leaves them (either calendar; its twin follows).
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);

    // What the panels hold now.
    CatalogueFilters Filters() const;

  private:
    void buildTree();
    void resetFilters();
    void showPanels(const CatalogueReport& report);
    void fillCombos(unsigned panels);
    void printWith(const CatalogueReport& report, const CatalogueQuery& query);

    std::string current_;
    std::vector<std::string> rowKeys_;
    ReportDateRange dates_;
};

// Opens the catalogue on the session's instance (right "Open" on Rep_Generic).
void ShowGenericReport(const std::string& reportKey = {});

}  // namespace velmora::reports
