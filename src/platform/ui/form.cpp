/*
 * Keeps a form's components in creation order and turns their state into JSON for the browser,
 * leaving showing, closing and focusing to the host. Attach must come before Show, ShowModal or
 * SetFocus, which throw without a host. Changes are collected in one pass: controls pull their
 * data, the tree reports its changes, and those of the root are rewritten as form operations.
 */
#include "platform/ui/form.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::ui {

namespace {

}  // namespace

Form::Form(std::string name) : Panel("form", std::move(name), Layout::Column) {
    Set("caption", "");
    Set("modal", false);
    Set("fillsPage", false);
    // The form holds index 0, so PullFormData can start at 1 and pull only the controls.
    created_.push_back(this);
}

Form::~Form() = default;

FormHost& Form::Host() const {
    if (!host_) throw std::logic_error("The form belongs to no session");
    return *host_;
}

void Form::Attach(FormHost& host, int id) {
    host_ = &host;
    id_ = id;
}

void Form::Register(Component& c) {
    if (&c != this) created_.push_back(&c);
}

void Form::Unregister(Component& c) {
    created_.erase(std::remove(created_.begin(), created_.end(), &c), created_.end());
}

Component* Form::FindComponent(const std::string& name) const {
    for (Component* c : created_) {
        if (c != this && text::EqualsIgnoreAsciiCase(c->Name(), name)) return c;
    }
    return nullptr;
}

void Form::Show() {
    Set("modal", false);
    Host().ShowForm(*this);
}

void Form::ShowModal(std::function<void(int)> done) {
    Set("modal", true);
    // Clears a result left from an earlier showing, since a form kept on close can be shown again.
    modalResult_ = 0;
    completion_ = std::move(done);
    Host().ShowForm(*this);
}

void Form::Close() {
    if (host_) host_->CloseForm(*this);
}

void Form::SetModalResult(int result) {
    modalResult_ = result;
    // Zero, or a form that is not modal, only stores the value.
    if (result != 0 && shown_ && Modal()) Close();
}

void Form::SetFocus(Component& control) {
    Host().FocusControl(control);
}

Json Form::Describe() const {
    Json j = ToJson();
    j["id"] = id_;
    return j;
}

void Form::PullFormData() {
    // By index: a control never adds or removes controls while it pulls, but stay safe.
    for (std::size_t i = 1; i < created_.size(); ++i) created_[i]->PullData();
}

Json Form::CollectFormChanges() {
    PullFormData();
    Json ops = Json::array();
    CollectChanges(id_, ops);
    // The form itself is addressed by id; its own property changes travel as "formUpdate".
    for (auto& op : ops) {
        bool root = op["root"].get<bool>();
        op.erase("root");
        if (root && op["op"] == "update") op["op"] = "formUpdate";
        // A replaced root becomes a full description of the form, which carries its id.
        if (root && op["op"] == "replace") op = {{"op", "form"}, {"form", Describe()}};
    }
    return ops;
}

}  // namespace velmora::ui
