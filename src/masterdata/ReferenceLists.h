#pragma once

// The flat lists that describe a vehicle: its makers, its vehicle types and its conditions.
// Each is one editable grid on the dataset "db" (number, Arabic and English name) with the
// same rules, so the three screens are one class told three times.
//
// An entry that another row refers to (the references map: a vehicle, or for a maker its
// models) keeps its number and names and cannot be deleted; the lock is decided again on
// every move. A new entry's number is drawn when it is saved, inside that transaction, and a
// number once deleted is never handed out again.

#include <cstdint>
#include <optional>
#include <string>

#include "core/DbGrid.h"
#include "core/ReferenceData.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

// What sets one list screen apart from the others.
struct ReferenceListKind {
    const char* formName;
    const char* screenKey;
    const char* table;
    const char* captionA;
    const char* captionE;
    // The duplicate-number message (the conditions screen words it otherwise).
    const char* duplicateE;
};

class TReferenceList : public core::ScreenForm {
  public:
    // The message table's numbers.
    enum Msg : std::int32_t {
        kNamesMissing = 1,
        kInUse = 2,
        kGotoCaption = 3,
        kGotoPrompt = 4,
        kNotFound = 5,
        kFindCaption = 6,
        kFindPrompt = 7,
        kDuplicate = 8,
        kNumberRange = 9,
        kNumberInUse = 10,
    };
    // A key is 16 bits wide; 0 and below mean "none" to the screens that pick an entry.

    explicit TReferenceList(const ReferenceListKind& kind);

    // The open step: the rows, then the buttons and the locks.
    void OpenData();
    // Go to: asks for a number and moves to its entry.
    void GotoClick();
    // Find: asks for the start of a name and moves to the first entry whose name starts so.
    void FindClick();

    const ReferenceListKind& Kind() const { return kind_; }
    // Whether the current entry is locked as in use (decided at the last move).
    bool Locked() const { return locked_; }

    core::DataSetSlot& db;
    core::DbGrid& Grid;
    library::Tr58MsgHolder& Fx;

  private:
    void makeDataSet();
    // After every change of the dataset: the buttons, then the lock of the current entry.
    void refresh();
    [[noreturn]] void refuse(int message);
    void locate(std::int64_t number);

    const ReferenceListKind& kind_;
    core::ReferenceRows rows_;
    bool locked_ = false;
};

class TListMaker : public TReferenceList {
  public:
    TListMaker();
};

class TListVehicleType : public TReferenceList {
  public:
    TListVehicleType();
};

class TListCond : public TReferenceList {
  public:
    TListCond();
};

// Openers from the main form: no branch needed; without the right nothing happens.
void ShowListMaker();
void ShowListVehicleType();
void ShowListCond();

}  // namespace velmora::masterdata
