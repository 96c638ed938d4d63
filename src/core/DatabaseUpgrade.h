#pragma once

// Brings a database written by an earlier version of the system to the current schema
// version, once, whichever session or process connects first.

#include <functional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/ui/form.h"

namespace velmora::core {

class TUniMainModule;

// The progress form the session shows while an upgrade runs.
class TDBUpgrade : public ui::Form {
  public:
    explicit TDBUpgrade(bool rightToLeft);

    // The steps done of all, as the browser shows it.
    class ProgressBar : public ui::Label {
      public:
        explicit ProgressBar(std::string name) : ui::Label(std::move(name)) {}
        void Reset(int max);
        void SetPosition(int position);
        int Position() const { return position_; }
        int Max() const { return max_; }

      private:
        int position_ = 0;
        int max_ = 0;
    };
    ProgressBar& Prog;
};

struct UpgradeReport {
    enum class Outcome {
        Current,     // at the current version (or a later one): no step ran
        Upgraded,    // the steps ran and the current version was recorded
        Recorded,    // there was no version row: the current one was stored, no step ran
        BadVersion,  // the version is not three whole numbers: nothing changed
    };
    Outcome outcome = Outcome::Current;
    std::string fromVersion;
    // The steps this call ran, in order; a step whose object existed already is not listed.
    std::vector<std::string> stepsRun;
    int passwordsRehashed = 0;
};

// Whether UpgradeSchema would change anything (a read; no lock is taken).
bool SchemaUpgradeDue(db::Connection& conn);

// Brings the database to the current version in one write transaction that excludes every
// other upgrade, and replaces stored letter-encoded user passwords by their hashes. Must not
// be called inside a transaction. On a failure everything is rolled back and the db::DbError
// rethrown. progress(done, total) is told before and after each step.
UpgradeReport UpgradeSchema(db::Connection& conn,
                            const std::function<void(int done, int total)>& progress = {});

// Upgrades the session's database (Conn) with the progress form shown while the steps run.
// False when the database is not connected or a step failed (told to the user and logged);
// the version is then left as it was.
bool UpgradeDatabase(TUniMainModule& module);

// Whether the database holds this system's tables: a database chosen by mistake is neither
// accepted as the application's nor altered by the upgrade.
bool HoldsApplicationTables(db::Connection& conn);

}  // namespace velmora::core
