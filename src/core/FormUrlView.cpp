/*
 * Shows a report's PDF in a form with a close button, taking the caption, file name and hint from
 * the ReportView once, at construction.
 */
#include "core/FormUrlView.h"

namespace velmora::core {

TFormUrlView::TFormUrlView(const ReportView& view)
    : ui::Form("FormUrlView"),
      URLFrame(Add<ui::PdfView>("URLFrame")),
      btnClose(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar).Add<ui::Button>("btnClose")) {
    SetCaption(view.Caption);
    SetSize("xl");
    URLFrame.SetFile(view.FileName);
    btnClose.SetCaption("X");
    btnClose.SetHint(view.CloseHint);
    btnClose.OnClick = [this] { Close(); };
}

}  // namespace velmora::core
