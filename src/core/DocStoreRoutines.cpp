// The session module's document store routines.

#include <ctime>
#include <exception>
#include <vector>

#include "core/DGCompressor.h"
#include "core/DocumentStore.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "library/R27_Paths.h"
#include "platform/settings/ini_file.h"

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

// Gives local time to the second, so 14:07:09 on 5 March 2024 becomes 20240305_140709. localtime_r
// fills the tm on this stack rather than a shared static one, so calls on other threads cannot
// disturb it.
std::string nowStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm);
    return text;
}

constexpr const char* kDocAccessCodeDefault = "VelmoraDocumentStore;";

}  // namespace

fs::path TUniMainModule::DocStoreFolder() const {
    return DocFolder(FilesPath);
}

std::string TUniMainModule::NewDocName() const {
    return core::NewDocName();
}

std::string TUniMainModule::DocAccessCode() const {
    return settings::IniFile(library::GetLibraryPaths().IniFileName)
        .ReadString("GenSetting", "DocAccessCode", kDocAccessCodeDefault);
}

// The access code is compared before anything is written, so a mismatch leaves the store
// untouched. The empty prefix makes the returned name the bare 32 digits. Failures do not leave as
// exceptions: the caller gets an empty name and reads the reason from LastErrorText.
std::string TUniMainModule::DocCheckIn(std::int32_t, const std::string& accessCode,
                                       std::string_view bytes) {
    if (accessCode != DocAccessCode()) {
        LastErrorText = "Incorrect Login";
        return {};
    }
    try {
        return WriteStoredDoc(DocStoreFolder(), "", bytes, false);
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        WriteAppLog("DocCheckIn:" + LastErrorText);
        return {};
    }
}

// The unnamed arguments play no part in the result. The prefix may arrive raw because
// WriteStoredDoc cleans it, so the caller has to record the returned name and not build one from
// the prefix it passed.
std::string TUniMainModule::DocStore(std::int32_t, const std::string&, const std::string&,
                                     const std::string& prefix, std::string_view bytes,
                                     bool compress) {
    try {
        return WriteStoredDoc(DocStoreFolder(), prefix, bytes, compress);
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        WriteAppLog("DocCheckIn:" + LastErrorText);
        return {};
    }
}

std::string TUniMainModule::DocCopyOutForPreview(std::int32_t, const std::string& tableName,
                                                 const std::string& fieldName,
                                                 const db::Params& key,
                                                 const std::string& storedName, bool decompress) {
    if (storedName.empty()) return {};
    try {
        // Column names enter the condition as text, so they come only from the fixed spellings of
        // DocKeyColumns and DocField, while values are bound through the question marks. The size
        // test also keeps keys[i] and key[i] paired in the loop below.
        const auto& keys = DocKeyColumns(tableName);
        const std::string field = DocField(fieldName);
        if (keys.empty() || field.empty() || key.size() != keys.size()) {
            throw std::invalid_argument("No stored documents in " + tableName + "." + fieldName);
        }
        std::string where, shown;
        // For Contracts with keys 2 and 15, where becomes "Branch_id = ? AND Contract_id = ?" and
        // shown becomes "Branch_id='2' and Contract_id='15' ".
        for (std::size_t i = 0; i < key.size(); ++i) {
            where += (i ? " AND " : "") + keys[i] + " = ?";
            shown += (i ? "and " : "") + keys[i] + "='" + key[i].asText() + "' ";
        }
        // The row must hold the very name asked for: the name comes from a record, never
        // from a browser, and names no file the record does not.
        db::Params params = key;
        // Appended last because its question mark comes last in the condition.
        params.emplace_back(storedName);
        // Cleared first so that any text found after the count belongs to the count itself; the
        // not-found message then fills in only when there is none.
        LastErrorText.clear();
        const auto rows = DCount(tableName, where + " AND " + field + " = ?", params);
        if (rows <= 0) {
            if (LastErrorText.empty()) {
                LastErrorText = "The required document (" + shown + ") not found in database!.";
            }
            return {};
        }
        const auto path = ConfinedDocPath(DocStoreFolder(), storedName);
        std::error_code ec;
        if (!path || !fs::is_regular_file(*path, ec)) {
            WriteAppLog("DocCopyOutForPreview:File not found " + storedName);
            return {};
        }
        // Without decompression the caller receives the stored file itself, not a copy, and must
        // not change or delete it.
        if (!decompress) return path->string();
        const fs::path copy = Session().CacheFolder() / (nowStamp() + tableName + ".");
        if (!DecompressDocFile(*path, copy)) {
            throw std::runtime_error("The stored document " + storedName +
                                     " could not be decompressed");
        }
        return copy.string();
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        WriteAppLog("DocCopyOutForPreview:" + LastErrorText);
        return {};
    }
}

}  // namespace velmora::core
