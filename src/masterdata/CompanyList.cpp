/*
 * Gives the shared reference-list form what is particular to client companies: table, key,
 * captions, message texts and the query that counts the customers still tied to a company. The
 * constructor passes the setup on, and ShowCompanyList opens the form under its list key.
 */
#include "masterdata/CompanyList.h"

#include "core/ScreenFrame.h"

namespace velmora::masterdata {

namespace {

const ReferenceListSetup& companiesSetup() {
    // Built once, on the first call, so the reference stays valid until the program ends. The
    // query puts no condition on the customer, so an inactive one counts as well. The
    // discountRatio switch goes together with the kRatioOutOfRange text; namesLockedInUse is off,
    // so use by a customer fixes the number but not the names.
    static const ReferenceListSetup setup{
        .formName = TCompanyList::kFormName,
        .table = "Company",
        .keyField = "Company_id",
        .captionA = "بيانات الشركات",
        .captionE = "Company details",
        .numberA = "رقم الشركة",
        .numberE = "Company no.",
        .nameA = "اسم الشركة",
        .nameE = "Company name",
        .discountRatio = true,
        .namesLockedInUse = false,
        .stillNeededSql = "SELECT COUNT(*) FROM Customers WHERE Company_id = ?",
        .messages =
            {
                {kBadName, "اسم الشركة غير صحيح",
                 "Incorrect company name. Please enter Arabic and/or English name."},
                {kInUse, "هذا السجل مستخدم لا يمكن حذفه", "Record already used. Can't delete."},
                {kStillNeeded, "قبل جعل الشركة غير نشطة يجب الغاء ربط العملاء بالشركة اولاً.",
                 "Before setting company to [Inactive] state, delete all relations between "
                 "customer and company."},
                {kNumberTaken, "رقم الشركة موجود بالفعل ",
                 "Company Id already exist. Please enter another id."},
                {kNumberNotPositive, "رقم الشركة يجب أن يكون بين 1 و 32767",
                 "Company number must be between 1 and 32767."},
                {kNumberInUse, "هذا السجل مستخدم لا يمكن تغيير رقمه",
                 "Record already used. Its number can't be changed."},
                {kRatioOutOfRange, "نسبة الخصم يجب أن تكون بين 0 و 100",
                 "Discount ratio must be between 0 and 100."},
            },
    };
    return setup;
}

}  // namespace

TCompanyList::TCompanyList() : TReferenceListForm(companiesSetup()) {}

void ShowCompanyList() {
    core::OpenList<TCompanyList>(
        {kCompanyListKey, core::OpenerCheck::None, core::OpenerCheck::Message});
}

}  // namespace velmora::masterdata
