#pragma once

// Forms that exercise the web platform: used by the session tests and, through the test
// binary's --e2e-server mode, by the browser tests.

#include <functional>
#include <string>

#include "platform/http/session.h"
#include "platform/ui/form.h"

namespace velmora::test {

// A modal form with a name edit and OK / Cancel.
class DemoModal : public ui::Form {
  public:
    DemoModal();
    ui::Edit& Name;
};

class DemoMainForm : public ui::Form {
  public:
    // switchLanguage: what the language button does (the server's module saves it);
    // openFrameDemo: what the button of the screen-frame demo does.
    explicit DemoMainForm(bool rightToLeft, std::function<void()> switchLanguage = {},
                          std::function<void()> openFrameDemo = {});
    ui::Label& Result;
    ui::Edit& NameEdit;
    ui::ComboBox& Kind;
    ui::CheckBox& Flag;
    ui::Button& Disabled;
    ui::Edit& ReadOnlyEdit;
    ui::Grid& Rows;
    int Destroyed = 0;
};

// A session module that shows DemoMainForm.
class DemoApp : public http::SessionApp {
  public:
    explicit DemoApp(http::Session& s, bool rtl = false) : session_(s), rtl_(rtl) {}
    void Start() override;
    bool RightToLeft() const override { return rtl_; }

  private:
    http::Session& session_;
    bool rtl_;
};

// Runs the real server with DemoMainForm as every session's main form, until stopped. Each
// session is logged in and works in branch 1; the demos keep their tables in a small file
// database in the program folder.
int RunE2eServer(const std::string& programFolder);

}  // namespace velmora::test
