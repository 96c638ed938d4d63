#pragma once

// The per-session main module: storage root, language, connection and the session's state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Balances.h"
#include "core/ConnectionSettings.h"
#include "core/DataFrTools.h"
#include "core/GeneralSettings.h"
#include "core/ScreenRights.h"
#include "library/R27_AdoDB.h"
#include "library/R58_Ado.h"
#include "platform/http/session.h"

namespace velmora::security {
class TUserSecurity;
}

namespace velmora::core {

class TUniMainModule : public http::SessionApp {
  public:
    // Runs the module's creation (UniGUIMainModuleCreate); opens no connection.
    explicit TUniMainModule(http::Session& session);
    ~TUniMainModule() override;

    // Shows the session's main form.
    void Start() override;
    bool RightToLeft() const override { return RTL; }
    bool HasUser() const override { return LoggedIn; }
    // The session's report tools are the current ones while its code runs.
    void Enter() override;
    void Leave() override;

    void LoadLanguage(const std::string& address, const std::string& part2,
                      const std::string& part3, const std::string& part4);
    void SaveLanguage(bool rightToLeft);
    // The settings-file key of the session's language.
    std::string LanguageKey() const;
    // The language a new session of that client address starts in.
    static bool StoredRightToLeft(const std::string& clientAddress);

    http::Session& Session() const { return session_; }

    bool RTL = false;
    library::Tr27AdoConnection Conn;
    // The session's connection manager, made by the first connection attempt.
    std::unique_ptr<TOrvelAdoConnection> DBConnector;
    // Whether the page presented the server's current set-up token: only then may this
    // session define the database. A wrong token is logged (never its value) and ignored.
    bool HoldsSetupToken() const;
    std::string LastErrorText;
    std::int32_t BranchID = 0;
    std::array<std::string, 4> LanguageKeyParts;
    std::string BranchNameA;
    std::string BranchNameE;
    std::string FilesPath;  // the storage root, with a trailing "/"
    std::string StartPath;  // the program folder, with a trailing "/"
    TSetupDataRec SetupData;
    SessionFormats Formats;
    // The logged-in user and the session's screen-rights list, filled by the login.
    TzSecUserInfo UserInfo;
    bool LoggedIn = false;
    ScreenRights Rights;
    // The users store on Conn, made by the login form.
    std::unique_ptr<security::TUserSecurity> UserSecurity;

    // The general settings of (user, branch) into SetupData, through Conn.
    void LoadGeneralSettings(std::int32_t user, std::int32_t branch);
    void SaveGeneralSettings(std::int32_t user, std::int32_t branch);
    // Applies SetupData's date format to the session.
    void InitFormatSettings();
    // One line to the application log in the storage root.
    void WriteAppLog(const std::string& line) const;

    // Logs the user in from the two stored account texts: UserInfo and Rights are replaced
    // and the session takes a new id. A user text whose first field is not a flag throws
    // std::invalid_argument and changes nothing.
    void LoginUser(const std::string& userText, const std::string& rightsText);

    // ---- data helpers on Conn. A failure is kept in LastErrorText and written to the
    // application log, and the neutral result returned (0, false, none); only DLookup shows
    // it and aborts. Values from users go in params, one per `?` of the criteria. ----
    // An open query or dataset, or none.
    std::unique_ptr<library::Tr58AdoQuery> OpenQuerySet(const std::string& name, bool readOnly,
                                                        const std::string& sql,
                                                        const db::Params& params = {});
    std::unique_ptr<library::DataSet> OpenRecordSet(const std::string& name, bool readOnly,
                                                    const std::string& sql,
                                                    const db::Params& params = {});
    // The first row's first column; 0 when there is none.
    db::Value DLookup_1(const std::string& table, const std::string& fieldExpr,
                        const std::string& criteria, const db::Params& params = {});
    db::Value DMax(const std::string& table, const std::string& field, const std::string& criteria,
                   const db::Params& params = {});
    std::int32_t DCount(const std::string& table, const std::string& criteria,
                        const db::Params& params = {});
    // LastErrorText is the connection's last failure after every call.
    db::Money DSum(const std::string& table, const std::string& field, const std::string& criteria,
                   const db::Params& params = {});
    db::Value GetNextID(const std::string& table, const std::string& field,
                        const std::string& criteria, const db::Params& params = {});
    // Value := the first row's value (0 when none); left as it was while Conn is closed.
    void DLookup(const std::string& table, const std::string& field, const std::string& criteria,
                 db::Value& value, const db::Params& params = {});
    // Statements separated by ";" outside quotes, each committed, up to the first failure.
    bool ExecScript(const std::string& script, const db::Params& params = {});
    const std::string& GetLastErrorText() const { return LastErrorText; }

    // ---- the document store (DocumentStore.h): one folder under the storage root. Failures
    // give an empty result, a line in the application log and LastErrorText; no message. ----
    // The store's folder, FilesPath + "files/".
    std::filesystem::path DocStoreFolder() const;
    std::string NewDocName() const;
    // The code DocCheckIn expects, a setting of the settings file. It protects nothing: every
    // caller is this process's own code reading the same setting. Kept because callers pass it.
    std::string DocAccessCode() const;
    // Stores the bytes under a new name; the name, or "".
    std::string DocCheckIn(std::int32_t userId, const std::string& accessCode,
                           std::string_view bytes);
    // Stores the bytes under the cleaned prefix + "_" + a new name (compressed in blocks when
    // asked); the name, or "".
    std::string DocStore(std::int32_t userId, const std::string& tableName,
                         const std::string& fieldName, const std::string& prefix,
                         std::string_view bytes, bool compress);
    // The stored file that fieldName of the row keyed by key holds (Vehicles: Vehicle_id;
    // Contracts: Branch_id, Contract_id), or "" when the row does not hold storedName, the
    // name is not a stored name or the file is missing. With decompress, a decompressed copy
    // in the session's cache folder.
    std::string DocCopyOutForPreview(std::int32_t userId, const std::string& tableName,
                                     const std::string& fieldName, const db::Params& key,
                                     const std::string& storedName, bool decompress);

    // ---- forwards to the shared routines on Conn (References.h, VehicleClaim.h): whether
    // a record is still referenced, over the declared map; a branch that is not positive is
    // the session's. A failed count throws db::DbError, never answers "not used". ----
    bool IsVehicleModelUsed(std::int32_t maker, std::int32_t model);
    bool IsSponsorUsed(std::int32_t sponsor);
    bool IsOwnerUsed(std::int32_t owner);
    bool IsVehicleUsed(const std::string& plate);
    bool IsBranchUsed(std::int32_t branch);
    bool ContractHasVouchers(std::int32_t branch, std::int64_t contract);
    bool IsCustomerUsed(std::int32_t branch, std::int64_t customer);
    bool IsDriverUsed(std::int32_t branch, std::int32_t driver);
    // "(Table.Branch_id = n)", n being branch when positive, else BranchID.
    std::string GetBranchCriteria(const std::string& table, std::int32_t branch) const;
    // Throws core::VehicleClaimRefused when there is no such vehicle.
    void SetVehicleStatus(const std::string& plate, std::int32_t status);

    // ---- forwards to the balances (Balances.h, whose caller's duties hold here), on the
    // open transaction scope's connection, else one borrowed for the call. A branch that is
    // not positive is the session's. A failure throws db::DbError and voids the open scope,
    // except in the two display look-ups, which keep it in LastErrorText and return what
    // they had. The English flag is the negation of RTL. ----
    db::Money CustomerBalance(std::int32_t branch, std::int64_t customer);
    db::Money ContractBalance(std::int64_t contract, std::int32_t branch);
    std::string CustomerBalanceText(std::int32_t branch, bool english, std::int64_t customer);
    std::string ContractBalanceText(std::int64_t contract, std::int32_t branch, bool english);
    // The one recompute of each kind: contract first, then its customers.
    std::optional<ContractTotals> UpdateContractTotals(std::int32_t branch, std::int64_t contract);
    std::optional<CustomerTotals> UpdateCustomerTotals(std::int32_t branch, std::int64_t customer);
    // By plate alone (the vehicle's key); empty names when none.
    VehicleNames GetVehicleNames(const std::string& plate);
    ContractInfo GetContractInfo(std::int32_t branch, std::int64_t contract, bool english);
    RateSet GetVehicleRates(const std::string& plate);
    DateTimeNow GetCurrentDateTime() const;
    // Credits minus Debits of the cash vouchers dated before the date (on or before it when
    // inclusive), of the user's only when the user is positive.
    db::Money CashBalance(std::int32_t branch, std::int32_t user, std::int32_t date,
                          bool inclusive);
    // "Before": dated before the date; "Through": on or before it; "On": that day's debits
    // and credits apart. "User": the user's vouchers only.
    db::Money CashBalanceBefore(std::int32_t branch, std::int32_t date);
    db::Money CashBalanceBeforeUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    DayTotals CashBalanceOn(std::int32_t branch, std::int32_t date);
    DayTotals CashBalanceOnUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    db::Money ChequeBalanceBefore(std::int32_t branch, std::int32_t date);
    db::Money ChequeBalanceBeforeUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    db::Money ChequeBalanceThroughUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    DayTotals ChequeBalanceOn(std::int32_t branch, std::int32_t date);
    DayTotals ChequeBalanceOnUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    db::Money CardBalanceBefore(std::int32_t branch, std::int32_t date);
    db::Money CardBalanceBeforeUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    db::Money CardBalanceThroughUser(std::int32_t branch, std::int32_t user, std::int32_t date);
    DayTotals CardBalanceOn(std::int32_t branch, std::int32_t date);
    DayTotals CardBalanceOnUser(std::int32_t branch, std::int32_t user, std::int32_t date);

  private:
    // IsReferenced on Conn's scope connection, or on one borrowed for the call.
    bool isReferenced(std::string_view table, const db::Params& key);
    // The branch given when positive, else the session's.
    std::int32_t branchOr(std::int32_t branch) const { return branch > 0 ? branch : BranchID; }
    db::Money voucherBalance(PayMode mode, std::int32_t branch, std::int32_t date, DateSpan span,
                             std::optional<std::int32_t> user);
    DayTotals voucherDay(PayMode mode, std::int32_t branch, std::int32_t date,
                         std::optional<std::int32_t> user);

    // What report output needs of this session.
    class Reports : public ReportHost {
      public:
        explicit Reports(TUniMainModule& m) : m_(m) {}
        bool Arabic() const override { return m_.RTL; }
        std::filesystem::path FilesPath() const override { return m_.FilesPath; }
        FirmInfo Firm() const override;
        std::filesystem::path CacheFolder() const override;
        void ShowReport(const ReportView& view) override;

      private:
        TUniMainModule& m_;
    };
    Reports reports_{*this};

  public:
    TDataFrTools DataFrTools{reports_};

    // Shows the main form of a session; the server installs TMainForm's, tests their own.
    using MainFormOpener = std::function<void(TUniMainModule&)>;
    static void SetMainFormOpener(MainFormOpener opener);

  private:
    void UniGUIMainModuleCreate();
    // A dataset opened on Conn, or none with the failure logged under routine(name).
    template <class T>
    std::unique_ptr<T> openDataSet(const char* routine, const std::string& name, bool readOnly,
                                   const std::string& sql, const db::Params& params);

    http::Session& session_;  // owns this module
    TDataFrTools* previousTools_ = nullptr;
};

// The main module of the session whose code is running.
TUniMainModule& UniMainModule();
// Whether the running session has a logged-in user; screens and dialogs close at once without.
bool SessionHasUser();
// The right of the running session's user on a screen; nothing while nobody is logged in.
bool HasPermission(const std::string& screenKey, const std::string& operation);
// The key that seals stored secrets: the one the server start loaded, else the key file's,
// loaded (or created) on first use. Null when it cannot be had; why goes to the server log,
// never to a browser, and the settings that need no key still load.
std::shared_ptr<const crypto::SecretBox> ServerSecretBox();
// Installs the key the server start loaded; null forgets it (the next use loads again).
void SetServerSecretBox(std::shared_ptr<const crypto::SecretBox> box);

// Ends the running session after its event and starts a fresh one in the same page.
void RestartSession();

// The storage root named by value (the "current" key of "DatabasePath.ini") against the
// start folder base (ending in "/"), with a trailing "/".
std::string ResolveStoragePath(const std::string& value, const std::string& base);

}  // namespace velmora::core
