/*
 * Runs one browser session, from page load to clean-up. Begin, HandleEvent and Upload each take
 * the gate, run a handler on a fiber where one is needed, and answer with the drawing operations
 * gathered in ops_. When a handler asks a question, show() suspends the fiber and the request
 * returns with the dialog; a later request brings the answer and resumes the same handler. A
 * requested end or restart is carried out when the gate is left. Separate mutexes guard the ids,
 * the gate and the picture grants, while forms and handler state belong to whoever holds the gate.
 */
#include "platform/http/session.h"

#include <algorithm>
#include <system_error>

#include <boost/context/detail/exception.hpp>

#include "platform/abort.h"
#include "platform/http/session_manager.h"
#include "platform/log.h"
#include "platform/text/utf8.h"

namespace velmora::http {

using ui::Json;

namespace {

// One per thread, since several sessions may run handlers at the same time; only CurrentScope
// changes it.
thread_local Session* current = nullptr;

// Makes a session the current one (and its dialogs the presenter) on this thread for a
// scope. Set again at every resume: a fiber may go on on another thread.
class CurrentScope {
  public:
    // The session is made current before Enter() runs, so the module can already find it there.
    // The app may be null: cleanup() also serves a session that never got one.
    CurrentScope(Session& s, SessionApp* app) : previous_(current), presenter_(&s), app_(app) {
        current = &s;
        if (app_) app_->Enter();
    }
    // Leave() runs while the session is still current; the presenter, being a member, goes only
    // after this body.
    ~CurrentScope() {
        if (app_) app_->Leave();
        current = previous_;
    }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

  private:
    Session* previous_;
    ui::ScopedPresenter presenter_;
    SessionApp* app_;
};

const char* iconName(ui::DialogIcon i) {
    switch (i) {
        case ui::DialogIcon::Question:
            return "question";
        case ui::DialogIcon::Error:
            return "error";
        case ui::DialogIcon::Information:
            return "information";
        case ui::DialogIcon::Warning:
            return "warning";
    }
    // Reached by a value none of the cases names; the page still gets a known icon name.
    return "information";
}

const char* buttonName(ui::DialogButton b) {
    switch (b) {
        case ui::DialogButton::Ok:
            return "ok";
        case ui::DialogButton::Cancel:
            return "cancel";
        case ui::DialogButton::Yes:
            return "yes";
        case ui::DialogButton::No:
            return "no";
    }
    return "ok";
}

// Reads a required whole number between 0 and 1'000'000'000. A missing field, 2.5 and "7" are all
// refused, so callers may cast the result to an unsigned type without checking the sign.
int intField(const Json& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end() || !it->is_number_integer()) {
        throw ui::EventRefused(std::string("The request has no valid \"") + key + "\"");
    }
    // Read as 64 bits so that 3'000'000'000 is seen as too large instead of wrapping when narrowed
    // to int. An unsigned number beyond the signed range turns negative here and is refused as
    // well.
    auto v = it->get<std::int64_t>();
    if (v < 0 || v > 1'000'000'000) throw ui::EventRefused(std::string("Bad \"") + key + "\"");
    return static_cast<int>(v);
}

// An absent field and an empty string give the same result; only a value of another type is
// refused.
std::string stringField(const Json& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end()) return {};
    if (!it->is_string()) throw ui::EventRefused(std::string("Bad \"") + key + "\"");
    return it->get<std::string>();
}

// Refusals a user can meet (a click that raced a modal form, a file over the limit) reach
// the page as a toast, so they speak the session's language. Any other refusal comes from a
// forged or broken request; an Arabic session names it only in general.
struct Refusal {
    const char* english;
    const char* arabic;
};
// The English text is the lookup key: it must match the literal given to refuse() or EventRefused
// letter for letter, or an Arabic session gets only the general sentence. Change both together.
constexpr Refusal kRefusals[] = {
    {"Another form is waiting for an answer", "هناك شاشة أخرى تنتظر الإجابة"},
    {"A dialog is waiting for an answer", "هناك رسالة تنتظر الإجابة"},
    {"The previous event is still running", "الطلب السابق ما زال قيد التنفيذ"},
    {"The previous request is still running", "الطلب السابق ما زال قيد التنفيذ"},
    {"The session has ended", "انتهت الجلسة"},
    {"The form is not open", "الشاشة غير مفتوحة"},
    {"The control is hidden or disabled", "هذا العنصر مخفي أو غير متاح"},
    {"This cannot be closed", "لا يمكن إغلاق هذه الشاشة"},
    {"The file is too large", "حجم الملف أكبر من المسموح به"},
    {"No such dialog is waiting", "لا توجد رسالة تنتظر الإجابة"},
};

// For an Arabic session "The form is not open" is found in the table, while "No such grid" is not
// and falls through to the general sentence at the end.
std::string refusalText(const std::string& english, bool rtl) {
    if (!rtl) return english;
    for (const auto& r : kRefusals) {
        if (english == r.english) return r.arabic;
    }
    return "الطلب غير صحيح";
}

// What the page says on its own (window buttons, the connection bar, its own checks).
Json pageTexts(bool rtl) {
    // The file size text comes from the refusal table, so the page's own check and Upload's
    // refusal use the same words.
    return {{"close", rtl ? "إغلاق" : "Close"},
            {"fileTooLarge", refusalText("The file is too large", rtl)},
            {"startFailed", rtl ? "تعذر بدء الجلسة" : "The session could not start"},
            {"serverError", rtl ? "تعذر على الخادم الرد" : "The server could not answer"},
            {"foreignPage", rtl ? "الطلب لا يخص هذه الصفحة؛ أعد تحميلها"
                                : "The request does not belong to this page; reload it"},
            {"connectionError", rtl ? "خطأ في الاتصال" : "Connection Error"},
            {"retrying", rtl ? "جاري إعادة المحاولة..." : "Retrying..."},
            {"pdf", rtl ? "مستند PDF" : "PDF document"}};
}

}  // namespace

Session* CurrentSession() {
    return current;
}

// Nothing is created on disk here. SetApp() must follow before the first Begin(), which calls the
// module's Start() without checking for null.
Session::Session(std::string id, std::string token, std::string clientAddress,
                 std::filesystem::path cacheFolder)
    : id_(std::move(id)),
      token_(std::move(token)),
      clientAddress_(std::move(clientAddress)),
      cacheFolder_(std::move(cacheFolder)) {}

void Session::PresentSetupToken(std::string value) {
    std::lock_guard lock(idMutex_);
    setupToken_ = std::move(value);
}

// Copied under the lock, because another request may replace the string as soon as the lock is
// released.
std::string Session::PresentedSetupToken() const {
    std::lock_guard lock(idMutex_);
    return setupToken_;
}

void Session::SetProxyUser(std::string user) {
    std::lock_guard lock(idMutex_);
    proxyUser_ = std::move(user);
}

std::string Session::ProxyUser() const {
    std::lock_guard lock(idMutex_);
    return proxyUser_;
}

std::string Session::Id() const {
    std::lock_guard lock(idMutex_);
    return id_;
}

void Session::SetId(std::string id) {
    std::lock_guard lock(idMutex_);
    id_ = std::move(id);
}

// Reads ended_ without its lock, as no other thread may still be using an object that is being
// destroyed.
Session::~Session() {
    // Normally End() has run; this covers a session dropped without it.
    if (!ended_) cleanup();
}

// cacheMade_ has no lock, so this is for code that holds the gate; CacheFolderPath() gives the
// path without making the folder.
const std::filesystem::path& Session::CacheFolder() {
    if (!cacheMade_) {
        std::filesystem::create_directories(cacheFolder_);
        // Replaces the rights instead of adding to them, which takes away whatever the process's
        // defaults gave to group and others.
        std::filesystem::permissions(cacheFolder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // Set last: if making the folder or setting its rights throws, the next call tries again.
        cacheMade_ = true;
    }
    return cacheFolder_;
}

// ---- the gate: one request at a time ----

// Holds the gate for one request and leaves it on every path out, exceptions included: a
// session left busy would refuse every later request and never time out.
class Session::GateHold {
  public:
    // Does not enter the gate itself. Construct it only after enter() returned Entered; otherwise
    // its destructor would release a gate that another request holds.
    explicit GateHold(Session& s) : s_(s) {}
    // leave() may run the whole cleanup, and an exception escaping a destructor would terminate
    // the server, so it is logged and stopped here.
    ~GateHold() {
        try {
            s_.leave();
        } catch (...) {
            ServerLog("session " + s_.Id().substr(0, 8) + ": leaving a request failed");
        }
    }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

  private:
    Session& s_;
};

// The direction is stored at once, so that a refusal given before the first request has finished
// already speaks the right language.
void Session::SetApp(std::unique_ptr<SessionApp> app) {
    app_ = std::move(app);
    pageRightToLeft_ = app_ && app_->RightToLeft();
}

// Never waits for the running request: the caller gets Busy and refuses. Ended is tested first
// because an ended session keeps busy_ set, and would otherwise be reported as merely busy.
Session::Gate Session::enter(bool event) {
    std::lock_guard lock(gateMutex_);
    if (ended_) return Gate::Ended;
    if (busy_) return Gate::Busy;
    busy_ = true;
    if (event) used_ = true;
    // Stamped here and again in leave(), so idle time counts from the end of the last request,
    // however long that ran.
    lastActivity_ = Clock::now();
    return Gate::Entered;
}

// The module is asked for its direction while the gate is still held; once busy_ is cleared,
// another request may be using app_.
void Session::leave() {
    pageRightToLeft_ = app_ && app_->RightToLeft();
    bool endNow = false;
    {
        std::lock_guard lock(gateMutex_);
        lastActivity_ = Clock::now();
        if (endRequested_ || restartRequested_) {
            // busy_ stays true on this path, so nothing can enter while cleanup() runs after the
            // lock is released.
            ended_ = true;
            endNow = true;
        } else {
            busy_ = false;
        }
    }
    // Called without gateMutex_, which is not recursive: a handler unwinding in cleanup() may call
    // Ended() or End() and would lock up on it.
    if (endNow) cleanup();
}

bool Session::Ended() const {
    std::lock_guard lock(gateMutex_);
    return ended_;
}

void Session::End() {
    {
        std::lock_guard lock(gateMutex_);
        if (ended_) return;
        if (busy_) {
            endRequested_ = true;  // the running request ends it when it leaves
            return;
        }
        // Both flags change under one lock, so of several threads ending the session at once a
        // single one goes on to cleanup().
        busy_ = true;
        ended_ = true;
    }
    cleanup();
}

bool Session::EndIfIdleSince(Clock::time_point cutoff, Clock::time_point unusedCutoff) {
    {
        std::lock_guard lock(gateMutex_);
        if (ended_ || busy_) return false;
        // The later cutoff applies to an unused session, so it never outlives a used one. With
        // last activity at 100 s, cutoff 70 and unusedCutoff 105, a used session stays (100 >= 70)
        // and an unused one ends (100 < 105).
        if (lastActivity_ >= (used_ ? cutoff : std::max(cutoff, unusedCutoff))) return false;
        busy_ = true;
        ended_ = true;
    }
    cleanup();
    return true;
}

// The caller has already marked the session ended, or is the destructor, so no request runs beside
// this. The order matters: grants first, then the waiting handler, the forms, the module and last
// its folder.
void Session::cleanup() {
    {
        // Closing the list under the same lock keeps a handler that unwinds below from adding a
        // grant, and lookups from other threads find nothing from here on.
        std::lock_guard lock(pictureMutex_);
        pictures_.clear();
        picturesClosed_ = true;
    }
    {
        // The block ends this scope before app_ is released, since the scope's destructor still
        // calls Leave() on the module.
        CurrentScope scope(*this, app_.get());
        if (fiber_) {
            // A handler waiting for a dialog is told the session is ending and unwinds.
            ending_ = true;
            // The resumed show() throws SessionEnding, and with ending_ set a further show()
            // throws at once instead of suspending, so one resume normally does. The limit of
            // sixteen keeps a fiber that goes on suspending from holding up the end for good.
            for (int i = 0; i < 16 && fiber_ && !fiber_->Finished(); ++i) fiber_->Resume();
            if (fiber_ && !fiber_->Finished()) {
                ServerLog("session " + Id().substr(0, 8) + ": a handler kept waiting at the end");
            }
        }
        // These are plain pointers into forms_, so they go before the forms they point to.
        zorder_.clear();
        closed_.clear();
        forms_.clear();
        fiber_.reset();
    }
    app_.reset();
    std::error_code ec;
    // With an error code a failed removal does not throw, and a folder that was never made is
    // simply nothing to remove.
    std::filesystem::remove_all(cacheFolder_, ec);
}

std::string Session::GrantPicture(const std::filesystem::path& folder, const std::string& name) {
    namespace fs = std::filesystem;
    if (!app_ || !app_->HasUser()) return {};
    // The name must be a single path component: "a/b", ".." and a name with a zero byte, which
    // would cut the path short in a system call, are turned away before the disk is touched.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) {
        return {};
    }
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return {};
    const fs::path file = fs::canonical(base / name, ec);
    // Both paths have their links resolved, so the parents can be compared. A link in the folder
    // that leads to a file elsewhere has another parent and gets no grant; a subfolder fails the
    // regular file test.
    if (ec || file.parent_path() != base || !fs::is_regular_file(file, ec)) return {};
    // Taken only after the disk work, so that lookups from other threads do not wait for the file
    // system.
    std::lock_guard lock(pictureMutex_);
    if (picturesClosed_) return {};
    for (const auto& [token, granted] : pictures_) {
        if (granted == file) return kPictureUrl + token;
    }
    // New grants go to the end, so the first is the oldest. With 1000 granted, one more drops that
    // one, and its address stops working.
    if (pictures_.size() >= kMaxPictureGrants) pictures_.erase(pictures_.begin());
    pictures_.emplace_back(RandomId(), file);
    return kPictureUrl + pictures_.back().first;
}

std::optional<std::filesystem::path> Session::GrantedPicture(const std::string& token) const {
    std::lock_guard lock(pictureMutex_);
    for (const auto& [t, file] : pictures_) {
        // The path is returned as a copy, as the list may change once the lock is gone.
        if (SecureEquals(t, token)) return file;
    }
    return std::nullopt;
}

// Reads the stored direction, not the module's: a Busy or Ended refusal is built without the gate,
// when app_ may be in use or already released.
Reply Session::refuse(int status, const std::string& code, const std::string& text) const {
    Reply r;
    r.status = status;
    r.body = {{"ok", false}, {"code", code}, {"error", refusalText(text, pageRightToLeft_.load())}};
    return r;
}

Reply Session::failed(const char* what) const {
    ServerLog("session " + Id().substr(0, 8) + ": request failed: " + what);
    return refuse(500, "error",
                  RightToLeft() ? "تعذّر على الخادم تنفيذ هذا الطلب"
                                : "The server could not carry out this request");
}

// ---- forms ----

void Session::adoptForm(std::shared_ptr<ui::Form> form) {
    // Ids start at 1 and are not reused within the session, so a late event for a closed form
    // cannot reach a newer one.
    form->Attach(*this, ++nextFormId_);
    forms_.push_back(std::move(form));
}

// Finds hidden forms too, unlike eventForm(), which looks only among the shown ones.
ui::Form* Session::FindFormById(int id) const {
    for (auto& f : forms_) {
        if (f->Id() == id) return f.get();
    }
    return nullptr;
}

ui::Form* Session::FindShownForm(const std::string& name) const {
    // Searched from the back of the list, where the front-most form stands.
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
        const auto& n = (*it)->Name();
        if (text::EqualsIgnoreAsciiCase(n, name)) return *it;
    }
    return nullptr;
}

// A form already shown is only brought to the front, and OnActivate runs only if it was not there
// before. A form not yet shown is sent to the page whole, and then OnShow runs.
void Session::ShowForm(ui::Form& form) {
    auto it = std::find(zorder_.begin(), zorder_.end(), &form);
    if (it != zorder_.end()) {
        const bool wasFront = &form == zorder_.back();
        zorder_.erase(it);
        zorder_.push_back(&form);
        Emit({{"op", "front"}, {"form", form.Id()}});
        if (!wasFront && form.OnActivate) {
            // Called through a copy, because the handler may replace the form's OnActivate while
            // it is running.
            auto h = form.OnActivate;
            h();
        }
        return;
    }
    // Done before the form joins zorder_, so only the other forms' changes are collected. For the
    // same reason the operation below is pushed directly: Emit() would collect this form's changes
    // ahead of the form itself.
    flushFormChanges();
    zorder_.push_back(&form);
    form.MarkShown(true);
    form.PullFormData();
    ops_.push_back({{"op", "form"}, {"form", form.Describe()}});
    // The description just sent already holds these changes; leaving them would send them twice.
    form.ClearChanges();
    if (form.OnShow) {
        auto h = form.OnShow;
        h();
    }
}

void Session::CloseForm(ui::Form& form) {
    auto owned =
        std::find_if(forms_.begin(), forms_.end(), [&](const auto& f) { return f.get() == &form; });
    if (owned == forms_.end()) return;  // already closed
    // Keeps the form alive to the end of this method, whatever OnClose or the completion do to the
    // lists.
    std::shared_ptr<ui::Form> keep = *owned;
    auto z = std::find(zorder_.begin(), zorder_.end(), &form);
    bool wasShown = z != zorder_.end();
    const bool wasFront = wasShown && &form == zorder_.back();
    // A form kept for its next use is only hidden; one that is not shown has nothing to do.
    if (!form.FreeOnClose() && !wasShown) return;
    if (wasShown) {
        zorder_.erase(z);
        form.MarkShown(false);
        // Sent before OnClose runs, so a form that OnClose shows is drawn after this one is gone.
        Emit({{"op", "close"}, {"form", form.Id()}});
    }
    if (form.FreeOnClose()) {
        forms_.erase(std::find(forms_.begin(), forms_.end(), keep));
        // Freed once the running handler is done: its caller may still read it.
        closed_.push_back(keep);
    }
    if (form.OnClose) {
        auto h = form.OnClose;
        h();
    }
    // The form beneath comes to the front; it hears so after the closed form's completion,
    // which may already have shown another form above it.
    ui::Form* beneath = wasFront && !zorder_.empty() ? zorder_.back() : nullptr;
    if (auto done = form.TakeCompletion()) {
        // A form closed without a result (0) reports mrCancel, so the completion never sees 0.
        done(form.ModalResult() == 0 ? ui::mrCancel : form.ModalResult());
    }
    // If B closes above A and its completion shows C, the last form is C and A is not activated.
    // If the completion closed A, the comparison fails before A is touched.
    if (beneath && !zorder_.empty() && zorder_.back() == beneath && beneath->OnActivate) {
        auto h = beneath->OnActivate;
        h();
    }
}

void Session::FocusControl(ui::Component& control) {
    if (ui::Form* f = control.OwnerForm()) {
        Emit({{"op", "focus"}, {"form", f->Id()}, {"component", control.Name()}});
    }
}

bool Session::RightToLeft() const {
    return app_ && app_->RightToLeft();
}

void Session::flushFormChanges() {
    // Hidden forms are passed over; ShowForm() describes them whole when they come up.
    for (ui::Form* f : zorder_) {
        for (auto& op : f->CollectFormChanges()) ops_.push_back(std::move(op));
    }
}

void Session::Emit(Json op) {
    // Changes made before this operation reach the browser before it.
    flushFormChanges();
    ops_.push_back(std::move(op));
}

// ---- dialogs ----

Json Session::dialogOp(int id, const ui::DialogRequest& r, bool wait) const {
    Json buttons = Json::array();
    // The order must stay as it is in the request: the page answers with an index into this list.
    // With two buttons and one caption, the second caption goes out empty.
    for (std::size_t i = 0; i < r.buttons.size(); ++i) {
        buttons.push_back({{"kind", buttonName(r.buttons[i])},
                           {"caption", i < r.buttonCaptions.size() ? r.buttonCaptions[i] : ""}});
    }
    return {{"op", "dialog"},
            {"id", id},
            {"wait", wait},
            {"icon", iconName(r.icon)},
            {"caption", r.caption},
            {"text", r.text},
            {"buttons", std::move(buttons)},
            {"default", r.defaultButton},
            {"dismiss", ui::DismissIndex(r)},
            {"rtl", r.rightToLeft},
            {"bold", r.boldText}};
}

void Session::ShowMessage(const ui::DialogRequest& request) {
    // Id 0 is never a waiting dialog, since those count from 1, so an answer to this message
    // cannot match one.
    Emit(dialogOp(0, request, false));
}

ui::DialogButton Session::show(const ui::DialogRequest& request) {
    if (ending_) throw SessionEnding{};
    // Suspending works only from inside this session's own running fiber. No fiber, one that is
    // not running, or another session current on this thread all mean there is nothing here to
    // suspend.
    if (!fiber_ || !fiber_->Running() || CurrentSession() != this) {
        // Outside a handler nobody can wait: show it and take what closing it would.
        ShowMessage(request);
        return ui::DismissAnswer(request);
    }
    ui::DialogRequest shown = request;
    if (shown.buttons.empty()) {
        // A dialog must offer a way out.
        shown.buttons = {ui::DialogButton::Ok};
        shown.buttonCaptions = {RightToLeft() ? "موافق" : "Ok"};
        shown.defaultButton = 0;
    }
    // Set before the suspension, because answerDialog() checks the id and button against it and a
    // reload draws the dialog again from it.
    pendingDialog_ = PendingDialog{++nextDialogId_, shown};
    Emit(dialogOp(pendingDialog_->id, shown, true));
    // Control goes back to resumeFiber(), and the request replies with the dialog. The handler
    // goes on from here when answerDialog() or cleanup() resumes it, perhaps on another thread.
    fiber_->Suspend();
    pendingDialog_.reset();
    // Being resumed without an answer also counts as the end of the session.
    if (ending_ || !answer_) throw SessionEnding{};
    // The exchange empties answer_, so the next dialog cannot pick up this answer.
    return *std::exchange(answer_, std::nullopt);
}

// ---- running handlers ----

void Session::guarded(const std::function<void()>& handler) {
    // The outermost frame of a handler on its fiber. SilentAbort and SessionEnding end the handler
    // without a word, while other exceptions are logged, and those with a text are also shown to
    // the user.
    try {
        handler();
    } catch (const boost::context::detail::forced_unwind&) {
        // Boost.Context throws this to unwind the stack of a suspended fiber that is being
        // destroyed; it must get through, or the unwinding breaks.
        throw;
    } catch (const SilentAbort&) {
    } catch (const SessionEnding&) {
    } catch (const std::exception& e) {
        ServerLog("session " + Id().substr(0, 8) + ": " + e.what());
        if (ending_) return;
        bool rtl = RightToLeft();
        ui::DialogRequest r;
        r.icon = ui::DialogIcon::Error;
        r.caption = rtl ? "خطأ" : "Error";
        r.text = e.what();
        r.rightToLeft = rtl;
        r.buttons = {ui::DialogButton::Ok};
        r.buttonCaptions = {rtl ? "موافق" : "Ok"};
        // Posted without waiting, as the handler that failed is over and has no use for the
        // answer.
        ShowMessage(r);
    } catch (...) {
        ServerLog("session " + Id().substr(0, 8) + ": unknown exception in an event handler");
    }
}

// Replaces fiber_, so it must not be called while a handler waits: that handler would be dropped.
// Callers refuse the request first when pendingDialog_ is set.
void Session::runInFiber(std::function<void()> handler) {
    // The handler is moved into the fiber, since it may outlive the request that started it while
    // a dialog waits.
    fiber_ = std::make_unique<Fiber>([this, h = std::move(handler)] { guarded(h); });
    resumeFiber();
}

void Session::resumeFiber() {
    CurrentScope scope(*this, app_.get());
    // Only a finished handler releases its fiber and the closed forms; a suspended one may still
    // refer to a form it has closed. They are freed inside the scope, with the session still
    // current.
    if (fiber_->Resume()) {
        fiber_.reset();
        closed_.clear();
    }
}

// ---- requests ----

Reply Session::reply() {
    Reply r;
    // The page is about to start over, so the gathered operations are dropped. The session itself
    // ends afterwards, when the gate is left.
    if (restartRequested_) {
        ops_ = Json::array();
        r.restart = true;
        r.body = {{"ok", true}, {"ops", Json::array({{{"op", "restart"}}})}};
        return r;
    }
    // The exchange comes first, so the request is cleared even when no renewer is set.
    if (std::exchange(renewIdRequested_, false) && renewer_) {
        renewer_(*this);
        r.newId = true;
    }
    // Picks up changes the handler made to its controls after the last Emit().
    flushFormChanges();
    r.body = {{"ok", true}, {"ops", std::exchange(ops_, Json::array())}};
    return r;
}

// Enters without counting as an event, so a page that was loaded but sends nothing back remains
// unused and is subject to the shorter idle limit.
Reply Session::Begin() {
    switch (enter(false)) {
        case Gate::Ended:
            return refuse(401, "expired", "The session has ended");
        case Gate::Busy:
            return refuse(409, "busy", "The previous request is still running");
        case Gate::Entered:
            break;
    }
    GateHold hold(*this);
    Reply r;
    try {
        if (!started_) {
            runInFiber([this] { app_->Start(); });
            // An exception inside Start() is caught by guarded(), so the session counts as started
            // even then, and a reload draws what there is instead of running Start() again.
            started_ = true;
            r = reply();
        } else {
            // A reload: the page draws everything again.
            ops_ = Json::array();
            // Back to front, so the page stacks the forms in the same order. A waiting dialog
            // follows under its old id, and its answer still resumes the handler.
            for (ui::Form* f : zorder_) {
                f->PullFormData();
                ops_.push_back({{"op", "form"}, {"form", f->Describe()}});
                f->ClearChanges();
            }
            if (pendingDialog_)
                ops_.push_back(dialogOp(pendingDialog_->id, pendingDialog_->request, true));
            r = reply();
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    if (!r.restart) {
        r.body["token"] = token_;
        // Asked again after the handler, which may have changed the language.
        pageRightToLeft_ = RightToLeft();
        r.body["rtl"] = pageRightToLeft_.load();
        r.body["texts"] = pageTexts(pageRightToLeft_.load());
    }
    return r;
}

Reply Session::HandleEvent(const Json& event) {
    // Checked before the gate, so a malformed request neither counts as activity nor meets a busy
    // session.
    if (!event.is_object()) return refuse(400, "bad-request", "An event object was expected");
    switch (enter(true)) {
        case Gate::Ended:
            return refuse(401, "expired", "The session has ended");
        case Gate::Busy:
            return refuse(409, "busy", "The previous event is still running");
        case Gate::Entered:
            break;
    }
    GateHold hold(*this);
    try {
        // The page says it was drawn: a browser is there, the session counts as used.
        if (event.contains("present")) return reply();
        return event.contains("dialog") ? answerDialog(event) : dispatch(event);
    } catch (const ui::EventRefused& e) {
        // The order of the catches matters: Json::exception derives from std::exception, so after
        // the general one it would be answered with 500 instead of 400.
        return refuse(403, "refused", e.what());
    } catch (const Json::exception& e) {
        // A value of a type its control does not read.
        ServerLog("session " + Id().substr(0, 8) + ": bad event: " + e.what());
        return refuse(400, "bad-request", "The request is not a valid event");
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

Reply Session::answerDialog(const Json& event) {
    int id = intField(event, "dialog");
    int button = intField(event, "button");
    // After a double click, the first answer closes dialog 3; the second still names 3, finds
    // dialog 4 or none waiting, and is refused.
    if (!pendingDialog_ || pendingDialog_->id != id) {
        throw ui::EventRefused("No such dialog is waiting");
    }
    const auto& buttons = pendingDialog_->request.buttons;
    if (button >= static_cast<int>(buttons.size())) throw ui::EventRefused("No such button");
    // Must be set before resuming, as show() takes a missing answer for the end of the session.
    answer_ = buttons[static_cast<std::size_t>(button)];
    resumeFiber();
    return reply();
}

// Only shown forms are searched, so a hidden form takes no events even though it still exists.
ui::Form& Session::eventForm(const Json& event, bool beneathModal) const {
    int id = intField(event, "form");
    auto z =
        std::find_if(zorder_.begin(), zorder_.end(), [&](ui::Form* f) { return f->Id() == id; });
    if (z == zorder_.end()) throw ui::EventRefused("The form is not open");
    if (beneathModal) return **z;
    // Beneath a modal form nothing takes events.
    auto modal =
        std::find_if(zorder_.rbegin(), zorder_.rend(), [](ui::Form* f) { return f->Modal(); });
    // For a reverse iterator, base() - 1 is the element itself. With A, modal B and C shown in
    // that order it points to B: A lies before it and is refused, while B and C pass.
    if (modal != zorder_.rend() && z < modal.base() - 1) {
        throw ui::EventRefused("Another form is waiting for an answer");
    }
    return **z;
}

Reply Session::dispatch(const Json& event) {
    std::string name = stringField(event, "event");
    // Grid windows only read: a form beneath a modal one still draws its rows (the browser
    // may ask for them just after the click that opened the modal form).
    ui::Form& form = eventForm(event, name == "rows");
    std::string componentName = stringField(event, "component");

    if (name == "rows") {
        // Windows of grid rows: no handler runs, allowed while a dialog waits.
        auto* grid = dynamic_cast<ui::Grid*>(form.FindComponent(componentName));
        if (!grid || !grid->Showing()) throw ui::EventRefused("No such grid");
        // intField() has ruled out negative numbers, so the casts keep the values.
        auto from = static_cast<std::size_t>(intField(event, "from"));
        auto count = static_cast<std::size_t>(intField(event, "count"));
        // Built by hand instead of through reply(), so operations already gathered stay in ops_
        // for the next full answer.
        Reply r;
        r.body = {{"ok", true},
                  {"rows", grid->RowWindow(from, count)},
                  {"from", from},
                  {"version", grid->ToJson()["props"]["rowsVersion"]}};
        return r;
    }
    // Starting another handler now would replace the fiber that is waiting for the answer.
    if (pendingDialog_) throw ui::EventRefused("A dialog is waiting for an answer");

    ui::Component* target = nullptr;
    if (!componentName.empty()) {
        target = form.FindComponent(componentName);
        if (!target) throw ui::EventRefused("No such control on the form");
        if (!target->Usable()) throw ui::EventRefused("The control is hidden or disabled");
    }
    // Closing is aimed at the form, so naming a control with it is refused, as is closing a form
    // that fills the page. The other events need a control.
    if (name == "close") {
        if (target || form.FillsPage()) throw ui::EventRefused("This cannot be closed");
    } else if (!target ||
               (name != "click" && name != "change" && name != "exit" && name != "dblclick")) {
        throw ui::EventRefused("Unknown event");
    }

    if (auto v = event.find("values"); v != event.end()) {
        if (!v->is_object()) throw ui::EventRefused("Bad \"values\"");
        if (v->size() > kMaxValuesPerEvent) throw ui::EventRefused("Too many values");
        // Check every control before any value is taken.
        std::vector<std::pair<ui::Component*, const Json*>> values;
        for (auto it = v->begin(); it != v->end(); ++it) {
            ui::Component* c = form.FindComponent(it.key());
            if (!c) throw ui::EventRefused("No such control on the form");
            if (!c->Usable()) throw ui::EventRefused("The control is hidden or disabled");
            if (!c->TakesValue()) throw ui::EventRefused("This control takes no value");
            values.emplace_back(c, &it.value());
        }
        // Applied before the handler starts, so a click handler reads what the user has just
        // typed.
        for (auto& [c, value] : values) c->ApplyValue(*value);
    }

    if (name == "close") {
        // The handle is asked for the form again inside the fiber and may give null. Closing a
        // modal form this way counts as cancelling it.
        runInFiber([f = ui::FormHandle<ui::Form>(form)] {
            auto* p = f.get();
            if (!p) return;
            if (p->Modal()) {
                p->SetModalResult(ui::mrCancel);
            } else {
                p->Close();
            }
        });
    } else {
        auto live = target->LiveEvents();
        if (std::find(live.begin(), live.end(), name) == live.end()) {
            // A value change nobody listens to travelled alone: nothing to run.
            if (name == "change" || name == "exit") return reply();
            throw ui::EventRefused("This control has no such event");
        }
        // A form closed by this handler stays in closed_ until the handler has finished, so the
        // control pointer outlasts the closing, even across a dialog.
        runInFiber([target, name] { target->Fire(name); });
    }
    return reply();
}

// Follows the same path as HandleEvent(): gate, checks, handler on a fiber, reply. An upload
// counts as use of the session.
Reply Session::Upload(int formId, const std::string& component, const std::string& fileName,
                      const std::string& data) {
    switch (enter(true)) {
        case Gate::Ended:
            return refuse(401, "expired", "The session has ended");
        case Gate::Busy:
            return refuse(409, "busy", "The previous event is still running");
        case Gate::Entered:
            break;
    }
    GateHold hold(*this);
    try {
        if (pendingDialog_) throw ui::EventRefused("A dialog is waiting for an answer");
        // The id is wrapped in an event so that the same rules apply: the form must be shown and
        // not lie beneath a modal one.
        ui::Form& form = eventForm(Json{{"form", formId}});
        auto* upload = dynamic_cast<ui::FileUpload*>(form.FindComponent(component));
        if (!upload) throw ui::EventRefused("No such upload control on the form");
        if (!upload->Usable()) throw ui::EventRefused("The control is hidden or disabled");
        // A file of exactly the maximum size is still accepted.
        if (data.size() > upload->MaxSize()) throw ui::EventRefused("The file is too large");
        // Only the last part of the browser's name counts; it never names a stored file.
        std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
        // "dir/a.png" arrives here as "a.png". A name without a separator arrives whole, since
        // npos + 1 wraps to 0.
        if (name.size() > 255) name.resize(255);
        // Name and data are captured by value: Receive() may wait for a dialog, and the request
        // that brought the file is over by then.
        runInFiber([upload, name, data] { upload->Receive(name, data); });
        return reply();
    } catch (const ui::EventRefused& e) {
        return refuse(403, "refused", e.what());
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace velmora::http
