#include "rental/CheckInSave.h"

#include <stdexcept>

namespace velmora::rental {

// Placeholder bodies: replaced by the check-in save's own commit.
int SaveCheckIn(library::Tr27AdoConnection&, library::DataSet&, const CheckInContext&,
                const std::function<void()>&) {
    throw std::logic_error("SaveCheckIn");
}
CloseResult CloseContract(library::Tr27AdoConnection&, std::int32_t, std::int64_t,
                          const CheckInContext&) {
    throw std::logic_error("CloseContract");
}

}  // namespace velmora::rental
