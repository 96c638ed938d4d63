#include "core/MainForm.h"

namespace velmora::core {

TMainForm::TMainForm() : ui::Form("MainForm") {
    SetFillsPage(true);
}

}  // namespace velmora::core
