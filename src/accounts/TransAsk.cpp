/*
 * A modal dialog that asks for a voucher's type and number and hands both to a callback. OK goes
 * through ok(), which closes with mrOk once a number is typed and a type chosen; Cancel closes
 * with mrCancel. The modal result then decides whether the callback runs, with values read from
 * the fields by ChosenType and TypedNumber. The voucher itself is not looked up here.
 */
#include "accounts/TransAsk.h"

#include <charconv>
#include <string>
#include <tuple>
#include <vector>

#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::accounts {

namespace {

using core::BiText;

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TTransAsk::kNoNumber, "رقم الحركة غير صحيح.", "Incorrect transaction numebr."},
    {TTransAsk::kNoType, "نوع الحركة غير صحيح.", "Incorrect transaction type."},
};

}  // namespace

TTransAsk::TTransAsk()
    : ScreenForm(kFormName),
      F1(Add<ui::Panel>("pnlFields", ui::Layout::Grid).Add<ui::Edit>("F1")),
      F2(Find<ui::Panel>("pnlFields")->Add<ui::ComboBox>("F2")),
      btnOK(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                .Add<ui::Button>("btnOK", BiText("موافق", "OK"))),
      btnCancel(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnCancel", BiText("إلغاء", "Cancel"))) {
    SetCaption(BiText("  فلتر يومية الصندوق", "  Cash book filter"));
    MessageHolder("Fx").ReadItems(kMessages);
    F1.SetDigitsOnly(true);
    std::vector<std::string> items, keys;
    // Text and key are pushed in step, so an item's position finds its own key. In English the
    // fourth reads "3: Deposit" and carries key "3".
    for (auto [key, a, e] : {std::tuple{"0", "سند قبض", "Collecting slip"},
                             {"1", "سند صرف", "Outlay slip"},
                             {"2", "تسوية", "Leveling"},
                             {"3", "إيداع", "Deposit"},
                             {"4", "سحب", "Draw"}}) {
        items.push_back(std::string(key) + ": " + BiText(a, e));
        keys.emplace_back(key);
    }
    F2.SetItems(std::move(items), std::move(keys));
    btnOK.OnClick = [this] { ok(); };
    btnCancel.OnClick = [this] { SetModalResult(ui::mrCancel); };
    core::PrepareForm(*this);
}

// 0 is a real type here, so "nothing chosen" has to be -1.
int TTransAsk::ChosenType() const {
    const auto key = F2.SelectedKey();
    return key && !key->empty() ? std::stoi(*key) : -1;
}

std::int64_t TTransAsk::TypedNumber() const {
    const std::string text = text::TrimCopy(F1.Text());
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole trimmed text must parse: "12a" stops early and gives 0, as do an empty text and a
    // number too large for 64 bits.
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

void TTransAsk::ok() {
    auto& fx = MessageHolder("Fx");
    if (text::Trim(F1.Text()).empty()) core::ShowMessageAbort(fx.GetItem(kNoNumber));
    if (ChosenType() < 0) core::ShowMessageAbort(fx.GetItem(kNoType));
    SetModalResult(ui::mrOk);
}

void ShowTransAsk(std::function<void(int, std::int64_t)> onOk) {
    // Freed when it closes: each use starts blank.
    auto& form = core::SessionForm<TTransAsk>();
    // The callback holds a handle, not the reference, so it can tell when the form is already
    // gone.
    ui::FormHandle<TTransAsk> handle(form);
    form.ShowModal([handle, onOk = std::move(onOk)](int result) {
        TTransAsk* f = handle.get();
        if (f && result == ui::mrOk && onOk) onOk(f->ChosenType(), f->TypedNumber());
    });
}

}  // namespace velmora::accounts
