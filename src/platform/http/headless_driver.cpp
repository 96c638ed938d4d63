/*
 * Keeps a local mirror of what a session shows, as JSON trees of the open forms, and plays the
 * user's part against it. Input methods such as Type, Select and Check change the mirror and queue
 * a value under the form's id; the next event on that form carries the queued values to the
 * session. Replies come back through apply, which runs their ops on the mirror in order and starts
 * a new session when one is called for. Forms and controls are looked up by name, ignoring ASCII
 * case, and a form must be open before input to it is accepted.
 */
#include "platform/http/headless_driver.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::http {

using ui::Json;

namespace {

}  // namespace

HeadlessDriver::HeadlessDriver(SessionManager& sessions, std::string clientAddress,
                               std::string setupToken)
    : sessions_(sessions), address_(std::move(clientAddress)), setupToken_(std::move(setupToken)) {
    startSession();
}

// session_ is null here if a restart got no session from Create and threw.
HeadlessDriver::~HeadlessDriver() {
    if (session_) sessions_.End(session_->Id());
}

// Form ids and queued values belong to one session, so they go with it; messages_, lastFocus_ and
// restarts_ carry over to the next.
void HeadlessDriver::startSession() {
    session_ = sessions_.Create(address_);
    if (!session_) throw std::runtime_error("The server has too many sessions");
    forms_.clear();
    values_.clear();
    dialog_.reset();
    // As the page does: the token of its address goes with every start.
    if (!setupToken_.empty()) session_->PresentSetupToken(setupToken_);
    apply(session_->Begin());
    rtl_ = last_.body.value("rtl", false);
}

// Stays in the same session: Reload itself neither counts a restart nor presents the set-up token
// again.
Reply HeadlessDriver::Reload() {
    forms_.clear();
    dialog_.reset();
    return apply(session_->Begin());
}

Reply HeadlessDriver::apply(Reply reply) {
    last_ = reply;
    if (reply.status == 401) {
        // As the page does: a session that has ended is started again.
        ++restarts_;
        // This runs apply again for the new session's first reply, which overwrites last_. The 401
        // is then put back, so the caller and Last() both see it while the mirror already shows
        // the new session. The event that met the 401 is not sent again.
        startSession();
        return last_ = reply;
    }
    // A reply without "ok" counts as refused and leaves the mirror as it was.
    if (reply.status != 200 || !reply.body.value("ok", false)) return reply;
    // The restart waits until the other ops have run, so a message sent in the same reply still
    // reaches messages_, which startSession does not clear.
    bool restart = false;
    for (auto& op : reply.body["ops"]) {
        if (op["op"] == "restart")
            restart = true;
        else
            applyOp(op);
    }
    if (restart || reply.restart) {
        ++restarts_;
        // End needs the old id, and startSession replaces session_.
        sessions_.End(session_->Id());
        startSession();
    }
    // After a restart this is still the reply that asked for it, while Last() gives the new
    // session's first one.
    return reply;
}

HeadlessDriver::MirrorForm* HeadlessDriver::formById(int id) {
    for (auto& f : forms_) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

// Depth first, the node itself before its children, so a form's own name finds the form's root
// node. The pointer leads into the mirror and holds only until that part of the tree is replaced.
Json* HeadlessDriver::findNode(Json& node, const std::string& name) {
    if (text::EqualsIgnoreAsciiCase(node["name"].get<std::string>(), name)) return &node;
    if (node.contains("children")) {
        for (auto& c : node["children"]) {
            if (auto* n = findNode(c, name)) return n;
        }
    }
    return nullptr;
}

void HeadlessDriver::applyOp(const Json& op) {
    const std::string kind = op["op"];
    if (kind == "form") {
        int id = op["form"]["id"];
        // A form sent again replaces its old copy and comes to the front, so an id occurs once.
        forms_.erase(
            std::remove_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.id == id; }),
            forms_.end());
        forms_.push_back({id, op["form"]});
    } else if (kind == "close") {
        int id = op["form"];
        forms_.erase(
            std::remove_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.id == id; }),
            forms_.end());
    } else if (kind == "front") {
        auto it =
            std::find_if(forms_.begin(), forms_.end(), [&](auto& f) { return f.id == op["form"]; });
        // Moves the form to the end and keeps the order of the rest: A, B, C with B to the front
        // becomes A, C, B.
        if (it != forms_.end()) std::rotate(it, it + 1, forms_.end());
    } else if (kind == "formUpdate" || kind == "update" || kind == "replace") {
        MirrorForm* f = formById(op["form"]);
        if (!f) return;
        Json* node = kind == "formUpdate" ? &f->node : findNode(f->node, op["component"]);
        if (!node) return;
        // A replace swaps the node with its whole subtree; the updates merge, so a property they
        // don't name keeps its value.
        if (kind == "replace") {
            *node = op["node"];
        } else {
            for (auto& [k, v] : op["props"].items()) (*node)["props"][k] = v;
        }
    } else if (kind == "dialog") {
        if (op["wait"].get<bool>())
            dialog_ = op;
        else
            messages_.push_back(op);
    } else if (kind == "focus") {
        lastFocus_ = op["component"];
    }
}

// Searches from the front, so of two open forms with one name the front one is meant. The
// reference lasts only until forms_ changes, as any reply may do.
HeadlessDriver::MirrorForm& HeadlessDriver::form(const std::string& name) {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
        if (text::EqualsIgnoreAsciiCase(it->node["name"].get<std::string>(), name)) return *it;
    }
    throw std::out_of_range("No open form " + name);
}

const HeadlessDriver::MirrorForm& HeadlessDriver::form(const std::string& name) const {
    return const_cast<HeadlessDriver*>(this)->form(name);
}

std::vector<std::string> HeadlessDriver::OpenForms() const {
    std::vector<std::string> out;
    for (auto& f : forms_) out.push_back(f.node["name"]);
    return out;
}

bool HeadlessDriver::HasForm(const std::string& name) const {
    return std::any_of(forms_.begin(), forms_.end(),
                       [&](auto& f) { return text::EqualsIgnoreAsciiCase(f.node["name"].template get<std::string>(), name); });
}

Json HeadlessDriver::Props(const std::string& formName, const std::string& component) const {
    auto& f = const_cast<HeadlessDriver*>(this)->form(formName);
    Json* node = findNode(f.node, component);
    if (!node) throw std::out_of_range("No control " + component + " on " + formName);
    return (*node)["props"];
}

std::string HeadlessDriver::Text(const std::string& formName, const std::string& component) const {
    Json p = Props(formName, component);
    // The order decides for a control with several of these: text, then the chosen item, then
    // caption. With items "A" and "B", index 1 gives "B", and -1 or 2 gives an empty string.
    if (p.contains("text")) return p["text"];
    if (p.contains("items")) {
        int i = p["index"];
        return i >= 0 && i < static_cast<int>(p["items"].size())
                   ? p["items"][static_cast<std::size_t>(i)].get<std::string>()
                   : "";
    }
    if (p.contains("caption")) return p["caption"];
    return {};
}

std::optional<Json> HeadlessDriver::Dialog() const {
    return dialog_;
}

std::vector<Json> HeadlessDriver::TakeMessages() {
    return std::exchange(messages_, {});
}

std::vector<std::string> HeadlessDriver::TakeMessageTexts() {
    std::vector<std::string> out;
    for (auto& m : TakeMessages()) out.push_back(m["text"]);
    return out;
}

void HeadlessDriver::Type(const std::string& formName, const std::string& component,
                          const std::string& text) {
    auto& f = form(formName);
    Json* node = findNode(f.node, component);
    // An unknown control changes nothing in the mirror, but its value is still queued and sent.
    if (node) (*node)["props"]["text"] = text;
    auto it =
        std::find_if(values_.begin(), values_.end(), [&](auto& v) { return v.first == f.id; });
    if (it == values_.end()) {
        values_.emplace_back(f.id, Json::object());
        // emplace_back may have moved the elements, so the iterator is taken anew.
        it = values_.end() - 1;
    }
    it->second[component] = text;
}

void HeadlessDriver::Select(const std::string& formName, const std::string& component, int index) {
    auto& f = form(formName);
    // The page shows the choice at once; the server hears of it with the next event.
    if (Json* node = findNode(f.node, component)) (*node)["props"]["index"] = index;
    values_.emplace_back(f.id, Json{{component, index}});
}

void HeadlessDriver::Check(const std::string& formName, const std::string& component,
                           bool checked) {
    auto& f = form(formName);
    if (Json* node = findNode(f.node, component)) (*node)["props"]["checked"] = checked;
    values_.emplace_back(f.id, Json{{component, checked}});
}

// Unlike Select and Check, leaves the mirror alone.
void HeadlessDriver::Put(const std::string& formName, const std::string& component,
                         const Json& value) {
    values_.emplace_back(form(formName).id, Json{{component, value}});
}

int HeadlessDriver::FormId(const std::string& formName) const {
    return form(formName).id;
}

Reply HeadlessDriver::event(const std::string& formName, const std::string& component,
                            const std::string& name) {
    auto& f = form(formName);
    Json ev{{"form", f.id}, {"component", component}, {"event", name}};
    Json values = Json::object();
    for (auto it = values_.begin(); it != values_.end();) {
        if (it->first == f.id) {
            // Later entries overwrite earlier ones: selecting index 1 and then 3 sends 3. Entries
            // of other forms stay queued for their own events.
            values.update(it->second);
            it = values_.erase(it);
        } else {
            ++it;
        }
    }
    if (!values.empty()) ev["values"] = values;
    return Send(ev);
}

Reply HeadlessDriver::Click(const std::string& formName, const std::string& component) {
    return event(formName, component, "click");
}

Reply HeadlessDriver::Fire(const std::string& formName, const std::string& component,
                           const std::string& name) {
    return event(formName, component, name);
}

// The form leaves the mirror only when a reply brings its "close" op.
Reply HeadlessDriver::CloseForm(const std::string& formName) {
    return event(formName, "", "close");
}

Reply HeadlessDriver::Answer(const std::string& kind) {
    if (!dialog_) throw std::logic_error("No dialog is waiting");
    auto& buttons = (*dialog_)["buttons"];
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]["kind"] == kind) {
            int id = (*dialog_)["id"];
            // Cleared before sending, because the reply may bring the next dialog, which a later
            // reset would wipe out.
            dialog_.reset();
            // The session gets the button's position, not its kind: with yes, no, cancel, "no"
            // sends 1.
            return Send({{"dialog", id}, {"button", i}});
        }
    }
    throw std::out_of_range("The dialog has no button " + kind);
}

// Queued values are not sent along; they wait for the form's next event.
Reply HeadlessDriver::Upload(const std::string& formName, const std::string& component,
                             const std::string& fileName, const std::string& data) {
    return apply(session_->Upload(FormId(formName), component, fileName, data));
}

Reply HeadlessDriver::Send(const Json& ev) {
    return apply(session_->HandleEvent(ev));
}

}  // namespace velmora::http
