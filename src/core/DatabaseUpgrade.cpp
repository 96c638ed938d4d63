/*
 * Compares the version text stored in Settings with the schema version built into the program and
 * runs the steps that close the gap. UpgradeDatabase is the session's entry: it looks at the
 * database without a lock, shows the progress form and turns failures into messages. UpgradeSchema
 * does the work in one write transaction: it takes the lock, reads the version again, runs the
 * list from StepsFor, rehashes old passwords and records the version last. Steps take their
 * definitions from the schema model and look for their object first, so a partly upgraded database
 * can pass through them again.
 */
#include "core/DatabaseUpgrade.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/MainModule.h"
#include "core/schema/DbSchema.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/text/utf8.h"

namespace velmora::core {

namespace {

using text::EqualsIgnoreAsciiCase;

// Setting_id of the version row. Together with Dept_ID 0 and User_ID 0 it picks out the row, so
// ReadVersion and RecordVersion must keep to the same three values.
constexpr int kVersionSetting = 1;

// The defaulted comparison goes through a, b and c in that order as numbers, so 4.0.9 is below
// 4.0.10; compared as text the two would fall the other way round.
struct Version {
    int a = 0, b = 0, c = 0;
    auto operator<=>(const Version&) const = default;
};

// Three whole numbers joined by "."; anything else is no version.
std::optional<Version> ParseVersion(const std::string& textValue) {
    std::array<int, 3> parts{};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = i < 2 ? textValue.find('.', pos) : textValue.size();
        // An empty part is refused, and nine digits are the limit so that n below cannot overflow
        // an int: the largest value is 999999999.
        if (end == std::string::npos || end == pos || end - pos > 9) return std::nullopt;
        int n = 0;
        for (std::size_t k = pos; k < end; ++k) {
            char ch = textValue[k];
            if (ch < '0' || ch > '9') return std::nullopt;
            n = n * 10 + (ch - '0');
        }
        parts[static_cast<std::size_t>(i)] = n;
        pos = end + 1;
    }
    return Version{parts[0], parts[1], parts[2]};
}

// Parsed once and kept. The optional is dereferenced without a test, so kSchemaVersion must stay
// three whole numbers joined by ".".
const Version& CurrentVersion() {
    static const Version v = *ParseVersion(schema::kSchemaVersion);
    return v;
}

// The stored version text; none when there is no row (or a blank one).
std::optional<std::string> ReadVersion(db::Connection& conn) {
    auto r = conn.query(
        "SELECT Setting_value FROM Settings WHERE Setting_id = ? AND Dept_ID = 0 AND User_ID = 0",
        {kVersionSetting});
    // A null or blank value counts as no version at all, which UpgradeSchema answers by recording
    // the current one without running steps, not by reporting a bad version.
    if (r.empty() || r.scalar().isNull() || r.scalar().asText().empty()) return std::nullopt;
    return r.scalar().asText();
}

// Tries the update first and inserts when no row was changed. A row with a blank value, which
// ReadVersion reports as missing, is thus filled in and not doubled.
void RecordVersion(db::Connection& conn) {
    auto changed = conn.execute(
        "UPDATE Settings SET Setting_name = ?, Setting_value = ? "
        "WHERE Setting_id = ? AND Dept_ID = 0 AND User_ID = 0",
        {"Version", schema::kSchemaVersion, kVersionSetting});
    if (changed == 0) {
        conn.execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (?, ?, ?, 0, 0)",
            {kVersionSetting, "Version", schema::kSchemaVersion});
    }
}

// Compares without regard to case because PostgreSQL folds unquoted names to lower case, while the
// model writes them in mixed case.
bool HasColumn(db::Connection& conn, std::string_view table, std::string_view column) {
    auto cols = conn.tableColumns(table);
    return std::any_of(cols.begin(), cols.end(),
                       [&](const db::Column& c) { return EqualsIgnoreAsciiCase(c.name, column); });
}

// A table missing from the model is a mistake in the step list, not in the database, hence a
// logic_error. UpgradeSchema adds the step's name to a DbError, so this message has to name the
// table itself.
const schema::TableDef& ModelTable(std::string_view name) {
    const auto* t = schema::FindTable(name);
    if (!t) throw std::logic_error("the schema model has no table " + std::string(name));
    return *t;
}

// One upgrade step: a name for the report and what it does when its object is missing.
struct Step {
    std::string name;
    std::function<bool(db::Connection&)> run;  // false: it existed already
};

// The lambda holds copies of both names, as it runs long after this call has returned. The
// column's definition comes from the model in the form the connected engine needs.
Step AddColumn(std::string table, std::string column) {
    return {table + "." + column, [table, column](db::Connection& conn) {
                if (HasColumn(conn, table, column)) return false;
                const auto& t = ModelTable(table);
                auto c = std::find_if(t.columns.begin(), t.columns.end(), [&](const auto& col) {
                    return EqualsIgnoreAsciiCase(col.name, column);
                });
                if (c == t.columns.end()) {
                    throw std::logic_error("the schema model has no column " + column);
                }
                conn.execute("ALTER TABLE " + t.name + " ADD COLUMN " +
                             schema::ColumnSql(*c, conn.engine()));
                return true;
            }};
}

// Creates the table as the model has it today, not as it was in the version that introduced it.
Step CreateTable(std::string table) {
    return {table, [table](db::Connection& conn) {
                if (db::HasTable(conn, table)) return false;
                for (const auto& s :
                     schema::TableCreationStatements(ModelTable(table), conn.engine())) {
                    conn.execute(s);
                }
                return true;
            }};
}

// Looks for the Item_id and nothing else: a row that already uses the number is kept, whatever its
// other fields hold. The step is reported as, for example, "LStatus(5)".
Step AddSeedRow(std::string table, int itemId) {
    return {table + "(" + std::to_string(itemId) + ")", [table, itemId](db::Connection& conn) {
                const auto& t = ModelTable(table);
                if (!conn.query("SELECT Item_id FROM " + t.name + " WHERE Item_id = ?", {itemId})
                         .empty()) {
                    return false;
                }
                auto row = std::find_if(t.seed.begin(), t.seed.end(),
                                        [&](const auto& r) { return r.Item_id == itemId; });
                if (row == t.seed.end()) throw std::logic_error("no such seed row");
                conn.execute(schema::SeedRowStatement(t, *row));
                return true;
            }};
}

// An index of the model. A unique one is not created over rows that already break it:
// the database keeps working, and those rows are left for someone to look at.
Step CreateIndex(std::string table, std::string index) {
    return {index, [table, index](db::Connection& conn) {
                const auto& t = ModelTable(table);
                auto ix = std::find_if(t.indexes.begin(), t.indexes.end(), [&](const auto& i) {
                    return EqualsIgnoreAsciiCase(i.name, index);
                });
                if (ix == t.indexes.end())
                    throw std::logic_error("the schema model has no index " + index);
                // PostgreSQL stores the unquoted index name in lower case and SQLite as it was
                // written. Lowering the wanted name here, and the stored one in the SQLite query,
                // makes both lookups match.
                const std::string lower = text::ToLowerAscii(index);
                const bool exists =
                    conn.engine() == db::Engine::File
                        ? !conn.query(
                                   "SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                   "lower(name) = ?",
                                   {lower})
                               .empty()
                        : !conn.query(
                                   "SELECT 1 FROM pg_indexes WHERE schemaname = "
                                   "current_schema() AND indexname = ?",
                                   {lower})
                               .empty();
                if (exists) return false;
                // The column list joined by ", ", used twice: for the duplicate search and in the
                // CREATE INDEX statement.
                const std::string columns = [&] {
                    std::string out;
                    for (const auto& c : ix->columns) out += (out.empty() ? "" : ", ") + c;
                    return out;
                }();
                // A partial index covers just the rows of its condition, so the duplicate search
                // is limited by the same WHERE; rows outside it cannot stand in the index's way.
                const std::string rows = ix->where.empty() ? std::string() : " WHERE " + ix->where;
                if (ix->unique && !conn.query("SELECT 1 FROM " + t.name + rows + " GROUP BY " +
                                              columns + " HAVING COUNT(*) > 1")
                                       .empty()) {
                    // Returning false, not throwing, lets the remaining steps run and the version
                    // be recorded; the index is then absent from stepsRun.
                    return false;
                }
                conn.execute(std::string("CREATE ") + (ix->unique ? "UNIQUE " : "") + "INDEX " +
                             ix->name + " ON " + t.name + " (" + columns + ")" + rows);
                return true;
            }};
}

// Runs without looking for existing routines. False here means that the engine has no routine
// statements, so that "routines" is not reported for it.
Step Routines() {
    return {"routines", [](db::Connection& conn) {
                auto statements = schema::RoutineStatements(conn.engine());
                for (const auto& s : statements) conn.execute(s);
                return !statements.empty();
            }};
}

// The steps a database at version v needs, in order.
std::vector<Step> StepsFor(const Version& v) {
    // Every upgrade writes the routines anew: a database of 4.0.10 needs nothing else (the
    // text search functions came with 4.0.11).
    std::vector<Step> steps{Routines()};
    // The thresholds below belong to the 4 series; a database with another first number gets the
    // routines alone.
    if (v.a != 4) return steps;
    // Each threshold is the last c that still needs its steps, and the blocks add up. A database
    // at 4.0.3 skips this block and takes the next three: the routines, six steps, Key_Marks and
    // the index, nine in all.
    if (v.c <= 2) {
        steps.push_back(AddColumn("Vehicles", "Is_VInsurForm"));
        steps.push_back(AddColumn("Vehicles", "Is_VForm"));
        steps.push_back(AddColumn("Contracts", "Photo_3"));
        steps.push_back(AddColumn("Contracts", "ToBranch_id"));
        steps.push_back(AddColumn("Customers", "Company_id"));
        steps.push_back(CreateTable("Company"));
    }
    if (v.c <= 4) {
        steps.push_back(AddSeedRow("LStatus", 5));
        steps.push_back(CreateTable("Car_Movements_List"));
        steps.push_back(CreateTable("Cust_ledger"));
        steps.push_back(CreateTable("Cash_ledger"));
        steps.push_back(AddSeedRow("LVType", 9));
        steps.push_back(AddSeedRow("LVType", 10));
    }
    if (v.c <= 9) steps.push_back(CreateTable("Key_Marks"));
    // 4.0.10 and 4.0.11 pass this test and none of those above, so they get the routines and this
    // index.
    if (v.c <= 11) steps.push_back(CreateIndex("Vouchers", "Vouchers_Key_5"));
    return steps;
}

// Stored passwords written before hashing: the letter encoding of the plain text.
bool IsLegacyPassword(const db::Value& stored) {
    if (stored.isNull()) return false;
    std::string s = stored.asText();
    // An empty password is not converted; anything else that is not in the hash format is taken
    // for the letter encoding.
    return !s.empty() && !crypto::IsPasswordHash(s);
}

// Decodes each old password and stores the hash of its plain text, so users keep the passwords
// they know. Values already hashed are skipped: hashing them again would lock their users out.
// Runs inside UpgradeSchema's transaction, so a failure brings the old values back.
int RehashLegacyPasswords(db::Connection& conn) {
    auto users = conn.query("SELECT User_id, User_pass FROM secUsers");
    int done = 0;
    for (std::size_t i = 0; i < users.size(); ++i) {
        const auto& stored = users.at(i, "User_pass");
        if (!IsLegacyPassword(stored)) continue;
        std::string plain = library::DecodeLetters(stored.asText());
        conn.execute("UPDATE secUsers SET User_pass = ? WHERE User_id = ?",
                     {crypto::HashPassword(plain), users.at(i, "User_id")});
        ++done;
    }
    return done;
}

bool HasLegacyPasswords(db::Connection& conn) {
    auto users = conn.query("SELECT User_pass FROM secUsers");
    return std::any_of(users.rows.begin(), users.rows.end(),
                       [](const auto& row) { return IsLegacyPassword(row[0]); });
}

// A missing version is due, since it has to be recorded. Text that is no version is not due, and
// neither is a version equal to or later than the program's.
bool VersionDue(const std::optional<std::string>& stored) {
    if (!stored) return true;
    auto v = ParseVersion(*stored);
    return v && *v < CurrentVersion();
}

}  // namespace

// ---- the progress form ----

void TDBUpgrade::ProgressBar::Reset(int max) {
    // The maximum is set first because SetPosition writes both numbers into the caption: Reset(10)
    // shows "0 / 10".
    max_ = max;
    SetPosition(0);
}

void TDBUpgrade::ProgressBar::SetPosition(int position) {
    position_ = position;
    SetCaption(std::to_string(position_) + " / " + std::to_string(max_));
}

TDBUpgrade::TDBUpgrade(bool rightToLeft) : ui::Form("DBUpgrade"), Prog(Add<ProgressBar>("Prog")) {
    SetSize("sm");
    SetCaption(rightToLeft ? "تحديث قاعدة البيانات" : "Database upgrade");
}

// ---- the upgrade ----

bool HoldsApplicationTables(db::Connection& conn) {
    // None of the tables that the upgrade steps create is listed here, so a database too old to
    // have them is still recognised. All six must be present; further tables do not matter.
    static constexpr const char* kCore[] = {"Settings",  "secUsers", "Branches",
                                            "Contracts", "Vehicles", "Customers"};
    auto names = conn.tableNames();
    return std::all_of(std::begin(kCore), std::end(kCore), [&](const char* table) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return EqualsIgnoreAsciiCase(n, table); });
    });
}

// One letter-encoded password is enough to make a database at the current version due.
bool SchemaUpgradeDue(db::Connection& conn) {
    return VersionDue(ReadVersion(conn)) || HasLegacyPasswords(conn);
}

UpgradeReport UpgradeSchema(db::Connection& conn,
                            const std::function<void(int done, int total)>& progress) {
    UpgradeReport report;
    // Begun before the lock is taken and the version read, so that check, steps and version record
    // belong together. Leaving the function without commit, by return or exception, undoes the
    // work.
    db::Transaction tx(conn, db::TxMode::Write);
    conn.lockScope("schema-upgrade");
    // Read under the lock: a session that waited finds the work done.
    auto stored = ReadVersion(conn);
    report.fromVersion = stored.value_or("");
    std::vector<Step> steps;
    if (!stored) {
        report.outcome = UpgradeReport::Outcome::Recorded;
    } else if (auto v = ParseVersion(*stored); !v) {
        report.outcome = UpgradeReport::Outcome::BadVersion;
        return report;  // rolled back: nothing changes
    } else if (*v < CurrentVersion()) {
        report.outcome = UpgradeReport::Outcome::Upgraded;
        steps = StepsFor(*v);
    }
    // One more than the steps, for the password and version work after them. With nine steps the
    // calls run from (0, 10) to (9, 10), and (10, 10) follows once the commit has succeeded.
    const int total = static_cast<int>(steps.size()) + 1;
    if (progress) progress(0, total);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        try {
            if (steps[i].run(conn)) report.stepsRun.push_back(steps[i].name);
        } catch (const db::DbError& e) {
            // Keeps the error's kind for callers that tell kinds apart and adds the step that
            // failed.
            throw db::DbError(e.kind(), std::string(e.what()) + "\n(step " + steps[i].name + ")");
        }
        if (progress) progress(static_cast<int>(i) + 1, total);
    }
    // Also done when the outcome is Current, as passwords can be due while the version is not.
    report.passwordsRehashed = RehashLegacyPasswords(conn);
    // Current covers databases later than this program too; writing here would lower their
    // version.
    if (report.outcome != UpgradeReport::Outcome::Current) RecordVersion(conn);
    tx.commit();
    if (progress) progress(total, total);
    return report;
}

namespace {

const char* const kFailedE = "The database could not be upgraded; it is left at version @.";
const char* const kFailedA = "تعذر تحديث قاعدة البيانات؛ بقيت على الإصدار @.";
const char* const kBadVersionE =
    "The database version \"@\" is not valid; the database was not upgraded.";
const char* const kBadVersionA = "رقم إصدار قاعدة البيانات \"@\" غير صحيح؛ لم يتم تحديثها.";

// Replaces the first "@" only, so an "@" within the value stays as it is.
std::string WithValue(std::string text, const std::string& value) {
    auto p = text.find('@');
    if (p != std::string::npos) text.replace(p, 1, value);
    return text;
}

}  // namespace

// False also when the stored version is not three whole numbers. A database without the
// application's tables counts as Current and gives true, with nothing altered in it.
bool UpgradeDatabase(TUniMainModule& module) {
    auto& Conn = module.Conn;
    if (!Conn.Connected()) return false;
    std::string fromVersion;
    try {
        // Messages wait for the user: they come after the borrowed connection is back.
        auto outcome = Conn.WithConnection([&](db::Connection& conn) {
            // A database chosen by mistake is never altered.
            if (!HoldsApplicationTables(conn)) return UpgradeReport::Outcome::Current;
            auto stored = ReadVersion(conn);
            fromVersion = stored.value_or("");
            if (stored && !ParseVersion(*stored)) return UpgradeReport::Outcome::BadVersion;
            // An up-to-date database leaves here, so an ordinary connection neither shows the form
            // nor waits for the upgrade lock.
            if (!SchemaUpgradeDue(conn)) return UpgradeReport::Outcome::Current;
            auto& form = module.Session().CreateForm<TDBUpgrade>(module.RTL);
            form.Show();
            ui::FormHandle<TDBUpgrade> handle(form);
            // The form is reached through the handle and tested at each use, so the upgrade goes
            // on without it if it is gone.
            auto closeForm = [&] {
                if (auto* f = handle.get()) f->Close();
            };
            UpgradeReport report;
            try {
                report = UpgradeSchema(conn, [&](int done, int total) {
                    if (auto* f = handle.get()) {
                        // The first report, (0, total), sets the maximum; later ones find it
                        // unchanged and just move the position.
                        if (f->Prog.Max() != total) f->Prog.Reset(total);
                        f->Prog.SetPosition(done);
                    }
                });
            } catch (...) {
                // The form is closed here and the error passed on, so that the outer handler shows
                // its message after WithConnection has ended.
                closeForm();
                throw;
            }
            closeForm();
            return report.outcome;
        });
        if (outcome == UpgradeReport::Outcome::BadVersion) {
            library::ErrorBoxBi(WithValue(kBadVersionA, fromVersion),
                                WithValue(kBadVersionE, fromVersion), module.RTL);
            return false;
        }
        // The connection holds the Settings rows it read before the upgrade.
        Conn.Refresh();
        return true;
    } catch (const std::exception& e) {
        // The version is empty here when there was no version row, or when the failure came before
        // it was read.
        module.WriteAppLog("UpgradeDatabase(" + fromVersion + "): " + e.what());
        library::ErrorBoxBi(WithValue(kFailedA, fromVersion), WithValue(kFailedE, fromVersion),
                            module.RTL);
        return false;
    }
}

}  // namespace velmora::core
