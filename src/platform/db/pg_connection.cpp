#include "platform/db/engines.h"

namespace velmora::db::detail {

std::unique_ptr<Connection> connectServer(const ConnectionInfo&) {
    throw DbError(DbError::Kind::ConnectFailed, "the server database engine is not built yet");
}

}  // namespace velmora::db::detail
