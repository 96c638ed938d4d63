#pragma once

// The driver form: one of the company's own drivers, numbered within the session's current
// branch, with identity card, driving licence, nationality and contact data, each date with
// its Hijri twin.
//
// A save is one transaction on the branch's numbering lock: the checks that read other rows
// (number taken in the branch, identity card held by another driver, the driver in use) see
// committed rows under that lock, and a new driver's number is drawn there. The number shown
// while a new driver is typed is provisional. A driver that contracts name keeps its number
// and name: the edits are locked, and the save refuses a change that reaches the server anyway.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ScreenFrame.h"
#include "platform/db/value.h"

namespace velmora::masterdata {

class TDriverEdit : public core::ScreenForm {
  public:
    // The rights are those of the drivers list; the form's own name goes to the shared
    // after-change hook only.
    static constexpr const char* kRightsKey = "Drivers_List";
    static constexpr const char* kScreenKey = "Driver_Edit";
    static constexpr const char* kFormName = "DriverEdit";

    // The form's messages (holder "Fx"), by number.
    enum Message {
        kBadName = 1,
        kNoIdType = 2,
        kBadIdNumber = 3,
        kBadIdSerial = 4,
        kBadLicenseNumber = 6,
        kBadLicenseDate = 7,
        kNoLicenseSource = 8,
        kNumberTaken = 9,
        kIdTaken = 10,
        kInUseKeepsNumberAndName = 11,
    };

    TDriverEdit();

    // The driver asked for when the form opened (0: a new one); the shown driver's number
    // once the form is closed with Close.
    std::int32_t DriverID = 0;

    // The open step: the driver DriverID names in the current branch, or a new one.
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

    // The number shown when the new row opened, and one drawn by a save that did not commit:
    // either means the user did not type a number.
    db::Value shownNumber_, drawnNumber_;
};

// Opens the session's driver form on a driver of the current branch (0, or a number the
// branch does not have: a new one), modally, once the user may add (new) or edit (existing)
// drivers; done, when given, receives the form and its modal result (1 Close, 2 Cancel)
// before the form is freed.
void EditDriver(std::function<void(TDriverEdit&, int)> done, std::int32_t driverId);

}  // namespace velmora::masterdata
