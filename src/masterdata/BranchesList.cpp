/*
 * Gives the shared reference-list form what is particular to branches: the table and its key, the
 * captions in both languages, the texts behind the message codes and the query for contracts still
 * open. The constructor passes this setup to TReferenceListForm, which does the work of the
 * screen, and ShowBranchesList opens the form under its list key.
 */
#include "masterdata/BranchesList.h"

#include "core/ScreenFrame.h"

namespace velmora::masterdata {

namespace {

const ReferenceListSetup& branchesSetup() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for a form made at any time. With discountRatio off, there is no text for
    // kRatioOutOfRange.
    static const ReferenceListSetup setup{
        .formName = TBranchesList::kFormName,
        .table = "Branches",
        .keyField = "Branch_id",
        .captionA = "بيانات الفروع",
        .captionE = "Branches details",
        .numberA = "رقم الفرع",
        .numberE = "Branch no.",
        .nameA = "اسم الفرع",
        .nameE = "Branch name",
        .discountRatio = false,
        .namesLockedInUse = true,
        // A contract whose vehicle has not come back; a cancelled one does not count.
        .stillNeededSql =
            "SELECT COUNT(*) FROM Contracts WHERE Branch_id = ? AND Check_in = 0 AND Deleted = 0",
        .messages =
            {
                {kBadName, "اسم الفرع غير صحيح",
                 "Incorrect branch name. Please enter Arabic and/or English name."},
                {kInUse, "هذا السجل مستخدم لا يمكن حذفه", "Record already used. Can't delete."},
                {kStillNeeded, "قبل جعل الفرع غير نشط يجب انهاء كافة العقود أولا",
                 "Before setting branch to [Inactive] state, all contracts must be Finished"},
                {kNumberTaken, "رقم الفرع موجود بالفعل ",
                 "Branch Id already exist. Please enter another id."},
                {kNumberNotPositive, "رقم الفرع يجب أن يكون بين 1 و 32767",
                 "Branch number must be between 1 and 32767."},
                {kNumberInUse, "هذا السجل مستخدم لا يمكن تغيير رقمه",
                 "Record already used. Its number can't be changed."},
            },
    };
    return setup;
}

}  // namespace

TBranchesList::TBranchesList() : TReferenceListForm(branchesSetup()) {}

void ShowBranchesList() {
    core::OpenList<TBranchesList>(
        {kBranchesListKey, core::OpenerCheck::None, core::OpenerCheck::Message});
}

}  // namespace velmora::masterdata
