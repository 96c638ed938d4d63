#pragma once

// One browser session: its module, its forms, and the dispatcher of its events. Events are
// handled one at a time; each runs on a fiber so that a dialog can wait for its answer.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/fiber.h"
#include "platform/ui/dialog.h"
#include "platform/ui/form.h"

namespace velmora::http {

class Session;

// The business side of a session (the per-session main module).
class SessionApp {
  public:
    virtual ~SessionApp() = default;
    // Shows the session's main form; runs as the session's first event.
    virtual void Start() = 0;
    virtual bool RightToLeft() const = 0;
    // Around every stretch of the session's code on a thread (each resume of a handler):
    // the module makes its own per-thread state current and restores it.
    virtual void Enter() {}
    virtual void Leave() {}
    // Whether a user has logged in; only then are stored pictures shown.
    virtual bool HasUser() const { return false; }
};

// What a request gets back: an HTTP status and a JSON body ({"ok":true,"ops":[...]} or
// {"ok":false,"code":...,"error":...}).
struct Reply {
    int status = 200;
    ui::Json body;
    bool restart = false;  // the session ended and the browser must start a new one
    bool newId = false;    // the session took a new id, which the browser must now send
};

// Thrown into a waiting handler when its session ends; not a std::exception, so that
// handlers catching those do not swallow it.
struct SessionEnding {};

class Session final : public ui::FormHost,
                      public ui::DialogPresenter,
                      public std::enable_shared_from_this<Session> {
  public:
    using Clock = std::chrono::steady_clock;

    Session(std::string id, std::string token, std::string clientAddress,
            std::filesystem::path cacheFolder);
    ~Session() override;

    // May change (RenewId), so it is handed out as a copy.
    std::string Id() const;
    const std::string& Token() const { return token_; }
    const std::string& ClientAddress() const { return clientAddress_; }
    // Where the session's browser fetches a file of its cache folder: this + the name.
    static constexpr const char* kCacheUrl = "/api/file/";
    // The session's own folder for generated files; made on first use, removed at the end.
    const std::filesystem::path& CacheFolder();
    const std::filesystem::path& CacheFolderPath() const { return cacheFolder_; }
    // Where the session's browser fetches a stored picture: this + a token of the session's.
    static constexpr const char* kPictureUrl = "/api/picture/";
    // The session's own address for the file name inside folder, the same address for the
    // same file while the session lives; "" while nobody is logged in or when the name is not
    // a plain file name inside folder (links followed). Grants end with the session.
    std::string GrantPicture(const std::filesystem::path& folder, const std::string& name);
    // The file a token was granted for; none when it was not or the session has ended. Safe
    // from any thread.
    std::optional<std::filesystem::path> GrantedPicture(const std::string& token) const;
    static constexpr std::size_t kMaxPictureGrants = 1000;
    void SetApp(std::unique_ptr<SessionApp> app);
    // Gives the session its new id when it is renewed; set by whoever keeps sessions by id.
    using IdRenewer = std::function<std::string(Session&)>;
    void SetIdRenewer(IdRenewer renewer) { renewer_ = std::move(renewer); }
    void SetId(std::string id);
    SessionApp& App() const { return *app_; }
    // The set-up token the page presented (from its address), kept as given for the
    // session's code to check; empty when none.
    void PresentSetupToken(std::string value);
    std::string PresentedSetupToken() const;
    // The account a trusted reverse proxy authenticated, as its header gave it at the page's
    // last start; empty when none.
    void SetProxyUser(std::string user);
    std::string ProxyUser() const;

    // ---- requests: safe from any thread, one at a time per session ----
    // The page was (re)loaded: everything it has to show.
    Reply Begin();
    Reply HandleEvent(const ui::Json& event);
    Reply Upload(int formId, const std::string& component, const std::string& fileName,
                 const std::string& data);
    // Ends the session: a waiting handler is cancelled, forms and module released. Waits
    // for nothing: a request in progress ends it when it leaves.
    void End();
    bool Ended() const;
    // Ends the session when no request is running and it has been idle since before cutoff,
    // or since before unusedCutoff while its page has sent no event yet.
    bool EndIfIdleSince(Clock::time_point cutoff, Clock::time_point unusedCutoff);
    // The session's language as of its last request, for the page's first paint and for
    // the refusals and connection answers given before the session's turn; safe from any
    // thread.
    bool PageRightToLeft() const { return pageRightToLeft_.load(); }

    // ---- for session code ----
    template <class T, class... Args>
    T& CreateForm(Args&&... args) {
        auto form = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *form;
        adoptForm(std::move(form));
        return ref;
    }
    // The session's open or created form of a class, if any.
    template <class T>
    T* FindForm() const {
        for (auto& f : forms_) {
            if (auto* t = dynamic_cast<T*>(f.get())) return t;
        }
        return nullptr;
    }
    ui::Form* FindFormById(int id) const;
    // The front-most shown form of that name (ignoring case).
    ui::Form* FindShownForm(const std::string& name) const;
    const std::vector<ui::Form*>& ShownForms() const { return zorder_; }
    // Ends this session after the running event and starts a fresh one in the same page.
    void RestartSession() { restartRequested_ = true; }
    // Gives the session a new id when the running event ends (at login), so that an id
    // known before cannot ride on what the session becomes.
    void RenewId() { renewIdRequested_ = true; }
    // A message that does not wait for its answer (errors of a failed event).
    void ShowMessage(const ui::DialogRequest& request);
    void Emit(ui::Json op);
    bool Waiting() const { return pendingDialog_.has_value(); }

    // FormHost
    void ShowForm(ui::Form& form) override;
    void CloseForm(ui::Form& form) override;
    void FocusControl(ui::Component& control) override;
    bool RightToLeft() const override;
    // DialogPresenter: suspends the running handler until the browser answers.
    ui::DialogButton show(const ui::DialogRequest& request) override;
    // A message the handler does not wait for.
    void post(const ui::DialogRequest& request) override { ShowMessage(request); }
    bool rightToLeft() const override { return RightToLeft(); }

    static constexpr int kMaxValuesPerEvent = 500;

  private:
    struct PendingDialog {
        int id;
        ui::DialogRequest request;
    };
    enum class Gate { Entered, Busy, Ended };
    // An event (not a page load) marks the session as used.
    Gate enter(bool event);
    void leave();
    class GateHold;
    Reply refuse(int status, const std::string& code, const std::string& text) const;
    // The answer to a request that failed unexpectedly; the cause goes to the log only.
    Reply failed(const char* what) const;
    void adoptForm(std::shared_ptr<ui::Form> form);
    void runInFiber(std::function<void()> handler);
    void resumeFiber();
    void guarded(const std::function<void()>& handler);
    Reply reply();
    void flushFormChanges();
    ui::Json dialogOp(int id, const ui::DialogRequest& r, bool wait) const;
    Reply dispatch(const ui::Json& event);
    Reply answerDialog(const ui::Json& event);
    ui::Form& eventForm(const ui::Json& event, bool beneathModal = false) const;
    void cleanup();

    mutable std::mutex idMutex_;
    std::string id_;
    IdRenewer renewer_;
    std::string setupToken_;  // guarded by idMutex_
    std::string proxyUser_;   // guarded by idMutex_
    const std::string token_;
    const std::string clientAddress_;
    std::filesystem::path cacheFolder_;
    bool cacheMade_ = false;
    std::unique_ptr<SessionApp> app_;

    // Picture grants, read by requests of any thread: token -> file, oldest first.
    mutable std::mutex pictureMutex_;
    std::vector<std::pair<std::string, std::filesystem::path>> pictures_;
    bool picturesClosed_ = false;

    mutable std::mutex gateMutex_;
    bool busy_ = false;
    bool ended_ = false;
    bool endRequested_ = false;
    bool used_ = false;
    Clock::time_point lastActivity_ = Clock::now();
    // The language the page was last answered in: refusals read it without the gate.
    std::atomic<bool> pageRightToLeft_{false};

    // Touched only by the request holding the gate.
    bool started_ = false;
    int nextFormId_ = 0;
    int nextDialogId_ = 0;
    std::vector<std::shared_ptr<ui::Form>> forms_;
    std::vector<ui::Form*> zorder_;                  // shown forms, back to front
    std::vector<std::shared_ptr<ui::Form>> closed_;  // freed once the handler is done
    std::unique_ptr<Fiber> fiber_;
    std::optional<PendingDialog> pendingDialog_;
    std::optional<ui::DialogButton> answer_;
    bool ending_ = false;
    bool restartRequested_ = false;
    bool renewIdRequested_ = false;
    ui::Json ops_ = ui::Json::array();
};

// The session whose code runs on this thread, or nullptr.
Session* CurrentSession();

}  // namespace velmora::http
