/*
 * Turns plain function calls into database work on the running session, and makes up names for
 * temporary and cached files. The row checks share two private routines, valid and exist, which
 * build a criteria text and its parameters side by side and hand both to whichever counting
 * function the public wrapper passed in. Nothing is kept between calls: the data routines ask
 * UniMainModule() anew each time, so they need a running session.
 */
#include "core/DataHelpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "platform/http/session_manager.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

// Names are written into the SQL, so only plain identifiers are taken.
void checkName(const std::string& name) {
    // A name cannot be bound to a ? mark. It becomes part of the SQL text, so it has to pass this
    // test first.
    if (!text::IsPlainIdentifier(name)) ShowMessageAbort("Invalid table or field name: " + name);
}

// A field's value as the parameter compared with its column: texts, whole numbers,
// decimals and flags (1 or 0).
db::Value fieldParam(const library::TField& field) {
    // Relies on ShowMessageAbort not returning, as the default branch yields no value.
    switch (field.DataType()) {
        case library::ftString:
            return field.Value().asText();
        case library::ftInteger:
        case library::ftCurrency:
        case library::ftFloat:
            return field.Value();
        case library::ftBoolean:
            return field.AsBoolean() ? 1 : 0;
        default:
            ShowMessageAbort("FieldValueAsString: Unsupported field data type for (" +
                             field.FieldName() + ").");
    }
}

using Counter =
    std::function<std::int32_t(const std::string&, const std::string&, const db::Params&)>;

// The counting function is a parameter so that DValid and MainDValid share one test. A text field
// Code holding "A1" and a flag Active that is set give the conditions "Code = ?" and "Active = ?"
// with the parameters "A1" and 1.
bool valid(const std::string& table, const FieldList& fields, const Counter& count) {
    if (fields.empty()) ShowMessageAbort("DValid error: no specified fields.");
    checkName(table);
    std::string criteria;
    db::Params params;
    for (const auto* f : fields) {
        checkName(f->FieldName());
        AddCriteria(f->FieldName() + " = ?", criteria, true);
        // Added in the same pass as its condition, because values are matched to the ? marks by
        // position.
        params.push_back(fieldParam(*f));
    }
    return count(table, criteria, params) > 0;
}

bool exist(const std::string& table, const FieldList& fields, const Counter& count) {
    if (fields.empty()) ShowMessageAbort("DExist error: no specified fields.");
    checkName(table);
    std::string criteria;
    db::Params params;
    for (const auto* f : fields) {
        checkName(f->FieldName());
        // Leaves before any query is run. A saved record whose Code is still "A1" would otherwise
        // find its own stored row, count 1 and be reported as its own duplicate.
        if (f->Value() == f->OldValue()) return false;
        AddCriteria(f->FieldName() + " = ?", criteria, true);
        params.push_back(fieldParam(*f));
    }
    return count(table, criteria, params) > 0;
}

library::Tr27AdoConnection& conn() {
    return UniMainModule().Conn;
}

}  // namespace

void DLookup(const std::string& table, const std::string& field, const std::string& criteria,
             db::Value& value, const db::Params& params) {
    UniMainModule().DLookup(table, field, criteria, value, params);
}

std::int32_t DCount(const std::string& table, const std::string& criteria,
                    const db::Params& params) {
    return UniMainModule().DCount(table, criteria, params);
}

db::Money DSum(const std::string& table, const std::string& field, const std::string& criteria,
               const db::Params& params) {
    return UniMainModule().DSum(table, field, criteria, params);
}

std::int64_t GetNextID(const std::string& table, const std::string& field,
                       const std::string& criteria, const db::Params& params) {
    // Any exception, from the search for the key or from its conversion to a whole number, ends as
    // 0, so callers must test for 0 before using the key.
    try {
        return UniMainModule().GetNextID(table, field, criteria, params).asInt();
    } catch (const std::exception&) {
        return 0;
    }
}

bool ExecuteSQL(const std::string& sql, const db::Params& params) {
    auto& m = UniMainModule();
    if (m.ExecScript(sql, params)) return true;
    ShowMessageBox(m.GetLastErrorText());
    return false;
}

bool DValid(const std::string& table, const FieldList& fields) {
    return valid(table, fields, [](auto& t, auto& c, auto& p) { return DCount(t, c, p); });
}

bool DExist(const std::string& table, const FieldList& fields) {
    return exist(table, fields, [](auto& t, auto& c, auto& p) { return DCount(t, c, p); });
}

db::Value MainDLookup(const std::string& table, const std::string& field,
                      const std::string& criteria, const db::Params& params) {
    return conn().DLookup(table, field, criteria, params);
}

db::Value MainGetNextID(const std::string& table, const std::string& field,
                        const std::string& criteria, const db::Params& params) {
    return conn().GetNextID(table, field, criteria, params);
}

std::int32_t MainDCount(const std::string& table, const std::string& criteria,
                        const db::Params& params) {
    return conn().DCount(table, criteria, params);
}

bool MainExec(const std::string& sql, const db::Params& params) {
    return conn().Exec(sql, params);
}

bool MainDValid(const std::string& table, const FieldList& fields) {
    return valid(table, fields, [](auto& t, auto& c, auto& p) { return MainDCount(t, c, p); });
}

bool MainDExist(const std::string& table, const FieldList& fields) {
    return exist(table, fields, [](auto& t, auto& c, auto& p) { return MainDCount(t, c, p); });
}

std::string NewGuidHex() {
    return text::ToUpperAscii(http::RandomId());
}

std::string TempFileName(const std::string& extension, bool withFolder) {
    // FilesPath must end with a separator, since "temp/" is joined straight onto it.
    const std::string folder = UniMainModule().FilesPath + "temp/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a name into a missing folder is kept
    std::string name = NewGuidHex();
    // The extension brings its own dot: ".pdf" gives the folder, 32 digits and ".pdf". No file is
    // created here.
    return withFolder ? folder + name + extension : name;
}

void NewGuidFileName(const std::string& suffix, std::string& name) {
    // Text already in name stays in front, so a folder or prefix can be passed in, and a reused
    // variable grows with each call.
    name += NewGuidHex() + suffix;
}

std::string CacheFileURL(const std::string& name, const std::string& extension) {
    // The dot is added here, so the extension comes without one: "pdf", not ".pdf".
    return std::string(http::Session::kCacheUrl) + name + "." + extension;
}

}  // namespace velmora::core
