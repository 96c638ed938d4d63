#include "core/DbGrid.h"

#include <stdexcept>

namespace velmora::core {

struct DbGrid::State {};

DbGrid::DbGrid(std::string name, std::string dataSource)
    : ui::Grid(std::move(name)), dataSource_(std::move(dataSource)) {}

void DbGrid::SetDbColumns(std::vector<DbGridColumn> columns) { columns_ = std::move(columns); }
void DbGrid::SetReadOnly(bool on) { readOnly_ = on; }
void DbGrid::SetColumnReadOnly(const std::string&, bool) {}
void DbGrid::ReloadLookups() {}
library::DataSet* DbGrid::BoundDataSet() const { return nullptr; }
void DbGrid::PullData() {}
ui::Json DbGrid::RowWindow(std::size_t from, std::size_t count) const {
    return ui::Grid::RowWindow(from, count);
}
void DbGrid::ApplyValue(const ui::Json& value) { ui::Grid::ApplyValue(value); }
void DbGrid::Fire(const std::string& event) { ui::Grid::Fire(event); }
std::vector<std::string> DbGrid::LiveEvents() const { return ui::Grid::LiveEvents(); }

}  // namespace velmora::core
