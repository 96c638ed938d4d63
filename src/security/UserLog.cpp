/*
 * Shows one user's log entries for a period, prints them and clears a range of them. Start sets
 * the user and empties the form, Search fills rows_, and the grid and the report are both made
 * from rows_, so a print shows the last search and not dates changed since. Searching, printing
 * and clearing each check the rights themselves. Clearing finishes in the range dialog's callback,
 * which therefore checks the form, the user and the right once more.
 */
#include "security/UserLog.h"

#include <exception>
#include <memory>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/DataFrTools.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/Reports.h"
#include "core/ScreenFrame.h"
#include "core/UserActionLog.h"
#include "library/R27_AdoDB.h"
#include "platform/report/report.h"
#include "platform/ui/dialog.h"

namespace velmora::security {

using core::BiText;
using core::UniMainModule;

namespace {

// The group right is the session's; the screen key's right is checked as every screen's.
void requireLogRight(core::ScreenRight right) {
    core::RequireRight(kUserLogKey, right);
    // Asked whatever `right` is: clearing the log needs the right to view it as well.
    if (!UniMainModule().UserInfo.secUser.CanViewUserLog) {
        core::ShowMessageAbort(BiText("ليس لديك الصلاحية لعمل هذه الوظيفة",
                                      "You do not have permission to do this task"));
    }
}

}  // namespace

TUserLog::TUserLog()
    : core::ScreenForm(kFormName),
      xDateFrom(Add<ui::Panel>("pnlSearch", ui::Layout::Row)
                    .Add<ui::Label>("lblFrom", BiText("من", "From"))
                    .Parent()
                    ->Add<ClearableDateBox>("xDateFrom")),
      btnDateFrom(Find<ui::Panel>("pnlSearch")->Add<ui::Button>("btnDateFrom", "...")),
      xDateTo(Find<ui::Panel>("pnlSearch")
                  ->Add<ui::Label>("lblTo", BiText("إلى", "To"))
                  .Parent()
                  ->Add<ClearableDateBox>("xDateTo")),
      BtnDateTo(Find<ui::Panel>("pnlSearch")->Add<ui::Button>("BtnDateTo", "...")),
      btnSearch(
          Find<ui::Panel>("pnlSearch")->Add<ui::Button>("btnSearch", BiText("بحث", "Search"))),
      lblUserName(Add<ui::Panel>("pnlUser", ui::Layout::Row)
                      .Add<ui::Label>("lblUserCaption", BiText("اسم المستخدم :", "User Name :"))
                      .Parent()
                      ->Add<ui::Label>("lblUserName")),
      grdLog(Add<ui::Grid>("grdLog")),
      btnPRint(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                   .Add<ui::Button>("btnPRint", BiText("طباعة", "Print"))),
      btnClearLog(Find<ui::Panel>("pnlButtons")
                      ->Add<ui::Button>("btnClearLog", BiText("حذف سجل مستخدم", "Clear Log"))),
      btnOk(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnOk", BiText("موافق", "Ok"))) {
    SetCaption(BiText("سجل مستخدم", "User Log"));
    SetSize("lg");
    SetScreenKey(kUserLogKey);
    btnSearch.SetHint(BiText("البحث في فترة محددة", "Search in specific period "));
    lblUserName.SetBold(true);
    grdLog.SetColumns({{"Log_date", BiText("التاريخ", "Date"), 12},
                       {"Log_time", BiText("الوقت", "Time"), 10},
                       {"OP_Remarks", BiText("ملاحظات", "Remark"), 0}});
    btnDateFrom.OnClick = [this] {
        // Both date buttons go through setDate(), where the first argument chooses the box: true
        // for the start, false for the end.
        core::PickDateFor(*this, false, [this](std::int32_t d) { setDate(true, d); });
    };
    BtnDateTo.OnClick = [this] {
        core::PickDateFor(*this, false, [this](std::int32_t d) { setDate(false, d); });
    };
    // Only Backspace or Delete change the read-only boxes: the date is forgotten.
    xDateFrom.OnChange = [this] { setDate(true, 0); };
    xDateTo.OnChange = [this] { setDate(false, 0); };
    btnSearch.OnClick = [this] { Search(); };
    btnPRint.OnClick = [this] { Print(); };
    btnClearLog.OnClick = [this] { ClearLog(); };
    btnOk.OnClick = [this] { Close(); };
    core::PrepareForm(*this);
}

// Keeps the number used by Search and the text in the box in step, so dates should be changed only
// through here. 0 stands for no date and shows an empty box.
void TUserLog::setDate(bool from, std::int32_t date) {
    (from ? DateFrom : DateTo) = date;
    (from ? xDateFrom : xDateTo).SetText(date == 0 ? std::string() : std::to_string(date));
}

// Reads no log entries: the list stays empty until Search is pressed. userId_ is set here and used
// by Search and ClearLog.
void TUserLog::Start(std::int32_t userId) {
    userId_ = userId;
    setDate(true, 0);
    setDate(false, 0);
    rows_ = {};
    showRows();
    std::string name;
    // On a failure the name stays empty and the form still opens; showRows() fills it in later if
    // a search finds rows.
    try {
        name = UniMainModule()
                   .Conn.CheckedLookup("Select User_name From secUsers Where User_id = ?", {userId})
                   .asText();
    } catch (const std::exception&) {
        // The name is only shown; the search tells a database that cannot be read.
    }
    lblUserName.SetCaption(name);
}

void TUserLog::Search() {
    requireLogRight(core::ScreenRight::Open);
    // Emptied before the read, so after a failure the grid shows no rows instead of those of the
    // previous search.
    rows_ = {};
    try {
        rows_ = UniMainModule().Conn.WithConnection(
            [&](db::Connection& c) { return core::ReadUserLog(c, userId_, DateFrom, DateTo); });
    } catch (const std::exception& e) {
        // The technical text goes to the log and the user gets a general message; the grid is
        // redrawn afterwards in both cases.
        core::LogOpenFailure("OpenDataSet(GeneralSearch)", e.what(), "secLog of one user");
        core::TellOpenFailed();
    }
    showRows();
}

// Builds the cells in the order of the columns set in the constructor: date, time, remarks. Date
// and time are stored as numbers and turned into text here, while rows_ keeps the numbers for
// Print.
void TUserLog::showRows() {
    const bool rtl = core::SessionRtl();
    std::vector<std::vector<std::string>> shown;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        shown.push_back(
            {core::IntDateToStrBi(static_cast<std::int32_t>(rows_.at(r, "Log_date").asInt()), rtl),
             core::UserLogTimeText(static_cast<std::int32_t>(rows_.at(r, "Log_time").asInt())),
             rows_.at(r, "OP_Remarks").asText()});
    }
    grdLog.SetRows(std::move(shown));
    grdLog.SetSelectedRow(rows_.empty() ? -1 : 0);
    // The name stored with the first row replaces the one looked up by Start.
    if (!rows_.empty()) lblUserName.SetCaption(rows_.at(0, "User_name").asText());
}

void TUserLog::Print() {
    requireLogRight(core::ScreenRight::Open);
    // The rows as listed, with the time as it reads.
    auto rows = std::make_shared<db::Result>(rows_);
    // Added to the copy only. In rows_ itself, a second print would add the column again.
    rows->columns.push_back({"Log_time_text", db::ValueType::Text, {}, "VARCHAR"});
    // Found by name, so the order of the columns in the query does not matter. Each row then gets
    // its new cell at the end, matching the column just appended.
    const int timeColumn = rows->columnIndex("Log_time");
    for (auto& row : rows->rows) {
        row.emplace_back(core::UserLogTimeText(static_cast<std::int32_t>(row[timeColumn].asInt())));
    }
    report::Report rep;
    // The English template is the same name with "e" in front.
    if (!core::LoadReport(rep, core::SessionRtl() ? "UserLog" : "eUserLog", 1)) return;
    rep.setVariable("_UserName", lblUserName.Caption());
    // Removes the data sets that came with the template, so that "db" is bound to the rows
    // prepared here.
    rep.clearDataSets();
    rep.addDataSet("db", rows);
    try {
        rep.prepare();
        core::DataFrTools().MyFrxShow(rep);
    } catch (const std::exception& e) {
        // A failure while preparing or showing the report is logged with its cause, and the form
        // stays open with its list.
        UniMainModule().WriteAppLog("Print(UserLog): " + std::string(e.what()));
        core::ShowMessageBox(BiText("لم يمكن تحميل ملف التقرير.", "Can't load report file."));
    }
}

void TUserLog::ClearLog() {
    requireLogRight(core::ScreenRight::Delete);
    // The dialog may be answered after this form has gone, so the callback holds a handle that it
    // can test and not a bare `this`.
    ui::FormHandle<TUserLog> self(*this);
    const std::int32_t user = userId_;
    AskForRange([self, user](int result, TAskForRangeF& range) {
        auto* form = self.get();
        // Stops if the dialog was cancelled, the form is gone or it now shows another user: the
        // range was chosen for `user` and must not be applied to anyone else's log.
        if (result != ui::mrOk || !form || form->userId_ != user) return;
        // The right may have gone while the dialog was open.
        requireLogRight(core::ScreenRight::Delete);
        const std::int32_t from = range.FromDate, to = range.ToDate;
        auto& m = UniMainModule();
        core::RunOperation(kUserLogKey, [&] {
            // Commit is reached only when the clearing has returned normally; an exception leaves
            // the scope without it.
            library::Tr27AdoConnection::TransactionScope scope(m.Conn);
            m.Conn.WithCheckedConnection([&](db::Connection& c) {
                // Two users are passed: the one whose entries are cleared and, last, the one who
                // clears them.
                core::ClearUserLog(c, user, from, to, m.UserInfo.User_id);
            });
            scope.Commit();
        });
        // Reads the list again with the form's own dates, not the range just cleared, so the grid
        // shows what is left of the period on view.
        form->Search();
    });
}

void ShowUserLog(std::int32_t userId) {
    if (!core::SessionHasUser()) return;
    requireLogRight(core::ScreenRight::Open);
    auto& session = UniMainModule().Session();
    // Each open starts afresh.
    if (auto* open = session.FindForm<TUserLog>()) open->Close();
    auto& form = session.CreateForm<TUserLog>();
    // Must come before ShowModal(), or the form would open without a user to search for.
    form.Start(userId);
    form.ShowModal();
}

}  // namespace velmora::security
