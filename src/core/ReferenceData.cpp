#include "core/ReferenceData.h"

#include <stdexcept>

namespace velmora::core {

struct ReferenceRows::Provisional {};

bool FillBlankNames(library::DataSet&, std::string_view, std::string_view) {
    throw std::logic_error("FillBlankNames: not built yet");
}
std::int64_t NextReferenceKey(db::Connection&, const std::string&, std::string_view,
                              std::string_view, std::string_view, const db::Params&) {
    throw std::logic_error("NextReferenceKey: not built yet");
}
void RetireReferenceKey(db::Connection&, const std::string&, std::int64_t) {
    throw std::logic_error("RetireReferenceKey: not built yet");
}
bool ReferenceInUse(db::Connection&, std::string_view, const db::Params&) {
    throw std::logic_error("ReferenceInUse: not built yet");
}
bool ReferenceInUseNow(std::string_view, const db::Params&) {
    throw std::logic_error("ReferenceInUseNow: not built yet");
}

ReferenceRows::ReferenceRows(ReferenceRowsSetup setup) : setup_(std::move(setup)) {}
void ReferenceRows::Attach(library::DataSet&) {}
void ReferenceRows::NewRecord(library::DataSet&) {}
db::Params ReferenceRows::KeyOf(const library::DataSet&) const { return {}; }
bool ReferenceRows::InUse(const library::DataSet&) const { return false; }

}  // namespace velmora::core
