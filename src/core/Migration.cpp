/*
 * Copies an old database, read through mdb::TableSource, into a newly created one on a server or
 * in a file. migrate works on a temporary copy of the old file and passes CopyOldDatabase along as
 * the step that fills the new database. That step uses one write transaction: it empties and
 * refills each known table that both sides have, then puts the users in order and stamps the
 * settings, so a failure undoes all of it. A value that does not fit its new column is left out
 * and logged, while a missing required value or a refused row ends the migration.
 */
#include "core/Migration.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "core/ConnectionSettings.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "platform/crypto/Secrets.h"
#include "platform/db/money.h"
#include "platform/text/utf8.h"
#include "security/UserSecurity.h"

namespace velmora::core {

namespace {

// Every group right: what an administrator holds.
constexpr std::int64_t kAllFeatures = 4095;
// Lines about left-out values per table; the rest are only counted.
constexpr int kSkipLinesPerTable = 20;

bool sameName(const std::string& a, const std::string& b) {
    return text::EqualsIgnoreAsciiCase(a, b);
}

// Tries the whole text as an integer first, then as a floating number. Empty text, "12.5" and "12
// pcs" give no value. Callers trim first, because from_chars does not skip leading spaces.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) return v;
    // A floating column that holds whole numbers ("12.0", "1e3").
    double d = 0;
    auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // A double holds every whole number exactly up to 2^53, about 9.007e15. The bound stays below
    // that, so the cast loses nothing and cannot overflow.
    if (dec != std::errc() || dend != text.data() + text.size() || !std::isfinite(d) ||
        d != std::floor(d) || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// Without a line break find gives npos, and substr then returns the whole text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

void say(const MigrationLog& log, const std::string& line) {
    if (log) log(line);
}

// One old table held in memory. Columns are found without regard to ASCII case, and value gives
// nullopt alike for an absent column, a row shorter than the header and a NULL field.
struct OldRows {
    std::vector<std::string> columns;
    std::vector<mdb::Row> rows;
    int index(const std::string& name) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (sameName(columns[i], name)) return static_cast<int>(i);
        return -1;
    }
    std::optional<std::string> value(const mdb::Row& row, const std::string& name) const {
        int i = index(name);
        if (i < 0 || static_cast<std::size_t>(i) >= row.size()) return std::nullopt;
        return row[static_cast<std::size_t>(i)];
    }
};

// Small tables only: the users.
std::optional<OldRows> readAll(mdb::TableSource& old, const std::string& table) {
    // nullopt means the table was not found, while a table without rows gives an OldRows with no
    // rows. FixMigratedDB tells the two old user layouts apart by this difference.
    OldRows out;
    bool found = old.ReadTable(
        table, [&](const std::vector<std::string>& c) { out.columns = c; },
        [&](const mdb::Row& r) { out.rows.push_back(r); });
    if (!found) return std::nullopt;
    return out;
}

// The table copy: one prepared INSERT per set of columns a row fills.
class TableCopy {
  public:
    TableCopy(const schema::TableDef& def, db::Connection& target, const MigrationLog& log)
        : def_(def), target_(target), log_(log) {}

    // Must run before the first Row, which reads fields only as far as map_ reaches and would
    // otherwise ignore them all. Old columns without a counterpart stay at -1 and are dropped.
    void Header(const std::vector<std::string>& oldColumns) {
        map_.assign(oldColumns.size(), -1);
        for (std::size_t i = 0; i < oldColumns.size(); ++i) {
            for (std::size_t c = 0; c < def_.columns.size(); ++c) {
                if (sameName(oldColumns[i], def_.columns[c].name)) map_[i] = static_cast<int>(c);
            }
        }
    }

    // Fits the fields to their new columns, checks the required ones and inserts just the columns
    // that have something to store. The others are not named in the INSERT, so the database
    // applies their defaults.
    void Row(const mdb::Row& row) {
        ++rowNumber_;
        // Two kinds of absence are kept apart: nullopt means that no old column supplied the value
        // or that it was left out, a NULL db::Value means that the old field itself was NULL.
        std::vector<std::optional<db::Value>> values(def_.columns.size());
        for (std::size_t i = 0; i < row.size() && i < map_.size(); ++i) {
            if (map_[i] < 0) continue;
            const auto& column = def_.columns[static_cast<std::size_t>(map_[i])];
            auto fit = FitValue(column, row[i]);
            if (!fit) {
                // Key columns that come later in the old row are not fitted yet, so the logged key
                // can show them as NULL.
                leftOut(column.name, values);
                continue;
            }
            values[static_cast<std::size_t>(map_[i])] = std::move(*fit);
        }
        // One character per new column, '1' where the row supplies a value: for columns A, B, C
        // with nothing for B the mask ends as 101. params is filled in the same column order,
        // which is what ties each value to its placeholder in statement(mask).
        std::string mask(def_.columns.size(), '0');
        db::Params params;
        for (std::size_t c = 0; c < def_.columns.size(); ++c) {
            const auto& column = def_.columns[c];
            const bool key =
                std::find(def_.key.begin(), def_.key.end(), column.name) != def_.key.end();
            // A key or NOT NULL column without a default has nothing to fall back on. Checking
            // here gives a message with the table, row, key and column instead of the database's
            // own refusal.
            const bool required = (key || column.notNull) && column.defaultValue.empty();
            const bool missing = !values[c] || values[c]->isNull();
            if (missing && required) {
                throw MigrationError(def_.name, def_.name + ": row " + std::to_string(rowNumber_) +
                                                    keyText(values) + " has no value for " +
                                                    column.name + ".");
            }
            // A NULL in a column that may not hold one takes its default.
            if (!values[c] || (missing && (key || column.notNull))) continue;
            // An old NULL in a nullable column gets this far and is stored explicitly; leaving the
            // column out would give the row its default instead.
            mask[c] = '1';
            params.push_back(*values[c]);
        }
        try {
            target_.execute(statement(mask), params);
        } catch (const db::DbError& e) {
            const bool duplicate = e.kind() == db::DbError::Kind::UniqueViolation;
            throw MigrationError(def_.name, def_.name + ": " +
                                                (duplicate ? "duplicate key"
                                                           : "row " + std::to_string(rowNumber_) +
                                                                 " cannot be stored") +
                                                keyText(values) + " (" + firstLine(e.what()) + ")");
        }
    }

    // Call after the last row. The total is logged only when lines were held back: 20 left-out
    // values give 20 lines and no total, 25 give 20 lines and then the total of 25.
    void Finish() {
        if (skipped_ > kSkipLinesPerTable) {
            say(log_, def_.name + ": " + std::to_string(skipped_) +
                          " values did not fit and were left out.");
        }
    }

  private:
    // Gives text such as " A = 5, B = NULL", in the key's own column order. The leading space lets
    // callers append it directly; a table without a key gives an empty string.
    std::string keyText(const std::vector<std::optional<db::Value>>& values) const {
        std::string out;
        for (const auto& k : def_.key) {
            for (std::size_t c = 0; c < def_.columns.size(); ++c) {
                if (def_.columns[c].name != k) continue;
                out += (out.empty() ? " " : ", ") + k + " = " +
                       (values[c] && !values[c]->isNull() ? values[c]->asText() : "NULL");
            }
        }
        return out;
    }

    void leftOut(const std::string& column, const std::vector<std::optional<db::Value>>& values) {
        if (++skipped_ <= kSkipLinesPerTable) {
            say(log_, def_.name + ": row " + std::to_string(rowNumber_) + keyText(values) +
                          ", the value of " + column + " does not fit and was left out.");
        }
    }

    // Builds the INSERT for a mask on first use and keeps it: 101 over columns A, B, C of table T
    // gives INSERT INTO T (A, C) VALUES (?, ?). The returned reference stays valid as more are
    // added, since std::map does not move its entries.
    const std::string& statement(const std::string& mask) {
        auto found = statements_.find(mask);
        if (found != statements_.end()) return found->second;
        std::string names, marks;
        for (std::size_t c = 0; c < mask.size(); ++c) {
            if (mask[c] != '1') continue;
            names += (names.empty() ? "" : ", ") + def_.columns[c].name;
            marks += marks.empty() ? "?" : ", ?";
        }
        // A row that supplies no column at all must still become a row, and a column list may not
        // be empty, hence DEFAULT VALUES.
        std::string sql =
            names.empty() ? "INSERT INTO " + def_.name + " DEFAULT VALUES"
                          : "INSERT INTO " + def_.name + " (" + names + ") VALUES (" + marks + ")";
        return statements_.emplace(mask, std::move(sql)).first->second;
    }

    // These are references, so a TableCopy must not outlive the definition, connection and log it
    // was built with.
    const schema::TableDef& def_;
    db::Connection& target_;
    const MigrationLog& log_;
    std::vector<int> map_;  // old column -> new column, -1 for none
    std::map<std::string, std::string> statements_;
    // Raised before a row is examined, so messages count rows from 1 in the order they are read.
    long rowNumber_ = 0;
    long skipped_ = 0;
};

bool hasTable(const std::vector<std::string>& tables, const std::string& name) {
    return std::any_of(tables.begin(), tables.end(),
                       [&](const std::string& t) { return sameName(t, name); });
}

std::int64_t maxUserId(db::Connection& target) {
    auto r = target.query("SELECT MAX(User_id) FROM secUsers");
    return r.empty() ? 0 : r.rows[0][0].asInt();
}

bool nameTaken(db::Connection& target, const std::string& name) {
    return !target.query("SELECT 1 FROM secUsers WHERE User_name = ?", {name}).empty();
}

// The administrator takes groupId + 1, so that number must be free. With withGroup the group is
// stored here and groupId must be free too; without it the caller has already stored the group.
void addAdministrator(db::Connection& target, const AdminSeed& admin, std::int64_t groupId,
                      bool withGroup, const MigrationLog& log) {
    if (nameTaken(target, admin.userName)) {
        throw MigrationError("secUsers", "secUsers: the old database has a user named " +
                                             admin.userName +
                                             " who is not an administrator; choose another "
                                             "administrator name.");
    }
    const std::string insert =
        "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
        "VALUES (?, ?, ?, ?, ?)";
    // A group is a row with Parent_id 0 and no password, while a user has the group's number as
    // Parent_id. The queries in FixMigratedDB pick out users by Parent_id > 0.
    if (withGroup) target.execute(insert, {groupId, 0, admin.groupName, db::Value(), kAllFeatures});
    target.execute(insert, {groupId + 1, groupId, admin.userName,
                            crypto::HashPassword(admin.password), kAllFeatures});
    say(log, "Administrator " + admin.userName + " added.");
}

// The schema is this program's: whatever version the old rows say, the new database is at
// the current one; a backup folder of the old machine means nothing here.
void stampSettings(db::Connection& target, const std::string& storageRoot) {
    // A backup folder starting with a slash is kept; anything else, such as C:\Backup, is
    // replaced. The new path is joined without a separator, so storageRoot must end in a slash.
    target.execute(
        "UPDATE Settings SET Setting_value = ? WHERE Setting_id = 4 AND Dept_ID = 0 AND "
        "User_ID = 0 AND Setting_value NOT LIKE '/%'",
        {storageRoot + "backup/"});
    // An UPDATE that touches no row means that there is no general version row yet, so one is
    // inserted.
    if (target.execute("UPDATE Settings SET Setting_value = ?, Setting_name = 'Version' "
                       "WHERE Setting_id = 1 AND Dept_ID = 0 AND User_ID = 0",
                       {schema::kSchemaVersion}) == 0) {
        target.execute(
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
            "VALUES (1, 'Version', ?, 0, 0)",
            {schema::kSchemaVersion});
    }
}

}  // namespace

// Has three outcomes: nullopt when the value does not fit, a NULL db::Value for an old NULL, and
// otherwise the converted value. Whole numbers out of range and overlong texts are refused, not
// clamped or cut.
std::optional<db::Value> FitValue(const schema::ColumnDef& column, const mdb::Field& value) {
    using schema::ColType;
    if (!value) return db::Value();
    const std::string& text = *value;
    switch (column.type) {
        case ColType::Integer:
        case ColType::Smallint:
        case ColType::Tinyint:
        case ColType::BigInt:
        case ColType::Bit: {
            std::string t = text::TrimCopy(text);
            std::optional<std::int64_t> v;
            const std::string l = text::ToLowerAscii(t);
            const bool flag = column.type == ColType::Bit || column.type == ColType::Tinyint;
            // Only Bit and Tinyint accept the words true and false, in any letter case; in the
            // wider integer columns they do not fit.
            if (flag && (l == "true" || l == "false")) {
                v = l == "true" ? 1 : 0;
            } else {
                v = wholeNumber(t);
            }
            if (!v) return std::nullopt;
            // Yes in the old files is -1.
            if (flag && *v == -1) v = 1;
            // These full limits remain in force for BigInt. The change from -1 to 1 has to come
            // before the range check, since -1 lies below the lower bound 0 of Bit and Tinyint; a
            // Smallint -1 stays -1.
            std::int64_t lo = std::numeric_limits<std::int64_t>::min();
            std::int64_t hi = std::numeric_limits<std::int64_t>::max();
            switch (column.type) {
                case ColType::Integer:
                    lo = std::numeric_limits<std::int32_t>::min();
                    hi = std::numeric_limits<std::int32_t>::max();
                    break;
                case ColType::Smallint:
                    lo = std::numeric_limits<std::int16_t>::min();
                    hi = std::numeric_limits<std::int16_t>::max();
                    break;
                case ColType::Tinyint:
                    lo = 0;
                    hi = 255;
                    break;
                case ColType::Bit:
                    lo = 0;
                    hi = 1;
                    break;
                default:
                    break;
            }
            if (*v < lo || *v > hi) return std::nullopt;
            return db::Value(static_cast<long long>(*v));
        }
        case ColType::Money: {
            std::string t = text::TrimCopy(text);
            auto m = db::Money::parse(t);
            if (!m) {
                double d = 0;
                auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
                if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d) ||
                    std::fabs(d) >= 1e15) {
                    return std::nullopt;
                }
                m = db::Money::fromDouble(d);
            }
            // Four decimals in 64 bits stay inside the server's NUMERIC(19,4).
            return db::Value(*m);
        }
        case ColType::VarChar:
            // The size is compared with code points, not bytes: a five-letter Arabic word takes
            // ten bytes in UTF-8 and still fits a size of 5. The UTF-8 check comes first, so only
            // valid text is counted.
            if (!text::IsValidUtf8(text) ||
                text::CodePointCount(text) > static_cast<std::size_t>(column.size))
                return std::nullopt;
            return db::Value(text);
        case ColType::Text:
            if (!text::IsValidUtf8(text)) return std::nullopt;
            return db::Value(text);
    }
    return std::nullopt;
}

std::vector<std::string> FillTableList(db::Connection& conn) {
    return conn.tableNames();
}

// If sec_Users exists, the administrator is the row numbered -1 and the given name plays no part;
// otherwise secUsers is searched for exactly that name. The password is returned as stored,
// without decoding.
std::string GetAppAdminPasswordForAccessDB(mdb::TableSource& old,
                                           const std::string& AdminUserName) {
    try {
        if (auto older = readAll(old, "sec_Users")) {
            for (const auto& row : older->rows) {
                auto id = older->value(row, "User_id");
                if (id && text::TrimCopy(*id) == "-1")
                    return older->value(row, "User_pass").value_or("");
            }
            return {};
        }
        if (auto users = readAll(old, "secUsers")) {
            for (const auto& row : users->rows) {
                if (users->value(row, "User_name").value_or("") == AdminUserName) {
                    return users->value(row, "User_pass").value_or("");
                }
            }
        }
    } catch (const std::exception&) {
    }
    return {};
}

bool IsOldAdminPassword(mdb::TableSource& old, const std::string& AdminUserName,
                        const std::string& typed) {
    bool older = false;
    try {
        older = hasTable(old.Tables(), "sec_Users");
    } catch (const std::exception&) {
        return false;
    }
    const std::string stored = text::TrimCopy(GetAppAdminPasswordForAccessDB(old, AdminUserName));
    const std::string password = text::TrimCopy(typed);
    if (older) return stored == password;
    if (stored.empty()) return false;
    // In the current layout a stored password is either a hash, which only VerifyPassword can
    // compare, or a text that DecodeLetters turns back, the same decoding FixMigratedDB applies
    // before hashing.
    if (crypto::IsPasswordHash(stored)) return crypto::VerifyPassword(stored, password);
    return !password.empty() && library::DecodeLetters(stored) == password;
}

// Runs inside the copy's transaction, after the tables are filled. With sec_Users in the old
// database, secUsers is emptied and rebuilt from it, all users in one group with kAllFeatures.
// Otherwise the copied secUsers is changed in place: passwords not yet hashed are hashed, and an
// administrator is added if there is none.
void FixMigratedDB(mdb::TableSource& old, db::Connection& target, const AdminSeed& admin,
                   const MigrationLog& log) {
    const std::string insert =
        "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
        "VALUES (?, ?, ?, ?, ?)";
    if (auto older = readAll(old, "sec_Users")) {
        target.execute("DELETE FROM secUsers");
        const auto n = static_cast<std::int64_t>(older->rows.size());
        // Starting from 0 keeps the group's number positive. Two old users numbered -1 and 7 give
        // max(2, 7 + 1) = 8; a single user numbered -1 gives max(1, 0 + 1) = 1. Parent_id > 0
        // therefore holds for each carried user.
        std::int64_t maxId = 0;
        for (const auto& row : older->rows) {
            if (auto id = wholeNumber(text::TrimCopy(older->value(row, "User_id").value_or(""))))
                maxId = std::max(maxId, *id);
        }
        // Numbered after the old users, never on one of them.
        const std::int64_t group = std::max(n, maxId + 1);
        target.execute(insert, {group, 0, admin.groupName, db::Value(), kAllFeatures});
        // Seeded with the group's own number and name, so an old user who bears the same name is
        // left out instead of clashing with the group's row.
        std::set<std::int64_t> ids{group};
        std::set<std::string> names{admin.groupName};
        int carried = 0;
        for (const auto& row : older->rows) {
            auto id = wholeNumber(text::TrimCopy(older->value(row, "User_id").value_or("")));
            std::string name = text::TrimCopy(older->value(row, "User_name").value_or(""));
            const std::string pass = older->value(row, "User_pass").value_or("");
            // Checked against the users accepted so far, so of two with the same number or name
            // the first one read is kept. Negative numbers pass, because the old administrator is
            // numbered -1.
            if (!id || *id < std::numeric_limits<std::int32_t>::min() ||
                *id > std::numeric_limits<std::int32_t>::max() ||
                !security::IsStorableUserName(name) || text::CodePointCount(name) > 50 ||
                ids.count(*id) || names.count(name)) {
                say(log, "sec_Users: user " + name + " left out (number or name unusable).");
                continue;
            }
            // Recorded only once a user is accepted: one left out for its name does not block its
            // number for a later row.
            ids.insert(*id);
            names.insert(name);
            target.execute(
                insert,
                {*id, group, name,
                 pass.empty() ? db::Value() : db::Value(crypto::HashPassword(pass)), kAllFeatures});
            ++carried;
        }
        say(log, std::to_string(carried) + " users carried over.");
        // The group row was stored above, hence false; the administrator becomes group + 1, which
        // is free because no user was carried over.
        if (carried == 0) addAdministrator(target, admin, group, false, log);
        return;
    }

    // The current layout: the users came over with their table.
    auto users = target.query(
        "SELECT User_id, User_pass FROM secUsers WHERE Parent_id > 0 AND User_pass IS NOT NULL");
    for (const auto& row : users.rows) {
        const std::string stored = row[1].asText();
        // An existing hash must stay as it is: decoding and hashing it again would leave a value
        // that the user's password no longer matches.
        if (stored.empty() || crypto::IsPasswordHash(stored)) continue;
        target.execute("UPDATE secUsers SET User_pass = ? WHERE User_id = ?",
                       {crypto::HashPassword(library::DecodeLetters(stored)), row[0]});
    }
    // Counts users, not groups, who hold all twelve bits of 4095. Further bits do no harm: 8191
    // counts, 4094 does not, because its lowest bit is missing.
    auto admins = target.query(
        "SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0 AND (Features & 4095) = 4095");
    if (admins.rows[0][0].asInt() == 0) {
        // The group takes the number after the highest one and the administrator the next: with 12
        // as the highest, 13 and 14.
        addAdministrator(target, admin, maxUserId(target) + 1, true, log);
    }
}

void CopyOldDatabase(mdb::TableSource& old, db::Connection& target, const AdminSeed& admin,
                     const MigrationLog& log) {
    // Read before the transaction begins, so an old file that cannot be listed fails with the
    // target still untouched.
    const auto oldTables = old.Tables();
    say(log, "Migration process started");
    // The table being worked on, kept outside the try block so that the handler can name it in the
    // log and in the error.
    std::string current;
    db::Transaction tx(target, db::TxMode::Write);
    try {
        // The new database decides what is copied: tables found only in the old one are ignored,
        // and those found only in the new one keep the rows they already have.
        for (const auto& table : FillTableList(target)) {
            const schema::TableDef* def = schema::FindTable(table);
            if (!def || !hasTable(oldTables, def->name)) continue;
            current = def->name;
            // Removes the rows the new table already holds, so that the old rows replace them
            // instead of joining them.
            target.execute("DELETE FROM " + def->name);
            say(log, "Start Filling table " + def->name);
            TableCopy copy(*def, target, log);
            old.ReadTable(
                def->name, [&](const std::vector<std::string>& c) { copy.Header(c); },
                [&](const mdb::Row& r) { copy.Row(r); });
            copy.Finish();
            say(log, "Filling table " + def->name + " Completed");
        }
        current = "secUsers";
        // Both steps must follow the loop. They work on the copied secUsers and Settings rows, and
        // a later DELETE and copy of those tables would undo their changes.
        FixMigratedDB(old, target, admin, log);
        stampSettings(target, admin.storageRoot);
    } catch (const std::exception& e) {
        say(log, "Filling table " + current + " Failled");
        say(log, "Process of migration failed");
        say(log, "start Rollingback");
        tx.rollback();
        say(log, "Rollingback completed");
        // These two types pass through unchanged for the caller; other exceptions, such as a
        // DbError from a DELETE, are wrapped so that the message names the table.
        if (dynamic_cast<const MigrationError*>(&e) || dynamic_cast<const mdb::MdbError*>(&e))
            throw;
        throw MigrationError(current, current + ": " + firstLine(e.what()));
    }
    // Outside the try block, so an exception from commit reaches the caller as it is, without the
    // rollback lines in the log.
    say(log, "start Commiting");
    tx.commit();
    say(log, "Commiting completed");
}

db::ConnectionInfo MigrateToServerDatabase(mdb::TableSource& old,
                                           const db::ConnectionInfo& maintenance,
                                           const std::string& DatabaseName, const AdminSeed& admin,
                                           const MigrationLog& log, const Connector& connector) {
    return CreateServerDatabase(maintenance, DatabaseName, std::nullopt, connector,
                                [&](db::Connection& conn) {
                                    try {
                                        CopyOldDatabase(old, conn, admin, log);
                                    } catch (...) {
                                        // Only announces the step and rethrows; nothing is dropped
                                        // in this handler itself.
                                        say(log, "Droping SQL Database started");
                                        throw;
                                    }
                                });
}

std::string MigrateToFileDatabase(mdb::TableSource& old, const std::string& DataPath,
                                  const std::string& DatabaseName, const AdminSeed& admin,
                                  const MigrationLog& log, const Connector& connector) {
    // The returned string is what migrate passes to FileConnectionInfo to obtain the connection.
    return CreateFileDatabase(
        DataPath, DatabaseName, std::nullopt, connector,
        [&](db::Connection& conn) { CopyOldDatabase(old, conn, admin, log); });
}

TemporaryCopy::TemporaryCopy(const std::filesystem::path& source,
                             const std::filesystem::path& folder) {
    std::string name = (folder / "migration-XXXXXX.mdb").string();
    // mkstemps replaces the six X in place and creates the file, so two migrations at once get
    // different names. The 4 is the length of ".mdb", which has to stay at the end.
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make the temporary copy of the old database");
    }
    ::close(fd);
    path_ = name;
    try {
        // overwrite_existing is needed because mkstemps has already created an empty file under
        // this name.
        std::filesystem::copy_file(source, path_,
                                   std::filesystem::copy_options::overwrite_existing);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the file is removed here. The
        // error_code form of remove does not report its own failure, which leaves the original
        // exception to be rethrown.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        throw;
    }
}

// The object owns the file and deletes it at the end of its life. A failed removal is ignored,
// since a destructor must not throw.
TemporaryCopy::~TemporaryCopy() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

// Returns bare file names in sorted order, without the folder. A folder that cannot be opened
// gives an empty list, and an error on the way ends the listing with the names found so far.
std::vector<std::string> OldDatabaseFiles(const std::string& storageRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(storageRoot, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& p = it->path();
        const std::string ext = text::ToLowerAscii(p.extension().string());
        const std::string file = p.filename().string();
        // Skips the working copies made by TemporaryCopy, along with any other file whose name
        // starts with migration-. The extension is compared in lower case, so OLD.MDB is listed.
        if ((ext == ".mdb" || ext == ".accdb") && file.rfind("migration-", 0) != 0 &&
            it->is_regular_file(ec)) {
            names.push_back(file);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace velmora::core

// ---- the connection manager's members ----

namespace velmora::core {

bool TOrvelAdoConnection::MigrateAccessToSQL(
    const std::string& DatabaseName, const std::string& /*SQLDataPath*/,
    const std::string& /*SQLLogPath*/, bool Persist_Security_Info, const std::string& ServerName,
    const std::string& SQLUsr, const std::string& SQlpasswrd, const std::string& Filename,
    TMMConnectionSettings& vConnSet) {
    // The arguments are written to the caller's settings before anything is tried, so they remain
    // there even when the result is false.
    vConnSet.DatabaseName = DatabaseName;
    vConnSet.Persist_Security_Info = Persist_Security_Info;
    vConnSet.ServerName = ServerName;
    vConnSet.SQLUsr = SQLUsr;
    vConnSet.SQlpasswrd = SQlpasswrd;
    return migrate(Filename, vConnSet, true);
}

bool TOrvelAdoConnection::MigrateAccessToNewAccess(const std::string& MigrateFilename,
                                                   TMMConnectionSettings& vConnSet) {
    return migrate(MigrateFilename, vConnSet, false);
}

// Serves both kinds of target. A std::exception from reading the old file or filling the new
// database is logged, shown to the user and turned into false. s.ConnectionString is assigned only
// after the new database has been filled.
bool TOrvelAdoConnection::migrate(const std::string& Filename, TMMConnectionSettings& s,
                                  bool toServer) {
    const MigrationLog log = [this](const std::string& line) { module_.WriteAppLog(line); };
    // Declared before old, so at the end of the function the reader is destroyed ahead of the copy
    // it was opened on.
    std::unique_ptr<TemporaryCopy> copy;
    std::unique_ptr<mdb::MdbFile> old;
    try {
        copy = std::make_unique<TemporaryCopy>(Filename, module_.FilesPath);
        old = std::make_unique<mdb::MdbFile>(copy->Path().string());
        old->Tables();  // the listing is kept for the copy
    } catch (const std::exception& e) {
        // Nothing was created: the file could not even be read.
        module_.WriteAppLog("Migration of " + Filename + ": " + e.what());
        library::ErrorBoxBi("تعذر قراءة ملف قاعدة البيانات القديمة.",
                            "The old database file cannot be read.", BiDiMode);
        return false;
    }
    // Called on failure and on success, each time before the user is told the result. old still
    // exists at that point, which is no obstacle: POSIX lets a file be unlinked while it is open.
    const auto dropCopy = [&] {
        log("Deleting Temp Access file started");
        copy.reset();
        log("Deleting Temp Access file Completed");
    };
    s.InitUSerData = false;
    // FilesPath becomes the storageRoot that stampSettings extends with backup/.
    const AdminSeed admin{module_.FilesPath, s.AdminGroupName, s.AdminUserName, s.AdminUserPass};
    try {
        if (toServer) {
            // The connection passed in is for kMaintenanceDatabase, because the database named in
            // s.DatabaseName has yet to be created.
            s.ConnectionString = MigrateToServerDatabase(
                *old,
                ServerConnectionInfo(s.ServerName, s.SQLUsr, s.SQlpasswrd, kMaintenanceDatabase,
                                     s.Persist_Security_Info),
                s.DatabaseName, admin, log);
        } else {
            s.ConnectionString = FileConnectionInfo(
                MigrateToFileDatabase(*old, s.DataPath, s.DatabaseName, admin, log));
        }
    } catch (const std::exception& e) {
        dropCopy();
        module_.WriteAppLog(std::string("Migration failed: ") + e.what());
        // The box shows just the first line of the error; the full text is in the log line above.
        const std::string detail = "\n" + firstLine(e.what());
        library::ErrorBoxBi(
            "خطأ عند تحويل قاعدة البيانات، سيتم حذف البيانات المرحلة." + detail,
            "Error While Converting Database, Migrated Data will be deleted." + detail, BiDiMode);
        return false;
    }
    dropCopy();
    log("Migration process completed");
    ShowInfoBox(BiText("تمت عملية نقل البيانات  بنجاح ", "Migration process completed"));
    return true;
}

}  // namespace velmora::core
