#pragma once

// The library's input and display controls: a bilingual label, an edit with number filters
// and typed views, and a drop-down whose items exist in both languages with a value each.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace velmora::library {

enum class TxTextStyle { TxNormal, Tx3D, TxShadow };
enum class TxDataEntry { DeAnything, DeInteger, DeFloat };

// The layout direction of the running session (false outside any session).
bool ApplicationRightToLeft();

class Tr27CustomLabel : public ui::Label {
  public:
    explicit Tr27CustomLabel(std::string name, std::string captionA = {},
                             std::string captionE = {});

    void Set_Caption_a(const std::string& text);
    void Set_Caption_e(const std::string& text);
    const std::string& _Caption_a() const { return captionA_; }
    const std::string& _Caption_e() const { return captionE_; }
    // The shown caption follows the direction: Arabic right to left, English otherwise.
    void SetRightToLeft(bool rtl);
    bool RightToLeft() const { return rtl_; }

    void Set_TextStyle(TxTextStyle style);
    TxTextStyle _TextStyle() const { return style_; }
    void Set_Rectangle(bool on) { Set("rectangle", on); }

  private:
    void show();
    std::string captionA_;
    std::string captionE_;
    bool rtl_;
    TxTextStyle style_ = TxTextStyle::TxNormal;
};

class Tr27Edit : public ui::Edit {
  public:
    explicit Tr27Edit(std::string name, std::string text = {});

    void Set_DataEntry(TxDataEntry mode);
    TxDataEntry _DataEntry() const { return dataEntry_; }
    // 1 to 6 fix the width (104 * n - 3 pixels); anything else leaves it free.
    void Set_FixedSize(int n);
    int _FixedSize() const { return fixedSize_; }

    // Whether a typed character may join the current text (control characters always may).
    bool AcceptsChar(char32_t ch) const;
    // On leaving: a number edit must hold a number; otherwise it shows "Incorrect number.",
    // takes the focus back and returns false.
    bool ValidateOnExit();
    // The screen's own leave handlers (OnExit, then OnLeave) run only after the check passed.
    std::function<void()> OnLeave;
    std::vector<std::string> LiveEvents() const override;
    void Fire(const std::string& event) override;

    std::int64_t AsInteger() const;
    void SetAsInteger(std::int64_t v);
    double AsFloat() const;
    void SetAsFloat(double v);
    // Day numbers counted from 30 December 1899, written dd/mm/yyyy (and hh:nn).
    double AsDate() const;
    void SetAsDate(double v);
    double AsDateTime() const;
    void SetAsDateTime(double v);
    bool IsEmpty() const;
    bool Readonly() const { return ReadOnly(); }
    void SetReadonly(bool on) { SetReadOnly(on); }

  private:
    TxDataEntry dataEntry_ = TxDataEntry::DeAnything;
    int fixedSize_ = 1;
};

class Tr27CustomLookupCombo : public ui::ComboBox {
  public:
    explicit Tr27CustomLookupCombo(std::string name);

    void Set_Items_a(std::vector<std::string> items);
    void Set_Items_e(std::vector<std::string> items);
    void Set_Values(std::vector<std::string> values);
    const std::vector<std::string>& _Items_a() const { return itemsA_; }
    const std::vector<std::string>& _Items_e() const { return itemsE_; }
    const std::vector<std::string>& _Values() const { return values_; }
    void Set_LimitToList(bool on) { limitToList_ = on; }
    bool _LimitToList() const { return limitToList_; }
    void Set_FixedSize(int n);

    // Changing the direction keeps the selected value and shows the other language.
    void SetRightToLeft(bool rtl);
    bool RightToLeft() const { return rtl_; }

    // The combo's text: the selected item, or what was typed.
    std::string ComboText() const;
    void SetComboText(const std::string& text);
    std::string Data() const;
    void SetData(const std::string& value);
    bool IsEmpty() const;
    // Empties the visible list and the values.
    void ClearList();
    std::string OldText;

    void ApplyValue(const ui::Json& value) override;

  private:
    void showItems();
    std::vector<std::string> itemsA_;
    std::vector<std::string> itemsE_;
    std::vector<std::string> values_;
    bool limitToList_ = false;
    bool rtl_;
    std::string text_;
};

class Tr27FixedDropList : public Tr27CustomLookupCombo {
  public:
    using Tr27CustomLookupCombo::Tr27CustomLookupCombo;
};

}  // namespace velmora::library
