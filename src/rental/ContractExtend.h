#pragma once

// An open contract extended by further periods at a rate. Saving an extension is one
// transaction with the contract row locked: the checks against the contract as it stands
// then, the extension's number, the row, the contract's planned return (and its Hijri
// twin) moved on from where it stands, and the totals of the contract and its customer
// recomputed (core/Balances.h). Two extensions saved at once both count; a refusal or a
// failure leaves nothing behind.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ScreenFrame.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "library/R58_Classes.h"

namespace velmora::rental {

// The extension screen's messages (holder "Fx"), by number.
enum ExtendMessage {
    kExtendNoBranch = 1,
    kExtendNoContract = 2,
    kExtendDateAfterReturn = 3,
    kExtendBadPeriods = 4,
    kExtendBadRate = 5,
    // Our own, beyond the screen's table: a period other than day, month or year (it would
    // charge without moving the date), a date that is not a Gregorian one,
    kExtendBadPeriod = 6,
    kExtendBadDate = 7,
    // and a contract another session checked in or deleted since the screen opened.
    kExtendContractNotOpen = 8,
    kExtendDays = 10,  // + Rate_id: the number label
    kExtendMonths = 11,
    kExtendYears = 12,
    kExtendDayRate = 13,  // + Rate_id: the rate label
    kExtendMonthRate = 14,
    kExtendYearRate = 15,
};

const std::vector<library::MsgHolderItemRec>& ContractExtendMessages();

// The planned return `inDate` moved by `freq` periods of `rateId` (days, calendar months,
// years; the day clamped to the month's end). Nothing for another period, a date that is
// not a Gregorian yyyymmdd, or a result outside the calendar.
std::optional<std::int32_t> ExtendedReturnDate(std::int32_t inDate, std::int32_t rateId,
                                               std::int32_t freq);

// Saves the new extension `ds` holds in insert (a row of Extend_rent opened through `conn`,
// its Branch_id and Contract_id set), calling `write` to post it inside the transaction:
// the dataset's PostUnit hands both over. The number and the Hijri twin of the date are
// the save's own. Returns 0 when saved, else the message that refuses it, with nothing
// written and the row left as typed. Throws db::DbError.
int SaveExtension(library::Tr27AdoConnection& conn, library::DataSet& ds,
                  const std::function<void()>& write);

class TContractExtend : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Contract_Extend";
    static constexpr const char* kFormName = "ContractExtend";

    TContractExtend();

    // The contract of the branch and the extension to show (0: a new one).
    void SetParams(std::int32_t branch, std::int64_t contract, std::int64_t extension);
    // Opens db1 on the extension, a new row for extension 0; says why when it cannot.
    void OpenData();

    core::DataSetSlot& db1;

  private:
    void build();
    void makeDataSet();
    void showContractInfo();
    void showPeriodLabels();
    void saveUnit(library::DataSet& ds, const std::function<void()>& write);

    std::int32_t branch_ = 0;
    std::int64_t contract_ = 0;
    std::int64_t extension_ = 0;
    bool followingTwin_ = false;
    core::PlainDataSetSlot rateTypes_;
};

// From the main form: a contract of the current branch that is still out, chosen in the
// contract picker, then a new extension of it. Needs a current branch and the right to
// open the screen.
void ExtendRent();

}  // namespace velmora::rental
