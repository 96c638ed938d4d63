/*
 * Asks the user for a text or a whole number in one modal dialog that is kept and reused within a
 * session. AskForString and AskForInteger set the caption, prompt, starting value and mode before
 * showing it, as the previous use left its own values there. OK checks the entry according to the
 * mode, and the caller's callback then receives the result and the dialog to read the answer from.
 */
#include "core/AskFor.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "library/R27_Utils.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// A bound as a plain number: no thousands separator, no decimals when it is whole.
std::string plainNumber(double v) {
    // The limit keeps the cast within long long, whose largest value is about 9.22e18; a cast
    // beyond it would be undefined. So 1000000.0 gives "1000000", while 2.5 goes to to_chars and
    // gives "2.5".
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.2e18) {
        return std::to_string(static_cast<long long>(v));
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    auto p = text.find(what);
    if (p != std::string::npos) text.replace(p, what.size(), with);
    return text;
}

TUniFormAskFor& sessionDialog() {
    auto& m = UniMainModule();
    if (auto* f = m.Session().FindForm<TUniFormAskFor>()) return *f;
    return m.Session().CreateForm<TUniFormAskFor>(m.RTL);
}

void open(TUniFormAskFor& dialog, AskForDone done) {
    ui::FormHandle<TUniFormAskFor> handle(dialog);
    auto finish = [handle, done = std::move(done)](int result) {
        // Nothing is reported when the dialog no longer exists, since done needs a live one.
        if (auto* d = handle.get(); d && done) done(result, *d);
    };
    // Without a user the dialog is not shown, and done runs with mrCancel before this call
    // returns.
    if (!SessionHasUser()) {
        finish(ui::mrCancel);
        return;
    }
    dialog.ShowModal(std::move(finish));
}

}  // namespace

TUniFormAskFor::TUniFormAskFor(bool rtl)
    : ui::Form("UniFormAskFor"), Prompt_1(Add<ui::Label>("Prompt_1")), F1(Add<ui::Edit>("F1")) {
    // Kept for the next use, as every opener takes the session's one instance.
    SetFreeOnClose(false);
    SetSize("sm");
    Fx.OwnerName = "UniFormAskFor";
    Fx.ISintraweb = true;
    Fx.IsArabic = rtl;
    Fx.OwnerRightToLeft = rtl;
    Fx.ReadItems({
        {1, "من فضلك أدخل البيانات المطلوبة أو إضغط مفتاح [إهمال].",
         "Please enter specified data or press [Cancel] button."},
        {2, "القيمة المدخلة غير صحيحة. من فضلك أدخل رقم بين @1 و @2.",
         "Incorrect number. Please enter number between @1 and @2."},
    });
    auto& bar = Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar);
    auto& ok = bar.Add<ui::Button>("btnOK", rtl ? "موافق" : "OK");
    ok.SetDefault(true);
    ok.OnClick = [this] { okClicked(); };
    bar.Add<ui::Button>("btnCancel", rtl ? "إهمال" : "Cancel").OnClick = [this] {
        SetModalResult(ui::mrCancel);
    };
    OnShow = [this] { SetFocus(F1); };
}

std::optional<std::int64_t> TUniFormAskFor::AnswerNumber() const {
    std::string t = text::TrimCopy(F1.Text());
    const char* b = t.data();
    const char* e = b + t.size();
    bool plus = b != e && *b == '+';
    if (plus) ++b;
    // from_chars takes no leading plus, so it is skipped above, and "+-5" must be refused here or
    // it would read as -5. "+15" gives 15; "12a" stops before the end and an overflowing number
    // reports an error, so both give nullopt.
    if (b == e || (plus && *b == '-')) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

void TUniFormAskFor::okClicked() {
    SetFocus(F1);
    // The checks rely on ShowMessageAbort not returning; otherwise a refused entry would still
    // reach mrOk below.
    if (library::IsBlank(F1.Text())) ShowMessageAbort(Fx.GetItem(1));
    if (AskMode == Mode::Integer) {
        // Text that is no whole number is refused like a number out of bounds.
        auto v = AnswerNumber();
        // Both bounds are allowed values: with Min 1 and Max 10, "10" passes and "0" is refused.
        if (!v || static_cast<double>(*v) < Min || static_cast<double>(*v) > Max) {
            ShowMessageAbort(replaceFirst(replaceFirst(Fx.GetItem(2), "@1", plainNumber(Min)), "@2",
                                          plainNumber(Max)));
        }
    }
    SetModalResult(ui::mrOk);
}

void AskForString(AskForDone done, const std::string& caption, const std::string& prompt,
                  const std::string& initialText) {
    auto& dialog = sessionDialog();
    dialog.SetCaption(caption);
    dialog.Prompt_1.SetCaption(prompt);
    dialog.F1.SetText(initialText);
    dialog.AskMode = TUniFormAskFor::Mode::Text;
    open(dialog, std::move(done));
}

void AskForInteger(AskForDone done, const std::string& caption, const std::string& prompt,
                   std::int64_t initialValue, double min, double max) {
    auto& dialog = sessionDialog();
    dialog.SetCaption(caption);
    dialog.Prompt_1.SetCaption(prompt);
    dialog.F1.SetText(std::to_string(initialValue));
    dialog.AskMode = TUniFormAskFor::Mode::Integer;
    dialog.Min = min;
    dialog.Max = max;
    open(dialog, std::move(done));
}

}  // namespace velmora::core
