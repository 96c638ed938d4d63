#include "core/FilterDialog.h"

namespace velmora::core {

struct TFilterDialog::Entry {};

TFilterDialog::TFilterDialog(std::string formName, std::string, std::string,
                             std::vector<library::MsgHolderItemRec>)
    : ScreenForm(std::move(formName)) {}
TFilterDialog::~TFilterDialog() = default;

ui::CheckBox& TFilterDialog::Tick(const std::string& name) const {
    return static_cast<ui::CheckBox&>(*FindComponentByName(*this, name));
}
ui::Edit& TFilterDialog::AddNumberList(const std::string& tick, const std::string&,
                                       const std::string&, const std::string&, int) {
    return Add<ui::Edit>("x" + tick);
}
ui::Edit& TFilterDialog::AddStartsWith(const std::string& tick, const std::string&,
                                       const std::string&, const std::string&, int) {
    return Add<ui::Edit>("x" + tick);
}
ui::Edit& TFilterDialog::AddContains(const std::string& tick, const std::string&,
                                     const std::string&, const std::string&, int) {
    return Add<ui::Edit>("x" + tick);
}
ui::ComboBox& TFilterDialog::AddCombo(const std::string& tick, const std::string&,
                                      const std::string&, const std::string&, FilterComboList,
                                      bool, int) {
    return Add<ui::ComboBox>("x" + tick);
}
ui::CheckBox& TFilterDialog::AddCriterion(Criterion c) { return Add<ui::CheckBox>(c.tick); }
void TFilterDialog::FillCombo(ui::ComboBox&, const FilterComboList&, bool) {}
void TFilterDialog::ok() {}

}  // namespace velmora::core
