#include "core/DGCompressor.h"

namespace velmora::core {

bool CompressDocFile(const std::filesystem::path&, const std::filesystem::path&) { return false; }
bool DecompressDocFile(const std::filesystem::path&, const std::filesystem::path&) {
    return false;
}

}  // namespace velmora::core
