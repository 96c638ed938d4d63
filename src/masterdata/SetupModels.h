#pragma once

// The makers and their models: the makers in a grid for choosing (db1), the models of the
// current maker in an editable grid (db2). Models are numbered within their maker; a new
// model's number is drawn when it is saved, inside that transaction, and never one deleted
// from that maker. A model a vehicle uses keeps its number and names and cannot be deleted.

#include <cstdint>
#include <optional>

#include "core/DbGrid.h"
#include "core/ReferenceData.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

class TSetupModels : public core::ScreenForm {
  public:
    static constexpr const char* kScreenKey = "Setup_Models";
    // The message table's numbers.
    enum Msg : std::int32_t {
        kNamesMissing = 100,
        kInUse = 101,
        kMakerBelowZero = 102,
        kNoMaker = 103,
        kDuplicate = 104,
        kNumberRange = 105,
    };

    TSetupModels();

    // The open step: the makers (unless open), then the models of the current one.
    void OpenData();
    // Whether the current model is locked as in use (decided at the last move).
    bool Locked() const { return locked_; }

    core::DataSetSlot& db1;
    core::DataSetSlot& db2;
    core::DbGrid& Makers;
    core::DbGrid& Models;
    library::Tr58MsgHolder& Fx;

  private:
    void makeDataSets();
    void openModels();
    // The current maker's number; none when there is no current maker.
    std::optional<std::int64_t> currentMaker() const;
    void refresh();
    [[noreturn]] void refuse(int message);

    core::ReferenceRows rows_;
    bool locked_ = false;
};

// Opener from the main form: no branch needed; without the right nothing happens.
void ShowSetupModels();

}  // namespace velmora::masterdata
