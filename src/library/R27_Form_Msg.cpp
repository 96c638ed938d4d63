/*
 * Builds message dialogs as DialogRequest values and passes them to present, which calls
 * ReleaseTransactionsBeforeDialog and then lets the session's presenter show the request and
 * return the button pressed. CreateFormMsg sets icon, text and direction; setButtons fills button
 * order, captions and default index. All three depend on rightToLeft, so that flag has to be set
 * before setButtons runs. ShowError, Sure and SelectYes take their direction from the presenter,
 * while ErrorBox, ConfirmBox and AskBox take it from Arabic letters in the text.
 */
#include "library/R27_Form_Msg.h"

#include "library/R27_AdoDB.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/form.h"

namespace velmora::library {

using ui::DialogButton;
using ui::DialogIcon;
using ui::DialogRequest;

namespace {

bool applicationRtl() {
    auto* p = ui::currentPresenter();
    return p && p->rightToLeft();
}

// Without a session (start-up, a test without a presenter) nobody can answer: a question
// counts as declined.
DialogButton present(const DialogRequest& r) {
    // Nobody waits for the user while a transaction holds its locks.
    bool question = std::any_of(r.buttons.begin(), r.buttons.end(),
                                [](DialogButton b) { return b != DialogButton::Ok; });
    // An OK-only message passes false. The call precedes the presenter check, so it also happens
    // when there is no session to show anything.
    ReleaseTransactionsBeforeDialog(question);
    auto* p = ui::currentPresenter();
    if (!p) return ui::DismissAnswer(r);
    return p->show(r);
}

// The function-local static is built on first use, so a finder can be installed even during
// another module's static initialisation. Being atomic, it can be stored and loaded on different
// threads without a data race.
std::atomic<BoundControlFinder>& boundControlFinder() {
    static std::atomic<BoundControlFinder> finder{nullptr};
    return finder;
}

// Must return normally whatever happens to the control, because ShowErrorAbort still has to reach
// its Abort after this.
void focusAfter(ui::Component* control) {
    if (!control) return;
    try {
        ui::Form* form = control->OwnerForm();
        if (form && form->Showing() && control->Usable()) form->SetFocus(*control);
    } catch (...) {
        // the control or its session may be gone; the message has been seen
    }
}

const char* caption(DialogButton b, bool rtl) {
    switch (b) {
        case DialogButton::Ok: return rtl ? "موافق" : "Ok";
        case DialogButton::Cancel: return rtl ? "إهمال" : "Cancel";
        case DialogButton::Yes: return rtl ? "نعم" : "Yes";
        case DialogButton::No: return rtl ? "لا" : "No";
    }
    return "";
}

void setButtons(DialogRequest& r, std::vector<DialogButton> logical, DialogButton def) {
    // A right-to-left dialog mirrors its bar: the first button stands rightmost.
    if (r.rightToLeft) std::reverse(logical.begin(), logical.end());
    r.buttons = logical;
    r.buttonCaptions.clear();
    for (auto b : logical) r.buttonCaptions.emplace_back(caption(b, r.rightToLeft));
    // The index is looked up after the reversal, so it matches the displayed order: with Yes, No
    // and default No it is 1 left to right and 0 right to left. def has to be in the list;
    // otherwise the index would equal the button count.
    r.defaultButton = static_cast<int>(std::find(logical.begin(), logical.end(), def) - logical.begin());
}

DialogRequest yesNo(const std::string& text, bool defaultYes, bool rtl, const std::string& cap) {
    // CreateFormMsg fills in Ok and Cancel; the setButtons call below replaces buttons, captions
    // and default together.
    DialogRequest r = CreateFormMsg(0, text, rtl);
    r.caption = cap;
    setButtons(r, {DialogButton::Yes, DialogButton::No}, defaultYes ? DialogButton::Yes : DialogButton::No);
    return r;
}

}  // namespace

DialogRequest CreateFormMsg(int iconType, const std::string& msg, bool rightToLeft) {
    DialogRequest r;
    // Any value other than 0 and 1 gives the information icon.
    r.icon = iconType == 0 ? DialogIcon::Question
                           : iconType == 1 ? DialogIcon::Error : DialogIcon::Information;
    r.text = msg;
    r.rightToLeft = rightToLeft;
    // Bold follows the direction here; ConfirmBox and AskBox switch it off again on the finished
    // request.
    r.boldText = rightToLeft;
    setButtons(r, {DialogButton::Ok, DialogButton::Cancel}, DialogButton::Ok);
    return r;
}

void SetBoundControlFinder(BoundControlFinder finder) {
    boundControlFinder().store(finder);
}

void ShowError(const std::string& msg, ui::Component* focus) {
    // This text, in any ASCII case, shows no dialog and leaves the focus alone. ShowErrorAbort
    // still aborts afterwards.
    if (text::EqualsIgnoreAsciiCase(msg, "Operation aborted")) return;
    bool rtl = applicationRtl();
    DialogRequest r = CreateFormMsg(1, msg, rtl);
    r.caption = rtl ? "خطأ" : "Error";
    setButtons(r, {DialogButton::Ok}, DialogButton::Ok);
    present(r);
    focusAfter(focus);
}

void ShowError(const std::string& msg, const TField& field) {
    ui::Component* control = nullptr;
    // The pointer is loaded once, so the test and the call use the same finder even if another is
    // stored in between. Without a finder control stays null and only the message is shown.
    if (auto find = boundControlFinder().load()) control = find(field);
    ShowError(msg, control);
}

void ShowErrorAbort(const std::string& msg, ui::Component* focus) {
    ShowError(msg, focus);
    Abort();
}

void ShowErrorAbort(const std::string& msg, const TField& field) {
    ShowError(msg, field);
    Abort();
}

// defaultYes only chooses the preselected button. The result is true for an actual Yes and false
// for any other answer.
bool Sure(const std::string& text, bool defaultYes) {
    bool rtl = applicationRtl();
    auto r = yesNo(text + " " + (rtl ? "هل أنت متأكد؟" : "Are you sure?"), defaultYes, rtl,
                   rtl ? "تنبيه" : "Alert");
    return present(r) == DialogButton::Yes;
}

bool SelectYes(const std::string& msg, bool defaultYes) {
    bool rtl = applicationRtl();
    return present(yesNo(msg, defaultYes, rtl, rtl ? "تنبيه" : "Alert")) == DialogButton::Yes;
}

// Stepping byte by byte cannot mistake the middle of a character for a match, since D8 and D9
// occur in UTF-8 only as lead bytes. Arabic-Indic digits start at U+0660 (D9 A0), outside the
// range, so a text with digits alone counts as left to right.
bool HasArabicLetters(const std::string& s) {
    // U+0621..U+064A are the two-byte sequences D8 A1 .. D9 8A.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        auto a = static_cast<unsigned char>(s[i]);
        auto b = static_cast<unsigned char>(s[i + 1]);
        if ((a == 0xD8 && b >= 0xA1 && b <= 0xBF) || (a == 0xD9 && b >= 0x80 && b <= 0x8A)) {
            return true;
        }
    }
    return false;
}

// Fills the request itself instead of using CreateFormMsg, so boldText keeps its default. Unlike
// ShowError it filters out no text and moves no focus.
void ErrorBox(const std::string& text) {
    bool ar = HasArabicLetters(text);
    DialogRequest r;
    r.icon = DialogIcon::Error;
    r.caption = ar ? " خطأ " : " Error ";
    r.text = text;
    r.rightToLeft = ar;
    setButtons(r, {DialogButton::Ok}, DialogButton::Ok);
    present(r);
}

void ErrorBoxAbort(const std::string& text) {
    ErrorBox(text);
    Abort();
}

// rightToLeft only selects the text. ErrorBox then works out the direction from the letters of the
// chosen text, so a textA without Arabic letters is shown left to right.
void ErrorBoxBi(const std::string& textA, const std::string& textE, bool rightToLeft) {
    ErrorBox(rightToLeft ? textA : textE);
}

void ErrorBoxBiAbort(const std::string& textA, const std::string& textE, bool rightToLeft) {
    ErrorBoxBi(textA, textE, rightToLeft);
    Abort();
}

bool ConfirmBox(const std::string& text, bool defaultYes) {
    bool ar = HasArabicLetters(text);
    auto r = yesNo(text + "\n" + (ar ? "هل أنت متأكد ؟" : "Are you sure ?"), defaultYes, ar,
                   ar ? " تنبيه " : " Alert ");
    // Undoes the bold that CreateFormMsg set for a right-to-left text.
    r.boldText = false;
    return present(r) == DialogButton::Yes;
}

bool AskBox(const std::string& text, bool defaultYes) {
    bool ar = HasArabicLetters(text);
    auto r = yesNo(text, defaultYes, ar, ar ? " تنبيه " : " Alert ");
    r.boldText = false;
    return present(r) == DialogButton::Yes;
}

}  // namespace velmora::library
