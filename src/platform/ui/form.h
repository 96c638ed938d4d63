#pragma once

// A form: the root of a component tree, shown by its session modeless or modal.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/dialog.h"

namespace velmora::ui {

class Form;

// What a form needs of the session that owns it.
class FormHost {
  public:
    virtual ~FormHost() = default;
    virtual void ShowForm(Form& form) = 0;
    virtual void CloseForm(Form& form) = 0;
    virtual void FocusControl(Component& control) = 0;
    virtual bool RightToLeft() const = 0;
};

class Form : public Panel, public std::enable_shared_from_this<Form> {
  public:
    // name: the form's class name ("MainForm"), used to find it and as its DOM name.
    explicit Form(std::string name);
    ~Form() override;

    int Id() const { return id_; }
    FormHost& Host() const;
    bool RightToLeft() const { return host_ && host_->RightToLeft(); }

    void SetCaption(const std::string& caption) { Set("caption", caption); }
    std::string Caption() const { return Get("caption").get<std::string>(); }
    // Width class of a floating form: "sm", "md", "lg", "xl".
    void SetSize(const std::string& size) { Set("formSize", size); }
    // The page's own form fills the whole browser page and cannot be closed there.
    void SetFillsPage(bool on) { Set("fillsPage", on); }
    bool FillsPage() const { return Get("fillsPage").get<bool>(); }

    // The first component of that name in creation order, ignoring case; nullptr if none.
    Component* FindComponent(const std::string& name) const;
    template <class T>
    T* Find(const std::string& name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }

    void Show();
    // Modal: the other forms take no events until this one closes; done receives the
    // modal result (mrOk / mrCancel / what the form set) before the form is freed.
    void ShowModal(std::function<void(int)> done = {});
    bool Modal() const { return Get("modal").get<bool>(); }
    bool Showing() const { return shown_; }
    void Close();
    // A form that is not freed on close is only hidden: the session keeps it, with its
    // state, for the next Show. Forms are freed on close unless told otherwise.
    void SetFreeOnClose(bool on) { freeOnClose_ = on; }
    bool FreeOnClose() const { return freeOnClose_; }
    // Closes a shown form with this result, as a modal form's OK and Cancel do.
    void SetModalResult(int result);
    int ModalResult() const { return modalResult_; }
    void SetFocus(Component& control);

    std::function<void()> OnShow;
    std::function<void()> OnClose;
    // The form became the front form again: a form above it closed, or it was brought to
    // the front.
    std::function<void()> OnActivate;

    // ---- for the session ----
    void Attach(FormHost& host, int id);
    void MarkShown(bool on) { shown_ = on; }
    std::function<void(int)> TakeCompletion() { return std::exchange(completion_, {}); }
    // Every component in creation order.
    const std::vector<Component*>& Components() const { return created_; }
    void Register(Component& c);
    void Unregister(Component& c);
    // Lets every control that shows outside data take its current value (PullData);
    // the session runs it before the form or its changes go to the browser.
    void PullFormData();
    // The browser's description of the whole form.
    Json Describe() const;
    // Pulls the controls' data first.
    Json CollectFormChanges();

  private:
    FormHost* host_ = nullptr;
    int id_ = 0;
    bool shown_ = false;
    bool freeOnClose_ = true;
    int modalResult_ = 0;
    std::function<void(int)> completion_;
    std::vector<Component*> created_;
};

// A handle on a form that may be gone by the time it is used (callbacks keep these).
template <class T>
class FormHandle {
  public:
    FormHandle() = default;
    explicit FormHandle(T& form) : form_(form.weak_from_this()) {}
    T* get() const {
        auto p = form_.lock();
        return p ? static_cast<T*>(p.get()) : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

  private:
    std::weak_ptr<Form> form_;
};

}  // namespace velmora::ui
