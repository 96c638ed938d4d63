#include "rental/ContractSave.h"

#include <stdexcept>

namespace velmora::rental {

// Placeholder body: replaced by the contract save's own commit.
int SaveContract(library::Tr27AdoConnection&, library::DataSet&, const ContractSaveContext&,
                 const std::function<void()>&) {
    throw std::logic_error("SaveContract");
}

}  // namespace velmora::rental
