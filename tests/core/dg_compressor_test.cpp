/*
 * Tests a compressor that cuts its input into blocks and stores each as two 32-bit sizes followed
 * by a zlib stream. The helpers build and read that layout on their own, so the format is checked
 * against plain zlib and not just by a round trip. The stream calls report a fault by throwing,
 * whereas CompressDocFile and DecompressDocFile return false and must leave no partial output. The
 * later tests cover the callbacks, the cipher hook and the handling of existing files.
 */
#include "core/DGCompressor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::size_t kBlock = TDGCompressor::kDefaultBufferSize;

// Text-like, so zlib has something to do, with a counter so no two blocks are alike.
std::string sample(std::size_t size) {
    std::string out;
    out.reserve(size);
    // The last sentence usually runs past the size asked for; the resize below cuts it to the
    // exact length.
    for (std::size_t i = 0; out.size() < size; ++i)
        out += "Contract " + std::to_string(i) + " car 1234ABC returned;";
    out.resize(size);
    return out;
}

// Random bytes give zlib nothing to shorten. The fixed seed makes each run use the same data.
std::string noise(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// The compressor is taken by value, so the copy brings along the caller's block size, callbacks
// and cipher, but sizes it records during the call do not reach the caller.
std::string compressed(const std::string& plain, TDGCompressor compressor = {}) {
    std::istringstream in(plain);
    std::ostringstream out;
    compressor.CompressStream(in, out);
    return out.str();
}

std::string decompressed(const std::string& packed, TDGCompressor compressor = {}) {
    std::istringstream in(packed);
    std::ostringstream out;
    compressor.DecompressStream(in, out);
    return out.str();
}

std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte because the value is stored lowest byte first: 05 01 00 00 gives
    // 0x0105, or 261. The cast keeps bytes from 0x80 up from being extended as negative numbers.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The eight bytes before a block's data: the restored length, then the stored length, each lowest
// byte first. 1000 is 0x3E8 and begins E8 03.
std::string header(std::uint32_t initialSize, std::uint32_t size) {
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((initialSize >> (8 * i)) & 0xFF);
        out[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    return out;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so tests for a
// missing file ask fs::exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the next call reads the file.
    std::ofstream(p, std::ios::binary) << content;
}

struct Block {
    std::uint32_t initialSize;
    std::string plain;  // as plain zlib restores it
};

// Reads the blocks as the format describes them, with zlib's own one-shot call as the judge.
std::vector<Block> blocksOf(const std::string& packed) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    while (at < packed.size()) {
        EXPECT_LE(at + 8, packed.size());
        std::uint32_t initial = get32(packed, at), size = get32(packed, at + 4);
        EXPECT_LE(at + 8 + size, packed.size());
        std::string plain(initial, '\0');
        // Goes in as the room available and comes back as the number of bytes restored. The resize
        // below applies it, so a block shorter than declared shows up as such.
        uLongf length = initial;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &length,
                             reinterpret_cast<const Bytef*>(packed.data() + at + 8), size),
                  Z_OK);
        plain.resize(length);
        blocks.push_back({initial, plain});
        // Steps over the eight header bytes and the stored data to the next header.
        at += 8 + size;
    }
    return blocks;
}

TEST(DGCompressor, CutsTheInputIntoBlocksThatPlainZlibRestores) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock}) {
        SCOPED_TRACE(size);
        std::string plain = sample(size);
        std::string packed = compressed(plain);

        auto blocks = blocksOf(packed);
        // Rounds up: kBlock + 1 bytes need two blocks, the second holding one byte. An empty input
        // gives no blocks and an empty result.
        ASSERT_EQ(blocks.size(), (size + kBlock - 1) / kBlock);
        std::string joined;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].initialSize, std::min(kBlock, size - i * kBlock));
            EXPECT_EQ(blocks[i].plain.size(), blocks[i].initialSize);
            joined += blocks[i].plain;
        }
        EXPECT_EQ(joined, plain);
        EXPECT_EQ(decompressed(packed), plain);

        TempDir dir;
        spit(dir / "plain", plain);
        // The file routines must produce the same bytes as the stream calls, and restore them.
        ASSERT_TRUE(CompressDocFile(dir / "plain", dir / "packed"));
        EXPECT_EQ(slurp(dir / "packed"), packed);
        ASSERT_TRUE(DecompressDocFile(dir / "packed", dir / "again"));
        EXPECT_EQ(slurp(dir / "again"), plain);
    }
}

TEST(DGCompressor, IncompressibleBlocksGrowAndStillRestore) {
    std::string plain = noise(2 * kBlock + 5);
    std::string packed = compressed(plain);
    auto blocks = blocksOf(packed);
    ASSERT_EQ(blocks.size(), 3u);
    // Offset 4 is the stored size of the first block, which here exceeds the kBlock bytes that
    // went in.
    EXPECT_GT(get32(packed, 4), kBlock) << "zlib's stored form is a little larger";
    EXPECT_EQ(decompressed(packed), plain);
}

TEST(DGCompressor, CompressedFilesConcatenate) {
    std::string a = sample(kBlock + 100), b = noise(999);
    // This works because the format has nothing around its blocks, neither a file header nor an
    // end mark. The first part ends in a short block of 100 bytes, so a short block must not be
    // taken for the end.
    EXPECT_EQ(decompressed(compressed(a) + compressed(b)), a + b);
}

TEST(DGCompressor, WorksFromTheStreamsPositionAndAppends) {
    std::string plain = sample(5000);
    std::istringstream in("skipped" + plain);
    // Seven is the length of "skipped"; the compressor must start there and not rewind.
    in.seekg(7);
    std::ostringstream out;
    out << "kept";
    TDGCompressor().CompressStream(in, out);
    EXPECT_EQ(out.str().substr(0, 4), "kept");
    EXPECT_EQ(decompressed(out.str().substr(4)), plain);
}

TEST(DGCompressor, BlockSizeIsTheCallersWithinBounds) {
    TDGCompressor compressor;
    compressor.SetBufferSize(1000);
    // 2500 bytes at 1000 a block give 1000, 1000 and 500.
    auto blocks = blocksOf(compressed(sample(2500), compressor));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].initialSize, 500u);
    for (int bad : {0, -1, static_cast<int>(TDGCompressor::kMaxBlockSize) + 1})
        EXPECT_THROW(compressor.SetBufferSize(bad), std::invalid_argument) << bad;
    // A refused size leaves the earlier setting in place.
    EXPECT_EQ(compressor.BufferSize(), 1000);
}

TEST(DGCompressor, MalformedInputIsRefusedWithoutOutput) {
    std::string good = compressed(sample(1000));
    std::string data = good.substr(8);
    // The sizes in this header are correct, so only the zlib data itself can give the fault away.
    std::string garbled =
        header(1000, static_cast<std::uint32_t>(data.size())) + std::string(data.size(), '\xA5');
    // The header still promises the full stored size, but the last ten bytes are gone.
    std::string cut = good.substr(0, good.size() - 10);
    // zlib's stream of 1000 bytes under a header that promises 10.
    std::string longer = header(10, static_cast<std::uint32_t>(data.size())) + data;

    struct Case {
        const char* name;
        std::string bytes;
        TDGFault fault;
    };
    // Two cases put a good block in front, so a fault must also be found after output has already
    // been produced.
    const std::vector<Case> cases = {
        {"header cut short", good.substr(0, 5), TDGFault::TruncatedHeader},
        {"header cut short after a good block", good + good.substr(0, 3),
         TDGFault::TruncatedHeader},
        {"size past the input", cut, TDGFault::SizePastInput},
        {"size past the input after a good block", good + cut, TDGFault::SizePastInput},
        {"corrupt stream", garbled, TDGFault::CorruptStream},
        {"stream cut inside, sizes patched to match",
         header(1000, static_cast<std::uint32_t>(data.size() / 2)) +
             data.substr(0, data.size() / 2),
         TDGFault::CorruptStream},
        {"restores far longer than declared", longer, TDGFault::LengthMismatch},
        // These two would ask for gigabytes: refused from the header, before any buffer.
        {"huge InitialSize", header(0xFFFFFFFFu, 10) + std::string(10, 'x'),
         TDGFault::BlockTooLarge},
        {"huge Size", header(10, 0xFFFFFFF0u) + std::string(10, 'x'), TDGFault::BlockTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand rather than with EXPECT_THROW, because the fault inside the exception has
        // to be compared as well.
        try {
            decompressed(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const TDGCompressorError& e) {
            EXPECT_EQ(e.Fault(), c.fault) << e.what();
        }

        TempDir dir;
        spit(dir / "in", c.bytes);
        // An older output is put in place first: a failed call must remove it, so that nobody
        // takes it for the result.
        spit(dir / "out", "an older file");
        EXPECT_FALSE(DecompressDocFile(dir / "in", dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "out"));
        // The one entry left is the input.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "no temporary file is left";
    }
}

TEST(DGCompressor, ALengthMismatchIsReportedAndStillWritten) {
    std::string plain = sample(998);
    std::string packed = compressed(plain);
    // Replaces only the first size field. The block now promises 1000 bytes but restores 998, and
    // its zlib stream is intact.
    packed.replace(0, 4, header(1000, 0).substr(0, 4));

    TDGCompressor compressor;
    std::vector<std::pair<std::uint32_t, std::int64_t>> reported;
    // The handler receives the restored bytes along with the block's sizes. It captures the list
    // by reference, so the copy of the compressor made by decompressed() fills this same list.
    compressor.OnDecompressFail = [&](const TDGBlockDesc& block, std::string_view,
                                      std::string_view out, std::int64_t, std::int64_t outSize) {
        EXPECT_EQ(out.size(), static_cast<std::size_t>(outSize));
        reported.emplace_back(block.InitialSize, outSize);
    };
    EXPECT_EQ(decompressed(packed, compressor), plain);
    EXPECT_THAT(reported, ::testing::ElementsAre(std::pair{1000u, std::int64_t{998}}));

    // A file routine has no one to tell: a block of the wrong length makes the file unusable.
    TempDir dir;
    spit(dir / "in", packed);
    EXPECT_FALSE(DecompressDocFile(dir / "in", dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(DGCompressor, EventsReportProgressAndFileSizes) {
    TempDir dir;
    std::string plain = sample(3 * kBlock + 1);
    spit(dir / "plain", plain);

    TDGCompressor compressor;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::string> calls;
    compressor.OnProgress = [&](std::int64_t done, std::int64_t max) {
        progress.emplace_back(done, max);
    };
    // Makes a handler that logs its name, both file names and both sizes. The name is captured by
    // value because it is a parameter that ends when note() returns.
    auto note = [&](const char* what) {
        return [&calls, what](const fs::path& in, const fs::path& out, std::int64_t inSize,
                              std::int64_t outSize) {
            calls.push_back(std::string(what) + " " + in.filename().string() + ">" +
                            out.filename().string() + " " + std::to_string(inSize) + "/" +
                            std::to_string(outSize));
        };
    };
    compressor.OnBeforeCompress = note("before compress");
    compressor.OnAfterCompress = note("after compress");
    compressor.OnBeforeDecompresss = note("before decompress");
    compressor.OnAfterDecompress = note("after decompress");

    // Called on the compressor itself and not through compressed(), since the sizes read
    // afterwards are kept in the object.
    compressor.CompressFile(dir / "plain", dir / "packed");
    auto packedSize = static_cast<std::int64_t>(fs::file_size(dir / "packed"));
    const std::int64_t n = static_cast<std::int64_t>(plain.size()), b = kBlock;
    // Progress counts input bytes once per block. With 3b + 1 bytes the fourth call adds only the
    // last byte.
    EXPECT_THAT(progress, ::testing::ElementsAre(std::pair{b, n}, std::pair{2 * b, n},
                                                 std::pair{3 * b, n}, std::pair{n, n}));
    EXPECT_EQ(compressor.InStreamSize(), n);
    EXPECT_EQ(compressor.OutStreamSize(), packedSize);

    progress.clear();
    compressor.DecompressFile(dir / "packed", dir / "again");
    ASSERT_EQ(progress.size(), 4u);
    // When decompressing, the input is the packed file, so progress ends at the packed size and
    // not at n.
    EXPECT_EQ(progress.back(), (std::pair{packedSize, packedSize}));
    EXPECT_EQ(compressor.OutStreamSize(), n);
    EXPECT_EQ(slurp(dir / "again"), plain);

    const std::string ns = std::to_string(n), ps = std::to_string(packedSize);
    // The output size is 0 in the "before" events, as nothing has been written yet.
    EXPECT_THAT(calls, ::testing::ElementsAre("before compress plain>packed " + ns + "/0",
                                              "after compress plain>packed " + ns + "/" + ps,
                                              "before decompress packed>again " + ps + "/0",
                                              "after decompress packed>again " + ps + "/" + ns));
}

// Stands in for a cipher only to show where the hook sits: it reverses each block.
class Reversing : public TDGCipherBase {
  public:
    // Reversing keeps the length and undoes itself, so the same code serves both directions.
    std::string EncryptData(std::string_view in) override { return {in.rbegin(), in.rend()}; }
    std::string DecryptData(std::string_view in) override { return {in.rbegin(), in.rend()}; }
};

TEST(DGCompressor, TheCipherHookWrapsEachStoredBlock) {
    std::string plain = sample(kBlock + 10);
    Reversing reversing;
    TDGCompressor compressor;
    // Only a pointer is handed over, so the cipher must outlive each use of the compressor.
    compressor.SetCipher(&reversing);
    std::string packed = compressed(plain, compressor);

    std::string plainZlib = compressed(plain);
    ASSERT_EQ(packed.size(), plainZlib.size());
    // The size can be read directly from the packed data: the header stays plain and only the data
    // after it goes through the cipher.
    std::uint32_t first = get32(packed, 4);
    std::string zlibBlock = plainZlib.substr(8, first);
    // The stored bytes equal the reversed zlib stream, which shows that the cipher runs after
    // compression.
    std::reverse(zlibBlock.begin(), zlibBlock.end());
    EXPECT_EQ(packed.substr(8, first), zlibBlock);
    EXPECT_EQ(decompressed(packed, compressor), plain);

    // The base class used as it is throws in both directions, so a cipher that overrides nothing
    // cannot pass data through unchanged.
    TDGCipherBase base;
    compressor.SetCipher(&base);
    EXPECT_THROW(compressed(plain, compressor), std::logic_error);
    EXPECT_THROW(decompressed(plainZlib, compressor), std::logic_error);
}

TEST(DGCompressor, DocFilesReplaceTheOutputWholeAndKeepAnInputNamedAsOutput) {
    TempDir dir;
    std::string plain = sample(50'000);
    spit(dir / "plain", plain);
    // The older content must be gone completely, with none of it before or after the new blocks.
    spit(dir / "packed", "an older file");
    ASSERT_TRUE(CompressDocFile(dir / "plain", dir / "packed"));
    EXPECT_EQ(decompressed(slurp(dir / "packed")), plain);

    // A missing input returns false and does not create the output.
    EXPECT_FALSE(DecompressDocFile(dir / "missing", dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out"));

    // Refused input named as its own output: the input stays.
    spit(dir / "self", "not compressed at all");
    // A refused input normally costs the output file its existence, as the malformed cases show.
    // Here that file is also the input, so deleting it would destroy the caller's only copy.
    EXPECT_FALSE(DecompressDocFile(dir / "self", dir / "self"));
    EXPECT_EQ(slurp(dir / "self"), "not compressed at all");
}

}  // namespace
}  // namespace velmora::core
