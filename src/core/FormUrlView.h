#pragma once

// The view form of a finished report: the browser's own PDF viewer on the session's file.

#include "core/DataFrTools.h"
#include "platform/ui/form.h"

namespace velmora::core {

class TFormUrlView : public ui::Form {
  public:
    explicit TFormUrlView(const ReportView& view);
    ui::PdfView& URLFrame;
    ui::Button& btnClose;
};

}  // namespace velmora::core
