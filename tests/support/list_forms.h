#pragma once

// A small list on the list-screen pattern over a table of its own (rows of two branches, a
// table that uses some of them, a list of kinds), its filter dialog with every kind of
// criterion, and an editor that only opens and closes. The list and filter tests drive them
// headlessly.

#include <cstdint>
#include <string>
#include <vector>

#include "core/FilterDialog.h"
#include "core/ListScreen.h"
#include "platform/db/connection.h"

namespace velmora::test {

// List_Rows (Branch_id, Row_id, Name, Phone, Kind_id, Row_date), List_Uses (rows in use) and
// List_Kinds (Item_id, Name_a, Name_e), empty.
void CreateListDemoTables(db::Connection& conn);

class TListDemo : public core::TListScreen {
  public:
    static constexpr const char* kScreenKey = "List_Demo";
    enum Message { kInUse = 1, kGoToCaption, kGoToPrompt, kGoToNotFound };

    TListDemo();

    // What Add and Edit were asked to do: 0 for Add, else the row's Row_id.
    std::vector<std::int64_t> Opened;
    // How often the in-use test ran.
    int InUseTests = 0;

  protected:
    void AddRecord() override;
    void EditRecord(library::DataSet& row) override;
    void ShowFilter(std::function<void(int, const core::Condition&)> done) override;
    bool InUse(db::Connection& conn, library::DataSet& row) override;
};

// C1 numbers on Row_id, C2 name starts with, C3 phone contains, C4 kind (with "All"),
// C5 kind without "All" and a phone prefix, either of them enough, C6 a range of Row_date.
class TListDemoFilter : public core::TFilterDialog {
  public:
    enum Message { kNoNumbers = 1, kNoName, kNoPhone, kNoKind, kNoKindOrPhone, kAll, kNoDates };
    TListDemoFilter();

    ui::ComboBox* KindOnly = nullptr;
    ui::Edit* PhonePrefix = nullptr;
    std::int32_t FromDate = 0, FromDateH = 0, ToDate = 0, ToDateH = 0;
};

// A modal editor that does nothing but close.
class TListDemoEditor : public core::ScreenForm {
  public:
    TListDemoEditor();
};

TListDemo* ShowListDemo();

}  // namespace velmora::test
