#pragma once

// The page every session shows: the firm and the logged-in user, the login and language
// buttons, and, once a user has logged in, the group buttons whose panels open the screens.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/form.h"

namespace velmora::core {

class TUniMainModule;

class TMainForm : public ui::Form {
  public:
    TMainForm();

    // The login form, modally; its completion is MakeLoginHRCallback.
    void MakeLoginHR();
    // What a login's end does: 1 (logged in) shows the bar and the user, applies the date
    // format, asks for the branch without waiting, shows the caption and warns about
    // licences; anything else empties the user label.
    void MakeLoginHRCallback(int modalResult);
    // The title with the current branch, or a request to pick one.
    void UpdateCaption();
    std::string Caption() const { return Get("caption").get<std::string>(); }
    // Makes a panel button (named as the system names it) visible and gives it its screen:
    // the button hides its panel first. Screens not yet built leave their buttons hidden.
    void SetButtonAction(const std::string& buttonName, std::function<void()> action);

    // The first show's connection: ConnectMainModule unless replaced.
    std::function<void(TUniMainModule&)> Connect;
    // Today as yyyymmdd; replaceable so that the warning's date can be checked.
    std::function<std::int32_t()> Today;
    // Prints the vehicles whose licence ends before the given yyyymmdd date (report 417);
    // replaceable so that tests see the date without printing.
    std::function<void(std::int32_t untilDate)> PrintLicenseExpiryList;

    // The licence warning of the logged-in user's settings, when they ask for it.
    void LicenseWarning();

  private:
    void firstShow();
    void showFirmLabels();
    void showPanel(const std::string& panel);
    void hidePanels();

    bool shownOnce_ = false;
};

// The about box.
class TAppAbout : public ui::Form {
  public:
    TAppAbout();
};
void ShowAppAbout();

// What the main form's first show and the login form do to a session whose Conn is closed:
// connects it from the saved connection, then brings the database to the current version.
void ConnectMainModule(TUniMainModule& module);

}  // namespace velmora::core
