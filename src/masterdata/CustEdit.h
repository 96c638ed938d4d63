#pragma once

// The customer form: one customer of the session's current branch, its identity card,
// driving licence, nationality, job, company, sponsor, contact data and credit limit, each
// date with its Hijri twin.
//
// A save is one transaction on the branch's numbering lock: the checks that read other rows
// (name repeated, number taken, licence or identity card held by another customer, the
// customer in use) see committed rows under that lock, and a new customer's number is drawn
// there. The number shown while a new customer is typed is provisional. A customer that
// contracts or vouchers refer to keeps its number and name: the edits are locked, and the
// save refuses a change that reaches the server anyway.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ScreenFrame.h"
#include "platform/db/value.h"

namespace velmora::masterdata {

class TCustEdit : public core::ScreenForm {
  public:
    // Not registered: whoever opens the form checks its own rights first.
    static constexpr const char* kScreenKey = "Cust_Edit";

    // The form's messages (holder "Fx"), by number.
    enum Message {
        kBadName = 1,
        kNoIdType = 2,
        kBadIdNumber = 3,
        kBadIdSerial = 4,
        kBadSponsor = 5,
        kBadLicenseNumber = 6,
        kBadLicenseDate = 7,
        kNoLicenseSource = 8,
        kNoBranch = 9,
        kLicenseTaken = 10,
        kIdTaken = 11,
        kNumberTaken = 12,
        kIdDatesReversed = 13,
        kLicenseDatesReversed = 14,
        kNameRepeated = 15,
        kInUseKeepsNumberAndName = 16,
    };

    TCustEdit();

    // The customer asked for when the form opened (0: a new one); the shown customer's
    // number once the form is closed with Close.
    std::int64_t ResultCustID = 0;

    // The open step: the customer ResultCustID names in the current branch, or a new one.
    void OpenData();

    core::DataSetSlot& db;

  private:
    void build();
    void makeDataSet();
    // The buttons, the lock of number and name, and the look-ups' names for the record.
    void showRecord();
    void showNames();
    void pick(int lookup);
    void closeWithOk();
    void cancelAndClose();

    // The save: the ordered checks and the number, inside the saving transaction.
    void saveUnit(library::DataSet& ds, const std::function<void()>& write);
    void checkAndNumber(db::Connection& conn, library::DataSet& ds);
    [[noreturn]] void refuse(int message);

    // Age and birth date kept in step (each date follows its twin through the dataset).
    // Runs change with syncing_ set.
    void keepInStep(const std::function<void()>& change);
    void ageChanged();
    void birthDateChanged();
    void recomputeAge();

    // Set while code brings age and birth date into step, so that their change events do
    // not call each other.
    bool syncing_ = false;
    // The number shown when the new row opened, and one drawn by a save that did not commit:
    // either means the user did not type a number.
    db::Value shownNumber_, drawnNumber_;
};

// Opens the session's customer form on a customer of the current branch (0: a new one),
// modally; done, when given, receives the form and its modal result (1 Close, 2 Cancel)
// before the form is freed: ResultCustID and the shown row's Cust_name, MaxDisc_Ratio and
// Age. The caller checks its rights first.
void EditCustomer(std::function<void(TCustEdit&, int)> done, std::int64_t custId);

}  // namespace velmora::masterdata
