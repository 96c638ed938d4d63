/*
 * Backs a two-language label, an edit with number and date views, and a drop-down that pairs shown
 * items with stored values. The edit's content is plain text: typed getters parse it on each call
 * and typed setters format into it, using the helpers at the top. Leaving the edit runs a number
 * check before the screen's handlers. Label and drop-down read the session's direction once, at
 * construction, so a later change must come through SetRightToLeft. The drop-down keeps its own
 * copy of the text and derives the value from it by position in the list.
 */
#include "library/R27_Controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "library/R27_Form_Msg.h"
#include "platform/ui/form.h"
#include "platform/text/utf8.h"

namespace velmora::library {

namespace {

bool parseInt(const std::string& text, std::int64_t& out) {
    std::string t = text::TrimCopy(text);
    // from_chars takes no leading plus sign, so one is cut off first. It also stops quietly at the
    // first character it cannot use, hence the comparison of p with the end: "12a" would otherwise
    // count as 12.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

bool parseFloat(const std::string& text, double& out) {
    std::string t = text::TrimCopy(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars also reads "inf" and "nan"; isfinite keeps them out.
    return !t.empty() && ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

// Days from 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes month 10 of
    // 1969: doy is 306, doe 135080, era 4, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

const std::int64_t kEpoch = daysFromCivil(1899, 12, 30);

// "dd/mm/yyyy" with "/", "-" or "." between, optionally " hh:nn[:ss]".
bool parseDateTime(const std::string& text, bool withTime, double& out) {
    std::string t = text::TrimCopy(text);
    int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
    char s1 = 0, s2 = 0;
    int used = 0;
    // %n does not add to sscanf's count, so 5 means every part was found. In "01/02/20245" the
    // last digit stays in rest and is refused there.
    if (std::sscanf(t.c_str(), "%2d%c%2d%c%4d%n", &d, &s1, &m, &s2, &y, &used) != 5) return false;
    if (s1 != s2 || (s1 != '/' && s1 != '-' && s1 != '.')) return false;
    std::string rest = text::TrimCopy(t.substr(static_cast<std::size_t>(used)));
    if (!rest.empty()) {
        if (!withTime) return false;
        int used2 = 0;
        // The first %n serves a time without seconds, the second overwrites it when seconds
        // follow. For "10:30:" used2 stays 5 against a length of 6, so the text is refused.
        int got = std::sscanf(rest.c_str(), "%2d:%2d%n:%2d%n", &h, &n, &used2, &s, &used2);
        if (got < 2 || static_cast<std::size_t>(used2) != rest.size()) return false;
    }
    if (m < 1 || m > 12 || d < 1 || y < 1 || h > 23 || n > 59 || s > 59) return false;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // "01/01/1900 12:00" gives 2 + 43200 / 86400.0 = 2.5.
    out = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                              kEpoch) +
          (h * 3600 + n * 60 + s) / 86400.0;
    return true;
}

std::string formatDateTime(double v, bool withTime) {
    double whole = std::floor(v);
    int y;
    unsigned m, d;
    civilFromDays(static_cast<std::int64_t>(whole) + kEpoch, y, m, d);
    char buf[40];
    if (!withTime) {
        std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", d, m, y);
    } else {
        // Rounding to whole seconds before the division keeps a fraction stored a hair too small
        // from showing the minute before.
        auto secs = static_cast<int>(std::lround((v - whole) * 86400.0));
        std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02d:%02d", d, m, y, secs / 3600,
                      secs / 60 % 60);
    }
    return buf;
}

const char* entryName(TxDataEntry mode) {
    switch (mode) {
        case TxDataEntry::DeInteger:
            return "integer";
        case TxDataEntry::DeFloat:
            return "float";
        case TxDataEntry::DeAnything:
            break;
    }
    return "any";
}

}  // namespace

bool ApplicationRightToLeft() {
    auto* p = ui::currentPresenter();
    return p && p->rightToLeft();
}

// ---- label ----

Tr27CustomLabel::Tr27CustomLabel(std::string name, std::string captionA, std::string captionE)
    : ui::Label(std::move(name)),
      captionA_(std::move(captionA)),
      captionE_(std::move(captionE)),
      rtl_(ApplicationRightToLeft()) {
    Set("decorated", true);
    show();
}

void Tr27CustomLabel::Set_Caption_a(const std::string& text) {
    captionA_ = text;
    show();
}

void Tr27CustomLabel::Set_Caption_e(const std::string& text) {
    captionE_ = text;
    show();
}

void Tr27CustomLabel::SetRightToLeft(bool rtl) {
    rtl_ = rtl;
    show();
}

void Tr27CustomLabel::show() {
    SetCaption(rtl_ ? captionA_ : captionE_);
}

void Tr27CustomLabel::Set_TextStyle(TxTextStyle style) {
    style_ = style;
    Set("textStyle", style == TxTextStyle::Tx3D       ? "3d"
                     : style == TxTextStyle::TxShadow ? "shadow"
                                                      : "normal");
}

// ---- edit ----

Tr27Edit::Tr27Edit(std::string name, std::string text)
    : ui::Edit(std::move(name), std::move(text)) {
    Set("decorated", true);
    Set("dataEntry", "any");
    SetWidthClass(1);
}

void Tr27Edit::Set_DataEntry(TxDataEntry mode) {
    dataEntry_ = mode;
    Set("dataEntry", entryName(mode));
}

std::vector<std::string> Tr27Edit::LiveEvents() const {
    auto out = ui::Edit::LiveEvents();
    // A number edit needs "exit" even when the screen handles nothing, because Fire starts the
    // check from that event.
    bool leaving = dataEntry_ != TxDataEntry::DeAnything || OnLeave;
    if (leaving && std::find(out.begin(), out.end(), "exit") == out.end()) out.emplace_back("exit");
    return out;
}

void Tr27Edit::Fire(const std::string& event) {
    if (event != "exit") return ui::Edit::Fire(event);
    // The number check comes first, whatever the screen runs on leaving.
    if (!ValidateOnExit()) return;
    if (OnExit) ui::Edit::Fire(event);
    if (OnLeave) {
        // Calls a copy, so the handler may replace or clear OnLeave without destroying the
        // function that is running.
        auto h = OnLeave;
        h();
    }
}

void Tr27Edit::Set_FixedSize(int n) {
    fixedSize_ = n;
    // fixedSize_ keeps n as given even when the width class falls back to 0.
    SetWidthClass(n >= 1 && n <= 6 ? n : 0);
}

// Judges by the text alone, not the caret: a minus passes only while the edit is empty. A lone "-"
// gets through here, so ValidateOnExit still has to parse the whole text.
bool Tr27Edit::AcceptsChar(char32_t ch) const {
    if (ch < U' ') return true;
    const std::string text = Text();
    const bool digit = ch >= U'0' && ch <= U'9';
    switch (dataEntry_) {
        case TxDataEntry::DeAnything:
            return true;
        case TxDataEntry::DeInteger:
            return digit || (ch == U'-' && text.empty());
        case TxDataEntry::DeFloat:
            return digit || (ch == U'-' && text.empty()) ||
                   (ch == U'.' && text.find('.') == std::string::npos);
    }
    return false;
}

bool Tr27Edit::ValidateOnExit() {
    const std::string t = text::TrimCopy(Text());
    // A blank number edit passes; use IsEmpty where a value is required. An integer beyond 64 bits
    // fails like any other bad text.
    if (t.empty() || dataEntry_ == TxDataEntry::DeAnything) return true;
    std::int64_t i = 0;
    double f = 0;
    bool ok = dataEntry_ == TxDataEntry::DeInteger ? parseInt(t, i) : parseFloat(t, f);
    if (ok) return true;
    ShowError(ApplicationRightToLeft() ? "الرقم غير صحيح." : "Incorrect number.", this);
    return false;
}

std::int64_t Tr27Edit::AsInteger() const {
    std::int64_t v = 0;
    // 0 stands for blank and unreadable text as well as a typed 0. "1.5" also gives 0, since the
    // whole text must be an integer.
    return parseInt(Text(), v) ? v : 0;
}

void Tr27Edit::SetAsInteger(std::int64_t v) {
    SetText(std::to_string(v));
}

double Tr27Edit::AsFloat() const {
    double v = 0;
    return parseFloat(Text(), v) ? v : 0;
}

void Tr27Edit::SetAsFloat(double v) {
    if (!std::isfinite(v)) {
        SetText("#Error#");
        return;
    }
    char buf[64];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // double.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    SetText(ec == std::errc() ? std::string(buf, p) : "#Error#");
}

double Tr27Edit::AsDate() const {
    double v = 0;
    return parseDateTime(Text(), false, v) ? v : 0;
}

void Tr27Edit::SetAsDate(double v) {
    // 0 means no date and is shown blank, which AsDate reads as 0 again. The range test has to
    // come before formatDateTime, whose cast to an integer is undefined for infinity or NaN.
    if (v == 0)
        SetText("");
    else if (!std::isfinite(v) || std::fabs(v) > 3e6)
        SetText("#Error#");
    else
        SetText(formatDateTime(std::floor(v), false));
}

double Tr27Edit::AsDateTime() const {
    double v = 0;
    return parseDateTime(Text(), true, v) ? v : 0;
}

void Tr27Edit::SetAsDateTime(double v) {
    if (v == 0)
        SetText("");
    else if (!std::isfinite(v) || std::fabs(v) > 3e6)
        SetText("#Error#");
    else
        SetText(formatDateTime(v, true));
}

bool Tr27Edit::IsEmpty() const {
    return text::TrimCopy(Text()).empty();
}

// ---- drop-down ----

Tr27CustomLookupCombo::Tr27CustomLookupCombo(std::string name)
    : ui::ComboBox(std::move(name)), rtl_(ApplicationRightToLeft()) {
    Set("decorated", true);
    SetWidthClass(1);
}

void Tr27CustomLookupCombo::Set_FixedSize(int n) {
    SetWidthClass(n >= 1 && n <= 6 ? n : 0);
}

void Tr27CustomLookupCombo::showItems() {
    SetItems(rtl_ ? itemsA_ : itemsE_);
    // The text stays; it selects its item again if the new list has it.
    SetComboText(text_);
}

void Tr27CustomLookupCombo::Set_Items_a(std::vector<std::string> items) {
    itemsA_ = std::move(items);
    if (rtl_) showItems();
}

void Tr27CustomLookupCombo::Set_Items_e(std::vector<std::string> items) {
    itemsE_ = std::move(items);
    if (!rtl_) showItems();
}

void Tr27CustomLookupCombo::Set_Values(std::vector<std::string> values) {
    // Values pair with the items of both languages by position, so all three lists need the same
    // order.
    values_ = std::move(values);
}

void Tr27CustomLookupCombo::SetRightToLeft(bool rtl) {
    if (rtl == rtl_) return;
    // Read the value before the items change, because Data matches the text against the current
    // list. With values "1" and "2" and the second English item selected, keep is "2" and SetData
    // picks the second Arabic item.
    std::string keep = Data();
    rtl_ = rtl;
    text_.clear();
    SetItems(rtl_ ? itemsA_ : itemsE_);
    SetData(keep);
}

std::string Tr27CustomLookupCombo::ComboText() const {
    return text_;
}

void Tr27CustomLookupCombo::SetComboText(const std::string& text) {
    // The text is kept even when no item matches; the index is then -1 and Data returns an empty
    // string.
    text_ = text;
    const auto& items = Items();
    auto it = std::find_if(items.begin(), items.end(),
                           [&](auto& i) { return text::EqualsIgnoreAsciiCase(i, text); });
    SetItemIndex(it == items.end() ? -1 : static_cast<int>(it - items.begin()));
}

std::string Tr27CustomLookupCombo::Data() const {
    if (values_.empty()) return {};
    const auto& items = Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first match decides, so items with equal texts all give the first one's value.
        if (text::EqualsIgnoreAsciiCase(items[i], text_))
            return i < values_.size() ? values_[i] : std::string();
    }
    return {};
}

void Tr27CustomLookupCombo::SetData(const std::string& value) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](auto& v) { return text::EqualsIgnoreAsciiCase(v, value); });
    auto pos = static_cast<std::size_t>(it - values_.begin());
    if (it == values_.end() || pos >= Items().size()) {
        text_.clear();
        SetItemIndex(-1);
        return;
    }
    text_ = Items()[pos];
    SetItemIndex(static_cast<int>(pos));
}

bool Tr27CustomLookupCombo::IsEmpty() const {
    // Goes by the value, not the text: typed text that matches no item counts as empty.
    return text::TrimCopy(Data()).empty();
}

void Tr27CustomLookupCombo::ClearList() {
    // itemsA_ and itemsE_ stay, so a later change of direction fills the list from them again.
    values_.clear();
    text_.clear();
    Clear();
}

void Tr27CustomLookupCombo::ApplyValue(const ui::Json& value) {
    ui::ComboBox::ApplyValue(value);
    // Data and ComboText read text_, so it must follow what the base has just taken in; otherwise
    // they would answer for the previous choice.
    text_ = ui::ComboBox::Text();
}

}  // namespace velmora::library
