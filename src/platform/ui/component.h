#pragma once

// Server-side components: a form is a tree of named components built in C++; the browser
// draws what ToJson() describes and the server sends only what changed afterwards.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::ui {

using Json = nlohmann::json;

class Form;

// Colours as the browser takes them: "#RRGGBB", or one of the system colours below.
std::string Rgb(int red, int green, int blue);
inline constexpr const char* kWindowTextColor = "CanvasText";
inline constexpr const char* kButtonFaceColor = "ButtonFace";

struct Font {
    std::string name;  // empty: the page's
    int size = 0;      // points; 0: the page's
    bool bold = false;
    std::string color;  // empty: the page's
};
Json FontJson(const Font& font);

// An event or value the dispatcher will not take: the session stays as it was.
class EventRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Component {
  public:
    Component(std::string kind, std::string name);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Kind() const { return kind_; }
    Component* Parent() const { return parent_; }
    Form* OwnerForm() const;
    const std::vector<std::unique_ptr<Component>>& Children() const { return children_; }

    // Creates a child at the end of this component; the parent owns it.
    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *child;
        adopt(std::move(child));
        return ref;
    }
    // Removes and frees a child (and everything under it).
    void Remove(Component& child);

    void SetVisible(bool v) { Set("visible", v); }
    bool Visible() const { return Get("visible").get<bool>(); }
    void SetEnabled(bool v) { Set("enabled", v); }
    bool Enabled() const { return Get("enabled").get<bool>(); }
    void SetHint(const std::string& v) { Set("hint", v); }
    std::string Hint() const;
    // Layout hints for the parent container: share of free space, fixed width class.
    void SetGrow(int share) { Set("grow", share); }
    void SetWidthClass(int n) { Set("size", n); }
    // Look: background colour, font, and whether Tab stops at the control.
    void SetColor(const std::string& color) { Set("color", color); }
    std::string Color() const;
    void SetFont(const Font& font) { Set("font", FontJson(font)); }
    void SetTabStop(bool on) { Set("tabStop", on); }
    bool TabStop() const { return !Has("tabStop") || Get("tabStop").get<bool>(); }

    // Visible and enabled here and in every container above.
    bool Showing() const;
    bool Usable() const;

    // Events the browser may send for this component, with their handlers.
    std::function<void()> OnClick;
    std::function<void()> OnChange;
    std::function<void()> OnExit;

    // The value the browser sends for this component, checked and applied without echo.
    virtual bool TakesValue() const { return false; }
    virtual void ApplyValue(const Json& value);
    // Runs the handler of an event name; unknown names and missing handlers are refused.
    virtual void Fire(const std::string& event);
    // Events the browser should report at once (the others travel with the next event).
    virtual std::vector<std::string> LiveEvents() const;
    // Controls that show data held elsewhere (a dataset's field) take its current value
    // here, each time before their form goes to the browser. Must not throw.
    virtual void PullData() {}

    Json ToJson() const;
    // Appends the browser updates of this subtree since the last call and clears them.
    void CollectChanges(int formId, Json& ops);
    void ClearChanges();

    // Depth-first in creation order, this component first.
    template <class F>
    void ForEach(F&& f) {
        f(*this);
        for (auto& c : children_) c->ForEach(f);
    }

  protected:
    void Set(const std::string& key, Json value);
    // Stores a value the browser already shows.
    void SetQuiet(const std::string& key, Json value);
    const Json& Get(const std::string& key) const;
    bool Has(const std::string& key) const { return props_.contains(key); }
    // Marks the whole subtree to be sent again (children added or removed while shown).
    void MarkStructureChanged() { structureChanged_ = true; }

  private:
    void adopt(std::unique_ptr<Component> child);

    std::string kind_;
    std::string name_;
    Component* parent_ = nullptr;
    std::vector<std::unique_ptr<Component>> children_;
    Json props_ = Json::object();
    std::vector<std::string> changed_;
    bool structureChanged_ = false;
};

// ---- containers ----

enum class Layout { Column, Row, Grid, Toolbar };

class Panel : public Component {
  public:
    explicit Panel(std::string name, Layout layout = Layout::Column);
    void SetLayout(Layout layout);
    void SetCaption(const std::string& caption) { Set("caption", caption); }
    void SetBorder(bool on) { Set("border", on); }
    void SetScroll(bool on) { Set("scroll", on); }
    // A grid of n equal columns filled row by row, its cells centred (month grids, keypads);
    // 0 gives back the label/field grid.
    void SetGridColumns(int n);

  protected:
    Panel(std::string kind, std::string name, Layout layout);
};

class TabSheet : public Panel {
  public:
    explicit TabSheet(std::string name, std::string caption = {});
    void SetCaption(const std::string& caption) { Set("caption", caption); }
};

class PageControl : public Component {
  public:
    explicit PageControl(std::string name);
    TabSheet& AddPage(std::string name, std::string caption);
    int ActivePageIndex() const { return Get("active").get<int>(); }
    void SetActivePageIndex(int index);
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;
};

// ---- controls ----

enum class TextAlign { Left, Center, Right };

class Label : public Component {
  public:
    explicit Label(std::string name, std::string caption = {});
    void SetCaption(const std::string& caption) { Set("caption", caption); }
    std::string Caption() const { return Get("caption").get<std::string>(); }
    void SetBold(bool on) { Set("bold", on); }
    // Left and right as on the screen, whatever the page's direction; unset follows it.
    void SetAlignment(TextAlign align);
    std::optional<TextAlign> Alignment() const;

  protected:
    Label(std::string kind, std::string name, std::string caption);
};

class Edit : public Component {
  public:
    explicit Edit(std::string name, std::string text = {});
    std::string Text() const { return Get("text").get<std::string>(); }
    void SetText(const std::string& text) { Set("text", text); }
    void SetReadOnly(bool on) { Set("readOnly", on); }
    bool ReadOnly() const { return Get("readOnly").get<bool>(); }
    void SetMaxLength(int n) { Set("maxLength", n); }
    void SetPlaceholder(const std::string& text) { Set("placeholder", text); }
    // Only the digits 0 to 9 are taken; anything else typed or pasted is dropped.
    void SetDigitsOnly(bool on);
    bool DigitsOnly() const { return entry_ == Entry::Digits; }
    // The same for a list of numbers and ranges ("1,3 5-9"): digits, ",", "-" and blanks.
    void SetNumberListOnly(bool on);
    // The change event comes as soon as the text reaches the maximum length, not only when
    // the edit is left (parts of a date that move on by themselves).
    void SetChangeWhenFull(bool on) { Set("changeWhenFull", on); }
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;

  protected:
    Edit(std::string kind, std::string name, std::string text);

  private:
    enum class Entry { Any, Digits, NumberList };
    Entry entry_ = Entry::Any;
};

class PasswordEdit : public Edit {
  public:
    explicit PasswordEdit(std::string name);
};

class Memo : public Edit {
  public:
    explicit Memo(std::string name, std::string text = {});
    void SetRows(int n) { Set("rows", n); }
};

class CheckBox : public Component {
  public:
    explicit CheckBox(std::string name, std::string caption = {});
    bool Checked() const { return Get("checked").get<bool>(); }
    void SetChecked(bool on) { Set("checked", on); }
    void SetCaption(const std::string& caption) { Set("caption", caption); }
    void SetReadOnly(bool on) { Set("readOnly", on); }
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;
};

// A drop-down list; the browser answers with the index of an item the server holds.
class ComboBox : public Component {
  public:
    explicit ComboBox(std::string name);
    // Items without keys.
    void SetItems(std::vector<std::string> items);
    // Each item with its key, kept on the server beside its text (one key per item).
    void SetItems(std::vector<std::string> items, std::vector<std::string> keys);
    const std::vector<std::string>& Items() const { return items_; }
    void AddItem(std::string item);
    void AddItem(std::string item, std::string key);
    void Clear();
    int ItemIndex() const { return Get("index").get<int>(); }
    void SetItemIndex(int index);
    // The selected item's text; empty when none is selected.
    std::string Text() const;
    void SetReadOnly(bool on) { Set("readOnly", on); }
    bool ReadOnly() const { return Get("readOnly").get<bool>(); }
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;

    // The key kept with an item; none for an item set without one or no item.
    std::optional<std::string> KeyAt(int index) const;
    std::optional<std::string> SelectedKey() const { return KeyAt(ItemIndex()); }

  private:
    std::vector<std::string> items_;
    std::vector<std::optional<std::string>> keys_;  // beside items_, same length
};

class Button : public Component {
  public:
    explicit Button(std::string name, std::string caption = {});
    void SetCaption(const std::string& caption) { Set("caption", caption); }
    std::string Caption() const { return Get("caption").get<std::string>(); }
    // A picture of the program's imgs/ folder, by file name.
    void SetPicture(const std::string& file) { Set("picture", file); }
    // The button that Enter presses and that takes the focus first.
    void SetDefault(bool on) { Set("default", on); }
    // Drawn pressed in: the chosen one of a set of buttons (the selected day of a month).
    void SetPressed(bool on) { Set("pressed", on); }
    bool Pressed() const { return Has("pressed") && Get("pressed").get<bool>(); }
};

// A button that pops up a menu just below itself. Choosing an item sends its index, which
// must be one of the items the server holds, with the change event.
class MenuButton : public Button {
  public:
    explicit MenuButton(std::string name, std::string caption = {});
    void SetMenuItems(std::vector<std::string> items);
    const std::vector<std::string>& MenuItems() const { return items_; }
    // The item of the last choice; -1 before any.
    int Chosen() const { return chosen_; }
    // The item shown ticked (the choice in force); -1: none.
    void SetMenuChecked(int index) { Set("menuChecked", index); }
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;

  private:
    std::vector<std::string> items_;
    int chosen_ = -1;
};

class Image : public Component {
  public:
    explicit Image(std::string name, std::string picture = {});
    void SetPicture(const std::string& file) { Set("picture", file); }
    void SetAlt(const std::string& text) { Set("alt", text); }
    // A stored picture, by the address its session granted (http::Session::GrantPicture);
    // it takes the place of the picture file. "" shows none.
    void SetStored(const std::string& address) { Set("stored", address); }
    std::string Stored() const;
    // Whether the control shows a picture of either kind.
    bool HasPicture() const;
};

// Rows stay on the server; the browser asks for windows of them as it scrolls.
class Grid : public Component {
  public:
    struct Column {
        std::string name;
        std::string caption;
        int width = 0;  // in characters; 0 lets the browser choose
    };
    explicit Grid(std::string name);
    void SetColumns(std::vector<Column> columns);
    void SetRows(std::vector<std::vector<std::string>> rows);
    std::size_t RowCount() const { return rows_.size(); }
    const std::vector<std::string>& Row(std::size_t i) const { return rows_.at(i); }
    int SelectedRow() const { return Get("selected").get<int>(); }
    void SetSelectedRow(int row);
    // The rows from..from+count as the browser draws them (at most kMaxWindow).
    virtual Json RowWindow(std::size_t from, std::size_t count) const;
    // Column titles: background and font; cells: background and text colour.
    void SetTitleLook(const std::string& color, const Font& font);
    void SetCellLook(const std::string& color, const std::string& fontColor);
    bool TakesValue() const override { return true; }
    void ApplyValue(const Json& value) override;
    std::function<void()> OnDblClick;
    void Fire(const std::string& event) override;
    std::vector<std::string> LiveEvents() const override;

    static constexpr std::size_t kMaxWindow = 500;

  private:
    std::vector<std::vector<std::string>> rows_;
};

// A file chosen in the browser and sent to the server in one request.
class FileUpload : public Component {
  public:
    explicit FileUpload(std::string name, std::string caption = {});
    void SetCaption(const std::string& caption) { Set("caption", caption); }
    void SetAccept(const std::string& mimeList) { Set("accept", mimeList); }
    // Offers the phone's camera (a back-facing one) instead of a file chooser, for pictures.
    void SetCapture(bool camera);
    bool Capture() const;
    void SetMaxSize(std::size_t bytes) { Set("maxSize", bytes); }
    std::size_t MaxSize() const { return Get("maxSize").get<std::size_t>(); }
    // The texts the control shows around the file chosen, in the session's language.
    struct Texts {
        std::string browse, cancel, noFile, wait, processing, upload, uploadError, uploading;
    };
    void SetTexts(const Texts& texts);
    std::function<void(const std::string& fileName, const std::string& data)> OnUpload;
    void Receive(const std::string& fileName, const std::string& data);
};

// Shows a PDF file of the session's own cache folder.
class PdfView : public Component {
  public:
    explicit PdfView(std::string name);
    // A file name inside the session's cache folder (no folders).
    void SetFile(const std::string& fileName);
    std::string File() const { return Get("file").get<std::string>(); }
};

}  // namespace velmora::ui
