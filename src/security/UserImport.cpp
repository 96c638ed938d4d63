/*
 * Adds directory names as users of a group in one unit of work that may run more than once. The
 * group's features and rights rows are read once per run, then each name is either skipped and
 * counted or stored as a user row followed by its rights rows. The log entry is written last,
 * because it carries the final counts.
 */
#include "security/UserImport.h"

#include <set>

#include "core/Messages.h"
#include "core/ScreenRights.h"
#include "core/UserActionLog.h"
#include "library/KeyAllocator.h"
#include "library/R27_AdoDB.h"
#include "platform/text/utf8.h"
#include "security/UserSecurity.h"

namespace velmora::security {

namespace {

constexpr std::size_t kNameLength = 50;  // secUsers.User_name

// Counts code points, not bytes: 50 Arabic letters take 100 bytes in UTF-8 and still fit the limit
// of 50.
std::size_t characters(const std::string& s) {
    std::size_t n = 0, pos = 0;
    while (pos < s.size()) {
        text::NextCodePoint(s, pos);
        ++n;
    }
    return n;
}

bool storable(const std::string& name) {
    // Validity is tested first, so characters() only walks well-formed text.
    return text::IsValidUtf8(name) && IsStorableUserName(name) && characters(name) <= kNameLength;
}

struct RightsRow {
    std::string screen;
    std::int64_t features;
};

// The rows every imported user of the group gets.
std::vector<RightsRow> rightsOf(db::Connection& c, std::int32_t groupId) {
    std::vector<RightsRow> rows;
    auto own = c.query(
        "SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID", {groupId});
    for (std::size_t i = 0; i < own.size(); ++i) {
        rows.push_back({own.at(i, "Sec_name").asText(), own.at(i, "Features").asInt()});
    }
    if (!rows.empty()) return rows;
    for (const auto& screen : core::RegisteredScreens()) rows.push_back({screen.Key, 0});
    return rows;
}

}  // namespace

ImportResult ImportDirectoryUsers(library::Tr27AdoConnection& conn, std::int32_t actingUser,
                                  std::int32_t groupId, const std::vector<std::string>& names) {
    auto result = library::RunWithNewKey(conn, UsersKeyScope(), [&](db::Connection& c) {
        // Created inside the unit, so the counts start from zero again when a clash makes it run a
        // second time.
        ImportResult r;
        auto group = c.query(
            "SELECT Features FROM secUsers WHERE User_id = ? AND Parent_id = 0 AND User_id > 0",
            {groupId});
        if (group.empty()) throw ImportRefused("not a group: " + std::to_string(groupId));
        const auto features = group.at(0, "Features").asInt();
        const auto rights = rightsOf(c, groupId);
        for (const auto& name : names) {
            // The query also sees rows this transaction has just added, so a name given twice is
            // stored once and then skipped: "ann", "ann" gives 1 imported, 1 skipped.
            if (!storable(name) ||
                c.query("SELECT COUNT(*) FROM secUsers WHERE User_name = ?", {name})
                        .scalar()
                        .asInt() > 0) {
                ++r.skipped;
                continue;
            }
            // Drawn after the previous user's insert, so each number takes the rows already added
            // into account.
            const auto id = library::NextKey(c, "secUsers", "User_id");
            c.execute(
                "INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features, "
                "Expires, Expire_date, Expired, Phone, Email) "
                "VALUES (?, ?, ?, '', ?, 0, 0, 0, '', '')",
                {id, groupId, name, features});
            // Starts over for each user, so the rows are numbered 1, 2, 3 in the group's own
            // order.
            std::int64_t secId = 0;
            for (const auto& row : rights) {
                c.execute(
                    "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) "
                    "VALUES (?, ?, ?, ?)",
                    {id, ++secId, row.screen, row.features});
            }
            ++r.imported;
        }
        // Inside: it goes with the work it records, and cannot fail it.
        core::LogUserAction(c, actingUser, core::UserLogKind::UsersImported,
                            "group " + std::to_string(groupId) + ": " + std::to_string(r.imported) +
                                " imported, " + std::to_string(r.skipped) + " skipped");
        return r;
    });
    return result;
}

std::string ImportResultText(const ImportResult& result) {
    const auto n = std::to_string(result.imported), m = std::to_string(result.skipped);
    return core::BiText("تم استيراد " + n + "، وتم تخطي " + m, n + " imported, " + m + " skipped");
}

}  // namespace velmora::security
