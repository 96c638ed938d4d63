/*
 * Holds the server's copy of a tree of controls as JSON properties and works out what the browser
 * must be told. Server code changes a property through Set, which queues its key; values coming
 * from the browser pass through ApplyValue, which checks them and stores them with SetQuiet so
 * that they are not echoed. CollectChanges later walks the tree and turns queued keys into
 * updates, or sends a whole subtree again after children were added or removed. Input that does
 * not fit the control is refused with EventRefused before anything is stored. Event handlers run
 * through Fire, and uploaded files through Receive.
 */
#include "platform/ui/component.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/ui/form.h"

namespace velmora::ui {

namespace {

// Longest text the browser may send for one control; longer input is refused, not cut.
constexpr std::size_t kMaxTextValue = 64 * 1024;

const char* layoutName(Layout l) {
    switch (l) {
        case Layout::Column:
            return "column";
        case Layout::Row:
            return "row";
        case Layout::Grid:
            return "grid";
        case Layout::Toolbar:
            return "toolbar";
    }
    // Reached only by a value outside the enumeration; all four layouts return above.
    return "column";
}

}  // namespace

std::string Rgb(int red, int green, int blue) {
    // Holds "#", six digits and the terminator. The masks keep each part to two digits, so values
    // wrap and are not clamped: 255, 128, 0 gives "#FF8000", but 256 gives "00".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", red & 0xFF, green & 0xFF, blue & 0xFF);
    return buf;
}

// Leaves out whatever is at its default, so the browser falls back to the page's own font for that
// part.
Json FontJson(const Font& font) {
    Json j = Json::object();
    if (!font.name.empty()) j["name"] = font.name;
    if (font.size > 0) j["size"] = font.size;
    if (font.bold) j["bold"] = true;
    if (!font.color.empty()) j["color"] = font.color;
    return j;
}

Component::Component(std::string kind, std::string name)
    : kind_(std::move(kind)), name_(std::move(name)) {
    // Visible() and Enabled() read these without a Has() test, so they must exist from the start.
    props_["visible"] = true;
    props_["enabled"] = true;
}

Component::~Component() = default;

// Climbs to the root and returns null when that is not a Form, as in a tree not yet attached to
// one.
Form* Component::OwnerForm() const {
    const Component* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<Form*>(const_cast<Component*>(c));
}

// Takes ownership and links the child before looking for the form. The whole subtree is
// registered, because a child may have gained children of its own while it had no form above it.
void Component::adopt(std::unique_ptr<Component> child) {
    child->parent_ = this;
    // Taken before the move below, which leaves the pointer empty.
    Component& ref = *child;
    children_.push_back(std::move(child));
    if (Form* f = OwnerForm()) {
        ref.ForEach([f](Component& c) { f->Register(c); });
    }
    MarkStructureChanged();
}

void Component::Remove(Component& child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.get() == &child; });
    if (it == children_.end()) return;
    // Must come before the erase, which frees the child and its subtree; the form would otherwise
    // keep entries for freed components. The caller's reference is dead afterwards. A component
    // that is not a direct child is ignored.
    if (Form* f = OwnerForm()) {
        child.ForEach([f](Component& c) { f->Unregister(c); });
    }
    children_.erase(it);
    MarkStructureChanged();
}

std::string Component::Hint() const {
    return Has("hint") ? Get("hint").get<std::string>() : "";
}

std::string Component::Color() const {
    return Has("color") ? Get("color").get<std::string>() : "";
}

bool Component::Showing() const {
    for (const Component* c = this; c; c = c->parent_) {
        if (!c->Visible()) return false;
    }
    return true;
}

bool Component::Usable() const {
    for (const Component* c = this; c; c = c->parent_) {
        if (!c->Visible() || !c->Enabled()) return false;
    }
    return true;
}

// An equal value queues nothing. A key is queued once however often it changes, and CollectChanges
// reads the value at that time, so only the last one is sent.
void Component::Set(const std::string& key, Json value) {
    auto it = props_.find(key);
    if (it != props_.end() && *it == value) return;
    props_[key] = std::move(value);
    if (std::find(changed_.begin(), changed_.end(), key) == changed_.end()) {
        changed_.push_back(key);
    }
}

// Does not queue the key, but does not take it off the queue either: if Set queued it earlier, the
// value stored here is the one sent.
void Component::SetQuiet(const std::string& key, Json value) {
    props_[key] = std::move(value);
}

const Json& Component::Get(const std::string& key) const {
    static const Json null;
    auto it = props_.find(key);
    return it == props_.end() ? null : *it;
}

// Default for controls without a value; those that take one override this together with
// TakesValue.
void Component::ApplyValue(const Json&) {
    throw EventRefused("This control takes no value");
}

void Component::Fire(const std::string& event) {
    const std::function<void()>* handler = nullptr;
    if (event == "click")
        handler = &OnClick;
    else if (event == "change")
        handler = &OnChange;
    else if (event == "exit")
        handler = &OnExit;
    if (!handler || !*handler) throw EventRefused("This control has no such event");
    // A copy: the handler may replace itself or free the form's controls.
    auto h = *handler;
    h();
}

std::vector<std::string> Component::LiveEvents() const {
    std::vector<std::string> out;
    if (OnClick) out.emplace_back("click");
    if (OnChange) out.emplace_back("change");
    if (OnExit) out.emplace_back("exit");
    return out;
}

// Describes the current state in full, children included, and leaves the change marks alone;
// CollectChanges clears them separately.
Json Component::ToJson() const {
    Json j;
    j["kind"] = kind_;
    j["name"] = name_;
    j["props"] = props_;
    auto live = LiveEvents();
    if (!live.empty()) j["events"] = live;
    if (!children_.empty()) {
        Json kids = Json::array();
        for (auto& c : children_) kids.push_back(c->ToJson());
        j["children"] = std::move(kids);
    }
    return j;
}

void Component::ClearChanges() {
    changed_.clear();
    structureChanged_ = false;
    for (auto& c : children_) c->ClearChanges();
}

void Component::CollectChanges(int formId, Json& ops) {
    if (structureChanged_) {
        // The node carries the whole subtree with its current properties, so pending updates at or
        // below this component are already in it. They are cleared and the walk stops here, or
        // they would be sent twice.
        ops.push_back({{"op", "replace"},
                       {"form", formId},
                       {"component", name_},
                       {"node", ToJson()},
                       {"root", parent_ == nullptr}});
        ClearChanges();
        return;
    }
    if (!changed_.empty()) {
        Json props = Json::object();
        // Sends the changed properties alone, with their values as of now.
        for (auto& k : changed_) props[k] = props_[k];
        ops.push_back({{"op", "update"},
                       {"form", formId},
                       {"component", name_},
                       {"props", std::move(props)},
                       {"root", parent_ == nullptr}});
        changed_.clear();
    }
    // Runs after this component's own update, so a parent's operations precede those of its
    // children.
    for (auto& c : children_) c->CollectChanges(formId, ops);
}

// ---- containers ----

Panel::Panel(std::string name, Layout layout) : Panel("panel", std::move(name), layout) {}

Panel::Panel(std::string kind, std::string name, Layout layout)
    : Component(std::move(kind), std::move(name)) {
    Set("layout", layoutName(layout));
}

void Panel::SetLayout(Layout layout) {
    Set("layout", layoutName(layout));
}

// A positive n also switches the layout to Grid. Zero or a negative n stores 0 and leaves the
// layout as it is, so a panel that was a Row before the first call does not become one again.
void Panel::SetGridColumns(int n) {
    if (n > 0) Set("layout", layoutName(Layout::Grid));
    Set("gridColumns", std::max(0, n));
}

TabSheet::TabSheet(std::string name, std::string caption)
    : Panel("tab", std::move(name), Layout::Column) {
    Set("caption", std::move(caption));
}

PageControl::PageControl(std::string name) : Component("pages", std::move(name)) {
    Set("active", 0);
}

TabSheet& PageControl::AddPage(std::string name, std::string caption) {
    return Add<TabSheet>(std::move(name), std::move(caption));
}

void PageControl::SetActivePageIndex(int index) {
    // An index out of range from server code is ignored and the current page stays, while
    // ApplyValue refuses the same index from the browser.
    if (index < 0 || index >= static_cast<int>(Children().size())) return;
    Set("active", index);
}

void PageControl::ApplyValue(const Json& value) {
    if (!value.is_number_integer()) throw EventRefused("A page index was expected");
    // Read as 64 bits and checked before narrowing, so a huge number cannot wrap into a valid
    // index. The page must also be visible and enabled, as must everything above it.
    auto i = value.get<std::int64_t>();
    if (i < 0 || i >= static_cast<std::int64_t>(Children().size()) ||
        !Children()[static_cast<std::size_t>(i)]->Usable()) {
        throw EventRefused("No such page");
    }
    SetQuiet("active", static_cast<int>(i));
}

// ---- controls ----

Label::Label(std::string name, std::string caption)
    : Label("label", std::move(name), std::move(caption)) {}

Label::Label(std::string kind, std::string name, std::string caption)
    : Component(std::move(kind), std::move(name)) {
    Set("caption", std::move(caption));
}

void Label::SetAlignment(TextAlign align) {
    Set("align", align == TextAlign::Left     ? "left"
                 : align == TextAlign::Center ? "center"
                                              : "right");
}

// Empty when no alignment was set, in which case the text follows the page's direction.
std::optional<TextAlign> Label::Alignment() const {
    if (!Has("align")) return std::nullopt;
    const auto& a = Get("align").get_ref<const std::string&>();
    return a == "left" ? TextAlign::Left : a == "center" ? TextAlign::Center : TextAlign::Right;
}

Edit::Edit(std::string name, std::string text) : Edit("edit", std::move(name), std::move(text)) {}

Edit::Edit(std::string kind, std::string name, std::string text)
    : Component(std::move(kind), std::move(name)) {
    Set("text", std::move(text));
    Set("readOnly", false);
}

// Checks run from access to type to size, and nothing is stored until all have passed. The limit
// is in bytes: a maxLength of 10 allows 40, while 20000 would allow 80000 and is held to 65536.
void Edit::ApplyValue(const Json& value) {
    if (ReadOnly()) throw EventRefused("This control is read-only");
    if (!value.is_string()) throw EventRefused("A text was expected");
    const auto& s = value.get_ref<const std::string&>();
    std::size_t limit = kMaxTextValue;
    if (Has("maxLength") && Get("maxLength").get<int>() > 0) {
        // maxLength counts characters; UTF-8 takes at most four bytes each.
        limit = std::min(limit, static_cast<std::size_t>(Get("maxLength").get<int>()) * 4);
    }
    if (s.size() > limit) throw EventRefused("The text is too long");
    if (entry_ != Entry::Any) {
        const bool list = entry_ == Entry::NumberList;
        std::string kept;
        std::copy_if(s.begin(), s.end(), std::back_inserter(kept), [list](char c) {
            return (c >= '0' && c <= '9') || (list && (c == ',' || c == '-' || c == ' '));
        });
        // What the page showed is not what is kept: it is sent back.
        if (kept != s) {
            // Storing the raw text first makes Set see a difference. With "12" stored and "12a"
            // typed, the filtered "12" would equal the stored text, nothing would be queued and
            // the page would go on showing "12a".
            SetQuiet("text", s);
            Set("text", kept);
            return;
        }
    }
    SetQuiet("text", s);
}

// Shares entry_ with SetNumberListOnly, so the last call wins, and switching either off lifts the
// filter whichever was on. Text already stored is not filtered; that happens when the browser
// sends a value.
void Edit::SetDigitsOnly(bool on) {
    entry_ = on ? Entry::Digits : Entry::Any;
    Set("dataEntry", on ? "digits" : "any");
}

void Edit::SetNumberListOnly(bool on) {
    entry_ = on ? Entry::NumberList : Entry::Any;
    Set("dataEntry", on ? "numbers" : "any");
}

PasswordEdit::PasswordEdit(std::string name) : Edit("password", std::move(name), {}) {}

Memo::Memo(std::string name, std::string text) : Edit("memo", std::move(name), std::move(text)) {}

CheckBox::CheckBox(std::string name, std::string caption) : Component("check", std::move(name)) {
    Set("caption", std::move(caption));
    Set("checked", false);
    Set("readOnly", false);
}

void CheckBox::ApplyValue(const Json& value) {
    // SetReadOnly writes the same property, so the server enforces what the page was told to show.
    if (Get("readOnly").get<bool>()) throw EventRefused("This control is read-only");
    if (!value.is_boolean()) throw EventRefused("A check state was expected");
    SetQuiet("checked", value.get<bool>());
}

ComboBox::ComboBox(std::string name) : Component("combo", std::move(name)) {
    Set("items", Json::array());
    Set("index", -1);
    Set("readOnly", false);
}

// Resets every key to none, keeping keys_ as long as items_. The selected index stays if it still
// fits: index 2 survives a change from five items to three and then names the new third item, but
// becomes -1 with two items.
void ComboBox::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    keys_.assign(items_.size(), std::nullopt);
    Set("items", items_);
    if (ItemIndex() >= static_cast<int>(items_.size())) Set("index", -1);
}

void ComboBox::SetItems(std::vector<std::string> items, std::vector<std::string> keys) {
    // Tested before anything is moved, so a mismatch leaves the combo as it was.
    if (keys.size() != items.size()) {
        throw std::invalid_argument("A combo needs one key per item");
    }
    SetItems(std::move(items));
    // Must follow SetItems, which sizes keys_ and clears it. The keys themselves are not put in
    // any property, so the browser does not receive them.
    std::move(keys.begin(), keys.end(), keys_.begin());
}

void ComboBox::AddItem(std::string item) {
    items_.push_back(std::move(item));
    keys_.emplace_back();
    Set("items", items_);
}

void ComboBox::AddItem(std::string item, std::string key) {
    // The one-argument form adds an empty key in step with the item; the line below fills it.
    AddItem(std::move(item));
    keys_.back() = std::move(key);
}

void ComboBox::Clear() {
    SetItems({});
    Set("index", -1);
}

void ComboBox::SetItemIndex(int index) {
    // Here a bad index clears the selection, whereas PageControl keeps its page.
    if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
    Set("index", index);
}

std::string ComboBox::Text() const {
    int i = ItemIndex();
    return i >= 0 && i < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(i)]
                                                         : std::string();
}

void ComboBox::ApplyValue(const Json& value) {
    if (ReadOnly()) throw EventRefused("This control is read-only");
    if (!value.is_number_integer()) throw EventRefused("An item index was expected");
    auto i = value.get<std::int64_t>();
    // Unlike a page or a menu item, -1 is accepted and means that nothing is selected.
    if (i < -1 || i >= static_cast<std::int64_t>(items_.size())) {
        throw EventRefused("No such item");
    }
    SetQuiet("index", static_cast<int>(i));
}

std::optional<std::string> ComboBox::KeyAt(int index) const {
    if (index < 0 || index >= static_cast<int>(keys_.size())) return std::nullopt;
    return keys_[static_cast<std::size_t>(index)];
}

Button::Button(std::string name, std::string caption) : Component("button", std::move(name)) {
    Set("caption", std::move(caption));
}

MenuButton::MenuButton(std::string name, std::string caption)
    : Button(std::move(name), std::move(caption)) {
    Set("menu", Json::array());
}

void MenuButton::SetMenuItems(std::vector<std::string> items) {
    items_ = std::move(items);
    Set("menu", items_);
    // The old choice was an index into the replaced list and would now name a different item.
    chosen_ = -1;
}

void MenuButton::ApplyValue(const Json& value) {
    if (!value.is_number_integer()) throw EventRefused("An item index was expected");
    auto i = value.get<std::int64_t>();
    if (i < 0 || i >= static_cast<std::int64_t>(items_.size())) throw EventRefused("No such item");
    // Kept in a member and not as a property, so a choice causes no update to the browser. To show
    // it ticked, server code calls SetMenuChecked.
    chosen_ = static_cast<int>(i);
}

Image::Image(std::string name, std::string picture) : Component("image", std::move(name)) {
    if (!picture.empty()) Set("picture", std::move(picture));
}

std::string Image::Stored() const {
    const Json& v = Get("stored");
    return v.is_string() ? v.get<std::string>() : std::string();
}

bool Image::HasPicture() const {
    // Get returns null for a property never set, hence the type test before the text is read.
    const Json& p = Get("picture");
    return !Stored().empty() || (p.is_string() && !p.get<std::string>().empty());
}

Grid::Grid(std::string name) : Component("grid", std::move(name)) {
    Set("columns", Json::array());
    Set("rowCount", 0);
    Set("rowsVersion", 0);
    Set("selected", -1);
}

void Grid::SetColumns(std::vector<Column> columns) {
    Json cols = Json::array();
    for (auto& c : columns) {
        cols.push_back({{"name", c.name}, {"caption", c.caption}, {"width", c.width}});
    }
    Set("columns", std::move(cols));
}

// The version goes up on each call, even when the row count is the same, since changed cell text
// would otherwise go unnoticed by the browser. A selection past the new end is dropped; one that
// still fits stays on its number, not on its old content.
void Grid::SetRows(std::vector<std::vector<std::string>> rows) {
    rows_ = std::move(rows);
    Set("rowCount", rows_.size());
    // The browser drops the windows it holds when the version moves.
    Set("rowsVersion", Get("rowsVersion").get<int>() + 1);
    if (SelectedRow() >= static_cast<int>(rows_.size())) Set("selected", -1);
}

void Grid::SetSelectedRow(int row) {
    if (row < -1 || row >= static_cast<int>(rows_.size())) row = -1;
    Set("selected", row);
}

Json Grid::RowWindow(std::size_t from, std::size_t count) const {
    Json out = Json::array();
    // Capping count first bounds the reply whatever the browser asks for. With 1000 rows, from 990
    // and count 600, count becomes 500 and rows 990 to 999 are returned; a start past the end
    // gives an empty array.
    count = std::min(count, kMaxWindow);
    for (std::size_t i = from; i < rows_.size() && i < from + count; ++i) out.push_back(rows_[i]);
    return out;
}

void Grid::SetTitleLook(const std::string& color, const Font& font) {
    Set("titleColor", color);
    Set("titleFont", FontJson(font));
}

void Grid::SetCellLook(const std::string& color, const std::string& fontColor) {
    Set("cellColor", color);
    Set("cellFontColor", fontColor);
}

void Grid::ApplyValue(const Json& value) {
    if (!value.is_number_integer()) throw EventRefused("A row number was expected");
    auto i = value.get<std::int64_t>();
    // -1 is allowed and clears the selection.
    if (i < -1 || i >= static_cast<std::int64_t>(rows_.size())) throw EventRefused("No such row");
    SetQuiet("selected", static_cast<int>(i));
}

// Handles the one event the base class does not know and passes the rest on. The handler is copied
// before the call for the same reason as in Component::Fire.
void Grid::Fire(const std::string& event) {
    if (event == "dblclick") {
        if (!OnDblClick) throw EventRefused("This control has no such event");
        auto h = OnDblClick;
        h();
        return;
    }
    Component::Fire(event);
}

std::vector<std::string> Grid::LiveEvents() const {
    auto out = Component::LiveEvents();
    if (OnDblClick) out.emplace_back("dblclick");
    return out;
}

FileUpload::FileUpload(std::string name, std::string caption)
    : Component("upload", std::move(name)) {
    Set("caption", std::move(caption));
    // 8 MiB (8388608 bytes) until SetMaxSize changes it; MaxSize() needs the property to be there.
    Set("maxSize", std::size_t{8} * 1024 * 1024);
}

void FileUpload::SetCapture(bool camera) {
    Set("capture", camera);
    // Replaces any list given to SetAccept. Turning the camera off again does not restore the
    // earlier list.
    if (camera) SetAccept("image/*");
}

bool FileUpload::Capture() const {
    const Json& v = Get("capture");
    return v.is_boolean() && v.get<bool>();
}

void FileUpload::SetTexts(const Texts& t) {
    Set("texts", {{"browse", t.browse},
                  {"cancel", t.cancel},
                  {"noFile", t.noFile},
                  {"wait", t.wait},
                  {"processing", t.processing},
                  {"upload", t.upload},
                  {"uploadError", t.uploadError},
                  {"uploading", t.uploading}});
}

void FileUpload::Receive(const std::string& fileName, const std::string& data) {
    // The server applies the limit itself to the data it received, and does so before the handler
    // sees any of it.
    if (data.size() > MaxSize()) throw EventRefused("The file is too large");
    if (!OnUpload) throw EventRefused("This control takes no file");
    auto h = OnUpload;
    h(fileName, data);
}

PdfView::PdfView(std::string name) : Component("pdf", std::move(name)) {
    // File() reads this property as a string and would throw if it were absent.
    Set("file", "");
}

void PdfView::SetFile(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        throw std::invalid_argument("A PDF view shows a file of the session's cache folder");
    }
    Set("file", fileName);
}

}  // namespace velmora::ui
