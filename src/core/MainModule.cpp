/*
 * Holds what one session knows and does: its storage root, language, user, rights and the data
 * helpers that run on its connection. Creation settles the storage root, then the library paths,
 * then the language; the login fills in the user and rights afterwards. The look-ups turn a
 * failure into LastErrorText and a neutral result, while the reference checks and balance sums let
 * it throw, so that a failed count or sum cannot pass for zero. Free functions such as
 * HasPermission find the module through the running session and throw when there is none. The main
 * form opener and the key for stored secrets belong to the whole process, the key behind a mutex.
 */
#include "core/MainModule.h"
#include "core/ServerStart.h"

#include <algorithm>
#include <stdexcept>

#include "core/FormUrlView.h"
#include "core/IniValues.h"
#include "core/MainForm.h"
#include "core/ScreenForm.h"
#include "core/SetupToken.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Paths.h"
#include "security/UserSecurity.h"

namespace velmora::core {

namespace {

// Handing out a reference to the function's static lets SetMainFormOpener assign through the same
// call that Start uses. The default is built on first use, so it does not depend on the order in
// which static objects are initialised.
TUniMainModule::MainFormOpener& opener() {
    static TUniMainModule::MainFormOpener o = [](TUniMainModule& m) {
        m.Session().CreateForm<TMainForm>().Show();
    };
    return o;
}

// The parts are cleaned one at a time and then joined, so a given address and the same three parts
// lead to the same key in StoredRightToLeft, LoadLanguage and SaveLanguage. A change here orphans
// the languages already saved.
std::string languageKey(const std::array<std::string, 4>& parts) {
    // The address comes from the socket, never from a header; it is still made safe, as
    // no text may change the settings file's layout.
    return "RTL_" + SafeKeyPart(parts[0]) + "_" + SafeKeyPart(parts[1]) + "_" +
           SafeKeyPart(parts[2]) + "_" + SafeKeyPart(parts[3]);
}

// The data-aware control bound to a field, on the session's front-most form that has one.
ui::Component* boundControlOf(const library::TField& field) {
    // Outside a session there are no forms to search, and null tells the caller that no control
    // was found.
    auto* session = http::CurrentSession();
    if (!session) return nullptr;
    const auto& forms = session->ShownForms();
    for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
        for (ui::Component* c : (*form)->Components()) {
            // Components that are not data controls give null from the cast and are passed over.
            // Fields are compared by address, so a field of the same name in another dataset does
            // not match.
            auto* bound = dynamic_cast<DataControl*>(c);
            if (bound && bound->BoundField() == &field) return c;
        }
    }
    return nullptr;
}

// An empty path becomes "/", and a path that already ends in "/" is not given a second one.
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

}  // namespace

// The forms are tested in order, and what fits none of them is taken below the base. With the base
// "/srv/app/", "files" gives "/srv/app/files/", "./data" gives "/srv/app/data/" and "/data" gives
// "/data/". The separators are changed first, so the later tests need to look for "/" only.
std::string ResolveStoragePath(const std::string& value, const std::string& base) {
    // The stored value may be written with back-slashes; on disk the separator is "/".
    std::string v = value;
    for (char& c : v) {
        if (c == '\\') c = '/';
    }
    std::string b = withSlash(base);
    if (v.empty()) return b;
    if (v.rfind("./", 0) == 0) return withSlash(b + v.substr(2));
    if (v.rfind("../", 0) == 0) {
        // Each turn takes one "../" off the value and one folder off the base. With the base
        // "/srv/app/", "../../data" leaves "../data" and "/srv/", then "data" and "/", and the
        // result is "/data/". Further steps up stay at "/".
        while (v.rfind("../", 0) == 0) {
            v.erase(0, 3);
            // Drop the last folder of the base ("/a/b/" -> "/a/"); the root stays.
            if (b.size() > 1) {
                // The search starts at size - 2 to step over the closing slash. In "/srv/app/" (9
                // characters) it starts at index 7 and finds the slash at 4, and substr(0, 5)
                // keeps "/srv/".
                auto cut = b.find_last_of('/', b.size() - 2);
                b = cut == std::string::npos ? std::string("/") : b.substr(0, cut + 1);
            }
        }
        return withSlash(b + v);
    }
    // A drive letter means nothing here: the path after it is taken from the root.
    if (v.size() >= 2 && v[1] == ':' && std::isalpha(static_cast<unsigned char>(v[0]))) {
        // "C:\Data" arrives here as "C:/Data" and gives "/Data/"; "C:Data" gives the same, because
        // the missing slash is put in front. "C:" alone gives "/".
        std::string rest = v.substr(2);
        return withSlash(rest.empty() || rest[0] != '/' ? "/" + rest : rest);
    }
    // Reading v[0] is valid because an empty value has already returned the base.
    if (v[0] == '/') return withSlash(v);  // absolute, and "//server/share" as it is
    return withSlash(b + v);
}

// The static initialiser registers the finder once per process, however many sessions are made.
// One registration can serve them because boundControlOf looks up the current session at each call
// and keeps nothing itself.
TUniMainModule::TUniMainModule(http::Session& session) : session_(session) {
    // Error messages about a field hand the focus to its control afterwards.
    static const bool focusesFields = (library::SetBoundControlFinder(&boundControlOf), true);
    (void)focusesFields;
    UniGUIMainModuleCreate();
}

// Defined here and not in the header, because the header only forward-declares TUserSecurity and
// destroying the unique_ptr to it needs the complete type.
TUniMainModule::~TUniMainModule() = default;

// The order matters: the start folder is read before SetLibraryPaths installs new paths, and
// LoadLanguage comes after it because the settings file's name is taken from the installed
// AppName.
void TUniMainModule::UniGUIMainModuleCreate() {
    const std::string start = library::GetLibraryPaths().AppPath;
    // The ini file is looked for under the program folder even when it names a storage root
    // elsewhere. Its default, "files", resolves to the "files/" folder below the start folder.
    std::string current =
        settings::IniFile(start + "files/DatabasePath.ini").ReadString("path", "current", "files");
    FilesPath = ResolveStoragePath(current, start);
    StartPath = start;

    library::SetLibraryPaths(VelmoraLibraryPaths(start));

    std::string address = session_.ClientAddress();
    LoadLanguage(address.empty() ? "127.0.0.1" : address, "0", "0", "0");
}

std::string TUniMainModule::LanguageKey() const {
    return languageKey(LanguageKeyParts);
}

// Static, so the language can be asked for before a module exists. The fallback address and the
// three "0" parts must stay the same as those in UniGUIMainModuleCreate, or the answer would
// differ from what the new session then loads.
bool TUniMainModule::StoredRightToLeft(const std::string& clientAddress) {
    return ReadIniBool(
        settings::IniFile(library::GetLibraryPaths().AppName + ".ini"), "Lang",
        languageKey({clientAddress.empty() ? "127.0.0.1" : clientAddress, "0", "0", "0"}), false);
}

void TUniMainModule::LoadLanguage(const std::string& address, const std::string& part2,
                                  const std::string& part3, const std::string& part4) {
    // The parts are stored before the read because LanguageKey builds the key from them, and
    // SaveLanguage later writes under that same key.
    LanguageKeyParts = {address, part2, part3, part4};
    RTL = ReadIniBool(settings::IniFile(library::GetLibraryPaths().AppName + ".ini"), "Lang",
                      LanguageKey(), false);
}

// RTL is left alone: the running session keeps its direction, and the fresh one reads the stored
// value during its creation. The write therefore has to come before the restart.
void TUniMainModule::SaveLanguage(bool rightToLeft) {
    WriteIniBool(settings::IniFile(library::GetLibraryPaths().AppName + ".ini"), "Lang",
                 LanguageKey(), rightToLeft);
    session_.RestartSession();
}

// A page that presents no token is the ordinary case and is refused without a log line. The token
// is compared at each call, so a wrong one adds a line each time this is asked.
bool TUniMainModule::HoldsSetupToken() const {
    std::string presented = session_.PresentedSetupToken();
    if (presented.empty()) return false;
    if (SetupTokenMatches(presented)) return true;
    WriteAppLog(
        "A set-up token that is not the server's was presented; the session may not "
        "set up the database");
    return false;
}

void TUniMainModule::Start() {
    opener()(*this);
}

// Remembers whose tools were current so that Leave can put them back, which lets calls into
// different sessions' modules nest. There is one slot per module, so an Enter must be followed by
// its Leave before the same module is entered again.
void TUniMainModule::Enter() {
    previousTools_ = CurrentDataFrTools();
    SetCurrentDataFrTools(&DataFrTools);
}

void TUniMainModule::Leave() {
    SetCurrentDataFrTools(previousTools_);
}

// Reads the settings at the time of the call, so a report shows what was loaded last. Each "/" in
// the date format is replaced by the session's separator: "dd/mm/yyyy" with "-" becomes
// "dd-mm-yyyy".
FirmInfo TUniMainModule::Reports::Firm() const {
    const auto& d = m_.SetupData;
    std::string dates = m_.Formats.ShortDateFormat;
    std::replace(dates.begin(), dates.end(), '/', m_.Formats.DateSeparator);
    return {d.FirmInfo_Name, d.FirmInfo_Address, d.FirmInfo_Phone, d.FirmInfo_Fax, dates};
}

std::filesystem::path TUniMainModule::Reports::CacheFolder() const {
    return m_.Session().CacheFolder();
}

void TUniMainModule::Reports::ShowReport(const ReportView& view) {
    m_.Session().CreateForm<TFormUrlView>(view).Show();
}

// Replaces the opener for the whole process, so sessions that already exist use the new one at
// their next Start.
void TUniMainModule::SetMainFormOpener(MainFormOpener o) {
    opener() = std::move(o);
}

// The cast is unchecked and relies on the session's application object being a TUniMainModule. A
// session serving another kind of SessionApp must not run code that calls this.
TUniMainModule& UniMainModule() {
    auto* s = http::CurrentSession();
    if (!s) throw std::logic_error("No session is running");
    return static_cast<TUniMainModule&>(s->App());
}

// Unlike UniMainModule, this does nothing when no session is running.
void RestartSession() {
    auto* s = http::CurrentSession();
    if (s) s->RestartSession();
}

}  // namespace velmora::core

#include <mutex>

#include "core/Messages.h"
#include "core/ServerModule.h"
#include "platform/crypto/Secrets.h"
#include "platform/log.h"

namespace velmora::core {

// The local shared_ptr keeps the key alive through the load, even if SetServerSecretBox swaps it
// meanwhile. The core:: prefix is needed here and in the similar forwards, because the bare name
// would find the member itself.
void TUniMainModule::LoadGeneralSettings(std::int32_t user, std::int32_t branch) {
    auto key = ServerSecretBox();
    core::LoadGeneralSettings({Conn, key.get(), FilesPath}, user, branch, SetupData);
}

void TUniMainModule::SaveGeneralSettings(std::int32_t user, std::int32_t branch) {
    auto key = ServerSecretBox();
    core::SaveGeneralSettings({Conn, key.get(), FilesPath}, user, branch, SetupData);
}

// Works from SetupData as it stands, so the general settings have to be loaded first and this
// called again after they change.
void TUniMainModule::InitFormatSettings() { Formats = core::InitFormatSettings(SetupData); }

void TUniMainModule::WriteAppLog(const std::string& line) const {
    core::WriteAppLog(FilesPath, line);
}

bool SessionHasUser() {
    auto& m = UniMainModule();
    return m.LoggedIn && m.UserInfo.User_id != 0;
}

bool HasPermission(const std::string& screenKey, const std::string& operation) {
    const auto& m = UniMainModule();
    return HasPermission(m.Rights, m.LoggedIn, screenKey, operation);
}

namespace {

// One instance serves the sessions of the process, and the mutex guards both fields. The tried
// flag separates "not loaded yet" from "loading failed", which a null box alone cannot tell.
struct ServerKey {
    std::mutex mutex;
    std::shared_ptr<const crypto::SecretBox> box;
    bool tried = false;
};

ServerKey& serverKey() {
    static ServerKey k;
    return k;
}

}  // namespace

// The lock is held while the key file is read, so two sessions asking at once cannot both load or
// create it. The caller gets its own share of the key, or null.
std::shared_ptr<const crypto::SecretBox> ServerSecretBox() {
    auto& k = serverKey();
    std::lock_guard lock(k.mutex);
    if (!k.box && !k.tried) {
        // Set before the attempt, so a failure is logged once and not repeated at each call. Only
        // SetServerSecretBox clears it.
        k.tried = true;
        try {
            k.box = std::make_shared<const crypto::SecretBox>(
                crypto::KeyFileLocation(ConfiguredKeyFile(library::GetLibraryPaths().AppPath)));
        } catch (const std::exception& e) {
            ServerLog(std::string("stored secrets are unavailable: ") + e.what());
        }
    }
    return k.box;
}

// Clearing the flag is what makes a null box mean "load again at the next use". Callers still
// holding the earlier key keep it until they let go of their pointer.
void SetServerSecretBox(std::shared_ptr<const crypto::SecretBox> box) {
    auto& k = serverKey();
    std::lock_guard lock(k.mutex);
    k.box = std::move(box);
    k.tried = false;
}

}  // namespace velmora::core

#include "core/Criteria.h"
#include "core/References.h"
#include "core/VehicleClaim.h"

namespace velmora::core {

namespace {

// The message of a failure of the connection call, or empty. The connection keeps its last
// failure until the next one, so the message held before is put back after a success.
template <class F>
std::string failureOf(library::Tr27AdoConnection& conn, F&& call) {
    // A closed connection is reported without running the call and without touching the
    // connection's own message.
    if (!conn.Connected()) return "Connection is closed";
    // The message is emptied first, so any text found after the call must come from that call. If
    // "A" was held, a success puts "A" back and returns empty; a failure "B" returns "B" and
    // leaves it on the connection.
    std::string before = std::exchange(conn.ErrorMessage, {});
    call();
    if (!conn.ErrorMessage.empty()) return conn.ErrorMessage;
    conn.ErrorMessage = std::move(before);
    return {};
}

}  // namespace

// The texts are parsed into locals, so a throw leaves the earlier user, rights and flag as they
// were. The id is renewed last, once the session counts as logged in.
void TUniMainModule::LoginUser(const std::string& userText, const std::string& rightsText) {
    TzSecUserInfo user;
    ScreenRights rights;
    TextToUserInfo(userText, rightsText, user, rights);
    UserInfo = std::move(user);
    Rights = std::move(rights);
    LoggedIn = true;
    session_.RenewId();
}

// Being a template defined in this source file, it can be used only where this definition is
// visible, here by OpenQuerySet and OpenRecordSet. The properties are set before Open, which has
// to find them in place.
template <class T>
std::unique_ptr<T> TUniMainModule::openDataSet(const char* routine, const std::string& name,
                                               bool readOnly, const std::string& sql,
                                               const db::Params& params) {
    auto ds = std::make_unique<T>(&Conn);
    ds->Name = name;
    ds->CommandText = sql;
    ds->Parameters = params;
    ds->ReadOnly = readOnly;
    ds->Formats = library::FormatSettings::ForLanguage(RTL);
    try {
        ds->Open();
        return ds;
    } catch (const SilentAbort&) {
        // This handler stands before the general one so that a deliberate abort goes on to the
        // caller and is not logged as a failed query.
        throw;
    } catch (const std::exception& e) {
        // The SQL is added as written, with its "?" marks; the values in params are not appended.
        LastErrorText = e.what() + std::string("\r\n") + sql;
        WriteAppLog(std::string(routine) + "(" + name + "):" + LastErrorText);
        return nullptr;
    }
}

std::unique_ptr<library::Tr58AdoQuery> TUniMainModule::OpenQuerySet(const std::string& name,
                                                                    bool readOnly,
                                                                    const std::string& sql,
                                                                    const db::Params& params) {
    return openDataSet<library::Tr58AdoQuery>("OpenQuerySet", name, readOnly, sql, params);
}

std::unique_ptr<library::DataSet> TUniMainModule::OpenRecordSet(const std::string& name,
                                                                bool readOnly,
                                                                const std::string& sql,
                                                                const db::Params& params) {
    return openDataSet<library::DataSet>("OpenRecordSet", name, readOnly, sql, params);
}

// Zero stands for no row, a null column and a failure alike. LastErrorText is not cleared on
// success, so old text there does not show that this call failed.
db::Value TUniMainModule::DLookup_1(const std::string& table, const std::string& fieldExpr,
                                    const std::string& criteria, const db::Params& params) {
    db::Value value;
    auto error = failureOf(Conn, [&] { value = Conn.DLookup(table, fieldExpr, criteria, params); });
    if (error.empty()) return value.isNull() ? db::Value(0) : value;
    // The log line names the query the look-up runs in.
    LastErrorText =
        error + "\r\n" + library::Tr27AdoConnection::SelectSql(table, fieldExpr, criteria);
    WriteAppLog("OpenQuerySet(DLookup_1):" + LastErrorText);
    return 0;
}

// The field name becomes part of the SQL text and cannot be a "?" parameter, so it must come from
// code. Over no rows the maximum is null, which DLookup_1 turns into 0.
db::Value TUniMainModule::DMax(const std::string& table, const std::string& field,
                               const std::string& criteria, const db::Params& params) {
    return DLookup_1(table, "Max (" + field + ") As The_Max_Value", criteria, params);
}

// A failed look-up already comes back as 0; the catch covers a value that cannot be read as an
// integer. As 0 may mean a failure, a check before a delete belongs with isReferenced, which
// throws.
std::int32_t TUniMainModule::DCount(const std::string& table, const std::string& criteria,
                                    const db::Params& params) {
    try {
        return static_cast<std::int32_t>(
            DLookup_1(table, "Count (*) As The_Total_Count", criteria, params).asInt());
    } catch (const std::exception&) {
        return 0;
    }
}

db::Money TUniMainModule::DSum(const std::string& table, const std::string& field,
                               const std::string& criteria, const db::Params& params) {
    db::Value sum = Conn.DSum(table, field, criteria, params);
    // Copied whatever the outcome, so it may be the text of an earlier failure that the connection
    // still holds.
    LastErrorText = Conn.ErrorMessage;
    try {
        return sum.asMoney();
    } catch (const std::exception&) {
        return {};
    }
}

db::Value TUniMainModule::GetNextID(const std::string& table, const std::string& field,
                                    const std::string& criteria, const db::Params& params) {
    db::Value next;
    auto error =
        failureOf(Conn, [&] { next = Conn.GetNextID(table, field, criteria, params, true); });
    if (error.empty()) return next;
    LastErrorText = error;
    // An unsupported key type is kept in LastErrorText but not logged; other failures are logged
    // with the table's name. Both return 0, which a caller must not use as a new key.
    if (error != library::Tr27AdoConnection::kUnsupportedKeyType) {
        WriteAppLog("GetNextID:" + error + ":" + table);
    }
    return 0;
}

void TUniMainModule::DLookup(const std::string& table, const std::string& field,
                             const std::string& criteria, db::Value& value,
                             const db::Params& params) {
    if (!Conn.Connected()) return;
    // Set before the look-up, so a failure that aborts leaves 0 in the caller's variable and not
    // its old value. A null result leaves the same 0.
    value = 0;
    db::Value found;
    auto error = failureOf(Conn, [&] { found = Conn.DLookup(table, field, criteria, params); });
    if (!error.empty()) ShowMessageAbort(error);
    if (!found.isNull()) value = found;
}

bool TUniMainModule::ExecScript(const std::string& script, const db::Params& params) {
    // A closed connection returns false without setting LastErrorText, so the text may then belong
    // to an earlier failure.
    if (!Conn.Connected()) return false;
    if (Conn.Exec(script, params)) return true;
    LastErrorText = Conn.ErrorMessage;
    return false;
}

// The shared routines run on the open transaction scope's connection, else on one borrowed
// for the call; a closed connection throws as a failed one does.

bool TUniMainModule::isReferenced(std::string_view table, const db::Params& key) {
    return Conn.WithConnection([&](db::Connection& c) { return IsReferenced(c, table, key); });
}

// The key values are positional: the maker first, then the model.
bool TUniMainModule::IsVehicleModelUsed(std::int32_t maker, std::int32_t model) {
    return isReferenced("Vehicle_models", {maker, model});
}

bool TUniMainModule::IsSponsorUsed(std::int32_t sponsor) {
    return isReferenced("Sponsors", {sponsor});
}

bool TUniMainModule::IsOwnerUsed(std::int32_t owner) {
    return isReferenced("Owners", {owner});
}

bool TUniMainModule::IsVehicleUsed(const std::string& plate) {
    return isReferenced("Vehicles", {plate});
}

// The branch is the record being asked about, so it is passed as given and not replaced through
// branchOr.
bool TUniMainModule::IsBranchUsed(std::int32_t branch) {
    return isReferenced("Branches", {branch});
}

bool TUniMainModule::ContractHasVouchers(std::int32_t branch, std::int64_t contract) {
    return Conn.WithConnection([&](db::Connection& c) {
        return core::ContractHasVouchers(c, branchOr(branch), contract);
    });
}

bool TUniMainModule::IsCustomerUsed(std::int32_t branch, std::int64_t customer) {
    return isReferenced("Customers", {branchOr(branch), customer});
}

bool TUniMainModule::IsDriverUsed(std::int32_t branch, std::int32_t driver) {
    return isReferenced("Drivers", {branchOr(branch), driver});
}

std::string TUniMainModule::GetBranchCriteria(const std::string& table, std::int32_t branch) const {
    return BranchCriteria(table, branch, BranchID);
}

void TUniMainModule::SetVehicleStatus(const std::string& plate, std::int32_t status) {
    Conn.WithConnection([&](db::Connection& c) { core::SetVehicleStatus(c, plate, status); });
}

// ---- balances ----

db::Money TUniMainModule::CustomerBalance(std::int32_t branch, std::int64_t customer) {
    return Conn.WithCheckedConnection(
        [&](db::Connection& c) { return core::CustomerBalance(c, branchOr(branch), customer); });
}

// Here the contract comes before the branch, the reverse of CustomerBalance. Both are integers, so
// a swapped pair may compile without an error.
db::Money TUniMainModule::ContractBalance(std::int64_t contract, std::int32_t branch) {
    return Conn.WithCheckedConnection(
        [&](db::Connection& c) { return core::ContractBalance(c, branchOr(branch), contract); });
}

std::string TUniMainModule::CustomerBalanceText(std::int32_t branch, bool english,
                                                std::int64_t customer) {
    return core::CustomerBalanceText(CustomerBalance(branch, customer), english);
}

std::string TUniMainModule::ContractBalanceText(std::int64_t contract, std::int32_t branch,
                                                bool english) {
    return core::ContractBalanceText(ContractBalance(contract, branch), english);
}

std::optional<ContractTotals> TUniMainModule::UpdateContractTotals(std::int32_t branch,
                                                                   std::int64_t contract) {
    return Conn.WithCheckedConnection([&](db::Connection& c) {
        return core::UpdateContractTotals(c, branchOr(branch), contract);
    });
}

std::optional<CustomerTotals> TUniMainModule::UpdateCustomerTotals(std::int32_t branch,
                                                                   std::int64_t customer) {
    return Conn.WithCheckedConnection([&](db::Connection& c) {
        return core::UpdateCustomerTotals(c, branchOr(branch), customer);
    });
}

// Only database errors are caught. The names are assigned once a vehicle has been found, so no
// match and a failure both return them empty.
VehicleNames TUniMainModule::GetVehicleNames(const std::string& plate) {
    VehicleNames names;
    try {
        Conn.WithCheckedConnection([&](db::Connection& c) {
            if (auto found = core::GetVehicleNames(c, plate)) names = std::move(*found);
        });
    } catch (const db::DbError& e) {
        LastErrorText = e.what();
        WriteAppLog("GetVehicleNames:" + LastErrorText);
    }
    return names;
}

// The record is filled in place, so a failure part of the way through returns the fields set until
// then.
ContractInfo TUniMainModule::GetContractInfo(std::int32_t branch, std::int64_t contract,
                                             bool english) {
    ContractInfo info;
    try {
        Conn.WithCheckedConnection([&](db::Connection& c) {
            core::GetContractInfo(c, branchOr(branch), contract, english, info);
        });
    } catch (const db::DbError& e) {
        LastErrorText = e.what();
        WriteAppLog("GetContractInfo:" + LastErrorText);
    }
    return info;
}

RateSet TUniMainModule::GetVehicleRates(const std::string& plate) {
    return Conn.WithCheckedConnection(
        [&](db::Connection& c) { return core::GetVehicleRates(c, plate); });
}

DateTimeNow TUniMainModule::GetCurrentDateTime() const {
    return core::GetCurrentDateTime();
}

// An empty user means vouchers of any user; the callers below differ only in the pay mode, the
// date span and whether they pass a user.
db::Money TUniMainModule::voucherBalance(PayMode mode, std::int32_t branch, std::int32_t date,
                                         DateSpan span, std::optional<std::int32_t> user) {
    return Conn.WithCheckedConnection([&](db::Connection& c) {
        return VoucherBalance(c, mode, branchOr(branch), date, span, user);
    });
}

DayTotals TUniMainModule::voucherDay(PayMode mode, std::int32_t branch, std::int32_t date,
                                     std::optional<std::int32_t> user) {
    return Conn.WithCheckedConnection(
        [&](db::Connection& c) { return VoucherDayTotals(c, mode, branchOr(branch), date, user); });
}

// A user of 0 or less drops the user filter: CashBalance(0, 0, d, false) asks the same as
// CashBalanceBefore(0, d), for the session's branch. With inclusive set and a positive user it is
// the cash counterpart of ChequeBalanceThroughUser.
db::Money TUniMainModule::CashBalance(std::int32_t branch, std::int32_t user, std::int32_t date,
                                      bool inclusive) {
    return voucherBalance(PayMode::Cash, branch, date,
                          inclusive ? DateSpan::Through : DateSpan::Before,
                          user > 0 ? std::optional(user) : std::nullopt);
}

db::Money TUniMainModule::CashBalanceBefore(std::int32_t branch, std::int32_t date) {
    return voucherBalance(PayMode::Cash, branch, date, DateSpan::Before, {});
}
// The user is passed on as it is, so 0 filters for user 0 and does not mean every user, as it does
// in CashBalance. The other methods ending in User do the same.
db::Money TUniMainModule::CashBalanceBeforeUser(std::int32_t branch, std::int32_t user,
                                                std::int32_t date) {
    return voucherBalance(PayMode::Cash, branch, date, DateSpan::Before, user);
}
DayTotals TUniMainModule::CashBalanceOn(std::int32_t branch, std::int32_t date) {
    return voucherDay(PayMode::Cash, branch, date, {});
}
DayTotals TUniMainModule::CashBalanceOnUser(std::int32_t branch, std::int32_t user,
                                            std::int32_t date) {
    return voucherDay(PayMode::Cash, branch, date, user);
}

db::Money TUniMainModule::ChequeBalanceBefore(std::int32_t branch, std::int32_t date) {
    return voucherBalance(PayMode::Cheque, branch, date, DateSpan::Before, {});
}
db::Money TUniMainModule::ChequeBalanceBeforeUser(std::int32_t branch, std::int32_t user,
                                                  std::int32_t date) {
    return voucherBalance(PayMode::Cheque, branch, date, DateSpan::Before, user);
}
db::Money TUniMainModule::ChequeBalanceThroughUser(std::int32_t branch, std::int32_t user,
                                                   std::int32_t date) {
    return voucherBalance(PayMode::Cheque, branch, date, DateSpan::Through, user);
}
DayTotals TUniMainModule::ChequeBalanceOn(std::int32_t branch, std::int32_t date) {
    return voucherDay(PayMode::Cheque, branch, date, {});
}
DayTotals TUniMainModule::ChequeBalanceOnUser(std::int32_t branch, std::int32_t user,
                                              std::int32_t date) {
    return voucherDay(PayMode::Cheque, branch, date, user);
}

db::Money TUniMainModule::CardBalanceBefore(std::int32_t branch, std::int32_t date) {
    return voucherBalance(PayMode::Card, branch, date, DateSpan::Before, {});
}
db::Money TUniMainModule::CardBalanceBeforeUser(std::int32_t branch, std::int32_t user,
                                                std::int32_t date) {
    return voucherBalance(PayMode::Card, branch, date, DateSpan::Before, user);
}
db::Money TUniMainModule::CardBalanceThroughUser(std::int32_t branch, std::int32_t user,
                                                 std::int32_t date) {
    return voucherBalance(PayMode::Card, branch, date, DateSpan::Through, user);
}
DayTotals TUniMainModule::CardBalanceOn(std::int32_t branch, std::int32_t date) {
    return voucherDay(PayMode::Card, branch, date, {});
}
DayTotals TUniMainModule::CardBalanceOnUser(std::int32_t branch, std::int32_t user,
                                            std::int32_t date) {
    return voucherDay(PayMode::Card, branch, date, user);
}

}  // namespace velmora::core
