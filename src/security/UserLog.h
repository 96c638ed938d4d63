#pragma once

// The user log of one user: search by date range, print, clear a range.
//
// Opening, printing and clearing need the session user's group right to view user logs,
// checked on the server at each of them; the user whose log is shown never comes from the
// browser.

#include <cstdint>

#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "security/AskForRange.h"

namespace velmora::security {

inline constexpr const char* kUserLogKey = "User_Log";

class TUserLog : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "UserLog";
    TUserLog();

    // The log of userId, with no dates and an empty list.
    void Start(std::int32_t userId);
    // Lists the user's rows within the dates set.
    void Search();
    // Prints the rows listed, in the session language.
    void Print();
    // Asks for a range and deletes the user's rows in it.
    void ClearLog();

    std::int32_t UserId() const { return userId_; }
    // yyyymmdd; 0 is not set.
    std::int32_t DateFrom = 0;
    std::int32_t DateTo = 0;

    ClearableDateBox& xDateFrom;
    ui::Button& btnDateFrom;
    ClearableDateBox& xDateTo;
    ui::Button& BtnDateTo;
    ui::Button& btnSearch;
    ui::Label& lblUserName;
    ui::Grid& grdLog;
    ui::Button& btnPRint;
    ui::Button& btnClearLog;
    ui::Button& btnOk;

  private:
    void setDate(bool from, std::int32_t date);
    void showRows();

    std::int32_t userId_ = 0;
    db::Result rows_;
};

// Shows the log of user `userId` when the session user may view user logs.
void ShowUserLog(std::int32_t userId);

}  // namespace velmora::security
