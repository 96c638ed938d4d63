#include "platform/ui/dialog.h"

#include <algorithm>

namespace velmora::ui {

namespace {
// Per thread: the web platform sets it again each time a session's fiber is resumed.
thread_local DialogPresenter* current = nullptr;
}  // namespace

int DismissIndex(const DialogRequest& request) {
    const auto& b = request.buttons;
    for (DialogButton kind : {DialogButton::No, DialogButton::Cancel, DialogButton::Ok}) {
        auto it = std::find(b.begin(), b.end(), kind);
        if (it != b.end()) return static_cast<int>(it - b.begin());
    }
    return b.empty() ? -1 : 0;
}

DialogButton DismissAnswer(const DialogRequest& request) {
    int i = DismissIndex(request);
    return i < 0 ? DialogButton::Ok : request.buttons[static_cast<std::size_t>(i)];
}

DialogPresenter* currentPresenter() { return current; }
void setCurrentPresenter(DialogPresenter* presenter) { current = presenter; }

}  // namespace velmora::ui
