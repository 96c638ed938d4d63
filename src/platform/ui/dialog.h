#pragma once

#include <string>
#include <vector>

namespace velmora::ui {

enum class DialogIcon { Question = 0, Error = 1, Information = 2, Warning = 3 };
enum class DialogButton { Ok, Cancel, Yes, No };

// Modal results as screens see them.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// One message dialog as the user is to see it; the presenter shows it and waits.
struct DialogRequest {
    DialogIcon icon = DialogIcon::Information;
    std::string caption;
    std::string text;
    std::vector<DialogButton> buttons;  // in the order shown, left to right
    std::vector<std::string> buttonCaptions;  // same order as buttons
    int defaultButton = 0;  // index into buttons
    bool rightToLeft = false;
    bool boldText = false;
};

// The button a dialog counts as answered with when it is closed without a click (Escape,
// nobody there to answer): chosen by kind, never by place, since a right-to-left bar puts
// Yes last. No, then Cancel, then Ok, then the only button. -1 when there are no buttons.
int DismissIndex(const DialogRequest& request);
// The same as a button; Ok for a dialog without buttons.
DialogButton DismissAnswer(const DialogRequest& request);

// Shows a dialog to the user of the running session and returns the button chosen
// (closing the dialog otherwise counts as DismissAnswer). The web platform installs
// one per session while that session's code runs; tests install their own.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual DialogButton show(const DialogRequest& request) = 0;
    // Shows a message without waiting for it to be closed.
    virtual void post(const DialogRequest& request) { show(request); }
    // The application's layout direction for the running session.
    virtual bool rightToLeft() const = 0;
};

// The presenter of the code now running, or nullptr outside any session.
DialogPresenter* currentPresenter();
void setCurrentPresenter(DialogPresenter* presenter);

// Installs a presenter for a scope and restores the previous one.
class ScopedPresenter {
public:
    explicit ScopedPresenter(DialogPresenter* p) : previous_(currentPresenter()) {
        setCurrentPresenter(p);
    }
    ~ScopedPresenter() { setCurrentPresenter(previous_); }
    ScopedPresenter(const ScopedPresenter&) = delete;
    ScopedPresenter& operator=(const ScopedPresenter&) = delete;

private:
    DialogPresenter* previous_;
};

}  // namespace velmora::ui
