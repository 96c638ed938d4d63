#include "platform/ui/dialog.h"

namespace velmora::ui {

namespace {
// Per thread: the web platform sets it again each time a session's fiber is resumed.
thread_local DialogPresenter* current = nullptr;
}  // namespace

DialogPresenter* currentPresenter() { return current; }
void setCurrentPresenter(DialogPresenter* presenter) { current = presenter; }

}  // namespace velmora::ui
