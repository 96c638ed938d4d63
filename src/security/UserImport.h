#pragma once

// Directory accounts stored as users of a group. The caller checks that the session's user
// may add users; this routine does the rest of the rules, on any connection.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::library {
class Tr27AdoConnection;
}

namespace velmora::security {

struct ImportResult {
    int imported = 0;
    int skipped = 0;
};

// The group named is not a group (or is gone).
struct ImportRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Stores each name as a user of the group, all in one transaction, each number drawn inside
// it under the users store's lock (the whole unit runs again on a clash). Every user gets
// the group's Features, an empty password (only a login the directory has verified opens
// it) and explicit rights rows: copies of the group's rows, or, when the group has none, a
// row for every registered screen with nothing granted, because a user without rows would
// hold every screen. A name already stored, repeated, or one that cannot be stored is
// skipped and counted. The import goes to the user log as actingUser's, in the same
// transaction (a log row that cannot be written does not stop it). Throws ImportRefused, or
// db::DbError with nothing stored.
ImportResult ImportDirectoryUsers(library::Tr27AdoConnection& conn, std::int32_t actingUser,
                                  std::int32_t groupId, const std::vector<std::string>& names);

// "n imported, m skipped" in the session's language.
std::string ImportResultText(const ImportResult& result);

}  // namespace velmora::security
