#pragma once

// Asks for a voucher by its type and number.

#include <cstdint>
#include <functional>

#include "core/ScreenForm.h"

namespace velmora::accounts {

class TTransAsk : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "TransAsk";

    // The dialog's messages (holder "Fx").
    enum Message { kNoNumber = 1, kNoType = 2 };

    TTransAsk();

    ui::Edit& F1;      // the number
    ui::ComboBox& F2;  // "type: name"
    ui::Button& btnOK;
    ui::Button& btnCancel;

    // The chosen type (-1 for none) and the typed number (0 when not a number).
    int ChosenType() const;
    std::int64_t TypedNumber() const;

  private:
    void ok();
};

// onOk gets the chosen voucher type and the typed number (0 when not a number).
void ShowTransAsk(std::function<void(int type, std::int64_t number)> onOk);

}  // namespace velmora::accounts
