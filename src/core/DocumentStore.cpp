/*
 * Names, writes and finds the files of the document store. WriteStoredDoc builds a name from
 * CleanDocPrefix and NewDocName, writes to a temporary dot file and renames it into place once
 * complete. On the way back, ConfinedDocPath first has IsStoredDocName judge the shape, then
 * resolves links and compares folders. The naming and checking halves must agree: a change to the
 * allowed characters, the digit count or the separator in one makes the other refuse names already
 * stored. DocKeyColumns and DocField are fixed lists that limit which columns a lookup may name.
 */
#include "core/DocumentStore.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "core/DGCompressor.h"
#include "platform/http/session_manager.h"

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDocNameDigits = 32;

// ASCII only, whatever the locale.
bool prefixChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '=';
}

bool upperHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Removes what it names on every way out unless released.
class TempFile {
  public:
    explicit TempFile(fs::path path) : path_(std::move(path)) {}
    ~TempFile() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor, which
        // may be running while another exception unwinds.
        if (!path_.empty()) fs::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    fs::path path_;
};

void writeAll(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close so that a failure to open, to write or to flush the last buffered bytes
    // is caught by this one check.
    if (!out) throw std::runtime_error("The document could not be written");
}

}  // namespace

namespace {

// Sizes are compared first because std::equal reads as many characters of b as a has. The casts
// matter since tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The lists are static, so the returned references stay valid. Their order is the order in which
// callers must supply key values.
const std::vector<std::string>& DocKeyColumns(std::string_view table) {
    static const std::vector<std::string> vehicles{"Vehicle_id"};
    static const std::vector<std::string> contracts{"Branch_id", "Contract_id"};
    static const std::vector<std::string> none;
    if (sameName(table, "Vehicles")) return vehicles;
    if (sameName(table, "Contracts")) return contracts;
    return none;
}

std::string DocField(std::string_view field) {
    for (const char* f : {"Photo_1", "Photo_2", "Photo_3"}) {
        if (sameName(field, f)) return f;
    }
    return {};
}

fs::path DocFolder(const std::string& storageRoot) {
    return fs::path(storageRoot) / "files";
}

std::string NewDocName() {
    std::string name = http::RandomId();
    // IsStoredDocName accepts upper-case digits only, so a name left in lower case could be
    // written but never found again.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

std::string CleanDocPrefix(std::string_view prefix) {
    std::string clean;
    for (unsigned char c : prefix) {
        if (prefixChar(c) && clean.size() < kMaxDocPrefix) clean += static_cast<char>(c);
    }
    return clean;
}

bool IsStoredDocName(std::string_view name) {
    if (name.size() < kDocNameDigits) return false;
    auto digits = name.substr(name.size() - kDocNameDigits);
    if (!std::all_of(digits.begin(), digits.end(), upperHex)) return false;
    if (name.size() == kDocNameDigits) return true;
    // The digits are taken from the end, so a prefix may itself hold underscores or hex digits.
    // Prefix Car_1 gives the head "Car_1_" and a name of 6 + 32 = 38 characters; a head of "_"
    // alone is refused.
    auto head = name.substr(0, name.size() - kDocNameDigits);
    if (head.size() < 2 || head.size() > kMaxDocPrefix + 1 || head.back() != '_') return false;
    return std::all_of(head.begin(), head.end(), prefixChar);
}

std::optional<fs::path> ConfinedDocPath(const fs::path& folder, std::string_view name) {
    if (!IsStoredDocName(name)) return std::nullopt;
    std::error_code ec;
    // The folder is resolved too, since the parent comparison below needs both sides free of
    // links. A store folder reached through a link would otherwise never match.
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    // A link planted in the folder must not lead a name out of it.
    const fs::path file = fs::weakly_canonical(base / std::string(name), ec);
    if (ec || file.parent_path() != base) return std::nullopt;
    return file;
}

std::string WriteStoredDoc(const fs::path& folder, std::string_view prefix, std::string_view bytes,
                           bool compress) {
    fs::create_directories(folder);
    const std::string clean = CleanDocPrefix(prefix);
    const std::string name = clean.empty() ? NewDocName() : clean + "_" + NewDocName();
    // Dot names never have the shape of a stored name, so a half-written file is never read.
    TempFile raw(folder / ("." + name + ".part"));
    writeAll(raw.path(), bytes);
    const fs::path target = folder / name;
    if (compress) {
        TempFile packed(folder / ("." + name + ".z.part"));
        if (!CompressDocFile(raw.path(), packed.path()))
            throw std::runtime_error("The document could not be compressed");
        // Both names lie in the same folder, so the rename moves no data. Release follows it, so a
        // throwing rename still leaves the temporary file to be removed. In this branch raw is not
        // released, and its destructor deletes the uncompressed copy.
        fs::rename(packed.path(), target);
        packed.release();
    } else {
        fs::rename(raw.path(), target);
        raw.release();
    }
    return name;
}

}  // namespace velmora::core
