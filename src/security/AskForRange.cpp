/*
 * Asks for a date range in a modal dialog and hands the outcome to a callback. AskForRange
 * replaces a dialog still open, creates a new one and returns without waiting for an answer; the
 * buttons then set the modal result, which reaches the callback together with the form, whose
 * FromDate and ToDate hold the choice.
 */
#include "security/AskForRange.h"

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/ui/dialog.h"

namespace velmora::security {

using core::BiText;

ClearableDateBox::ClearableDateBox(std::string name) : ui::Edit(std::move(name)) {
    SetReadOnly(true);
    Set("clearKeys", true);
}

// Members are initialised in the order the class declares them, and that order matters here:
// xDateFrom creates pnlRange and btnOk creates pnlButtons, which the members after them look up by
// name.
TAskForRangeF::TAskForRangeF()
    : core::ScreenForm(kFormName),
      xDateFrom(Add<ui::Panel>("pnlRange", ui::Layout::Grid)
                    .Add<ui::Label>("lblFrom", BiText("من", "From"))
                    .Parent()
                    ->Add<ui::Edit>("xDateFrom")),
      btnDateFrom(Find<ui::Panel>("pnlRange")->Add<ui::Button>("btnDateFrom", "...")),
      xDateTo(Find<ui::Panel>("pnlRange")
                  ->Add<ui::Label>("lblTo", BiText("إلى", "To"))
                  .Parent()
                  ->Add<ui::Edit>("xDateTo")),
      BtnDateTo(Find<ui::Panel>("pnlRange")->Add<ui::Button>("BtnDateTo", "...")),
      btnOk(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOk", BiText("موافق", "OK"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("اهمال", "Cancel"))) {
    SetCaption(BiText("الفترة", "Date range"));
    SetSize("sm");
    xDateFrom.SetReadOnly(true);
    xDateTo.SetReadOnly(true);
    btnDateFrom.OnClick = [this] {
        core::PickDateFor(*this, false, [this](std::int32_t d) { SetFromDate(d); });
    };
    BtnDateTo.OnClick = [this] {
        core::PickDateFor(*this, false, [this](std::int32_t d) { SetToDate(d); });
    };
    btnOk.OnClick = [this] { ok(); };
    btnCancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
    core::PrepareForm(*this);
    const std::int32_t today = core::TodayIntDate();
    // Set through the setters, so that the boxes show the same dates as the fields hold.
    SetFromDate(today);
    SetToDate(today);
}

void TAskForRangeF::SetFromDate(std::int32_t date) {
    FromDate = date;
    xDateFrom.SetText(core::IntDateToStrBi(date, core::SessionRtl()));
}

void TAskForRangeF::SetToDate(std::int32_t date) {
    ToDate = date;
    xDateTo.SetText(core::IntDateToStrBi(date, core::SessionRtl()));
}

// Dates as yyyymmdd numbers compare in calendar order, and equal ones pass as a range of one day.
// After a refusal no modal result is set, so the user can correct the dates.
void TAskForRangeF::ok() {
    // A reversed range would quietly select nothing.
    if (FromDate > ToDate) {
        core::ShowMessageBox(
            BiText("تاريخ البداية بعد تاريخ النهاية", "The start date is after the end date"));
        return;
    }
    SetModalResult(ui::mrOk);
}

void AskForRange(RangeDone done) {
    // Without a user the callback is not called at all, not even with a cancel.
    if (!core::SessionHasUser()) return;
    auto& session = core::UniMainModule().Session();
    // Each ask starts afresh at today to today.
    if (auto* open = session.FindForm<TAskForRangeF>()) open->SetModalResult(ui::mrCancel);
    // Looked up again, since the cancel may already have removed the form.
    if (auto* open = session.FindForm<TAskForRangeF>()) open->Close();
    auto& dialog = session.CreateForm<TAskForRangeF>();
    ui::FormHandle<TAskForRangeF> handle(dialog);
    dialog.ShowModal([handle, done = std::move(done)](int result) {
        // Every result is passed on, so `done` must check for mrOk before using the dates. It is
        // skipped when the form is already gone.
        if (auto* d = handle.get(); d && done) done(result, *d);
    });
}

}  // namespace velmora::security
