/*
 * Builds the customers filter from eight ticked criteria, C1 to C8, which end up as conditions on
 * the Customers table. The constructor adds them in its member initialisers, so the declaration
 * order of the members decides the order of the criteria. Seven use ready-made kinds of
 * TFilterDialog; the identity card has its own, whose two inputs are read through typeChosen and
 * idNumber. The session's branch is set as the base condition at the end.
 */
#include "masterdata/CustListFilter.h"

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/text/utf8.h"

namespace velmora::masterdata {

namespace {

const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCustListFilter::kNoNumber, "رقم العميل غير صحيح.", "Incorrect customer number."},
    {TCustListFilter::kNoName, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {TCustListFilter::kNoNationality, "يجب تحديد الجنسية.", "Nationality must be specified."},
    {TCustListFilter::kNoSponsor, "يجب تحديد الكفيل.", "Sponsor must be specified."},
    {TCustListFilter::kNoJob, "يجب تحديد نوع المهنة.", "Job must be specified."},
    {TCustListFilter::kNoIdCard, "يجب تحديد نوع ورقم الهوية.",
     "ID type and number must be specified."},
    {TCustListFilter::kNoMobile, "يجب تحديد رقم الموبايل.", "Cellular number must be specified."},
    {TCustListFilter::kNoPhone, "يجب تحديد رقم الهاتف.", "Phone number must be specified."},
    {TCustListFilter::kAll, "الكل", "All"},
};

const core::FilterComboList kIdTypes{"Select Item_id, Name_a, Name_e From LIdType Order By Item_id",
                                     "Item_id", "Name_a", "Name_e"};

}  // namespace

// C6 is added inside the initialiser of edtMobile to place it between C5 and C7. cmbIDType and
// edtIDNumber must stay declared before edtMobile: their null initialisers have then already run
// when the criterion fills them, and cannot wipe the pointers afterwards.
TCustListFilter::TCustListFilter()
    : core::TFilterDialog(kFormName, "فلتر قوائم العملاء", "Customers filter", kMessages),
      edtCustNo(AddNumberList("C1", "رقم العميل", "Cust. no.", "Customers.Cust_id", kNoNumber)),
      edtName(AddStartsWith("C2", "الإســـم", "Name", "Customers.Cust_name", kNoName)),
      cmbNational(AddCombo("C3", "الجنسية", "Nationality", "Customers.National_id",
                           {"Select Item_id, Name_a, Name_e From LNational Order By Item_id",
                            "Item_id", "Name_a", "Name_e"},
                           false, kNoNationality)),
      // Sponsors have only an Arabic name; in Arabic order on both engines.
      cmbSponsor(AddCombo("C4", "رقم الكفيل", "Sponsor", "Customers.Sponsor_id",
                          {"Select Sponsor_id, Name_a From Sponsors Order By SortText(Name_a), "
                           "Sponsor_id",
                           "Sponsor_id", "Name_a", "Name_a"},
                          false, kNoSponsor)),
      cmbJob(AddCombo("C5", "المهنة", "Job", "Customers.Job_id",
                      {"Select Item_id, Name_a, Name_e From LJob Order By Item_id", "Item_id",
                       "Name_a", "Name_e"},
                      false, kNoJob)),
      edtMobile([this]() -> ui::Edit& {
          // The identity card: its type, its number, or both.
          AddCriterion({
              .tick = "C6",
              .captionA = "بطاقة الهوية",
              .captionE = "ID card",
              .message = kNoIdCard,
              .inputs =
                  [this](ui::Panel& inputs) {
                      cmbIDType = &inputs.Add<ui::ComboBox>("cmbIDType");
                      edtIDNumber = &inputs.Add<ui::Edit>("edtIDNumber");
                      // Side by side, the number told apart from the type.
                      cmbIDType->SetGrow(1);
                      edtIDNumber->SetGrow(1);
                      edtIDNumber->SetPlaceholder(core::BiText("رقم الهوية", "ID number"));
                      FillCombo(*cmbIDType, kIdTypes, false);
                  },
              .empty = [this] { return !typeChosen() && idNumber().empty(); },
              .build = [this]() -> std::optional<core::Condition> {
                  // Type 2 with number 1045 gives both tests joined by And, and type 2 alone gives
                  // only the first. With a number alone, c is still the empty condition when the
                  // number's test is joined to it.
                  core::Condition c;
                  if (auto type = ComboKey(*cmbIDType)) {
                      c = core::Condition("Customers.ID_type = ?", {*type});
                  }
                  // The number is matched whole: 1045 typed with spaces around it finds 1045,
                  // while 104 does not.
                  if (const std::string number = idNumber(); !number.empty()) {
                      c = core::And(c, core::Condition("Customers.ID_number = ?", {number}));
                  }
                  return c;
              },
          });
          return AddContains("C7", "رقم الموبايل", "Cellular no.", "Customers.Mobile", kNoMobile);
      }()),
      edtPhone(AddContains("C8", "رقم الهاتف", "Phone no.", "Customers.Phone", kNoPhone)) {
    // The branch is read once, when the dialog is constructed.
    SetBaseCondition(core::BranchCondition("Customers", 0, core::UniMainModule().BranchID));
}

// The pointer is null until the inputs of C6 have been made; until then no type counts as chosen.
bool TCustListFilter::typeChosen() const {
    return cmbIDType && ComboKey(*cmbIDType).has_value();
}

// Both the empty test and the condition use this trimmed text, so they agree that a number made of
// spaces is no number.
std::string TCustListFilter::idNumber() const {
    return edtIDNumber ? text::TrimCopy(edtIDNumber->Text()) : std::string();
}

void ShowCustListFilter(std::function<void(TCustListFilter&, int)> done) {
    core::ShowFilterDialog<TCustListFilter>(std::move(done));
}

}  // namespace velmora::masterdata
