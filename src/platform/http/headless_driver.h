#pragma once

// Drives a session as a browser would, without one: loads the page, types into named
// controls, clicks, answers dialogs, and keeps what the page would show. Tests and the
// benchmark use it; it goes through the same dispatcher as the HTTP requests.

#include <optional>
#include <string>
#include <vector>

#include "platform/http/session_manager.h"

namespace velmora::http {

class HeadlessDriver {
  public:
    // setupToken: what the page's address presents as the set-up token (none when empty).
    explicit HeadlessDriver(SessionManager& sessions, std::string clientAddress = "127.0.0.1",
                            std::string setupToken = {});
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    Session& CurrentSession() const { return *session_; }
    std::shared_ptr<Session> SessionHandle() const { return session_; }

    // ---- what the page shows ----
    bool RightToLeft() const { return rtl_; }
    // Form names of the open forms, back to front.
    std::vector<std::string> OpenForms() const;
    bool HasForm(const std::string& form) const;
    // The id the server gave the open form of that name.
    int FormId(const std::string& form) const;
    // A control's properties as last sent (visible, enabled, caption, text, items, ...).
    ui::Json Props(const std::string& form, const std::string& component) const;
    // Caption of a label, button or check box; text of an edit; the item of a combo.
    std::string Text(const std::string& form, const std::string& component) const;
    // The dialog waiting for an answer, if any.
    std::optional<ui::Json> Dialog() const;
    // Messages that wait for nothing (errors), shown since the last call.
    std::vector<ui::Json> TakeMessages();
    // Their texts only.
    std::vector<std::string> TakeMessageTexts();
    // Controls the server asked to focus, last first.
    std::string LastFocus() const { return lastFocus_; }
    int Restarts() const { return restarts_; }

    // ---- what the user does ----
    void Type(const std::string& form, const std::string& component, const std::string& text);
    void Select(const std::string& form, const std::string& component, int itemIndex);
    void Check(const std::string& form, const std::string& component, bool checked);
    // Any value a control takes (a grid's command), sent with the next event.
    void Put(const std::string& form, const std::string& component, const ui::Json& value);
    Reply Click(const std::string& form, const std::string& component);
    Reply Fire(const std::string& form, const std::string& component, const std::string& event);
    Reply CloseForm(const std::string& form);
    // Answers the waiting dialog with the button of that kind ("yes", "no", "ok", "cancel").
    Reply Answer(const std::string& buttonKind);
    // Sends a file to an upload control, as the browser's file chooser or camera would.
    Reply Upload(const std::string& form, const std::string& component, const std::string& fileName,
                 const std::string& data);
    // Sends a raw event as the page would (for tests of bad input).
    Reply Send(const ui::Json& event);
    // Reloads the page: the session sends everything again.
    Reply Reload();

    const Reply& Last() const { return last_; }

  private:
    struct MirrorForm {
        int id;
        ui::Json node;
    };
    void startSession();
    Reply apply(Reply reply);
    void applyOp(const ui::Json& op);
    MirrorForm& form(const std::string& name);
    const MirrorForm& form(const std::string& name) const;
    MirrorForm* formById(int id);
    static ui::Json* findNode(ui::Json& node, const std::string& name);
    Reply event(const std::string& form, const std::string& component, const std::string& name);

    SessionManager& sessions_;
    std::string address_;
    std::string setupToken_;
    std::shared_ptr<Session> session_;
    bool rtl_ = false;
    std::vector<MirrorForm> forms_;                 // back to front
    std::vector<std::pair<int, ui::Json>> values_;  // form id, {name: value}
    std::optional<ui::Json> dialog_;
    std::vector<ui::Json> messages_;
    std::string lastFocus_;
    int restarts_ = 0;
    Reply last_;
};

}  // namespace velmora::http
