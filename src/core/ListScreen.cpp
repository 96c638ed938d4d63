#include "core/ListScreen.h"

namespace velmora::core {

TListScreen::TListScreen(ListScreenSetup setup)
    : ScreenForm(setup.formName),
      db(NamedDataSet("db")),
      grid(Add<DbGrid>("grdList", "db")),
      btnAdd(Add<ui::Button>("btnAdd")),
      btnEdit(Add<ui::Button>("btnEdit")),
      btnDel(Add<ui::Button>("btnDel")),
      btnGoto(Add<ui::Button>("btnGoto")),
      btnFilter(Add<ui::Button>("btnFilter")),
      btnSort(Add<ui::Button>("btnSort")),
      btnRefresh(Add<ui::Button>("btnRefresh")),
      btnPrint(Add<ui::Button>("btnPrint")),
      btnClose(Add<ui::Button>("btnClose")),
      setup_(std::move(setup)) {}

void TListScreen::OpenList(const Condition& filter) { filter_ = filter; }
Condition TListScreen::ListCondition() const { return filter_; }
const std::string& TListScreen::OrderBy() const { return setup_.sorts.at(0).orderBy; }
void TListScreen::SetSortMode(int mode) { sortMode_ = mode; }
void TListScreen::Reactivate() {}
bool TListScreen::GoToKey(std::int64_t) { return false; }
void TListScreen::ShowFilter(std::function<void(int, const Condition&)>) {}
void TListScreen::PrintList() {}
void TListScreen::askDelete() {}
void TListScreen::goTo() {}
void TListScreen::showSortMenu() {}

}  // namespace velmora::core
