/*
 * Stands in for the user when tested code shows a dialog: show keeps a copy of the request, then
 * takes the next queued answer or falls back to the request's default.
 */
#pragma once

#include <deque>
#include <vector>

#include "platform/ui/dialog.h"

namespace velmora::test {

// Records every dialog shown and answers from a queue (Ok / the default when empty).
class RecordingPresenter : public ui::DialogPresenter {
public:
    explicit RecordingPresenter(bool rtl = false) : rtl_(rtl), scope_(this) {}
    ui::DialogButton show(const ui::DialogRequest& r) override {
        shown.push_back(r);
        if (!answers.empty()) {
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
        // defaultButton is an index into buttons and must lie within it.
        return r.buttons.empty() ? ui::DialogButton::Ok
                                 : r.buttons[static_cast<std::size_t>(r.defaultButton)];
    }
    bool rightToLeft() const override { return rtl_; }

    std::vector<ui::DialogRequest> shown;
    std::deque<ui::DialogButton> answers;

private:
    bool rtl_;
    // Declared last, so it is built after the lists above and destroyed before them.
    ui::ScopedPresenter scope_;
};

}  // namespace velmora::test
