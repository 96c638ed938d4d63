#pragma once

// Files compressed as a run of independent zlib blocks, each with an eight-byte header.

#include <filesystem>

namespace velmora::core {

// True when the whole file was written; any failure leaves false and no output file.
bool CompressDocFile(const std::filesystem::path& in, const std::filesystem::path& out);
bool DecompressDocFile(const std::filesystem::path& in, const std::filesystem::path& out);

}  // namespace velmora::core
