/*
 * Compresses a stream into a row of independent zlib blocks and restores it. Each block starts
 * with two 32-bit sizes, the restored length and the stored length, followed by the data, which a
 * cipher may have wrapped after compression; reading undoes these steps in reverse order, so it
 * needs a matching cipher. There is no end mark: the data ends where the next header would begin.
 * The file methods put opening, closing and the event handlers round the stream methods, and the
 * DocFile functions go through a temporary file and report failure as false.
 */
#include "core/DGCompressor.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <random>
#include <system_error>

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 8;

// zlib's worst case for the largest block, and room for what a cipher may add.
std::uint32_t maxStoredSize() {
    // Used in both directions: the writer refuses a ciphered block above this size, and the reader
    // refuses a header that declares one.
    static const auto size =
        static_cast<std::uint32_t>(compressBound(TDGCompressor::kMaxBlockSize) + 4096);
    return size;
}

// Lowest byte first whatever the machine, so 0x00010203 is stored as 03 02 01 00.
void put32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const char* at) {
    std::uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
    // overwrite the bits above it.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}

// What is left of a seekable stream, or -1 when it cannot tell.
std::int64_t remainingOf(std::istream& in) {
    auto pos = in.tellg();
    if (pos == std::istream::pos_type(-1)) return -1;
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    in.seekg(pos);
    if (end == std::istream::pos_type(-1) || !in) {
        // A failed seek leaves the stream in an error state; clearing it lets the caller go on
        // reading from where it was.
        in.clear();
        in.seekg(pos);
        return -1;
    }
    return static_cast<std::int64_t>(end - pos);
}

std::int64_t sizeOf(std::istream& in) {
    auto pos = in.tellg();
    std::int64_t rest = remainingOf(in);
    return rest < 0 ? -1 : static_cast<std::int64_t>(pos) + rest;
}

// An output stream's size so far: its position when it has one, else what we wrote.
std::int64_t sizeOf(std::ostream& out, std::int64_t written) {
    auto pos = out.tellp();
    return pos == std::ostream::pos_type(-1) ? written : static_cast<std::int64_t>(pos);
}

// Looks at bad() alone, because a short last read sets the fail and end flags in the normal
// course.
void readChecked(std::istream& in) {
    if (in.bad()) throw std::runtime_error("the input could not be read");
}

void writeChecked(std::ostream& out, const char* data, std::size_t size) {
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("the output could not be written");
}

[[noreturn]] void fault(TDGFault kind, const std::string& what) {
    throw TDGCompressorError(kind, what);
}

// Inflates into `out` (sized by the caller to the most a block may restore to) and returns the
// restored length. zlib stops at the end of `out`, so the bound holds whatever the stream says.
std::size_t inflateBlock(std::string_view stored, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib could not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    std::size_t restored = z.total_out;
    bool full = z.avail_out == 0;
    // Comes before any of the throws below, so zlib's memory is released on every outcome.
    inflateEnd(&z);
    if (rc == Z_STREAM_END) return restored;
    // Z_BUF_ERROR with the output full means the block holds more than was allowed for. With room
    // left it means the input ended too early, which counts as damage.
    if (rc == Z_BUF_ERROR && full)
        fault(TDGFault::LengthMismatch, "a block restores to more than its header says");
    fault(TDGFault::CorruptStream, "a block's compressed data is damaged");
}

std::string tempNameBeside(const fs::path& out) {
    std::random_device random;
    std::uniform_int_distribution<std::uint64_t> any;
    // 64 random bits print as 16 hex digits, which with the terminator fill the 17 characters.
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(any(random)));
    return "." + out.filename().string() + "." + hex.data() + ".part";
}

// The output appears complete under its name, by a rename, or not at all.
bool docFile(const fs::path& in, const fs::path& out, bool compress) noexcept {
    // Declared outside the try so that the handler can tell how far the work got.
    fs::path temp;
    bool outIsIn = false;
    try {
        std::error_code ec;
        // With an error_code this returns false, and does not throw, when the output does not
        // exist yet.
        outIsIn = fs::equivalent(in, out, ec);
        // The temporary file lies in the output's own folder, which keeps the later rename from
        // having to cross file systems.
        temp = out.parent_path() / tempNameBeside(out);
        TDGCompressor compressor;
        if (compress) {
            compressor.CompressFile(in, temp);
        } else {
            // A returning handler would let DecompressStream write the block at its wrong length.
            // This one throws, so a mismatch ends in the catch below and the result is false.
            compressor.OnDecompressFail = [](const TDGBlockDesc& block, std::string_view,
                                             std::string_view, std::int64_t, std::int64_t OutSize) {
                fault(TDGFault::LengthMismatch, "a block restores to " + std::to_string(OutSize) +
                                                    " bytes instead of " +
                                                    std::to_string(block.InitialSize));
            };
            compressor.DecompressFile(in, temp);
        }
        fs::rename(temp, out);
        return true;
    } catch (...) {
        std::error_code ignored;
        // temp is still empty if the failure came before its name was made.
        if (!temp.empty()) fs::remove(temp, ignored);
        // The output was to be replaced, so an older one must not pass for the result; but a
        // call that names the input as its output must not lose the input.
        if (!outIsIn) fs::remove(out, ignored);
        return false;
    }
}

}  // namespace

// A cipher has to override both methods; reaching this base version is an error, not a
// pass-through.
std::string TDGCipherBase::EncryptData(std::string_view) {
    throw std::logic_error("TDGCipherBase::EncryptData is abstract");
}

std::string TDGCipherBase::DecryptData(std::string_view) {
    throw std::logic_error("TDGCipherBase::DecryptData is abstract");
}

void TDGCompressor::SetBufferSize(int size) {
    // The reader holds InitialSize to the same limit, so a larger buffer would write blocks that
    // DecompressStream refuses.
    if (size < 1 || static_cast<std::uint32_t>(size) > kMaxBlockSize)
        throw std::invalid_argument("the block size must be 1 to " + std::to_string(kMaxBlockSize) +
                                    " bytes");
    bufferSize_ = size;
}

void TDGCompressor::CompressStream(std::istream& InStream, std::ostream& OutStream) {
    inStreamSize_ = sizeOf(InStream);
    std::string chunk(static_cast<std::size_t>(bufferSize_), '\0');
    // compressBound gives the worst case for a full chunk, so one compress2 call fits whatever the
    // data is.
    std::string packed(compressBound(static_cast<uLong>(bufferSize_)), '\0');
    std::int64_t processed = 0, written = 0;
    while (InStream) {
        InStream.read(chunk.data(), bufferSize_);
        readChecked(InStream);
        auto n = static_cast<std::size_t>(InStream.gcount());
        // Reached when the input is empty or an exact multiple of the buffer: 200 bytes in chunks
        // of 100 need a third read to find the end. No empty block is written.
        if (n == 0) break;
        // compress2 overwrites length with the packed size, so the full capacity must be set again
        // for each block.
        uLongf length = packed.size();
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                      reinterpret_cast<const Bytef*>(chunk.data()), n,
                      Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::runtime_error("zlib could not compress a block");
        std::string_view stored(packed.data(), length);
        // Declared outside the if because stored may point into it until the block is written.
        std::string ciphered;
        if (cipher_) {
            ciphered = cipher_->EncryptData(stored);
            stored = ciphered;
            // What we write must be readable again.
            if (stored.size() > maxStoredSize())
                throw std::runtime_error("the cipher made a block too large");
        }
        std::array<char, kHeaderSize> header{};
        // A chunk of 1000 bytes stored as 300 gets the header 1000, 300 and adds 308 to written.
        // The second size is taken after the cipher, as that is what the reader must fetch.
        put32(header.data(), static_cast<std::uint32_t>(n));
        put32(header.data() + 4, static_cast<std::uint32_t>(stored.size()));
        writeChecked(OutStream, header.data(), header.size());
        writeChecked(OutStream, stored.data(), stored.size());
        processed += static_cast<std::int64_t>(n);
        written += static_cast<std::int64_t>(kHeaderSize + stored.size());
        outStreamSize_ = sizeOf(OutStream, written);
        if (OnProgress) OnProgress(processed, inStreamSize_);
    }
}

void TDGCompressor::DecompressStream(std::istream& InStream, std::ostream& OutStream) {
    inStreamSize_ = sizeOf(InStream);
    std::int64_t rest = remainingOf(InStream);
    std::string stored, restored;
    std::int64_t processed = 0, written = 0;
    for (;;) {
        std::array<char, kHeaderSize> header{};
        InStream.read(header.data(), header.size());
        readChecked(InStream);
        auto got = static_cast<std::size_t>(InStream.gcount());
        // No bytes at all where a header would start is the regular end, so an empty input
        // restores to an empty output.
        if (got == 0) break;
        if (got < kHeaderSize) fault(TDGFault::TruncatedHeader, "a block's header is cut short");
        TDGBlockDesc block{get32(header.data()), get32(header.data() + 4)};
        // Checked before the buffers are resized, so a damaged header cannot ask for a huge
        // allocation.
        if (block.InitialSize > kMaxBlockSize || block.Size > maxStoredSize())
            fault(TDGFault::BlockTooLarge,
                  "a block's header declares " + std::to_string(block.InitialSize) + " / " +
                      std::to_string(block.Size) + " bytes, more than any block may hold");
        // With 100 bytes left, a block may store at most 92 after its header. When the size of the
        // input is unknown, rest is -1 and the count after the read does this check instead.
        if (rest >= 0 &&
            static_cast<std::int64_t>(block.Size) > rest - static_cast<std::int64_t>(kHeaderSize))
            fault(TDGFault::SizePastInput, "a block runs past the end of the input");

        stored.resize(block.Size);
        InStream.read(stored.data(), static_cast<std::streamsize>(block.Size));
        readChecked(InStream);
        if (static_cast<std::size_t>(InStream.gcount()) != block.Size)
            fault(TDGFault::SizePastInput, "a block runs past the end of the input");
        if (rest >= 0) rest -= static_cast<std::int64_t>(kHeaderSize + block.Size);

        std::string_view data = stored;
        std::string deciphered;
        if (cipher_) {
            deciphered = cipher_->DecryptData(stored);
            data = deciphered;
        }
        // The slack lets a block that restores to slightly more than declared still inflate, so
        // that the handler can be given its real length. Beyond the slack, inflateBlock raises the
        // fault.
        restored.resize(std::size_t{block.InitialSize} + kMismatchSlack);
        std::size_t length = inflateBlock(data, restored);
        // If the handler returns, the block is written at its real length; a handler that wants to
        // stop the work has to throw.
        if (length != block.InitialSize && OnDecompressFail)
            OnDecompressFail(block, data, std::string_view(restored.data(), length),
                             static_cast<std::int64_t>(data.size()),
                             static_cast<std::int64_t>(length));
        writeChecked(OutStream, restored.data(), length);
        // Counts stored bytes with their headers, where CompressStream counts plain ones, since
        // each is measured against the size of its own input.
        processed += static_cast<std::int64_t>(kHeaderSize + block.Size);
        written += static_cast<std::int64_t>(length);
        outStreamSize_ = sizeOf(OutStream, written);
        if (OnProgress) OnProgress(processed, inStreamSize_);
    }
}

void TDGCompressor::CompressFile(const fs::path& InFileName, const fs::path& OutFileName) {
    std::ifstream in(InFileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + InFileName.string());
    std::ofstream out(OutFileName, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + OutFileName.string());
    if (OnBeforeCompress) OnBeforeCompress(InFileName, OutFileName, sizeOf(in), 0);
    CompressStream(in, out);
    // Closing flushes the last bytes, so a write error may show only now. The sizes given to
    // OnAfterCompress also need the file to be complete on disk.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + OutFileName.string());
    if (OnAfterCompress)
        OnAfterCompress(InFileName, OutFileName,
                        static_cast<std::int64_t>(fs::file_size(InFileName)),
                        static_cast<std::int64_t>(fs::file_size(OutFileName)));
}

void TDGCompressor::DecompressFile(const fs::path& InFileName, const fs::path& OutFileName) {
    std::ifstream in(InFileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + InFileName.string());
    std::ofstream out(OutFileName, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + OutFileName.string());
    if (OnBeforeDecompresss) OnBeforeDecompresss(InFileName, OutFileName, sizeOf(in), 0);
    DecompressStream(in, out);
    // As in CompressFile, the check must follow the close to catch a failed flush.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + OutFileName.string());
    if (OnAfterDecompress)
        OnAfterDecompress(InFileName, OutFileName,
                          static_cast<std::int64_t>(fs::file_size(InFileName)),
                          static_cast<std::int64_t>(fs::file_size(OutFileName)));
}

bool CompressDocFile(const fs::path& in, const fs::path& out) {
    return docFile(in, out, true);
}

bool DecompressDocFile(const fs::path& in, const fs::path& out) {
    return docFile(in, out, false);
}

}  // namespace velmora::core
