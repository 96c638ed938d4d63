/*
 * Builds the drivers filter out of ticked criteria, each tied to a column of Drivers and to the
 * message for a tick left without a value. The base dialog makes the plain criteria; the identity
 * card joins two inputs in one criterion, so it brings its own input, emptiness and condition
 * callbacks. Those callbacks share the two card controls through member pointers.
 */
#include "masterdata/DriversListFilter.h"

#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TDriversListFilter::kNoNumber, "رقم السائق غير صحيح.", "Incorrect driver number."},
    {TDriversListFilter::kNoName, "اسم السائق غير صحيح.", "Incorrect driver name."},
    {TDriversListFilter::kNoNationality, "يجب تحديد الجنسية.", "Nationality must be specified."},
    {TDriversListFilter::kNoIdCard, "يجب تحديد نوع ورقم الهوية.",
     "ID type and number must be specified."},
    {TDriversListFilter::kNoMobile, "يجب تحديد رقم الموبايل.",
     "Cellular number must be specified."},
    {TDriversListFilter::kNoPhone, "يجب تحديد رقم الهاتف.", "Phone number must be specified."},
};

const core::FilterComboList kIdTypes{"Select Item_id, Name_a, Name_e From LIdType Order By Item_id",
                                     "Item_id", "Name_a", "Name_e"};

}  // namespace

// Members are initialised in the order the header declares them, which is also the order the
// criteria are added. The card criterion has no reference member of its own, so it is added inside
// the initialiser of edtMobile, which puts it between nationality and mobile. The two card
// pointers must stay declared above edtMobile, or their nullptr initialisers could wipe what the
// callback stored.
TDriversListFilter::TDriversListFilter()
    : core::TFilterDialog(kFormName, "فلتر قوائم السائقين", "Drivers filter", kMessages),
      edtDriverNo(AddNumberList("C1", "رقم السائق", "Driver no.", "Drivers.Driver_id", kNoNumber)),
      // Folded like the stored names, so any spelling of alef, yaa or taa marbuta finds them.
      edtName(AddStartsWith("C2", "الإســـم", "Name", "Drivers.Driver_name", kNoName)),
      cmbNational(AddCombo("C3", "الجنسية", "Nationality", "Drivers.National_id",
                           {"Select Item_id, Name_a, Name_e From LNational Order By Item_id",
                            "Item_id", "Name_a", "Name_e"},
                           true, kNoNationality)),
      edtMobile([this]() -> ui::Edit& {
          // The identity card: its type, its number, or both; "All" as the type with no
          // number is not empty, it only adds nothing.
          AddCriterion({
              .tick = "C6",
              .captionA = "بطاقة الهوية",
              .captionE = "ID card",
              .message = kNoIdCard,
              .inputs =
                  [this](ui::Panel& inputs) {
                      cmbIDType = &inputs.Add<ui::ComboBox>("cmbIDType");
                      edtIDNumber = &inputs.Add<ui::Edit>("edtIDNumber");
                      cmbIDType->SetGrow(1);
                      edtIDNumber->SetGrow(1);
                      edtIDNumber->SetPlaceholder(core::BiText("رقم الهوية", "ID number"));
                      // The same list serves the condition below: ComboKey gives no key for "All",
                      // so that choice adds no type test.
                      FillCombo(*cmbIDType, kIdTypes, true);
                  },
              .empty = [this] { return cmbIDType->ItemIndex() < 0 && idNumber().empty(); },
              .build = [this]() -> std::optional<core::Condition> {
                  // Starts empty and takes up to two tests. Type 2 with number 1045 gives both,
                  // joined by And; "All" with 1045 gives the number test alone.
                  core::Condition c;
                  if (auto type = ComboKey(*cmbIDType)) {
                      c = core::Condition("Drivers.ID_type = ?", {*type});
                  }
                  if (const std::string number = idNumber(); !number.empty()) {
                      c = core::And(c, core::Condition("Drivers.ID_number = ?", {number}));
                  }
                  return c;
              },
          });
          return AddContains("C7", "رقم الموبايل", "Cellular no.", "Drivers.Mobile", kNoMobile);
      }()),
      edtPhone(AddContains("C8", "رقم الهاتف", "Phone no.", "Drivers.Phone", kNoPhone)) {}

// Trimmed, so a number of spaces only counts as empty and " 1045 " is looked up as "1045". Before
// the input exists the answer is an empty string.
std::string TDriversListFilter::idNumber() const {
    return edtIDNumber ? text::TrimCopy(edtIDNumber->Text()) : std::string();
}

void ShowDriversListFilter(std::function<void(TDriversListFilter&, int)> done) {
    core::ShowFilterDialog<TDriversListFilter>(std::move(done));
}

}  // namespace velmora::masterdata
