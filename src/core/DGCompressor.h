#pragma once

// Files compressed as a run of independent zlib blocks, each with an eight-byte header:
// the block's length before (InitialSize) and after (Size) compression, 32-bit little-endian,
// then Size stored bytes. No file header or trailer, so compressed files concatenate.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::core {

struct TDGBlockDesc {
    std::uint32_t InitialSize = 0;
    std::uint32_t Size = 0;
};

// A transform each stored block may pass through. No cipher exists in this system; the base
// is only the hook, and calling it is an error.
class TDGCipherBase {
  public:
    virtual ~TDGCipherBase() = default;
    virtual std::string EncryptData(std::string_view InData);
    virtual std::string DecryptData(std::string_view InData);
};

// Why a compressed input was refused. Every kind but CorruptStream is found from the header
// alone, before anything is allocated for the block.
enum class TDGFault {
    TruncatedHeader,
    SizePastInput,
    BlockTooLarge,
    CorruptStream,
    LengthMismatch
};

class TDGCompressorError : public std::runtime_error {
  public:
    TDGCompressorError(TDGFault fault, const std::string& what)
        : std::runtime_error(what), fault_(fault) {}
    TDGFault Fault() const { return fault_; }

  private:
    TDGFault fault_;
};

using TDGProgressEvent = std::function<void(std::int64_t Progress, std::int64_t ProgressMax)>;
using TDGCompressorEvent = std::function<void(const std::filesystem::path& InFileName,
                                              const std::filesystem::path& OutFileName,
                                              std::int64_t InSize, std::int64_t OutSize)>;
using TDGDecompressFailEvent =
    std::function<void(const TDGBlockDesc& BlockDesc, std::string_view InBuffer,
                       std::string_view OutBuffer, std::int64_t InSize, std::int64_t OutSize)>;

class TDGCompressor {
  public:
    static constexpr int kDefaultBufferSize = 35840;
    // The largest block accepted either way: a header asking for more is refused unread, so
    // a hostile file cannot make us allocate more than this.
    static constexpr std::uint32_t kMaxBlockSize = 16u << 20;
    // Room past a block's declared length, so that a block that restores longer is seen.
    static constexpr std::uint32_t kMismatchSlack = 64;

    TDGCompressor() = default;

    int BufferSize() const { return bufferSize_; }
    // 1 to kMaxBlockSize; anything else throws std::invalid_argument.
    void SetBufferSize(int size);
    TDGCipherBase* Cipher() const { return cipher_; }
    void SetCipher(TDGCipherBase* cipher) { cipher_ = cipher; }  // not owned
    std::int64_t InStreamSize() const { return inStreamSize_; }
    std::int64_t OutStreamSize() const { return outStreamSize_; }

    TDGProgressEvent OnProgress;
    TDGCompressorEvent OnBeforeCompress;
    TDGCompressorEvent OnAfterCompress;
    TDGCompressorEvent OnBeforeDecompresss;
    TDGCompressorEvent OnAfterDecompress;
    // A block restored to a length other than its InitialSize (within kMismatchSlack): raised,
    // and the restored bytes are written all the same.
    TDGDecompressFailEvent OnDecompressFail;

    // From the input's current position to its end, appended to the output. Both throw
    // TDGCompressorError on bad input and std::runtime_error when a stream fails.
    void CompressStream(std::istream& InStream, std::ostream& OutStream);
    void DecompressStream(std::istream& InStream, std::ostream& OutStream);
    // The output is created or truncated; on an error it is left as far as it got.
    void CompressFile(const std::filesystem::path& InFileName,
                      const std::filesystem::path& OutFileName);
    void DecompressFile(const std::filesystem::path& InFileName,
                        const std::filesystem::path& OutFileName);

  private:
    int bufferSize_ = kDefaultBufferSize;
    TDGCipherBase* cipher_ = nullptr;
    std::int64_t inStreamSize_ = 0;
    std::int64_t outStreamSize_ = 0;
};

// True when the whole file was written; any failure leaves false and no output file. A block
// that restores to a length other than its header's counts as a failure here.
bool CompressDocFile(const std::filesystem::path& in, const std::filesystem::path& out);
bool DecompressDocFile(const std::filesystem::path& in, const std::filesystem::path& out);

}  // namespace velmora::core
